// Window messages of the status monitor and of the programs it talks to.
#pragma once

#include "win/base.h"

#define WM_SM_HIDE 1025u
#define WM_SM_RESTORE 1026u
#define WM_SM_QUERYSTATUS 1028u  // thread message: start reading the status pipe
#define WM_SM_STATUS 1029u       // wParam: a StatusRecord copy the receiver deletes; lParam: 1 = alert
#define WM_SM_EXIT 1034u         // the job is over: the status monitor ends
#define WM_SM_OPENPOPUP 1125u
#define WM_DUPLEX_JOBEND 1144u   // to the manual-duplex program's window at the end of the job
#define WM_SM_TRAYNOTIFY 32778u

// The window class of the outside manual-duplex program.
#define DUPLEX_WINDOW_CLASS u"V7200DuplexDlg"
