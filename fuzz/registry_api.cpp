// Drives the registry functions with operations, names and data taken from the input.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "win/registry.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  DWORD Dword() {
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) v |= DWORD(Byte()) << (8 * i);
    return v;
  }
  std::vector<uint8_t> Bytes() {
    size_t n = Byte();
    n = std::min<size_t>(n, static_cast<size_t>(end_ - p_));
    std::vector<uint8_t> out(p_, p_ + n);
    p_ += n;
    return out;
  }
  // UTF-16 text made of the input's bytes pairs; long names are made by repeating a short one.
  std::u16string Text() {
    std::vector<uint8_t> b = Bytes();
    std::u16string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(static_cast<char16_t>(b[i] | b[i + 1] << 8));
    for (char16_t& c : s)
      if (c == 0) c = u'\\';
    uint8_t repeat = Byte();
    if (repeat > 200 && !s.empty()) {
      std::u16string longer;
      while (longer.size() < 17000) longer += s;
      s = longer.substr(0, 250 + (repeat - 200) * 330);
    }
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

namespace {
std::filesystem::path g_machine;
void RemoveMachine() {
  std::error_code ec;
  std::filesystem::remove_all(g_machine, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-registry-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  g_machine = tmpl;
  atexit(RemoveMachine);
  plat::UseMachine(tmpl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  HKEY root = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
                      nullptr) != ERROR_SUCCESS)
    abort();
  std::vector<HKEY> keys{root};
  auto pick = [&]() -> HKEY {
    uint8_t b = in.Byte();
    if (b >= 0xF0) return HKEY_LOCAL_MACHINE;
    return keys[b % keys.size()];
  };
  for (int ops = 0; !in.empty() && ops < 64; ++ops) {
    uint8_t op = in.Byte();
    HKEY h = pick();
    switch (op % 14) {
      case 0: {
        std::u16string path = in.Text();
        HKEY out = nullptr;
        DWORD sam = in.Dword();
        if (RegCreateKeyExW(h == HKEY_LOCAL_MACHINE ? root : h, path.c_str(), 0, nullptr, in.Byte() & 1, sam,
                            nullptr, &out, nullptr) == ERROR_SUCCESS) {
          if (keys.size() < 16) keys.push_back(out);
          else RegCloseKey(out);
        }
        break;
      }
      case 1: {
        std::u16string path = in.Text();
        HKEY out = nullptr;
        if (RegOpenKeyExW(h, path.c_str(), 0, in.Dword(), &out) == ERROR_SUCCESS) {
          if (keys.size() < 16) keys.push_back(out);
          else RegCloseKey(out);
        }
        break;
      }
      case 2: {
        std::u16string name = in.Text();
        DWORD type = in.Byte() % 13;
        std::vector<uint8_t> value = in.Bytes();
        RegSetValueExW(h == HKEY_LOCAL_MACHINE ? root : h, name.c_str(), 0, type, value.data(),
                       static_cast<DWORD>(value.size()));
        break;
      }
      case 3: {
        std::u16string name = in.Text();
        std::vector<uint8_t> buf(in.Byte());
        DWORD cb = static_cast<DWORD>(buf.size()), type = 0;
        RegQueryValueExW(h, name.c_str(), nullptr, &type, buf.empty() ? nullptr : buf.data(), &cb);
        break;
      }
      case 4: {
        WCHAR name[256];
        DWORD n = in.Byte();
        n = std::min<DWORD>(n, 256);
        WCHAR cls[16];
        DWORD ncls = 16;
        FILETIME ft;
        RegEnumKeyExW(h, in.Byte(), name, &n, nullptr, cls, &ncls, &ft);
        break;
      }
      case 5: {
        std::vector<WCHAR> name(in.Byte() + 1);
        DWORD n = static_cast<DWORD>(name.size()), type = 0;
        std::vector<uint8_t> buf(in.Byte());
        DWORD cb = static_cast<DWORD>(buf.size());
        RegEnumValueW(h, in.Byte(), name.data(), &n, nullptr, &type, buf.empty() ? nullptr : buf.data(), &cb);
        break;
      }
      case 6: RegDeleteValueW(h == HKEY_LOCAL_MACHINE ? root : h, in.Text().c_str()); break;
      case 7: RegDeleteKeyW(h == HKEY_LOCAL_MACHINE ? root : h, in.Text().c_str()); break;
      case 8: {
        std::u16string sub = in.Text();
        RegDeleteTreeW(h == HKEY_LOCAL_MACHINE ? root : h, sub.empty() ? nullptr : sub.c_str());
        break;
      }
      case 9: {
        std::u16string sub = in.Text(), name = in.Text();
        DWORD flags = in.Dword();
        std::vector<uint8_t> buf(in.Byte());
        DWORD cb = static_cast<DWORD>(buf.size()), type = 0;
        RegGetValueW(h, sub.empty() ? nullptr : sub.c_str(), name.c_str(), flags, &type,
                     buf.empty() ? nullptr : buf.data(), &cb);
        break;
      }
      case 10: {
        DWORD counts[6];
        WCHAR cls[8];
        DWORD ncls = in.Byte() % 9;
        FILETIME ft;
        RegQueryInfoKeyW(h, cls, &ncls, nullptr, &counts[0], &counts[1], &counts[2], &counts[3], &counts[4],
                         &counts[5], nullptr, &ft);
        break;
      }
      case 11: {
        if (keys.size() > 1) {
          size_t i = 1 + in.Byte() % (keys.size() - 1);
          RegCloseKey(keys[i]);
          keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      }
      case 12: {
        std::vector<uint8_t> name = in.Bytes(), value = in.Bytes();
        std::string n(name.begin(), name.end());
        n = n.substr(0, n.find('\0'));
        DWORD type = in.Byte() % 8;
        RegSetValueExA(h == HKEY_LOCAL_MACHINE ? root : h, n.c_str(), 0, type, value.data(),
                       static_cast<DWORD>(value.size()));
        std::vector<uint8_t> buf(in.Byte());
        DWORD cb = static_cast<DWORD>(buf.size());
        RegQueryValueExA(h, n.c_str(), nullptr, &type, buf.empty() ? nullptr : buf.data(), &cb);
        break;
      }
      case 13: {
        std::u16string path = in.Text();
        RegDeleteKeyExW(h == HKEY_LOCAL_MACHINE ? root : h, path.c_str(), in.Dword(), 0);
        break;
      }
    }
  }
  for (size_t i = 1; i < keys.size(); ++i) RegCloseKey(keys[i]);
  RegDeleteTreeW(root, nullptr);
  RegCloseKey(root);
  return 0;
}
