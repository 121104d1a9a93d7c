// UTF-16 <-> UTF-8 for the platform's own code and for tests (the package uses the Win32 functions).
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace plat
