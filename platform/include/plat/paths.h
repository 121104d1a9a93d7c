// Windows paths on the simulated machine, and the environment block of the simulated process.
// For the platform's own areas (spooler, registry, shell...), tools and tests; the package uses the
// Win32 functions.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plat/handles.h"

namespace plat {

// The host path of a Windows path on the current machine. Relative paths are taken against the
// process's current directory; "." and ".." are resolved and never climb above the drive's root;
// each existing component is found case-insensitively (a component that does not exist keeps the
// case given). "NUL" maps to the host's null device. Fails (nullopt) with SetLastError:
// ERROR_INVALID_NAME for bad characters or a reserved device name other than NUL,
// ERROR_PATH_NOT_FOUND for a drive the machine lacks, ERROR_BAD_NETPATH for UNC paths,
// ERROR_FILENAME_EXCED_RANGE for a path over MAX_PATH without the "\\?\" prefix.
std::optional<std::filesystem::path> HostPath(std::u16string_view windowsPath);

// The Windows path ("C:\Windows\System32") of a host path inside the machine's drives; an empty
// string with ERROR_PATH_NOT_FOUND when hostPath lies outside them.
std::u16string WindowsPath(const std::filesystem::path& hostPath);

// The absolute, normalised Windows form of a path as GetFullPathNameW makes it (separators made
// backslashes and collapsed, "." and ".." resolved, trailing dots and spaces of the last component
// dropped), without touching the disk. nullopt with SetLastError as for HostPath.
std::optional<std::u16string> FullWindowsPath(std::u16string_view windowsPath);

// Case-insensitive comparison of names as the file system does it.
bool NamesEqual(std::u16string_view a, std::u16string_view b);

// A file object for a descriptor a child received from its parent with an inherited file handle
// (see KernelObject::Descriptor); the child puts it into its handle table under the same value.
// access is the handle's access mask (GENERIC_READ/GENERIC_WRITE...). Takes the descriptor.
std::shared_ptr<KernelObject> AdoptFileDescriptor(int fd, DWORD access);

// Closes what this process's open files hold on the machine, as Windows does when a process ends:
// their share modes stop counting and files opened with FILE_FLAG_DELETE_ON_CLOSE go. The
// process's ending (ExitProcess) calls it before other processes may see it ended.
void ReleaseProcessFiles();

// ---- Environment of the simulated process ---------------------------------------------------------
// The process has its own Windows environment, separate from the host's: on first use it is made
// from the machine (SystemRoot, TEMP, USERPROFILE, PATH...) unless a parent handed one over.

// The block as a child receives it: "NAME=value\0" entries, then a closing "\0", in UTF-16,
// sorted case-insensitively by name as Windows keeps it.
std::u16string SerializeEnvironment();
// Replaces this process's block with one a parent serialised (called at program start-up).
// False with ERROR_INVALID_PARAMETER when the block is malformed (no closing "\0\0").
bool InstallEnvironment(std::u16string_view block);
// The host environment variable in which a parent passes its serialised block (UTF-8, each "\0"
// written as "\n") to a child started through the platform. The child's start-up calls
// InstallEnvironmentFromHost, which installs it (and the current directory) and removes the
// variables. A process that never installs one reads the variable on first use.
inline constexpr const char* kEnvironmentVariable = "VX_WINDOWS_ENVIRONMENT";
// Likewise the child's current directory (a UTF-8 Windows path), when the parent sets it.
inline constexpr const char* kCurrentDirectoryVariable = "VX_WINDOWS_CURDIR";
std::string EncodeEnvironmentForHost(std::u16string_view block);
bool InstallEnvironmentFromHost();

}  // namespace plat
