// Profile (INI) text of any bytes: parsing, lookups, edits and writing back never fail, what is
// written reads back to the same text, and the Win32 readers stay inside buffers of any size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "platform/kernel/profile.h"
#include "win/kernel/files.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "vxfuzz-profile-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()) || !plat::CreateMachine(tmpl)) std::abort();
  plat::UseMachine(tmpl);
  static std::string root = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  DWORD bufferSize = data[0] % 40;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  plat::Profile p = plat::ParseProfile(bytes);
  std::string once = plat::SerializeProfile(p);
  plat::Profile again = plat::ParseProfile(once);
  if (plat::SerializeProfile(again) != once) std::abort();

  auto names = p.SectionNames();
  for (const auto& name : names) {
    for (const auto& key : p.KeyNames(name)) (void)p.Value(name, key);
    (void)p.SectionLines(name);
  }
  std::u16string any = names.empty() ? u"S" : names.front();

  {
    std::ofstream out(plat::DriveRoot() / "Windows" / "fuzz.ini", std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Buffers of exactly the size given, so that a write past one is caught.
  std::vector<WCHAR> buf(bufferSize ? bufferSize : 1);
  (void)GetPrivateProfileStringW(nullptr, nullptr, nullptr, buf.data(), bufferSize, u"fuzz.ini");
  (void)GetPrivateProfileStringW(any.c_str(), nullptr, nullptr, buf.data(), bufferSize, u"fuzz.ini");
  (void)GetPrivateProfileStringW(any.c_str(), u"k", u"default", buf.data(), bufferSize, u"fuzz.ini");
  (void)GetPrivateProfileSectionW(any.c_str(), buf.data(), bufferSize, u"fuzz.ini");
  std::vector<char> abuf(bufferSize ? bufferSize : 1);
  (void)GetPrivateProfileStringA(nullptr, nullptr, nullptr, abuf.data(), bufferSize, "fuzz.ini");
  (void)GetPrivateProfileIntW(any.c_str(), u"k", 0, u"fuzz.ini");

  p.Set(any, u"k", u"v");
  if (p.Value(any, u"k") != std::u16string(u"v")) std::abort();
  p.DeleteKey(any, u"k");
  p.ReplaceSection(u"New", {u"a=1"});
  p.DeleteSection(any);
  (void)plat::SerializeProfile(p);
  return 0;
}
