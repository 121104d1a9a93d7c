// Feeds arbitrary bytes to the icon and cursor readers, and as a machine file to LoadImage as an
// icon, a cursor and a bitmap; what is accepted is drawn and taken apart again: nothing may read
// outside the input, crash or hang.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "plat/machine.h"
#include "platform/user/images.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

std::filesystem::path g_machine;
void RemoveMachine() {
  std::error_code ec;
  std::filesystem::remove_all(g_machine, ec);
}

void Once() {
  static bool done = [] {
    char tmpl[] = "/tmp/vx_fuzz_images_XXXXXX";
    if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
    g_machine = tmpl;
    atexit(RemoveMachine);
    plat::UseMachine(tmpl);
    return true;
  }();
  (void)done;
}

void Use(HANDLE image, UINT type) {
  if (!image) return;
  if (type == IMAGE_BITMAP) {
    DeleteObject(image);
    return;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP target = CreateBitmap(8, 8, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, target);
  DrawIconEx(dc, 0, 0, static_cast<HICON>(image), 8, 8, 0, nullptr, DI_NORMAL);
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  ICONINFO ii{};
  if (GetIconInfo(static_cast<HICON>(image), &ii)) {
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
  }
  DestroyIcon(static_cast<HICON>(image));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Once();
  // An exact-size copy so that any read past the end is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  plat::user::IconImage img;
  std::string why;
  for (bool cursor : {false, true})
    for (int side : {0, 16, 48}) plat::user::DecodeIconFile(copy.get(), size, cursor, side, side, &img, &why);
  plat::user::DecodeIconImage(copy.get(), size, &img, &why);
  std::ofstream(plat::DriveRoot('C') / "fuzz.img", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(copy.get()), static_cast<std::streamsize>(size));
  for (UINT type : {IMAGE_ICON, IMAGE_CURSOR, IMAGE_BITMAP})
    Use(LoadImageW(nullptr, u"C:\\fuzz.img", type, type == IMAGE_BITMAP ? 0 : 24, type == IMAGE_BITMAP ? 0 : 24,
                   LR_LOADFROMFILE | (type == IMAGE_BITMAP ? LR_CREATEDIBSECTION : 0)),
        type);
  return 0;
}
