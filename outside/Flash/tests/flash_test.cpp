/*
 * Tests the built Flash.ocx from outside, through its exports, COM and the pixels it draws. Each
 * test starts with a new copy of the control in System32 and OLE initialised, then registers the
 * server, because the registry checks and creation by class id depend on that. One test follows
 * the registration to the file's version data and then undoes it; the other hosts the control in a
 * window, drives it with Invoke and checks that releasing it leaves the server free to unload.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/ui_test.h"
#include "win/com.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/user.h"

namespace {

constexpr CLSID kFlashClass = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr const char16_t* kFlashPath = u"C:\\Windows\\System32\\Flash.ocx";

class Flash : public plat::MachineTest {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(plat::BuildDir() / "package" / "x64" / "Flash.ocx",
                               plat::DriveRoot() / "Windows/System32/Flash.ocx",
                               std::filesystem::copy_options::overwrite_existing);
    // Exactly S_OK is required: a thread with OLE already initialised would give S_FALSE, so
    // TearDown has to balance every SetUp.
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
  }
  void TearDown() override { OleUninitialize(); }
  // Loads and frees the server around one call. While COM also has it loaded, LoadLibraryW returns
  // that same instance with its globals, which is what lets the DllCanUnloadNow check see the real
  // object count. A missing export gives E_FAIL.
  static HRESULT CallServer(const char* entry) {
    HMODULE server = LoadLibraryW(kFlashPath);
    auto fn = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(server, entry)));
    HRESULT hr = fn ? fn() : E_FAIL;
    FreeLibrary(server);
    return hr;
  }
  // The arguments must already be in reverse call order. The vector copies the VARIANT structures
  // but not the strings they point to, so the caller still owns those and clears its own copy.
  static HRESULT Call(IDispatch* control, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    return control->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
  }
  // Allocates a BSTR that the caller has to release with VariantClear.
  static VARIANT Text(const char16_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
  }
  static VARIANT Int(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
  }
};

// What the installer and the status monitor read: the registration at the loaded path, and the
// product version of that file.
TEST_F(Flash, RegistersWhereItWasLoadedFromWithAUsableVersion) {
  ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
  WCHAR server[MAX_PATH] = {};
  // In bytes, as RegGetValueW expects, not in characters.
  DWORD bytes = sizeof server;
  ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, u"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32",
                         nullptr, RRF_RT_REG_SZ, nullptr, server, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(lstrcmpiW(server, kFlashPath), 0);

  DWORD handle = 0, size = GetFileVersionInfoSizeW(server, &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(server, 0, size, block.data()));
  WORD* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  WCHAR query[64];
  // The string block is named by language and code page in hex: the pair 0x0409, 0x04B0 would give
  // \StringFileInfo\040904b0\ProductVersion.
  wsprintfW(query, u"\\StringFileInfo\\%04x%04x\\ProductVersion", translation[0], translation[1]);
  WCHAR* version = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&version), &length));
  EXPECT_EQ(std::u16string(version), u"10,3,181,14");

  CLSID byName{};
  EXPECT_EQ(CLSIDFromProgID(u"ShockwaveFlash.ShockwaveFlash", &byName), S_OK);
  EXPECT_TRUE(IsEqualGUID(byName, kFlashClass));

  ASSERT_EQ(CallServer("DllUnregisterServer"), S_OK);
  IUnknown* control = nullptr;
  EXPECT_EQ(CoCreateInstance(kFlashClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&control)),
            REGDB_E_CLASSNOTREG);
}

// The pop-up's use: hosted in its dialog, a movie loaded once, then Play and CallFunction for each
// animation; the control keeps what it was told.
TEST_F(Flash, HostedControlKeepsMoviePlayStateAndCalls) {
  ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
  ASSERT_TRUE(AtlAxWinInit());
  HWND parent = CreateWindowExW(0, u"Static", u"pop-up", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
  // AtlAxWin reads its window text as the class id of the control to create, so this one call goes
  // through the registry, the factory and DoVerb.
  HWND host = CreateWindowExW(0, u"AtlAxWin", u"{D27CDB6E-AE6D-11CF-96B8-444553540000}", WS_CHILD | WS_VISIBLE, 8,
                              8, 160, 120, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_NE(GetWindow(host, GW_CHILD), nullptr);  // the control's own window
  IUnknown* unknown = nullptr;
  ASSERT_EQ(AtlAxGetControl(host, &unknown), S_OK);
  IDispatch* control = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&control)), S_OK);
  unknown->Release();

  // Arguments stand in reverse order: the layer is the first argument, the path the second.
  std::vector<VARIANT> load = {Text(u"C:\\Program Files\\Varnex\\vx7200sm.swf"), Int(0)};
  EXPECT_EQ(Call(control, 0x8E, DISPATCH_METHOD, load, nullptr), S_OK);
  VariantClear(&load[0]);
  EXPECT_EQ(Call(control, 0x70, DISPATCH_METHOD, {}, nullptr), S_OK);
  std::vector<VARIANT> request = {
      Text(u"<invoke name=\"CallMeFromApplication\"><arguments><string>PaperOut</string></arguments></invoke>")};
  // Can be left uninitialised, since Invoke runs VariantInit on it before it looks at the member
  // id.
  VARIANT answer;
  EXPECT_EQ(Call(control, 0xC6, DISPATCH_METHOD, request, &answer), S_OK);
  EXPECT_EQ(answer.vt, VT_BSTR);
  VariantClear(&answer);
  VariantClear(&request[0]);

  // The placeholder: the background, a frame in the playing colour, and the movie's name in text.
  plat::ui::Image picture = plat::ui::Picture(host);
  ASSERT_EQ(picture.width, 160);
  // The point (80, 100) is expected to lie below the text, on bare background; (0, 60) is on the
  // left edge, where the frame is blue only while the movie plays.
  EXPECT_EQ(picture.At(80, 100), RGB(0xF4, 0xF3, 0xEE));
  EXPECT_EQ(picture.At(0, 60), RGB(0x20, 0x60, 0xC0));
  size_t dark = 0;
  for (COLORREF c : picture.pixels) dark += GetRValue(c) < 0x80 && GetGValue(c) < 0x80;
  EXPECT_GT(dark, 40u);  // the text

  VARIANT movie, playing;
  ASSERT_EQ(Call(control, 0x66, DISPATCH_PROPERTYGET, {}, &movie), S_OK);
  EXPECT_EQ(std::u16string(movie.bstrVal), u"C:\\Program Files\\Varnex\\vx7200sm.swf");
  VariantClear(&movie);
  ASSERT_EQ(Call(control, 0x7D, DISPATCH_PROPERTYGET, {}, &playing), S_OK);
  EXPECT_EQ(playing.boolVal, VARIANT_TRUE);

  struct Refusal {
    DISPID id;
    std::vector<VARIANT> args;
    HRESULT hr;
  } refusals[] = {{0x8E, {}, DISP_E_BADPARAMCOUNT},
                  {0xC6, {Int(3)}, DISP_E_TYPEMISMATCH},
                  {0x1234, {}, DISP_E_MEMBERNOTFOUND}};
  for (auto& r : refusals) EXPECT_EQ(Call(control, r.id, DISPATCH_METHOD, r.args, nullptr), r.hr) << r.id;

  LPOLESTR names[] = {const_cast<LPOLESTR>(u"callfunction")};
  DISPID id = 0;
  // The control's table spells it CallFunction; the lookup ignores case.
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0xC6);
  // The test's reference goes first, then the host's along with its window; only when both are
  // gone is the object deleted and the count back at zero.
  control->Release();
  DestroyWindow(parent);
  EXPECT_EQ(CallServer("DllCanUnloadNow"), S_OK);  // nothing of it is left alive
}

}  // namespace
