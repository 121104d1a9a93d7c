// The context every printing-preferences page works on: the working DEVMODE, the feature table,
// the resource libraries and the sheet's flags; and the sheet's building, applying and freeing.
#pragma once

#include "shared/devmode.h"
#include "win/base.h"
#include "win/compstui.h"
#include "win/spooler.h"

using ComPropSheetProc = LONG_PTR(CALLBACK*)(HANDLE, UINT, LPARAM, LPARAM);

struct SheetContext {
  HANDLE ComPropSheet;
  DOCUMENTPROPERTYHEADER* DocHeader;  // document sheet only
  DriverDevmode Devmode;              // the working DEVMODE the pages edit
  ComPropSheetProc ComPropSheetFn;
  PrivateDevmode* PrivatePart;        // inside Devmode
  DEVMODEW* StandardPart;             // inside Devmode
  HANDLE Printer;
  FeatureTable Features;
  INT ActivePage;  // 0 none yet, 1 basic, 2 paper, 3 layout, 4 watermark
  WCHAR DriverName[260];
  INT ApplyPending;
  INT DeviceSheet;
  INT NetworkPrinter;
  INT ReadOnly;
  HMODULE LanguageLibrary;
  HMODULE BitmapLibrary;  // the same handle as LanguageLibrary when RightToLeftUi is set
};

// The name of the bitmap library beside the interface DLL.
inline constexpr const WCHAR* kBitmapLibraryName = u"vx7200ResBmp.dll";

// The context for an open printer: defaults, then the printer's global DEVMODE, then the caller's
// (callerBytes are the bytes the caller's DEVMODE really has). nullptr when it can't be built.
SheetContext* CreateSheetContext(HANDLE printer, const DEVMODEW* callerDevmode, size_t callerBytes);
// The part of the build that needs no printer: feature table and the default DEVMODE.
void InitSheetContext(SheetContext* context);
void ReleaseSheetContext(SheetContext* context);

// The last new context right after its defaults were written; nullptr before the first. Its
// pointers point into the copy itself.
const SheetContext* DefaultContextCopy();

// DocumentProperties without a sheet: the size, or the working DEVMODE handed out.
LONG DocumentPropertiesNoUi(DOCUMENTPROPERTYHEADER* header);
// Hands the context's result back to the sheet (or to the caller's DEVMODE); page may be null.
BOOL ApplyDocumentProperties(HWND page, SheetContext* context);

// The per-thread states of pages and dialogs: 512 rows of 16 slots, the row of a thread its id
// modulo 512. A state is an object with a virtual destructor so that the table can free it.
struct PageStateObject {
  virtual ~PageStateObject() = default;
};
enum PageStateSlot : int {
  kBasicPageSlot = 0,
  kPaperControlsSlot = 1,
  kLayoutPageSlot = 2,
  kWatermarkListSlot = 3,
  kCustomPaperDialogSlot = 4,
  kImageOptionsSlot = 5,
  kWatermarkEditSlot = 6,    // kept for the thread
  kBitmapWatermarkSlot = 7,  // kept for the thread
};
PageStateObject*& PageStateOf(PageStateSlot slot);
// Frees the calling thread's states of slots 0 to 5.
void FreePageStates();

// The pages of the two sheets: a row whose template the language library lacks, or whose page is
// not part of this build (no procedure), is left out.
struct SheetPageEntry {
  INT TemplateId;
  INT TitleId;
  WCHAR Title[258];
  DLGPROC Procedure;
};
inline constexpr int kDocumentPageCount = 4;
// Rows 0 to 3: basic, paper, layout, watermark; row 4: the device page.
extern SheetPageEntry SheetPageTable[kDocumentPageCount + 1];

// The document sheet (printing preferences) and the device sheet (printer properties) for
// compstui; what the spooler's DrvDocumentPropertySheets and DrvDevicePropertySheets answer.
LONG DocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam);
LONG DevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam);
// The PropSheetPageProc of a sheet's first page: its release applies once more after an apply.
UINT CALLBACK SheetPageCallback(HWND window, UINT message, PROPSHEETPAGEW* page);
// Opens the driver's help file at the topic; TRUE.
BOOL ShowHelp(HWND window, DWORD contextId);
