// Pages for the property-sheet tests (sheettest.rc), and a small printer interface DLL over them
// for the sheet host's tests: its document sheet adds one page through CPSFUNC_ADD_PROPSHEETPAGEW,
// whose check box sets two-sided printing and whose apply copies the DEVMODE out and sets the
// result CPSUI_OK; its device sheet adds one page too. It reports each reason it is called for
// through the debugger output, "sheettest: <what> <number>".
#include <cstdio>
#include <cstring>

#include "win/base.h"
#include "win/compstui.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

HINSTANCE g_instance = nullptr;

void Report(const char* what, long number = 0) {
  char line[128];
  std::snprintf(line, sizeof line, "sheettest: %s %ld", what, number);
  OutputDebugStringA(line);
}

void Defaults(DEVMODEW* dm, LPCWSTR name) {
  std::memset(dm, 0, sizeof(DEVMODEW));
  if (name) lstrcpynW(dm->dmDeviceName, name, CCHDEVICENAME);
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmFields = DM_COPIES | DM_DUPLEX;
  dm->dmCopies = 1;
  dm->dmDuplex = DMDUP_SIMPLEX;
}

struct Context {
  DOCUMENTPROPERTYHEADER* dph = nullptr;
  DEVICEPROPERTYHEADER* device = nullptr;
  HANDLE group = nullptr;
  PFNCOMPROPSHEET fn = nullptr;
  DEVMODEW working{};
};

INT_PTR CALLBACK PageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* ctx = reinterpret_cast<Context*>(GetWindowLongPtrW(h, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      ctx = reinterpret_cast<Context*>(reinterpret_cast<PROPSHEETPAGEW*>(lp)->lParam);
      SetWindowLongPtrW(h, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
      if (ctx->dph) CheckDlgButton(h, 1001, ctx->working.dmDuplex != DMDUP_SIMPLEX ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == 1001 && HIWORD(wp) == BN_CLICKED && ctx && ctx->dph) {
        ctx->working.dmDuplex = IsDlgButtonChecked(h, 1001) ? DMDUP_VERTICAL : DMDUP_SIMPLEX;
        SendMessageW(GetParent(h), PSM_CHANGED, reinterpret_cast<WPARAM>(h), 0);
      }
      return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<NMHDR*>(lp);
      if (n->code != PSN_APPLY || !ctx) return FALSE;
      Report(ctx->dph ? "apply" : "device apply");
      if (ctx->dph && ctx->dph->pdmOut && (ctx->dph->fMode & (DM_UPDATE | DM_COPY)) &&
          ctx->dph->cbOut >= sizeof(DEVMODEW))
        std::memcpy(ctx->dph->pdmOut, &ctx->working, sizeof(DEVMODEW));
      ctx->fn(ctx->group, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
      SetWindowLongPtrW(h, DWLP_MSGRESULT, PSNRET_NOERROR);
      return TRUE;
    }
    default: return FALSE;
  }
}

LONG Sheet(PPROPSHEETUI_INFO info, LPARAM lParam, bool device) {
  auto* ctx = reinterpret_cast<Context*>(info->UserData);
  Report(device ? "device reason" : "reason", info->Reason);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      ctx = new Context;
      if (device) {
        ctx->device = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
        Report("device flags", ctx->device->Flags);
      } else {
        ctx->dph = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
        Defaults(&ctx->working, ctx->dph->pszPrinterName);
        const DEVMODEW* in = ctx->dph->pdmIn;
        if (in && in->dmSize >= 68 && (in->dmFields & DM_COPIES)) ctx->working.dmCopies = in->dmCopies;
      }
      ctx->group = info->hComPropSheet;
      ctx->fn = info->pfnComPropSheet;
      PROPSHEETPAGEW page{};
      page.dwSize = sizeof page;
      page.dwFlags = PSP_USETITLE;
      page.hInstance = g_instance;
      page.pszTemplate = MAKEINTRESOURCEW(device ? 301 : 302);
      page.pszTitle = device ? u"Device" : u"Finishing";
      page.pfnDlgProc = PageProc;
      page.lParam = reinterpret_cast<LPARAM>(ctx);
      if (!ctx->fn(ctx->group, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page), 0)) {
        delete ctx;
        return -1;
      }
      info->UserData = reinterpret_cast<ULONG_PTR>(ctx);
      info->Result = 0;
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      header->Flags = PSUIHDRF_PROPTITLE;
      header->pTitle = device ? ctx->device->pszPrinterName : ctx->dph->pszPrinterName;
      header->hInst = g_instance;
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result);
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      delete ctx;
      info->UserData = 0;
      return 1;
    default: return -1;
  }
}

}  // namespace

VX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  return TRUE;
}

VX_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (info) return Sheet(info, lParam, false);
  auto* dph = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
  if (!dph || dph->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) return -1;
  if (dph->fMode == 0 || !dph->pdmOut) return sizeof(DEVMODEW);
  if (dph->cbOut < sizeof(DEVMODEW)) return -1;
  Defaults(dph->pdmOut, dph->pszPrinterName);
  return IDOK;
}

VX_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info) return -1;
  return Sheet(info, lParam, true);
}
