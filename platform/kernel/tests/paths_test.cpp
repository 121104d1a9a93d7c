#include "plat/paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "plat/machine.h"
#include "plat/text.h"
#include "plat/testing.h"
#include "win/kernel/files.h"

namespace fs = std::filesystem;

namespace {

class Paths : public plat::MachineTest {};

TEST_F(Paths, FollowsExistingComponentsWhateverTheirCase) {
  fs::path c = plat::DriveRoot();
  struct Case {
    std::u16string_view in;
    fs::path out;
  };
  const Case cases[] = {
      {u"C:\\Windows\\System32", c / "Windows/System32"},
      {u"c:/WINDOWS/system32/", c / "Windows/System32"},
      {u"C:\\\\windows//\\Fonts", c / "Windows/Fonts"},
      {u"C:\\Windows\\.\\Temp\\..\\inf", c / "Windows/inf"},
      {u"C:\\..\\..\\..\\etc\\passwd", c / "etc/passwd"},
      {u"C:\\Windows\\..\\..\\..", c},
      {u"/etc/passwd", c / "etc/passwd"},
      {u"C:\\windows\\NewFolder\\Sub", c / "Windows/NewFolder/Sub"},
      {u"C:\\Windows\\Fonts. . .", c / "Windows/Fonts"},
      {u"C:\\Windows.\\Fonts", c / "Windows/Fonts"},
      {u"\\\\?\\C:\\WINDOWS\\fonts", c / "Windows/Fonts"},
      {u"\\\\.\\C:\\Windows\\..\\Windows\\inf", c / "Windows/inf"},
      {u"NUL", "/dev/null"},
      {u"C:\\Windows\\nul.txt", "/dev/null"},
      {u"nul:", "/dev/null"},
  };
  for (const auto& k : cases) {
    auto got = plat::HostPath(k.in);
    ASSERT_TRUE(got) << plat::ToUtf8(k.in);
    EXPECT_EQ(*got, k.out) << plat::ToUtf8(k.in);
  }
}

TEST_F(Paths, RefusesWhatCannotBeMapped) {
  std::u16string longPath = u"C:\\" + std::u16string(300, u'a');
  struct Case {
    std::u16string_view in;
    DWORD error;
  };
  const Case cases[] = {
      {u"", ERROR_PATH_NOT_FOUND},
      {u"Q:\\file.txt", ERROR_PATH_NOT_FOUND},
      {u"\\\\server\\share\\x", ERROR_BAD_NETPATH},
      {u"\\\\?\\UNC\\server\\share", ERROR_BAD_NETPATH},
      {u"\\\\?\\C:\\Windows\\..\\..", ERROR_INVALID_NAME},
      {u"C:\\a<b", ERROR_INVALID_NAME},
      {u"C:\\a\"b", ERROR_INVALID_NAME},
      {u"C:\\dir\\x|y", ERROR_INVALID_NAME},
      {u"C:\\dir\\*.txt", ERROR_INVALID_NAME},
      {u"C:\\dir\\a:stream", ERROR_INVALID_NAME},
      {u"C:\\Windows\\COM1", ERROR_FILE_NOT_FOUND},
      {u"C:\\lpt1.log", ERROR_FILE_NOT_FOUND},
      {u"con", ERROR_FILE_NOT_FOUND},
      {u"COM2:", ERROR_FILE_NOT_FOUND},
      {longPath, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& k : cases) {
    SetLastError(0);
    EXPECT_FALSE(plat::HostPath(k.in)) << plat::ToUtf8(k.in);
    EXPECT_EQ(GetLastError(), k.error) << plat::ToUtf8(k.in);
  }
}

TEST_F(Paths, OtherDrivesExistOnlyWithTheirFolder) {
  EXPECT_FALSE(plat::HostPath(u"D:\\x"));
  fs::create_directories(plat::MachineRoot() / "drive_d");
  auto got = plat::HostPath(u"d:\\x");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, plat::MachineRoot() / "drive_d" / "x");
  EXPECT_EQ(plat::WindowsPath(*got), u"D:\\x");
}

TEST_F(Paths, WindowsPathIsTheReverseInsideTheMachineOnly) {
  EXPECT_EQ(plat::WindowsPath(plat::DriveRoot()), u"C:\\");
  EXPECT_EQ(plat::WindowsPath(plat::DriveRoot() / "Windows" / "System32"), u"C:\\Windows\\System32");
  SetLastError(0);
  EXPECT_EQ(plat::WindowsPath("/etc/passwd"), u"");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(plat::WindowsPath(plat::MachineRoot() / "machine.cfg"), u"");
  // The machine reached through a link is the same machine.
  fs::path link = plat::MachineRoot().string() + "-link";
  fs::create_directory_symlink(plat::MachineRoot(), link);
  EXPECT_EQ(plat::WindowsPath(link / "drive_c" / "Windows"), u"C:\\Windows");
  fs::remove(link);
}

TEST_F(Paths, FullPathsFollowTheCurrentDirectory) {
  ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\windows\\fonts"));
  WCHAR buf[MAX_PATH];
  ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 16u);
  EXPECT_EQ(std::u16string(buf), u"C:\\windows\\fonts");
  struct Case {
    std::u16string_view in, out;
  };
  const Case cases[] = {
      {u"a.ttf", u"C:\\windows\\fonts\\a.ttf"},
      {u"..\\inf\\x.inf", u"C:\\windows\\inf\\x.inf"},
      {u"\\Users", u"C:\\Users"},
      {u"C:x.txt", u"C:\\windows\\fonts\\x.txt"},
      {u"D:x.txt", u"D:\\x.txt"},
      {u"C:/a/./b/../c/", u"C:\\a\\c\\"},
      {u"*.ttf", u"C:\\windows\\fonts\\*.ttf"},
      {u"nul", u"\\\\.\\NUL"},
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},
  };
  for (const auto& k : cases) {
    WCHAR out[MAX_PATH];
    LPWSTR file = nullptr;
    DWORD n = GetFullPathNameW(std::u16string(k.in).c_str(), MAX_PATH, out, &file);
    EXPECT_EQ(std::u16string(out, n), k.out) << plat::ToUtf8(k.in);
  }
  auto host = plat::HostPath(u"arial.ttf");
  ASSERT_TRUE(host);
  EXPECT_EQ(*host, plat::DriveRoot() / "Windows/Fonts/arial.ttf");
}

}  // namespace
