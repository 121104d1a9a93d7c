#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plat/machine.h"
#include "plat/testing.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/user.h"

namespace {

constexpr CLSID kAdderClass = {0x6A1D4E20, 0x7C3B, 0x4B8E, {0x9F, 0x51, 0x2D, 0x0C, 0x8A, 0x6B, 0x3E, 0x71}};
constexpr GUID kPrinterClass = {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr const char16_t* kAdderText = u"{6A1D4E20-7C3B-4B8E-9F51-2D0C8A6B3E71}";

class Com : public plat::MachineTest {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(plat::BuildDir() / "lib" / "com_test_server.so",
                               plat::DriveRoot() / "Windows/System32/adder.dll",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    while (initialized_-- > 0) CoUninitialize();
  }
  void Init() {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ++initialized_;
  }
  static void Register(const char16_t* server) {
    std::u16string key = std::u16string(u"CLSID\\") + kAdderText + u"\\InprocServer32";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, server,
                              static_cast<DWORD>((lstrlenW(server) + 1) * 2)),
              ERROR_SUCCESS);
  }
  static int LiveObjects() {
    HMODULE server = LoadLibraryW(u"C:\\Windows\\System32\\adder.dll");
    auto live = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(server, "LiveObjects")));
    int n = live ? live() : -1;
    FreeLibrary(server);
    return n;
  }
  int initialized_ = 0;
};

TEST_F(Com, ApartmentsCountPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  initialized_ = 2;
}

TEST_F(Com, ClassObjectsComeFromTheRegisteredServer) {
  IUnknown* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kAdderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
            CO_E_NOTINITIALIZED);
  Init();
  struct Case {
    const char16_t* server;  // null: not registered
    HRESULT hr;
  } cases[] = {
      {nullptr, REGDB_E_CLASSNOTREG},
      {u"C:\\Windows\\System32\\missing.dll", CO_E_DLLNOTFOUND},
      {u"kernel32.dll", CO_E_ERRORINDLL},
      {u"C:\\Windows\\System32\\adder.dll", S_OK},
  };
  for (const auto& c : cases) {
    if (c.server) Register(c.server);
    EXPECT_EQ(CoCreateInstance(kAdderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              c.hr);
    if (SUCCEEDED(c.hr)) object->Release();
  }

  IDispatch* adder = nullptr;
  ASSERT_EQ(CoCreateInstance(kAdderClass, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&adder)), S_OK);
  LPOLESTR name = const_cast<LPOLESTR>(u"add");
  DISPID id = 0;
  ASSERT_EQ(adder->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = args[1].vt = VT_I4;
  args[1].lVal = 40;  // the first argument comes last
  args[0].lVal = 2;
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(adder->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  adder->Release();
  EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(Com, StringsAndVariants) {
  BSTR text = SysAllocString(u"Flash");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(std::u16string(text), u"Flash");
  BSTR part = SysAllocStringLen(u"Flash", 2);
  EXPECT_EQ(std::u16string(part), u"Fl");
  SysFreeString(part);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text;
  EXPECT_EQ(VariantClear(&v), S_OK);  // frees the string: the sanitizer sees no leak
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(GuidText, RoundTripAndRefusals) {
  WCHAR text[40];
  EXPECT_EQ(StringFromGUID2(kPrinterClass, text, 38), 0);
  ASSERT_EQ(StringFromGUID2(kPrinterClass, text, 40), 39);
  EXPECT_EQ(std::u16string(text), u"{4D36E979-E325-11CE-BFC1-08002BE10318}");
  GUID back{};
  EXPECT_EQ(CLSIDFromString(u"{4d36e979-e325-11ce-bfc1-08002be10318}", &back), S_OK);
  EXPECT_TRUE(IsEqualGUID(back, kPrinterClass));
  for (const char16_t* bad : {u"", u"4D36E979-E325-11CE-BFC1-08002BE10318", u"{4D36E979-E325-11CE-BFC1-08002BE1031}",
                              u"{4D36E979-E325-11CE-BFC1-08002BE10318}x", u"{4D36E979+E325-11CE-BFC1-08002BE10318}",
                              u"{4D36E97G-E325-11CE-BFC1-08002BE10318}"})
    EXPECT_EQ(CLSIDFromString(bad, &back), CO_E_CLASSSTRING);
}

// A containment window creates the control its text names, activates it in place as its child and
// lets it go with the window.
TEST_F(Com, ContainmentWindowsHostTheNamedControl) {
  Init();
  Register(u"C:\\Windows\\System32\\adder.dll");
  ASSERT_TRUE(AtlAxWinInit());
  ASSERT_TRUE(AtlAxWinInit());  // once per process is enough; again is harmless
  HWND parent = CreateWindowExW(0, u"Static", u"parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  HWND host = CreateWindowExW(0, u"AtlAxWin", kAdderText, WS_CHILD | WS_VISIBLE, 10, 10, 120, 80, parent, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  HWND inner = GetWindow(host, GW_CHILD);
  ASSERT_NE(inner, nullptr);
  WCHAR text[16] = {};
  GetWindowTextW(inner, text, 16);
  EXPECT_EQ(std::u16string(text), u"adder");
  RECT area{};
  GetClientRect(inner, &area);
  EXPECT_EQ(area.right, 120);
  EXPECT_EQ(area.bottom, 80);

  IUnknown* control = nullptr;
  ASSERT_EQ(AtlAxGetControl(host, &control), S_OK);
  IDispatch* dispatch = nullptr;
  EXPECT_EQ(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  dispatch->Release();
  control->Release();
  EXPECT_EQ(AtlAxGetControl(parent, &control), E_FAIL);

  // An unknown control leaves the window empty.
  HWND empty = CreateWindowExW(0, u"AtlAxWin", u"{00000000-0000-0000-0000-000000000001}", WS_CHILD, 0, 0, 10, 10,
                               parent, nullptr, nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(AtlAxGetControl(empty, &control), E_FAIL);
  EXPECT_EQ(GetWindow(empty, GW_CHILD), nullptr);

  DestroyWindow(parent);
  EXPECT_EQ(LiveObjects(), 0);
}

}  // namespace
