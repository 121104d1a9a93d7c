// Whether the Shockwave Flash ActiveX control that the pop-up hosts is there and new enough.
#pragma once

#include "win/base.h"

// The control's class id, as the status monitor checks it at start.
#define FLASH_CONTROL_CLSID u"{D27CDB6E-AE6D-11CF-96B8-444553540000}"

enum FlashCheckResult {
  FLASH_USABLE = 0,
  FLASH_NOT_INSTALLED = 1,  // class not registered, or its server file missing
  FLASH_TOO_OLD = 2,        // product version 8 or older, or no readable version
};

// Looks the class up under HKEY_CLASSES_ROOT\CLSID and reads its server file's product version.
// A class without a readable server entry counts as usable.
int CheckFlashPlayer(LPCWSTR classId);
