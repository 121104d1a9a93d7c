// Converts random bytes in every code page in both directions, with short output buffers, and
// checks that the size query, the conversion and the round trip agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win/base.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr UINT kPages[] = {CP_ACP, CP_OEMCP, CP_THREAD_ACP, CP_UTF8, 1252, 437, 932, CP_UTF7};
constexpr DWORD kMbFlags[] = {0, MB_ERR_INVALID_CHARS, MB_PRECOMPOSED, MB_USEGLYPHCHARS, MB_COMPOSITE};
constexpr DWORD kWcFlags[] = {0, WC_NO_BEST_FIT_CHARS, WC_ERR_INVALID_CHARS, WC_COMPOSITECHECK, WC_DEFAULTCHAR};

void ToWide(UINT cp, DWORD flags, const std::string& bytes, bool terminated, size_t shortSize) {
  int count = terminated ? -1 : static_cast<int>(bytes.size());
  if (count == 0) return;
  int need = MultiByteToWideChar(cp, flags, bytes.c_str(), count, nullptr, 0);
  if (need <= 0) return;
  std::vector<WCHAR> out(static_cast<size_t>(need));
  Check(MultiByteToWideChar(cp, flags, bytes.c_str(), count, out.data(), need) == need);
  // A buffer one short, or shorter, fails cleanly and writes inside its size only.
  size_t small = shortSize % static_cast<size_t>(need);
  std::vector<WCHAR> tiny(small + 1, u'#');
  if (small > 0) {
    Check(MultiByteToWideChar(cp, flags, bytes.c_str(), count, tiny.data(), static_cast<int>(small)) == 0);
    Check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  }
  Check(tiny[small] == u'#');
  // Single-byte text comes back byte for byte.
  UINT single = cp == CP_ACP || cp == CP_THREAD_ACP ? 1252 : cp == CP_OEMCP ? 437 : cp;
  if ((single == 1252 || single == 437) && !(flags & MB_USEGLYPHCHARS)) {
    // Decomposed letters compose again on the way back.
    DWORD back_flags = WC_NO_BEST_FIT_CHARS | ((flags & MB_COMPOSITE) ? WC_COMPOSITECHECK : 0);
    int length = terminated ? static_cast<int>(bytes.size()) + 1 : static_cast<int>(bytes.size());
    std::vector<char> back(static_cast<size_t>(length) + 1);
    BOOL used = FALSE;
    int n = WideCharToMultiByte(cp, back_flags, out.data(), need, back.data(), length, nullptr, &used);
    Check(n == length && !used && std::memcmp(back.data(), bytes.c_str(), static_cast<size_t>(length)) == 0);
  }
  if (cp == CP_UTF8 && (flags & MB_ERR_INVALID_CHARS)) {
    std::vector<char> back(static_cast<size_t>(need) * 3 + 1);
    int n = WideCharToMultiByte(cp, WC_ERR_INVALID_CHARS, out.data(), need, back.data(), static_cast<int>(back.size()),
                                nullptr, nullptr);
    Check(n == (terminated ? static_cast<int>(bytes.size()) + 1 : static_cast<int>(bytes.size())));
    Check(std::memcmp(back.data(), bytes.c_str(), bytes.size()) == 0);
  }
}

void ToBytes(UINT cp, DWORD flags, const std::u16string& text, bool terminated, size_t shortSize, bool withDefault) {
  int count = terminated ? -1 : static_cast<int>(text.size());
  if (count == 0) return;
  BOOL used = FALSE;
  const char* dflt = withDefault ? "*" : nullptr;
  BOOL* usedPtr = withDefault ? &used : nullptr;
  int need = WideCharToMultiByte(cp, flags, text.c_str(), count, nullptr, 0, dflt, usedPtr);
  if (need <= 0) return;
  std::vector<char> out(static_cast<size_t>(need));
  Check(WideCharToMultiByte(cp, flags, text.c_str(), count, out.data(), need, dflt, usedPtr) == need);
  size_t small = shortSize % static_cast<size_t>(need);
  std::vector<char> tiny(small + 1, '#');
  if (small > 0) {
    Check(WideCharToMultiByte(cp, flags, text.c_str(), count, tiny.data(), static_cast<int>(small), dflt, usedPtr) == 0);
    Check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  }
  Check(tiny[small] == '#');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  UINT cp = kPages[data[0] % std::size(kPages)];
  DWORD mbFlags = kMbFlags[(data[0] >> 3) % std::size(kMbFlags)];
  DWORD wcFlags = kWcFlags[data[1] % std::size(kWcFlags)];
  bool terminated = (data[1] & 0x80) != 0;
  bool withDefault = (data[1] & 0x40) != 0;
  size_t shortSize = data[2];
  std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);
  if (terminated) bytes = bytes.c_str();  // up to the first zero byte
  ToWide(cp, mbFlags, bytes, terminated, shortSize);

  std::u16string text((size - 3) / 2, u'\0');
  std::memcpy(text.data(), data + 3, text.size() * 2);
  if (terminated) text = text.c_str();
  ToBytes(cp, wcFlags, text, terminated, shortSize, withDefault);
  return 0;
}
