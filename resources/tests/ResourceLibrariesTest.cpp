// The setup programs' resource libraries: every installer language library with the full string
// table and dialog set, right-to-left ones with the layout and the wizard's bitmaps, the bitmap
// library's pictures, the window classes a language library registers, wlanres's contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;

// The media's files are laid out on the machine as the installer finds them: C:\media with x64 below.
class ResourceLibraries : public plat::MachineTest {
 protected:
  // copy_file throws when the target exists, so each test needs a drive on which these files are
  // not there yet.
  void SetUp() override {
    const fs::path media = plat::BuildDir() / "package";
    fs::create_directories(plat::DriveRoot() / "media/x64");
    fs::copy_file(media / "artpack64.dll", plat::DriveRoot() / "media/artpack64.dll");
    for (const auto& entry : fs::directory_iterator(media / "x64")) {
      std::string name = entry.path().filename().string();
      // rfind with position 0 matches only at the start of the name, so this takes the language
      // libraries and wlanres.dll and leaves the package's other x64 files out.
      if (name.rfind("Instora", 0) == 0 || name == "wlanres.dll")
        fs::copy_file(entry.path(), plat::DriveRoot() / "media/x64" / name);
    }
  }
  // Gives back the one reference that each successful Load took.
  void TearDown() override {
    for (HMODULE m : loaded_) FreeLibrary(m);
  }
  // Takes a path below C:\media and returns null on failure, which the tests check themselves. A
  // test that frees these handles early must also empty loaded_, or TearDown would free them a
  // second time.
  HMODULE Load(const std::u16string& file) {
    HMODULE m = LoadLibraryW((u"C:\\media\\" + file).c_str());
    if (m) loaded_.push_back(m);
    return m;
  }
  std::vector<HMODULE> loaded_;
};

// The suffix completes the file name, so "de" stands for x64\Instorade.dll. rightToLeft decides
// both the layout style expected of the dialogs and whether the library must hold the wizard's
// bitmaps.
struct Language {
  const char16_t* suffix;
  bool rightToLeft;
};
const Language kLanguages[] = {
    {u"zhcn", false}, {u"zhtw", false}, {u"de", false}, {u"tr", false}, {u"enus", false},
    {u"ru", false},   {u"ar", true},    {u"fr", false}, {u"it", false}, {u"esmx", false},
    {u"ja", false},   {u"sv", false},   {u"no", false}, {u"he", true},
};

constexpr WORD kChinesePrc = 0x0804;

// The dialog ids that a language library must hold; a template added to the libraries is checked
// only once it is listed here.
const int kTemplates[] = {102, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 141, 143};

// Reads one string field of a file's version resource, using the first language and code page pair
// that the file declares. A missing file, block or field gives an empty string, so a comparison
// with the expected text fails instead of crashing.
std::u16string Version(const std::u16string& path, const char16_t* field) {
  DWORD handle = 0, size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (!size) return u"";
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return u"";
  WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length))
    return u"";
  WCHAR query[96];
  StringCchPrintfW(query, 96, u"\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], field);
  LPWSTR value = nullptr;
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<LPVOID*>(&value), &length)) return u"";
  // The value points into block, so it is copied into the returned string before block is
  // released.
  return value;
}

TEST_F(ResourceLibraries, EveryLanguageLibraryHoldsEveryStringAndDialog) {
  for (const Language& language : kLanguages) {
    const std::u16string file = std::u16string(u"x64\\Instora") + language.suffix + u".dll";
    // Adds the library's name to each failure message inside the loop, since the checks below
    // report only an id.
    SCOPED_TRACE(plat::ToUtf8(file));
    HMODULE library = Load(file);
    ASSERT_NE(library, nullptr) << GetLastError();
    WCHAR text[1024];
    // The string ids have a gap: the step after 248 goes to 300, so 156 to 248 and 300 to 311 are
    // checked, 105 strings in each library. LoadStringW returns the length, so an empty string
    // counts as missing.
    for (UINT id = 156; id <= 311; id = id == 248 ? 300 : id + 1)
      EXPECT_GT(LoadStringW(library, id, text, 1024), 0) << id;
    for (int id : kTemplates) {
      HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(id), RT_DIALOG);
      ASSERT_NE(found, nullptr) << id;
      // A DLGTEMPLATEEX: version 1, signature 0xFFFF, then help id, extended style, style.
      const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(library, found)));
      ASSERT_NE(bytes, nullptr);
      DWORD exStyle = 0;
      // The extended style follows the version, the signature (two bytes each) and the four-byte
      // help id, hence offset 8. It is copied out because resource bytes need not be aligned for a
      // DWORD.
      memcpy(&exStyle, bytes + 8, 4);
      EXPECT_EQ((exStyle & WS_EX_LAYOUTRTL) != 0, language.rightToLeft) << id;
    }
    // The check works both ways: a right-to-left library must have each of the ten pictures, and
    // any other library must have none of them.
    for (int id = 144; id <= 153; ++id)
      EXPECT_EQ(FindResourceW(library, MAKEINTRESOURCEW(id), RT_BITMAP) != nullptr, language.rightToLeft)
          << "only a right-to-left library carries the pictures: " << id;
    // The link texts the shortcuts are named by, and the consent text's link markup.
    for (UINT id : {173u, 209u, 211u, 213u, 240u}) {
      // These strings are the tail of a path: the leading backslash lets them be appended to a
      // folder, and the length test before substr keeps a bare ".lnk" or a shorter text from
      // passing.
      LoadStringW(library, id, text, 1024);
      std::u16string name = text;
      EXPECT_EQ(name.front(), u'\\') << id;
      EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == u".lnk") << id;
    }
    LoadStringW(library, 179, text, 1024);
    EXPECT_NE(std::u16string(text).find(u"<a>"), std::u16string::npos);
    // The name inside the version resource must agree with the file's own name, which shows a
    // library built with another language's resources.
    EXPECT_EQ(Version(u"C:\\media\\" + file, u"OriginalFilename"),
              std::u16string(u"Instora") + language.suffix + u".dll");
    EXPECT_EQ(Version(u"C:\\media\\" + file, u"FileVersion"), u"1.0.0.1");
  }
}

// Each library with texts of its own carries them, also in the two texts of the templates.
TEST_F(ResourceLibraries, TranslatedLibrariesCarryTheirLanguage) {
  struct Case {
    const char16_t* file;
    const char16_t* install;   // string 165
    const char16_t* complete;  // the completion page's template text
  } cases[] = {
      {u"x64\\Instoraenus.dll", u"Install", u"Installation complete."},
      {u"x64\\Instoratr.dll", u"Kur", u"Kurulum tamamlandı."},
      {u"x64\\Instoraar.dll", u"تثبيت", u"اكتمل التثبيت."},
      {u"x64\\Instorazhcn.dll", u"安装", u"安装完成。"},
      {u"x64\\Instorahe.dll", u"התקנה", u"ההתקנה הושלמה."},
      {u"x64\\Instorade.dll", u"Installieren", u"Installation abgeschlossen."},
  };
  // A hidden window to hold the pages. It belongs to no library, so one parent serves the pages of
  // each case.
  HWND parent = CreateWindowExW(0, u"Static", u"frame", WS_POPUP, 0, 0, 800, 700, nullptr, nullptr, nullptr, nullptr);
  for (const Case& c : cases) {
    HMODULE library = Load(c.file);
    ASSERT_NE(library, nullptr) << plat::ToUtf8(c.file);
    WCHAR text[256] = {};
    LoadStringW(library, 165, text, 256);
    EXPECT_EQ(std::u16string(text), c.install) << plat::ToUtf8(c.file);
    // With no dialog procedure nothing fills in or changes the controls, so the text read back is
    // the template's own and not a string set at run time.
    HWND page = CreateDialogParamW(library, MAKEINTRESOURCEW(134), parent, nullptr, 0);
    ASSERT_NE(page, nullptr);
    GetDlgItemTextW(page, 1043, text, 256);
    EXPECT_EQ(std::u16string(text), c.complete) << plat::ToUtf8(c.file);
    // The page goes before the next case, and well before TearDown unloads the library it was
    // created from.
    DestroyWindow(page);
  }
  DestroyWindow(parent);
}

// The pages' controls are where the pages look for them, of the classes they bind.
TEST_F(ResourceLibraries, TemplatesHoldThePagesControls) {
  // Only the English library is opened here, so a control missing from another language's template
  // would not show in this test.
  HMODULE library = Load(u"x64\\Instoraenus.dll");
  ASSERT_NE(library, nullptr);
  // The ids are compared as a sequence, so a moved, doubled or additional control fails just as a
  // missing one does. The order matters because it is also the order in which the Tab key walks
  // the controls.
  struct Page {
    int templateId;
    std::vector<int> ids;  // in the template's order
  } pages[] = {
      {102, {1005, 1000, 1001, 1008, 1003, 1004}},
      {129, {1005, 1039, 1000, 1040, 1010, 1041, 1011, 1012, 1013, 1034, 1033, 1032, 1008, 1003, 1042, 1036, 1037, 1038}},
      {130, {1016, 1014, 1015}},
      {131, {1017, 1018}},
      {132, {1020, 1019, 1021, 1029, 1030, 1026, 1022, 1053, 1054}},
      {133, {1028, 1045, 1044}},
      {134, {1043}},
      {135, {1, 2, 1046, 1051, 1052}},
      {136, {1027, 1047}},
      {137, {1, 1048}},
  };
  HWND parent = CreateWindowExW(0, u"Static", u"frame", WS_POPUP, 0, 0, 800, 700, nullptr, nullptr, nullptr, nullptr);
  for (const Page& page : pages) {
    HWND dialog = CreateDialogParamW(library, MAKEINTRESOURCEW(page.templateId), parent, nullptr, 0);
    ASSERT_NE(dialog, nullptr) << page.templateId;
    std::vector<int> ids;
    // A dialog creates its controls in template order, and walking the siblings from the first
    // child returns them in that order.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      ids.push_back(GetDlgCtrlID(child));
    EXPECT_EQ(ids, page.ids) << page.templateId;
    DestroyWindow(dialog);
  }
  // The class is checked apart from the id, since code that sends a control's own messages would
  // get nothing useful from a control of another class with the right id.
  struct Kind {
    int templateId, id;
    const char16_t* className;
  } kinds[] = {
      {129, 1000, u"ComboBox"}, {129, 1010, u"ComboBox"}, {129, 1008, u"SysLink"}, {129, 1042, u"SysLink"},
      {129, 1036, u"Static"},   {102, 1004, u"SysLink"},  {130, 1015, u"Edit"},    {131, 1017, u"msctls_progress32"},
      {132, 1026, u"SysListView32"}, {132, 1054, u"Edit"}, {133, 1028, u"msctls_progress32"},
      {135, 1052, u"SysListView32"}, {136, 1027, u"msctls_progress32"},
  };
  for (const Kind& kind : kinds) {
    HWND dialog = CreateDialogParamW(library, MAKEINTRESOURCEW(kind.templateId), parent, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    // The buffer starts empty, so a control that is not found leaves an empty name and fails the
    // comparison.
    WCHAR name[64] = {};
    GetClassNameW(GetDlgItem(dialog, kind.id), name, 64);
    EXPECT_EQ(std::u16string(name), kind.className) << kind.templateId << "/" << kind.id;
    DestroyWindow(dialog);
  }
  DestroyWindow(parent);
}

// Only a loaded language library makes the uninstall frame's class exist; a second library loads
// although the classes are there, and the classes outlive the library.
TEST_F(ResourceLibraries, LanguageLibraryRegistersTheFrameClasses) {
  WNDCLASSW info = {};
  // Its templates alone, read without running the library, name a class nobody registered yet
  // (other tests of this process may have loaded a library before).
  if (!GetClassInfoW(nullptr, u"TALVOR SFP WNDCLASS_UNI", &info)) {
    // Loading as a data file maps the resources without running the entry point.
    // CInstoratrApp::InitInstance therefore does not register the classes, and creating dialog 141
    // has to fail.
    HMODULE data = LoadLibraryExW(u"C:\\media\\x64\\Instoratr.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(CreateDialogParamW(data, MAKEINTRESOURCEW(141), nullptr, nullptr, 0), nullptr);
    FreeLibrary(data);
  }
  // A normal load runs the library's InitInstance, which registers both classes under the
  // library's own module handle; the two queries below ask with that same handle.
  HMODULE turkish = Load(u"x64\\Instoratr.dll");
  ASSERT_NE(turkish, nullptr);
  EXPECT_TRUE(GetClassInfoW(turkish, u"TALVOR SFP WNDCLASS_INS", &info));
  EXPECT_TRUE(GetClassInfoW(turkish, u"TALVOR SFP WNDCLASS_UNI", &info));
  HMODULE arabic = Load(u"x64\\Instoraar.dll");
  EXPECT_NE(arabic, nullptr) << "a second language library loads although the classes exist";
  // The same template that fails without the class can now be created.
  HWND frame = CreateDialogParamW(turkish, MAKEINTRESOURCEW(141), nullptr, nullptr, 0);
  ASSERT_NE(frame, nullptr);
  WCHAR name[64] = {};
  GetClassNameW(frame, name, 64);
  EXPECT_EQ(std::u16string(name), u"TALVOR SFP WNDCLASS_UNI");
  DestroyWindow(frame);
  // Both libraries are freed here and not in TearDown, because the last check needs them gone. The
  // frame is destroyed first, as its class came from one of them, and the list is cleared so that
  // TearDown frees nothing twice.
  for (HMODULE m : loaded_) FreeLibrary(m);
  loaded_.clear();
  EXPECT_TRUE(GetClassInfoW(nullptr, u"TALVOR SFP WNDCLASS_UNI", &info));
}

TEST_F(ResourceLibraries, BitmapLibraryHoldsTheWizardPictures) {
  HMODULE artpack = Load(u"artpack64.dll");
  ASSERT_NE(artpack, nullptr);
  HMODULE arabic = Load(u"x64\\Instoraar.dll");
  ASSERT_NE(arabic, nullptr);
  // The ids and sizes are those of kSetup in setupbmp.cpp, so a size changed there has to be
  // changed here as well.
  struct Picture {
    int id, width, height;
  } pictures[] = {{144, 36, 40},  {145, 36, 40}, {146, 36, 40}, {147, 474, 297}, {148, 500, 474},
                  {149, 76, 20},  {150, 76, 20}, {151, 76, 20}, {152, 76, 20},   {153, 474, 397}};
  for (const Picture& p : pictures) {
    HBITMAP bitmap = LoadBitmapW(artpack, MAKEINTRESOURCEW(p.id));
    ASSERT_NE(bitmap, nullptr) << p.id;
    BITMAP info = {};
    // GetObjectW returns the number of bytes it filled in, so the full size shows that info is
    // valid before it is read.
    ASSERT_EQ(GetObjectW(bitmap, sizeof(info), &info), static_cast<int>(sizeof(info)));
    EXPECT_EQ(info.bmWidth, p.width) << p.id;
    EXPECT_EQ(info.bmHeight, p.height) << p.id;
    DeleteObject(bitmap);
    // The right-to-left library's copy is the same picture, byte for byte.
    HRSRC a = FindResourceW(artpack, MAKEINTRESOURCEW(p.id), RT_BITMAP);
    HRSRC b = FindResourceW(arabic, MAKEINTRESOURCEW(p.id), RT_BITMAP);
    ASSERT_TRUE(a && b);
    // The sizes must agree before the bytes are compared, because memcmp runs over the length of
    // the first resource and would read past a shorter second one.
    ASSERT_EQ(SizeofResource(artpack, a), SizeofResource(arabic, b));
    EXPECT_EQ(memcmp(LockResource(LoadResource(artpack, a)), LockResource(LoadResource(arabic, b)),
                     SizeofResource(artpack, a)), 0) << p.id;
  }
  // Tagged Chinese (PRC), as the installer's own bitmaps are.
  EXPECT_NE(FindResourceExW(artpack, RT_BITMAP, MAKEINTRESOURCEW(148), kChinesePrc), nullptr);
  // Resources only: no dialogs or strings of the wizard.
  EXPECT_EQ(FindResourceW(artpack, MAKEINTRESOURCEW(129), RT_DIALOG), nullptr);
  // The library lies directly in C:\media and not in x64 below it, as SetUp copies it.
  EXPECT_EQ(Version(u"C:\\media\\artpack64.dll", u"OriginalFilename"), u"artpack64.dll");
}

TEST_F(ResourceLibraries, WirelessToolResources) {
  HMODULE wlan = Load(u"x64\\wlanres.dll");
  ASSERT_NE(wlan, nullptr);
  // These ids overlap with those of the language libraries but belong to a separate module; its
  // dialogs are only looked up, not created.
  for (int id : {102, 129, 130, 131, 140, 141})
    EXPECT_NE(FindResourceW(wlan, MAKEINTRESOURCEW(id), RT_DIALOG), nullptr) << id;
  WCHAR text[256];
  // The 26 strings 134 to 159 run without a gap, unlike those of the language libraries.
  for (UINT id = 134; id <= 159; ++id) EXPECT_GT(LoadStringW(wlan, id, text, 256), 0) << id;
  // The same ids, sizes and depths as kWlan in setupbmp.cpp. The depth is listed because two of
  // the pictures are 8-bit gray.
  struct Picture {
    int id, width, height, bits;
  } pictures[] = {{131, 500, 84, 24}, {134, 164, 314, 8}, {135, 64, 72, 8}, {138, 475, 127, 24}};
  for (const Picture& p : pictures) {
    HBITMAP bitmap = LoadBitmapW(wlan, MAKEINTRESOURCEW(p.id));
    ASSERT_NE(bitmap, nullptr) << p.id;
    BITMAP info = {};
    GetObjectW(bitmap, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, p.width) << p.id;
    EXPECT_EQ(info.bmHeight, p.height) << p.id;
    DeleteObject(bitmap);
    // The depth is read from the resource itself, since LoadBitmapW may convert a picture to the
    // display's format. A bitmap resource starts at the info header without the file header, so
    // biBitCount lies at offset 14, after three four-byte fields and the two-byte plane count. Its
    // low byte is enough for 8 and 24.
    const BYTE* dib = static_cast<const BYTE*>(LockResource(LoadResource(wlan, FindResourceW(wlan, MAKEINTRESOURCEW(p.id), RT_BITMAP))));
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib[14], p.bits) << p.id;  // biBitCount
  }
  // The icon comes from the ICON line that setupbmp writes into wlan_pictures.rc under number 128.
  EXPECT_NE(LoadIconW(wlan, MAKEINTRESOURCEW(128)), nullptr);
  EXPECT_NE(FindResourceExW(wlan, RT_DIALOG, MAKEINTRESOURCEW(102), kChinesePrc), nullptr);
}

}  // namespace
