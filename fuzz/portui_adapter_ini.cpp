// The port wizard's device-type table from any file bytes: reading never fails or reads outside
// its buffers, every type keeps at most its bounded number of templates, and matching any
// identification text against the rows read stays inside both texts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/machine.h"
#include "portui/AdapterCatalog.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "vxfuzz-portui-ini-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()) || !plat::CreateMachine(tmpl)) std::abort();
  plat::UseMachine(tmpl);
  static std::string root = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line's bytes are the identification text, the rest the file.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t cut = bytes.find('\n');
  std::string idText = cut == std::string::npos ? std::string() : bytes.substr(0, cut);
  std::u16string id(idText.begin(), idText.end());
  {
    std::ofstream out(plat::DriveRoot() / "Windows" / "vxtcpui.ini", std::ios::binary | std::ios::trunc);
    out << (cut == std::string::npos ? bytes : bytes.substr(cut + 1));
  }
  AdapterCatalog catalog;
  if (ReadAdapterIni(catalog, ADAPTER_INI_NAME) != 0) std::abort();
  for (const auto& adapter : catalog.adapters) {
    if (adapter.ports.size() > ADAPTER_MAX_PORTS) std::abort();
    if (adapter.NAME.size() >= ADAPTER_VALUE_CCH) std::abort();
    for (const auto& port : adapter.ports)
      if (port.Queue.size() >= ADAPTER_VALUE_CCH || port.COMMUNITYNAME.size() >= ADAPTER_VALUE_CCH) std::abort();
  }
  for (const auto& row : catalog.lookups) (void)MatchDevicePattern(row.pattern.c_str(), id.c_str());
  std::u16string section = FindAdapterSection(catalog, id.c_str());
  const CAdapterEntry* adapter = FindAdapter(catalog, section.c_str());
  if (adapter && adapter->section != section) std::abort();
  // The identification text as a pattern key against itself.
  (void)MatchDevicePattern(id.c_str(), id.c_str());
  return 0;
}
