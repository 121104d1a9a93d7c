// Version records of files on the machine: the record byte for byte, VerQueryValue's paths and the
// failures of files without one.
#include <gtest/gtest.h>

#include <fstream>

#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct B {
  Bytes b;
  B& w(std::uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); return *this; }
  B& d(std::uint32_t v) { w(v & 0xFFFF); w(v >> 16); return *this; }
  B& s(const char16_t* t) { while (*t) w(*t++); w(0); return *this; }
  B& align() { while (b.size() % 4) b.push_back(0); return *this; }
};

class VersionInfo : public plat::MachineTest {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::copy_file("/proc/self/exe", *plat::HostPath(kFile), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  std::vector<BYTE> Read() {
    DWORD handle = 77;
    DWORD size = GetFileVersionInfoSizeW(kFile, &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> buf(size);
    EXPECT_TRUE(GetFileVersionInfoW(kFile, 0, size, buf.data())) << GetLastError();
    return buf;
  }
  static constexpr const char16_t* kFile = u"C:\\versioned.exe";
};

TEST_F(VersionInfo, RecordIsByteExact) {
  B e;
  e.w(316).w(52).w(0).s(u"VS_VERSION_INFO").align();
  e.d(0xFEEF04BD).d(0x00010000).d(0x00010002).d(0x00030004).d(0x00050006).d(0x00070008);
  e.d(0x3F).d(0).d(0x40004).d(2).d(0).d(0).d(0);
  e.w(156).w(0).w(1).s(u"StringFileInfo").align();
  e.w(120).w(0).w(1).s(u"040904b0").align();
  e.w(46).w(7).w(1).s(u"CompanyName").align().s(u"Varnex").align();
  e.w(48).w(8).w(1).s(u"FileVersion").align().s(u"1.2.3.4").align();
  e.w(68).w(0).w(1).s(u"VarFileInfo").align();
  e.w(36).w(4).w(0).s(u"Translation").align().w(0x409).w(1200);
  std::vector<BYTE> got = Read();
  ASSERT_GE(got.size(), e.b.size());
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(e.b.size())), e.b);
}

TEST_F(VersionInfo, QueriesFindFixedInfoTranslationsAndStrings) {
  std::vector<BYTE> buf = Read();
  LPVOID p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(buf.data(), u"\\", &p, &len));
  ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  auto* fixed = static_cast<VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);

  ASSERT_TRUE(VerQueryValueW(buf.data(), u"\\VarFileInfo\\Translation", &p, &len));
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(static_cast<WORD*>(p)[0], 0x409);
  EXPECT_EQ(static_cast<WORD*>(p)[1], 1200);

  struct Case {
    const char16_t* path;
    const char16_t* value;  // nullptr: not found
  } cases[] = {
      {u"\\StringFileInfo\\040904b0\\FileVersion", u"1.2.3.4"},
      {u"\\stringfileinfo\\040904B0\\companyname", u"Varnex"},
      {u"StringFileInfo\\040904b0\\CompanyName", u"Varnex"},
      {u"\\StringFileInfo\\040904b0\\ProductName", nullptr},
      {u"\\StringFileInfo\\040704b0\\FileVersion", nullptr},
      {u"\\Nothing", nullptr},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    BOOL ok = VerQueryValueW(buf.data(), c.path, &p, &len);
    if (c.value) {
      ASSERT_TRUE(ok) << plat::ToUtf8(c.path);
      EXPECT_EQ(std::u16string(static_cast<WCHAR*>(p)), c.value);
      EXPECT_EQ(len, std::u16string(c.value).size() + 1);
    } else {
      EXPECT_FALSE(ok) << plat::ToUtf8(c.path);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    }
  }
}

TEST_F(VersionInfo, AnsiQueriesCopyTextInsideTheBuffer) {
  DWORD size = GetFileVersionInfoSizeA("C:\\versioned.exe", nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> buf(size);
  ASSERT_TRUE(GetFileVersionInfoA("C:\\versioned.exe", 0, size, buf.data()));
  LPVOID p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(buf.data(), "\\StringFileInfo\\040904b0\\CompanyName", &p, &len));
  EXPECT_STREQ(static_cast<char*>(p), "Varnex");
  EXPECT_EQ(len, 7u);
  EXPECT_GE(static_cast<BYTE*>(p), buf.data());
  EXPECT_LT(static_cast<BYTE*>(p) + len, buf.data() + buf.size() + 1);
  // The wide record is untouched.
  ASSERT_TRUE(VerQueryValueW(buf.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &p, &len));
  EXPECT_EQ(std::u16string(static_cast<WCHAR*>(p)), u"Varnex");
}

TEST_F(VersionInfo, FilesWithoutARecordFailWithTheirReason) {
  std::ofstream(*plat::HostPath(u"C:\\text.dll")) << "not a program at all, but long enough to be looked at........";
  fs::copy_file(plat::BuildDir() / "lib" / "libvxplatform.so", *plat::HostPath(u"C:\\plain.dll"));
  struct Case {
    const char16_t* file;
    DWORD error;
  } cases[] = {
      {u"C:\\missing.dll", ERROR_FILE_NOT_FOUND},
      {u"C:\\text.dll", ERROR_BAD_FORMAT},
      {u"C:\\plain.dll", ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    DWORD handle = 5;
    EXPECT_EQ(GetFileVersionInfoSizeW(c.file, &handle), 0u) << plat::ToUtf8(c.file);
    EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.file);
    EXPECT_EQ(handle, 0u);
  }
  std::vector<BYTE> small(100);
  SetLastError(0);
  EXPECT_FALSE(GetFileVersionInfoW(kFile, 0, static_cast<DWORD>(small.size()), small.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
