// The link file format of the shell's link object, for the object itself and for its tests and
// fuzzing. Internal to platform/shell.
#pragma once

#include <string>
#include <vector>

#include "win/com.h"
#include "win/user.h"

namespace plat {

// The shell's link class object (CLASS_E_CLASSNOTAVAILABLE for any other class).
HRESULT ShellClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// What a link file holds of a link.
struct LinkFields {
  std::u16string path, description, relativePath, workingDirectory, arguments, iconLocation;
  int iconIndex = 0;
  int showCommand = SW_SHOWNORMAL;
  WORD hotkey = 0;
  DWORD fileAttributes = 0, fileSize = 0;  // of the target when the link was saved
};
// False for bytes that are not a whole link file; out is untouched then.
bool ParseLinkFile(const BYTE* data, size_t size, LinkFields& out);
std::vector<BYTE> FormatLinkFile(const LinkFields& fields);

}  // namespace plat
