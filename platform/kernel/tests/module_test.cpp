// Modules: loading from the machine, entry points and their order, reference counts, names and
// paths, data-file loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/tests/moduletest_events.h"
#include "plat/modules.h"
#include "plat/paths.h"
#include "plat/process.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace {
std::vector<std::string> g_events;
std::vector<HINSTANCE> g_instances;
}  // namespace

extern "C" __attribute__((visibility("default"))) void ModuleTestRecord(const char* lib, DWORD reason, HINSTANCE instance) {
  g_events.push_back(std::string(lib) + ":" + std::to_string(reason));
  g_instances.push_back(instance);
}

namespace {

using Strings = std::vector<std::string>;

template <class F>
F Proc(HMODULE h, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(h, name)));
}

class ModuleTest : public plat::MachineTest {
 protected:
  void SetUp() override {
    g_events.clear();
    g_instances.clear();
  }

  // Copies a test library into the machine at a Windows path.
  void Install(const char* lib, const std::u16string& windowsPath) {
    auto host = plat::HostPath(windowsPath);
    ASSERT_TRUE(host);
    fs::create_directories(host->parent_path());
    fs::copy_file(fs::path(VX_MODULE_TEST_DIR) / lib, *host, fs::copy_options::overwrite_existing);
  }

  static std::u16string FileName(HMODULE h) {
    WCHAR buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(h, buf, MAX_PATH);
    return std::u16string(buf, n);
  }
};

const std::u16string kPathA = u"C:\\Program Files\\Vx Test\\moduletest_a.dll";

TEST_F(ModuleTest, LoadCallsTheEntryPointOnceAndExportsByName) {
  Install("moduletest_a.dll", kPathA);
  HMODULE h = LoadLibraryW(kPathA.c_str());
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_EQ(g_events, (Strings{"a:1"}));
  EXPECT_EQ(g_instances.at(0), h);

  auto add = Proc<int (*)(int, int)>(h, "AddNumbers");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  auto own = Proc<HINSTANCE (*)()>(h, "OwnInstance");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own(), h);

  struct Missing { LPCSTR name; } missing[] = {
      {"NoSuchExport"},
      {"LoadStringW"},                   // an export of a library it depends on, not its own
      {MAKEINTRESOURCEA(1)},             // by ordinal
  };
  for (const auto& m : missing) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, m.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(g_events, (Strings{"a:1", "a:0"}));
}

TEST_F(ModuleTest, SameFileByOtherPathsIsOneModuleCountedUntilTheLastFree) {
  Install("moduletest_a.dll", kPathA);
  auto linkHost = plat::HostPath(u"C:\\Program Files\\Vx Test\\linked.dll");
  fs::create_hard_link(*plat::HostPath(kPathA), *linkHost);

  HMODULE h1 = LoadLibraryW(kPathA.c_str());
  HMODULE h2 = LoadLibraryW(u"c:\\PROGRAM FILES\\vx test\\.\\MODULETEST_A.DLL");
  HMODULE h3 = LoadLibraryW(u"C:\\Program Files\\Vx Test\\linked.dll");
  HMODULE h5 = LoadLibraryW(u"C:\\Program Files\\Vx Test\\\\moduletest_a.dll");  // a doubled separator
  HMODULE h4 = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(0, u"moduletest_a.dll", &h4));
  ASSERT_NE(h1, nullptr);
  EXPECT_EQ(h2, h1);
  EXPECT_EQ(h3, h1);
  EXPECT_EQ(h4, h1);
  EXPECT_EQ(h5, h1);
  EXPECT_EQ(FileName(h1), kPathA);  // the path of the first load
  EXPECT_EQ(g_events, (Strings{"a:1"}));

  for (int i = 0; i < 4; ++i) EXPECT_TRUE(FreeLibrary(h1));
  EXPECT_EQ(g_events, (Strings{"a:1"}));
  EXPECT_EQ(GetModuleHandleW(u"moduletest_a"), h1);
  EXPECT_TRUE(FreeLibrary(h1));
  EXPECT_EQ(g_events, (Strings{"a:1", "a:0"}));

  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"moduletest_a.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeLibrary(h1));
}

TEST_F(ModuleTest, RefusedLoadIsDetachedUnloadedAndReported) {
  Install("moduletest_refuse.dll", u"C:\\Windows\\System32\\moduletest_refuse.dll");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"moduletest_refuse.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(g_events, (Strings{"refuse:1", "refuse:0"}));
  EXPECT_EQ(GetModuleHandleW(u"moduletest_refuse.dll"), nullptr);
  // A second try runs the entry point again: nothing of the first stayed loaded.
  EXPECT_EQ(LoadLibraryW(u"moduletest_refuse.dll"), nullptr);
  EXPECT_EQ(g_events, (Strings{"refuse:1", "refuse:0", "refuse:1", "refuse:0"}));
}

TEST_F(ModuleTest, BareNamesAreSearchedTheWindowsWay) {
  struct Case {
    std::u16string installedAt;
    const char16_t* requested;
  } cases[] = {
      {u"C:\\Windows\\System32\\moduletest_a.dll", u"moduletest_a"},
      {u"C:\\Windows\\moduletest_a.dll", u"MODULETEST_A.DLL"},
      {u"C:\\Windows\\System\\moduletest_a.dll", u"moduletest_a.dll"},
      {u"C:\\Windows\\System32\\noextension", u"noextension."},  // a final dot: no ".dll" added
      {u"C:\\Tools\\Bin\\moduletest_a.dll", u"moduletest_a.dll"},  // on PATH
  };
  ASSERT_TRUE(SetEnvironmentVariableW(u"PATH", u"C:\\Nowhere;C:\\Tools\\Bin"));
  for (const Case& c : cases) {
    Install("moduletest_a.dll", c.installedAt);
    HMODULE h = LoadLibraryW(c.requested);
    ASSERT_NE(h, nullptr) << plat::ToUtf8(c.installedAt) << " error " << GetLastError();
    EXPECT_TRUE(plat::NamesEqual(FileName(h), c.installedAt)) << plat::ToUtf8(FileName(h));
    EXPECT_TRUE(FreeLibrary(h));
    fs::remove(*plat::HostPath(c.installedAt));
  }
}

TEST_F(ModuleTest, LoadFailuresNameTheirCause) {
  auto bad = plat::HostPath(u"C:\\Windows\\System32\\notalib.dll");
  std::ofstream(*bad) << "this is text, not a library";
  fs::copy_file("/proc/self/exe", *plat::HostPath(u"C:\\Windows\\System32\\program.dll"));
  auto folder = plat::HostPath(u"C:\\Windows\\System32\\folder.dll");
  fs::create_directories(*folder);
  struct Case {
    const char16_t* name;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {u"nosuchlib.dll", 0, ERROR_MOD_NOT_FOUND},
      {u"C:\\Nowhere\\nosuchlib.dll", 0, ERROR_MOD_NOT_FOUND},
      {u"notalib.dll", 0, ERROR_BAD_EXE_FORMAT},
      {u"notalib.dll", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {u"program.dll", 0, ERROR_BAD_EXE_FORMAT},  // a program, not a library
      {u"folder.dll", 0, ERROR_MOD_NOT_FOUND},
      {u"", 0, ERROR_INVALID_PARAMETER},
      {u"x.dll", 0x80000000u, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(c.name, nullptr, c.flags), nullptr) << plat::ToUtf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.name);
  }
}

TEST_F(ModuleTest, ModuleFileNameIsCutAtTheBuffer) {
  Install("moduletest_a.dll", kPathA);
  HMODULE h = LoadLibraryW(kPathA.c_str());
  ASSERT_NE(h, nullptr);
  const DWORD len = static_cast<DWORD>(kPathA.size());
  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;  // 0: unchanged
    std::u16string text;
  } cases[] = {
      {len + 1, len, 0, kPathA},
      {len, len, ERROR_INSUFFICIENT_BUFFER, kPathA.substr(0, len - 1)},
      {5, 5, ERROR_INSUFFICIENT_BUFFER, u"C:\\P"},
      {1, 1, ERROR_INSUFFICIENT_BUFFER, u""},
  };
  for (const Case& c : cases) {
    std::vector<WCHAR> buf(c.size + 4, u'#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(h, buf.data(), c.size), c.result) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    EXPECT_EQ(std::u16string(buf.data()), c.text) << c.size;
    EXPECT_EQ(buf[c.size], u'#') << "wrote past the buffer of " << c.size;
  }
  char a[8];
  EXPECT_EQ(GetModuleFileNameA(h, a, sizeof a), 8u);
  EXPECT_STREQ(a, "C:\\Prog");
  EXPECT_TRUE(FreeLibrary(h));

  // The program's own name comes from the process.
  EXPECT_EQ(FileName(nullptr), plat::ProcessImagePath());
}

TEST_F(ModuleTest, DataFileLoadGivesResourcesWithoutRunningCode) {
  Install("moduletest_a.dll", kPathA);
  struct Case {
    DWORD flags;
    ULONG_PTR mark;
  } cases[] = {{LOAD_LIBRARY_AS_DATAFILE, 1}, {LOAD_LIBRARY_AS_IMAGE_RESOURCE, 2},
               {LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE, 1}};
  for (const Case& c : cases) {
    HMODULE h = LoadLibraryExW(kPathA.c_str(), nullptr, c.flags);
    ASSERT_NE(h, nullptr) << GetLastError();
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(h) & 3, c.mark);
    WCHAR buf[32];
    EXPECT_EQ(LoadStringW(h, 7, buf, 32), 12);
    EXPECT_EQ(std::u16string(buf), u"Seven from a");
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, "AddNumbers"), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"moduletest_a.dll"), nullptr);
    EXPECT_EQ(GetModuleFileNameW(h, buf, 32), 0u);
    EXPECT_TRUE(FreeLibrary(h));
  }
  EXPECT_TRUE(g_events.empty());

  // When the library is already loaded, a data-file load shares it.
  HMODULE image = LoadLibraryW(kPathA.c_str());
  HMODULE data = LoadLibraryExW(kPathA.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  EXPECT_EQ(data, image);
  EXPECT_TRUE(FreeLibrary(data));
  EXPECT_EQ(g_events, (Strings{"a:1"}));
  EXPECT_TRUE(FreeLibrary(image));
  EXPECT_EQ(g_events, (Strings{"a:1", "a:0"}));
}

TEST_F(ModuleTest, VersionRecordOfALibraryIsReadWithoutLoadingIt) {
  Install("moduletest_a.dll", kPathA);
  DWORD size = GetFileVersionInfoSizeW(kPathA.c_str(), nullptr);
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(kPathA.c_str(), 0, size, block.data()));
  LPVOID p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &p, &len));
  ASSERT_EQ(len, 4u);
  WCHAR query[64];
  ASSERT_GT(wsprintfW(query, u"\\StringFileInfo\\%04x%04x\\FileVersion", static_cast<WORD*>(p)[0], static_cast<WORD*>(p)[1]), 0);
  ASSERT_TRUE(VerQueryValueW(block.data(), query, &p, &len));
  EXPECT_EQ(std::u16string(static_cast<WCHAR*>(p)), u"3.1.4.15");
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
  EXPECT_EQ(static_cast<VS_FIXEDFILEINFO*>(p)->dwFileVersionLS, 0x0004000Fu);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(ModuleTest, LibraryFindsItsOwnResourcesThroughItsInstance) {
  Install("moduletest_a.dll", kPathA);
  HMODULE h = LoadLibraryExW(kPathA.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(h, nullptr);
  auto ownString = Proc<int (*)(UINT, LPWSTR, int)>(h, "OwnString");
  ASSERT_NE(ownString, nullptr);
  WCHAR buf[6];
  EXPECT_EQ(ownString(7, buf, 6), 5);
  EXPECT_EQ(std::u16string(buf), u"Seven");

  HMODULE fromAddress = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(ownString), &fromAddress));
  EXPECT_EQ(fromAddress, h);
  HMODULE program = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&ModuleTestRecord), &program));
  EXPECT_EQ(program, GetModuleHandleW(nullptr));

  // A library linked into the process at build time is a module too, with its own exports.
  HMODULE platform = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&LoadStringW), &platform));
  EXPECT_NE(platform, h);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(platform, "LoadStringW")), reinterpret_cast<void*>(&LoadStringW));
  std::u16string name = FileName(platform);
  EXPECT_NE(name.find(u"vxplatform"), std::u16string::npos) << plat::ToUtf8(name);
  EXPECT_EQ(GetModuleHandleW(name.c_str()), platform);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(g_events, (Strings{"a:1", "a:0"}));
}

TEST_F(ModuleTest, ConcurrentLoadsAndFreesPairEveryAttachWithADetach) {
  Install("moduletest_a.dll", kPathA);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        HMODULE h = LoadLibraryW(kPathA.c_str());
        if (!h) return;
        auto add = Proc<int (*)(int, int)>(h, "AddNumbers");
        if (!add || add(i, 1) != i + 1) return;
        FreeLibrary(h);
      }
    });
  }
  for (auto& t : threads) t.join();
  // The entry point runs under the loader lock, so the record needs no lock of its own.
  ASSERT_FALSE(g_events.empty());
  ASSERT_EQ(g_events.size() % 2, 0u);
  for (size_t i = 0; i < g_events.size(); i += 2) {
    EXPECT_EQ(g_events[i], "a:1");
    EXPECT_EQ(g_events[i + 1], "a:0");
  }
  EXPECT_EQ(GetModuleHandleW(u"moduletest_a.dll"), nullptr);
}

TEST_F(ModuleTest, ThreadNotificationsStopAfterDisableThreadLibraryCalls) {
  Install("moduletest_a.dll", kPathA);
  HMODULE h = LoadLibraryW(kPathA.c_str());
  ASSERT_NE(h, nullptr);
  plat::ThreadAttachModules();
  plat::ThreadDetachModules();
  EXPECT_TRUE(DisableThreadLibraryCalls(h));
  plat::ThreadAttachModules();
  EXPECT_EQ(g_events, (Strings{"a:1", "a:2", "a:3"}));
  EXPECT_FALSE(DisableThreadLibraryCalls(nullptr));
  EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(ModuleTest, SearchFlagsAndLoadsWithoutTheEntryPoint) {
  Install("moduletest_a.dll", u"C:\\Windows\\moduletest_a.dll");
  SetLastError(0);
  // System32 alone does not hold it; the default search finds it in the Windows folder.
  EXPECT_EQ(LoadLibraryExW(u"moduletest_a.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  HMODULE h = LoadLibraryExW(u"moduletest_a.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_NE(Proc<int (*)(int, int)>(h, "AddNumbers"), nullptr);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_TRUE(g_events.empty());

  // A pinned module stays loaded whatever is freed (for the rest of the process: this test runs last).
  h = LoadLibraryW(u"moduletest_a.dll");
  HMODULE pinned = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, u"moduletest_a.dll", &pinned));
  EXPECT_EQ(pinned, h);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleW(u"moduletest_a.dll"), h);
  EXPECT_EQ(g_events, (Strings{"a:1"}));
  HMODULE none = reinterpret_cast<HMODULE>(1);
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  u"moduletest_a.dll", &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace

TEST(SystemLibraries, WindowsLibrariesAreThePlatform) {
  plat::TempMachine machine;
  HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"KERNEL32"), kernel);
  EXPECT_EQ(LoadLibraryW(u"user32.dll"), kernel);
  EXPECT_TRUE(FreeLibrary(kernel));
  using NativeInfo = void(WINAPI*)(SYSTEM_INFO*);
  auto native = reinterpret_cast<NativeInfo>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")));
  ASSERT_NE(native, nullptr);
  SYSTEM_INFO info{};
  native(&info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(kernel, path, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\kernel32.dll");
  EXPECT_EQ(GetModuleHandleW(u"notasystemlibrary.dll"), nullptr);
}
