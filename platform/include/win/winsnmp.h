// WinSNMP (wsnmp32.dll): sessions, entities, contexts, object identifiers, variable-binding lists
// and PDUs over UDP port 161 of the agent, SNMPv1 and SNMPv2c messages in BER.
//
// The platform's implementation: SnmpStartup reports version 2.0, level SNMPAPI_V2_SUPPORT,
// translate mode SNMPAPI_UNTRANSLATED_V1 and retransmission off (so no SNMPAPI_TL_TIMEOUT notice
// ever arrives: the caller waits for the reply it wants). Entities are numeric IPv4 or IPv6
// addresses (translate modes SNMPAPI_UNTRANSLATED_V1 and _V2; SNMPAPI_TRANSLATED, the friendly
// names of a WinSNMP database, which this machine lacks, fails with SNMPAPI_ENTITY_UNKNOWN); contexts
// are community strings.
// The source entity of SnmpSendMsg names the sender to the caller's books only: every message of
// a session leaves from the session's own UDP socket. A message to an entity created in
// SNMPAPI_UNTRANSLATED_V1 goes out as SNMPv1, otherwise as SNMPv2c. Each received message that
// decodes is queued on its session, whose notification (the callback on the session's receive
// thread, or wMsg posted to hWnd) says that SnmpRecvMsg has something; SnmpRecvMsg of an empty
// queue fails with SNMPAPI_NOOP. Datagrams that do not decode are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/base.h"

using smiINT = std::int32_t;
using smiINT32 = std::int32_t;
using smiUINT32 = std::uint32_t;
using smiBYTE = std::uint8_t;
using smiLPBYTE = smiBYTE*;
using smiLPINT = smiINT*;
using smiLPINT32 = smiINT32*;
using smiLPUINT32 = smiUINT32*;

struct smiOCTETS {
  smiUINT32 len;
  smiLPBYTE ptr;
};
using smiLPOCTETS = smiOCTETS*;
using smiLPCOCTETS = const smiOCTETS*;

struct smiOID {
  smiUINT32 len;
  smiLPUINT32 ptr;
};
using smiLPOID = smiOID*;
using smiLPCOID = const smiOID*;

struct smiCNTR64 {
  smiUINT32 hipart;
  smiUINT32 lopart;
};

struct smiVALUE {
  smiUINT32 syntax;
  union {
    smiINT sNumber;
    smiUINT32 uNumber;
    smiCNTR64 hNumber;
    smiOCTETS string;
    smiOID oid;
    smiBYTE empty;
  } value;
};
static_assert(sizeof(smiOCTETS) == 16 && sizeof(smiOID) == 16 && sizeof(smiCNTR64) == 8);
static_assert(sizeof(smiVALUE) == 24 && offsetof(smiVALUE, value) == 8);
using smiLPVALUE = smiVALUE*;
using smiLPCVALUE = const smiVALUE*;
using smiLPOPAQUE = void*;

using SNMPAPI_STATUS = smiUINT32;

VX_DECLARE_HANDLE(HSNMP_SESSION);
VX_DECLARE_HANDLE(HSNMP_ENTITY);
VX_DECLARE_HANDLE(HSNMP_CONTEXT);
VX_DECLARE_HANDLE(HSNMP_PDU);
VX_DECLARE_HANDLE(HSNMP_VBL);

using SNMPAPI_CALLBACK = SNMPAPI_STATUS(CALLBACK*)(HSNMP_SESSION hSession, HWND hWnd, UINT wMsg, WPARAM wParam,
                                                   LPARAM lParam, LPVOID lpClientData);

#define SNMPAPI_FAILURE 0
#define SNMPAPI_SUCCESS 1

// SnmpGetLastError values.
#define SNMPAPI_ALLOC_ERROR 2
#define SNMPAPI_CONTEXT_INVALID 3
#define SNMPAPI_CONTEXT_UNKNOWN 4
#define SNMPAPI_ENTITY_INVALID 5
#define SNMPAPI_ENTITY_UNKNOWN 6
#define SNMPAPI_INDEX_INVALID 7
#define SNMPAPI_NOOP 8
#define SNMPAPI_OID_INVALID 9
#define SNMPAPI_OPERATION_INVALID 10
#define SNMPAPI_OUTPUT_TRUNCATED 11
#define SNMPAPI_PDU_INVALID 12
#define SNMPAPI_SESSION_INVALID 13
#define SNMPAPI_SYNTAX_INVALID 14
#define SNMPAPI_VBL_INVALID 15
#define SNMPAPI_MODE_INVALID 16
#define SNMPAPI_SIZE_INVALID 17
#define SNMPAPI_NOT_INITIALIZED 18
#define SNMPAPI_MESSAGE_INVALID 19
#define SNMPAPI_HWND_INVALID 20
#define SNMPAPI_OTHER_ERROR 99
#define SNMPAPI_TL_NOT_INITIALIZED 100
#define SNMPAPI_TL_NOT_SUPPORTED 101
#define SNMPAPI_TL_NOT_AVAILABLE 102
#define SNMPAPI_TL_RESOURCE_ERROR 103
#define SNMPAPI_TL_UNDELIVERABLE 104
#define SNMPAPI_TL_SRC_INVALID 105
#define SNMPAPI_TL_INVALID_PARAM 106
#define SNMPAPI_TL_IN_USE 107
#define SNMPAPI_TL_TIMEOUT 108
#define SNMPAPI_TL_PDU_TOO_BIG 109
#define SNMPAPI_TL_OTHER 199

// Translate modes.
#define SNMPAPI_TRANSLATED 0
#define SNMPAPI_UNTRANSLATED_V1 1
#define SNMPAPI_UNTRANSLATED_V2 2

// Levels and retransmit modes of SnmpStartup.
#define SNMPAPI_NO_SUPPORT 0
#define SNMPAPI_V1_SUPPORT 1
#define SNMPAPI_V2_SUPPORT 2
#define SNMPAPI_M2M_SUPPORT 3
#define SNMPAPI_OFF 0
#define SNMPAPI_ON 1

// Value syntaxes (the BER tags of the values).
#define SNMP_SYNTAX_INT 0x02
#define SNMP_SYNTAX_INT32 SNMP_SYNTAX_INT
#define SNMP_SYNTAX_OCTETS 0x04
#define SNMP_SYNTAX_BITS SNMP_SYNTAX_OCTETS
#define SNMP_SYNTAX_NULL 0x05
#define SNMP_SYNTAX_OID 0x06
#define SNMP_SYNTAX_IPADDR 0x40
#define SNMP_SYNTAX_CNTR32 0x41
#define SNMP_SYNTAX_GAUGE32 0x42
#define SNMP_SYNTAX_TIMETICKS 0x43
#define SNMP_SYNTAX_OPAQUE 0x44
#define SNMP_SYNTAX_NSAPADDR 0x45
#define SNMP_SYNTAX_CNTR64 0x46
#define SNMP_SYNTAX_UINT32 0x47
#define SNMP_SYNTAX_NOSUCHOBJECT 0x80
#define SNMP_SYNTAX_NOSUCHINSTANCE 0x81
#define SNMP_SYNTAX_ENDOFMIBVIEW 0x82

// PDU types.
#define SNMP_PDU_GET 0xA0
#define SNMP_PDU_GETNEXT 0xA1
#define SNMP_PDU_RESPONSE 0xA2
#define SNMP_PDU_SET 0xA3
#define SNMP_PDU_V1TRAP 0xA4
#define SNMP_PDU_GETBULK 0xA5
#define SNMP_PDU_INFORM 0xA6
#define SNMP_PDU_TRAP 0xA7

// Error statuses of a response PDU.
#define SNMP_ERROR_NOERROR 0
#define SNMP_ERROR_TOOBIG 1
#define SNMP_ERROR_NOSUCHNAME 2
#define SNMP_ERROR_BADVALUE 3
#define SNMP_ERROR_READONLY 4
#define SNMP_ERROR_GENERR 5

#define MAXOBJIDSIZE 128
#define MAXOBJIDSTRSIZE 1408

extern "C" {

SNMPAPI_STATUS WINAPI SnmpStartup(smiLPUINT32 nMajorVersion, smiLPUINT32 nMinorVersion, smiLPUINT32 nLevel,
                                  smiLPUINT32 nTranslateMode, smiLPUINT32 nRetransmitMode);
// Every SnmpStartup needs its SnmpCleanup; the last one closes the process's sessions.
SNMPAPI_STATUS WINAPI SnmpCleanup();
// The last error of a session, or of the process for a null session.
SNMPAPI_STATUS WINAPI SnmpGetLastError(HSNMP_SESSION session);
SNMPAPI_STATUS WINAPI SnmpGetTranslateMode(smiLPUINT32 nTranslateMode);
SNMPAPI_STATUS WINAPI SnmpSetTranslateMode(smiUINT32 nTranslateMode);

// fCallBack, else wMsg posted to the valid window hWnd, tells of each message received.
HSNMP_SESSION WINAPI SnmpCreateSession(HWND hWnd, UINT wMsg, SNMPAPI_CALLBACK fCallBack, LPVOID lpClientData);
// Frees the session and everything made with it; no notification runs after it returns.
SNMPAPI_STATUS WINAPI SnmpClose(HSNMP_SESSION session);

HSNMP_ENTITY WINAPI SnmpStrToEntity(HSNMP_SESSION session, LPCSTR string);
// The entity's address text into string (size bytes with its zero); SNMPAPI_OUTPUT_TRUNCATED when
// it does not fit. Returns the length.
SNMPAPI_STATUS WINAPI SnmpEntityToStr(HSNMP_ENTITY entity, smiUINT32 size, LPSTR string);
SNMPAPI_STATUS WINAPI SnmpFreeEntity(HSNMP_ENTITY entity);
HSNMP_CONTEXT WINAPI SnmpStrToContext(HSNMP_SESSION session, smiLPCOCTETS string);
// The context's community into string (bytes owned by the platform: SnmpFreeDescriptor).
SNMPAPI_STATUS WINAPI SnmpContextToStr(HSNMP_CONTEXT context, smiLPOCTETS string);
SNMPAPI_STATUS WINAPI SnmpFreeContext(HSNMP_CONTEXT context);

// Dotted decimal text ("1.3.6.1.2.1.1.1.0", at least two parts, each below 2^32, at most
// MAXOBJIDSIZE parts) into dstOID, whose ptr the caller frees with SnmpFreeDescriptor. Returns the
// number of parts.
SNMPAPI_STATUS WINAPI SnmpStrToOid(LPCSTR string, smiLPOID dstOID);
SNMPAPI_STATUS WINAPI SnmpOidToStr(smiLPCOID srcOID, smiUINT32 size, LPSTR string);
// Frees the memory of an smiOCTETS or smiOID filled by WinSNMP (syntax says which).
SNMPAPI_STATUS WINAPI SnmpFreeDescriptor(smiUINT32 syntax, smiLPOPAQUE descriptor);

// A list with one binding, or an empty one when name is null.
HSNMP_VBL WINAPI SnmpCreateVbl(HSNMP_SESSION session, smiLPCOID name, smiLPCVALUE value);
// index 0 appends (and returns the new binding's index); 1..count replaces that binding.
SNMPAPI_STATUS WINAPI SnmpSetVb(HSNMP_VBL vbl, smiUINT32 index, smiLPCOID name, smiLPCVALUE value);
// Binding index (1..count): its name and value are copies the caller frees with SnmpFreeDescriptor.
SNMPAPI_STATUS WINAPI SnmpGetVb(HSNMP_VBL vbl, smiUINT32 index, smiLPOID name, smiLPVALUE value);
SNMPAPI_STATUS WINAPI SnmpCountVbl(HSNMP_VBL vbl);
SNMPAPI_STATUS WINAPI SnmpFreeVbl(HSNMP_VBL vbl);

// The PDU holds a copy of the list.
HSNMP_PDU WINAPI SnmpCreatePdu(HSNMP_SESSION session, smiINT PDU_type, smiINT32 request_id, smiINT error_status,
                               smiINT error_index, HSNMP_VBL varbindlist);
// Any out pointer may be null; *varbindlist gets a new list the caller frees.
SNMPAPI_STATUS WINAPI SnmpGetPduData(HSNMP_PDU PDU, smiLPINT PDU_type, smiLPINT32 request_id, smiLPINT error_status,
                                     smiLPINT error_index, HSNMP_VBL* varbindlist);
SNMPAPI_STATUS WINAPI SnmpFreePdu(HSNMP_PDU PDU);

SNMPAPI_STATUS WINAPI SnmpSendMsg(HSNMP_SESSION session, HSNMP_ENTITY srcEntity, HSNMP_ENTITY dstEntity,
                                  HSNMP_CONTEXT context, HSNMP_PDU PDU);
// The oldest queued message: its sender (srcEntity), our side (dstEntity), community and PDU, each
// new and the caller's to free; any out pointer may be null.
SNMPAPI_STATUS WINAPI SnmpRecvMsg(HSNMP_SESSION session, HSNMP_ENTITY* srcEntity, HSNMP_ENTITY* dstEntity,
                                  HSNMP_CONTEXT* context, HSNMP_PDU* PDU);

}  // extern "C"
