// The reader of dialog templates (DLGTEMPLATE and DLGTEMPLATEEX). Templates in a loaded library
// are outside input: every field is checked against the bytes really there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/base.h"

namespace plat::user {

// A string or ordinal field: none, an ordinal (0xFFFF then a WORD) or text.
struct NameOrOrdinal {
  bool isOrdinal = false;
  WORD ordinal = 0;
  std::u16string text;
};

struct DialogItem {
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  std::u16string className;  // an ordinal class is given by its name ("Button"...)
  NameOrOrdinal text;
  std::vector<BYTE> creationData;  // with its leading WORD size, as the control receives it
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal className;
  std::u16string title;
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::u16string face;
  std::vector<DialogItem> items;
};

// nullopt for a template that is cut short, names a class ordinal that does not exist or whose
// strings run past its end.
std::optional<DialogTemplate> ReadDialogTemplate(const void* data, std::size_t size);

}  // namespace plat::user
