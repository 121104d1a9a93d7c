#include <cstring>

#include "plat/debug.h"
#include "platform/spooler/tests/fixture.h"

namespace spooltest {
namespace {

using Routing = Spooler;

TEST_F(Routing, InstallingAndRemovingTellTheDriver) {
  plat::DebugCapture capture;
  Install();
  HANDLE h = Open(u"Office");
  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);
  ASSERT_TRUE(DeletePrinterDriverW(nullptr, nullptr, driverName_.data()));
  std::vector<std::string> lines;
  for (auto& l : capture.Lines())
    if (l.rfind("testui:", 0) == 0) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "testui: DriverEvent Test Printer 1",
                       "testui: PrinterEvent Office 3",
                       "testui: PrinterEvent Office 4",
                       "testui: DriverEvent  2",
                   }));
}

TEST_F(Routing, TheNewPrinterIsPreparedByItsDriverThroughTheSpooler) {
  Install();
  HANDLE h = Open(u"Office", PRINTER_ACCESS_USE);
  DWORD type = 0, value = 0, need = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Initialized"), &type, reinterpret_cast<LPBYTE>(&value), 4, &need), 0u);
  EXPECT_EQ(value, 1u);
  ClosePrinter(h);
}

TEST_F(Routing, DocumentPropertiesThroughTheDriver) {
  Install();
  std::u16string name = u"Office";
  LONG size = DocumentPropertiesW(nullptr, nullptr, name.data(), nullptr, nullptr, 0);
  ASSERT_EQ(size, static_cast<LONG>(sizeof(DEVMODEW) + 8));
  std::vector<BYTE> out(size), in(size);
  auto* dmIn = reinterpret_cast<DEVMODEW*>(in.data());
  dmIn->dmSize = sizeof(DEVMODEW);
  dmIn->dmFields = DM_COPIES;
  dmIn->dmCopies = 3;
  HANDLE h = Open(name, PRINTER_ACCESS_USE);
  struct Case {
    DWORD mode;
    SHORT copies;
  } cases[] = {{DM_OUT_BUFFER, 1}, {DM_IN_BUFFER | DM_OUT_BUFFER, 3}};
  for (const auto& c : cases) {
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<DEVMODEW*>(out.data()), dmIn, c.mode), IDOK);
    auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
    EXPECT_EQ(dm->dmCopies, c.copies) << c.mode;
    EXPECT_EQ(std::u16string(dm->dmDeviceName), name);
    EXPECT_EQ(std::memcmp(out.data() + sizeof(DEVMODEW), "TEST", 4), 0);
  }
  EXPECT_LT(DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                                DM_IN_PROMPT | DM_OUT_BUFFER),
            0);
  // This driver refuses to make a sheet (its DrvDocumentPropertySheets answers -1 with one).
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
  EXPECT_LT(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(u"Nobody"), nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  ClosePrinter(h);
}

TEST_F(Routing, DeviceCapabilitiesThroughTheDriver) {
  Install();
  HANDLE admin = Open(u"Office");
  DWORD two = 2;
  ASSERT_EQ(SetPrinterDataW(admin, const_cast<LPWSTR>(u"Duplex"), REG_DWORD, reinterpret_cast<LPBYTE>(&two), 4), 0u);
  ClosePrinter(admin);
  struct Case {
    WORD cap;
    int answer;
  } cases[] = {{DC_COPIES, 99}, {DC_PAPERS, 2}, {DC_SIZE, static_cast<int>(sizeof(DEVMODEW))}, {DC_DUPLEX, 2},
               {DC_NUP, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(DeviceCapabilitiesW(u"Office", u"FILE:", c.cap, nullptr, nullptr), c.answer) << c.cap;
  WORD papers[2] = {};
  ASSERT_EQ(DeviceCapabilitiesW(u"Office", u"FILE:", DC_PAPERS, reinterpret_cast<LPWSTR>(papers), nullptr), 2);
  EXPECT_EQ(papers[0], 1);
  EXPECT_EQ(papers[1], 9);
  EXPECT_EQ(DeviceCapabilitiesW(u"Nobody", u"FILE:", DC_COPIES, nullptr, nullptr), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(Routing, DocumentEventsAroundADocument) {
  Install();
  HANDLE h = Open(u"Office", PRINTER_ACCESS_USE);
  plat::DebugCapture capture;
  EXPECT_EQ(DocumentEvent(h, nullptr, DOCUMENTEVENT_STARTDOCPRE, 0, nullptr, 0, nullptr), DOCUMENTEVENT_SUCCESS);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), nullptr, nullptr};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);
  EXPECT_EQ(DocumentEvent(h, nullptr, DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job, 0, nullptr), DOCUMENTEVENT_SUCCESS);
  EXPECT_EQ(DocumentEvent(h, nullptr, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr), DOCUMENTEVENT_UNSUPPORTED);
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_TRUE(capture.Contains("testui: DocumentEvent  " + std::to_string(13000 + job)));
  ClosePrinter(h);
}

TEST_F(Routing, TheSpoolerHelpersStepOutOfTheClientsIdentityAndBack) {
  // A driver finds them in "spoolss.dll" by name, as on Windows.
  HMODULE spoolss = LoadLibraryW(u"spoolss.dll");
  ASSERT_NE(spoolss, nullptr);
  EXPECT_NE(GetProcAddress(spoolss, "RevertToPrinterSelf"), nullptr);
  EXPECT_NE(GetProcAddress(spoolss, "ImpersonatePrinterClient"), nullptr);
  FreeLibrary(spoolss);
  HANDLE process = nullptr, client = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process));
  ASSERT_TRUE(DuplicateToken(process, SecurityImpersonation, &client));
  ASSERT_TRUE(ImpersonateLoggedOnUser(client));
  HANDLE saved = RevertToPrinterSelf();
  ASSERT_NE(saved, nullptr) << "the thread was impersonating";
  HANDLE now = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &now)) << "the spooler's own identity";
  ASSERT_TRUE(ImpersonatePrinterClient(saved));
  EXPECT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &now));
  if (now) CloseHandle(now);
  RevertToSelf();
  EXPECT_EQ(RevertToPrinterSelf(), nullptr) << "nothing to step out of";
  CloseHandle(client);
  CloseHandle(process);
}

}  // namespace
}  // namespace spooltest
