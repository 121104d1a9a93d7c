/*
 * Serialises a DialogTemplate into the packed bytes of an extended dialog template. WriteTemplate
 * sets the order of the fields, and Writer appends each one to a single growing buffer in host
 * byte order. Nothing is patched afterwards, so the order of the calls is the format.
 */
#include "platform/user/propsheet_template.h"

#include <algorithm>

#include "win/user.h"

namespace plat::user {
namespace {

class Writer {
 public:
  void Word(WORD v) { Raw(&v, 2); }
  void Dword(DWORD v) { Raw(&v, 4); }
  void Short(short v) { Raw(&v, 2); }
  void Byte(BYTE v) { Raw(&v, 1); }
  void String(const std::u16string& s) {
    for (char16_t c : s) Word(static_cast<WORD>(c));
    Word(0);
  }
  void NameOrOrd(const NameOrOrdinal& n) {
    if (n.isOrdinal) {
      Word(0xFFFF);
      Word(n.ordinal);
    } else {
      String(n.text);
    }
  }
  // Pads relative to the start of the buffer: 30 bytes grow to 32, and 32 stay as they are.
  void Align4() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  void Raw(const void* p, std::size_t n) {
    auto* b = static_cast<const BYTE*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  std::vector<BYTE> bytes;
};

}  // namespace

std::vector<BYTE> WriteTemplate(const DialogTemplate& t) {
  Writer w;
  w.Word(1);
  w.Word(0xFFFF);
  w.Dword(t.helpId);
  w.Dword(t.exStyle);
  w.Dword(t.style);
  w.Word(static_cast<WORD>(std::min<std::size_t>(t.items.size(), 0xFFFF)));
  w.Short(t.x);
  w.Short(t.y);
  w.Short(t.cx);
  w.Short(t.cy);
  w.NameOrOrd(t.menu);
  w.NameOrOrd(t.className);
  w.String(t.title);
  if (t.style & DS_SETFONT) {
    w.Word(t.pointSize);
    w.Word(t.weight);
    w.Byte(t.italic);
    w.Byte(t.charset);
    w.String(t.face);
  }
  for (const DialogItem& item : t.items) {
    w.Align4();
    w.Dword(item.helpId);
    w.Dword(item.exStyle);
    w.Dword(item.style);
    w.Short(item.x);
    w.Short(item.y);
    w.Short(item.cx);
    w.Short(item.cy);
    w.Dword(item.id);
    w.String(item.className);
    w.NameOrOrd(item.text);
    // The data brings its own leading size word; fewer than two bytes cannot hold one, so a zero
    // size is written instead.
    if (item.creationData.size() >= 2) w.Raw(item.creationData.data(), item.creationData.size());
    else w.Word(0);
  }
  return std::move(w.bytes);
}

}  // namespace plat::user
