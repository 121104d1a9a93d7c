// The status monitor's icon in the notification area, with its hidden window that takes the
// shell's callbacks and the tray menu.
#pragma once

#include "mfc/menu.h"
#include "mfc/wnd.h"
#include "win/shell.h"

class CSystemTray : public CWnd {
 public:
  CSystemTray() = default;
  ~CSystemTray() override;

  // Makes the hidden window and adds the icon (icon id of the current resource module). FALSE
  // before Windows 4 or when the window cannot be made.
  BOOL Create(CWnd* parent, UINT callbackMessage, LPCWSTR tip, UINT iconId, UINT id);
  // Another icon of the current resource module; takes effect while the icon is present.
  BOOL SetIcon(UINT iconId);
  void RemoveIcon();

  // The window the menu's commands go to when the program has no main window (the main window
  // otherwise).
  void SetTarget(CWnd* target) { target_ = target; }

  bool Present() const { return enabled_ && !hidden_ && !removed_; }
  UINT IconId() const { return iconId_; }

  // The menu's commands by position: item 0 is the default.
  static constexpr UINT kMenuId = 129;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnTrayNotification(WPARAM wParam, LPARAM lParam);
  LRESULT OnTaskbarCreated(WPARAM wParam, LPARAM lParam);
  void OnSettingChange(UINT flags, LPCWSTR section);
  DECLARE_MESSAGE_MAP()

 private:
  // Adds the icon while it is not hidden; a failed add leaves it hidden until the shell asks again.
  void AddIcon();
  // Loads menu 129 with the texts of its four commands; FALSE when the library has no such menu.
  BOOL LoadTrayMenu(CMenu& menu);

  NOTIFYICONDATAW data_{};
  bool enabled_ = false, hidden_ = true, removed_ = true, pending_ = false;
  UINT createFlags_ = 0;
  UINT iconId_ = 0;
  UINT defaultItem_ = 0;
  CWnd* target_ = nullptr;
};
