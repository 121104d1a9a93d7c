// The records and commands that cross XcvData between the package and the TCP/IP port monitors:
// the Standard TCP/IP record PORT_DATA_1 as the package fills it, and the maker's monitor's port
// extension record CONFIG_EX_DATA_1. Both travel as whole records with these exact bytes (little
// endian), so every size and offset is pinned here.
#pragma once

#include <bit>
#include <cstddef>

#include "win/base.h"
#include "win/spooler.h"

static_assert(std::endian::native == std::endian::little, "the port records travel little-endian");

// ---- Standard TCP/IP port record -------------------------------------------------------------------

// PORT_DATA_1 is the platform's own record (win/spooler.h); its bytes are pinned here as well.
static_assert(sizeof(PORT_DATA_1) == 964);
static_assert(offsetof(PORT_DATA_1, sztPortName) == 0 && offsetof(PORT_DATA_1, dwVersion) == 128 &&
              offsetof(PORT_DATA_1, dwProtocol) == 132 && offsetof(PORT_DATA_1, cbSize) == 136 &&
              offsetof(PORT_DATA_1, dwReserved) == 140 && offsetof(PORT_DATA_1, sztHostAddress) == 144 &&
              offsetof(PORT_DATA_1, sztSNMPCommunity) == 242 && offsetof(PORT_DATA_1, dwDoubleSpool) == 308 &&
              offsetof(PORT_DATA_1, sztQueue) == 312 && offsetof(PORT_DATA_1, sztIPAddress) == 378 &&
              offsetof(PORT_DATA_1, Reserved) == 410 && offsetof(PORT_DATA_1, dwPortNumber) == 952 &&
              offsetof(PORT_DATA_1, dwSNMPEnabled) == 956 && offsetof(PORT_DATA_1, dwSNMPDevIndex) == 960);

// ---- The maker's port extension record ------------------------------------------------------------

#define CONFIG_EX_PORTNAME_LEN 64
#define CONFIG_EX_ADDRESS_LEN 128
#define CONFIG_EX_MAC_LEN 13

struct CONFIG_EX_DATA_1 {
  WCHAR sztPortName[CONFIG_EX_PORTNAME_LEN];
  DWORD dwVersion;
  DWORD cbSize;
  WCHAR sztAddress[CONFIG_EX_ADDRESS_LEN];  // filled for IPv6 ports only
  DWORD dwIPv6;                             // 1: sztAddress holds the port's address
  WCHAR sztMacAddress[CONFIG_EX_MAC_LEN];   // 12 upper-case hex digits; all zero when unknown
  WORD wPadding;
};
using PCONFIG_EX_DATA_1 = CONFIG_EX_DATA_1*;
static_assert(sizeof(CONFIG_EX_DATA_1) == 424);
static_assert(offsetof(CONFIG_EX_DATA_1, sztPortName) == 0 && offsetof(CONFIG_EX_DATA_1, dwVersion) == 128 &&
              offsetof(CONFIG_EX_DATA_1, cbSize) == 132 && offsetof(CONFIG_EX_DATA_1, sztAddress) == 136 &&
              offsetof(CONFIG_EX_DATA_1, dwIPv6) == 392 && offsetof(CONFIG_EX_DATA_1, sztMacAddress) == 396 &&
              offsetof(CONFIG_EX_DATA_1, wPadding) == 422);

// ---- Commands -------------------------------------------------------------------------------------

#define PORT_DATA_1_VERSION 1
#define CONFIG_EX_DATA_1_VERSION 1
#define XCV_STATUS_WORD_SIZE 4  // the output word of the commands that answer no record

#define XCV_PORT_EXISTS u"PortExists"
#define XCV_ADD_PORT u"AddPort"
#define XCV_DELETE_PORT u"DeletePort"
#define XCV_CONFIGURE_PORT u"ConfigurePort"
#define XCV_GET_CONFIG_INFO u"GetConfigInfo"
#define XCV_GET_CONFIG_EX_DATA u"GetConfigExData"
#define XCV_SET_CONFIG_EX_DATA u"SetConfigExData"

#define XCV_KIND_MONITOR u"XcvMonitor"
#define XCV_KIND_PORT u"XcvPort"
