// Ids of the resource test script. Only directives count when a script includes a header.
#pragma once

#define IDD_SMALL 101
#define IDD_OLD 102
#define IDC_LABEL 1001
#define IDC_NAME 1002
#define IDC_LIST 1003
#define IDR_MENU 200
#define IDR_MENUEX 201
#define ID_OPEN 40001
#define ID_EXIT 40002
#define ID_HELP 40003
#define IDB_TINY 300
#define IDI_TINY 301
#define IDR_DATA 302
#define IDC_TINY 303

#define IDS_HELLO 1
#define IDS_FIFTEEN 15
#define IDS_SIXTEEN 16
#define IDS_FAR (0x100 + 44)
#define IDS_EMPTY_NEIGHBOUR 2

#ifndef VX_TEST_FLAVOUR
#define VX_TEST_FLAVOUR 2
#endif
#if VX_TEST_FLAVOUR >= 2 && defined(RC_INVOKED)
#define IDS_CHOSEN 500
#else
#define IDS_CHOSEN 501
#endif

struct NotForTheScript { int x; };  // a C declaration the script must ignore
