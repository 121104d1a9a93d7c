// The status monitor's command line, as the language monitor writes it:
// "\"<program>\" input=0x<status pipe read end> output=0x<request pipe write end>".
#pragma once

#include "win/base.h"

// The handle an argument names: the hexadecimal number after its "0x" (from its second character
// when it has none), 0 when that is no number. The key word before it is not examined.
HANDLE HandleFromArgument(LPCWSTR argument);

// Reads both handles from a whole command line (the program first). FALSE, with both handles 0,
// when nothing follows the program name; a missing argument gives 0.
BOOL ParseMonitorCommandLine(LPCWSTR commandLine, HANDLE* statusInput, HANDLE* requestOutput);
