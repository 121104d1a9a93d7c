#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/services.h"

namespace {

class Services : public plat::MachineTest {
 protected:
  void SetUp() override { manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS); }
  void TearDown() override {
    if (manager_) CloseServiceHandle(manager_);
  }
  static void Configure(const char16_t* name, DWORD start, std::u16string dependsOn = {}) {
    std::u16string path = std::u16string(u"SYSTEM\\CurrentControlSet\\Services\\") + name;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), 4);
    RegSetValueExW(key, u"Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&start), 4);
    if (!dependsOn.empty()) {
      dependsOn += u'\0';
      dependsOn += u'\0';
      RegSetValueExW(key, u"DependOnService", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(dependsOn.data()),
                     static_cast<DWORD>(dependsOn.size() * 2));
    }
    RegCloseKey(key);
  }
  DWORD State(const char16_t* name) {
    SC_HANDLE service = OpenServiceW(manager_, name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status)) << GetLastError();
    CloseServiceHandle(service);
    return status.dwCurrentState;
  }
  SC_HANDLE manager_ = nullptr;
};

TEST_F(Services, AFreshMachineRunsTheSpoolerAndHasTheImageServiceStopped) {
  ASSERT_NE(manager_, nullptr);
  EXPECT_EQ(State(u"Spooler"), SERVICE_RUNNING);
  EXPECT_EQ(State(u"STISVC"), SERVICE_STOPPED);  // names compare without case
  SC_HANDLE service = OpenServiceW(manager_, u"NoSuchService", SERVICE_QUERY_STATUS);
  EXPECT_EQ(service, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

  ASSERT_TRUE(plat::SetMachineSetting("services.absent", "stisvc"));
  EXPECT_EQ(OpenServiceW(manager_, u"stisvc", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

// Start and stop as a program sees them, in another process's view too: the state is the machine's.
TEST_F(Services, StartStopAndTheirRefusals) {
  SC_HANDLE wia = OpenServiceW(manager_, u"stisvc", SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
  ASSERT_NE(wia, nullptr);
  SERVICE_STATUS status{};
  struct Step {
    const char* what;
    bool start;  // else stop
    BOOL ok;
    DWORD error;
    DWORD state;
  } steps[] = {
      {"stop a stopped service", false, FALSE, ERROR_SERVICE_NOT_ACTIVE, SERVICE_STOPPED},
      {"start", true, TRUE, 0, SERVICE_RUNNING},
      {"start again", true, FALSE, ERROR_SERVICE_ALREADY_RUNNING, SERVICE_RUNNING},
      {"stop", false, TRUE, 0, SERVICE_STOPPED},
  };
  for (const auto& step : steps) {
    BOOL ok = step.start ? StartServiceW(wia, 0, nullptr) : ControlService(wia, SERVICE_CONTROL_STOP, &status);
    EXPECT_EQ(ok, step.ok) << step.what;
    if (!step.ok) {
      EXPECT_EQ(GetLastError(), step.error) << step.what;
    }
    EXPECT_EQ(State(u"stisvc"), step.state) << step.what;
  }

  Configure(u"stisvc", SERVICE_DISABLED);
  EXPECT_FALSE(StartServiceW(wia, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));

  // A handle opened for status alone may not start.
  SC_HANDLE query = OpenServiceW(manager_, u"Spooler", SERVICE_QUERY_STATUS);
  EXPECT_FALSE(ControlService(query, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(query);
  CloseServiceHandle(wia);

  // A user outside Administrators may look but not control.
  ASSERT_TRUE(plat::SetMachineSetting("user.groups", "Users:enabled"));
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  SC_HANDLE connect = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(OpenServiceW(connect, u"Spooler", SERVICE_STOP), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_NE(OpenServiceW(connect, u"Spooler", SERVICE_QUERY_STATUS), nullptr);
  CloseServiceHandle(connect);
}

TEST_F(Services, DependentsStopFirstAndDependenciesStartFirst) {
  Configure(u"PrintHelper", SERVICE_DEMAND_START, u"Spooler");
  Configure(u"PrintHelperUi", SERVICE_DEMAND_START, u"PrintHelper");
  SC_HANDLE ui = OpenServiceW(manager_, u"PrintHelperUi", SERVICE_ALL_ACCESS);
  ASSERT_TRUE(StartServiceW(ui, 0, nullptr));
  EXPECT_EQ(State(u"PrintHelper"), SERVICE_RUNNING);
  CloseServiceHandle(ui);

  SC_HANDLE spooler = OpenServiceW(manager_, u"Spooler", SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  EXPECT_FALSE(ControlService(spooler, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));

  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumDependentServicesW(spooler, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  std::vector<BYTE> buffer(needed);
  auto* list = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data());
  ASSERT_TRUE(EnumDependentServicesW(spooler, SERVICE_ACTIVE, list, needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  // The reverse of the start order: stopping in list order stops dependents first.
  EXPECT_EQ(std::u16string(list[0].lpServiceName), u"PrintHelperUi");
  EXPECT_EQ(std::u16string(list[1].lpServiceName), u"PrintHelper");
  for (DWORD i = 0; i < count; ++i) {
    SC_HANDLE dependent = OpenServiceW(manager_, list[i].lpServiceName, SERVICE_STOP);
    EXPECT_TRUE(ControlService(dependent, SERVICE_CONTROL_STOP, &status)) << i;
    CloseServiceHandle(dependent);
  }
  EXPECT_TRUE(ControlService(spooler, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_TRUE(StartServiceW(spooler, 0, nullptr));

  Configure(u"Broken", SERVICE_DEMAND_START, u"NoSuchService");
  SC_HANDLE broken = OpenServiceW(manager_, u"Broken", SERVICE_START);
  EXPECT_FALSE(StartServiceW(broken, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DEPENDENCY_FAIL));
  CloseServiceHandle(broken);
  CloseServiceHandle(spooler);
}

}  // namespace
