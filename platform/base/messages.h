// The system message table behind FormatMessage.
#pragma once

#include <cstdint>

namespace plat {

// The English text of a system message (without the line break every message ends with), or
// nullptr. HRESULTs of the Win32 facility find the message of their code.
const char* SystemMessageText(std::uint32_t id);

}  // namespace plat
