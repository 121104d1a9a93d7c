#include "StatusMonitor/InfoDialogs.h"

#include "mfc/app.h"
#include "mfc/gdi.h"
#include "shared/status/Skin.h"
#include "win/crt.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/user.h"

BEGIN_MESSAGE_MAP(CPictureBox, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_NCHITTEST()
  VX_ON(WM_COMMAND,
        if (HIWORD(wParam) != BN_CLICKED) return false;
        if (static_cast<HWND>(reinterpret_cast<HWND>(lParam)) == self->first_.m_hWnd ||
            reinterpret_cast<HWND>(lParam) == self->second_.m_hWnd) {
          self->OnCloseButton();
          return true;
        }
        return false;)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CAboutDlg, CPictureBox)
  ON_WM_HELPINFO()
END_MESSAGE_MAP()

void CPictureBox::Close() {
  if (m_hWnd) EndDialog(IDCANCEL);
}

void CPictureBox::OnCloseButton() { EndDialog(IDCANCEL); }

BOOL CPictureBox::OnEraseBkgnd(CDC* dc) {
  return PaintStretchedBackground(m_hWnd, dc->m_hDC, 139) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

HBRUSH CPictureBox::OnCtlColor(CDC* dc, CWnd*, UINT) { return TransparentControlColours(dc->m_hDC); }

LRESULT CPictureBox::OnNcHitTest(CPoint point) {
  LRESULT hit = CDialog::OnNcHitTest(point);
  return hit == HTCLIENT ? HTCAPTION : hit;
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  WCHAR text[256] = {};
  HINSTANCE res = AfxGetResourceHandle();
  LoadStringW(res, 1006, text, 256);
  SetDlgItemText(1006, text);
  SetDlgItemText(1007, u"5.1.1.2");
  LoadStringW(res, 1008, text, 256);
  SetDlgItemText(1008, text);
  LoadStringW(res, 1003, text, 256);
  SetWindowText(text);
  if (first_.SubclassDlgItem(1004, this)) first_.LoadBitmaps(140, 142, 141);
  if (second_.SubclassDlgItem(1128, this)) second_.LoadBitmaps(158, 157, 157);
  return TRUE;
}

BOOL CAboutDlg::OnHelpInfo(HELPINFO*) { return TRUE; }

BOOL CMsgDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  WCHAR text[256] = {};
  LoadStringW(AfxGetResourceHandle(), 1114, text, 256);
  SetDlgItemText(1133, text);
  SetDlgItemText(1129, text_ ? text_ : u"");
  if (first_.SubclassDlgItem(1130, this)) first_.LoadBitmaps(140, 142, 141);
  if (second_.SubclassDlgItem(1131, this)) second_.LoadBitmaps(145, 144, 144);
  return TRUE;
}

BOOL FindUsbPrinterPath(LPCWSTR portName, LPWSTR path) {
  path[0] = 0;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  BOOL found = FALSE;
  for (DWORD index = 0; !found; ++index) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, index, &iface)) break;
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) break;
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(LocalAlloc(LPTR, needed));
    if (!detail) break;
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, nullptr)) {
      LocalFree(detail);
      break;
    }
    WCHAR changed[MAX_PATH] = {};
    StringCchCopyW(changed, MAX_PATH, detail->DevicePath);
    for (WCHAR* p = changed; *p; ++p)
      if (*p == u'\\') *p = u'#';
    if (!wcsstr(changed, u"#dot4#")) {
      WCHAR key[512];
      StringCchPrintfW(key, 512,
                       u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\%s\\%s\\#\\Device Parameters",
                       u"{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}", changed);
      HKEY handle = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) == ERROR_SUCCESS) {
        DWORD number = 0, bytes = sizeof number, type = 0;
        if (RegQueryValueExW(handle, u"Port Number", nullptr, &type, reinterpret_cast<LPBYTE>(&number), &bytes) ==
                ERROR_SUCCESS &&
            type == REG_DWORD) {
          WCHAR port[16];
          StringCchPrintfW(port, 16, u"USB%03d", static_cast<int>(number));
          if (lstrcmpiW(port, portName) == 0) {
            StringCchCopyW(path, MAX_PATH, detail->DevicePath);
            found = TRUE;
          }
        }
        RegCloseKey(handle);
      }
    }
    LocalFree(detail);
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

void FirmwareVersionText(const BYTE* reply, LPWSTR text, size_t cch) {
  StringCchPrintfW(text, cch, u"%d.%d.%d.%d", reply[152], reply[153], reply[154], reply[155]);
}
