// The .reg text reader, and export and import through the tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/testing.h"
#include "platform/tools/regfile.h"
#include "platform/tools/vxmachine.h"
#include "win/registry.h"

namespace fs = std::filesystem;

namespace {

using vxmachine::ParseRegFile;
using vxmachine::RegFileError;
using vxmachine::RegFileKey;

const char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

TEST(RegFile, ReadsKeysValuesAndContinuedHexLines) {
  std::string text = std::string(kHeader) +
                     "[HKEY_CURRENT_USER\\Software\\V]\n"
                     "\"Path\"=\"C:\\\\Program Files\\\\\"\n"  // a text that ends in a backslash
                     "@=dword:0000002a\n"
                     "\"List\"=hex(7):61,00,00,00,\\\n"
                     "  62,00,00,00,00,00\n"
                     "\"Gone\"=-\n"
                     "; a comment\n"
                     "[-HKEY_CURRENT_USER\\Software\\Old]\n";
  std::vector<RegFileKey> keys;
  RegFileError error;
  ASSERT_TRUE(ParseRegFile(text, keys, error)) << error.line << ": " << error.message;
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].path, "HKEY_CURRENT_USER\\Software\\V");
  ASSERT_EQ(keys[0].values.size(), 4u);
  EXPECT_EQ(keys[0].values[0].name, u"Path");
  const char16_t path[] = u"C:\\Program Files\\";
  EXPECT_EQ(keys[0].values[0].data, std::vector<BYTE>(reinterpret_cast<const BYTE*>(path),
                                                      reinterpret_cast<const BYTE*>(path) + sizeof(path)));
  EXPECT_EQ(keys[0].values[1].name, u"");
  EXPECT_EQ(keys[0].values[1].data, (std::vector<BYTE>{0x2a, 0, 0, 0}));
  EXPECT_EQ(keys[0].values[2].type, 7u);
  EXPECT_EQ(keys[0].values[2].data.size(), 10u);
  EXPECT_TRUE(keys[0].values[3].remove);
  EXPECT_TRUE(keys[1].remove);
  EXPECT_EQ(keys[1].line, 10);
}

TEST(RegFile, FaultsNameTheirLine) {
  struct Case {
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"", 0},
      {"REGEDIT5\n", 1},
      {std::string(kHeader) + "\"v\"=\"x\"\n", 3},
      {std::string(kHeader) + "[HKCU\\A\n", 3},
      {std::string(kHeader) + "[]\n", 3},
      {std::string(kHeader) + "[-]\n", 3},
      {std::string(kHeader) + "[HKCU\\A]\n\"v\"\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\n\"v=\"x\"\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\nv=\"x\"\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\n\"v\"=\"unclosed\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\n\"v\"=dword:123456789\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\n\"v\"=dword:xyz\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\n\"v\"=hex:1,2,345\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\n\"v\"=hex:1,,2\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\n\"v\"=hex(zz):00\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\n\"v\"=hex(123456789):00\n", 4},
      {std::string(kHeader) + "[HKCU\\A]\n\"v\"=word:1\n", 4},
      {std::string(kHeader) + "[-HKCU\\A]\n\"v\"=\"x\"\n", 4},
      {"\xFF\xFE\x57", 0},
  };
  for (const Case& c : cases) {
    std::vector<RegFileKey> keys;
    RegFileError error;
    EXPECT_FALSE(ParseRegFile(c.text, keys, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text << " -> " << error.message;
    EXPECT_FALSE(error.message.empty());
  }
}

TEST(RegFile, ReadsUtf16WithItsByteOrderMark) {
  std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\.DEFAULT\\Ü]\r\n\"Ä\"=\"ö\"\r\n";
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  std::vector<RegFileKey> keys;
  RegFileError error;
  ASSERT_TRUE(ParseRegFile(bytes, keys, error)) << error.message;
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].path, "HKEY_USERS\\.DEFAULT\\\xC3\x9C");
  ASSERT_EQ(keys[0].values.size(), 1u);
  EXPECT_EQ(keys[0].values[0].name, u"Ä");
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Tool(std::vector<std::string> args, std::string* err = nullptr) {
  std::ostringstream out, e;
  int rc = vxmachine::Run(args, out, e);
  if (err) *err = e.str();
  return rc;
}

using RegFileRoundTrip = plat::MachineTest;

TEST_F(RegFileRoundTrip, ExportDeleteImportGivesTheSameTree) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Trip\\Sub \"quoted\"", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const char16_t lines[] = u"two\nlines";
  const char16_t odd[] = u"back\\slash \"and\" quotes";
  BYTE none[] = {1, 2, 3};
  ULONGLONG q = 0x1122334455667788ull;
  ASSERT_EQ(RegSetValueExW(k, u"Lines", 0, REG_SZ, reinterpret_cast<const BYTE*>(lines), sizeof(lines)), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"Odd \"name\"", 0, REG_SZ, reinterpret_cast<const BYTE*>(odd), sizeof(odd)),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"None", 0, REG_NONE, none, 3), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(k);
  std::string m = machine_.root().string();
  fs::path first = machine_.root() / "first.reg", second = machine_.root() / "second.reg";
  ASSERT_EQ(Tool({"--machine", m, "reg", "export", "HKLM\\SOFTWARE\\Trip", first.string()}), 0);
  ASSERT_EQ(Tool({"--machine", m, "reg", "delete", "HKLM\\SOFTWARE\\Trip"}), 0);
  std::string err;
  ASSERT_EQ(Tool({"--machine", m, "reg", "import", first.string()}, &err), 0) << err << ReadFile(first);
  ASSERT_EQ(Tool({"--machine", m, "reg", "export", "HKLM\\SOFTWARE\\Trip", second.string()}), 0);
  EXPECT_EQ(ReadFile(first), ReadFile(second));

  // Deletions in a file, and a fault that leaves what came before it applied.
  std::ofstream(second) << kHeader << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trip]\n\"Q\"=-\n"
                        << "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Trip\\Sub \"quoted\"]\n"
                        << "[HKEY_NOWHERE\\X]\n";
  EXPECT_EQ(Tool({"--machine", m, "reg", "import", second.string()}, &err), 1);
  EXPECT_NE(err.find(":6:"), std::string::npos) << err;
  HKEY trip = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Trip", 0, KEY_READ, &trip), ERROR_SUCCESS);
  DWORD subkeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKeyW(trip, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);
  RegCloseKey(trip);
  EXPECT_EQ(Tool({"--machine", m, "reg", "import", (machine_.root() / "missing.reg").string()}), 1);
}

}  // namespace
