// Windows constants known to every resource script.
#pragma once

#include <cstdint>
#include <string_view>

namespace vxrc {

bool BuiltinSymbol(std::string_view name, std::int64_t& value);

}  // namespace vxrc
