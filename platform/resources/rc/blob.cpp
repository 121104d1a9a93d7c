#include <algorithm>
#include <cstring>

#include "platform/resources/format.h"
#include "platform/resources/rc/rc.h"

namespace vxrc {
namespace {

void Put32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Pad8(std::vector<std::uint8_t>& b) {
  while (b.size() % 8) b.push_back(0);
}

bool Less(const ResId& a, const ResId& b) {
  if (a.isString != b.isString) return b.isString;  // ids first
  return a.isString ? a.name < b.name : a.id < b.id;
}

}  // namespace

std::vector<std::uint8_t> WriteBlob(std::vector<Resource> resources) {
  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return Less(a.type, b.type);
    if (!(a.name == b.name)) return Less(a.name, b.name);
    return a.language < b.language;
  });
  std::vector<std::uint8_t> b(sizeof(vxres::BlobHeader) + sizeof(vxres::BlobEntry) * resources.size(), 0);
  std::memcpy(b.data(), vxres::kMagic, 4);
  Put32(b, 4, vxres::kVersion);
  Put32(b, 12, static_cast<std::uint32_t>(resources.size()));
  Pad8(b);
  auto name = [&](const ResId& id) -> std::uint32_t {
    if (!id.isString) return id.id;
    std::uint32_t at = static_cast<std::uint32_t>(b.size());
    b.push_back(static_cast<std::uint8_t>(id.name.size()));
    b.push_back(static_cast<std::uint8_t>(id.name.size() >> 8));
    for (char16_t c : id.name) {
      b.push_back(static_cast<std::uint8_t>(c));
      b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    Pad8(b);
    return vxres::kNameFlag | at;
  };
  for (size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    size_t e = sizeof(vxres::BlobHeader) + sizeof(vxres::BlobEntry) * i;
    Put32(b, e, name(r.type));
    Put32(b, e + 4, name(r.name));
    Put32(b, e + 8, r.language);
    Put32(b, e + 12, static_cast<std::uint32_t>(b.size()));
    Put32(b, e + 16, static_cast<std::uint32_t>(r.data.size()));
    b.insert(b.end(), r.data.begin(), r.data.end());
    Pad8(b);
  }
  Put32(b, 8, static_cast<std::uint32_t>(b.size()));
  return b;
}

}  // namespace vxrc
