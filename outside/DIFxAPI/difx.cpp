// The Driver Install Frameworks library the package carries: driver packages go into the
// machine's INF folder as oemN.inf, and a package is installed on the present devices that its INF
// names, which for a printer means the printer class installer's work: driver files, language
// monitor, printer driver and a queue on the device's port.
#include <cstring>
#include <string>
#include <vector>

#include "win/kernel.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/spooler.h"

// Four exported calls share one path: the INF's raw bytes are read and, for preinstall and
// install, SetupAPI opens the same file to answer section lookups. The bytes identify a package,
// since its store copy is whichever oemN.inf in the INF folder is byte for byte equal; no separate
// record is kept. Installing parses the models, matches them against present devices, copies the
// INF into the store and then sets up the printer for each match. Path lookup and uninstall go
// from a path to its store copy without opening the INF through SetupAPI. Results are returned as
// Win32 or SetupAPI codes, with zero for success.
#define DRIVER_PACKAGE_REPAIR 0x00000001u
#define DRIVER_PACKAGE_SILENT 0x00000002u
#define DRIVER_PACKAGE_FORCE 0x00000004u
// With this flag an install that matches no device returns before the store is touched; without it
// the INF is stored first and the same error follows.
#define DRIVER_PACKAGE_ONLY_IF_DEVICE_PRESENT 0x00000008u
// Lifts the demand in Preinstall that the INF name a catalog file that exists beside it.
#define DRIVER_PACKAGE_LEGACY_MODE 0x00000010u
#define DRIVER_PACKAGE_DELETE_FILES 0x00000020u

// The answer of StorePathOf when no oemN.inf has the package's bytes, or when a path inside the
// INF folder names no file.
#define ERROR_DRIVER_PACKAGE_NOT_IN_STORE 0xE0000302u
#define TRUST_E_NOSIGNATURE 0x800B0100u

struct INSTALLERINFO_W {
  LPWSTR pApplicationId;
  LPWSTR pDisplayName;
  LPWSTR pProductName;
  LPWSTR pMfgName;
};
using PCINSTALLERINFO_W = const INSTALLERINFO_W*;

namespace {

// 8 MiB, or 8388608 bytes; a file of exactly that size is still read.
constexpr DWORD kMaxInfBytes = 8u << 20;

// Folds A to Z and leaves other characters as they are, so the result does not depend on the
// locale: u'N' (78) becomes u'n' (110).
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A driver package's INF, opened through SetupAPI for as long as the package is in use.
class InfHandle {
 public:
  InfHandle() = default;
  // A copy would close the same handle twice. This also makes Package uncopyable, which is why
  // packages are passed by reference or pointer.
  InfHandle(const InfHandle&) = delete;
  InfHandle& operator=(const InfHandle&) = delete;
  ~InfHandle() {
    if (inf_ != INVALID_HANDLE_VALUE) SetupCloseInfFile(inf_);
  }
  DWORD Open(const std::u16string& path) {
    // The handle is overwritten without closing an earlier one, so call this once per object.
    // INF_STYLE_WIN4 makes SetupAPI refuse a file that is not an INF of that style.
    inf_ = SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    return inf_ == INVALID_HANDLE_VALUE ? GetLastError() : static_cast<DWORD>(ERROR_SUCCESS);
  }
  HINF get() const { return inf_; }

 private:
  HINF inf_ = INVALID_HANDLE_VALUE;
};

// Field 0 is the line's key and the values start at 1. The first call asks for the length,
// terminator included, and the second fetches the text. A missing field, a failed call or a length
// above 65536 gives an empty string, so callers cannot tell an absent field from an empty one.
std::u16string Field(const INFCONTEXT& line, DWORD index) {
  DWORD size = 0;
  if (!SetupGetStringFieldW(&line, index, nullptr, 0, &size) || size == 0 || size > 65536) return {};
  std::vector<WCHAR> text(size);
  if (!SetupGetStringFieldW(&line, index, text.data(), size, nullptr)) return {};
  return text.data();
}

// Every line of the section whose key is key (every line without one).
std::vector<INFCONTEXT> Lines(HINF inf, const std::u16string& section, const char16_t* key = nullptr) {
  std::vector<INFCONTEXT> lines;
  INFCONTEXT line{};
  if (!SetupFindFirstLineW(inf, section.c_str(), key, &line)) return lines;
  // The context is both input and output of the search, so the copy must be pushed before the loop
  // condition moves it on to the next line.
  do lines.push_back(line);
  while (SetupFindNextMatchLineW(&line, key, &line));
  return lines;
}

// The first field of the section's line of that key; empty when missing.
std::u16string Value(HINF inf, const std::u16string& section, const std::u16string& key) {
  INFCONTEXT line{};
  return SetupFindFirstLineW(inf, section.c_str(), key.c_str(), &line) ? Field(line, 1) : std::u16string();
}

// PresentMatches hands out pointers to these, so the vector that holds them must stay alive and
// unchanged while its matches are in use.
struct InfModel {
  std::u16string description;
  std::u16string installSection;
  std::vector<std::u16string> ids;  // hardware id, then compatible ids
};

// The models of every manufacturer, from its models section decorated for x64 when it names one.
std::vector<InfModel> Models(HINF inf) {
  std::vector<InfModel> models;
  for (const INFCONTEXT& maker : Lines(inf, u"Manufacturer")) {
    // The count leaves out the key. For "%Maker%=Models,NTamd64" it is 2: field 1 is the base
    // section name and the decorations start at field 2.
    DWORD fields = SetupGetFieldCount(&maker);
    if (fields == 0) continue;
    std::u16string base = Field(maker, 1), section = base;
    // The decorated section is taken when the maker's line lists NTamd64 and the section exists.
    // SetupGetLineCountW gives -1 for a missing section and 0 for an empty one, so an empty
    // decorated section still wins over the base.
    for (DWORD i = 2; i <= fields; ++i)
      if (SameText(Field(maker, i), u"NTamd64") && SetupGetLineCountW(inf, (base + u".NTamd64").c_str()) >= 0)
        section = base + u".NTamd64";
    for (const INFCONTEXT& line : Lines(inf, section)) {
      DWORD count = SetupGetFieldCount(&line);
      // A model needs an install section and at least one id. In "Name = TEST_INSTALL,USBPRINT\X"
      // the count is 2, which yields one id.
      if (count < 2) continue;
      InfModel m{Field(line, 0), Field(line, 1), {}};
      for (DWORD i = 2; i <= count; ++i) m.ids.push_back(Field(line, i));
      models.push_back(std::move(m));
    }
  }
  return models;
}

// The INF is held twice: as bytes for comparison with the store and as an open handle for lookups.
// The handle closes when the package goes out of scope.
struct Package {
  std::u16string path;     // as given
  std::u16string folder;   // its folder, with a trailing backslash
  std::vector<std::uint8_t> bytes;
  InfHandle inf;
};

std::u16string WindowsDir() {
  WCHAR dir[MAX_PATH] = {};
  GetWindowsDirectoryW(dir, MAX_PATH);
  return dir;
}

std::u16string InfDir() { return WindowsDir() + u"\\inf"; }

// Fills out with the whole file and returns a Win32 code. An empty file succeeds with an empty
// vector.
DWORD ReadBytes(const std::u16string& path, std::vector<std::uint8_t>* out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD high = 0;
  DWORD size = GetFileSize(f, &high);
  DWORD status = ERROR_SUCCESS;
  // A nonzero high part means 4 GiB or more. If GetFileSize fails it returns 0xFFFFFFFF, which is
  // above the limit too, so that case is also refused here.
  if (high || size > kMaxInfBytes) {
    status = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    out->resize(size);
    DWORD read = 0;
    if (size && (!ReadFile(f, out->data(), size, &read, nullptr) || read != size))
      status = GetLastError() ? GetLastError() : ERROR_READ_FAULT;
  }
  CloseHandle(f);
  return status;
}

// Keeps the trailing slash, so a file name can be appended directly. A bare file name gives an
// empty folder, which leaves later paths relative to the current directory.
std::u16string FolderOf(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

bool InInfDir(const std::u16string& path) {
  std::u16string folder = FolderOf(path);
  // InfDir has no trailing slash, so the one that FolderOf keeps is dropped before the comparison.
  if (!folder.empty()) folder.pop_back();
  return SameText(folder, InfDir());
}

DWORD OpenPackage(LPCWSTR path, Package* p) {
  if (!path || !*path) return ERROR_INVALID_PARAMETER;
  p->path = path;
  p->folder = FolderOf(p->path);
  // The bytes are read before SetupAPI sees the file, so a missing file is reported by
  // CreateFileW. A missing folder is folded into the same ERROR_FILE_NOT_FOUND, giving callers one
  // code for both.
  if (DWORD s = ReadBytes(p->path, &p->bytes)) return s == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : s;
  return p->inf.Open(p->path);
}

// The store's copy of a package: the oemN.inf with the same bytes.
std::u16string FindInStore(const std::vector<std::uint8_t>& bytes) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((InfDir() + u"\\oem*.inf").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::u16string found;
  do {
    std::u16string candidate = InfDir() + u"\\" + data.cFileName;
    std::vector<std::uint8_t> other;
    // An oemN.inf that cannot be read is passed over, and the search goes on with the next one.
    // The first equal file ends the loop.
    if (ReadBytes(candidate, &other) == ERROR_SUCCESS && other == bytes) found = candidate;
  } while (found.empty() && FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

std::u16string Number(unsigned n) {
  std::string s = std::to_string(n);
  // Decimal digits are ASCII, so widening them one by one gives valid UTF-16.
  return std::u16string(s.begin(), s.end());
}

// On ERROR_SUCCESS and on ERROR_ALREADY_EXISTS storePath holds the store's copy, which lets an
// install treat both as stored. The INF alone is copied; the driver files stay in the package's
// folder and are read from there later.
DWORD Preinstall(Package& p, DWORD flags, std::u16string* storePath) {
  if (InInfDir(p.path)) return ERROR_INVALID_PARAMETER;  // a package is installed from its own folder
  std::u16string catalog = Value(p.inf.get(), u"Version", u"CatalogFile");
  if (!(flags & DRIVER_PACKAGE_LEGACY_MODE)) {
    if (catalog.empty() || GetFileAttributesW((p.folder + catalog).c_str()) == INVALID_FILE_ATTRIBUTES)
      return TRUST_E_NOSIGNATURE;
  }
  *storePath = FindInStore(p.bytes);
  if (!storePath->empty()) return ERROR_ALREADY_EXISTS;
  // The result is not checked because the folder normally exists; if it cannot be made, the copy
  // below fails and reports the error.
  CreateDirectoryW(InfDir().c_str(), nullptr);
  // Takes the lowest free number: with oem0.inf and oem2.inf present, the new file is oem1.inf. A
  // number freed by an uninstall is used again.
  for (unsigned n = 0; n < 10000; ++n) {
    std::u16string name = InfDir() + u"\\oem" + Number(n) + u".inf";
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // TRUE makes the copy fail if the name was taken after the check above, so another package's
    // INF is not overwritten.
    if (!CopyFileW(p.path.c_str(), name.c_str(), TRUE)) return GetLastError();
    *storePath = name;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_EXISTS;
}

// Reads a REG_MULTI_SZ property as separate strings; a device without the property gives an empty
// list.
std::vector<std::u16string> MultiProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
  std::vector<std::u16string> out;
  DWORD type = 0, needed = 0;
  SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, nullptr, 0, &needed);
  if (needed < 2 || needed > 65536) return out;
  // The size is in bytes, so half of it is the character count. The two extra zeros end the list
  // even if the stored value lacks its terminators.
  std::vector<char16_t> buffer(needed / 2 + 2, 0);
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                         needed, nullptr))
    return out;
  // An empty string ends the list. For "A\0B\0\0" the loop reads A at 0 and B at 2, then stops at
  // the zero at 4.
  for (std::size_t i = 0; i < buffer.size() && buffer[i];) {
    std::u16string item(buffer.data() + i);
    i += item.size() + 1;
    out.push_back(std::move(item));
  }
  return out;
}

// A device's hardware or compatible id is a model's id when it is the whole id, case not counting: a
// USB printer's ids carry the checksum of its 1284 id, and so does the package line that names it.
bool IdMatches(std::u16string_view deviceId, std::u16string_view infId) { return SameText(deviceId, infId); }

// The instance id is a copy, but model points into the vector given to PresentMatches.
struct Match {
  std::u16string instanceId;
  const InfModel* model;
};

// The text after the last backslash, or the whole id when there is none: "USBPRINT\Model\123"
// gives "123".
std::u16string LastComponent(std::u16string_view id) {
  std::size_t slash = id.find_last_of(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? id : id.substr(slash + 1));
}

// The port of the USB printer whose instance ends in the same serial as the printer device.
std::u16string UsbPortOf(const std::u16string& printerInstance) {
  std::u16string serial = LastComponent(printerInstance), port;
  // The printer's own device node does not carry the port number. It is stored with the USB print
  // interface, so the search runs over the present devices that expose that interface and pairs
  // them by last id component.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return port;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; port.empty() && SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    WCHAR instance[1024] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &device, instance, 1024, nullptr) ||
        !SameText(LastComponent(instance), serial))
      continue;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, &device, &GUID_DEVINTERFACE_USBPRINT, 0, &iface)) continue;
    DWORD needed = 0;
    // This call is expected to fail; it is made for the size it puts in needed.
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > 65536) continue;
    std::vector<BYTE> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // SetupAPI wants the size of the fixed structure here, not of the whole buffer, and rejects
    // the call otherwise.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, nullptr)) continue;
    std::u16string keyName = detail->DevicePath;
    for (char16_t& c : keyName)
      if (c == u'\\') c = u'#';
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                         u"{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}\\" +
                         keyName + u"\\#\\Device Parameters";
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) continue;
    DWORD number = 0, type = 0, size = sizeof number;
    if (RegQueryValueExW(h, u"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && number < 1000) {
      // The number is padded to three digits, so 1 gives "USB001" and 12 gives "USB012". The limit
      // of 1000 above keeps it within that width.
      std::u16string n = Number(number);
      port = u"USB" + std::u16string(3 - std::min<std::size_t>(3, n.size()), u'0') + n;
    }
    RegCloseKey(h);
  }
  SetupDiDestroyDeviceInfoList(set);
  return port;
}

// Present devices whose hardware or compatible ids one of the package's models names.
std::vector<Match> PresentMatches(const std::vector<InfModel>& models) {
  std::vector<Match> matches;
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return matches;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  // Each device gives at most one match: the first model in INF order that shares an id with it.
  // Hardware and compatible ids are pooled, so a compatible id can select an earlier model over a
  // later one with the hardware id.
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    std::vector<std::u16string> ids = MultiProperty(set, &device, SPDRP_HARDWAREID);
    for (auto& c : MultiProperty(set, &device, SPDRP_COMPATIBLEIDS)) ids.push_back(c);
    const InfModel* found = nullptr;
    for (const auto& m : models)
      for (const auto& infId : m.ids)
        for (const auto& id : ids)
          if (!found && IdMatches(id, infId)) found = &m;
    if (!found) continue;
    WCHAR instance[1024] = {};
    if (SetupDiGetDeviceInstanceIdW(set, &device, instance, 1024, nullptr)) matches.push_back({instance, found});
  }
  SetupDiDestroyDeviceInfoList(set);
  return matches;
}

// Where a package's file lies: the folder its disk names in [SourceDisksNames], below the INF's.
std::u16string SourceOf(const Package& p, const std::u16string& file) {
  std::u16string sub;
  // The x64 section is asked first, and the first one that lists the file settles the answer, even
  // when its disk line names no folder. A file listed in neither is looked for beside the INF.
  for (const char16_t* suffix : {u".amd64", u""}) {
    std::u16string disk = Value(p.inf.get(), std::u16string(u"SourceDisksFiles") + suffix, file);
    if (disk.empty()) continue;
    for (const INFCONTEXT& l : Lines(p.inf.get(), std::u16string(u"SourceDisksNames") + suffix, disk.c_str()))
      if (SetupGetFieldCount(&l) >= 4) sub = Field(l, 4);
    break;
  }
  while (!sub.empty() && (sub.front() == u'\\' || sub.front() == u'/')) sub.erase(0, 1);
  if (!sub.empty() && sub.back() != u'\\') sub.push_back(u'\\');
  return p.folder + sub + file;
}

// Collects the names a CopyFiles line leads to. An entry starting with '@' is itself a file name;
// any other entry names a section whose lines each give a file in their first field. Duplicates
// are kept.
std::vector<std::u16string> CopyFileList(const Package& p, const std::u16string& section) {
  std::vector<std::u16string> files;
  for (const INFCONTEXT& l : Lines(p.inf.get(), section, u"CopyFiles")) {
    for (DWORD i = 1, n = SetupGetFieldCount(&l); i <= n; ++i) {
      std::u16string name = Field(l, i);
      if (!name.empty() && name.front() == u'@') {
        files.push_back(name.substr(1));
        continue;
      }
      if (name.empty()) continue;
      for (const INFCONTEXT& f : Lines(p.inf.get(), name))
        if (std::u16string file = Field(f, 1); !file.empty()) files.push_back(file);
    }
  }
  return files;
}

// Copies through a new file and a rename, so that a process that has the old library loaded keeps
// what it mapped.
bool ReplaceWith(const std::u16string& from, const std::u16string& to) {
  std::u16string temp = to + u".new";
  if (!CopyFileW(from.c_str(), temp.c_str(), FALSE)) return false;
  if (MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  // DeleteFileW can change the last error, so the rename's code is saved and put back for the
  // caller, which reads it with GetLastError.
  DWORD error = GetLastError();
  DeleteFileW(temp.c_str());
  SetLastError(error);
  return false;
}

// What the printer class installer does for one device.
DWORD InstallPrinter(const Package& p, const Match& m) {
  const std::u16string& section = m.model->installSection;
  HINF inf = p.inf.get();
  std::u16string driver = Value(inf, section, u"DriverFile"), data = Value(inf, section, u"DataFile"),
                 config = Value(inf, section, u"ConfigFile"), help = Value(inf, section, u"HelpFile"),
                 datatype = Value(inf, section, u"DefaultDataType");
  // The spooler needs these three files for a driver; help file, data type and monitor are
  // optional.
  if (driver.empty() || data.empty() || config.empty()) return ERROR_INVALID_PARAMETER;
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  std::u16string env = u"Windows x64";
  // The spooler chooses the folder from which AddPrinterDriverExW takes the files. The size passed
  // is in bytes, hence sizeof dir.
  if (!GetPrinterDriverDirectoryW(nullptr, env.data(), 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed))
    return GetLastError();
  std::vector<std::u16string> files = CopyFileList(p, section);
  for (const auto& f : {driver, data, config, help})
    if (!f.empty()) files.push_back(f);
  std::vector<std::u16string> deps;
  for (const auto& f : files) {
    std::u16string target = std::u16string(dir) + u"\\" + f;
    if (!CopyFileW(SourceOf(p, f).c_str(), target.c_str(), FALSE)) return GetLastError();
    // The driver, data, config and help files have fields of their own in DRIVER_INFO_3, so they
    // stay out of the dependent list. With testui.dll in three roles and TEST_FILES naming
    // testui.dll and extra.dat, the list is just extra.dat.
    bool main = SameText(f, driver) || SameText(f, data) || SameText(f, config) ||
                SameText(f, help);
    bool seen = false;
    for (const auto& d : deps) seen = seen || SameText(d, f);
    if (!main && !seen) deps.push_back(f);
  }
  // LanguageMonitor=<name>,<file>: the monitor goes into the system folder and is added once.
  std::u16string monitor;
  for (const INFCONTEXT& l : Lines(inf, section, u"LanguageMonitor"))
    if (SetupGetFieldCount(&l) >= 2) {
      monitor = Field(l, 1);
      std::u16string file = Field(l, 2);
      WCHAR system[MAX_PATH] = {};
      GetSystemDirectoryW(system, MAX_PATH);
      if (!ReplaceWith(SourceOf(p, file), std::u16string(system) + u"\\" + file)) return GetLastError();
      MONITOR_INFO_2W info{monitor.data(), env.data(), file.data()};
      // The monitor must be registered before the driver, because the spooler refuses a driver
      // that names an unknown monitor. One that is already installed counts as success, so an
      // install can be repeated.
      if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) &&
          GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
        return GetLastError();
    }
  std::u16string depList;
  // The spooler expects each name ended by a zero and one more zero after the last:
  // "extra.dat\0\0".
  for (const auto& d : deps) depList += d + u'\0';
  depList.push_back(u'\0');
  std::u16string name = m.model->description;
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = name.data();
  info.pEnvironment = env.data();
  info.pDriverPath = driver.data();
  info.pDataFile = data.data();
  info.pConfigFile = config.data();
  info.pHelpFile = help.empty() ? nullptr : help.data();
  info.pDependentFiles = deps.empty() ? nullptr : depList.data();
  info.pMonitorName = monitor.empty() ? nullptr : monitor.data();
  info.pDefaultDataType = datatype.empty() ? nullptr : datatype.data();
  // Copies files from the driver directory into its version subfolder, replacing those there that
  // are older.
  if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES)) return GetLastError();

  std::u16string port = UsbPortOf(m.instanceId);
  // A device without a USB port number gets the driver but no queue, and the steps after this
  // still run.
  if (!port.empty()) {
    std::u16string processor = u"WinPrint", type = datatype.empty() ? u"RAW" : datatype;
    PRINTER_INFO_2W printer{};
    printer.pPrinterName = name.data();
    printer.pDriverName = name.data();
    printer.pPortName = port.data();
    printer.pPrintProcessor = processor.data();
    printer.pDatatype = type.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
    if (h)
      ClosePrinter(h);
    else if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS)
      return GetLastError();
  }

  // The device is installed: it no longer waits for a reinstall, and it shows the model's name.
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, m.instanceId.c_str(), nullptr, DIGCF_ALLCLASSES);
  if (set != INVALID_HANDLE_VALUE) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
      WCHAR instance[1024] = {};
      if (!SetupDiGetDeviceInstanceIdW(set, &device, instance, 1024, nullptr) ||
          !SameText(instance, m.instanceId))
        continue;
      DWORD flags = 0, type = 0;
      if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, &type, reinterpret_cast<BYTE*>(&flags),
                                            sizeof flags, nullptr)) {
        // Clears these two bits and writes the rest back unchanged; a device with no stored flags
        // is skipped.
        flags &= ~(CONFIGFLAG_REINSTALL | CONFIGFLAG_FAILEDINSTALL);
        SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, reinterpret_cast<BYTE*>(&flags),
                                          sizeof flags);
      }
      SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(name.c_str()),
                                        static_cast<DWORD>((name.size() + 1) * sizeof(char16_t)));
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  return ERROR_SUCCESS;
}

// A store path stands for itself; any other path for the store's copy with the same bytes.
DWORD StorePathOf(LPCWSTR path, std::u16string* store) {
  if (!path || !*path) return ERROR_INVALID_PARAMETER;
  std::u16string p = path;
  if (InInfDir(p)) {
    if (GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES) return ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    *store = p;
    return ERROR_SUCCESS;
  }
  std::vector<std::uint8_t> bytes;
  if (DWORD s = ReadBytes(p, &bytes)) return s == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : s;
  *store = FindInStore(bytes);
  return store->empty() ? ERROR_DRIVER_PACKAGE_NOT_IN_STORE : ERROR_SUCCESS;
}

}  // namespace

VX_EXPORT DWORD WINAPI DriverPackagePreinstallW(LPCWSTR DriverPackageInfPath, DWORD Flags) {
  Package p;
  if (DWORD s = OpenPackage(DriverPackageInfPath, &p)) return s;
  std::u16string store;
  return Preinstall(p, Flags, &store);
}

VX_EXPORT DWORD WINAPI DriverPackageInstallW(LPCWSTR DriverPackageInfPath, DWORD Flags,
                                             PCINSTALLERINFO_W pInstallerInfo, BOOL* pNeedReboot) {
  if (pNeedReboot) *pNeedReboot = FALSE;
  Package p;
  if (DWORD s = OpenPackage(DriverPackageInfPath, &p)) return s;
  std::vector<InfModel> models = Models(p.inf.get());
  // The matches point into models, so both must live until the last InstallPrinter call. Matching
  // comes before Preinstall so that the flag check below can refuse with the store unchanged.
  std::vector<Match> matches = PresentMatches(models);
  if (matches.empty() && (Flags & DRIVER_PACKAGE_ONLY_IF_DEVICE_PRESENT)) return ERROR_NO_SUCH_DEVINST;
  std::u16string store;
  DWORD s = Preinstall(p, Flags, &store);
  if (s != ERROR_SUCCESS && s != ERROR_ALREADY_EXISTS) return s;
  if (matches.empty()) return ERROR_NO_SUCH_DEVINST;
  // The first device that fails ends the loop; devices already set up and the stored INF remain.
  for (const Match& m : matches)
    if (DWORD r = InstallPrinter(p, m)) return r;
  return ERROR_SUCCESS;
}

VX_EXPORT DWORD WINAPI DriverPackageGetPathW(LPCWSTR DriverPackageInfPath, LPWSTR pDestInfPath, DWORD* pNumOfChars) {
  if (!pNumOfChars) return ERROR_INVALID_PARAMETER;
  std::u16string store;
  if (DWORD s = StorePathOf(DriverPackageInfPath, &store)) return s;
  // The count includes the terminator and is written even when the buffer is too small or null, so
  // a caller can ask for the size first. C:\Windows\inf\oem0.inf has 23 characters and needs 24.
  DWORD need = static_cast<DWORD>(store.size() + 1);
  DWORD have = *pNumOfChars;
  *pNumOfChars = need;
  if (!pDestInfPath || have < need) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(pDestInfPath, store.c_str(), need * sizeof(char16_t));
  return ERROR_SUCCESS;
}

// Takes the package out of the store: its INF and the precompiled companion go.
VX_EXPORT DWORD WINAPI DriverPackageUninstallW(LPCWSTR DriverPackageInfPath, DWORD Flags,
                                               PCINSTALLERINFO_W pInstallerInfo, BOOL* pNeedReboot) {
  if (pNeedReboot) *pNeedReboot = FALSE;
  std::u16string store;
  if (DWORD s = StorePathOf(DriverPackageInfPath, &store)) return s;
  if (!DeleteFileW(store.c_str())) return GetLastError();
  // Swaps the last three characters, so oem0.inf leads to oem0.pnf. The result of the delete is
  // not checked, since the companion may not exist.
  std::u16string pnf = store.substr(0, store.size() - 3) + u"pnf";
  DeleteFileW(pnf.c_str());
  return ERROR_SUCCESS;
}
