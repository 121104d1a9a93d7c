// Any slot records and store contents through the N-up composition of a small sheet: the reader
// of the store must keep every line inside the sheet and every read inside what the slots may
// claim, whatever they say.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "plat/machine.h"
#include "render/nup.h"
#include "render/pdev.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "vxfuzz-nupstore-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()) || !plat::CreateMachine(tmpl)) std::abort();
  plat::UseMachine(tmpl);
  static std::string root = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Settings: 8 bytes; slots: 9 x 20 bytes; the rest is the store file.
  constexpr size_t kHead = 8 + sizeof(NupSlot) * PDEV_NUP_SLOTS;
  if (size < kHead) return 0;
  auto pdev = std::make_unique<PDEV>();
  static const SHORT kUps[4] = {2, 4, 9, 3};
  pdev->multipleUp = kUps[data[0] & 3];
  pdev->pageOrder = data[1] % 8;
  pdev->orientation = (data[2] & 1) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  pdev->surfaceWidth = 8 + (data[3] % 64);
  pdev->surfaceHeight = 8 + (data[4] % 64);
  pdev->nupPageCount = data[5] % 12;
  pdev->bitmapFormat = BMF_8BPP;
  std::memcpy(pdev->nupSlots, data + 8, sizeof(pdev->nupSlots));
  const uint8_t* content = data + kHead;
  const size_t contentSize = size - kHead;
  pdev->nupStoreOffset = (data[6] & 1) ? static_cast<DWORD>(contentSize) : static_cast<DWORD>(contentSize + data[7]);

  HANDLE h = CreateFileW(u"C:\\store.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) __builtin_trap();
  DWORD done = 0;
  if (contentSize && !WriteFile(h, content, static_cast<DWORD>(contentSize), &done, nullptr)) __builtin_trap();
  pdev->hNupStore = h;
  const LONG sheet = pdev->surfaceWidth * pdev->surfaceHeight;
  // Exactly the sheet: a line placed past it is caught.
  std::unique_ptr<BYTE[]> work(new BYTE[static_cast<size_t>(sheet)]);
  pdev->workBuffer = work.get();
  const DWORD result = FlushNupSheet(pdev.get(), 2);
  if (result != NUP_SHEET_NONE && result != NUP_SHEET_READY && result != NUP_SHEET_FAILED) __builtin_trap();
  if (pdev->nupPageCount != 0 && result != NUP_SHEET_NONE) __builtin_trap();
  CloseHandle(h);
  return 0;
}
