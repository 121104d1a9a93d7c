// Devices: the device information sets of SetupAPI, device interfaces and their paths, device
// registry properties, and the configuration manager's device-tree calls.
//
// The machine's devices live where Windows keeps them: instances under
// HKLM\SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>, interfaces under
// HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{class}\<path with '#'>. plat/devices.h
// plugs simulated devices in.
#pragma once

#include "win/base.h"

using HDEVINFO = void*;
using DEVINST = DWORD;
using CONFIGRET = DWORD;

#define DIGCF_DEFAULT 0x00000001u
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_ALLCLASSES 0x00000004u
#define DIGCF_PROFILE 0x00000008u
#define DIGCF_DEVICEINTERFACE 0x00000010u

// Device registry properties (SPDRP_*).
#define SPDRP_DEVICEDESC 0x00000000u
#define SPDRP_HARDWAREID 0x00000001u
#define SPDRP_COMPATIBLEIDS 0x00000002u
#define SPDRP_SERVICE 0x00000004u
#define SPDRP_CLASS 0x00000007u
#define SPDRP_CLASSGUID 0x00000008u
#define SPDRP_DRIVER 0x00000009u
#define SPDRP_CONFIGFLAGS 0x0000000Au
#define SPDRP_MFG 0x0000000Bu
#define SPDRP_FRIENDLYNAME 0x0000000Cu
#define SPDRP_LOCATION_INFORMATION 0x0000000Du

#define CONFIGFLAG_DISABLED 0x00000001u
#define CONFIGFLAG_REMOVED 0x00000002u
#define CONFIGFLAG_MANUAL_INSTALL 0x00000004u
#define CONFIGFLAG_IGNORE_BOOT_LC 0x00000008u
#define CONFIGFLAG_NET_BOOT 0x00000010u
#define CONFIGFLAG_REINSTALL 0x00000020u
#define CONFIGFLAG_FAILEDINSTALL 0x00000040u

#define SPINT_ACTIVE 0x00000001u
#define SPINT_DEFAULT 0x00000002u
#define SPINT_REMOVED 0x00000004u

// SetupAPI's own errors (customer bit and facility 0xE000).
#define ERROR_NO_SUCH_DEVINST 0xE000020Bu
#define ERROR_INVALID_REG_PROPERTY 0xE0000209u
#define ERROR_NO_SUCH_DEVICE_INTERFACE 0xE0000225u
#define ERROR_INVALID_CLASS 0xE0000206u

#define CR_SUCCESS 0x00000000u
#define CR_INVALID_POINTER 0x00000003u
#define CR_INVALID_FLAG 0x00000004u
#define CR_INVALID_DEVNODE 0x00000005u
#define CR_NO_SUCH_DEVNODE 0x0000000Du
#define CM_LOCATE_DEVNODE_NORMAL 0x00000000u
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001u

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);

// cbSize is the size of the fixed part, 8 on x64, whatever the buffer's size.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_W = SP_DEVICE_INTERFACE_DETAIL_DATA_W*;
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

// {4D36E979-E325-11CE-BFC1-08002BE10318}
inline constexpr GUID GUID_DEVCLASS_PRINTER = {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// {36FC9E60-C465-11CF-8056-444553540000}
inline constexpr GUID GUID_DEVCLASS_USB = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}
inline constexpr GUID GUID_DEVINTERFACE_USBPRINT = {0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

extern "C" {

// ClassGuid filters by device class unless DIGCF_ALLCLASSES; with DIGCF_DEVICEINTERFACE it names
// the interface class. Enumerator selects the devices whose instance id is it or lies below it
// (an enumerator such as "USB", a device id, or one instance id). INVALID_HANDLE_VALUE on failure.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        LPWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize);
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData);
// A property the device does not have fails with ERROR_INVALID_DATA; an unknown one with
// ERROR_INVALID_REG_PROPERTY. Setting needs an administrator (ERROR_ACCESS_DENIED).
BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                              DWORD PropertyBufferSize, PDWORD RequiredSize);
BOOL WINAPI SetupDiSetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              const BYTE* PropertyBuffer, DWORD PropertyBufferSize);

// The configuration manager: the root (pDeviceID null or empty) or a device by instance id.
CONFIGRET WINAPI CM_Locate_DevNodeW(DEVINST* pdnDevInst, LPCWSTR pDeviceID, ULONG ulFlags);
// Presence is read from the devices themselves at every enumeration, so there is nothing to rescan.
CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags);

}  // extern "C"

// ---- Removal: devices out of the tree, OEM INFs out of the INF folder ----

using HMACHINE = HANDLE;
using DI_FUNCTION = UINT;

#define DIF_REMOVE 0x00000005u
#define SUOI_FORCEDELETE 0x00000001u
#define SP_MAX_MACHINENAME_LENGTH 263
#define CR_BUFFER_SMALL 0x0000001Au
#define ERROR_INF_IN_USE_BY_DEVICES 0xE000023Du

struct SP_DEVINFO_LIST_DETAIL_DATA_W {
  DWORD cbSize;
  GUID ClassGuid;
  HANDLE RemoteMachineHandle;
  WCHAR RemoteMachineName[SP_MAX_MACHINENAME_LENGTH];
};
using PSP_DEVINFO_LIST_DETAIL_DATA_W = SP_DEVINFO_LIST_DETAIL_DATA_W*;
static_assert(sizeof(SP_DEVINFO_LIST_DETAIL_DATA_W) == 560);

extern "C" {

// A set of the local machine: no machine handle and no machine name. The class is left empty (the
// sets here keep no class of their own).
BOOL WINAPI SetupDiGetDeviceInfoListDetailW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_LIST_DETAIL_DATA_W DeviceInfoSetDetailData);
// Takes the device out of the tree: its instance key and its interfaces' keys go. The member stays
// in the set; its properties then fail with ERROR_NO_SUCH_DEVINST. Needs an administrator.
BOOL WINAPI SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
// DIF_REMOVE is the default removal; other installation functions fail with ERROR_NOT_SUPPORTED.
BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
// newdev.dll's uninstall of a device (Flags must be 0): the device leaves the tree as with
// DIF_REMOVE; no reboot is ever needed here.
BOOL WINAPI DiUninstallDevice(HWND hwndParent, HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Flags,
                              PBOOL NeedReboot);
// The instance id of a device node; hMachine null (the local machine). A short buffer gets what
// fits without a terminator and CR_BUFFER_SMALL.
CONFIGRET WINAPI CM_Get_Device_ID_ExW(DEVINST dnDevInst, LPWSTR Buffer, ULONG BufferLen, ULONG ulFlags, HMACHINE hMachine);
// Deletes an oem*.inf of the Windows INF folder by its file name (no path) with its precompiled
// .pnf. Without SUOI_FORCEDELETE an INF that a device's driver was installed from stays
// (ERROR_INF_IN_USE_BY_DEVICES). Needs an administrator; a name that is no oem*.inf fails with
// ERROR_INVALID_PARAMETER, a missing one with ERROR_FILE_NOT_FOUND.
BOOL WINAPI SetupUninstallOEMInfW(LPCWSTR InfFileName, DWORD Flags, PVOID Reserved);

}  // extern "C"

// ---- Installation: OEM INFs into the INF folder, drivers onto present devices ----

#define SPOST_NONE 0u
#define SPOST_PATH 1u
#define SPOST_URL 2u

#define SP_COPY_DELETESOURCE 0x0000001u
#define SP_COPY_REPLACEONLY 0x0000002u
#define SP_COPY_NOOVERWRITE 0x0000008u
#define SP_COPY_OEMINF_CATALOG_ONLY 0x0040000u

#define INSTALLFLAG_FORCE 0x00000001u
#define INSTALLFLAG_READONLY 0x00000002u
#define INSTALLFLAG_NONINTERACTIVE 0x00000004u

#define ERROR_BAD_SECTION_NAME_LINE 0xE0000001u
#define ERROR_SECTION_NAME_TOO_LONG 0xE0000002u
#define ERROR_GENERAL_SYNTAX 0xE0000003u
#define ERROR_WRONG_INF_STYLE 0xE0000100u

extern "C" {

// Copies an INF into the Windows INF folder as oemN.inf (the lowest free N). An oem*.inf with the
// same bytes is that INF already: its name is answered and nothing is copied (SP_COPY_NOOVERWRITE
// then fails with ERROR_FILE_EXISTS, the name still answered). SP_COPY_REPLACEONLY copies only over
// such a copy (else ERROR_FILE_NOT_FOUND); SP_COPY_DELETESOURCE deletes the source after success.
// With SPOST_PATH the source location (the given one, else the INF's folder) is kept in the
// companion oemN.pnf. DestinationInfFileName gets the full path; a buffer too small fails with
// ERROR_INSUFFICIENT_BUFFER before anything is copied, RequiredSize telling the characters needed.
// A file that is no NT INF fails with its syntax error. Needs an administrator.
BOOL WINAPI SetupCopyOEMInfW(PCWSTR SourceInfFileName, PCWSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                             DWORD CopyStyle, PWSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                             PDWORD RequiredSize, PWSTR* DestinationInfFileNameComponent);

// newdev.dll: installs the INF's driver for HardwareId on every present device that has it as a
// hardware or compatible id, the whole id (a USB printer's hardware ids end in the four-digit
// checksum of its 1284 id: "USBPRINT\VarnexV7200_series36E2" and "VarnexV7200_series36E2"). The INF goes into the INF folder
// as with SetupCopyOEMInfW, and each device gets its driver key under
// HKLM\SYSTEM\CurrentControlSet\Control\Class\{class}\NNNN (InfPath, InfSection, MatchingDeviceId,
// DriverDesc, ProviderName, DriverVersion, DriverDate) named by its "Driver" value, its
// manufacturer, description and friendly name from the INF's model line, and loses
// CONFIGFLAG_REINSTALL and CONFIGFLAG_FAILEDINSTALL. For a printer the class's own work comes
// first (not with INSTALLFLAG_READONLY): the install section's files from the INF's source disks
// into the x64 driver directory, its language monitor into System32 and added, the printer driver
// added, and a queue of the model's name (or "<name> (Copy n)") on a USB printer's port that no
// printer uses yet; its failure is the call's.
// Errors: ERROR_INVALID_FLAGS, ERROR_INVALID_PARAMETER, ERROR_FILE_NOT_FOUND (no INF), the INF's
// syntax error, ERROR_NO_SUCH_DEVINST (no present device has the id), ERROR_NO_MORE_ITEMS (the INF
// has no driver for the id, or, without INSTALLFLAG_FORCE, none newer than the devices' own),
// ERROR_ACCESS_DENIED (not an administrator). No reboot is ever needed here.
BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND hwndParent, LPCWSTR HardwareId, LPCWSTR FullInfPath,
                                               DWORD InstallFlags, PBOOL bRebootRequired);

}  // extern "C"

// ---- INF files: an INF opened once and read by section, line and field ----

using HINF = PVOID;

#define INF_STYLE_NONE 0x00000000u
#define INF_STYLE_OLDNT 0x00000001u
#define INF_STYLE_WIN4 0x00000002u

#define ERROR_EXPECTED_SECTION_NAME 0xE0000000u
#define ERROR_SECTION_NOT_FOUND 0xE0000101u
#define ERROR_LINE_NOT_FOUND 0xE0000102u
#define ERROR_CLASS_MISMATCH 0xE0000201u

// A place in an opened INF: its handle, the section and the line within it.
struct INFCONTEXT {
  PVOID Inf;
  PVOID CurrentInf;
  UINT Section;
  UINT Line;
};
using PINFCONTEXT = INFCONTEXT*;
static_assert(sizeof(INFCONTEXT) == 24);

extern "C" {

// Opens an INF of the Windows NT form ([Version] with the signature "$Windows NT$" or "$Chicago$";
// UTF-16 with its byte-order mark, UTF-8 with its mark, else the ANSI code page). A name without a
// path is looked for in the Windows INF folder, then in System32. InfStyle must allow
// INF_STYLE_WIN4; an INF of the legacy form is ERROR_WRONG_INF_STYLE (legacy INFs are not read
// here). With InfClass, the INF's Class must be that class (ERROR_CLASS_MISMATCH). A malformed INF
// fails with its syntax error and ErrorLine gets the line (1-based). %strkey% tokens are replaced
// from [Strings] in the keys and fields of every other section. INVALID_HANDLE_VALUE on failure.
HINF WINAPI SetupOpenInfFileW(PCWSTR FileName, PCWSTR InfClass, DWORD InfStyle, PUINT ErrorLine);
void WINAPI SetupCloseInfFile(HINF InfHandle);
// The first line of the section, or with Key the first line whose key is Key (case not counting).
// A missing section or line fails with ERROR_LINE_NOT_FOUND.
BOOL WINAPI SetupFindFirstLineW(HINF InfHandle, PCWSTR Section, PCWSTR Key, PINFCONTEXT Context);
// The next line of the context's section (ERROR_LINE_NOT_FOUND after the last); ContextOut may be
// ContextIn.
BOOL WINAPI SetupFindNextLine(const INFCONTEXT* ContextIn, PINFCONTEXT ContextOut);
// The next line after the context's whose key is Key; without Key the next line.
BOOL WINAPI SetupFindNextMatchLineW(const INFCONTEXT* ContextIn, PCWSTR Key, PINFCONTEXT ContextOut);
// The section's number of lines; -1 with ERROR_SECTION_NOT_FOUND when there is no such section.
LONG WINAPI SetupGetLineCountW(HINF InfHandle, PCWSTR Section);
// The line's number of fields, its key not counted; 0 for a context that names no line.
DWORD WINAPI SetupGetFieldCount(const INFCONTEXT* Context);
// Field FieldIndex of the line (1-based; 0 is the key, empty for a line without one), quotes
// removed and strings replaced. RequiredSize gets the characters with the terminator; a buffer
// too small fails with ERROR_INSUFFICIENT_BUFFER and stores nothing; a null buffer with size 0
// only answers the size. A field beyond the line's fails with ERROR_INVALID_PARAMETER.
BOOL WINAPI SetupGetStringFieldW(const INFCONTEXT* Context, DWORD FieldIndex, PWSTR ReturnBuffer,
                                 DWORD ReturnBufferSize, PDWORD RequiredSize);
// The line's fields joined by commas (its key not included), from Context, else from the first
// line of Section whose key is Key in InfHandle. Buffers as with SetupGetStringFieldW.
BOOL WINAPI SetupGetLineTextW(const INFCONTEXT* Context, HINF InfHandle, PCWSTR Section, PCWSTR Key,
                              PWSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize);
// The field as an integer: decimal, or hexadecimal after "0x", with an optional sign. A field that
// is no integer fails with ERROR_INVALID_DATA, a missing one with ERROR_INVALID_PARAMETER.
BOOL WINAPI SetupGetIntField(const INFCONTEXT* Context, DWORD FieldIndex, PINT IntegerValue);

}  // extern "C"
