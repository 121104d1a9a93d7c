// Ids of the class library's test dialogs and strings.
#define IDD_SAMPLE 100
#define IDD_SECOND 101
#define IDC_NAME 1001
#define IDC_COUNT 1002
#define IDC_FLAG 1003
#define IDC_LOW 1004
#define IDC_HIGH 1005
#define IDC_PAPER 1006
#define IDC_GO 1007
#define IDC_DRAW 1008
#define IDC_LABEL 1009
#define IDS_GREETING 1
#define IDS_ORIGIN 2
#define IDS_PROGRAM_ONLY 3
#define IDD_PAGE_NAME 110
#define IDD_PAGE_DONE 111
#define IDC_PAGE_NAME 1101
