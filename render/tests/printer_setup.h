// A printer of the test machine whose graphics DLL is the built vx7200dr.dll, for the tests that
// go through GDI's printer and information contexts. Jobs stay in the spooler (despooling is off),
// so their bytes are read back from the job's spool file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/base.h"

namespace printertest {

inline const char16_t* const kPrinter = u"Varnex Render Test";

// Installs the driver and the printer on the current machine; false with a reason.
bool InstallRenderPrinter(std::string* why);
// The bytes the job wrote.
std::vector<uint8_t> JobBytes(DWORD job);

}  // namespace printertest
