#include "ui/SheetContext.h"

#include <cstring>
#include <new>

#include "ui/DevmodeDefaults.h"
#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "ui/PrinterData.h"
#include "win/compstui.h"
#include "win/kernel.h"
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
