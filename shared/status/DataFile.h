// The status data file vx7200sm.dat: one profile section per printer, shared by every status
// monitor and pop-up of the machine. Each profile call is atomic on its own; no lock is taken.
#pragma once

#include "win/base.h"

// The file's full path (MAX_PATH characters); empty until InitDataFilePath has run.
extern WCHAR DataFilePath[MAX_PATH];

// Builds DataFilePath from the common application-data folder. The status monitor creates the
// "Varnex" and "vx7200" folders when they are missing (createFolders); the pop-up only names the
// file. FALSE when the folder cannot be found or the path does not fit.
BOOL InitDataFilePath(BOOL createFolders);

// The writer WriteDataKey uses: WritePrivateProfileStringW, or a test's stand-in.
using DataFileWriter = BOOL(WINAPI*)(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path);

// Writes one key of one section of the file at path: up to five tries in a row; after the fifth
// failure the read-only attribute is cleared and a last try made. The file is never deleted, so a
// failed write can lose at most this one key, never another printer's section.
void WriteDataKeyAt(LPCWSTR path, LPCWSTR section, LPCWSTR key, LPCWSTR value, DataFileWriter writer = nullptr);
// The same on DataFilePath.
void WriteDataKey(LPCWSTR section, LPCWSTR key, LPCWSTR value);
// A number, as "%d".
void WriteDataNumber(LPCWSTR section, LPCWSTR key, int value);

// An integer key of DataFilePath; 0 when absent or empty.
UINT ReadDataNumber(LPCWSTR section, LPCWSTR key);
// A text key of DataFilePath into text (cch characters); empty when absent. Returns its length.
DWORD ReadDataText(LPCWSTR section, LPCWSTR key, LPWSTR text, DWORD cch);

// The pop-up's one write: "ShowDlgAgain" = "1" in the printer's section of the file at path.
void WriteShowDlgAgain(LPCWSTR section, LPCWSTR path);

// Empties the printer's keys at the status monitor's end ("TonerLow", "TonerRemain", "Status",
// "ValueCode", "ShowDlgAgain", "TonerStatusChange", "PortName", "RunMode", in this order); the
// section itself stays, and no other section is touched.
void EmptyPrinterKeys(LPCWSTR section);
