#include "platform/user/template.h"

#include <cstring>

namespace plat::user {

namespace {

class Reader {
 public:
  Reader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}

  bool Word(WORD& v) { return Raw(&v, 2); }
  bool Dword(DWORD& v) { return Raw(&v, 4); }
  bool Short(short& v) { return Raw(&v, 2); }
  bool Byte(BYTE& v) { return Raw(&v, 1); }
  bool String(std::u16string& out) {
    out.clear();
    for (;;) {
      WORD c;
      if (!Word(c)) return false;
      if (!c) return true;
      out.push_back(static_cast<char16_t>(c));
    }
  }
  bool NameOrOrd(NameOrOrdinal& n) {
    WORD first;
    if (!Word(first)) return false;
    if (first == 0xFFFF) {
      n.isOrdinal = true;
      return Word(n.ordinal);
    }
    n.isOrdinal = false;
    n.text.clear();
    if (!first) return true;
    n.text.push_back(static_cast<char16_t>(first));
    std::u16string rest;
    if (!String(rest)) return false;
    n.text += rest;
    return true;
  }
  bool Bytes(std::vector<BYTE>& out, std::size_t n) {
    if (n > size_ - pos_) return false;
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }
  bool Align4() {
    std::size_t next = (pos_ + 3) & ~std::size_t{3};
    if (next > size_) return false;
    pos_ = next;
    return true;
  }

 private:
  bool Raw(void* v, std::size_t n) {
    if (n > size_ - pos_) return false;
    std::memcpy(v, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  const BYTE* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

const char16_t* OrdinalClass(WORD ord) {
  switch (ord) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return nullptr;
  }
}

constexpr DWORD kSetFont = 0x40;

}  // namespace

std::optional<DialogTemplate> ReadDialogTemplate(const void* data, std::size_t size) {
  if (!data) return std::nullopt;
  Reader r(static_cast<const BYTE*>(data), size);
  DialogTemplate t;
  WORD version = 0, signature = 0;
  if (!r.Word(version) || !r.Word(signature)) return std::nullopt;
  t.extended = version == 1 && signature == 0xFFFF;
  WORD count = 0;
  if (t.extended) {
    if (!r.Dword(t.helpId) || !r.Dword(t.exStyle) || !r.Dword(t.style)) return std::nullopt;
  } else {
    t.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
    if (!r.Dword(t.exStyle)) return std::nullopt;
  }
  if (!r.Word(count) || !r.Short(t.x) || !r.Short(t.y) || !r.Short(t.cx) || !r.Short(t.cy)) return std::nullopt;
  if (!r.NameOrOrd(t.menu) || !r.NameOrOrd(t.className) || !r.String(t.title)) return std::nullopt;
  if (t.style & kSetFont) {
    if (!r.Word(t.pointSize)) return std::nullopt;
    if (t.extended && (!r.Word(t.weight) || !r.Byte(t.italic) || !r.Byte(t.charset))) return std::nullopt;
    if (!r.String(t.face)) return std::nullopt;
  }
  // The count is outside input: room is made as items really come, not as the count claims.
  for (WORD i = 0; i < count; ++i) {
    DialogItem item;
    if (!r.Align4()) return std::nullopt;
    if (t.extended) {
      if (!r.Dword(item.helpId) || !r.Dword(item.exStyle) || !r.Dword(item.style)) return std::nullopt;
    } else {
      if (!r.Dword(item.style) || !r.Dword(item.exStyle)) return std::nullopt;
    }
    if (!r.Short(item.x) || !r.Short(item.y) || !r.Short(item.cx) || !r.Short(item.cy)) return std::nullopt;
    if (t.extended) {
      if (!r.Dword(item.id)) return std::nullopt;
    } else {
      WORD id;
      if (!r.Word(id)) return std::nullopt;
      item.id = id;
    }
    NameOrOrdinal cls;
    if (!r.NameOrOrd(cls)) return std::nullopt;
    if (cls.isOrdinal) {
      const char16_t* name = OrdinalClass(cls.ordinal);
      if (!name) return std::nullopt;
      item.className = name;
    } else {
      if (cls.text.empty()) return std::nullopt;
      item.className = cls.text;
    }
    if (!r.NameOrOrd(item.text)) return std::nullopt;
    WORD extra = 0;
    if (!r.Word(extra)) return std::nullopt;
    if (extra) {
      std::vector<BYTE> bytes;
      if (!r.Bytes(bytes, extra)) return std::nullopt;
      item.creationData.resize(2);
      std::memcpy(item.creationData.data(), &extra, 2);
      item.creationData.insert(item.creationData.end(), bytes.begin(), bytes.end());
    }
    t.items.push_back(std::move(item));
  }
  return t;
}

}  // namespace plat::user
