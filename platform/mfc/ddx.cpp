// Dialog data exchange.
#include <cwchar>

#include "mfc/all.h"
#include "win/crt.h"

namespace {

// Thrown by CDataExchange::Fail and caught by UpdateData.
struct ExchangeFailed {};

CString ControlText(HWND control) {
  CString text;
  int n = ::GetWindowTextLengthW(control);
  // The reported length may exceed the real one, so the string is cut to the count actually
  // copied. The extra 1 makes room for the terminator.
  if (n > 0) text.ReleaseBuffer(::GetWindowTextW(control, text.GetBuffer(n), n + 1));
  return text;
}

// A decimal number with optional blanks around it; false when the text is not one or overflows.
bool ParseNumber(const CString& text, bool isSigned, long long minValue, long long maxValue, long long* value) {
  CString t = text;
  t.Trim();
  if (t.IsEmpty()) return false;
  int i = 0;
  bool negative = false;
  if (t[0] == u'-' || t[0] == u'+') {
    // A minus is refused outright for unsigned fields, even before a zero; a plus is accepted for
    // both kinds.
    if (t[0] == u'-' && !isSigned) return false;
    negative = t[0] == u'-';
    i = 1;
  }
  // A sign with no digits after it is not a number.
  if (i >= t.GetLength()) return false;
  long long v = 0;
  for (; i < t.GetLength(); ++i) {
    WCHAR c = t[i];
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
    // Checking after each digit also keeps v from overflowing: it is at most 4294967295 before the
    // next multiplication, far within 64 bits.
    if (v > 0xFFFFFFFFll) return false;  // beyond every 32-bit field
  }
  if (negative) v = -v;
  // The range is tested after the sign is applied, so "-2147483648" passes for a signed field
  // while "2147483648" does not.
  if (v < minValue || v > maxValue) return false;
  *value = v;
  return true;
}

// Moves one number between a control and a field. The direction comes from m_bSaveAndValidate:
// set, the control is read into value; clear, value is written to the control.
template <class T>
void ExchangeNumber(CDataExchange* dx, int id, T& value, bool isSigned, long long minValue, long long maxValue,
                    LPCWSTR format) {
  HWND control = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    long long v = 0;
    if (!ParseNumber(ControlText(control), isSigned, minValue, maxValue, &v)) {
      AfxMessageBox(isSigned ? u"Please enter an integer." : u"Please enter a positive integer.", MB_OK | MB_ICONEXCLAMATION);
      // Fail throws, so value keeps its old content when the text is rejected. The message comes
      // first, because Fail then puts the focus back on the control.
      dx->Fail();
    }
    value = static_cast<T>(v);
  } else {
    WCHAR text[32];
    // The cast to a 64-bit type must match the format, which the callers give as %lld for signed
    // and %llu for unsigned fields.
    if (isSigned) swprintf(text, 32, format, static_cast<long long>(value));
    else swprintf(text, 32, format, static_cast<unsigned long long>(value));
    ::SetWindowTextW(control, text);
  }
}

}  // namespace

// Finds the control and remembers it as the one that Fail and the DDV checks refer to. A missing
// control ends the whole exchange through Fail, so callers get no null handle.
HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  m_hWndLastControl = control;
  m_bEditLastControl = false;
  if (!control) Fail();
  return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND control = PrepareCtrl(id);
  // Must come after PrepareCtrl, which resets the flag.
  m_bEditLastControl = true;
  return control;
}

// Does not return: the exception leaves DoDataExchange and makes UpdateData return FALSE. Only
// when saving does the focus move to the last control, with its text selected if it is an edit
// control, ready for retyping.
void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl && ::IsWindow(m_hWndLastControl)) {
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  throw ExchangeFailed{};
}

// Runs the class's DoDataExchange in one direction. The first failure stops it, so fields
// exchanged before that keep their new values and later ones stay untouched. Other exceptions pass
// through.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const ExchangeFailed&) {
    return FALSE;
  }
  return TRUE;
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) value = ControlText(control);
  else ::SetWindowTextW(control, value);
}

void DDX_Text(CDataExchange* dx, int id, LPWSTR value, int maxLength) {
  HWND control = dx->PrepareEditCtrl(id);
  if (!value || maxLength <= 0) return;
  // When saving, maxLength counts the terminator: a buffer of 10 receives at most 9 characters and
  // longer text is cut.
  if (dx->m_bSaveAndValidate) {
    ::GetWindowTextW(control, value, maxLength);
  } else {
    value[maxLength - 1] = 0;  // a buffer that lost its terminator still ends inside itself
    ::SetWindowTextW(control, value);
  }
}

// The 32-bit limits apply to int and long alike, while the UINT overload accepts 0 to 4294967295
// and no minus sign.
void DDX_Text(CDataExchange* dx, int id, int& value) {
  ExchangeNumber(dx, id, value, true, INT32_MIN, INT32_MAX, u"%lld");
}
void DDX_Text(CDataExchange* dx, int id, long& value) {
  ExchangeNumber(dx, id, value, true, INT32_MIN, INT32_MAX, u"%lld");
}
void DDX_Text(CDataExchange* dx, int id, UINT& value) { ExchangeNumber(dx, id, value, false, 0, UINT32_MAX, u"%llu"); }

// The value is the button's check state as Windows numbers it, so a three-state box can also give
// 2 (BST_INDETERMINATE).
void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
  else ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  // Stays -1 if no button of the group is checked. When loading, -1 matches no button and clears
  // the group.
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  // The group: this control and the buttons after it up to the next control with WS_GROUP.
  for (HWND h = first; h; h = ::GetWindow(h, GW_HWNDNEXT), ++index) {
    // The first control normally carries WS_GROUP itself, so the style ends the walk only on later
    // ones.
    if (h != first && (::GetWindowLongPtrW(h, GWL_STYLE) & WS_GROUP)) break;
    WCHAR cls[16] = {};
    ::GetClassNameW(h, cls, 16);
    if (lstrcmpiW(cls, u"Button") != 0) continue;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

// An index of -1 stands for no selection both ways: CB_GETCURSEL returns it, and CB_SETCURSEL
// clears the selection with it.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(control, CB_GETCURSEL, 0, 0));
  else ::SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareCtrl(id);
  DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(control, GWL_STYLE));
  // The low two bits hold the combo box kind as a number, not as separate flags, so they are
  // compared as a whole. A drop-down list has no edit field to read or write.
  bool list = (style & 0x3) == static_cast<DWORD>(CBS_DROPDOWNLIST);
  if (dx->m_bSaveAndValidate) {
    int sel = static_cast<int>(::SendMessageW(control, CB_GETCURSEL, 0, 0));
    // A selected item supplies the text. With none selected, a drop-down list gives an empty
    // string and the other kinds give what stands in their edit field.
    if (list || sel != CB_ERR) {
      value.Empty();
      if (sel == CB_ERR) return;
      int n = static_cast<int>(::SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0));
      if (n > 0)
        value.ReleaseBuffer(static_cast<int>(
            ::SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(value.GetBuffer(n)))));
    } else {
      value = ControlText(control);
    }
  } else if (::SendMessageW(control, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) ==
                 CB_ERR &&
             !list) {
    ::SetWindowTextW(control, value);
  }
}

// Differs from DDX_CBString only when loading: the whole item must match, though not its case, so
// "Ab" does not select "Abc".
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value) {
  if (dx->m_bSaveAndValidate) {
    DDX_CBString(dx, id, value);
    return;
  }
  HWND control = dx->PrepareCtrl(id);
  int at = static_cast<int>(
      ::SendMessageW(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())));
  if (at != CB_ERR) ::SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  else ::SetWindowTextW(control, value);
}

// As with combo boxes, -1 means that nothing is selected, in both directions.
void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(control, LB_GETCURSEL, 0, 0));
  else ::SendMessageW(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_LBString(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value.Empty();
    int sel = static_cast<int>(::SendMessageW(control, LB_GETCURSEL, 0, 0));
    // The value was emptied above, so no selection saves as an empty string.
    if (sel == LB_ERR) return;
    int n = static_cast<int>(::SendMessageW(control, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0));
    if (n > 0)
      value.ReleaseBuffer(static_cast<int>(
          ::SendMessageW(control, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(value.GetBuffer(n)))));
  } else {
    ::SendMessageW(control, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
  }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Once attached, later exchanges skip the control in either direction, so repeated UpdateData
  // calls do not subclass it twice.
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(h)) dx->Fail();
}

// Belongs right after the DDX_Text call of the same field, because both branches act on the last
// prepared control. Saving rejects a text that is too long; loading instead limits what can be
// typed. With maxChars 10, ten characters pass and eleven fail.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars) {
  if (dx->m_bSaveAndValidate) {
    if (value.GetLength() > maxChars) {
      CString text;
      text.Format(u"Enter no more than %d characters.", maxChars);
      AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
      dx->Fail();
    }
  } else if (dx->m_hWndLastControl && dx->m_bEditLastControl) {
    ::SendMessageW(dx->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
  }
}

// Both bounds are allowed: for 1 to 10, both 1 and 10 pass and 11 fails. Values are checked only
// when saving. On failure the focus goes to the last prepared control, so call this right after
// that field's DDX_Text.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue) {
  if (!dx->m_bSaveAndValidate || (value >= minValue && value <= maxValue)) return;
  CString text;
  text.Format(u"Enter an integer between %d and %d.", minValue, maxValue);
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}

// A separate unsigned check, since values above 2147483647 would turn negative as int and compare
// wrongly.
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minValue, UINT maxValue) {
  if (!dx->m_bSaveAndValidate || (value >= minValue && value <= maxValue)) return;
  CString text;
  text.Format(u"Enter an integer between %u and %u.", minValue, maxValue);
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}
