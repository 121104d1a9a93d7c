// The setup configuration (SetupCFG.xml beside the running program) and the queries every setup
// page and worker reads it through, by element path.
#pragma once

#include <pugixml.hpp>

#include <vector>

#include "win/base.h"

// Capacity of each field of a ConfigRow (1023 characters and the terminator).
constexpr size_t kConfigRowChars = 1024;

struct ConfigRow {
  WCHAR value[kConfigRowChars];  // the named attribute's value, or the attribute that matched the key
  WCHAR text[kConfigRowChars];   // the element's text
};
using ConfigRowList = std::vector<ConfigRow>;

// One model of the configuration's model list.
struct ModelRecord {
  WCHAR type[256];  // "type" attribute of /SERTUP_INFO/MODEL/Model_Info
  WCHAR name[256];  // the model's printer-driver name
};

// The process's one configuration document; loaded when it has a root element.
extern pugi::xml_document SetupConfigDocument;

// Loads SetupCFG.xml from the running program's folder. A missing or malformed file ends the
// process with exit code 1 after "XMLload fail" on the debugger output.
void LoadSetupConfig();
// Loads a configuration file by its Windows path; FALSE (document empty) when it cannot be read
// or parsed. LoadSetupConfig is this plus the exit.
BOOL LoadSetupConfigFile(LPCWSTR path);

// Text of the first node on the path (empty when none). FALSE only when nothing is loaded or the
// path names the root element itself. The text is cut to cchText - 1 characters.
BOOL QueryConfigText(LPCWSTR path, LPWSTR text, size_t cchText);
// Text of the first element on the path that has an attribute whose value equals key exactly;
// FALSE with the buffer untouched when there is none.
BOOL QueryConfigTextByKey(LPCWSTR path, LPCWSTR key, LPWSTR text, size_t cchText);
// The first element found on the path and every later sibling of it.
BOOL QueryConfigRows(LPCWSTR path, const char* attributeName, ConfigRowList& rows);
// Every node the path selects.
BOOL QueryConfigAllRows(LPCWSTR path, const char* attributeName, ConfigRowList& rows);
// One row for each selected node and each of its attributes whose value equals key.
BOOL QueryConfigRowsByKey(LPCWSTR path, LPCWSTR key, ConfigRowList& rows);

// Copies SetupCFG.xml into the installed stand-alone uninstaller's folder; errors are ignored.
void CopySetupConfigToProgramFolder();
