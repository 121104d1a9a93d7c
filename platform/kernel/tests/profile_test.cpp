#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace {

class Profiles : public plat::MachineTest {
 protected:
  static void Write(const fs::path& host, std::string_view bytes) {
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string Read(const fs::path& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::u16string Get(const char16_t* app, const char16_t* key, const char16_t* def, const char16_t* file) {
    WCHAR buf[256];
    DWORD n = GetPrivateProfileStringW(app, key, def, buf, 256, file);
    return std::u16string(buf, n);
  }
  fs::path win_ = plat::DriveRoot() / "Windows";
};

TEST_F(Profiles, ValuesAsWindowsReadsThem) {
  Write(win_ / "vx.ini",
        "; a comment\r\n"
        "[Main]\r\n"
        "  Name  =  Varnex V7200  \r\n"
        "Quoted=\"  spaced  \"\r\n"
        "Single='x'\r\n"
        "Half=\"open\r\n"
        "Empty=\r\n"
        "NoEquals\r\n"
        ";Hidden=1\r\n"
        "Equals=a=b\n"
        "[ Other ]\r"
        "Name=second\r\n"
        "[main]\r\n"
        "Name=duplicate section\r\n");
  struct Case {
    const char16_t *app, *key, *def;
    std::u16string_view want;
  };
  const Case cases[] = {
      {u"Main", u"Name", u"d", u"Varnex V7200"},
      {u"MAIN", u"name", u"d", u"Varnex V7200"},
      {u"Main", u"Quoted", u"d", u"  spaced  "},
      {u"Main", u"Single", u"d", u"x"},
      {u"Main", u"Half", u"d", u"\"open"},
      {u"Main", u"Empty", u"d", u""},
      {u"Main", u"Equals", u"d", u"a=b"},
      {u"Main", u"Hidden", u"d", u"d"},
      {u"Main", u"Missing", u"fallback  ", u"fallback"},
      {u"Main", u"Missing", nullptr, u""},
      {u"Other", u"Name", u"d", u"second"},
      {u"Nowhere", u"Name", u"dflt", u"dflt"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(Get(k.app, k.key, k.def, u"vx.ini"), k.want) << plat::ToUtf8(k.app) << "/" << plat::ToUtf8(k.key);
  // A missing file gives the default.
  EXPECT_EQ(Get(u"Main", u"Name", u"none", u"C:\\nowhere.ini"), u"none");
}

TEST_F(Profiles, ListsAndTruncation) {
  Write(win_ / "l.ini", "[First]\r\nalpha=1\r\nbeta=2\r\n[Second]\r\n[Third]\r\ngamma\r\n");
  WCHAR buf[64];
  DWORD n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, buf, 64, u"l.ini");
  EXPECT_EQ(std::u16string(buf, n + 1), std::u16string(u"First\0Second\0Third\0\0", 20));
  n = GetPrivateProfileSectionNamesW(buf, 64, u"l.ini");
  EXPECT_EQ(n, 19u);
  n = GetPrivateProfileStringW(u"first", nullptr, nullptr, buf, 64, u"l.ini");
  EXPECT_EQ(std::u16string(buf, n + 1), std::u16string(u"alpha\0beta\0\0", 12));
  n = GetPrivateProfileStringW(u"Third", nullptr, nullptr, buf, 64, u"l.ini");
  EXPECT_EQ(std::u16string(buf, n), std::u16string(u"gamma\0", 6));
  n = GetPrivateProfileSectionW(u"First", buf, 64, u"l.ini");
  EXPECT_EQ(std::u16string(buf, n + 1), std::u16string(u"alpha=1\0beta=2\0\0", 16));

  struct Case {
    const char16_t *app, *key;
    DWORD size, result;
    std::u16string_view content;  // the buffer's first result+2 characters
  };
  const Case cases[] = {
      // A list that does not fit: the last string is cut, closed with two zeros, size - 2.
      {nullptr, nullptr, 10, 8, std::u16string_view(u"First\0Se\0\0", 10)},
      {nullptr, nullptr, 8, 6, std::u16string_view(u"First\0\0\0", 8)},
      {nullptr, nullptr, 7, 5, std::u16string_view(u"First\0\0", 7)},
      {nullptr, nullptr, 2, 0, std::u16string_view(u"\0\0", 2)},
      {u"First", nullptr, 4, 2, std::u16string_view(u"al\0\0", 4)},
      // A value that does not fit: cut at size - 1.
      {u"First", u"alpha", 1, 0, std::u16string_view(u"\0", 1)},
  };
  for (const auto& k : cases) {
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetPrivateProfileStringW(k.app, k.key, nullptr, buf, k.size, u"l.ini"), k.result) << k.size;
    EXPECT_EQ(std::u16string_view(buf, k.content.size()), k.content) << k.size;
    EXPECT_EQ(buf[k.size], u'#') << "wrote past the buffer";
  }
  Write(win_ / "long.ini", "[S]\r\nv=" + std::string(300, 'x') + "\r\n");
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"v", nullptr, buf, 64, u"long.ini"), 63u);
  EXPECT_EQ(std::u16string(buf), std::u16string(63, u'x'));
  char abuf[8];
  EXPECT_EQ(GetPrivateProfileStringA("S", "v", nullptr, abuf, 8, "long.ini"), 7u);
  EXPECT_STREQ(abuf, "xxxxxxx");
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, abuf, 8, "l.ini"), 6u);
  EXPECT_EQ(std::string(abuf, 8), std::string("First\0\0\0", 8));
}

TEST_F(Profiles, Integers) {
  Write(win_ / "i.ini", "[N]\r\na=42\r\nb=-7\r\nc=12abc\r\nd=abc\r\ne=\r\nf=  99  \r\ng=\"5\"\r\n");
  struct Case {
    const char16_t* key;
    UINT want;
  };
  const Case cases[] = {
      {u"a", 42}, {u"b", static_cast<UINT>(-7)}, {u"c", 12}, {u"d", 0}, {u"e", 555}, {u"f", 99}, {u"g", 5}, {u"zz", 555},
  };
  for (const auto& k : cases) EXPECT_EQ(GetPrivateProfileIntW(u"N", k.key, 555, u"i.ini"), k.want) << plat::ToUtf8(k.key);
  EXPECT_EQ(GetPrivateProfileIntA("N", "a", 0, "i.ini"), 42u);
}

TEST_F(Profiles, WritesChangeOnlyWhatTheyMust) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Model", u"V7200", u"new.ini"));
  EXPECT_EQ(Read(win_ / "new.ini"), "[Main]\r\nModel=V7200\r\n");
  Write(win_ / "w.ini", "; keep me\r\n[Main]\r\nModel=old\r\nPort = USB001\r\n\r\n[Other]\r\nx=1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"main", u"model", u"V7300", u"w.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Added", u"yes", u"w.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Other", u"x", nullptr, u"w.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Third", u"k", u"v", u"w.ini"));
  EXPECT_EQ(Read(win_ / "w.ini"),
            "; keep me\r\n[Main]\r\nmodel=V7300\r\nPort = USB001\r\nAdded=yes\r\n\r\n[Other]\r\n\r\n[Third]\r\nk=v\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"Other", nullptr, nullptr, u"w.ini"));
  ASSERT_TRUE(WritePrivateProfileSectionW(u"Main", std::u16string(u"a=1\0b=2\0", 9).c_str(), u"w.ini"));
  EXPECT_EQ(Read(win_ / "w.ini"), "; keep me\r\n[Main]\r\na=1\r\nb=2\r\n\r\n[Third]\r\nk=v\r\n");
  ASSERT_TRUE(WriteProfileStringW(u"windows", u"device", u"Varnex,winspool,USB001"));
  WCHAR buf[64];
  EXPECT_EQ(GetProfileStringW(u"Windows", u"Device", u"", buf, 64), 22u);
  EXPECT_TRUE(fs::exists(win_ / "win.ini"));
  ASSERT_TRUE(WriteProfileStringA("windows", "DeviceCount", "3"));
  EXPECT_EQ(GetProfileIntW(u"windows", u"devicecount", 0), 3u);
  ASSERT_TRUE(WritePrivateProfileSectionA("Ansi", "k=\xE9\0j=2\0", "w.ini"));
  char abuf[32];
  DWORD an = GetPrivateProfileSectionA("ansi", abuf, 32, "w.ini");
  EXPECT_EQ(std::string(abuf, an + 1), std::string("k=\xE9\0j=2\0\0", 9));
  ASSERT_TRUE(WritePrivateProfileSectionA("Ansi", nullptr, "w.ini"));
  EXPECT_EQ(GetPrivateProfileSectionNamesA(abuf, 32, "w.ini"), 11u);  // "Main", "Third"

  // A folder that does not exist, a read-only profile.
  EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"b", u"c", u"C:\\No\\Such\\x.ini"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Windows\\w.ini", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WritePrivateProfileStringW(u"Main", u"a", u"9", u"w.ini"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\w.ini"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

TEST_F(Profiles, BothEncodingsReadAndKeepTheirs) {
  // Code page 1252: e acute and the euro sign.
  Write(win_ / "ansi.ini", "[S]\r\nname=caf\xE9 \x80\r\n");
  EXPECT_EQ(Get(u"S", u"name", u"", u"ansi.ini"), u"caf\u00E9 \u20AC");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"more", u"\u00FC", u"ansi.ini"));
  EXPECT_EQ(Read(win_ / "ansi.ini"), "[S]\r\nname=caf\xE9 \x80\r\nmore=\xFC\r\n");

  std::u16string text = u"[S]\r\nname=\u65E5\u672C\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : text) utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  Write(win_ / "wide.ini", utf16);
  EXPECT_EQ(Get(u"s", u"NAME", u"", u"wide.ini"), u"\u65E5\u672C");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"\u00E9", u"wide.ini"));
  std::string after = Read(win_ / "wide.ini");
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(Get(u"S", u"k", u"", u"wide.ini"), u"\u00E9");
  EXPECT_EQ(Get(u"S", u"name", u"", u"wide.ini"), u"\u65E5\u672C");
}

TEST_F(Profiles, MalformedFilesReadWithoutHarm) {
  const std::string inputs[] = {
      std::string("\xFF\xFE[", 3),  // odd length of UTF-16
      std::string("[\0]\r\n\0=\0\r\n", 10),
      "[unclosed\r\nk=v\r\n",
      "=\r\n[]\r\n=\r\n[[x]]\r\n",
      std::string(5000, '['),
      "\xEF\xBB\xBF[U]\r\nk=\xC3\xA9\r\n",
  };
  for (const auto& in : inputs) {
    Write(win_ / "bad.ini", in);
    WCHAR buf[32];
    GetPrivateProfileStringW(nullptr, nullptr, nullptr, buf, 32, u"bad.ini");
    GetPrivateProfileStringW(u"unclosed", u"k", u"", buf, 32, u"bad.ini");
    EXPECT_TRUE(WritePrivateProfileStringW(u"x", u"y", u"z", u"bad.ini"));
    EXPECT_EQ(Get(u"x", u"y", u"", u"bad.ini"), u"z");
  }
  Write(win_ / "u.ini", "[unclosed\r\nk=v\r\n");
  EXPECT_EQ(Get(u"unclosed", u"k", u"", u"u.ini"), u"v");
}

TEST_F(Profiles, WritersInTwoProcessesLoseNothing) {
  constexpr int kKeys = 40;
  auto writeKeys = [](char16_t who) {
    for (int i = 0; i < kKeys; ++i) {
      std::u16string key = std::u16string(1, who) + plat::FromUtf8(std::to_string(i));
      if (!WritePrivateProfileStringW(u"Shared", key.c_str(), u"1", u"shared.ini")) return false;
    }
    return true;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(writeKeys(u'c') ? 0 : 1);
  EXPECT_TRUE(writeKeys(u'p'));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  WCHAR buf[4096];
  DWORD n = GetPrivateProfileStringW(u"Shared", nullptr, nullptr, buf, 4096, u"shared.ini");
  int count = 0;
  for (DWORD i = 0; i < n; ++i) count += buf[i] == 0;
  EXPECT_EQ(count, 2 * kKeys);
}

}  // namespace
