// The cost of the kernel's synchronisation on a machine: a wait on a signalled event, an event
// handed back and forth between two threads, a named event opened and closed, and a critical
// section entered and left.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "plat/machine.h"
#include "win/kernel.h"

namespace {

struct BenchMachine {
  BenchMachine() {
    char tmpl[] = "/tmp/vxbench-kernel-XXXXXX";
    if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
    root = tmpl;
    plat::UseMachine(root);
  }
  ~BenchMachine() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

BenchMachine& Machine() {
  static BenchMachine m;
  return m;
}

void BM_WaitOnSignalledEvent(benchmark::State& state) {
  Machine();
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(WaitForSingleObject(e, 0));
  CloseHandle(e);
}
BENCHMARK(BM_WaitOnSignalledEvent);

void BM_EventPingPong(benchmark::State& state) {
  Machine();
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    HANDLE both[2] = {stop, ping};
    while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) SetEvent(pong);
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  SetEvent(stop);
  other.join();
  for (HANDLE h : {ping, pong, stop}) CloseHandle(h);
}
BENCHMARK(BM_EventPingPong);

void BM_OpenNamedEvent(benchmark::State& state) {
  Machine();
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Global\\VxBench");
  for (auto _ : state) CloseHandle(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\VxBench"));
  CloseHandle(e);
}
BENCHMARK(BM_OpenNamedEvent);

void BM_CriticalSection(benchmark::State& state) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  for (auto _ : state) {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSection);

}  // namespace

BENCHMARK_MAIN();
