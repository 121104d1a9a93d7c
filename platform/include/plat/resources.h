// Raw access to the resources of a module, for the platform's own areas (the user interface builds
// dialogs, menus, bitmaps and icons on it); the package uses FindResource and friends.
#pragma once

#include <optional>

#include "win/base.h"

namespace plat {

struct ResourceBytes {
  const BYTE* data = nullptr;  // valid while the module stays loaded; 4-byte aligned
  DWORD size = 0;
  WORD language = 0;
};

// The resource of module (NULL: the program) by type and name (MAKEINTRESOURCEW ids or strings)
// and language. Language 0 (neutral) takes the user's UI language with the fallbacks FindResourceW
// uses; another language takes that language, then its neutral sublanguage, then the neutral
// resource. nullopt with SetLastError as FindResourceExW.
std::optional<ResourceBytes> FindResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language = 0);

}  // namespace plat
