// The shell's link object and link files, and the item lists of known folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/shell/links.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

class Links : public plat::MachineTest {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }

  IShellLinkW* NewLink() {
    IShellLinkW* link = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    return link;
  }
  static IPersistFile* FileOf(IShellLinkW* link) {
    IPersistFile* file = nullptr;
    EXPECT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    return file;
  }
  static std::u16string Read(HRESULT (IShellLinkW::*get)(LPWSTR, int), IShellLinkW* link) {
    WCHAR text[1024] = {};
    EXPECT_EQ((link->*get)(text, 1024), S_OK);
    return text;
  }
};

TEST_F(Links, SavedLinkLoadsBackWithEveryField) {
  struct Case {
    const char16_t* path;
    const char16_t* arguments;
    const char16_t* description;
    const char16_t* folder;
    int show;
  } cases[] = {
      {u"C:\\Program Files\\Varnex\\scan.exe", u"\"Varnex V7200 Series\"", u"Scan", u"C:\\Program Files\\Varnex\\", SW_SHOW},
      // A target outside code page 1252 keeps its characters through the Unicode path.
      {u"C:\\Program Files\\\u626b\u63cf\\app.exe", u"", u"", u"", SW_SHOWNORMAL},
      {u"C:\\Windows\\System32\\spool\\drivers\\x64", u" \"-setup\"", u"Help", u"", SW_SHOWMINNOACTIVE},
  };
  for (const Case& c : cases) {
    IShellLinkW* link = NewLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->SetPath(c.path), S_OK);
    EXPECT_EQ(link->SetArguments(c.arguments), S_OK);
    EXPECT_EQ(link->SetDescription(c.description), S_OK);
    EXPECT_EQ(link->SetWorkingDirectory(c.folder), S_OK);
    EXPECT_EQ(link->SetShowCmd(c.show), S_OK);
    IPersistFile* file = FileOf(link);
    EXPECT_EQ(file->IsDirty(), S_OK);
    ASSERT_EQ(file->Save(u"C:\\Users\\User\\Desktop\\a.lnk", TRUE), S_OK);
    EXPECT_EQ(file->IsDirty(), S_FALSE);
    LPOLESTR current = nullptr;
    EXPECT_EQ(file->GetCurFile(&current), S_OK);
    EXPECT_EQ(std::u16string(current), u"C:\\Users\\User\\Desktop\\a.lnk");
    CoTaskMemFree(current);
    file->Release();
    link->Release();

    IShellLinkW* again = NewLink();
    IPersistFile* loader = FileOf(again);
    ASSERT_EQ(loader->Load(u"C:\\users\\user\\desktop\\A.LNK", STGM_READ), S_OK);
    WCHAR path[MAX_PATH] = {};
    EXPECT_EQ(again->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH), S_OK);
    EXPECT_EQ(std::u16string(path), c.path);
    EXPECT_EQ(Read(&IShellLinkW::GetArguments, again), c.arguments);
    EXPECT_EQ(Read(&IShellLinkW::GetDescription, again), c.description);
    EXPECT_EQ(Read(&IShellLinkW::GetWorkingDirectory, again), c.folder);
    int show = -1;
    EXPECT_EQ(again->GetShowCmd(&show), S_OK);
    EXPECT_EQ(show, c.show);
    loader->Release();
    again->Release();
  }
}

TEST_F(Links, FileErrorsAndNoComOnTheThread) {
  IShellLinkW* link = NewLink();
  ASSERT_TRUE(link);
  IPersistFile* file = FileOf(link);
  link->SetPath(u"C:\\x.exe");
  EXPECT_EQ(file->Save(u"C:\\No Such Folder\\a.lnk", TRUE), STG_E_PATHNOTFOUND);
  EXPECT_EQ(file->Load(u"C:\\missing.lnk", STGM_READ), STG_E_FILENOTFOUND);
  std::ofstream(plat::DriveRoot() / "not.lnk") << "plain text, not a link";
  EXPECT_EQ(file->Load(u"C:\\not.lnk", STGM_READ), STG_E_INVALIDHEADER);
  // A failed load keeps what the object held; a new save overwrites an existing file.
  WCHAR path[MAX_PATH];
  link->GetPath(path, MAX_PATH, nullptr, 0);
  EXPECT_EQ(std::u16string(path), u"C:\\x.exe");
  EXPECT_EQ(file->Save(u"C:\\not.lnk", FALSE), S_OK);
  EXPECT_EQ(file->Load(u"C:\\not.lnk", STGM_READ), S_OK);
  EXPECT_EQ(link->Resolve(nullptr, SLR_NO_UI), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  file->Release();
  link->Release();

  CoUninitialize();
  void* none = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &none),
            CO_E_NOTINITIALIZED);
  CoInitialize(nullptr);
}

TEST_F(Links, EveryCutOfALinkFileIsRefused) {
  plat::LinkFields fields;
  fields.path = u"C:\\Program Files\\a.exe";
  fields.arguments = u"\"M\"";
  fields.description = u"d";
  fields.workingDirectory = u"C:\\Program Files\\";
  const std::vector<BYTE> bytes = plat::FormatLinkFile(fields);
  plat::LinkFields back;
  ASSERT_TRUE(plat::ParseLinkFile(bytes.data(), bytes.size(), back));
  EXPECT_EQ(back.path, fields.path);
  // The closing block count may be missing; anything shorter than the strings is not a link.
  size_t strings = bytes.size() - 4;
  for (size_t n = 0; n < strings; ++n) {
    plat::LinkFields cut;
    EXPECT_FALSE(plat::ParseLinkFile(bytes.data(), n, cut)) << n;
  }
}

TEST_F(Links, KnownFolderItemLists) {
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAM_FILES}) {
    LPITEMIDLIST list = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, csidl, &list), S_OK);
    WCHAR fromList[MAX_PATH], direct[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(list, fromList));
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, direct);
    EXPECT_EQ(std::u16string(fromList), std::u16string(direct));
    ILFree(list);
  }
  LPITEMIDLIST list = reinterpret_cast<LPITEMIDLIST>(1);
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x7e, &list), E_INVALIDARG);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
