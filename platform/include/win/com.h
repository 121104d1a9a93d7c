// COM: the text form of GUIDs.
#pragma once

#include "win/base.h"

#define CO_E_CLASSSTRING (static_cast<HRESULT>(0x800401F3u))

extern "C" {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; the characters written with the 0 (39),
// or 0 when cchMax is below 39.
int WINAPI StringFromGUID2(REFGUID rguid, LPWSTR lpsz, int cchMax);
// Reads the braced form, either case; CO_E_CLASSSTRING for anything else.
HRESULT WINAPI CLSIDFromString(LPCWSTR lpsz, CLSID* pclsid);
HRESULT WINAPI IIDFromString(LPCWSTR lpsz, IID* lpiid);
BOOL WINAPI IsEqualGUID(REFGUID a, REFGUID b);

}  // extern "C"
