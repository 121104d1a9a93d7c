// The cost of one registry call on a machine's store: a value written, a value read, a key opened,
// a key's values enumerated.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "plat/machine.h"
#include "win/registry.h"

namespace {

struct BenchMachine {
  BenchMachine() {
    char tmpl[] = "/tmp/vxbench-registry-XXXXXX";
    if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
    root = tmpl;
    plat::UseMachine(root);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      abort();
    for (int i = 0; i < 50; ++i) {
      std::u16string name = u"Value" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                            std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
      DWORD v = static_cast<DWORD>(i);
      RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    }
  }
  ~BenchMachine() {
    RegCloseKey(key);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  HKEY key = nullptr;
};

BenchMachine& Machine() {
  static BenchMachine m;
  return m;
}

void BM_SetValue(benchmark::State& state) {
  HKEY k = Machine().key;
  const char16_t text[] = u"C:\\Program Files\\Varnex\\V7200";
  for (auto _ : state)
    benchmark::DoNotOptimize(RegSetValueExW(k, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)));
}
BENCHMARK(BM_SetValue);

void BM_QueryValue(benchmark::State& state) {
  HKEY k = Machine().key;
  for (auto _ : state) {
    DWORD v = 0, cb = 4;
    benchmark::DoNotOptimize(RegQueryValueExW(k, u"ValueBa", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb));
  }
}
BENCHMARK(BM_QueryValue);

void BM_OpenClose(benchmark::State& state) {
  Machine();
  for (auto _ : state) {
    HKEY k = nullptr;
    benchmark::DoNotOptimize(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Bench", 0, KEY_READ, &k));
    RegCloseKey(k);
  }
}
BENCHMARK(BM_OpenClose);

void BM_EnumerateFiftyValues(benchmark::State& state) {
  HKEY k = Machine().key;
  for (auto _ : state) {
    for (DWORD i = 0;; ++i) {
      WCHAR name[32];
      DWORD n = 32, cb = 0;
      if (RegEnumValueW(k, i, name, &n, nullptr, nullptr, nullptr, &cb) != ERROR_SUCCESS) break;
    }
  }
}
BENCHMARK(BM_EnumerateFiftyValues);

}  // namespace

BENCHMARK_MAIN();
