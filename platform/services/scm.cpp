// The service control manager over the registry's service keys. A service's state lives in the
// registry too (HKLM\SYSTEM\CurrentControlSet\Control\ServiceState, one DWORD per service), so that
// every process of the machine sees it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/handles.h"
#include "plat/machine.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/services.h"

namespace plat::spool {
bool IsAdministrator();  // the spooler's rule: the thread's token holds an enabled Administrators
}

namespace {

constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services";
constexpr const char16_t* kStateKey = u"SYSTEM\\CurrentControlSet\\Control\\ServiceState";

struct BuiltIn {
  const char16_t* name;
  const char16_t* display;
  DWORD start;
  const char* setting;  // the name the machine setting "services.absent" uses
};
// What every machine has unless its "services.absent" setting names it.
constexpr BuiltIn kBuiltIns[] = {
    {u"Spooler", u"Print Spooler", SERVICE_AUTO_START, "Spooler"},
    {u"stisvc", u"Windows Image Acquisition (WIA)", SERVICE_DEMAND_START, "stisvc"},
};

struct Service {
  std::u16string name;  // as configured
  std::u16string display;
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
  DWORD start = SERVICE_DEMAND_START;
  std::vector<std::u16string> dependsOn;
};

bool Same(std::u16string_view a, std::u16string_view b) { return plat::CompareOrdinal(a, b, true) == 0; }

bool BuiltInAbsent(const BuiltIn& builtIn) {
  std::string absent = plat::MachineSetting("services.absent");
  size_t at = 0;
  while (at <= absent.size()) {
    size_t end = absent.find(',', at);
    if (end == std::string::npos) end = absent.size();
    std::u16string item = plat::FromUtf8(absent.substr(at, end - at));
    if (Same(item, plat::FromUtf8(builtIn.setting))) return true;
    at = end + 1;
  }
  return false;
}

std::optional<DWORD> ReadDword(HKEY key, const char16_t* name) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return std::nullopt;
  return value;
}

std::vector<std::u16string> ReadMultiText(HKEY key, const char16_t* name) {
  DWORD size = 0, type = 0;
  std::vector<std::u16string> items;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ) return items;
  std::u16string data(size / 2 + 1, 0);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return items;
  data.resize(size / 2);
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find(u'\0', at);
    if (end == std::u16string::npos) end = data.size();
    if (end > at) items.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

// The configuration of a service, from its key over the built-in defaults. A key without a
// service type (a driver, or no Type at all) is no service unless it is a built-in's.
std::optional<Service> FindService(std::u16string_view name) {
  std::optional<Service> service;
  for (const auto& builtIn : kBuiltIns)
    if (Same(name, builtIn.name) && !BuiltInAbsent(builtIn))
      service = Service{builtIn.name, builtIn.display, SERVICE_WIN32_SHARE_PROCESS, builtIn.start, {}};
  std::u16string path = std::u16string(kServicesKey) + u"\\" + std::u16string(name);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return service;
  auto type = ReadDword(key, u"Type");
  if (type && (*type & SERVICE_WIN32)) {
    if (!service) service = Service{std::u16string(name), std::u16string(name), *type, SERVICE_DEMAND_START, {}};
    service->type = *type;
  }
  if (service) {
    if (auto start = ReadDword(key, u"Start")) service->start = *start;
    if (auto depends = ReadMultiText(key, u"DependOnService"); !depends.empty()) service->dependsOn = depends;
  }
  RegCloseKey(key);
  return service;
}

std::vector<Service> AllServices() {
  std::vector<std::u16string> names;
  for (const auto& builtIn : kBuiltIns) names.emplace_back(builtIn.name);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    for (DWORD i = 0;; ++i) {
      WCHAR name[256];
      DWORD length = 256;
      LSTATUS status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) continue;
      std::u16string text(name, length);
      if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return Same(n, text); })) names.push_back(text);
    }
    RegCloseKey(key);
  }
  std::vector<Service> services;
  for (const auto& name : names)
    if (auto service = FindService(name)) services.push_back(std::move(*service));
  return services;
}

DWORD StateOf(const Service& service) {
  HKEY key = nullptr;
  std::optional<DWORD> state;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    state = ReadDword(key, service.name.c_str());
    RegCloseKey(key);
  }
  if (state) return *state;
  // A machine starts with its automatic services running.
  return service.start == SERVICE_AUTO_START ? SERVICE_RUNNING : SERVICE_STOPPED;
}

bool SetState(const Service& service, DWORD state) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExW(key, service.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&state),
                           sizeof state) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

SERVICE_STATUS StatusOf(const Service& service) {
  SERVICE_STATUS status{};
  status.dwServiceType = service.type;
  status.dwCurrentState = StateOf(service);
  status.dwControlsAccepted = status.dwCurrentState == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  return status;
}

class ManagerObject : public plat::KernelObject {
 public:
  explicit ManagerObject(DWORD access) : access(access) {}
  const char* Kind() const override { return "ServiceManager"; }
  DWORD access;
};

class ServiceObject : public plat::KernelObject {
 public:
  ServiceObject(std::u16string name, DWORD access) : name(std::move(name)), access(access) {}
  const char* Kind() const override { return "Service"; }
  std::u16string name;
  DWORD access;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The service behind a handle opened with the access, its configuration read afresh.
std::optional<Service> Resolve(SC_HANDLE handle, DWORD access) {
  auto object = plat::ReferenceHandleAs<ServiceObject>(handle);
  if (!object) return std::nullopt;
  if ((object->access & access) != access) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  auto service = FindService(object->name);
  if (!service) SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
  return service;
}

// The services that depend on name, directly or through others, each before what it depends on.
std::vector<Service> Dependents(const std::u16string& name) {
  std::vector<Service> all = AllServices(), found;
  std::vector<std::u16string> frontier{name};
  while (!frontier.empty()) {
    std::u16string current = frontier.back();
    frontier.pop_back();
    for (const auto& candidate : all) {
      bool depends = std::any_of(candidate.dependsOn.begin(), candidate.dependsOn.end(),
                                 [&](const auto& d) { return Same(d, current); });
      bool seen = std::any_of(found.begin(), found.end(), [&](const auto& s) { return Same(s.name, candidate.name); });
      if (depends && !seen && !Same(candidate.name, name)) {
        found.push_back(candidate);
        frontier.push_back(candidate.name);
      }
    }
  }
  // Found level by level; the reverse is the reverse of the start order.
  std::reverse(found.begin(), found.end());
  return found;
}

bool Start(const Service& service, int depth) {
  if (depth > 16) return Fail(ERROR_SERVICE_DEPENDENCY_FAIL);
  if (service.start == SERVICE_DISABLED) return Fail(ERROR_SERVICE_DISABLED);
  if (StateOf(service) == SERVICE_RUNNING) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  for (const auto& needed : service.dependsOn) {
    auto dependency = FindService(needed);
    if (!dependency || (StateOf(*dependency) != SERVICE_RUNNING && !Start(*dependency, depth + 1)))
      return Fail(ERROR_SERVICE_DEPENDENCY_FAIL);
  }
  return SetState(service, SERVICE_RUNNING) || Fail(ERROR_ACCESS_DENIED);
}

// Generic rights as the manager and services map them.
DWORD MapGeneric(DWORD access, DWORD read, DWORD write, DWORD execute, DWORD all) {
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (access & GENERIC_READ) mapped |= read;
  if (access & GENERIC_WRITE) mapped |= write;
  if (access & GENERIC_EXECUTE) mapped |= execute;
  if (access & GENERIC_ALL) mapped |= all;
  return mapped;
}

constexpr DWORD kReadOnlyManagerAccess = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
constexpr DWORD kReadOnlyServiceAccess =
    SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE;

}  // namespace

extern "C" {

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access) {
  if (machine && *machine) {
    std::u16string name(machine);
    if (name.rfind(u"\\\\", 0) == 0) name = name.substr(2);
    if (!Same(name, plat::FromUtf8(plat::MachineSetting("computer.name")))) {
      SetLastError(ERROR_RPC_S_SERVER_UNAVAILABLE);
      return nullptr;
    }
  }
  if (database && !Same(database, u"ServicesActive")) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  access = MapGeneric(access, SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS,
                      SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG, SC_MANAGER_CONNECT | SC_MANAGER_LOCK,
                      SC_MANAGER_ALL_ACCESS);
  if ((access & ~kReadOnlyManagerAccess & ~0xF0000u) && !plat::spool::IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return plat::InsertHandle(std::make_shared<ManagerObject>(access | SC_MANAGER_CONNECT));
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access) {
  if (!plat::ReferenceHandleAs<ManagerObject>(manager)) return nullptr;
  if (!name) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  auto service = FindService(name);
  if (!service) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  access = MapGeneric(access, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                                  SERVICE_ENUMERATE_DEPENDENTS,
                      SERVICE_CHANGE_CONFIG,
                      SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL,
                      SERVICE_ALL_ACCESS);
  if ((access & ~kReadOnlyServiceAccess & ~0xF0000u) && !plat::spool::IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return plat::InsertHandle(std::make_shared<ServiceObject>(service->name, access));
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
  auto object = plat::ReferenceHandle(handle);
  if (!object || (!dynamic_cast<ManagerObject*>(object.get()) && !dynamic_cast<ServiceObject*>(object.get())))
    return Fail(ERROR_INVALID_HANDLE);
  return plat::RemoveHandle(handle) ? TRUE : FALSE;
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
  auto service = Resolve(handle, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  if (!status) return Fail(ERROR_INVALID_ADDRESS);
  *status = StatusOf(*service);
  return TRUE;
}

BOOL WINAPI QueryServiceStatusEx(SC_HANDLE handle, int level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (level != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL);
  auto service = Resolve(handle, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  if (needed) *needed = sizeof(SERVICE_STATUS_PROCESS);
  if (!buffer || size < sizeof(SERVICE_STATUS_PROCESS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  SERVICE_STATUS status = StatusOf(*service);
  SERVICE_STATUS_PROCESS process{};
  std::memcpy(&process, &status, sizeof status);
  std::memcpy(buffer, &process, sizeof process);
  return TRUE;
}

BOOL WINAPI StartServiceW(SC_HANDLE handle, DWORD, LPCWSTR*) {
  auto service = Resolve(handle, SERVICE_START);
  if (!service) return FALSE;
  return Start(*service, 0) ? TRUE : FALSE;
}

BOOL WINAPI ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status) {
  DWORD access = control == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                 : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                          : SERVICE_PAUSE_CONTINUE;
  auto service = Resolve(handle, access);
  if (!service) return FALSE;
  if (!status) return Fail(ERROR_INVALID_ADDRESS);
  if (control == SERVICE_CONTROL_STOP) {
    if (StateOf(*service) == SERVICE_STOPPED) return Fail(ERROR_SERVICE_NOT_ACTIVE);
    for (const auto& dependent : Dependents(service->name))
      if (StateOf(dependent) != SERVICE_STOPPED) return Fail(ERROR_DEPENDENT_SERVICES_RUNNING);
    if (!SetState(*service, SERVICE_STOPPED)) return Fail(ERROR_ACCESS_DENIED);
  } else if (control == SERVICE_CONTROL_INTERROGATE) {
    if (StateOf(*service) == SERVICE_STOPPED) return Fail(ERROR_SERVICE_NOT_ACTIVE);
  } else {
    // The simulated services take no pause or custom controls.
    *status = StatusOf(*service);
    return Fail(ERROR_INVALID_SERVICE_CONTROL);
  }
  *status = StatusOf(*service);
  return TRUE;
}

BOOL WINAPI EnumDependentServicesW(SC_HANDLE handle, DWORD state, LPENUM_SERVICE_STATUSW out, DWORD size,
                                   LPDWORD needed, LPDWORD returned) {
  auto service = Resolve(handle, SERVICE_ENUMERATE_DEPENDENTS);
  if (!service) return FALSE;
  if (!needed || !returned) return Fail(ERROR_INVALID_ADDRESS);
  if (state == 0 || (state & ~SERVICE_STATE_ALL)) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<Service> listed;
  for (auto& dependent : Dependents(service->name)) {
    bool active = StateOf(dependent) != SERVICE_STOPPED;
    if ((active && (state & SERVICE_ACTIVE)) || (!active && (state & SERVICE_INACTIVE))) listed.push_back(dependent);
  }
  // Records first, then the strings they point to.
  size_t bytes = listed.size() * sizeof(ENUM_SERVICE_STATUSW);
  for (const auto& s : listed) bytes += (s.name.size() + 1 + s.display.size() + 1) * sizeof(WCHAR);
  *returned = 0;
  *needed = static_cast<DWORD>(bytes);
  if (!out || size < bytes) return Fail(ERROR_MORE_DATA);
  auto* base = reinterpret_cast<BYTE*>(out);
  auto* strings = reinterpret_cast<WCHAR*>(base + listed.size() * sizeof(ENUM_SERVICE_STATUSW));
  for (size_t i = 0; i < listed.size(); ++i) {
    auto copy = [&](const std::u16string& text) {
      WCHAR* at = strings;
      std::memcpy(at, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
      strings += text.size() + 1;
      return at;
    };
    out[i].lpServiceName = copy(listed[i].name);
    out[i].lpDisplayName = copy(listed[i].display);
    out[i].ServiceStatus = StatusOf(listed[i]);
  }
  *returned = static_cast<DWORD>(listed.size());
  return TRUE;
}

}  // extern "C"
