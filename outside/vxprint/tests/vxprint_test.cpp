// The print processor through the machine's spooler: its data types in two calls, and its own
// exports' answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outside/vxprint/PrintProcessor.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;

// Kept as mutable strings because the spooler calls take LPWSTR, so data() has to yield a writable
// pointer.
std::u16string kEnv = u"Windows x64";
std::u16string kName = u"Varnex Print Processor";

// Each test gets the processor by two routes: registered with the spooler under kName, and loaded
// directly so that Export can call its functions without the spooler in between.
class VxPrint : public plat::MachineTest {
 protected:
  void SetUp() override {
    fs::path dir = plat::DriveRoot() / "Windows/System32/spool/prtprocs/x64";
    fs::create_directories(dir);
    fs::copy_file(plat::BuildDir() / "package/x64/vxprint.dll", dir / "vxprint.dll");
    std::u16string dll = u"vxprint.dll";
    ASSERT_TRUE(AddPrintProcessorW(nullptr, kEnv.data(), dll.data(), kName.data())) << GetLastError();
    module_ = LoadLibraryW(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\vxprint.dll");
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp has failed, and one test frees the library
    // itself, so module_ may be null here.
    if (module_) FreeLibrary(module_);
  }
  template <typename F>
  F Export(const char* name) {
    auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; callers check the pointer before they use it.
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  HMODULE module_ = nullptr;
};

TEST_F(VxPrint, SpoolerAsksTheProcessorForItsDatatypesInTwoCalls) {
  // count starts at 7 so that the later check for 0 proves the failing call wrote to it.
  DWORD needed = 0, count = 7;
  SetLastError(0);
  EXPECT_FALSE(EnumPrintProcessorDatatypesW(nullptr, kName.data(), 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(count, 0u);
  // The 8 bytes are "RAW" and its terminator: four UTF-16 units of two bytes.
  ASSERT_EQ(needed, sizeof(DATATYPES_INFO_1W) + 8);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumPrintProcessorDatatypesW(nullptr, kName.data(), 1, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  LPWSTR type = reinterpret_cast<DATATYPES_INFO_1W*>(buffer.data())->pName;
  EXPECT_EQ(std::u16string(type), u"RAW");
  // The name has to lie in the caller's buffer, behind the record and with all of its 8 bytes
  // before the end.
  EXPECT_GE(reinterpret_cast<BYTE*>(type), buffer.data() + sizeof(DATATYPES_INFO_1W));
  EXPECT_LE(reinterpret_cast<BYTE*>(type) + 8, buffer.data() + buffer.size());

  // The buffer is already large enough, so each failure comes from the level or the name and not
  // from the size.
  struct Case {
    std::u16string name;
    DWORD level;
    DWORD error;
  } cases[] = {{kName, 2, ERROR_INVALID_LEVEL}, {u"No Such Processor", 1, ERROR_UNKNOWN_PRINTPROCESSOR}};
  for (Case& c : cases) {
    EXPECT_FALSE(EnumPrintProcessorDatatypesW(nullptr, c.name.data(), c.level, buffer.data(), needed, &needed, &count));
    EXPECT_EQ(GetLastError(), c.error) << c.level;
  }
}

TEST_F(VxPrint, RegisteredUntilDeleted) {
  auto listed = [] {
    DWORD needed = 0, count = 0;
    EnumPrintProcessorsW(nullptr, kEnv.data(), 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(EnumPrintProcessorsW(nullptr, kEnv.data(), 1, buffer.data(), needed, &needed, &count));
    auto* rows = reinterpret_cast<PRINTPROCESSOR_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      if (std::u16string(rows[i].pName) == kName) return true;
    return false;
  };
  EXPECT_TRUE(listed());
  std::u16string dll = u"vxprint.dll";
  // A second registration under the same name has to be refused, leaving the first for the
  // deletion below.
  EXPECT_FALSE(AddPrintProcessorW(nullptr, kEnv.data(), dll.data(), kName.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED));
  ASSERT_TRUE(DeletePrintProcessorW(nullptr, kEnv.data(), kName.data()));
  EXPECT_FALSE(listed());
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumPrintProcessorDatatypesW(nullptr, kName.data(), 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTPROCESSOR));
}

TEST_F(VxPrint, ProcessorWhoseLibraryIsGoneFailsWithTheLoadError) {
  // The test's own reference goes before the file does, and the null keeps TearDown from freeing
  // the module twice.
  FreeLibrary(module_);
  module_ = nullptr;
  fs::remove(plat::DriveRoot() / "Windows/System32/spool/prtprocs/x64/vxprint.dll");
  DWORD needed = 0, count = 0;
  // With 8-byte pointers the answer needs only 16 bytes, so a short buffer cannot be what makes
  // the call fail.
  BYTE buffer[64];
  EXPECT_FALSE(EnumPrintProcessorDatatypesW(nullptr, kName.data(), 1, buffer, sizeof buffer, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(VxPrint, CapabilitiesOfRawOnly) {
  using Caps = DWORD(WINAPI*)(LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD);
  auto caps = Export<Caps>("GetPrintProcessorCapabilities");
  ASSERT_NE(caps, nullptr);
  PRINTPROCESSOR_CAPS_1 out{};
  DWORD needed = 0;
  // The data type is matched without regard to case, and one byte too few is refused. The needed
  // size is reported in every row, even where the data type is rejected.
  struct Case {
    std::u16string datatype;
    DWORD size;
    DWORD status;
  } cases[] = {{u"RAW", sizeof out, ERROR_SUCCESS},
               {u"raw", sizeof out, ERROR_SUCCESS},
               {u"RAW", sizeof out - 1, ERROR_INSUFFICIENT_BUFFER},
               {u"NT EMF 1.008", sizeof out, ERROR_INVALID_DATATYPE}};
  for (Case& c : cases) {
    EXPECT_EQ(caps(c.datatype.data(), 0, reinterpret_cast<LPBYTE>(&out), c.size, &needed), c.status);
    EXPECT_EQ(needed, sizeof out);
  }
  // Only the first two rows fill the record; the failing ones leave it as it was.
  EXPECT_EQ(out.dwLevel, 1u);
  EXPECT_EQ(out.dwNupOptions, 1u);
  EXPECT_EQ(out.dwNumberOfCopies, 1u);
}

TEST_F(VxPrint, OpenNeedsRawAndAPrinterAndHandlesAreChecked) {
  using Open = HANDLE(WINAPI*)(LPWSTR, PPRINTPROCESSOROPENDATA);
  using Control = BOOL(WINAPI*)(HANDLE, DWORD);
  using Close = BOOL(WINAPI*)(HANDLE);
  auto open = Export<Open>("OpenPrintProcessor");
  auto control = Export<Control>("ControlPrintProcessor");
  auto close = Export<Close>("ClosePrintProcessor");
  ASSERT_TRUE(open && control && close);
  std::u16string printer = u"Nobody's Printer", raw = u"RAW", emf = u"NT EMF 1.008";
  PRINTPROCESSOROPENDATA data{};
  data.JobId = 3;
  // The printer does not exist either, so this error shows that the data type is checked before
  // the printer is opened.
  data.pDatatype = emf.data();
  EXPECT_EQ(open(printer.data(), &data), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATATYPE));
  data.pDatatype = raw.data();
  EXPECT_EQ(open(printer.data(), &data), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // Not null, but its value 0 is not the processor's signature, so the signature check has to
  // reject it.
  int notAProcessor = 0;
  EXPECT_FALSE(control(&notAProcessor, JOB_CONTROL_PAUSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(close(nullptr));
}

TEST_F(VxPrint, VersionRecordNamesTheProcessor) {
  LPCWSTR path = u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\vxprint.dll";
  DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
  void* text = nullptr;
  UINT length = 0;
  // 0409 is US English and 04B0 is code page 1200, Unicode. The text returned points into block,
  // which must outlive its use.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileDescription", &text, &length));
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(text)), kName);
}

}  // namespace
