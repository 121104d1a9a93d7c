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

// Faults of a port, whatever its monitor, from the next job's StartDocPort on (a value of 0 clears).
enum class PortFault {
  RefuseWrite,  // every WritePort fails with the error given as value
  ShortWrite,   // every WritePort moves at most value bytes
  FailRead,     // every ReadPort fails with the error given as value
  Stall,        // value 1: WritePort and ReadPort move nothing, as a printer that stopped
};
bool SetPortFault(std::u16string_view port, PortFault fault, DWORD value);
// XcvData of the command on the monitor's channels answers the status (0 clears) without reaching
// the monitor.
bool SetXcvFault(std::u16string_view monitor, std::u16string_view command, DWORD status);

}  // namespace plat::spool
