#include "ui/DllModule.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/debug.h"
#include "ui/PrinterData.h"
#include "ui/tests/UiTestSupport.h"

namespace {

using Module = uitest::UiTest;

TEST_F(Module, TextsWithTheirFallback) {
  HMODULE library = LoadLanguageLibrary();
  ASSERT_NE(library, nullptr);
  struct Case {
    HMODULE library;
    UINT id;
    int capacity;
    std::u16string text;
    int length;
  } cases[] = {
      {library, 202, 64, u"Default Settings", 16},
      {library, 202, 8, u"Default", 7},  // cut by LoadStringW
      {library, 9999, 64, u"id:9999 missing!", 16},  // no such string in the library
      {nullptr, 5005, 64, u"id:5005 missing!", 16},
      {nullptr, 5005, 16, u"", 0},  // the fallback does not fit
  };
  for (const Case& c : cases) {
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    EXPECT_EQ(LoadUiString(c.library, c.id, buffer, c.capacity), c.length) << c.id << " " << c.capacity;
    EXPECT_EQ(std::u16string(buffer), c.text);
    if (c.capacity < 64) {
      EXPECT_EQ(buffer[c.capacity], u'x') << "nothing past the buffer";
    }
  }
  FreeLibrary(library);
}

TEST_F(Module, HostProgramByFileName) {
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  std::u16string self(path);
  std::u16string name = self.substr(self.find_last_of(u"\\/:") + 1);
  for (char16_t& c : name) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
  EXPECT_TRUE(IsHostProcess(name.c_str()));
  EXPECT_FALSE(IsHostProcess(u"MSPUB.EXE"));
  EXPECT_FALSE(IsHostProcess(u"printfilterpipelinesvc.exe"));
  EXPECT_FALSE(IsHostProcess(nullptr));
}

TEST_F(Module, TraceGrowsItsBufferAndCutsBeyondTheLast) {
  plat::DebugCapture capture;
  EXPECT_EQ(DebugTrace("Registry_GetHL fail, level:%d, error code is %d\n", 2, 6), 1);
  std::string long_text(300000, 'a');
  EXPECT_EQ(DebugTrace("%s", long_text.c_str()), 1);
  std::string too_long(600000, 'b');
  EXPECT_EQ(DebugTrace("%s", too_long.c_str()), 0);
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Registry_GetHL fail, level:2, error code is 6\n");
  EXPECT_EQ(lines[1].size(), 300000u);
  EXPECT_EQ(lines[2].size(), 524287u);
  // The printer information of a handle that is none is traced so.
  EXPECT_EQ(GetPrinterInfo(nullptr), nullptr);
  EXPECT_TRUE(capture.Contains("Registry_GetHL fail, level:2, error code is 6\n"));
}

}  // namespace

namespace {

TEST_F(Module, OsGenerations) {
  struct Case {
    const char* major;
    const char* minor;
    int generation;
  } cases[] = {{"5", "1", 0}, {"6", "0", 1}, {"6", "1", 2}, {"6", "3", 2}, {"10", "0", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::SetMachineSetting("os.major", c.major));
    ASSERT_TRUE(plat::SetMachineSetting("os.minor", c.minor));
    EXPECT_EQ(GetOsGeneration(), c.generation) << c.major << "." << c.minor;
  }
}

TEST_F(Module, FolderOfAPath) {
  struct Case {
    std::u16string path;
    std::u16string folder;
  } cases[] = {{u"C:\\Varnex\\form\\page.bmp", u"C:\\Varnex\\form\\"}, {u"C:/a/b.txt", u"C:/a/"},
               {u"C:\\Folder\\", u"C:\\Folder\\"}, {u"plain.bmp", u""}, {u"", u""}};
  for (Case c : cases) {
    RemoveFileName(c.path.data());
    EXPECT_EQ(std::u16string(c.path.c_str()), c.folder);
  }
}

TEST_F(Module, OemConversionStaysInItsBuffer) {
  struct Case {
    const char16_t* input;
    size_t bytes;
    BOOL whole;
    std::string output;
  } cases[] = {
      {u"Form 1", 7, TRUE, "Form 1"},
      {u"Form 1", 6, FALSE, "Form "},
      {u"Form 1", 1, FALSE, ""},
      {u"Gr\u00FC\u00DFe", 16, TRUE, "Gr\x81\xE1" "e"},  // code page 437
      {u"\u4E2D", 4, TRUE, "?"},
      {u"", 1, TRUE, ""},
  };
  for (const Case& c : cases) {
    std::string buffer(c.bytes + 4, '#');
    EXPECT_EQ(WideToOemString(buffer.data(), c.bytes, c.input), c.whole) << c.output;
    EXPECT_EQ(std::string(buffer.c_str()), c.output);
    EXPECT_EQ(buffer.substr(c.bytes), "####") << "nothing past the buffer";
  }
  char none[1] = {'#'};
  EXPECT_FALSE(WideToOemString(none, 0, u"x"));
  EXPECT_EQ(none[0], '#');
}

}  // namespace
