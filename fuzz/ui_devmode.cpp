// Any bytes as a DEVMODE handed to the interface DLL, in a buffer of exactly its real size, with
// dmSize, dmDriverExtra and the private part saying anything: merged into the driver defaults,
// converted both ways, copied out into buffers of several sizes, asked every capability and handed
// to the exports that take a job's DEVMODE. Nothing may be read or written beyond the buffers, and
// a merged working copy keeps its fields in range.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "plat/machine.h"
#include "ui/DeviceCapabilities.h"
#include "ui/DevmodeDefaults.h"
#include "ui/Entry.h"
#include "win/spooler.h"

namespace {

constexpr const char16_t* kDevice = u"Varnex V7200 Series";

const DriverDevmode& Defaults() {
  static const DriverDevmode defaults = [] {
    // A machine of its own, so the lookups of the settings file and the language library run.
    std::filesystem::path root = std::filesystem::temp_directory_path() / "vx_fuzz_ui_devmode";
    plat::CreateMachine(root);
    plat::UseMachine(root);
    // The language library beside the program, where the DLL's code looks for it.
    std::error_code ec;
    std::filesystem::path build = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
    std::filesystem::copy_file(build / "package" / "x64" / "vx7200enus.dll",
                               plat::DriveRoot() / "Windows" / "System32" / "vx7200enus.dll",
                               std::filesystem::copy_options::overwrite_existing, ec);
    DriverDevmode dm;
    BuildDefaultDevmode(&dm, kDevice);
    return dm;
  }();
  return defaults;
}

// The driver's own header, as an output DEVMODE that a caller prepared carries it.
const uint8_t* DefaultsHeader() { return reinterpret_cast<const uint8_t*>(&Defaults()); }

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Bytes per entry of each capability's list (0: none).
size_t EntryBytes(WORD index) {
  switch (index) {
    case DC_PAPERS:
    case DC_BINS: return sizeof(WORD);
    case DC_PAPERSIZE: return sizeof(POINT);
    case DC_BINNAMES: return kBinNameChars * sizeof(WCHAR);
    case DC_PAPERNAMES:
    case DC_MEDIAREADY: return kPaperNameChars * sizeof(WCHAR);
    case DC_ENUMRESOLUTIONS: return 2 * sizeof(LONG);
    case DC_FILEDEPENDENCIES: return sizeof(WCHAR);
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const DriverDevmode& defaults = Defaults();
  const uint8_t control = data[0];
  std::vector<uint8_t> incoming(data + 1, data + size);
  auto* dm = reinterpret_cast<DEVMODEW*>(incoming.data());

  auto working = std::make_unique<DriverDevmode>(defaults);
  if (MergeDevmode(working.get(), dm, incoming.size())) {
    const PrivateDevmode& p = working->Private;
    Check(p.PrivSignature == PRIV_SIGNATURE && p.MultipleUp >= 1 && p.MultipleUp <= 23);
    Check(p.FavoriteName[255] == 0 && p.WatermarkData.Name[32] == 0);
    Check(working->Public.dmColor == 1);
  }

  static const size_t kOutputSizes[] = {72, 156, 192, 220, 304, 4000, 5063, 5064, 6000};
  const size_t outputBytes = kOutputSizes[control % std::size(kOutputSizes)];
  std::vector<uint8_t> output(outputBytes, 0);
  std::memcpy(output.data(), incoming.data(), std::min(outputBytes, incoming.size()));
  CopyDevmodeOut(working.get(), incoming.size() >= kDevmodeHeaderBytes ? dm : nullptr, incoming.size(),
                 reinterpret_cast<DEVMODEW*>(output.data()), output.size());
  ConvertDevmode(reinterpret_cast<DEVMODEW*>(output.data()), output.size(), dm, incoming.size());
  std::vector<uint8_t> target = incoming;
  ConvertDevmode(reinterpret_cast<DEVMODEW*>(target.data()), target.size(), &working->Public, sizeof *working);

  if (incoming.size() >= sizeof(PrivateDevmode)) {
    auto privatePart = std::make_unique<PrivateDevmode>();
    std::memcpy(privatePart.get(), incoming.data(), sizeof *privatePart);
    ValidatePrivateDevmode(privatePart.get());
  }

  // One capability in the two-call protocol: the count, then a list of exactly that many entries.
  const WORD index = static_cast<WORD>(control % 40);
  DWORD count = DeviceCapabilitiesFor(kDevice, index, nullptr, dm, incoming.size());
  if (size_t entry = EntryBytes(index); entry != 0 && count != GDI_ERROR && count <= 64) {
    std::vector<uint8_t> list(std::max<size_t>(count, 1) * entry);
    Check(DeviceCapabilitiesFor(kDevice, index, list.data(), dm, incoming.size()) <= count);
  }
  // The exports that take a DEVMODE from outside: the spooler hands them a block of the size the
  // DEVMODE claims, so the block here is exactly that (or the input, when it claims less).
  if (incoming.size() >= kDevmodeHeaderBytes) {
    size_t claimed = std::max(DevmodeClaimedBytes(dm), kDevmodeHeaderBytes);
    std::vector<uint8_t> block(claimed, 0);
    std::memcpy(block.data(), incoming.data(), std::min(claimed, incoming.size()));
    auto* job = reinterpret_cast<DEVMODEW*>(block.data());
    for (DWORD mode : {CDM_CONVERT, CDM_CONVERT351}) {
      std::vector<uint8_t> out(outputBytes, 0);
      std::memcpy(out.data(), DefaultsHeader(), kDevmodeHeaderBytes);
      LONG needed = static_cast<LONG>(out.size());
      DrvConvertDevMode(nullptr, job, reinterpret_cast<DEVMODEW*>(out.data()), &needed, mode);
    }
    WCHAR text[16];
    DEVQUERYPRINT_INFO info{sizeof info, 1, nullptr, job, text, static_cast<DWORD>(control % 17), 0};
    DevQueryPrintEx(&info);
    LONG area[4];
    WCHAR areaName[] = u"MxdcImageableArea";
    WCHAR dpiName[] = u"MxdcDotsPerInch";
    PrintNamedProperty entries[2] = {};
    entries[0].propertyName = areaName;
    entries[0].propertyValue.ePropertyType = kPropertyTypeBuffer;
    entries[0].propertyValue.value.propertyBlob = {sizeof area, area};
    entries[1].propertyName = dpiName;
    entries[1].propertyValue.ePropertyType = kPropertyTypeInt32;
    PrintPropertiesCollection collection{2, entries};
    MxdcGetPDEVAdjustment(nullptr, static_cast<DWORD>(block.size()), job, nullptr, &collection);
  }
  return 0;
}
