// The resource libraries the pages load, and the helpers the pages share.
#include "ui/PageHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plat/ui_test.h"
#include "shared/LanguageTable.h"
#include "ui/LanguageSelect.h"
#include "ui/Watermarks.h"
#include "ui/tests/UiTestSupport.h"
#include "win/commdlg.h"
#include "win/kernel.h"

namespace {

std::u16string Folder() {
  WCHAR folder[MAX_PATH];
  GetDllFolder(folder);
  return folder;
}

class Pages : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    for (const LanguageRow& row : LanguageTable) {
      std::u16string file = std::u16string(u"vx7200") + row.suffix + u".dll";
      auto host = plat::HostPath(Folder() + file);
      ASSERT_TRUE(host.has_value());
      std::filesystem::copy_file(plat::BuildDir() / "package" / "x64" / host->filename(), *host,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    RightToLeftUi = 0;
    plat::ui::ClearMessageBoxes();
  }
  void TearDown() override {
    RightToLeftUi = 0;
    if (dialog_) DestroyWindow(dialog_);
    if (parent_) DestroyWindow(parent_);
    for (HMODULE m : loaded_) FreeLibrary(m);
  }
  HMODULE Load(const char16_t* name) {
    HMODULE m = LoadLibraryW((Folder() + name).c_str());
    if (m) loaded_.push_back(m);
    return m;
  }
  // A page of the library's template under a top-level window; its user data is user.
  HWND Page(HMODULE library, int templateId, void* user) {
    parent_ = CreateWindowExW(0, u"Static", u"sheet", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    dialog_ = CreateDialogParamW(library, MAKEINTRESOURCEW(templateId), parent_, &Proc, 0);
    if (dialog_) SetWindowLongPtrW(dialog_, DWLP_USER, reinterpret_cast<LONG_PTR>(user));
    return dialog_;
  }
  static INT_PTR CALLBACK Proc(HWND, UINT, WPARAM, LPARAM) { return 0; }

  SheetContext context_{};
  HWND parent_ = nullptr;
  HWND dialog_ = nullptr;
  std::vector<HMODULE> loaded_;
};

TEST_F(Pages, EveryLibraryHasItsTextsTemplatesPicturesAndVersion) {
  struct Case {
    const char16_t* library;
    const char16_t* title;  // string 224
    bool carriesPictures;   // right to left: the language library serves as bitmap library
  } cases[] = {
      {u"vx7200enus.dll", u"Watermark", false},
      {u"vx7200de.dll", u"Watermark", false},
      {u"vx7200ar.dll", u"العلامة المائية", true},
      {u"vx7200he.dll", u"סימן מים", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library, c.library + std::char_traits<char16_t>::length(c.library)));
    HMODULE library = LoadLibraryW((Folder() + c.library).c_str());
    ASSERT_NE(library, nullptr);
    WCHAR text[64];
    EXPECT_GT(LoadStringW(library, 224, text, 64), 0);
    EXPECT_EQ(std::u16string(text), c.title);
    for (int id : {111, 693, 626, 645, 651, 1049, 657, 646, 647})
      EXPECT_NE(FindResourceW(library, MAKEINTRESOURCEW(id), RT_DIALOG), nullptr) << id;
    HMODULE bitmaps = c.carriesPictures ? library : LoadLibraryW((Folder() + u"vx7200ResBmp.dll").c_str());
    ASSERT_NE(bitmaps, nullptr);
    for (int id : {119, 120, 901, 631, 1056, 888, 5018, 144, 4026})
      EXPECT_NE(LoadBitmapW(bitmaps, MAKEINTRESOURCEW(id)), nullptr) << id;
    EXPECT_NE(LoadBitmapW(library, MAKEINTRESOURCEW(118)), nullptr);
    HICON icon = static_cast<HICON>(LoadImageW(bitmaps, MAKEINTRESOURCEW(1077), IMAGE_ICON, 18, 18, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP picture{};
    ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof picture, &picture));
    EXPECT_EQ(picture.bmWidth, 18);
    EXPECT_EQ(picture.bmHeight, 18);
    DestroyIcon(icon);
    DWORD handle = 0;
    EXPECT_GT(GetFileVersionInfoSizeW((Folder() + c.library).c_str(), &handle), 0u);
    if (!c.carriesPictures) {
      EXPECT_TRUE(FreeLibrary(bitmaps));
    }
    // One load, one release: the library is gone after it.
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(GetModuleHandleW(c.library), nullptr);
  }
}

// Every language of the table has its library, with the English library's ids.
TEST_F(Pages, EveryLanguageHasItsLibrary) {
  for (const LanguageRow& row : LanguageTable) {
    std::u16string file = std::u16string(u"vx7200") + row.suffix + u".dll";
    HMODULE library = LoadLibraryW((Folder() + file).c_str());
    ASSERT_NE(library, nullptr) << std::string(file.begin(), file.end());
    WCHAR text[64];
    for (UINT id : {106u, 146u, 202u, 2000u, 5005u, 5025u, 5032u})
      EXPECT_GT(LoadStringW(library, id, text, 64), 0) << std::string(file.begin(), file.end()) << " " << id;
    EXPECT_NE(FindResourceW(library, MAKEINTRESOURCEW(626), RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceW(library, MAKEINTRESOURCEW(901), RT_BITMAP) != nullptr, row.rightToLeft)
        << "only a right-to-left library serves as bitmap library";
    EXPECT_TRUE(FreeLibrary(library));
    // Its version record names it.
    std::u16string path = Folder() + file;
    DWORD handle = 0, size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length));
    WCHAR query[64];
    StringCchPrintfW(query, 64, u"\\StringFileInfo\\%04x%04x\\OriginalFilename", translation[0], translation[1]);
    LPWSTR name = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), query, reinterpret_cast<LPVOID*>(&name), &length));
    EXPECT_EQ(lstrcmpiW(name, file.c_str()), 0);
  }
}

TEST_F(Pages, TemplatesHoldTheControlsThePagesBind) {
  HMODULE library = Load(u"vx7200enus.dll");
  ASSERT_NE(library, nullptr);
  struct Case {
    int templateId;
    int id;
    const char16_t* className;
  } cases[] = {
      {111, 1009, u"ComboBox"}, {111, 1019, u"Edit"},   {111, 1020, u"msctls_updown32"}, {111, 1414, u"Button"},
      {111, 1447, u"Static"},   {111, 1176, u"Static"}, {693, 1404, u"ComboBox"},        {693, 1393, u"ComboBox"},
      {693, 1449, u"Static"},   {626, 1044, u"ComboBox"}, {626, 1025, u"Edit"},          {626, 1067, u"Static"},
      {645, 1145, u"ListBox"},  {645, 1199, u"Edit"},   {651, 1393, u"ComboBox"},        {651, 1255, u"Static"},
      {1049, 1438, u"msctls_trackbar32"}, {1049, IDOK, u"Button"}, {657, 1270, u"msctls_updown32"},
      {657, 1442, u"Edit"},     {646, 1229, u"msctls_updown32"}, {646, 1010, u"ComboBox"}, {647, 1207, u"Edit"},
      {647, 1209, u"Button"},
  };
  for (const Case& c : cases) {
    HWND page = Page(library, c.templateId, nullptr);
    ASSERT_NE(page, nullptr) << c.templateId << " " << GetLastError();
    HWND item = GetDlgItem(page, c.id);
    ASSERT_NE(item, nullptr) << c.templateId << "/" << c.id;
    WCHAR name[64];
    GetClassNameW(item, name, 64);
    EXPECT_EQ(lstrcmpiW(name, c.className), 0) << c.templateId << "/" << c.id;
    DestroyWindow(dialog_);
    DestroyWindow(parent_);
    dialog_ = parent_ = nullptr;
  }
  // The pages' activation context comes from the library's manifest.
  EXPECT_NE(CreatePageActivationContext(library), INVALID_HANDLE_VALUE);
}

TEST(ReservedNames, StrippedAndTested) {
  struct Case {
    std::u16string name, stripped;
  } cases[] = {
      {u"a.b,c", u"abc"},     {u"...", u""},          {u"a b", u"a b"}, {u"<x>(y)", u"xy"},
      {u"\\/|:?*\"';", u""}, {u"..a..b..", u"ab"}, {u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string text = c.name;
    EXPECT_EQ(HasNoReservedChars(text.c_str()), text == c.stripped) << std::string(c.name.begin(), c.name.end());
    StripReservedChars(text.data());
    EXPECT_EQ(std::u16string(text.c_str()), c.stripped);
  }
}

TEST_F(Pages, ComboBoxesFilledFoundAndRead) {
  context_.LanguageLibrary = Load(u"vx7200enus.dll");
  HWND page = Page(context_.LanguageLibrary, 651, &context_);
  ASSERT_NE(page, nullptr);
  HWND combo = GetDlgItem(page, 1393);
  EXPECT_EQ(FindComboItemByData(combo, 0), -1) << "an empty list";
  WCHAR text[8];
  EXPECT_EQ(GetComboSelText(combo, text, 8), -1) << "nothing selected";
  const ComboStringRow rows[] = {{4081, 0, 1}, {4083, 0, 5}, {9999, 0, -3}};
  FillComboFromStringIds(page, 1393, 3, rows);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(FindComboItemByData(combo, 5), 1);
  EXPECT_EQ(FindComboItemByData(combo, -3), 2) << "the item data is sign-extended";
  EXPECT_EQ(FindComboItemByData(combo, 7), -1);
  EXPECT_EQ(GetComboSelText(combo, text, 8), 7) << "cut to the buffer";
  EXPECT_EQ(std::u16string(text), u"1 minut");
  SendMessageW(combo, CB_SETCURSEL, 2, 0);
  WCHAR missing[64];
  EXPECT_EQ(GetComboSelText(combo, missing, 64), 16);
  EXPECT_EQ(std::u16string(missing), u"id:9999 missing!");
}

TEST(DefaultSource, FromListIndex) {
  struct Case {
    int index;
    SHORT source;
  } cases[] = {{0, 7}, {1, 4}, {2, 1}, {3, 99}, {-1, 99}};
  for (const Case& c : cases) {
    SheetContext context{};
    context.Devmode.Public.dmDefaultSource = 99;
    SetDefaultSourceFromIndex(c.index, &context);
    EXPECT_EQ(context.Devmode.Public.dmDefaultSource, c.source) << c.index;
  }
}

TEST_F(Pages, MessageBoxesTakeTheirTextsAndReadingOrder) {
  for (const char16_t* name : {u"vx7200enus.dll", u"vx7200ar.dll"}) {
    bool arabic = name[6] == u'a';
    context_.LanguageLibrary = Load(name);
    ASSERT_NE(context_.LanguageLibrary, nullptr);
    DialogStateHeader state{nullptr, &context_};
    if (arabic) RightToLeftUi = 1;
    HWND page = Page(context_.LanguageLibrary, 645, &context_);
    ASSERT_NE(page, nullptr);
    auto text = [&](UINT id) {
      WCHAR t[512];
      LoadUiString(context_.LanguageLibrary, id, t, 512);
      return std::u16string(t);
    };
    struct Case {
      std::function<void()> show;
      UINT textId, captionId, style;
    } cases[] = {
        {[&] { MessageBoxWarnA(page, &context_); }, 5032, 5004, MB_ICONWARNING},
        {[&] { MessageBoxWarnKind(page, 1, &context_); }, 2068, 5004, MB_ICONWARNING},
        {[&] { MessageBoxWarnKind(page, 2, &context_); }, 2067, 5004, MB_ICONWARNING},
        {[&] { MessageBoxWarnB(page, &context_); }, 2067, 5004, MB_ICONWARNING},
        {[&] { MessageBoxWarnById(page, 2040); }, 2040, 2000, MB_ICONWARNING},
        {[&] { MessageBoxErrorById(page, 2057); }, 2057, 2070, MB_ICONERROR},
        {[&] { MessageBoxAskById(page, 5010); }, 5010, 2000, MB_ICONWARNING | MB_YESNO},
        {[&] {
           SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(&state));
           MessageBoxWarnByIdFromState(page, 2045);
           SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(&context_));
         },
         2045, 2000, MB_ICONWARNING},
    };
    for (const Case& c : cases) {
      plat::ui::ClearMessageBoxes();
      c.show();
      auto boxes = plat::ui::MessageBoxes();
      ASSERT_EQ(boxes.size(), 1u) << c.textId;
      EXPECT_EQ(boxes[0].owner, page);
      EXPECT_EQ(boxes[0].text, text(c.textId));
      EXPECT_EQ(boxes[0].caption, text(c.captionId));
      EXPECT_EQ(boxes[0].style, c.style | (arabic ? MB_RTLREADING | MB_RIGHT : 0)) << c.textId;
    }
    DestroyWindow(dialog_);
    DestroyWindow(parent_);
    dialog_ = parent_ = nullptr;
  }
}

TEST_F(Pages, ImageFileErrorsByCode) {
  context_.LanguageLibrary = Load(u"vx7200enus.dll");
  DialogStateHeader state{nullptr, &context_};
  HWND page = Page(context_.LanguageLibrary, 647, &state);
  ASSERT_NE(page, nullptr);
  struct Case {
    int code;
    std::u16string text;  // empty: no box
    int answer, result;
  } cases[] = {
      {-1, u"Please enter another name. This name is reserved or already in use.", 0, 0},
      {-2, u"Please enter another name. This name is reserved or already in use.", 0, 0},
      {-5, u"Please choose an existing bitmap (.bmp) file on a local drive.", 0, 0},
      {-6, u"Please choose an existing bitmap (.bmp) file on a local drive.", 0, 0},
      {-3, u"An entry with this name already exists. Do you want to replace it?", IDYES, IDYES},
      {-3, u"An entry with this name already exists. Do you want to replace it?", IDNO, IDNO},
      {-4, u"", 0, 0},
      {1, u"", 0, 0},
  };
  for (const Case& c : cases) {
    plat::ui::ClearMessageBoxes();
    if (c.answer) plat::ui::AnswerMessageBox(c.answer);
    EXPECT_EQ(ReportImageFileError(page, c.code), c.result) << c.code;
    auto boxes = plat::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), c.text.empty() ? 0u : 1u) << c.code;
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].text, c.text);
      EXPECT_EQ(boxes[0].caption, u"Printing Preferences");
      EXPECT_EQ(boxes[0].style & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    }
  }
}

TEST_F(Pages, ReservedItemNameIsTheLibrarysNewName) {
  context_.LanguageLibrary = Load(u"vx7200ar.dll");
  DialogStateHeader state{nullptr, &context_};
  HWND page = Page(context_.LanguageLibrary, 647, &state);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(IsReservedItemName(u"<جديد>", page));
  EXPECT_FALSE(IsReservedItemName(u"<New>", page));
  WCHAR name[260];
  EXPECT_GT(LoadDefaultItemName(name, &context_), 0);
  EXPECT_EQ(std::u16string(name), u"بدون عنوان");
}

TEST_F(Pages, ComboItemsDrawnAtTheScreensResolution) {
  struct Case {
    const char* dpi;
    int height;
    bool pictureMovedDown;  // the picture starts h / 10 = 2 pixels down
  } cases[] = {{"96", 16, false}, {"144", 24, true}};
  context_.LanguageLibrary = Load(u"vx7200enus.dll");
  HBITMAP mark = LoadBitmapW(context_.LanguageLibrary, MAKEINTRESOURCEW(118));
  ASSERT_NE(mark, nullptr);
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::SetMachineSetting("screen.dpi", c.dpi));
    HWND page = Page(context_.LanguageLibrary, 626, &context_);
    ASSERT_NE(page, nullptr);
    HWND combo = GetDlgItem(page, 1044);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP surface = CreateCompatibleBitmap(screen, 100, 40);
    HGDIOBJ old = SelectObject(dc, surface);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_COMBOBOX;
    draw.CtlID = 1044;
    draw.itemID = 0;
    draw.hwndItem = combo;
    draw.hDC = dc;
    draw.rcItem = {0, 4, 100, 4 + c.height};
    DrawComboItem(&draw, mark, nullptr);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), c.height) << c.dpi;
    COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(GetPixel(dc, 90, 4), window) << "the item's background";
    EXPECT_EQ(GetPixel(dc, 90, 4 + c.height - 1), window) << "h pixels high";
    EXPECT_NE(GetPixel(dc, 90, 4 + c.height), window);
    // At 96 dpi the 16-pixel mark ends left of the item; scaled by 1.5 its right third shows, two
    // pixels below the item's top.
    EXPECT_EQ(GetPixel(dc, 0, 4 + 1), window);
    EXPECT_EQ(GetPixel(dc, 0, 4 + 2), c.pictureMovedDown ? RGB(214, 211, 206) : window) << c.dpi;
    // An item longer than the 255 characters an item shows is cut, not copied past its buffer.
    std::u16string longText(300, u'x');
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longText.c_str()));
    draw.itemID = 1;
    DrawComboItem(&draw, nullptr, nullptr);
    SelectObject(dc, old);
    DeleteObject(surface);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    MEASUREITEMSTRUCT measure{};
    measure.CtlID = 1044;
    MeasureComboItem(page, &measure);
    EXPECT_EQ(measure.itemHeight, static_cast<UINT>(c.height));
    DestroyWindow(dialog_);
    DestroyWindow(parent_);
    dialog_ = parent_ = nullptr;
  }
  ASSERT_TRUE(plat::SetMachineSetting("screen.dpi", "96"));
}

TEST_F(Pages, WarningIconAndTooltip) {
  context_.LanguageLibrary = Load(u"vx7200enus.dll");
  context_.BitmapLibrary = Load(u"vx7200ResBmp.dll");
  HWND page = Page(context_.LanguageLibrary, 111, &context_);
  ASSERT_NE(page, nullptr);
  SetWarningIcon(page, 1447);
  HWND icon = GetDlgItem(page, 1447);
  EXPECT_FALSE(IsWindowVisible(icon));
  EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
  HWND tip = CreateTooltip(page, 1447);
  ASSERT_NE(tip, nullptr);
  auto info = plat::ui::InspectTooltip(tip);
  EXPECT_EQ(info.tools, 1);
  EXPECT_EQ(info.maxWidth, 300);
  EXPECT_EQ(info.background, RGB(255, 246, 216));
  UpdateTooltipText(page, tip, 1447);
  EXPECT_TRUE(plat::ui::InspectTooltip(tip).active);
}

TEST_F(Pages, BrowseForFileKeepsThePathUnlessChosen) {
  context_.LanguageLibrary = Load(u"vx7200enus.dll");
  DialogStateHeader state{nullptr, &context_};
  HWND page = Page(context_.LanguageLibrary, 647, &state);
  ASSERT_NE(page, nullptr);
  WCHAR path[260] = u"C:";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\pictures", nullptr));
  plat::ui::ClearFileDialogs();
  EXPECT_EQ(BrowseForFile(page, path, u"bitmap file (*.bmp)\0*.bmp\0"), 0);
  EXPECT_EQ(std::u16string(path), u"C:");
  plat::ui::AnswerFileDialog(u"C:\\pictures\\logo.bmp");
  EXPECT_EQ(BrowseForFile(page, path, u"bitmap file (*.bmp)\0*.bmp\0"), 1);
  EXPECT_EQ(std::u16string(path), u"C:\\pictures\\logo.bmp");
  auto dialogs = plat::ui::FileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].initialDir, u"C:");
  EXPECT_EQ(dialogs[0].filterIndex, 1u);
  EXPECT_EQ(dialogs[0].flags, static_cast<DWORD>(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOLONGNAMES));
}

TEST_F(Pages, BuiltinWatermarksTakeTheLibrarysNames) {
  struct Case {
    const char16_t* library;
    std::u16string none, fresh;
  } cases[] = {
      {u"vx7200enus.dll", u"None", u"<New>"},
      {u"vx7200ar.dll", u"بدون علامة مائية", u"<جديد>"},
  };
  WatermarkRecord saved[5];
  std::copy(std::begin(BuiltinWatermarkTable), std::end(BuiltinWatermarkTable), saved);
  for (const Case& c : cases) {
    std::copy(std::begin(saved), std::end(saved), BuiltinWatermarkTable);
    LocaliseBuiltinWatermarks(Load(c.library));
    EXPECT_EQ(std::u16string(BuiltinWatermarkTable[0].Name), c.none);
    EXPECT_EQ(std::u16string(BuiltinWatermarkTable[1].Name), u"Confidential") << "not translated";
    EXPECT_EQ(std::u16string(BuiltinWatermarkTable[2].Text), u"Watermark");
    for (int row : {3, 4}) EXPECT_EQ(std::u16string(BuiltinWatermarkTable[row].Name), c.fresh);
    EXPECT_EQ(std::u16string(BuiltinWatermarkTable[3].Text), c.fresh);
    EXPECT_EQ(std::u16string(BuiltinWatermarkTable[4].Text), u"") << "the bitmap template has no text";
  }
  // Without a library the names become the missing-string text, cut to 31 characters.
  std::copy(std::begin(saved), std::end(saved), BuiltinWatermarkTable);
  LocaliseBuiltinWatermarks(nullptr);
  EXPECT_EQ(std::u16string(BuiltinWatermarkTable[0].Name), u"id:146 missing!");
  std::copy(std::begin(saved), std::end(saved), BuiltinWatermarkTable);
}

}  // namespace
