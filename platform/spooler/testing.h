// What tests and tools ask of the spooler beyond the Win32 calls: faults of WritePrinter, cancelling
// a job as the user would from the queue window, where a job's spool file lies, and ports that a
// port monitor of the platform announces. Every process of the machine sees the faults.
#pragma once

#include <filesystem>
#include <string_view>

#include "win/base.h"

namespace plat::spool {

enum class WriteFault {
  Refuse,  // every WritePrinter on the printer fails with the error given as value
  Short,   // every WritePrinter moves at most value bytes
};
// A value of 0 clears the fault. False with the last error when the printer is unknown.
bool SetWriteFault(std::u16string_view printer, WriteFault fault, DWORD value);

// JOB_CONTROL_CANCEL with the spooler's own rights: a job being written is marked deleting (its
// next WritePrinter fails with ERROR_PRINT_CANCELLED, and it goes at its EndDocPrinter); another
// goes at once.
bool CancelJob(std::u16string_view printer, DWORD job);

// The host file that holds the job's data.
std::filesystem::path SpoolFilePath(DWORD job);

// A port of a port monitor (its name, the monitor's name, the description and PORT_TYPE_ bits).
bool AddPortRecord(std::u16string_view name, std::u16string_view monitor, std::u16string_view description,
                   DWORD type);

}  // namespace plat::spool
