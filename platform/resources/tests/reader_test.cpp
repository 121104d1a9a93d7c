// The reader of resource sections: a sound file is read, every damaged length or offset is refused
// cleanly, and a damaged library loaded as data fails to load instead of being trusted.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "plat/paths.h"
#include "plat/testing.h"
#include "platform/resources/reader.h"
#include "win/kernel.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes OwnFile() {
  std::ifstream f("/proc/self/exe", std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Put32(Bytes& b, std::uint64_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put16(Bytes& b, std::uint64_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); }
void Put64(Bytes& b, std::uint64_t at, std::uint64_t v) { std::memcpy(&b[at], &v, 8); }

TEST(ResourceReader, ReadsTheSectionOfThisProgram) {
  Bytes file = OwnFile();
  plat::res::ResourceSet set;
  auto r = plat::res::ParseModuleBytes(file.data(), file.size(), set);
  ASSERT_EQ(r.error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(r.hasSection);
  EXPECT_GE(set.entries.size(), 10u);
  for (const auto& e : set.entries) EXPECT_EQ(reinterpret_cast<ULONG_PTR>(e.data) % 8, 0u);
}

TEST(ResourceReader, RefusesEveryDamagedField) {
  const Bytes good = OwnFile();
  plat::res::ResourceSet set;
  auto sound = plat::res::ParseModuleBytes(good.data(), good.size(), set);
  ASSERT_TRUE(sound.hasSection);
  const std::uint64_t sec = sound.sectionOffset;
  const std::uint64_t entry0 = sec + 16;
  std::uint64_t shoff;
  std::memcpy(&shoff, &good[0x28], 8);

  struct Case {
    const char* what;
    void (*damage)(Bytes&, std::uint64_t sec, std::uint64_t entry0, std::uint64_t shoff);
  } cases[] = {
      {"magic", [](Bytes& b, std::uint64_t s, std::uint64_t, std::uint64_t) { b[s] = 'Q'; }},
      {"version", [](Bytes& b, std::uint64_t s, std::uint64_t, std::uint64_t) { Put32(b, s + 4, 2); }},
      {"blob size beyond the section", [](Bytes& b, std::uint64_t s, std::uint64_t, std::uint64_t) { Put32(b, s + 8, 0x7FFFFFF8); }},
      {"blob size below its header", [](Bytes& b, std::uint64_t s, std::uint64_t, std::uint64_t) { Put32(b, s + 8, 8); }},
      {"blob size not aligned", [](Bytes& b, std::uint64_t s, std::uint64_t, std::uint64_t) { Put32(b, s + 8, 20); }},
      {"entry count", [](Bytes& b, std::uint64_t s, std::uint64_t, std::uint64_t) { Put32(b, s + 12, 0xFFFFFFFF); }},
      {"type id over 16 bits", [](Bytes& b, std::uint64_t, std::uint64_t e, std::uint64_t) { Put32(b, e, 0x10000); }},
      {"type name outside", [](Bytes& b, std::uint64_t, std::uint64_t e, std::uint64_t) { Put32(b, e, 0xFFFFFFFF); }},
      {"name outside", [](Bytes& b, std::uint64_t, std::uint64_t e, std::uint64_t) { Put32(b, e + 4, 0x80FFFFF0); }},
      {"language", [](Bytes& b, std::uint64_t, std::uint64_t e, std::uint64_t) { Put32(b, e + 8, 0x10000); }},
      {"data offset outside", [](Bytes& b, std::uint64_t, std::uint64_t e, std::uint64_t) { Put32(b, e + 12, 0xFFFFFFF8); }},
      {"data offset misaligned", [](Bytes& b, std::uint64_t, std::uint64_t e, std::uint64_t) {
         std::uint32_t v; std::memcpy(&v, &b[e + 12], 4); Put32(b, e + 12, v + 2); }},
      {"data size outside", [](Bytes& b, std::uint64_t, std::uint64_t e, std::uint64_t) { Put32(b, e + 16, 0xFFFFFFF0); }},
      {"section table outside", [](Bytes& b, std::uint64_t, std::uint64_t, std::uint64_t) { Put64(b, 0x28, b.size() - 8); }},
      {"section entry size", [](Bytes& b, std::uint64_t, std::uint64_t, std::uint64_t) { Put16(b, 0x3A, 40); }},
      {"section count", [](Bytes& b, std::uint64_t, std::uint64_t, std::uint64_t) { Put16(b, 0x3C, 0xFFF0); }},
      {"name table index", [](Bytes& b, std::uint64_t, std::uint64_t, std::uint64_t) { Put16(b, 0x3E, 0xFFF0); }},
      {"not ELF", [](Bytes& b, std::uint64_t, std::uint64_t, std::uint64_t) { b[0] = 'M'; b[1] = 'Z'; }},
      {"32-bit ELF", [](Bytes& b, std::uint64_t, std::uint64_t, std::uint64_t) { b[4] = 1; }},
      {"cut inside the section", [](Bytes& b, std::uint64_t s, std::uint64_t, std::uint64_t) { b.resize(s + 40); }},
      {"cut to a header", [](Bytes& b, std::uint64_t, std::uint64_t, std::uint64_t) { b.resize(20); }},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.damage(bad, sec, entry0, shoff);
    plat::res::ResourceSet s;
    auto r = plat::res::ParseModuleBytes(bad.data(), bad.size(), s);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << c.what;
    EXPECT_TRUE(s.entries.empty()) << c.what;
  }

  // The section's own size in its section header, pointing past the end of the file.
  Bytes bad = good;
  for (std::uint16_t i = 0; i < 0xFFFF; ++i) {
    std::uint64_t sh = shoff + 64ull * i;
    if (sh + 64 > bad.size()) break;
    std::uint64_t off;
    std::memcpy(&off, &bad[sh + 24], 8);
    if (off == sec) {
      Put64(bad, sh + 32, bad.size());
      break;
    }
  }
  plat::res::ResourceSet s;
  EXPECT_EQ(plat::res::ParseModuleBytes(bad.data(), bad.size(), s).error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

class DamagedLibrary : public plat::MachineTest {};

TEST_F(DamagedLibrary, LoadsAsDataOnlyWhenSound) {
  Bytes good = OwnFile();
  plat::res::ResourceSet set;
  auto sound = plat::res::ParseModuleBytes(good.data(), good.size(), set);
  ASSERT_TRUE(sound.hasSection);
  Bytes bad = good;
  Put32(bad, sound.sectionOffset + 16 + 16, 0x7FFFFFF0);  // the first entry's data size

  auto write = [](const std::u16string& at, const Bytes& b) {
    std::ofstream f(*plat::HostPath(at), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  write(u"C:\\good.dll", good);
  write(u"C:\\bad.dll", bad);

  HMODULE h = LoadLibraryExW(u"C:\\good.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(h, nullptr) << GetLastError();
  WCHAR buf[16];
  EXPECT_EQ(LoadStringW(h, 1, buf, 16), 5);
  EXPECT_EQ(std::u16string(buf), u"Hello");
  EXPECT_TRUE(FreeLibrary(h));

  SetLastError(0);
  EXPECT_EQ(LoadLibraryExW(u"C:\\bad.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\bad.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
}

}  // namespace
