#include "ui/SheetContext.h"

#include <cstring>
#include <new>

#include "ui/BasicPage.h"
#include "ui/DevicePage.h"
#include "ui/DevmodeDefaults.h"
#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "ui/LayoutPage.h"
#include "ui/PrinterData.h"
#include "ui/WatermarkPage.h"
#include "ui/PageHelpers.h"
#include "ui/PaperPage.h"
#include "win/commctrl.h"
#include "win/compstui.h"
#include "win/kernel.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

constexpr UINT kDefaultFavoriteString = 202;
constexpr const WCHAR* kFilterPipelineHost = u"printfilterpipelinesvc.exe";

// Static storage, so that the copy goes with the DLL when it is unloaded.
SheetContext g_defaultCopyStorage;
SheetContext* g_defaultCopy = nullptr;

void PointIntoItself(SheetContext* context) {
  context->StandardPart = &context->Devmode.Public;
  context->PrivatePart = &context->Devmode.Private;
}

void ClearCustomPapers(SheetContext* context) {
  std::memset(context->Devmode.Private.CustomPaperSize, 0, sizeof context->Devmode.Private.CustomPaperSize);
}

HMODULE LoadBitmapLibrary() {
  WCHAR path[MAX_PATH];
  GetDllFolder(path);
  if (!path[0] || StringCchCatW(path, MAX_PATH, kBitmapLibraryName) != S_OK) return nullptr;
  return LoadLibraryW(path);
}

// The stored per-user DEVMODE is read and tested; none of it reaches the context.
void TestStoredUserDevmode(const SheetContext* context) {
  DWORD size = 0;
  BYTE* stored = LoadPrinterDataBlob(context->Printer, &size, kPrinterDataUserDevmode);
  if (!stored) return;
  bool usable = size == DRIVER_DEVMODE_SIZE &&
                reinterpret_cast<const DriverDevmode*>(stored)->Private.PrivSignature == PRIV_SIGNATURE &&
                !context->NetworkPrinter && !IsHostProcess(kFilterPipelineHost);
  (void)usable;
  FreePrinterDataBlob(stored);
}

bool ReadNetworkAttribute(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 4, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_4W)) return false;
  BYTE* buffer = new (std::nothrow) BYTE[needed];
  bool network = false;
  if (buffer && GetPrinterW(printer, 4, buffer, needed, &needed))
    network = (reinterpret_cast<PRINTER_INFO_4W*>(buffer)->Attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
  delete[] buffer;
  return network;
}

struct PageStateRow {
  PageStateObject* slots[16] = {};
};
PageStateRow g_pageStates[512];

}  // namespace

void InitSheetContext(SheetContext* context) {
  BuildFeatureTable(&context->Features);
  context->ActivePage = 0;
  BuildDefaultDevmode(&context->Devmode, context->DriverName);
  g_defaultCopy = &g_defaultCopyStorage;
  std::memcpy(static_cast<void*>(g_defaultCopy), context, sizeof(SheetContext));
  PointIntoItself(g_defaultCopy);
  ClearCustomPapers(context);
}

const SheetContext* DefaultContextCopy() { return g_defaultCopy; }

SheetContext* CreateSheetContext(HANDLE printer, const DEVMODEW* callerDevmode, size_t callerBytes) {
  auto* context = new (std::nothrow) SheetContext();
  if (!context) return nullptr;
  PointIntoItself(context);
  context->Printer = printer;

  PRINTER_INFO_2W* info = GetPrinterInfo(printer);
  bool built = false;
  do {
    if (!info || !info->pDriverName) break;
    // 259 characters and the 0: the name must fit the 520 bytes of DriverName.
    if ((static_cast<size_t>(lstrlenW(info->pDriverName)) + 1) * sizeof(WCHAR) > 520) break;
    lstrcpynW(context->DriverName, info->pDriverName, 260);
    lstrcpynW(LastDriverName, info->pDriverName, 256);
    InitSheetContext(context);

    context->LanguageLibrary = LoadLanguageLibrary();
    if (!context->LanguageLibrary) break;
    context->BitmapLibrary = RightToLeftUi ? context->LanguageLibrary : LoadBitmapLibrary();
    if (!context->BitmapLibrary) break;
    context->NetworkPrinter = ReadNetworkAttribute(printer) ? 1 : 0;
    TestStoredUserDevmode(context);

    if (info->pDevMode && !IsHostProcess(kFilterPipelineHost))
      MergeDevmode(&context->Devmode, info->pDevMode, DevmodeClaimedBytes(info->pDevMode));
    if (callerDevmode) MergeDevmode(&context->Devmode, callerDevmode, callerBytes);

    if (!context->Devmode.Private.FavoriteName[0]) {
      WCHAR text[512];
      LoadUiString(context->LanguageLibrary, kDefaultFavoriteString, text, 512);
      lstrcpynW(context->Devmode.Private.FavoriteName, text, 256);
    }
    ClearCustomPapers(context);
    built = true;
  } while (false);

  FreePrinterDataBlob(reinterpret_cast<BYTE*>(info));
  if (!built) {
    ReleaseSheetContext(context);
    return nullptr;
  }
  return context;
}

void ReleaseSheetContext(SheetContext* context) {
  if (!context) return;
  if (context->LanguageLibrary) FreeLibrary(context->LanguageLibrary);
  if (context->BitmapLibrary && context->BitmapLibrary != context->LanguageLibrary)
    FreeLibrary(context->BitmapLibrary);
  delete context;
}

LONG DocumentPropertiesNoUi(DOCUMENTPROPERTYHEADER* header) {
  if (!header) return 0;
  header->cbOut = DRIVER_DEVMODE_SIZE;
  if (header->fMode == 0 || !header->pdmOut) return DRIVER_DEVMODE_SIZE;
  size_t inBytes = header->pdmIn ? DevmodeClaimedBytes(header->pdmIn) : 0;
  SheetContext* context = CreateSheetContext(header->hPrinter, header->pdmIn, inBytes);
  if (!context) return -1;
  if (header->fMode & (DM_UPDATE | DM_COPY))
    CopyDevmodeOut(&context->Devmode, header->pdmIn, inBytes, header->pdmOut, DRIVER_DEVMODE_SIZE);
  ReleaseSheetContext(context);
  return 1;
}

BOOL ApplyDocumentProperties(HWND page, SheetContext* context) {
  if (!context) return FALSE;
  // A setting changed on any page since the last capture makes the favorite untitled.
  if (BasicPageState* state = FindBasicPageState(); state && state->Tracker) {
    state->Tracker->PageNumber = context->ActivePage;
    if (GetFavoriteChangeState(state->Tracker, context->ActivePage, context) == 4) {
      ShowUntitledFavorite(state);
      CaptureFavoriteSnapshot(state->Tracker, context);
    }
  }
  // Manual duplex is chosen as dmDuplex 5 on the basic page and printed as simplex sides.
  if (context->Devmode.Public.dmDuplex == 5) {
    context->Devmode.Private.Duplex = 5;
    context->Devmode.Public.dmDuplex = 1;
  }
  context->ApplyPending = 1;
  if (page) {
    SetLastError(ERROR_SUCCESS);
    if (!SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR) && GetLastError() != ERROR_SUCCESS) return TRUE;
    SendMessageW(GetParent(page), PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
  }
  if (context->DeviceSheet) return TRUE;
  DOCUMENTPROPERTYHEADER* header = context->DocHeader;
  if (header && (header->fMode & (DM_UPDATE | DM_COPY)) && header->pdmOut) {
    size_t inBytes = header->pdmIn ? DevmodeClaimedBytes(header->pdmIn) : 0;
    CopyDevmodeOut(&context->Devmode, header->pdmIn, inBytes, header->pdmOut, DRIVER_DEVMODE_SIZE);
  }
  if (context->ComPropSheetFn) context->ComPropSheetFn(context->ComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
  return TRUE;
}

PageStateObject*& PageStateOf(PageStateSlot slot) {
  return g_pageStates[GetCurrentThreadId() % 512].slots[slot];
}

void FreePageStates() {
  PageStateRow& row = g_pageStates[GetCurrentThreadId() % 512];
  for (int slot = kBasicPageSlot; slot <= kImageOptionsSlot; ++slot) {
    delete row.slots[slot];
    row.slots[slot] = nullptr;
  }
}

SheetPageEntry SheetPageTable[kDocumentPageCount + 1] = {
    {111, 106, {}, BasicPageProc},
    {693, 216, {}, PaperPageProc},
    {626, 126, {}, LayoutPageProc},
    {645, 224, {}, WatermarkPageProc},
    {651, 274, {}, DevicePageProc},
};

namespace {

constexpr ULONG_PTR kSheetIconId = 64082;
constexpr int kDevicePageRow = kDocumentPageCount;

bool EnsureProcessLanguageLibrary() {
  if (!ProcessLanguageLibrary) ProcessLanguageLibrary = LoadLanguageLibrary();
  return ProcessLanguageLibrary != nullptr;
}

HMODULE PagesLibrary(const SheetContext* context) {
  return context && context->LanguageLibrary ? context->LanguageLibrary : ProcessLanguageLibrary;
}

// One page of a row of the page table; false when the library has no template for it or the page
// is not part of this build.
bool FillPage(SheetPageEntry& row, HMODULE library, SheetContext* context, PROPSHEETPAGEW* page) {
  if (!row.Procedure || !FindResourceW(library, MAKEINTRESOURCEW(row.TemplateId), RT_DIALOG)) return false;
  *page = PROPSHEETPAGEW{};
  page->dwSize = sizeof(PROPSHEETPAGEW);
  page->dwFlags = PSP_USEICONID | PSP_HASHELP;
  if (LoadStringW(library, static_cast<UINT>(row.TitleId), row.Title, 258) > 0) {
    page->dwFlags |= PSP_USETITLE;
    page->pszTitle = row.Title;
  }
  page->hInstance = library;
  page->pszTemplate = MAKEINTRESOURCEW(row.TemplateId);
  page->pfnDlgProc = row.Procedure;
  page->lParam = reinterpret_cast<LPARAM>(context);
  HANDLE activation = CreatePageActivationContext(library);
  if (activation != INVALID_HANDLE_VALUE) {
    page->hActCtx = activation;
    page->dwFlags |= PSP_USEFUSIONCONTEXT;
  }
  return true;
}

void FillInfoHeader(LPARAM lParam, LPWSTR printerName, HMODULE library) {
  auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
  if (!header) return;
  header->Flags = PSUIHDRF_PROPTITLE;
  header->pTitle = printerName;
  header->hInst = library;
  header->IconID = kSheetIconId;
}

LRESULT SetResultOf(LPARAM lParam) {
  const auto* result = reinterpret_cast<const SETRESULT_INFO*>(lParam);
  return result ? result->Result : 0;
}

// INIT of the document sheet; the context is released here when no sheet comes of it.
LONG InitDocumentSheet(PROPSHEETUI_INFO* info, SheetContext* context, DOCUMENTPROPERTYHEADER* header) {
  if (!context) return -1;
  if (!EnsureProcessLanguageLibrary()) {
    ReleaseSheetContext(context);
    return -1;
  }
  HMODULE library = PagesLibrary(context);
  PROPSHEETPAGEW pages[kDocumentPageCount];
  int count = 0;
  for (int row = 0; row < kDocumentPageCount; ++row)
    if (FillPage(SheetPageTable[row], library, context, &pages[count])) ++count;
  if (count == 0) {
    ReleaseSheetContext(context);
    return -1;
  }
  pages[0].dwFlags |= PSP_USECALLBACK;
  pages[0].pfnCallback = SheetPageCallback;
  context->ComPropSheetFn = info->pfnComPropSheet;
  context->ComPropSheet = info->hComPropSheet;
  for (int i = 0; i < count; ++i)
    if (!context->ComPropSheetFn(context->ComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&pages[i]), 0))
      break;
  context->DocHeader = header;
  info->UserData = reinterpret_cast<ULONG_PTR>(context);
  info->Result = 0;
  return 1;
}

}  // namespace

LONG DocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), 0x3FFF};
  InitCommonControlsEx(&classes);
  if (!info) return DocumentPropertiesNoUi(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam));
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
  if (!header) return -1;
  SheetContext* context = nullptr;
  if (info->Reason == PROPSHEETUI_REASON_INIT) {
    size_t inBytes = header->pdmIn ? DevmodeClaimedBytes(header->pdmIn) : 0;
    context = CreateSheetContext(header->hPrinter, header->pdmIn, inBytes);
    if (context) context->DeviceSheet = 0;
  } else {
    context = reinterpret_cast<SheetContext*>(info->UserData);
  }
  if (context) context->ReadOnly = (header->fMode & DM_NOPERMISSION) ? 1 : 0;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      return InitDocumentSheet(info, context, header);
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      FillInfoHeader(lParam, header->pszPrinterName, PagesLibrary(context));
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      FreePageStates();
      ReleaseSheetContext(context);
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
      ApplyDocumentProperties(nullptr, context);
      info->Result = static_cast<ULONG_PTR>(SetResultOf(lParam));
      return 1;
    default:
      return -1;
  }
}

LONG DevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  if (!info) return -1;
  auto* header = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
  if (!header) return -1;
  SheetContext* context = info->Reason == PROPSHEETUI_REASON_INIT ? CreateSheetContext(header->hPrinter, nullptr, 0)
                                                                  : reinterpret_cast<SheetContext*>(info->UserData);
  if (context) context->DeviceSheet = 1;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      if (!context) return -1;
      PROPSHEETPAGEW page;
      if (!EnsureProcessLanguageLibrary() ||
          !FillPage(SheetPageTable[kDevicePageRow], PagesLibrary(context), context, &page)) {
        ReleaseSheetContext(context);
        return -1;
      }
      page.dwFlags |= PSP_USECALLBACK;
      page.pfnCallback = SheetPageCallback;
      context->ComPropSheetFn = info->pfnComPropSheet;
      context->ComPropSheet = info->hComPropSheet;
      context->ComPropSheetFn(context->ComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page), 0);
      info->UserData = reinterpret_cast<ULONG_PTR>(context);
      info->Result = 0;
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      FillInfoHeader(lParam, header->pszPrinterName, PagesLibrary(context));
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
      info->Result = static_cast<ULONG_PTR>(SetResultOf(lParam));
      ApplyDocumentProperties(nullptr, context);
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      ReleaseSheetContext(context);
      info->UserData = 0;
      return 1;
    default:
      return -1;
  }
}

UINT CALLBACK SheetPageCallback(HWND window, UINT message, PROPSHEETPAGEW* page) {
  switch (message) {
    case PSPCB_RELEASE: {
      auto* context = page ? reinterpret_cast<SheetContext*>(page->lParam) : nullptr;
      if (context && context->ApplyPending == 1) ApplyDocumentProperties(window, context);
      return 1;
    }
    case PSPCB_CREATE:
      return 1;
    default:
      return 0;
  }
}

BOOL ShowHelp(HWND window, DWORD contextId) {
  WCHAR path[MAX_PATH] = {};
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(path), sizeof path, &needed);
  WCHAR helpFile[130] = {};
  GetHelpFileName(helpFile);
  StringCchCatW(path, MAX_PATH, helpFile);
  HtmlHelpW(window, path, HH_HELP_CONTEXT, contextId);
  return TRUE;
}
