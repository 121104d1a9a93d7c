// The context every printing-preferences page works on: the working DEVMODE, the feature table,
// the resource libraries and the sheet's flags.
#pragma once

#include "shared/devmode.h"
#include "win/base.h"

struct DOCUMENTPROPERTYHEADER;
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
