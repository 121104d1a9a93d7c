// Installation calls: OEM INFs into the INF folder, and an INF's driver onto present devices.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/device_tree.h"
#include "platform/devices/inf_file.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/spooler.h"

namespace plat::spool {
// Both exported calls ask this after checking their arguments and before they read the INF.
bool IsAdministrator();
}

namespace {

constexpr const char16_t* kClassKey = u"SYSTEM\\CurrentControlSet\\Control\\Class";

// Sets the error and yields FALSE in one expression, so that an exported call can return it
// directly.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::u16string InfFolder() {
  WCHAR dir[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  // GetWindowsDirectoryW returns the length on success but the size it needs when the buffer is
  // too small, so n is used as a length only below MAX_PATH.
  return std::u16string(dir, n < MAX_PATH ? n : 0) + u"\\inf";
}

// Keeps the trailing slash, so a file name can be appended as it is: "C:\drv\vx.inf" gives
// "C:\drv\". A bare file name gives an empty folder and the result stays relative.
std::u16string FolderOf(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// Returns a Win32 error code rather than a flag. ERROR_SUCCESS is zero, which is why callers can
// write "if (DWORD s = ReadBytes(...))" and pass s on.
DWORD ReadBytes(const std::u16string& path, std::vector<std::uint8_t>* out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A missing folder is reported like a missing file, so callers see one code for both.
    return e == ERROR_PATH_NOT_FOUND ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : e;
  }
  DWORD high = 0, size = GetFileSize(f, &high), status = ERROR_SUCCESS;
  // A nonzero high half means 4 GB or more. Both checks come before the resize, so an oversized
  // file never causes a large allocation.
  if (high || size > devices::kMaxInfBytes) {
    status = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    out->resize(size);
    DWORD read = 0;
    // An empty file skips the read and succeeds with no bytes; a read that comes back short is an
    // error, not a shorter result.
    if (size && (!ReadFile(f, out->data(), size, &read, nullptr) || read != size)) status = ERROR_READ_FAULT;
  }
  CloseHandle(f);
  return status;
}

std::u16string Number(unsigned n) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", n);
  return plat::FromUtf8(text);
}

// The store's copy of these bytes (an oem*.inf), else empty.
std::u16string FindInStore(const std::vector<std::uint8_t>& bytes) {
  // The match is on content, not on name: an INF stored earlier from a file with another name is
  // still found. Candidates that cannot be read are passed over, and the search stops at the first
  // equal one.
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((InfFolder() + u"\\oem*.inf").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::u16string found;
  do {
    std::u16string candidate = InfFolder() + u"\\" + data.cFileName;
    std::vector<std::uint8_t> other;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ReadBytes(candidate, &other) == ERROR_SUCCESS &&
        other == bytes)
      found = candidate;
  } while (found.empty() && FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

// Picks the lowest free number, so with oem0.inf and oem2.inf present the answer is oem1.inf. The
// name is not reserved; CopyIntoStore copies without overwriting, so a file that appears under it
// in the meantime makes the copy fail instead of being lost. Empty when all 100000 names are
// taken.
std::u16string FreeStoreName() {
  for (unsigned n = 0; n < 100000; ++n) {
    std::u16string name = InfFolder() + u"\\oem" + Number(n) + u".inf";
    if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) return name;
  }
  return {};
}

// The companion of oemN.inf that remembers where the INF came from.
void WritePnf(const std::u16string& storePath, const std::u16string& location) {
  // Swaps the last three characters, oem5.inf to oem5.pnf, so the path must end in a three-letter
  // extension.
  std::u16string pnf = storePath.substr(0, storePath.size() - 3) + u"pnf";
  HANDLE f = CreateFileW(pnf.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // The note is optional: when it cannot be created the installation goes on without it.
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, location.c_str(), static_cast<DWORD>((location.size() + 1) * sizeof(char16_t)), &written, nullptr);
  CloseHandle(f);
}

// Filled by CopyIntoStore even on some failures: when the INF is already stored and may not be
// overwritten, path still names the stored copy, and SetupCopyOEMInfW hands that name to its
// caller.
struct StoreCopy {
  std::u16string path;  // the oemN.inf
  bool existed = false;
};

// Puts the INF's bytes into the store; ERROR_SUCCESS with the store's path.
DWORD CopyIntoStore(const std::u16string& source, const std::vector<std::uint8_t>& bytes, DWORD style,
                    const std::u16string& location, bool keepLocation, StoreCopy* copy) {
  copy->path = FindInStore(bytes);
  copy->existed = !copy->path.empty();
  // Equal bytes are already there, so nothing is copied; only the remembered location is renewed.
  // With SP_COPY_NOOVERWRITE the match itself is the error.
  if (copy->existed) {
    if (style & SP_COPY_NOOVERWRITE) return ERROR_FILE_EXISTS;
    if (keepLocation) WritePnf(copy->path, location);
    return ERROR_SUCCESS;
  }
  // SP_COPY_REPLACEONLY accepts only an INF that is already stored, so a new one ends here before
  // a name is chosen.
  if (style & SP_COPY_REPLACEONLY) return ERROR_FILE_NOT_FOUND;
  // The result is not needed: the folder may well exist, and if it is missing and cannot be made,
  // the copy below reports the error.
  CreateDirectoryW(InfFolder().c_str(), nullptr);
  copy->path = FreeStoreName();
  if (copy->path.empty()) return ERROR_FILE_EXISTS;
  if (!CopyFileW(source.c_str(), copy->path.c_str(), TRUE)) return GetLastError();
  if (keepLocation) WritePnf(copy->path, location);
  return ERROR_SUCCESS;
}

// Splits a REG_MULTI_SZ into its strings: "A", null, "BC", null, null gives A and BC. A missing
// value, another type, or one over 65536 bytes gives an empty list, the same as a value without
// strings.
std::vector<std::u16string> MultiText(HKEY key, const char16_t* name) {
  std::vector<std::u16string> out;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_MULTI_SZ ||
      bytes > 65536)
    return out;
  // The two extra zero units end the list even when the stored data lacks its terminators, so the
  // scan below stays inside the buffer.
  std::vector<char16_t> buffer(bytes / 2 + 2, 0);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
    return out;
  for (std::size_t i = 0; i < buffer.size() && buffer[i];) {
    std::u16string item(buffer.data() + i);
    i += item.size() + 1;
    out.push_back(std::move(item));
  }
  return out;
}

// Returns the text up to its first null. Missing, wrongly typed and oversized values all come back
// empty, so callers cannot tell them from a stored empty string.
std::u16string Text(HKEY key, const char16_t* name) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
      bytes > 65536)
    return {};
  std::vector<char16_t> buffer(bytes / 2 + 1, 0);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
    return {};
  return std::u16string(buffer.data());
}

bool SetText(HKEY key, const char16_t* name, const std::u16string& text) {
  // The size counts bytes and includes the terminator, as REG_SZ data should: "abc" is written as
  // 8 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

// Hardware and compatible ids match as whole ids, case not counting: a USB printer's ids carry the
// checksum of its 1284 id, and the INF line that installs it names them so.
bool IdMatches(std::u16string_view deviceId, std::u16string_view wanted) { return devices::SameText(deviceId, wanted); }

// "mm/dd/yyyy,a.b.c.d" into its version's four numbers, for comparing drivers.
std::vector<unsigned long> VersionOf(std::u16string_view driverVer) {
  std::vector<unsigned long> parts;
  std::size_t comma = driverVer.find(u',');
  if (comma == std::u16string_view::npos) return parts;
  unsigned long n = 0;
  bool any = false;
  for (char16_t c : driverVer.substr(comma + 1)) {
    if (c >= u'0' && c <= u'9') {
      n = n * 10 + static_cast<unsigned long>(c - u'0');
      // Capping at every digit keeps n from overflowing however long the number is: the largest
      // step is 65535 * 10 + 9.
      if (n > 0xFFFFu) n = 0xFFFFu;
      any = true;
    } else if (c == u'.') {
      parts.push_back(n);
      n = 0;
    }
  }
  // The last number has no dot after it and is added here. The result is then padded or cut to
  // four, so "06/01/2020,10.2" gives 10, 2, 0, 0.
  if (any || !parts.empty()) parts.push_back(n);
  parts.resize(4, 0);
  return parts;
}

// What the installation needs to know of a matching device, copied out so that no registry key
// stays open while the model and version are being decided.
struct Target {
  std::u16string instanceKey;  // below the Enum key
  std::optional<GUID> classGuid;
  std::u16string usbPort;  // the port of a USB printer, else empty
};

// The device's driver key under the class key, made when it has none yet.
std::u16string DriverKeyOf(HKEY instance, const GUID& classGuid) {
  // An existing driver key is kept only when it lies under the same class GUID, compared without
  // case. A device that moves to another class therefore gets a new key there.
  std::u16string driver = Text(instance, u"Driver");
  std::u16string prefix = devices::GuidText(classGuid) + u"\\";
  if (driver.size() > prefix.size() && devices::SameText(std::u16string_view(driver).substr(0, prefix.size()), prefix))
    return driver;
  // Takes the first four-digit number whose key cannot be opened, so with 0000 and 0001 in use it
  // answers "{class}\0002". This only finds the name; the caller creates the key, and must do so
  // before the next target is handled or both would get the same number.
  for (unsigned n = 0; n < 10000; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "%04u", n);
    std::u16string candidate = prefix + plat::FromUtf8(text);
    HKEY probe = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kClassKey) + u"\\" + candidate).c_str(), 0, KEY_READ,
                      &probe) == ERROR_SUCCESS) {
      RegCloseKey(probe);
      continue;
    }
    return candidate;
  }
  return {};
}

// ---- The printer class installer's part -------------------------------------------------------

// Where an INF's file lies: the folder its disk names in [SourceDisksNames], below the INF's.
std::u16string SourceOf(const devices::InfFile& inf, const std::u16string& folder, const std::u16string& file) {
  std::u16string sub;
  // The .amd64 sections come before the plain ones, and the first that lists the file decides,
  // with its disk looked up under the same suffix. If file "vx.dll" is on disk 1 and disk 1 has
  // "\x64" as its fourth value, the result is the folder plus "x64\vx.dll". A file listed nowhere
  // is taken from beside the INF.
  for (const char16_t* suffix : {u".amd64", u""}) {
    std::u16string disk = inf.Value(std::u16string(u"SourceDisksFiles") + suffix, file);
    if (disk.empty()) continue;
    if (const devices::InfSection* names = inf.Find(std::u16string(u"SourceDisksNames") + suffix))
      for (const auto& l : names->lines)
        if (l.key == disk && l.values.size() >= 4) sub = inf.Expand(l.values[3]);
    break;
  }
  while (!sub.empty() && (sub.front() == u'\\' || sub.front() == u'/')) sub.erase(0, 1);
  // Leading slashes are gone by now and one is put at the end, so the three parts join without a
  // doubled or missing separator.
  if (!sub.empty() && sub.back() != u'\\') sub.push_back(u'\\');
  return folder + sub + file;
}

// The files of the install section's CopyFiles lists and "@file" entries, in order.
std::vector<std::u16string> CopyFileList(const devices::InfFile& inf, const std::u16string& section) {
  std::vector<std::u16string> files;
  const devices::InfSection* install = inf.Find(section);
  if (!install) return files;
  for (const auto& l : install->lines) {
    if (!devices::SameText(l.key, u"CopyFiles")) continue;
    for (const auto& v : l.values) {
      std::u16string name = inf.Expand(v);
      // "@name" is a single file; anything else is the name of a section that lists files. A name
      // without such a section adds nothing.
      if (!name.empty() && name.front() == u'@') {
        files.push_back(name.substr(1));
      } else if (const devices::InfSection* list = inf.Find(name)) {
        // Only the first field of a line is used, and it later serves as both the name to fetch
        // and the name to store.
        for (const auto& f : list->lines)
          if (!f.values.empty() && !f.values.front().empty()) files.push_back(inf.Expand(f.values.front()));
      }
    }
  }
  return files;
}

// A copy through a new file and a rename, so that a process that has the old library loaded keeps
// what it mapped.
bool ReplaceFile(const std::u16string& from, const std::u16string& to) {
  // The new file lies beside the target, which keeps the rename on one volume. An old .new file
  // from an earlier attempt is overwritten.
  std::u16string temp = to + u".new";
  if (!CopyFileW(from.c_str(), temp.c_str(), FALSE)) return false;
  if (MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  // Saved because DeleteFileW may change the last error, and the caller reports the error of the
  // failed rename.
  DWORD error = GetLastError();
  DeleteFileW(temp.c_str());
  SetLastError(error);
  return false;
}

// Asks for the size first, then for the data. No printers and a failed listing both give false, so
// the caller then tries to add a queue.
bool PortHasPrinter(const std::u16string& port) {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  // The strings the records point to lie in the same buffer, so they are valid only as long as it
  // is.
  auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (printers[i].pPortName && devices::SameText(printers[i].pPortName, port)) return true;
  return false;
}

// What the printer class installs for a device: the model's files into the driver directory, its
// language monitor, the printer driver, and a queue on the device's USB port when no printer uses
// that port yet ("<model> (Copy n)" when the model's name is taken).
DWORD InstallPrinterClass(const devices::InfFile& inf, const std::u16string& folder, const devices::InfModel& model,
                          const std::u16string& port) {
  const std::u16string& section = model.installSection;
  std::u16string driver = inf.Value(section, u"DriverFile"), data = inf.Value(section, u"DataFile"),
                 config = inf.Value(section, u"ConfigFile"), help = inf.Value(section, u"HelpFile"),
                 datatype = inf.Value(section, u"DefaultDataType");
  // Driver, data and config files are required; an entry the INF lacks reads as empty. Help file
  // and data type may be missing and become null pointers below.
  if (driver.empty() || data.empty() || config.empty()) return ERROR_INVALID_PARAMETER;
  std::u16string environment = u"Windows x64";
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, environment.data(), 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed))
    return GetLastError();
  // The list may name a file twice, once through CopyFiles and once as one of the four special
  // files. The second copy just overwrites the first; what must not repeat is the dependents list
  // built from it.
  std::vector<std::u16string> files = CopyFileList(inf, section);
  for (const auto& f : {driver, data, config, help})
    if (!f.empty()) files.push_back(f);
  std::vector<std::u16string> dependents;
  for (const auto& f : files) {
    if (!CopyFileW(SourceOf(inf, folder, f).c_str(), (std::u16string(dir) + u"\\" + f).c_str(), FALSE))
      return GetLastError();
    // The four special files have fields of their own in DRIVER_INFO_3W, so they stay out of the
    // dependents.
    bool main = devices::SameText(f, driver) || devices::SameText(f, data) || devices::SameText(f, config) ||
                devices::SameText(f, help);
    bool seen = false;
    for (const auto& d : dependents) seen = seen || devices::SameText(d, f);
    if (!main && !seen) dependents.push_back(f);
  }
  std::u16string monitor;
  if (const devices::InfSection* s = inf.Find(section))
    for (const auto& l : s->lines)
      if (devices::SameText(l.key, u"LanguageMonitor") && l.values.size() >= 2) {
        // The monitor goes in before the driver because the driver record names it and the spooler
        // refuses a monitor it does not know.
        monitor = inf.Expand(l.values[0]);
        std::u16string file = inf.Expand(l.values[1]);
        WCHAR system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        if (!ReplaceFile(SourceOf(inf, folder, file), std::u16string(system) + u"\\" + file)) return GetLastError();
        MONITOR_INFO_2W info{monitor.data(), environment.data(), file.data()};
        // An already registered monitor counts as success, which lets an installation be repeated;
        // its library has been replaced just above.
        if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) &&
            GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
          return GetLastError();
      }
  std::u16string list;
  // Builds the double-null form the spooler reads: "a.dll", null, "b.dll", null, null. Appending
  // the null as a character matters, since a string literal would end at it.
  for (const auto& d : dependents) list += d + u'\0';
  list.push_back(u'\0');
  std::u16string name = model.description;
  // The record only points into the local strings, so they must live and stay unchanged until the
  // call returns. File names are bare because the files are already in the driver directory.
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = name.data();
  info.pEnvironment = environment.data();
  info.pDriverPath = driver.data();
  info.pDataFile = data.data();
  info.pConfigFile = config.data();
  info.pHelpFile = help.empty() ? nullptr : help.data();
  // Tests dependents rather than list, which holds at least its closing null even when there are
  // no files.
  info.pDependentFiles = dependents.empty() ? nullptr : list.data();
  info.pMonitorName = monitor.empty() ? nullptr : monitor.data();
  info.pDefaultDataType = datatype.empty() ? nullptr : datatype.data();
  if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES)) return GetLastError();

  // Without a USB port only the driver is installed. A port that already has a printer keeps it,
  // so installing again does not add a second queue.
  if (port.empty() || PortHasPrinter(port)) return ERROR_SUCCESS;
  std::u16string processor = u"WinPrint", type = datatype.empty() ? u"RAW" : datatype, portName = port;
  // Ten tries: the model's name alone, then "(Copy 1)" to "(Copy 9)".
  for (unsigned copy = 0; copy < 10; ++copy) {
    std::u16string queue = copy ? name + u" (Copy " + Number(copy) + u")" : name;
    PRINTER_INFO_2W printer{};
    printer.pPrinterName = queue.data();
    printer.pDriverName = name.data();
    printer.pPortName = portName.data();
    printer.pPrintProcessor = processor.data();
    printer.pDatatype = type.data();
    if (HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer))) {
      ClosePrinter(h);
      return ERROR_SUCCESS;
    }
    // Only a taken name leads to another try; other errors would come back under any name and end
    // the call.
    if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS) return GetLastError();
  }
  return ERROR_PRINTER_ALREADY_EXISTS;
}

}  // namespace

extern "C" {

// Checks the arguments and rights, parses the INF, works out the store name and only then writes.
// The name reported is a full path in the INF folder, not the source's name.
BOOL WINAPI SetupCopyOEMInfW(PCWSTR source, PCWSTR location, DWORD mediaType, DWORD style, PWSTR destination,
                             DWORD destinationSize, PDWORD requiredSize, PWSTR* component) {
  // A null destination is fine with a size of zero: the copy still takes place and the caller may
  // learn the length from requiredSize.
  if (!source || !*source || mediaType > SPOST_URL || (!destination && destinationSize))
    return Fail(ERROR_INVALID_PARAMETER);
  if (!plat::spool::IsAdministrator()) return Fail(ERROR_ACCESS_DENIED);
  std::u16string path = source;
  std::vector<std::uint8_t> bytes;
  if (DWORD s = ReadBytes(path, &bytes)) return Fail(s);
  devices::InfFile inf;
  // Parsed only as a check; the result is not used further, but an INF that does not parse never
  // reaches the store.
  if (DWORD s = devices::ParseInf(bytes.data(), bytes.size(), &inf)) return Fail(s);

  // The name is known before anything is copied, so a short buffer changes nothing.
  std::u16string existing = FindInStore(bytes);
  std::u16string name = existing.empty() ? FreeStoreName() : existing;
  if (name.empty()) return Fail(ERROR_FILE_EXISTS);
  // Counted in characters with the terminator: "C:\Windows\inf\oem0.inf" needs 24.
  DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (requiredSize) *requiredSize = needed;
  if (destination && destinationSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);

  // An explicit location wins over the source's folder. It is written down only for SPOST_PATH.
  std::u16string where = location && *location ? std::u16string(location) : FolderOf(path);
  StoreCopy copy;
  DWORD status = CopyIntoStore(path, bytes, style, where, mediaType == SPOST_PATH, &copy);
  // Done before the status check, so a caller refused by SP_COPY_NOOVERWRITE still learns which
  // stored file matched. The component pointer points into the caller's buffer and lives no longer
  // than it.
  if (!copy.path.empty() && destination) {
    std::memcpy(destination, copy.path.c_str(), (copy.path.size() + 1) * sizeof(WCHAR));
    if (component) *component = destination + copy.path.find_last_of(u'\\') + 1;
  }
  if (status != ERROR_SUCCESS) return Fail(status);
  // Reached only once the store holds the bytes. A source that cannot be deleted does not turn the
  // success into a failure.
  if (style & SP_COPY_DELETESOURCE) DeleteFileW(path.c_str());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Goes in stages: find the present devices with the id, find the INF's model for it, compare
// versions, store the INF, then write each device's driver and instance keys. Everything up to the
// version check only reads, so a refusal until then leaves the machine as it was.
BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR hardwareId, LPCWSTR infPath, DWORD flags,
                                               PBOOL rebootRequired) {
  if (flags & ~(INSTALLFLAG_FORCE | INSTALLFLAG_READONLY | INSTALLFLAG_NONINTERACTIVE))
    return Fail(ERROR_INVALID_FLAGS);
  if (!hardwareId || !*hardwareId || !infPath || !*infPath) return Fail(ERROR_INVALID_PARAMETER);
  if (!plat::spool::IsAdministrator()) return Fail(ERROR_ACCESS_DENIED);
  std::u16string path = infPath;
  std::vector<std::uint8_t> bytes;
  if (DWORD s = ReadBytes(path, &bytes)) return Fail(s);
  devices::InfFile inf;
  if (DWORD s = devices::ParseInf(bytes.data(), bytes.size(), &inf)) return Fail(s);

  std::vector<Target> targets;
  for (const auto& device : devices::ReadDevices()) {
    if (!device.present) continue;
    HKEY key = nullptr;
    std::u16string instanceKey = std::u16string(devices::kEnumKey) + u"\\" + device.instanceId;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, instanceKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    // Hardware and compatible ids go into one list, as a match in either is enough.
    std::vector<std::u16string> ids = MultiText(key, u"HardwareID");
    for (auto& id : MultiText(key, u"CompatibleIDs")) ids.push_back(id);
    // Read while the key is open; a printer's queue is later put on this port. Empty for devices
    // without the value.
    std::u16string port = Text(key, devices::kUsbPortValue);
    RegCloseKey(key);
    bool has = false;
    for (const auto& id : ids) has = has || IdMatches(id, hardwareId);
    if (has) targets.push_back({instanceKey, device.classGuid, port});
  }
  if (targets.empty()) return Fail(ERROR_NO_SUCH_DEVINST);

  // Points into models, so that vector must stay alive and unchanged until the function ends. The
  // first match in the INF's order wins.
  const devices::InfModel* model = nullptr;
  std::vector<devices::InfModel> models = inf.Models();
  for (const auto& m : models)
    for (const auto& id : m.ids)
      if (!model && devices::SameText(id, hardwareId)) model = &m;
  if (!model) return Fail(ERROR_NO_MORE_ITEMS);
  // DriverVer=date,version: two values of the line.
  std::u16string date, version;
  if (const devices::InfSection* v = inf.Find(u"Version"))
    for (const auto& line : v->lines)
      if (devices::SameText(line.key, u"DriverVer") && !line.values.empty()) {
        date = inf.Expand(line.values[0]);
        version = line.values.size() > 1 ? inf.Expand(line.values[1]) : std::u16string();
        break;
      }
  // Without a readable class in the INF, each device keeps the class it has.
  GUID infClass{};
  bool hasInfClass = devices::ParseGuid(inf.Value(u"Version", u"ClassGuid"), &infClass);

  // Without force, a device whose driver is as new stays as it is.
  if (!(flags & INSTALLFLAG_FORCE)) {
    // Collected over all targets: the call stops only when none of them lacks a driver or has an
    // older one. Otherwise the loop below handles every target.
    bool newer = false;
    for (const auto& t : targets) {
      HKEY instance = nullptr;
      std::u16string installed;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, t.instanceKey.c_str(), 0, KEY_READ, &instance) == ERROR_SUCCESS) {
        std::u16string driver = Text(instance, u"Driver");
        RegCloseKey(instance);
        HKEY dk = nullptr;
        if (!driver.empty() && RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kClassKey) + u"\\" + driver).c_str(),
                                             0, KEY_READ, &dk) == ERROR_SUCCESS) {
          installed = u"," + Text(dk, u"DriverVersion");
          RegCloseKey(dk);
        }
      }
      newer = newer || installed.empty() || VersionOf(u"," + version) > VersionOf(installed);
    }
    if (!newer) return Fail(ERROR_NO_MORE_ITEMS);
  }

  StoreCopy copy;
  // Stored before the devices are touched, since their driver keys refer to the stored file. Style
  // 0 reuses an equal INF or adds a new one.
  if (DWORD s = CopyIntoStore(path, bytes, 0, FolderOf(path), true, &copy)) return Fail(s);
  std::u16string storeName = copy.path.substr(copy.path.find_last_of(u'\\') + 1);
  std::u16string provider = inf.Value(u"Version", u"Provider");

  for (const auto& t : targets) {
    // The INF's class goes before the device's own, and it also decides under which class the
    // driver key is placed.
    GUID classGuid = hasInfClass ? infClass : t.classGuid.value_or(GUID{});
    // Runs before this device's keys are opened for writing, so a failing printer installation
    // leaves them alone. INSTALLFLAG_READONLY skips the files and the queue but not the registry
    // entries below.
    if (devices::SameGuid(classGuid, GUID_DEVCLASS_PRINTER) && !(flags & INSTALLFLAG_READONLY))
      if (DWORD s = InstallPrinterClass(inf, FolderOf(path), *model, t.usbPort)) return Fail(s);
    HKEY instance = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, t.instanceKey.c_str(), 0, KEY_ALL_ACCESS, &instance) != ERROR_SUCCESS)
      return Fail(ERROR_NO_SUCH_DEVINST);
    std::u16string driverKey = DriverKeyOf(instance, classGuid);
    HKEY dk = nullptr;
    // RegCreateKeyExW opens the key if it exists, so the same path serves an update and a first
    // installation.
    bool ok = !driverKey.empty() &&
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kClassKey) + u"\\" + driverKey).c_str(), 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &dk, nullptr) == ERROR_SUCCESS;
    if (ok) {
      // The chain stops at the first value that cannot be written, and ok then keeps the instance
      // from being pointed at this driver key.
      ok = SetText(dk, u"InfPath", storeName) && SetText(dk, u"InfSection", model->installSection) &&
           SetText(dk, u"MatchingDeviceId", hardwareId) && SetText(dk, u"DriverDesc", model->description) &&
           SetText(dk, u"ProviderName", provider) && SetText(dk, u"DriverVersion", version) &&
           SetText(dk, u"DriverDate", date);
      RegCloseKey(dk);
    }
    // A missing ConfigFlags or one of another type counts as 0. Only the reinstall and
    // failed-install bits are cleared: 0x61 becomes 0x01, so a disabled device stays disabled.
    DWORD configFlags = 0, type = 0, size = sizeof configFlags;
    if (RegQueryValueExW(instance, u"ConfigFlags", nullptr, &type, reinterpret_cast<BYTE*>(&configFlags), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
      configFlags = 0;
    configFlags &= ~(CONFIGFLAG_REINSTALL | CONFIGFLAG_FAILEDINSTALL);
    ok = ok && SetText(instance, u"Driver", driverKey) && SetText(instance, u"Mfg", model->manufacturer) &&
         SetText(instance, u"DeviceDesc", model->description) &&
         SetText(instance, u"FriendlyName", model->description) &&
         RegSetValueExW(instance, u"ConfigFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&configFlags),
                        sizeof configFlags) == ERROR_SUCCESS;
    // Keeps the instance's class in step with the class its driver key was placed under; when the
    // class came from the device itself there is nothing to change.
    if (hasInfClass) ok = ok && SetText(instance, u"ClassGUID", devices::GuidText(infClass));
    // Closed before the result is looked at, so the failure path does not leak the handle.
    RegCloseKey(instance);
    // One code stands for any failed step above, including a class without a free driver number.
    if (!ok) return Fail(ERROR_ACCESS_DENIED);
  }
  if (rebootRequired) *rebootRequired = FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // extern "C"
