// The spooler's part of the install: language monitor, printer driver, print processor, ports and
// queues, the USB devices bound to the printer INF, and the INF copied into the system's store.
#include <cstdio>
#include <string>
#include <vector>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupInstallSteps.h"
#include "setup/engine/SetupText.h"
#include "win/kernel.h"
#include "win/setupapi.h"
#include "win/spooler.h"

namespace setup_steps {

// Registers the printer with the spooler and with Plug and Play, taking file names, monitor names
// and hardware ids from the setup configuration. The setup_steps helpers read that configuration
// as bounded text, which is empty while no document is loaded. InstallComponents adds the language
// monitor, then driver, ports and queues for a network or USB connection, and copies the INF last.
// NextPrinterName numbers a queue name above the existing ones, and MarkDevicesForReinstall flags
// known devices so that Windows installs their driver again.
bool ConfigLoaded() { return SetupConfigDocument.first_child(); }

// The buffer starts zeroed, so a query that writes nothing gives an empty text. The result is read
// up to its NUL, so cch must be at least 1.
std::u16string ConfigText(LPCWSTR path, size_t cch) {
  std::vector<WCHAR> text(cch, 0);
  if (ConfigLoaded()) QueryConfigText(path, text.data(), cch);
  return text.data();
}

std::u16string ConfigTextByKey(LPCWSTR path, LPCWSTR key, size_t cch) {
  std::vector<WCHAR> text(cch, 0);
  if (ConfigLoaded() && key) QueryConfigTextByKey(path, key, text.data(), cch);
  return text.data();
}

// Applies a buffer's capacity to a string. cch includes the terminator, so "abcdef" with cch 4
// becomes "abc"; a cch of 0 leaves the text uncut.
std::u16string Cut(std::u16string text, size_t cch) {
  if (cch && text.size() > cch - 1) text.resize(cch - 1);
  return text;
}

std::u16string DriverDirectory() {
  WCHAR dir[260] = {};
  DWORD needed = 0;
  std::u16string environment = kEnvironmentX64;
  // The spooler counts this buffer in bytes, hence sizeof and not the 260 characters. The
  // environment is a local string because the call takes a writable pointer.
  if (!GetPrinterDriverDirectoryW(nullptr, environment.data(), 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed))
    return {};
  return dir;
}

// Appends the configured folders in order, each with a backslash: "C:\PF" with rows "A" and "B"
// gives "C:\PF\A\B\". Callers rely on the trailing backslash and add a file name directly.
// programFilesFolder must not be null.
std::u16string ProductFolderText(LPCWSTR programFilesFolder, size_t cch) {
  std::u16string folder = std::u16string(programFilesFolder) + u"\\";
  ConfigRowList dirs;
  if (ConfigLoaded()) QueryConfigRows(u"/SERTUP_INFO/CreateFolder/Folder/Dir", "", dirs);
  for (const ConfigRow& row : dirs) folder += std::u16string(row.text) + u"\\";
  return Cut(folder, cch);
}

// Turns "a.dll#b.dll" into the NUL-separated list that DRIVER_INFO_3W expects. The result holds
// embedded NULs, so it must be passed on through data() and not copied as a plain C string.
std::u16string DependentList(std::u16string text) {
  text = Cut(text, 1024);
  for (char16_t& c : text)
    if (c == u'#') c = 0;
  text.push_back(0);  // with the string's own terminator, the list ends in two NULs
  return text;
}

void CopyInfToStore(const std::u16string& infPath) {
  WCHAR source[1024];
  CopyCut(infPath, source, 1024);
  WCHAR destination[1024];
  CopyCut(infPath, destination, 1024);
  // The flag deletes the source INF after a successful copy, so every step that reads the INF from
  // the product folder has to come before this one.
  SetupCopyOEMInfW(source, nullptr, SPOST_PATH, SP_COPY_DELETESOURCE, destination, 256, nullptr, nullptr);
}

// The arguments are copied because PRINTER_INFO_2W takes writable pointers; the copies need to
// live only until the call returns. The result is null on failure, otherwise the caller closes it
// with ClosePrinter.
HANDLE AddQueue(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR processor) {
  std::u16string name = printerName, driver = driverName, port = portName, proc = processor, type = u"RAW";
  PRINTER_INFO_2W info{};
  info.pPrinterName = name.data();
  info.pDriverName = driver.data();
  info.pPortName = port.data();
  info.pPrintProcessor = proc.data();
  info.pDatatype = type.data();
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
}

// Nettype "1" uses the record's device as the port name. Otherwise the product's own monitor is
// used if both its name and its DLL are configured, and a standard TCP/IP port if not. portName
// must hold 256 characters.
void CreateNetworkPort(const std::u16string& nettype, const NetPrinterRecord& record, LPWSTR portName) {
  WCHAR address[49];
  CopyCut(record.address, address, 49);
  if (nettype == u"1") {
    AddChosenStandardPort(record.device, address);
    CopyCut(record.device, portName, 256);
    return;
  }
  std::u16string monitor = ConfigText(u"/SERTUP_INFO/PONEMENT/tcpmonitor", 1024);
  std::u16string dll = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Tcp", 1024);
  if (!monitor.empty() && !dll.empty())
    AddOwnMonitorPort(address, monitor.c_str(), dll.c_str(), portName);
  else
    AddStandardTcpIpPort(address, portName);
}

}  // namespace setup_steps

using namespace setup_steps;

// Returns the word between the first two spaces: in "Varnex V7200 series" they are at 6 and 12,
// which leaves the five characters "V7200". A null name or one with fewer than two spaces gives an
// empty text.
std::u16string ModelWord(LPCWSTR modelName) {
  std::u16string_view name = modelName ? modelName : u"";
  size_t first = name.find(u' ');
  if (first == std::u16string_view::npos) return {};
  size_t second = name.find(u' ', first + 1);
  if (second == std::u16string_view::npos) return {};
  return std::u16string(name.substr(first + 1, second - first - 1));
}

void InstallComponents(InstallChoices& choices) {
  const std::u16string driverDir = DriverDirectory();
  const std::u16string driverFile = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"DRV", 1024);
  const std::u16string uiFile = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"UI", 1024);
  std::u16string driverPath = Cut(driverDir + u"\\" + driverFile, 260);
  std::u16string uiPath = Cut(driverDir + u"\\" + uiFile, 260);

  const std::u16string product = ProductFolderText(choices.programFilesFolder, 1024);
  const std::u16string infPath =
      Cut(product + ConfigTextByKey(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER", 1024), 1024);

  std::u16string monitorDll = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"LM", 1024);
  std::u16string monitorName = ConfigText(u"/SERTUP_INFO/PONEMENT/lmmonitor", 1024);
  // Writable copy for the spooler structures. These hold bare pointers into the strings here, so
  // none of the strings may be changed or go out of scope before the last call that uses them.
  std::u16string environment = kEnvironmentX64;
  if (!monitorDll.empty() && !monitorName.empty()) {
    MONITOR_INFO_2W monitor{monitorName.data(), environment.data(), monitorDll.data()};
    AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor));  // already there on a repeated install
  }

  std::u16string model = choices.chosenModel, dataType = u"RAW";
  std::u16string dependents = DependentList(ConfigText(u"/SERTUP_INFO/PONEMENT/depfiles", 1024));
  DRIVER_INFO_3W driver{};
  // Version 3 is the user-mode driver model. The UI file serves as both data file and
  // configuration file.
  driver.cVersion = 3;
  driver.pName = model.data();
  driver.pEnvironment = environment.data();
  driver.pDriverPath = driverPath.data();
  driver.pDataFile = uiPath.data();
  driver.pConfigFile = uiPath.data();
  driver.pDependentFiles = dependents.data();
  driver.pMonitorName = monitorName.data();
  driver.pDefaultDataType = dataType.data();
  ConfigRowList hardwareIds;
  if (ConfigLoaded()) QueryConfigRowsByKey(u"/SERTUP_INFO/Hardware/Hardware_Info", choices.chosenModel, hardwareIds);
  PostInstallProgress(choices, 40);

  if (choices.connection == kConnectionNetwork) {
    const std::u16string nettype = ConfigText(u"/SERTUP_INFO/NETPLATFORM/Nettype", 1024);
    std::u16string processor = ConfigText(u"/SERTUP_INFO/PONEMENT/processor", 1024);
    std::u16string processorDll = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Pro", 1024);
    CopyPrintProcessorFile();
    // The processor is registered before the queues are created, because each network queue names
    // it as its print processor.
    if (!processorDll.empty() && !processor.empty())
      AddPrintProcessorW(nullptr, environment.data(), processorDll.data(), processor.data());
    // A failure for one printer does not stop the rest: results are not checked, and the handle is
    // closed only if a queue was created.
    for (const NetPrinterRecord& record : choices.chosenPrinters) {
      AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver));
      WCHAR port[256] = {};
      CreateNetworkPort(nettype, record, port);
      HANDLE queue = AddQueue(record.name, choices.chosenModel, port, processor.c_str());
      if (queue) ClosePrinter(queue);
    }
  } else if (choices.connection == kConnectionUsb && choices.usbDeviceFound) {
    // Any port that does not begin with "USB" is replaced, so "LPT1:" becomes "USB001". The change
    // is made in choices and stays visible to the caller.
    if (std::u16string_view(choices.usbPort).substr(0, 3) != u"USB") CopyCut(u"USB001", choices.usbPort, 260);
    AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver));
    HANDLE queue = AddQueue(choices.chosenModel, choices.chosenModel, choices.usbPort, u"WinPrint");
    PostInstallProgress(choices, 50);
    // The ids are tried in configuration order until one update succeeds; an id that no connected
    // device has fails and the next is tried. The INF must still be in the product folder at this
    // point.
    for (const ConfigRow& id : hardwareIds) {
      BOOL reboot = FALSE;
      if (UpdateDriverForPlugAndPlayDevicesW(nullptr, id.text, infPath.c_str(), INSTALLFLAG_FORCE, &reboot)) break;
    }
    if (queue) ClosePrinter(queue);
  }
  // Otherwise Plug and Play installs the driver from the copied INF when the printer is connected.
  CopyInfToStore(infPath);
}

// Raises counter above the highest number found and appends it to the base name. With counter 1
// and an existing "Varnex V7200 series 0003", counter becomes 4 and the result ends in "0004". The
// caller sees the new counter.
std::u16string NextPrinterName(LPCWSTR base, int& counter) {
  std::u16string_view wanted = base ? base : u"";
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buffer;
  // This call only asks for the size. If it succeeds there are no local printers, the buffer stays
  // empty and counter is left unchanged.
  bool listed = EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) != FALSE;
  if (!listed && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(needed);
    listed = EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count) != FALSE;
  }
  if (listed && !buffer.empty()) {
    const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      if (!printers[i].pPrinterName) continue;
      std::u16string_view name = printers[i].pPrinterName;
      // Only names longer than the base that contain it count, so a queue named exactly like the
      // base does not raise the counter.
      if (name.size() <= wanted.size() || name.find(wanted) == std::u16string_view::npos) continue;
      // The last four characters as a decimal text-to-integer conversion reads them.
      int number = 0;
      for (char16_t c : name.substr(name.size() >= 4 ? name.size() - 4 : 0)) {
        // Reading stops at the first character that is not a digit, so an ending like "copy"
        // counts as 0. Four digits give at most 9999, which cannot overflow.
        if (c < u'0' || c > u'9') break;
        number = number * 10 + (c - u'0');
      }
      if (counter <= number) counter = number + 1;
    }
  }
  char digits[16];
  // Pads to at least four digits: 4 becomes "0004", while 10000 keeps all five.
  std::snprintf(digits, sizeof digits, "%.4d", counter);
  return std::u16string(wanted) + u" " + std::u16string(digits, digits + std::char_traits<char>::length(digits));
}

namespace {

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A USB printer's device id is the id built from its maker and model followed by the four
// hexadecimal digits of its 1284 id's checksum: "USBPRINT\VarnexV7200_series" + "36E2".
bool IsChecksummedForm(std::u16string_view instanceId, std::u16string_view id) {
  // The part after the last backslash identifies the single device instance and is not compared.
  size_t slash = instanceId.rfind(u'\\');
  if (slash == std::u16string_view::npos) return false;
  std::u16string_view device = instanceId.substr(0, slash);
  // The length test comes first, so exactly four characters remain for the digit check. The 27
  // characters of "USBPRINT\VarnexV7200_series" need a device part of 31.
  if (device.size() != id.size() + 4 || !SameIgnoringCase(device.substr(0, id.size()), id)) return false;
  for (char16_t c : device.substr(id.size()))
    if (!IsHexDigit(c)) return false;
  return true;
}

// Sets CONFIGFLAG_REINSTALL on the set's devices that `wanted` accepts; false when a device's
// flags cannot be read or written.
template <typename Wanted>
bool MarkSet(HDEVINFO set, Wanted wanted) {
  SP_DEVINFO_DATA device{};
  // SetupAPI rejects the structure unless its size is set before the first call.
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    if (!wanted(device)) continue;
    DWORD type = 0, size = 0;
    // Called without a buffer to learn the size of the value; its own failure is expected, so only
    // size is examined.
    SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, &type, nullptr, 0, &size);
    DWORD flags = 0;
    // The flags are one DWORD; a size that is not one cannot be read into it.
    if (size != sizeof flags ||
        !SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, &type, reinterpret_cast<BYTE*>(&flags),
                                           sizeof flags, &size))
      return false;
    // The bit is added to the flags just read, so the device's other configuration flags survive.
    flags |= CONFIGFLAG_REINSTALL;
    if (!SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, reinterpret_cast<BYTE*>(&flags),
                                           sizeof flags))
      return false;
  }
  return true;
}

}  // namespace

BOOL MarkDevicesForReinstall(LPCWSTR id) {
  // The flags leave out DIGCF_PRESENT, so the set also contains devices that are not connected
  // now, such as a printer used earlier.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, id, nullptr, DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  // A set without devices also counts as success, so TRUE does not mean that a device was marked.
  bool ok = MarkSet(set, [](const SP_DEVINFO_DATA&) { return true; });
  SetupDiDestroyDeviceInfoList(set);
  // The id the callers build from a model's name has no checksum, so as an enumerator it selects
  // no real USB printer; the printers of its enumerator whose device id is it with a checksum are
  // marked as well.
  std::u16string_view wanted = id ? std::u16string_view(id) : std::u16string_view();
  size_t slash = wanted.find(u'\\');
  // Without text before a backslash there is no enumerator to search, and the first pass decides
  // the result. In "USBPRINT\VarnexV7200_series" the backslash is at 8, which gives "USBPRINT".
  if (!ok || slash == std::u16string_view::npos || slash == 0) return ok;
  std::u16string enumerator(wanted.substr(0, slash));
  set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, enumerator.c_str(), nullptr, DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  ok = MarkSet(set, [&](SP_DEVINFO_DATA& device) {
    // A device whose instance id cannot be read is passed over and does not make the call fail.
    WCHAR instance[512] = {};
    return SetupDiGetDeviceInstanceIdW(set, &device, instance, 512, nullptr) && IsChecksummedForm(instance, wanted);
  });
  SetupDiDestroyDeviceInfoList(set);
  return ok;
}
