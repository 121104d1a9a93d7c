// SetupAPI's INF calls: opening (where a bare name is looked for, styles, classes, syntax errors
// with their line), lines by section and key, fields with strings replaced, integers, buffers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/text.h"
#include "plat/testing.h"
#include "platform/devices/inf_file.h"
#include "win/kernel.h"
#include "win/setupapi.h"

namespace {

namespace fs = std::filesystem;

const std::string kVersion = "[Version]\nSignature=\"$Windows NT$\"\nClass=Printer\n";

// Holds the cases the tests read: two [Install] sections that act as one, a quoted semicolon, a
// value continued after a backslash, a repeated key, a doubled percent sign, and strings used as
// keys and inside values. Changing a line shifts the counts and sizes expected below.
const std::string kInf = kVersion +
                         "[Manufacturer]\n%Maker%=Models,NTamd64\n"
                         "[Models.NTamd64]\n%Name% = INSTALL,USBPRINT\\VarnexV7200_series36E2,VarnexV7200_series36E2\n"
                         "[Install]\nDriverFile = \"a;b.dll\" ; the quote keeps the semicolon\n"
                         "CopyFiles=ONE,\\\n  TWO\nCopyFiles=@three.dll\nFlags=0x10\nCount=-12\nWord=twelve\n"
                         "[Install]\nLater=%Name% and 100%%\n"
                         "[Strings]\nMaker=Varnex\nName=\"Varnex V7200 Series\"\n";

// Gives each test a machine with these INFs on its drive and test.inf already open in inf_. The
// Folder value differs between the two copies of both.inf, so reading it tells which copy was
// opened.
class InfCalls : public plat::MachineTest {
 protected:
  void SetUp() override {
    Write("Pkg/test.inf", kInf);
    Write("Windows/inf/inbox.inf", kVersion + "[Where]\nFolder=inf\n");
    Write("Windows/System32/system.inf", kVersion + "[Where]\nFolder=system\n");
    Write("Windows/System32/both.inf", kVersion + "[Where]\nFolder=system\n");
    Write("Windows/inf/both.inf", kVersion + "[Where]\nFolder=inf\n");
    inf_ = SetupOpenInfFileW(u"C:\\Pkg\\test.inf", nullptr, INF_STYLE_WIN4, nullptr);
    ASSERT_NE(inf_, INVALID_HANDLE_VALUE) << std::hex << GetLastError();
  }
  void TearDown() override { SetupCloseInfFile(inf_); }
  // Paths are relative to the drive root, so Pkg/test.inf is what the calls open as
  // C:\Pkg\test.inf. Binary mode keeps each \n a single byte on any host.
  static void Write(const char* path, const std::string& text) {
    fs::path p = plat::DriveRoot() / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Asks for the size with a null buffer, then fetches the text into a buffer of exactly that
  // size, terminator included. If either call fails the result is "<fails>", which shows up in the
  // caller's comparison.
  static std::u16string Field(const INFCONTEXT& c, DWORD index) {
    DWORD size = 0;
    if (!SetupGetStringFieldW(&c, index, nullptr, 0, &size)) return u"<fails>";
    std::vector<WCHAR> buffer(size);
    if (!SetupGetStringFieldW(&c, index, buffer.data(), size, nullptr)) return u"<fails>";
    return buffer.data();
  }
  // Uses EXPECT because gtest's ASSERT macros can't leave a function that returns a value; after a
  // miss the test runs on with the context as it stands. A null key gives the section's first
  // line.
  INFCONTEXT Line(const char16_t* section, const char16_t* key) {
    INFCONTEXT c{};
    EXPECT_TRUE(SetupFindFirstLineW(inf_, section, key, &c)) << std::hex << GetLastError();
    return c;
  }
  HINF inf_ = INVALID_HANDLE_VALUE;
};

TEST_F(InfCalls, OpeningFindsBareNamesInTheInfFolderThenSystem32) {
  struct Case {
    const char16_t* name;
    const char16_t* folder;
  } cases[] = {{u"inbox.inf", u"inf"}, {u"system.inf", u"system"}, {u"both.inf", u"inf"}};
  for (const Case& c : cases) {
    HINF h = SetupOpenInfFileW(c.name, nullptr, INF_STYLE_WIN4, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << std::hex << GetLastError();
    WCHAR text[32];
    DWORD size = 0;
    EXPECT_TRUE(SetupGetLineTextW(nullptr, h, u"Where", u"Folder", text, 32, &size));
    EXPECT_EQ(std::u16string(text), c.folder);
    SetupCloseInfFile(h);
  }
}

// Only the syntax errors carry a line: after the three lines of kVersion, [Good] and A=1 are 4 and
// 5, so the unclosed [Broken is reported at 6 and the 300-character name at 4. A folder that
// doesn't exist gives ERROR_FILE_NOT_FOUND just like a missing file.
TEST_F(InfCalls, OpeningFailsWithTheErrorAndLineOfTheFile) {
  Write("Pkg/broken.inf", kVersion + "[Good]\nA=1\n[Broken\n");
  Write("Pkg/long.inf", kVersion + "[" + std::string(300, 's') + "]\n");
  Write("Pkg/win95.inf", "[Version]\nSignature=\"$Windows 95$\"\n");
  Write("Pkg/plain.txt", "not an inf at all");
  struct Case {
    const char16_t* name;
    const char16_t* infClass;
    DWORD style;
    DWORD error;
    UINT line;
  } cases[] = {
      {u"C:\\Pkg\\broken.inf", nullptr, INF_STYLE_WIN4, ERROR_BAD_SECTION_NAME_LINE, 6},
      {u"C:\\Pkg\\long.inf", nullptr, INF_STYLE_WIN4, ERROR_SECTION_NAME_TOO_LONG, 4},
      {u"C:\\Pkg\\win95.inf", nullptr, INF_STYLE_WIN4, ERROR_WRONG_INF_STYLE, 0},
      {u"C:\\Pkg\\plain.txt", nullptr, INF_STYLE_WIN4, ERROR_WRONG_INF_STYLE, 0},
      {u"C:\\Pkg\\test.inf", nullptr, INF_STYLE_OLDNT, ERROR_WRONG_INF_STYLE, 0},
      {u"C:\\Pkg\\test.inf", u"Image", INF_STYLE_WIN4, ERROR_CLASS_MISMATCH, 0},
      {u"C:\\Pkg\\missing.inf", nullptr, INF_STYLE_WIN4, ERROR_FILE_NOT_FOUND, 0},
      {u"C:\\Nowhere\\test.inf", nullptr, INF_STYLE_WIN4, ERROR_FILE_NOT_FOUND, 0},
      {u"missing.inf", nullptr, INF_STYLE_WIN4, ERROR_FILE_NOT_FOUND, 0},
      {u"", nullptr, INF_STYLE_WIN4, ERROR_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so the cases expecting 0 prove that the call writes the line even when
    // there is no syntax error.
    UINT line = 99;
    SetLastError(0);
    EXPECT_EQ(SetupOpenInfFileW(c.name, c.infClass, c.style, &line), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.name);
    EXPECT_EQ(line, c.line) << plat::ToUtf8(c.name);
  }
  // Styles combine as a mask: OLDNT alone is refused for this file but passes together with WIN4.
  // The class matches without regard to case.
  HINF h = SetupOpenInfFileW(u"C:\\Pkg\\test.inf", u"printer", INF_STYLE_OLDNT | INF_STYLE_WIN4, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  SetupCloseInfFile(h);
}

TEST_F(InfCalls, LinesByKeyAcrossRepeatedSections) {
  // The first [Install] has six lines, the continued CopyFiles counting once, and Later from the
  // second makes 7. Section names match in any case.
  EXPECT_EQ(SetupGetLineCountW(inf_, u"install"), 7);
  SetLastError(0);
  EXPECT_EQ(SetupGetLineCountW(inf_, u"Missing"), -1);
  EXPECT_EQ(GetLastError(), ERROR_SECTION_NOT_FOUND);

  // Both CopyFiles lines, then nothing more.
  INFCONTEXT c = Line(u"INSTALL", u"copyfiles");
  EXPECT_EQ(SetupGetFieldCount(&c), 2u);
  EXPECT_EQ(Field(c, 2), u"TWO");
  // The same context serves as input and output, so the search goes on from the line it holds.
  ASSERT_TRUE(SetupFindNextMatchLineW(&c, u"CopyFiles", &c));
  EXPECT_EQ(Field(c, 1), u"@three.dll");
  SetLastError(0);
  EXPECT_FALSE(SetupFindNextMatchLineW(&c, u"CopyFiles", &c));
  EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);

  // The section's lines in order, the second [Install]'s after the first's.
  std::vector<std::u16string> keys;
  c = Line(u"Install", nullptr);
  do keys.push_back(Field(c, 0));
  while (SetupFindNextLine(&c, &c));
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"DriverFile", u"CopyFiles", u"CopyFiles", u"Flags", u"Count", u"Word",
                                               u"Later"}));

  struct Miss {
    const char16_t* section;
    const char16_t* key;
  } misses[] = {{u"Missing", nullptr}, {u"Install", u"Nope"}};
  // A missing section gives ERROR_LINE_NOT_FOUND here, unlike SetupGetLineCountW, which answers
  // ERROR_SECTION_NOT_FOUND.
  for (const Miss& m : misses) {
    INFCONTEXT none{};
    SetLastError(0);
    EXPECT_FALSE(SetupFindFirstLineW(inf_, m.section, m.key, &none));
    EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);
  }
}

TEST_F(InfCalls, FieldsHaveTheirQuotesRemovedAndStringsReplaced) {
  INFCONTEXT model = Line(u"Models.NTamd64", nullptr);
  EXPECT_EQ(Field(model, 0), u"Varnex V7200 Series");
  EXPECT_EQ(Field(model, 1), u"INSTALL");
  EXPECT_EQ(Field(model, 3), u"VarnexV7200_series36E2");
  EXPECT_EQ(Field(Line(u"Install", u"DriverFile"), 1), u"a;b.dll");
  // A doubled percent sign stands for one, so 100%% reads as 100% and starts no string name.
  EXPECT_EQ(Field(Line(u"Install", u"Later"), 1), u"Varnex V7200 Series and 100%");
  EXPECT_EQ(Field(Line(u"Manufacturer", u"Varnex"), 1), u"Models");  // the key found by its string

  WCHAR text[64];
  DWORD size = 0;
  // With a context given, the handle, section and key stay null. The text is the values without
  // the key: 7 + 1 + 31 + 1 + 22 = 62 characters, and the terminator makes 63.
  ASSERT_TRUE(SetupGetLineTextW(&model, nullptr, nullptr, nullptr, text, 64, &size));
  EXPECT_EQ(std::u16string(text), u"INSTALL,USBPRINT\\VarnexV7200_series36E2,VarnexV7200_series36E2");
  EXPECT_EQ(size, 63u);

  // Buffers: the size with its terminator, a short buffer keeps its text.
  WCHAR small[7] = u"keep";
  SetLastError(0);
  // INSTALL has 7 characters and needs 8 with its terminator, so a buffer of 7 is one short.
  EXPECT_FALSE(SetupGetStringFieldW(&model, 1, small, 7, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::u16string(small), u"keep");
  EXPECT_FALSE(SetupGetLineTextW(&model, nullptr, nullptr, nullptr, small, 7, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  EXPECT_FALSE(SetupGetStringFieldW(&model, 4, text, 64, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// 0x10 is read as hexadecimal and gives 16. Text that is no number is ERROR_INVALID_DATA, while an
// index past the last field is ERROR_INVALID_PARAMETER.
TEST_F(InfCalls, IntegerFields) {
  struct Case {
    const char16_t* key;
    BOOL ok;
    INT value;
    DWORD error;
  } cases[] = {
      {u"Flags", TRUE, 16, 0},
      {u"Count", TRUE, -12, 0},
      {u"Word", FALSE, 0, ERROR_INVALID_DATA},
  };
  for (const Case& c : cases) {
    INFCONTEXT line = Line(u"Install", c.key);
    INT value = 0;
    SetLastError(0);
    EXPECT_EQ(SetupGetIntField(&line, 1, &value), c.ok) << plat::ToUtf8(c.key);
    if (c.ok) EXPECT_EQ(value, c.value);
    else EXPECT_EQ(GetLastError(), c.error);
  }
  INFCONTEXT line = Line(u"Install", u"Flags");
  INT value = 0;
  EXPECT_FALSE(SetupGetIntField(&line, 2, &value));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The bad handles are one already closed, the address of a local that SetupOpenInfFileW never
// returned, and null. Calls that take a handle and calls that take a context must both refuse
// them.
TEST_F(InfCalls, ClosedOrForeignHandlesAreRefused) {
  INFCONTEXT c = Line(u"Install", u"Flags");
  HINF other = SetupOpenInfFileW(u"C:\\Pkg\\test.inf", nullptr, INF_STYLE_WIN4, nullptr);
  SetupCloseInfFile(other);
  int local = 0;
  for (HINF bad : {other, static_cast<HINF>(&local), static_cast<HINF>(nullptr)}) {
    INFCONTEXT stale = c;
    // A context carries its INF in two members; both are replaced so that neither still leads to
    // the open file.
    stale.Inf = stale.CurrentInf = bad;
    SetLastError(0);
    EXPECT_FALSE(SetupFindFirstLineW(bad, u"Install", nullptr, &stale));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetupGetFieldCount(&stale), 0u);
    EXPECT_EQ(SetupGetLineCountW(bad, u"Install"), -1);
  }
  INFCONTEXT beyond = c;
  beyond.Line = 1000;
  SetLastError(0);
  EXPECT_FALSE(SetupGetStringFieldW(&beyond, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The package's own INF through the calls: every model installs from the one section, whose files
// all have a disk.
TEST(PackageInf, EveryModelAndTheDiskOfEveryFile) {
  // This test has no fixture, so it makes its own machine before the first use of DriveRoot.
  plat::TempMachine machine;
  fs::create_directories(plat::DriveRoot() / "Pkg");
  fs::copy_file(std::string(VX_SETUP_DATA) + "/vx7200.inf", plat::DriveRoot() / "Pkg/vx7200.inf");
  HINF inf = SetupOpenInfFileW(u"C:\\Pkg\\vx7200.inf", u"Printer", INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE) << std::hex << GetLastError();
  auto field = [](const INFCONTEXT& c, DWORD i) {
    WCHAR text[256] = {};
    return SetupGetStringFieldW(&c, i, text, 256, nullptr) ? std::u16string(text) : std::u16string(u"<fails>");
  };
  INFCONTEXT c{};
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"Helvard.NTamd64", nullptr, &c));
  int models = 0;
  do {
    ++models;
    EXPECT_EQ(field(c, 1), u"VX7200_INSTALL");
    EXPECT_EQ(field(c, 2).rfind(u"USBPRINT\\Varnex", 0), 0u);
  } while (SetupFindNextLine(&c, &c));
  EXPECT_EQ(models, 10);
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"VX7200_INSTALL", u"CopyFiles", &c));
  // Copied out before c is reused: CopyFiles names a section, and the lines of that section name
  // the files.
  std::u16string list = field(c, 1);
  ASSERT_TRUE(SetupFindFirstLineW(inf, list.c_str(), nullptr, &c));
  do {
    INFCONTEXT disk{};
    // The file name is the key in the source list, and the first value is the number of its disk.
    ASSERT_TRUE(SetupFindFirstLineW(inf, u"SourceDisksFiles.amd64", field(c, 1).c_str(), &disk))
        << plat::ToUtf8(field(c, 1));
    EXPECT_EQ(field(disk, 1), u"1");
  } while (SetupFindNextLine(&c, &c));
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"VX7200_INSTALL", u"LanguageMonitor", &c));
  EXPECT_EQ(field(c, 1), u"Varnex V7200 Language Monitor");
  SetupCloseInfFile(inf);
}

}  // namespace
