#include "ui/DevicePage.h"

#include <cstring>
#include <vector>

#include "ui/BasicPage.h"
#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "ui/PageHelpers.h"
#include "ui/SheetContext.h"
#include "win/kernel.h"
#include "win/prsht.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/shell.h"
#include "win/spooler.h"

namespace {

enum : int {
  kSleepList = 1393,
  kSleepLabel = 1447,
  kWebLink = 1255,
  kDriverName = 1248,
  kDriverVersion = 1448,
};
constexpr UINT kPsmChanged = 1128;
constexpr UINT kPsmUnchanged = 1133;
constexpr char kUel[] = "\x1B%-12345X";
constexpr char kEnterAcl[] = "@PJL ENTER LANGUAGE=ACL\r\n";
constexpr const WCHAR* kModelInstallLine = u"VX7200,USBPRINT\\VarnexV7200_series36E2";

SheetContext* ContextOf(HWND page) { return ContextOfDialog(page); }

UINT ReadingOrder() { return RightToLeftUi ? MB_RTLREADING | MB_RIGHT : 0; }

// The printer's name from its PRINTER_INFO_1 (260 characters); false without one.
bool PrinterNameOf(HANDLE printer, LPWSTR out) {
  out[0] = 0;
  DWORD needed = 0;
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_1W)) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 1, buffer.data(), needed, &needed)) return false;
  auto* info = reinterpret_cast<PRINTER_INFO_1W*>(buffer.data());
  if (!info->pName) return false;
  lstrcpynW(out, info->pName, 260);
  return true;
}

bool HasBackslash(LPCWSTR text) {
  for (; *text; ++text)
    if (*text == u'\\') return true;
  return false;
}

bool WriteAll(HANDLE device, const void* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(device, data, size, &written, nullptr) && written == size;
}

int ReadStoredSleepTime(HANDLE printer) {
  WCHAR text[261] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"SleepTime"), &type, reinterpret_cast<LPBYTE>(text), 522,
                      &needed) != ERROR_SUCCESS ||
      type != REG_SZ)
    return 1;
  text[260] = 0;
  int value = 0;
  bool digits = false;
  for (LPCWSTR p = text; *p >= u'0' && *p <= u'9' && value < 100000; ++p, digits = true) value = value * 10 + (*p - u'0');
  return digits ? value : 1;
}

int SelectedMinutes(HWND page) {
  HWND list = GetDlgItem(page, kSleepList);
  LRESULT item = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (item < 0) return 0;
  return static_cast<int>(SendMessageW(list, CB_GETITEMDATA, item, 0));
}

void SelectSleepTime(HWND page, int minutes) {
  HWND list = GetDlgItem(page, kSleepList);
  int item = FindComboItemByData(list, minutes);
  SendMessageW(list, CB_SETCURSEL, item < 0 ? 0 : item, 0);
}

// The model's line of the maker's models section: the install line itself, or any install section
// followed by the model's USB hardware id (the package's own INF names its section VX7200_INSTALL
// and adds a compatible id).
bool IsModelInstallLine(LPCWSTR value) {
  if (lstrcmpW(value, kModelInstallLine) == 0) return true;
  LPCWSTR id = value;
  while (*id && *id != u',') ++id;
  if (!*id || id == value) return false;
  ++id;
  while (*id == u' ') ++id;
  constexpr const WCHAR* kHardwareId = u"USBPRINT\\VarnexV7200_series36E2";
  int n = lstrlenW(kHardwareId);
  if (lstrlenW(id) < n || std::memcmp(id, kHardwareId, n * sizeof(WCHAR)) != 0) return false;
  LPCWSTR rest = id + n;
  while (*rest == u' ') ++rest;
  return *rest == 0 || *rest == u',';
}

void ShowJobsQueued(HWND page) {
  HMODULE library = ContextOf(page) ? ContextOf(page)->LanguageLibrary : nullptr;
  WCHAR text[512], caption[512];
  LoadUiString(library, 5079, text, 512);
  LoadUiString(library, 2060, caption, 512);
  MessageBoxW(page, text, caption, MB_OK | ReadingOrder());
}

void ShowSleepTime(HWND page) {
  SheetContext* context = ContextOf(page);
  if (!page || !context || !context->Printer) return;
  WCHAR name[260];
  if (!PrinterNameOf(context->Printer, name)) return;
  HWND list = GetDlgItem(page, kSleepList);
  if (HasBackslash(name) || !CurrentUserIsAdmin()) EnableWindow(list, FALSE);
  else ShowWindow(list, SW_SHOW);
  int value = 0;
  if (IsNetworkPortOf(name)) {
    ShowWindow(GetDlgItem(page, kSleepLabel), SW_HIDE);
    EnableWindow(list, FALSE);
    ShowWindow(list, SW_HIDE);
  } else if (!PrinterHasNoJobs(name) || !SetSleepTimeOverUsb(name, &value, false)) {
    value = ReadStoredSleepTime(context->Printer);
  }
  ComboStringRow rows[5];
  for (int i = 0; i < 5; ++i) rows[i] = {static_cast<INT>(SleepTimeList[i].StringId), 0, SleepTimeList[i].Minutes};
  FillComboFromStringIds(page, kSleepList, 5, rows);
  SelectSleepTime(page, value);
}

void OnSleepTimeChange(HWND page) {
  SheetContext* context = ContextOf(page);
  WCHAR name[260];
  if (!context || !PrinterNameOf(context->Printer, name)) return;
  int printerValue = 0;
  if (PrinterHasNoJobs(name)) {
    if (!SetSleepTimeOverUsb(name, &printerValue, false)) printerValue = 0;
  } else {
    ShowJobsQueued(page);
  }
  UINT message = SelectedMinutes(page) == printerValue ? kPsmUnchanged : kPsmChanged;
  SendMessageW(GetParent(page), message, reinterpret_cast<WPARAM>(page), 0);
}

DWORD HelpContextOf(int id) {
  switch (id) {
    case kSleepList:
    case kSleepLabel: return 1171;
    case 1444:
    case kWebLink:
    case 1387: return 1170;
    default: return 0;
  }
}

}  // namespace

void BuildAclCommandBlock(bool set, int minutes, BYTE out[16]) {
  std::memset(out, 0, 16);
  out[0] = 0x00;
  out[1] = 0xAC;
  out[2] = 0xFF;
  out[3] = set ? 0x82 : 0x83;
  if (set) {
    out[4] = static_cast<BYTE>((minutes >> 8) & 0xFF);
    out[5] = static_cast<BYTE>(minutes & 0xFF);
  }
}

bool GetPrinterPortAndDriver(LPCWSTR printerName, LPWSTR port, LPWSTR driver) {
  port[0] = driver[0] = 0;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  bool ok = false;
  if (needed >= sizeof(PRINTER_INFO_2W)) {
    std::vector<BYTE> buffer(needed);
    if (GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
      auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
      if (info->pPortName) lstrcpynW(port, info->pPortName, 130);
      if (info->pDriverName) lstrcpynW(driver, info->pDriverName, 130);
      ok = true;
    }
  }
  ClosePrinter(printer);
  return ok;
}

void FindUsbDevicePath(LPCWSTR portName, LPWSTR out) {
  out[0] = 0;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  WCHAR guid[40] = {};
  StringFromGUID2(GUID_DEVINTERFACE_USBPRINT, guid, 40);
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, index, &iface)) break;
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<BYTE> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, nullptr)) continue;
    WCHAR path[260] = {};
    lstrcpynW(path, detail->DevicePath, 260);
    // The IEEE 1284.4 interface of a multi-function device carries no print data.
    bool dot4 = false;
    for (LPCWSTR p = path; *p && !dot4; ++p) dot4 = lstrlenW(p) >= 6 && std::memcmp(p, u"#dot4#", 6 * sizeof(WCHAR)) == 0;
    if (dot4) continue;
    WCHAR key[600];
    WCHAR flat[260];
    lstrcpynW(flat, path, 260);
    for (WCHAR* p = flat; *p; ++p)
      if (*p == u'\\') *p = u'#';
    StringCchPrintfW(key, 600, u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\%s\\%s\\#\\Device Parameters", guid,
                     flat);
    DWORD number = 0, bytes = sizeof number;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, u"Port Number", RRF_RT_REG_DWORD, nullptr, &number, &bytes) !=
        ERROR_SUCCESS)
      continue;
    WCHAR name[32];
    StringCchPrintfW(name, 32, u"USB%03d", static_cast<int>(number));
    if (lstrcmpiW(name, portName) == 0) {
      lstrcpynW(out, path, 260);
      break;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
}

bool SetSleepTimeOverUsb(LPCWSTR printerName, int* minutes, bool set) {
  WCHAR port[130], driver[130];
  if (!minutes || !GetPrinterPortAndDriver(printerName, port, driver)) return false;
  if (std::memcmp(port, u"USB", 3 * sizeof(WCHAR)) != 0) return false;
  WCHAR path[260];
  FindUsbDevicePath(port, path);
  if (!path[0]) return false;
  HANDLE device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  BYTE block[16];
  BuildAclCommandBlock(set, *minutes, block);
  bool ok = WriteAll(device, kUel, 9) && WriteAll(device, kEnterAcl, 25) && WriteAll(device, block, 16) &&
            WriteAll(device, kUel, 9);
  BYTE reply[16] = {};
  DWORD read = 0;
  if (ok) {
    Sleep(500);
    ok = ReadFile(device, reply, 16, &read, nullptr) && read == 16;
  }
  CloseHandle(device);
  if (!ok || reply[2] != 0xFF || reply[3] != (set ? 0x82 : 0x83) || reply[4] != 0x00 || reply[5] != 0x01) return false;
  if (!set) *minutes = (reply[6] << 8) | reply[7];
  return true;
}

bool PrinterHasNoJobs(LPCWSTR printerName) {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return true;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, buffer.data(), needed, &needed, &count))
    return true;
  auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (printers[i].pPrinterName && lstrcmpW(printers[i].pPrinterName, printerName) == 0 && printers[i].cJobs > 0)
      return false;
  return true;
}

bool IsNetworkPortOf(LPCWSTR printerName) {
  WCHAR port[130], driver[130];
  if (!GetPrinterPortAndDriver(printerName, port, driver)) return false;
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!ports[i].pPortName || lstrcmpW(ports[i].pPortName, port) != 0) continue;
    LPCWSTR monitor = ports[i].pMonitorName ? ports[i].pMonitorName : u"";
    bool wsd = false;
    for (LPCWSTR p = monitor; *p && !wsd; ++p) wsd = p[0] == u'W' && p[1] == u'S' && p[2] == u'D';
    return lstrcmpW(monitor, u"TCPMON.DLL") == 0 || wsd || lstrcmpW(monitor, u"Varnex TCP MON") == 0;
  }
  return false;
}

bool CurrentUserIsAdmin() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD needed = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed > sizeof(TOKEN_GROUPS) ? needed : sizeof(TOKEN_GROUPS));
  BOOL read = GetTokenInformation(token, TokenGroups, buffer.data(), static_cast<DWORD>(buffer.size()), &needed);
  CloseHandle(token);
  if (!read) return false;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators))
    return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  bool admin = false;
  for (DWORD i = 0; i < groups->GroupCount && !admin; ++i) admin = EqualSid(groups->Groups[i].Sid, administrators);
  FreeSid(administrators);
  return admin;
}

void GetInstalledDriverVersion(LPWSTR out) {
  out[0] = 0;
  WCHAR windows[MAX_PATH + 1] = {};
  UINT length = GetWindowsDirectoryW(windows, MAX_PATH + 1);
  if (length == 0 || length > 260) return;
  WCHAR pattern[MAX_PATH + 32];
  StringCchPrintfW(pattern, MAX_PATH + 32, u"%s\\inf\\oem*.inf", windows);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    WCHAR file[MAX_PATH + 300];
    StringCchPrintfW(file, MAX_PATH + 300, u"%s\\inf\\%s", windows, found.cFileName);
    WCHAR model[260] = {};
    GetPrivateProfileStringW(u"Helvard", u"Varnex V7200 Series", u"", model, 260, file);
    if (!IsModelInstallLine(model)) continue;
    WCHAR version[260] = {};
    GetPrivateProfileStringW(u"Version", u"DriverVer", u"", version, 260, file);
    LPCWSTR comma = version;
    while (*comma && *comma != u',') ++comma;
    if (*comma) lstrcpynW(out, comma + 1, 128);
    break;
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void InitDevicePage(HWND page) {
  SheetContext* context = ContextOf(page);
  HMODULE library = context ? context->LanguageLibrary : nullptr;
  WCHAR text[512];
  if (LoadUiString(library, 274, text, 512) > 0) SetWindowTextW(page, text);
  struct {
    int item;
    UINT text;
  } labels[] = {{kSleepLabel, 4086}, {kWebLink, 4080}, {1249, 1172}, {1252, 1174}, {1387, 4079}};
  for (const auto& label : labels)
    if (GetDlgItem(page, label.item) && LoadUiString(library, label.text, text, 512) > 0)
      SetDlgItemTextW(page, label.item, text);
  if (context) SetDlgItemTextW(page, kDriverName, context->DriverName);
  WCHAR version[128];
  GetInstalledDriverVersion(version);
  SetDlgItemTextW(page, kDriverVersion, version);
  ShowSleepTime(page);
}

void ApplySleepTime(HWND page) {
  SheetContext* context = ContextOf(page);
  WCHAR name[260];
  if (!context || !PrinterNameOf(context->Printer, name)) return;
  int minutes = SelectedMinutes(page);
  if (IsNetworkPortOf(name) || minutes == 0 || (HasBackslash(name) && !CurrentUserIsAdmin())) return;
  if (!PrinterHasNoJobs(name)) {
    ShowJobsQueued(page);
    return;
  }
  SetSleepTimeOverUsb(name, &minutes, true);
  WCHAR text[16];
  StringCchPrintfW(text, 16, u"%d", minutes);
  SetPrinterDataW(context->Printer, const_cast<LPWSTR>(u"SleepTime"), REG_SZ, reinterpret_cast<LPBYTE>(text),
                  static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR)));
}

void OnDevicePageCommand(HWND page, int id, int code) {
  if (id == kSleepList && code == CBN_SELCHANGE) OnSleepTimeChange(page);
  else if (id == kWebLink && code == STN_CLICKED) ShellExecuteW(page, u"open", kMakerWebAddress, nullptr, nullptr, SW_SHOWNORMAL);
}

INT_PTR CALLBACK DevicePageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, page ? page->lParam : 0);
      InitDevicePage(window);
      return 0;
    }
    case WM_COMMAND:
      OnDevicePageCommand(window, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (!header) return 0;
      if (header->code == PSN_APPLY) {
        ApplySleepTime(window);
      } else if (header->code == PSN_RESET) {
        if (SheetContext* context = ContextOf(window)) context->ApplyPending = 0;
      } else if (header->code == PSN_HELP) {
        ShowHelp(window, 511);
        return 1;
      }
      return 0;
    }
    case WM_HELP: {
      auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (DWORD help = info ? HelpContextOf(info->iCtrlId) : 0) ShowHelp(window, help);
      return 0;
    }
    case WM_MOUSEMOVE:
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      return 0;
    default:
      return 0;
  }
}
