// Whatever the data file holds for a printer (any status pair, any toner text), the pop-up's
// choice of texts and animation and its toner text stay within their buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ShowDlg/PopupStatus.h"
#include "win/kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  UINT status = data[0] | data[1] << 8 | data[2] << 16 | static_cast<UINT>(data[3]) << 24;
  UINT valueCode = data[4] | data[5] << 8 | data[6] << 16 | static_cast<UINT>(data[7]) << 24;
  bool flags = data[8] & 1;
  std::u16string remain;
  for (std::size_t i = 9; i + 1 < size; i += 2) remain.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  remain = remain.substr(0, remain.find(u'\0'));
  PopupContent content = ChoosePopupContent(status, valueCode, flags);
  if (!content.animation || (content.fatalCode && status != 1)) std::abort();
  WCHAR toner[128];
  BuildTonerText(status, valueCode, remain.c_str(), data[8] & 2, u"?", toner, 128);
  if (std::char_traits<char16_t>::length(toner) >= 128) std::abort();
  WCHAR request[520];
  AnimationRequest(content.animation, request, 520);
  return 0;
}
