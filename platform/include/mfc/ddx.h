// Dialog data exchange: DoDataExchange moves values between a dialog's members and its controls,
// both ways (UpdateData(FALSE) fills the controls, UpdateData(TRUE) reads and validates them). A
// field that does not validate shows why, takes the focus and makes UpdateData answer FALSE.
#pragma once

#include "mfc/wnd.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  // The control of that id (its window is remembered for Fail), or null.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Gives the last prepared control the focus and abandons the exchange.
  [[noreturn]] void Fail();

  HWND m_hWndLastControl = nullptr;
  bool m_bEditLastControl = false;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);  // also DWORD
void DDX_Text(CDataExchange* dx, int id, long& value);
// A fixed text buffer of maxLength characters (terminator included).
void DDX_Text(CDataExchange* dx, int id, LPWSTR value, int maxLength);
void DDX_Check(CDataExchange* dx, int id, int& value);
// value: the index of the checked button in the group that starts at control id (-1 for none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, CString& value);
// Binds control to the dialog's control of that id (subclassing it) the first time.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// On saving: fails when the text is longer than maxChars; on loading: limits the edit's text.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minValue, UINT maxValue);
