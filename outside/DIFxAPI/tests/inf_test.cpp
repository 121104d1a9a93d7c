// Reading INF texts: sections, keys, quoted values, strings, models, and the errors of bad files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "outside/DIFxAPI/Inf.h"

namespace {

// The Inf comes back even when parsing fails, so a caller must look at status before relying on
// its contents. The size is passed explicitly because the text may hold zero bytes, as the output
// of Utf16 does.
difx::Inf Parse(const std::string& text, DWORD* status) {
  difx::Inf inf;
  *status = difx::ParseInf(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &inf);
  return inf;
}

const std::string kVersion = "[Version]\nSignature=\"$Windows NT$\"\n";

// Builds little-endian UTF-16 by hand: the byte order mark FF FE, then each character followed by
// a zero byte, so 'A' becomes 41 00. This is right for ASCII input only.
std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(Inf, StatusOfEachKindOfFile) {
  struct Case {
    std::string text;
    DWORD status;
  } cases[] = {
      {kVersion, ERROR_SUCCESS},
      {"[version]\r\nsignature = $CHICAGO$ ; old style\r\n", ERROR_SUCCESS},
      {"", difx::kErrorWrongInfStyle},
      {"[Version]\nSignature=\"$Windows 95$\"\n", difx::kErrorWrongInfStyle},
      {kVersion + "[Broken\n", difx::kErrorBadSectionNameLine},
      {kVersion + "[" + std::string(300, 'a') + "]\n", difx::kErrorSectionNameTooLong},
      {Utf16(kVersion), ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    DWORD status = 0;
    Parse(c.text, &status);
    EXPECT_EQ(status, c.status) << c.text.substr(0, 40);
  }
}

TEST(Inf, ValuesQuotesContinuationsAndStrings) {
  DWORD status = 0;
  difx::Inf inf = Parse(kVersion +
                            "[Install]\n"
                            "DriverFile = \"a;b.dll\" ; the quote keeps the semicolon\n"
                            "LanguageMonitor=%Mon%,lm.dll\n"
                            "CopyFiles=ONE,\\\n"
                            "  TWO\n"
                            "Literal=100%%\n"
                            "Unknown=%Nope%\n"
                            "[strings]\n"
                            "Mon=\"My, Monitor\"\n",
                        &status);
  ASSERT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(inf.Value(u"install", u"driverfile"), u"a;b.dll");
  // Value returns the first value of the entry, so lm.dll is left out. The comma inside the
  // expanded string does not split it.
  EXPECT_EQ(inf.Value(u"Install", u"LanguageMonitor"), u"My, Monitor");
  EXPECT_EQ(inf.Value(u"Install", u"Literal"), u"100%");
  // A name absent from [strings] stays as written, percent signs included.
  EXPECT_EQ(inf.Value(u"Install", u"Unknown"), u"%Nope%");
  const difx::InfSection* s = inf.Find(u"Install");
  ASSERT_NE(s, nullptr);
  // Five lines, not six: the backslash joins TWO to the CopyFiles entry, which therefore sits at
  // index 2 with two values.
  ASSERT_EQ(s->lines.size(), 5u);
  EXPECT_EQ(s->lines[2].values, (std::vector<std::u16string>{u"ONE", u"TWO"}));
  EXPECT_TRUE(inf.Value(u"Missing", u"Key").empty());
}

TEST(Inf, ModelsComeFromTheX64SectionWhenTheMakerNamesOne) {
  DWORD status = 0;
  difx::Inf inf = Parse(kVersion +
                            "[Manufacturer]\n%Maker%=Models,NTamd64\nOther=Plain\n"
                            "[Models]\nOld = OLD,USBPRINT\\Old\n"
                            "[Models.NTamd64]\n%Name% = INSTALL,USBPRINT\\New_series,COMPAT\\New\nNoIds = ONLY\n"
                            "[Plain]\nPlain Model = PLAIN,ID\\Plain\n"
                            "[Strings]\nMaker=Varnex\nName=\"Varnex New\"\n",
                        &status);
  ASSERT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  auto models = difx::Models(inf);
  // [Models] is passed over because its maker names NTamd64, and NoIds is dropped because it has
  // no hardware id, which leaves one model from [Models.NTamd64] and one from [Plain].
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].description, u"Varnex New");
  EXPECT_EQ(models[0].installSection, u"INSTALL");
  EXPECT_EQ(models[0].ids, (std::vector<std::u16string>{u"USBPRINT\\New_series", u"COMPAT\\New"}));
  EXPECT_EQ(models[1].description, u"Plain Model");
}

}  // namespace

namespace {

// The package's own INF: every model installs from the one section, whose files all have a disk.
TEST(Inf, ThePackageInfNamesEveryModelAndTheDiskOfEveryFile) {
  // If the file can't be opened, text stays empty and the parser reports kErrorWrongInfStyle, so
  // the status assertion below stops the test.
  std::ifstream in(std::string(VX_SETUP_DATA) + "/vx7200.inf", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD status = 0;
  difx::Inf inf = Parse(text, &status);
  ASSERT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  auto models = difx::Models(inf);
  ASSERT_EQ(models.size(), 10u);
  for (const auto& m : models) {
    EXPECT_EQ(m.installSection, u"VX7200_INSTALL");
    ASSERT_EQ(m.ids.size(), 1u);
    // With start position 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(m.ids[0].rfind(u"USBPRINT\\Varnex", 0), 0u);
  }
  const difx::InfSection* files = inf.Find(inf.Value(u"VX7200_INSTALL", u"CopyFiles"));
  ASSERT_NE(files, nullptr);
  // The first value on each line is the file name, which is then the key in
  // SourceDisksFiles.amd64; at(0) throws if a line has no value.
  for (const auto& f : files->lines) EXPECT_EQ(inf.Value(u"SourceDisksFiles.amd64", f.values.at(0)), u"1");
  EXPECT_EQ(inf.Expand(u"%LanguageMonitor%"), u"Varnex V7200 Language Monitor");
}

}  // namespace
