// OLE, sockets and ActiveX controls of the class library: the start-up calls of the programs and
// the wrapper side of a hosted control (CWnd::CreateControl, InvokeHelper).
#pragma once

#include "mfc/wnd.h"
#include "win/com.h"
#include "win/winsock.h"

// The parameter kinds of InvokeHelper, one byte each: static BYTE params[] = VTS_I4 VTS_BSTR;
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"
#define VTS_BOOL "\x0B"

// OLE for the calling thread (OleInitialize); FALSE when it could not start.
BOOL AfxOleInit();
// Winsock 2.2 for the program; FALSE when it could not start.
BOOL AfxSocketInit(WSADATA* data = nullptr);
