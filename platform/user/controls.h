// The state the standard controls keep beside their windows.
#pragma once

#include <string>
#include <vector>

#include "platform/user/user_internal.h"

namespace plat::user {

struct ButtonState : ControlState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  HANDLE image = nullptr;
};

struct StaticState : ControlState {
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
};

struct EditState : ControlState {
  DWORD selStart = 0;
  DWORD selEnd = 0;
  DWORD limit = 30000;  // until EM_LIMITTEXT
  bool modified = false;
  WCHAR password = 0;
  // One level of undo: the text before the last change (a run of typing counts as one change).
  bool canUndo = false;
  std::u16string undoText;
  DWORD undoStart = 0;
  DWORD undoEnd = 0;
  bool typing = false;
  DWORD typingEnd = 0;
};

struct ListItem {
  std::u16string text;
  ULONG_PTR data = 0;
  bool selected = false;
  UINT height = 13;
};

struct ListState : ControlState {
  std::vector<ListItem> items;
  int cur = -1;
  int top = 0;
  UINT itemHeight = 13;
  UINT fieldHeight = 15;
};

struct ComboState : ControlState {
  ListState list;
  bool dropped = false;
  DWORD limit = 0x7FFFFFFEu;
  DWORD selStart = 0;
  DWORD selEnd = 0;
  int droppedWidth = 0;  // 0: as wide as the combo box
};

// What the user does with the mouse in a list: select (or, in a multiple-selection list, toggle)
// an item, with the notifications Windows sends.
void ListUserSelect(HWND list, int index);
void ComboUserSelect(HWND combo, int index);

}  // namespace plat::user
