// The basic page of the printing preferences (dialog 111): favorites, copies with collation and
// reverse order, two-sided printing and print quality, edited in the sheet context's working
// DEVMODE.
#pragma once

#include "ui/ControlWrappers.h"
#include "ui/Favorites.h"
#include "ui/SheetContext.h"
#include "win/base.h"
#include "win/user.h"

struct BasicPageState : PageStateObject {
  // The tracker goes first, then the control wrappers.
  ~BasicPageState() override { delete Tracker; }

  IntegerSpin CopiesSpin;
  IntegerEdit CopiesEdit;
  Control FavoritesList;
  RadioGroup DuplexGroup;
  CheckOption DuplexNone;
  CheckOption DuplexLongEdge;
  CheckOption DuplexShortEdge;
  CheckOption ManualDuplex;
  RadioGroup QualityGroup;
  CheckOption Quality1200;
  CheckOption Quality600;
  CheckOption Collate;
  CheckOption ReverseOrder;
  Control SaveButton;
  Control DeleteButton;
  HWND Page = nullptr;
  FavoriteTracker* Tracker = nullptr;
  WCHAR TypedName[260] = {};
  BYTE SelectionMark = 0;
  INT DuplexAllowed = 1;
  HWND Tooltips[2] = {};
};

INT_PTR CALLBACK BasicPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The calling thread's state, created on first use; nullptr only when memory runs out.
BasicPageState* GetBasicPageState();
// The calling thread's state if it exists.
BasicPageState* FindBasicPageState();
void FreeBasicPageState(BasicPageState* state);

void InitBasicPage(HWND page);
void AttachBasicPageControls(BasicPageState* state, HWND page);
void RefreshBasicPage(BasicPageState* state);
void OnBasicPageCommand(HWND page, int id, HWND control, int code);
LRESULT OnBasicPageNotify(HWND page, NMHDR* notification);
void SetDuplexAvailable(BasicPageState* state, bool allowed);
void ShowDuplexPicture(BasicPageState* state, int duplex, int orientation);
void OnCollateClick(BasicPageState* state);
void OnReverseOrderClick(BasicPageState* state);
void OnDuplexClick(BasicPageState* state, int id);
void OnCopiesKillFocus(BasicPageState* state);
void OnCopiesSpin(BasicPageState* state, int delta);
void DrawBasicPageItem(HWND page, const DRAWITEMSTRUCT* item);
void DisableBasicControls(HWND page);

// The maker's web site the logo opens.
inline constexpr const WCHAR* kMakerWebAddress = u"https://www.varnex.example/";
