// Every DriverDevmode the interface DLL produces goes through here: the defaults, the repair of a
// private part from outside, the merge of a caller's DEVMODE into the working copy and the
// conversion to the layout a caller holds.
//
// Callers name the bytes each DEVMODE buffer really has; nothing is read or written beyond them,
// whatever dmSize and dmDriverExtra claim.
#pragma once

#include "shared/devmode.h"
#include "win/base.h"

// The bytes of the header every judgement reads (dmDeviceName to dmDriverExtra).
constexpr size_t kDevmodeHeaderBytes = offsetof(DEVMODEW, dmFields);

// What a DEVMODE says of its own size: dmSize + dmDriverExtra. For buffers that come without a
// size of their own (the spooler's and GDI's DEVMODEs, whose size they have checked).
size_t DevmodeClaimedBytes(const DEVMODEW* devmode);

HRESULT WriteDefaultStandardDevmode(DEVMODEW* devmode, LPCWSTR deviceName);
HRESULT WriteDefaultPrivateDevmode(PrivateDevmode* privatePart);
HRESULT ValidatePrivateDevmode(PrivateDevmode* privatePart);
BOOL BuildDefaultDevmode(DriverDevmode* devmode, LPCWSTR deviceName);
BOOL IsMetricLocale();
WORD SpecVersionFromSize(const DEVMODEW* devmode);

// TRUE when incoming (of incomingBytes) carries this driver's private part behind its public part.
BOOL CarriesDriverPrivate(const DEVMODEW* incoming, size_t incomingBytes);
// Copies the valid public settings of incoming into working; FALSE when incoming has no device name.
BOOL MergeStandardFields(DriverDevmode* working, const DEVMODEW* incoming, size_t incomingBytes);
// Validates incoming and merges it into working; FALSE (working untouched) when it is refused.
BOOL MergeDevmode(DriverDevmode* working, const DEVMODEW* incoming, size_t incomingBytes);
// Copies source into target in target's layout; the bytes copied (public plus private), 0 when
// either is unusable or the target layout's public part does not fit targetBytes. A private part
// that does not fit is left out (dmDriverExtra 0).
int ConvertDevmode(DEVMODEW* target, size_t targetBytes, const DEVMODEW* source, size_t sourceBytes);
// Hands working to a caller in the smaller of the caller's and the driver's layouts, within the
// outputBytes of output. callerIn may be output itself.
BOOL CopyDevmodeOut(const DriverDevmode* working, const DEVMODEW* callerIn, size_t callerBytes, DEVMODEW* output,
                    size_t outputBytes);

// The locale's default paper: A4 when metric, else Letter.
struct DefaultPaper {
  SHORT PaperId;
  SHORT Width;   // tenths of a millimetre
  SHORT Length;
  const WCHAR* FormName;
};
DefaultPaper LocaleDefaultPaper();
