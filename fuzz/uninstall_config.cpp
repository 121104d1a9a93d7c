// Random bytes as the setup configuration the uninstaller reads: its models, the USB printer ids,
// the print UI's command line and the self-deletion batch made from their texts, the product
// folder's path below a base.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "plat/machine.h"
#include "setup/engine/SetupConfig.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/UninstallCommon.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "fuzz_uninstall_config_machine";
  plat::CreateMachine(root);
  plat::UseMachine(root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetupConfigDocument.reset();
  SetupConfigDocument.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
  for (const ModelRecord& model : LoadUninstallModels()) {
    WCHAR id[260];
    FormatUsbPrinterId(model.name, id);
    WCHAR command[64];
    FormatPrintUiRemoval(model.name, command, 64);
    FormatSelfDeleteBatch(model.name, model.type);
  }
  std::u16string joined = uninstall::JoinedDirText(512);
  uninstall::UnderBase(u"C:\\Windows\\", joined, 1024);
  uninstall::UnderBase(u"", joined, 16);
  return 0;
}
