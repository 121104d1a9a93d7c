// Window messages of the status monitor, its pop-up and the programs they talk to.
#pragma once

#include "win/base.h"

#define WM_SM_HIDE 1025u
#define WM_SM_RESTORE 1026u
#define WM_SM_QUERYSTATUS 1028u  // thread message: start reading the status pipe
#define WM_SM_STATUS 1029u       // wParam: a StatusRecord copy the receiver deletes; lParam: 1 = alert
#define WM_SM_EXIT 1034u         // the job is over: the status monitor ends
#define WM_SD_CLOSE 1030u        // to a pop-up: wParam 1 close; 0 back to normal (close unless the user opened it)
#define WM_SD_REFRESH 1031u      // to a pop-up: wParam 1 the texts only; else texts and animation
#define WM_SM_OPENPOPUP 1125u
#define WM_DUPLEX_JOBEND 1144u   // to the manual-duplex program's window at the end of the job
#define WM_SM_TRAYNOTIFY 32778u

// The pop-up's window class; its title is the printer name followed by string 1014.
#define SHOWDLG_WINDOW_CLASS u"ShowDlg"
// The status monitor's window class.
#define MONITOR_WINDOW_CLASS u"V7200 StatusMonitor"

// The window class of the outside manual-duplex program.
#define DUPLEX_WINDOW_CLASS u"V7200DuplexDlg"
