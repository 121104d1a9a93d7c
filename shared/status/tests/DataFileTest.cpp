/*
 * Tests the shared data file through real profile calls on the test machine: its path, its number
 * and text formats, and above all that one printer's writes never cost another printer a key. The
 * fixture sets the path and folders before each test, and its helpers read the file directly, so
 * that most results are checked without the readers under test. A writer that fails on demand
 * counts the tries.
 */
#include "shared/status/DataFile.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace {

class DataFileTest : public plat::MachineTest {
 protected:
  void SetUp() override { ASSERT_TRUE(InitDataFilePath(TRUE)); }
  // The default "<absent>" tells a missing key from one that is present but empty.
  static std::u16string Key(const char16_t* section, const char16_t* key) {
    WCHAR text[128] = {};
    GetPrivateProfileStringW(section, key, u"<absent>", text, 128, DataFilePath);
    return text;
  }
  static std::vector<std::u16string> Sections() {
    WCHAR names[1024] = {};
    DWORD n = GetPrivateProfileSectionNamesW(names, 1024, DataFilePath);
    std::vector<std::u16string> out;
    // The names arrive as one block, each closed by a zero. Stepping by the length plus one skips
    // both: "Office" moves i by 7.
    for (DWORD i = 0; i < n; i += static_cast<DWORD>(out.back().size()) + 1) out.emplace_back(names + i);
    return out;
  }
  // Two printers' sections, as two monitors leave them.
  static void TwoPrinters() {
    WriteDataKey(u"Varnex V7200", u"Status", u"8");
    WriteDataKey(u"Varnex V7200", u"TonerRemain", u"40");
    WriteDataKey(u"Office", u"Status", u"128");
    WriteDataKey(u"Office", u"PortName", u"IP_10.0.0.7");
  }
};

TEST_F(DataFileTest, TheMonitorMakesTheFoldersThePopUpOnlyNamesThem) {
  EXPECT_EQ(std::u16string(DataFilePath), u"C:\\ProgramData\\Varnex\\vx7200\\vx7200sm.dat");
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\Varnex\\vx7200"), FILE_ATTRIBUTE_DIRECTORY);
  // SetUp made both folders, so they are removed before the second call can prove that it creates
  // none. The inner one goes first, since only an empty folder can be removed.
  ASSERT_TRUE(RemoveDirectoryW(u"C:\\ProgramData\\Varnex\\vx7200"));
  ASSERT_TRUE(RemoveDirectoryW(u"C:\\ProgramData\\Varnex"));
  ASSERT_TRUE(InitDataFilePath(FALSE));
  EXPECT_EQ(std::u16string(DataFilePath), u"C:\\ProgramData\\Varnex\\vx7200\\vx7200sm.dat");
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\Varnex"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DataFileTest, KeysAreDecimalTextAndAnEmptySectionReadsAsZero) {
  WriteDataNumber(u"P", u"Status", 128);
  WriteDataNumber(u"P", u"ValueCode", 132);
  WriteDataKey(u"P", u"TonerLow", u"");
  EXPECT_EQ(Key(u"P", u"Status"), u"128");
  EXPECT_EQ(ReadDataNumber(u"P", u"ValueCode"), 132u);
  EXPECT_EQ(ReadDataNumber(u"P", u"TonerLow"), 0u);
  for (const char16_t* key : {u"Status", u"ValueCode", u"ShowDlgAgain", u"TonerLow", u"RunMode", u"PortType"})
    EXPECT_EQ(ReadDataNumber(u"Empty printer", key), 0u);
  // The buffer starts with an x, so the zero found later shows that the call really wrote to it.
  WCHAR text[8] = {u'x'};
  EXPECT_EQ(ReadDataText(u"Empty printer", u"TonerRemain", text, 8), 0u);
  EXPECT_EQ(text[0], 0);
}

TEST_F(DataFileTest, AReadOnlyFileIsWrittenAgainWithEveryOtherSectionKept) {
  TwoPrinters();
  ASSERT_TRUE(SetFileAttributesW(DataFilePath, FILE_ATTRIBUTE_READONLY));
  // Proves that the attribute blocks a plain write; the next call can then succeed only by
  // clearing it.
  ASSERT_FALSE(WritePrivateProfileStringW(u"Office", u"Status", u"1", DataFilePath));
  WriteDataKey(u"Office", u"Status", u"1");
  EXPECT_EQ(Key(u"Office", u"Status"), u"1");
  EXPECT_EQ(Key(u"Office", u"PortName"), u"IP_10.0.0.7");
  EXPECT_EQ(Key(u"Varnex V7200", u"Status"), u"8");
  EXPECT_EQ(Key(u"Varnex V7200", u"TonerRemain"), u"40");
  EXPECT_EQ(GetFileAttributesW(DataFilePath) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(DataFileTest, AFileThatStaysUnwritableLosesOnlyTheOneKey) {
  TwoPrinters();
  // Held open without sharing by someone else: no write can replace it, and nothing may delete it.
  HANDLE held = CreateFileW(DataFilePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // All six tries fail while the handle is open, and the function returns without reporting it.
  // The checks after it show that the file came through whole.
  WriteShowDlgAgain(u"Office", DataFilePath);
  CloseHandle(held);
  EXPECT_EQ(Key(u"Office", u"ShowDlgAgain"), u"<absent>");
  EXPECT_EQ(Key(u"Office", u"PortName"), u"IP_10.0.0.7");
  EXPECT_EQ(Key(u"Varnex V7200", u"TonerRemain"), u"40");
  // The same call succeeds once the handle is closed, so the earlier failure came from the open
  // handle alone.
  WriteShowDlgAgain(u"Office", DataFilePath);
  EXPECT_EQ(Key(u"Office", u"ShowDlgAgain"), u"1");
}

// A writer that fails a set number of times before it writes.
int gFailuresLeft = 0;
// This state is global because DataFileWriter is a plain function pointer and can carry none. The
// test resets the two counters before each case.
int gCalls = 0;
DWORD gAttributesAtLastCall = 0;
BOOL WINAPI FlakyWriter(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path) {
  ++gCalls;
  // Taken before the write, so it records the attributes this try found.
  gAttributesAtLastCall = GetFileAttributesW(path);
  if (gFailuresLeft > 0) {
    --gFailuresLeft;
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return WritePrivateProfileStringW(section, key, value, path);
}

// The number of calls is the failures plus one, but at most six. Four failures leave the fifth try
// to write. Five use up the whole loop, and the sixth try, made after the attributes are reset,
// writes. With six failures that one fails too and the key stays absent.
TEST_F(DataFileTest, FiveTriesInARowThenTheReadOnlyAttributeGoesAndOneMore) {
  struct Case {
    int failures;
    int calls;
    bool written;
    bool attributeCleared;
  } cases[] = {
      {0, 1, true, false}, {1, 2, true, false}, {4, 5, true, false},
      {5, 6, true, true},  {6, 6, false, true}, {50, 6, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    TwoPrinters();
    // A null value removes the key, so what an earlier case wrote cannot pass for this case's
    // result.
    WritePrivateProfileStringW(u"Office", u"RunMode", nullptr, DataFilePath);
    // The hidden attribute is a marker: a write that succeeds within five tries must still find
    // it, while the sixth call must find plain attributes.
    SetFileAttributesW(DataFilePath, FILE_ATTRIBUTE_HIDDEN);
    gFailuresLeft = c.failures;
    gCalls = 0;
    WriteDataKeyAt(DataFilePath, u"Office", u"RunMode", u"1", FlakyWriter);
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(gAttributesAtLastCall == FILE_ATTRIBUTE_NORMAL, c.attributeCleared);
    EXPECT_EQ(Key(u"Office", u"RunMode"), c.written ? u"1" : u"<absent>");
    EXPECT_EQ(Key(u"Varnex V7200", u"TonerRemain"), u"40");  // never lost
  }
}

// Both printers get the same keys with the same value, so a key emptied in the wrong section would
// show at once.
TEST_F(DataFileTest, AMonitorsEndEmptiesOnlyItsOwnPrintersKeys) {
  const char16_t* keys[] = {u"TonerLow",     u"TonerRemain",       u"Status",   u"ValueCode",
                            u"ShowDlgAgain", u"TonerStatusChange", u"PortName", u"RunMode"};
  for (const char16_t* key : keys) {
    WriteDataKey(u"Varnex V7200", key, u"1");
    WriteDataKey(u"Office", key, u"1");
  }
  WriteDataKey(u"Varnex V7200", u"PortType", u"1");
  EmptyPrinterKeys(u"Varnex V7200");
  for (const char16_t* key : keys) {
    // An empty text and not "<absent>" is expected here, because the keys are emptied and not
    // removed.
    EXPECT_EQ(Key(u"Varnex V7200", key), u"") << plat::ToUtf8(key);
    EXPECT_EQ(Key(u"Office", key), u"1") << plat::ToUtf8(key);
  }
  EXPECT_EQ(Key(u"Varnex V7200", u"PortType"), u"1");  // not one of the monitor's keys
  EXPECT_EQ(Sections(), (std::vector<std::u16string>{u"Varnex V7200", u"Office"}));
}

// Four threads write 25 keys each, every thread to its own section of the one file. A write that
// put back an old copy of the file would drop keys of the other threads. The values differ
// throughout, from 0 up to 324 for writer 3 and key 24, so a number that lands under the wrong key
// is noticed.
TEST_F(DataFileTest, WritersOfSeveralPrintersAtOnceLoseNoKey) {
  constexpr int kWriters = 4, kKeys = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([w] {
      std::u16string section = u"Printer " + plat::FromUtf8(std::to_string(w));
      for (int k = 0; k < kKeys; ++k) {
        std::u16string key = u"Key" + plat::FromUtf8(std::to_string(k));
        WriteDataNumber(section.c_str(), key.c_str(), w * 100 + k);
      }
    });
  // Reading starts only after all writers have ended, so the checks see the final file.
  for (std::thread& t : writers) t.join();
  for (int w = 0; w < kWriters; ++w) {
    std::u16string section = u"Printer " + plat::FromUtf8(std::to_string(w));
    for (int k = 0; k < kKeys; ++k) {
      std::u16string key = u"Key" + plat::FromUtf8(std::to_string(k));
      EXPECT_EQ(ReadDataNumber(section.c_str(), key.c_str()), static_cast<UINT>(w * 100 + k));
    }
  }
}

}  // namespace
