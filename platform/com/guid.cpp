// The text form of GUIDs.
#include <cstring>

#include "win/com.h"

namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The byte order of the text: Data1, Data2, Data3 as numbers, then Data4's bytes in order.
constexpr int kGroupDigits[] = {8, 4, 4, 4, 12};

}  // namespace

extern "C" {

int WINAPI StringFromGUID2(REFGUID g, LPWSTR out, int cchMax) {
  if (!out || cchMax < 39) return 0;
  unsigned char bytes[16];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(g.Data1 >> (24 - 8 * i));
  bytes[4] = static_cast<unsigned char>(g.Data2 >> 8);
  bytes[5] = static_cast<unsigned char>(g.Data2);
  bytes[6] = static_cast<unsigned char>(g.Data3 >> 8);
  bytes[7] = static_cast<unsigned char>(g.Data3);
  std::memcpy(bytes + 8, g.Data4, 8);
  int at = 0, b = 0;
  out[at++] = u'{';
  for (int group = 0; group < 5; ++group) {
    if (group) out[at++] = u'-';
    for (int d = 0; d < kGroupDigits[group]; d += 2, ++b) {
      out[at++] = kHex[bytes[b] >> 4];
      out[at++] = kHex[bytes[b] & 15];
    }
  }
  out[at++] = u'}';
  out[at++] = 0;
  return at;
}

HRESULT WINAPI CLSIDFromString(LPCWSTR text, CLSID* out) {
  if (!out) return E_INVALIDARG;
  if (!text || text[0] != u'{') return CO_E_CLASSSTRING;
  unsigned char bytes[16];
  int at = 1, b = 0;
  for (int group = 0; group < 5; ++group) {
    if (group && text[at++] != u'-') return CO_E_CLASSSTRING;
    for (int d = 0; d < kGroupDigits[group]; d += 2, ++b) {
      int hi = HexValue(text[at]);
      int lo = hi < 0 ? -1 : HexValue(text[at + 1]);
      if (lo < 0) return CO_E_CLASSSTRING;
      bytes[b] = static_cast<unsigned char>(hi * 16 + lo);
      at += 2;
    }
  }
  if (text[at] != u'}' || text[at + 1] != 0) return CO_E_CLASSSTRING;
  out->Data1 = (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
  out->Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  out->Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  std::memcpy(out->Data4, bytes + 8, 8);
  return S_OK;
}

HRESULT WINAPI IIDFromString(LPCWSTR text, IID* out) {
  HRESULT hr = CLSIDFromString(text, out);
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

BOOL WINAPI IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

}  // extern "C"
