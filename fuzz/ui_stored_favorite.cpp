// Any bytes as a favorite stored in the user's settings file (which anyone may edit), taken into a
// sheet context as choosing it on the basic page does, then compared by the favorites change
// check. A record that is taken must come out with its fields in range and its texts terminated.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "shared/devmode.h"
#include "ui/Favorites.h"
#include "ui/SheetContext.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto stored = std::make_unique<DriverDevmode>();
  std::memset(stored.get(), 0, sizeof *stored);
  std::memcpy(stored.get(), data + 1, std::min(size - 1, sizeof *stored));
  // Half the inputs carry this driver's layout, so that the repairs behind the check run too.
  if (data[0] & 1) {
    stored->Public.dmSize = sizeof(DEVMODEW);
    stored->Public.dmDriverExtra = PRIVATE_DEVMODE_SIZE;
    stored->Public.dmDriverVersion = DRIVER_DM_VERSION;
    stored->Public.dmSpecVersion = 0x401;
    stored->Private.PrivSignature = PRIV_SIGNATURE;
  }
  auto context = std::make_unique<SheetContext>();
  context->StandardPart = &context->Devmode.Public;
  context->PrivatePart = &context->Devmode.Private;
  BuildFeatureTable(&context->Features);
  FavoriteSnapshot snapshot(context.get());
  if (!AcceptStoredFavorite(*stored, context.get())) {
    Check(!snapshot.HasChanged());
    return 0;
  }
  const DEVMODEW& dm = context->Devmode.Public;
  const PrivateDevmode& p = context->Devmode.Private;
  Check(dm.dmCopies >= 1 && dm.dmCopies <= 999);
  Check(dm.dmDuplex >= 1 && dm.dmDuplex <= 5);
  Check(dm.dmPrintQuality == 600 || dm.dmPrintQuality == 1200);
  Check(dm.dmDeviceName[CCHDEVICENAME - 1] == 0 && dm.dmFormName[CCHFORMNAME - 1] == 0);
  Check(p.FavoriteName[255] == 0 && p.MultipleUp >= 1 && p.MultipleUp <= 23 && p.ReverseOrder >= 0);
  Check(context->StandardPart == &context->Devmode.Public && context->PrivatePart == &context->Devmode.Private);
  snapshot.HasChanged();
  snapshot.Capture(context.get());
  Check(!snapshot.HasChanged());
  return 0;
}
