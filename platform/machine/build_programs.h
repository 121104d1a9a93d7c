// Programs of the machine that the build makes (spoolsv.exe, cmd.exe, explorer.exe): they stand in
// the build's bin/ folder beside the platform's lib/ and are copied into the machine where Windows
// keeps them. Internal to the platform.
#pragma once

#include <filesystem>

namespace plat {

// Copies bin/<program> to target (a host path inside the machine) through a temporary file and a
// rename, unless a copy of the same size is there already; true when target then exists. False
// when the build has no such program.
bool InstallBuildProgram(const char* program, const std::filesystem::path& target);

}  // namespace plat
