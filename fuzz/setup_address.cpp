// Arbitrary typed text through the setup wizard's address and host-name checks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/engine/SetupNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  // Also as 8-bit text widened, which is how most typed addresses arrive.
  std::u16string narrow(data, data + size);
  for (const std::u16string* t : {&text, &narrow}) {
    IsIPv6Address(t->c_str());
    IsTypedPrinterAddressAccepted(t->c_str());
    NetPrinterRecord r = MakeNetPrinterRecord(t->c_str(), t->c_str(), t->c_str());
    (void)r;
  }
  return 0;
}
