#include "ui/PrinterData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/tests/DriverInstall.h"
#include "win/registry.h"

namespace {

using uitest::ReadAt;

class PrinterData : public uitest::InstalledDriver {
 protected:
  void TearDown() override {
    if (printer_handle_) ClosePrinter(printer_handle_);
  }
  HANDLE Printer() {
    if (!printer_handle_) printer_handle_ = Open();
    return printer_handle_;
  }
  DWORD RawSet(const char16_t* name, DWORD type, const void* data, DWORD size) {
    return SetPrinterDataW(Printer(), const_cast<LPWSTR>(name), type,
                           static_cast<LPBYTE>(const_cast<void*>(data)), size);
  }
  std::vector<BYTE> RawGet(const std::u16string& name) {
    DWORD type = 0, needed = 0;
    GetPrinterDataW(Printer(), const_cast<LPWSTR>(name.c_str()), &type, nullptr, 0, &needed);
    std::vector<BYTE> out(needed);
    if (GetPrinterDataW(Printer(), const_cast<LPWSTR>(name.c_str()), &type, out.data(), needed, &needed) !=
        ERROR_SUCCESS)
      out.clear();
    return out;
  }
  HANDLE printer_handle_ = nullptr;
};

TEST_F(PrinterData, PerUserNamesCarryTheUserName) {
  struct Case {
    const char* user;
    std::u16string suffix;
  } cases[] = {{"alice", u"alice"}, {"a-user-name-of-forty-characters-in-all!!", u"a-user-name-of-forty-characters"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::SetMachineSetting("user.name", c.user));
    WCHAR suffix[32];
    GetUserNameSuffix(suffix);
    EXPECT_EQ(std::u16string(suffix), c.suffix);
    const BYTE data[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(SavePrinterDataBlob(Printer(), data, sizeof data, kPrinterDataUserDevmode));
    EXPECT_EQ(RawGet(u"PrivateDevmodeDataSize" + c.suffix), (std::vector<BYTE>{5, 0, 0, 0}));
    EXPECT_EQ(RawGet(u"PrivateDevmodeData" + c.suffix), (std::vector<BYTE>{1, 2, 3, 4, 5}));
    DWORD size = 0;
    BYTE* back = LoadPrinterDataBlob(Printer(), &size, kPrinterDataUserDevmode);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<BYTE>(back, back + size), (std::vector<BYTE>{1, 2, 3, 4, 5}));
    FreePrinterDataBlob(back);
  }
}

TEST_F(PrinterData, LoadTrustsTheSizeOnlyWhenTheDataHoldsIt) {
  const BYTE data[6] = {9, 8, 7, 6, 5, 4};
  struct Case {
    const char* name;
    DWORD size;
    DWORD dataBytes;
    bool loads;
  } cases[] = {{"in step", 6, 6, true}, {"size 0", 0, 6, false}, {"data shorter", 6, 4, false},
               {"data longer", 4, 6, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(RawSet(u"PrinterDataSize", REG_DWORD, &c.size, 4), 0u);
    ASSERT_EQ(RawSet(u"PrinterData", REG_BINARY, data, c.dataBytes), 0u);
    BYTE* blob = LoadPrinterDataBlob(Printer(), nullptr, kPrinterDataVersion);
    EXPECT_EQ(blob != nullptr, c.loads) << c.name;
    FreePrinterDataBlob(blob);
  }
  EXPECT_EQ(LoadPrinterDataBlob(Printer(), nullptr, 1), nullptr);  // no such kind
  // Without write access nothing is written, and the pair stays as it was.
  HANDLE reader = Open(PRINTER_ACCESS_USE);
  EXPECT_FALSE(SavePrinterDataBlob(reader, data, 2, kPrinterDataVersion));
  ClosePrinter(reader);
  EXPECT_EQ(RawGet(u"PrinterDataSize"), (std::vector<BYTE>{4, 0, 0, 0}));
}

TEST_F(PrinterData, UpgradeOfStoredRecords) {
  struct Case {
    const char* name;
    std::vector<BYTE> stored;  // empty: no value at all
    std::vector<BYTE> after;
  } cases[] = {
      {"missing", {}, {0x00, 0x06, 8, 0, 0, 0, 0, 0}},
      {"older, size field 6", {0x00, 0x05, 6, 0, 0xA1, 0xA2, 0xA3, 0xA4}, {0x00, 0x06, 8, 0, 0xA1, 0xA2, 0, 0}},
      {"current, unchanged", {0x00, 0x06, 8, 0, 1, 2, 3, 4}, {0x00, 0x06, 8, 0, 1, 2, 3, 4}},
      {"older and only three bytes", {0x00, 0x05, 0xFF}, {0x00, 0x06, 8, 0, 0, 0, 0, 0}},
      {"older with a size field beyond the record", {0x00, 0x01, 0xFF, 0x7F, 5, 6}, {0x00, 0x06, 8, 0, 5, 6, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeletePrinterDataW(Printer(), const_cast<LPWSTR>(u"PrinterDataSize"));
    DeletePrinterDataW(Printer(), const_cast<LPWSTR>(u"PrinterData"));
    if (!c.stored.empty()) {
      ASSERT_TRUE(SavePrinterDataBlob(Printer(), c.stored.data(), static_cast<DWORD>(c.stored.size()),
                                      kPrinterDataVersion));
    }
    ASSERT_TRUE(UpgradePrinterData(Printer()));
    EXPECT_EQ(RawGet(u"PrinterData"), c.after);
    EXPECT_EQ(RawGet(u"PrinterDataSize"), (std::vector<BYTE>{8, 0, 0, 0}));
  }
}

TEST_F(PrinterData, PrinterInformation) {
  PRINTER_INFO_2W* info = GetPrinterInfo(Printer());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::u16string(info->pDriverName), driverName_);
  FreePrinterDataBlob(reinterpret_cast<BYTE*>(info));
  EXPECT_EQ(GetPrinterInfo(nullptr), nullptr);
}

}  // namespace
