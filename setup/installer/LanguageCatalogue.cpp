// The installer's languages and resource libraries: the catalogue, the choice at start, the
// language library that becomes the resource module, the bitmap library and the restart in another
// language.
#include "setup/installer/LanguageCatalogue.h"

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUtil.h"
#include "setup/installer/MainManage.h"
#include "mfc/app.h"
#include "win/kernel.h"

// This is also the order of the catalogue, so it decides the fallback: when nothing else settles
// the language, ChooseInstallLanguage takes the first key whose library was found.
const char16_t* const kLanguageKeys[kLanguageCount] = {
    u"Simplified_Chinese", u"Traditional_Chinese", u"German",   u"Turkish", u"English",
    u"Russian",            u"Arabic",              u"French",   u"Italian", u"Spanish",
    u"Japanese",           u"Swedish",             u"Norwegian", u"Hebrew",
};

namespace {

// The user-interface keys that have a column of names of their own; every other key (Norwegian,
// Hebrew) takes the last column.
const char16_t* const kNameColumns[] = {
    u"Simplified_Chinese", u"Traditional_Chinese", u"Turkish", u"German",   u"English", u"Russian",
    u"Arabic",             u"French",              u"Italian", u"Spanish",  u"Japanese", u"Swedish",
};
// Twelve keys with a column of their own plus the shared last one; LanguageDisplayName walks
// kNameColumns up to kColumns - 1, so the two must grow together.
constexpr int kColumns = 13;

// The names stand in the order of kNameColumns, where Turkish comes before German, unlike in
// kLanguageKeys. Rows are found by key, so their order is free, but each needs all thirteen names:
// a missing one would be a null pointer.
struct NameRow {
  const char16_t* key;
  const char16_t* names[kColumns];
};
const NameRow kNames[kLanguageCount] = {
    {u"Simplified_Chinese", {u"中文（简体）", u"中文（簡體）", u"Çince (Basitleştirilmiş)", u"einfaches chinesisch", u"Simplified_Chinese", u"kитайский", u"الصينية المبسطة", u"Chinois simplifié", u"Cinese semplificato", u"Chino simplificado", u"中国語（簡体字）", u"Förenklad kinesiska", u"Forenklet kinesisk"}},
    {u"Traditional_Chinese", {u"中文（繁体）", u"中文（繁體）", u"Çince(Geleneksel)", u"Traditionelles Chinesisch", u"Traditional_Chinese", u"традиционный китайский", u"الصينية التقليدية", u"traditionnelle chinoise", u"Cinese tradizionale", u"chino tradicional", u"中国語（繁体字）", u"traditionell kinesiska", u"tradisjonell kinesisk"}},
    {u"German", {u"德语", u"德語", u"Almanca", u"deutsch", u"German", u"Немецкий язык", u"German", u"Allemand", u"Tedesco", u"Alemán", u"ドイツ語", u"Tyska", u"Tysk"}},
    {u"Turkish", {u"土耳其语", u"土耳其語", u"Türkçe", u"türkisch", u"Turkish", u"Турецкий язык", u"التركية", u"Turc", u"Turco", u"Turco", u"トルコ語", u"Turkiska", u"Tyrkisk"}},
    {u"English", {u"英文", u"英語", u"İngilizce", u"englisch", u"English", u"aнглийский", u"الإنجليزية", u"Anglais", u"Inglese", u"Inglés", u"英語", u"Engelska", u"Engelsk"}},
    {u"Russian", {u"俄文", u"俄語", u"Rusça", u"russisch", u"Russian", u"pусский", u"الروسية", u"Russe", u"Russo", u"Ruso", u"ロシア語", u"Ryska", u"Russisk"}},
    {u"Arabic", {u"阿拉伯文", u"阿拉伯語", u"Arapça", u"Arabisch", u"Arabic", u"Арабский язык", u"العربية", u"Arabe", u"Arabo", u"Árabe", u"アラビア語", u"Arabiska", u"Arabisk"}},
    {u"French", {u"法语", u"法語", u"Fransızca", u"französisch", u"French", u"Французский язык", u"فرنسي", u"Français", u"Francese", u"Francés", u"フランス語", u"Franska", u"Fransk"}},
    {u"Italian", {u"意大利语", u"意大利語", u"İtalyanca", u"italienisch", u"Italian", u"Итальянский язык", u"الإيطالي", u"Italien", u"Italliano", u"Italiano", u"イタリア語", u"Italienska", u"Italiensk"}},
    {u"Spanish", {u"西班牙语", u"西班牙語", u"İspanyolca", u"spanisch", u"Spanish", u"Испанский язык", u"اللغة الأسبانية", u"Espagnol", u"Spagnolo", u"Español", u"スペイン語", u"Spanska", u"Spansk"}},
    {u"Japanese", {u"日语", u"日語", u"Japonca", u"japanisch", u"Japanese", u"японский язык", u"اليابانية", u"Japonais", u"Giapponese", u"Japonés", u"日本語", u"Japanska", u"Japansk"}},
    {u"Swedish", {u"瑞典语", u"瑞典語", u"Swedish", u"schwedisch", u"Swedish", u"Шведский язык", u"اللغة السويدية", u"Suédois", u"Svedese", u"Sueco", u"スウェーデン語", u"Svenska", u"Svensk"}},
    {u"Norwegian", {u"挪威语", u"挪威語", u"Norwegian", u"norwegisch", u"Norwegian", u"Норвежский язык", u"النرويجية", u"Norvégien (Bokmål)", u"Norvegese", u"Noruego", u"ノルウェー語", u"Norska", u"Norsk"}},
    {u"Hebrew", {u"希伯来语", u"希伯來語", u"İbranice", u"גֶרמָנִיָת", u"Hebrew", u"иврит", u"العبرية", u"hébreu", u"ebraico", u"hebreo", u"ヘブライ語の", u"hebreiska", u"Hebrew"}},
};

struct SuffixRow {
  const char16_t* key;
  const char16_t* suffix;
};
const SuffixRow kSuffixes[] = {
    {u"Simplified_Chinese", u"zhcn"}, {u"Arabic", u"ar"},  {u"French", u"fr"},    {u"German", u"de"},
    {u"Italian", u"it"},              {u"Japanese", u"ja"}, {u"Norwegian", u"no"}, {u"Russian", u"ru"},
    {u"Spanish", u"esmx"},            {u"Swedish", u"sv"},  {u"Traditional_Chinese", u"zhtw"},
    {u"Turkish", u"tr"},              {u"Hebrew", u"he"},
};

// Appends to a terminated text of cch characters, cutting what does not fit.
void AppendCut(LPWSTR to, size_t cch, std::u16string_view what) {
  // One place is kept for the terminator: with cch 10 and 9 characters in use, nothing is added.
  size_t used = std::u16string_view(to).size();
  if (used + 1 < cch) CopyCut(what, to + used, cch - used);
}

// Case counts, and a null matches nothing, not even another null.
bool Same(LPCWSTR a, LPCWSTR b) { return a && b && lstrcmpW(a, b) == 0; }

}  // namespace

// Keeps the closing backslash, so a file name can be appended directly: "C:\a\b.exe" becomes
// "C:\a\". When the path cannot be read the folder is an empty text and the result is still true.
// cch must be at least 1.
bool GetProgramFolder(LPWSTR folder, DWORD cch) {
  HMODULE self = GetModuleHandleW(nullptr);
  if (!self) return false;
  folder[0] = 0;
  DWORD n = GetModuleFileNameW(self, folder, cch);
  if (n == 0 || n >= cch) folder[cch - 1] = 0;
  WCHAR* slash = nullptr;
  for (WCHAR* p = folder; *p; ++p)
    if (*p == u'\\') slash = p;
  if (slash) slash[1] = 0;
  return true;
}

// UI key Turkish and key German give "Almanca"; UI key Hebrew has no column and falls to the last
// one, giving "Tysk". An unknown key gives an empty name.
std::u16string LanguageDisplayName(LPCWSTR uiKey, LPCWSTR key) {
  int column = kColumns - 1;
  for (int c = 0; c < kColumns - 1; ++c)
    if (Same(uiKey, kNameColumns[c])) column = c;
  for (const NameRow& row : kNames)
    if (Same(key, row.key)) return row.names[column];
  return u"";
}

LPCWSTR BuiltInLanguageSuffix(LPCWSTR key) {
  for (const SuffixRow& row : kSuffixes)
    if (Same(key, row.key)) return row.suffix;
  return u"enus";
}

// Lists the languages whose library file lies beside the program. It appends without clearing, so
// a second call would list them twice, and it must run before ChooseInstallLanguage, which reads
// the list.
void CDlg_MainManage::BuildLanguageCatalogue() {
  WCHAR uiKey[128] = {};
  GetUILanguageKey(uiKey);
  WCHAR folder[1024] = {};
  if (!GetProgramFolder(folder, 1024)) return;
  for (const char16_t* key : kLanguageKeys) {
    WCHAR name[1024] = {};
    QueryConfigTextByKey(u"/SERTUP_INFO/DLL_SETUP/source_dll", key, name, 1024);
    ReplaceSystembit(name, 1024);
    WCHAR path[1024] = {};
    CopyCut(folder, path, 1024);
    AppendCut(path, 1024, name);
    // Only the file's presence is tested, not whether it loads. If the name stays empty the path
    // is the bare folder with its backslash, which FindFirstFileW rejects, so the language is left
    // out.
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(path, &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    FindClose(find);
    languages.push_back(LanguageItem{key, LanguageDisplayName(uiKey, key)});
  }
}

// The first source that answers wins: the command line, the saved language, the UI language if its
// library was found, the first catalogue entry, English. The command-line key is not looked up in
// the catalogue and leaves languageFixed as it was; a saved language or, failing that, an
// installed family driver sets it.
void ChooseInstallLanguage(CDlg_MainManage& frame, LPCWSTR commandLineKey) {
  if (commandLineKey && commandLineKey[0]) {
    CopyCut(commandLineKey, frame.languageKey, 256);
    return;
  }
  WCHAR saved[128] = {};
  if (ReadSavedLanguage(saved) == 0) {
    CopyCut(saved, frame.languageKey, 256);
    frame.languageFixed = 1;
    return;
  }
  WCHAR uiKey[128] = {};
  GetUILanguageKey(uiKey);
  const char16_t* chosen = nullptr;
  for (const LanguageItem& item : frame.languages)
    if (item.key == uiKey) chosen = uiKey;
  if (!chosen) chosen = frame.languages.empty() ? u"English" : frame.languages.front().key.c_str();
  CopyCut(chosen, frame.languageKey, 256);
  if (IsFamilyDriverInstalled()) frame.languageFixed = 1;
}

BOOL CDlg_MainManage::LoadBitmapLibrary() {
  // For these two the cleared flag makes the pages take their bitmaps from the language library,
  // so no bitmap library is loaded.
  if (Same(languageKey, u"Arabic") || Same(languageKey, u"Hebrew")) {
    bitmapsFromBitmapDll = FALSE;
    return TRUE;
  }
  bitmapsFromBitmapDll = TRUE;
  WCHAR path[MAX_PATH] = {};
  if (!GetProgramFolder(path, MAX_PATH)) return FALSE;
  // The folder ends with a backslash already; the file system takes the doubled one.
  AppendCut(path, MAX_PATH, u"\\artpack64.dll");
  bitmapDll = LoadLibraryW(path);
  return bitmapDll != nullptr;
}

BOOL CDlg_MainManage::LoadLanguageResources() {
  WCHAR path[1024] = {};
  GetLanguageDllPath(path, 1024, languageKey);
  if (languageDll) FreeLibrary(languageDll);
  if (bitmapDll) FreeLibrary(bitmapDll);
  // Cleared at once, so that a failed load below leaves no freed handle for the next call to free
  // again.
  languageDll = nullptr;
  bitmapDll = nullptr;
  // The freed library must not stay the resource module: until another loads, the program's own.
  AfxSetResourceHandle(nullptr);
  if (!LoadBitmapLibrary()) return FALSE;
  languageDll = LoadLibraryW(path);
  if (!languageDll) return FALSE;
  AfxSetResourceHandle(languageDll);
  return TRUE;
}

void CDlg_MainManage::LoadLanguageSuffix() {
  WCHAR text[256] = {};
  QueryConfigTextByKey(u"/SERTUP_INFO/SUFFIX/suffixName", languageKey, text, 256);
  if (!text[0]) CopyCut(BuiltInLanguageSuffix(languageKey), text, 256);
  CopyCut(text, suffix, 256);
}

// Works only on the USB-only and connection pages and returns 0 elsewhere. The command reads
// "C:\a\b.exe" -install -Languange German, the quotes keeping a path with spaces in one piece; the
// switches must match what ParseInstoraCommandLine compares, odd spelling included.
int CDlg_MainManage::RestartWithLanguage(LPCWSTR key) {
  if (!key || (state != kWizardUsbOnly && state != kWizardConnection)) return 0;
  HMODULE self = GetModuleHandleW(nullptr);
  if (!self) return 0;
  WCHAR program[1024] = {};
  GetModuleFileNameW(self, program, 1024);
  WCHAR command[2048] = {};
  CopyCut(u"\"", command, 2048);
  AppendCut(command, 2048, program);
  AppendCut(command, 2048, u"\" -install -Languange ");
  AppendCut(command, 2048, key);
  AppendCut(command, 2048, u" ");
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process = {};
  // Whether the new installer started or not, this one ends: the user asked for another language.
  if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // The new installer waits 200 ms and then gives up if this one still holds the mutex, so nothing
  // slow may stand between its start and this call.
  EndWizard();
  return 1;
}

// Makes the bitmap library current while the object lives. It keeps a reference, so the frame must
// outlive it.
PageBitmapScope::PageBitmapScope(const CDlg_MainManage& frame) : frame_(frame) {
  if (frame_.bitmapsFromBitmapDll) AfxSetResourceHandle(frame_.bitmapDll);
}

// Goes to the language library even if nothing was switched, not back to the module found at the
// start; the end of an inner scope therefore ends an outer one's switch too.
PageBitmapScope::~PageBitmapScope() { AfxSetResourceHandle(frame_.languageDll); }

UINT ArabicReadingFlags(LPCWSTR languageKey) { return Same(languageKey, u"Arabic") ? MB_RTLREADING | MB_RIGHT : 0; }
