// The machine's namespace of named kernel objects. Windows programs name objects in a session's
// namespace or in "Global\"; a name "<dir>\<name>" lies in an object directory, which must exist.
// Windows makes such directories with its native object calls, which have no Win32 form; this is
// that call.
#pragma once

#include "win/base.h"

namespace plat {

// Creates the object directory `name` ("Qiijrk" or "Global\Qiijrk": in the caller's session or in
// the global namespace), or opens it when it exists. The directory lasts while a handle to it is
// open. nullptr with ERROR_PATH_NOT_FOUND when its own parent directory is missing.
HANDLE CreateObjectDirectory(const char16_t* name);

}  // namespace plat
