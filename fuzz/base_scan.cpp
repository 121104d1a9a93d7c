// Scans random text with the formats Windows code parses with (numbers, addresses, key=value,
// sets, characters), in the plain and the sized forms.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "win/crt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  text = text.c_str();
  const WCHAR* in = text.c_str();
  int a, b, c, d, n;
  unsigned u;
  LONGLONG ll;
  short h;
  float f;
  double g;
  void* p;
  WCHAR w1[16], w2[16], ch[3];
  char narrow[16];
  swscanf(in, u"%d.%d.%d.%d", &a, &b, &c, &d);
  swscanf(in, u"%i %x %o %u %n", &a, &u, &b, &u, &n);
  swscanf(in, u"%I64d %hd %lld %zu", &ll, &h, &ll, &ll);
  swscanf(in, u"%f %lf %Lf %e %g", &f, &g, &g, &f, &f);
  swscanf(in, u"%15[^=]=%15s %p", w1, w2, &p);
  swscanf(in, u"%3c%15[a-z0-9-]%*d%15S", ch, w1, narrow);
  swscanf_s(in, u"%s %s %c %S", w1, 16u, w2, 16u, ch, 1u, narrow, 16u);
  swscanf_s(in, u"%[^,],%[]x-z]", w1, 16u, w2, 16u);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes = bytes.c_str();
  sscanf_s(bytes.c_str(), "%15s %d.%d %15[^\r\n]", narrow, 16u, &a, &b, narrow, 16u);
  return 0;
}
