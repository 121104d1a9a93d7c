// The property sheet builds its own template and rewrites each page's template (a page is always
// a control of the sheet) in the extended form, which every reader and PSCB_PRECREATE understand.
#pragma once

#include <vector>

#include "platform/user/template.h"

namespace plat::user {

// The template as DLGTEMPLATEEX bytes; ReadDialogTemplate reads back what was written.
std::vector<BYTE> WriteTemplate(const DialogTemplate& t);

}  // namespace plat::user
