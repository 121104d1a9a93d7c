// Feeds arbitrary bytes to the MENU/MENUEX template reader behind LoadMenu, then walks what it
// accepts as a program would (items, texts, states, submenus) and destroys it: nothing may read
// outside the input, crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/user/user_internal.h"

namespace {

void Walk(HMENU m, int depth) {
  int n = GetMenuItemCount(m);
  for (int i = 0; i < n && depth < 32; ++i) {
    WCHAR text[64];
    GetMenuStringW(m, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION);
    MENUITEMINFOW mii{sizeof mii, MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING};
    mii.dwTypeData = text;
    mii.cch = 64;
    GetMenuItemInfoW(m, static_cast<UINT>(i), TRUE, &mii);
    if (HMENU sub = GetSubMenu(m, i)) Walk(sub, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy so that any read past the end is caught.
  std::unique_ptr<BYTE[]> copy(new BYTE[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  HMENU m = plat::user::MenuFromTemplate(copy.get(), size);
  if (!m) return 0;
  Walk(m, 0);
  DestroyMenu(m);
  return 0;
}
