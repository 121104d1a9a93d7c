// State of the class library that its files share: the module's state, the thread's state and
// the map of permanent windows.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "mfc/app.h"
#include "mfc/gdi.h"
#include "mfc/menu.h"

namespace vxmfc {

struct ThreadState {
  CWinThread* thread = nullptr;         // the CWinThread running on this thread
  AFX_MODULE_STATE* moduleState = nullptr;  // switched by AFX_MANAGE_STATE; null: the module's own
  CWnd* pendingWnd = nullptr;           // being created; bound at its window's first message
  const MSG* currentMsg = nullptr;      // what AfxWndProc runs now
  // Temporary wrappers made by FromHandle, freed when the thread's loop goes idle.
  std::unordered_map<HWND, std::unique_ptr<CWnd>> tempWnds;
  std::vector<std::unique_ptr<CWnd>> typedTempWnds;
  std::unordered_map<HDC, std::unique_ptr<CDC>> tempDCs;
  std::vector<std::unique_ptr<CGdiObject>> tempObjects;
  std::vector<std::unique_ptr<CMenu>> tempMenus;
};
ThreadState& Thread();
void DeleteTempMaps();

AFX_MODULE_STATE& ModuleState();

// Permanent windows of this module.
void MapWindow(HWND h, CWnd* w);
void UnmapWindow(HWND h);
CWnd* LookupWindow(HWND h);
// The procedure a subclassed window had before, for messages that come after its object let go.
void RememberSuper(HWND h, WNDPROC proc);
WNDPROC SuperOf(HWND h);
void ForgetSuper(HWND h);

}  // namespace vxmfc
