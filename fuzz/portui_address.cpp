// Address and MAC texts of the port wizard from any bytes: the text tests, the conversion, the
// socket addresses, the normalisation and the MAC record stay inside their texts and buffers and
// agree with one another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "portui/Address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));

  HostAddress a = HostAddress::Parse(text.c_str());
  if (a.kind == HOST_ADDRESS_IPV4 && (!IsIPv4Text(text.c_str()) || a.rawLength != 4 || !a.valid)) std::abort();
  if (a.kind == HOST_ADDRESS_IPV6 && (!IsIPv6Text(text.c_str()) || a.rawLength != 16 || !a.valid)) std::abort();
  if (a.kind == HOST_ADDRESS_NONE && a.valid) std::abort();
  int length = 0;
  const BYTE* sa = a.GetSockAddr(&length);
  if ((sa != nullptr) != a.valid) std::abort();
  if (sa && length != (a.kind == HOST_ADDRESS_IPV4 ? SOCKADDR_IN_SIZE : SOCKADDR_IN6_SIZE)) std::abort();

  HostAddress other;
  other.Assign(a);
  if (a.valid && other.text != a.text) std::abort();

  BYTE raw[16];
  (void)ConvertAddressText(text.c_str(), AF_INET_FAMILY, raw);
  (void)ConvertAddressText(text.c_str(), AF_INET6_FAMILY, raw);

  if (NormalizeDottedText(text.c_str()).size() > NORMALIZED_TEXT_MAX) std::abort();

  MacAddressRecord mac(data, static_cast<int>(size > 64 ? 64 : size));
  if (mac.length > MAC_RAW_MAX || mac.text.size() != static_cast<size_t>(mac.length) * 2) std::abort();
  if (mac.valid != (mac.length == 6)) std::abort();
  (void)IsMacText(text.c_str());
  return 0;
}
