// Ids of the skinned controls' test resources.
#pragma once

#define IDD_SKIN_PAGE 200
#define IDD_BIG_PAGE 201
#define IDD_FRAME 202
#define IDD_SMALL_PAGE 203
#define IDD_LINK_PAGE 204
#define IDC_GO 1001
#define IDC_OFF 1002
#define IDC_RADIO_A 1003
#define IDC_RADIO_B 1004
#define IDC_RADIO_C 1005
#define IDC_CHECK 1006
#define IDC_LABEL 1007
#define IDC_FIELD 1008
#define IDC_LIST 1009
// String ids. The caption test also asks for 4242 and expects the load error, so no string may
// take that number.
#define IDS_HEADED 300
#define IDS_LINE_BREAK 301
#define IDB_PAGE 153
