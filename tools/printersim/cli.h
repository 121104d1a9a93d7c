// The printersim command line.
#pragma once

#include <filesystem>
#include <string>

#include "tools/printersim/printer.h"

namespace printersim {

// Decodes a captured job (PJL and stream, or a bare stream) into outDir: the pages as PNGs and
// job.json. Returns the record; its faults say whether the job was sound.
JobRecord DecodeFile(const std::filesystem::path& jobFile, const std::filesystem::path& outDir,
                     std::string& error);

int Main(int argc, char** argv);

}  // namespace printersim
