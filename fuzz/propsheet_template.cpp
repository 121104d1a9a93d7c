// A property sheet rewrites every page's template (from a loaded library: outside input) before it
// makes the page: whatever the reader accepts must come back unchanged from the rewritten bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/user/propsheet_template.h"

namespace {

bool Same(const plat::user::NameOrOrdinal& a, const plat::user::NameOrOrdinal& b) {
  return a.isOrdinal == b.isOrdinal && (a.isOrdinal ? a.ordinal == b.ordinal : a.text == b.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  auto t = plat::user::ReadDialogTemplate(copy.data(), copy.size());
  if (!t) return 0;
  std::vector<BYTE> bytes = plat::user::WriteTemplate(*t);
  auto back = plat::user::ReadDialogTemplate(bytes.data(), bytes.size());
  if (!back || !back->extended) __builtin_trap();
  if (back->style != t->style || back->exStyle != t->exStyle || back->x != t->x || back->y != t->y ||
      back->cx != t->cx || back->cy != t->cy || !Same(back->menu, t->menu) || !Same(back->className, t->className) ||
      back->title != t->title || back->pointSize != t->pointSize || back->face != t->face ||
      back->items.size() != t->items.size())
    __builtin_trap();
  for (std::size_t i = 0; i < t->items.size(); ++i) {
    const auto& a = t->items[i];
    const auto& b = back->items[i];
    if (a.style != b.style || a.exStyle != b.exStyle || a.x != b.x || a.y != b.y || a.cx != b.cx || a.cy != b.cy ||
        a.id != b.id || a.className != b.className || !Same(a.text, b.text) || a.creationData != b.creationData)
      __builtin_trap();
  }
  return 0;
}
