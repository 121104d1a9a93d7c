#include "setup/engine/SetupConfig.h"

#include <cstring>
#include <string>

#include "setup/engine/SetupText.h"
#include "win/kernel.h"

pugi::xml_document SetupConfigDocument;

namespace {

// Configuration texts are the file's bytes in the ANSI code page.
std::u16string Widen(const char* text) {
  int len = static_cast<int>(std::strlen(text));
  if (len == 0) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text, len, nullptr, 0);
  std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, len, out.data(), n);
  return out;
}

// Paths, attribute names and keys are ASCII; they are narrowed the same way.
std::string Narrow(LPCWSTR text) {
  if (!text || !*text) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

ConfigRow MakeRow(const char* value, const char* text) {
  ConfigRow row;
  CopyCut(Widen(value), row.value, kConfigRowChars);
  CopyCut(Widen(text), row.text, kConfigRowChars);
  return row;
}

bool IsLoaded() { return static_cast<bool>(SetupConfigDocument.first_child()); }

// The common start of every query: something is loaded and the path names something below the
// root element. Gives the narrowed path.
bool StartQuery(LPCWSTR path, std::string& narrowed) {
  if (!IsLoaded()) return false;
  narrowed = Narrow(path);
  return narrowed != SetupConfigDocument.first_child().name();
}

// A path that is no valid location path selects nothing.
pugi::xpath_node_set SelectNodes(const std::string& path) {
  try {
    pugi::xpath_node_set nodes = SetupConfigDocument.select_nodes(path.c_str());
    nodes.sort();
    return nodes;
  } catch (const pugi::xpath_exception&) {
    return {};
  }
}

// The directory of the running program with its trailing backslash; empty when unknown.
std::u16string ProgramFolder() {
  WCHAR module[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string path(module, n);
  size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace

BOOL LoadSetupConfigFile(LPCWSTR path) {
  SetupConfigDocument.reset();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  BOOL ok = TRUE;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  if (!ok) return FALSE;
  pugi::xml_parse_result result =
      SetupConfigDocument.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result) {
    SetupConfigDocument.reset();
    return FALSE;
  }
  return TRUE;
}

void LoadSetupConfig() {
  std::u16string path = ProgramFolder() + u"SetupCFG.xml";
  if (!LoadSetupConfigFile(path.c_str())) {
    OutputDebugStringW(u"XMLload fail");
    ExitProcess(1);
  }
}

BOOL QueryConfigText(LPCWSTR path, LPWSTR text, size_t cchText) {
  std::string narrowed;
  if (!StartQuery(path, narrowed)) return FALSE;
  pugi::xpath_node node;
  try {
    node = SetupConfigDocument.select_node(narrowed.c_str());
  } catch (const pugi::xpath_exception&) {
  }
  CopyCut(Widen(node.node().text().get()), text, cchText);
  return TRUE;
}

BOOL QueryConfigTextByKey(LPCWSTR path, LPCWSTR key, LPWSTR text, size_t cchText) {
  std::string narrowed;
  if (!StartQuery(path, narrowed)) return FALSE;
  std::string narrowKey = Narrow(key);
  for (const pugi::xpath_node& selected : SelectNodes(narrowed)) {
    pugi::xml_node element = selected.node();
    for (pugi::xml_attribute attribute : element.attributes()) {
      if (narrowKey == attribute.value()) {
        CopyCut(Widen(element.text().get()), text, cchText);
        return TRUE;
      }
    }
  }
  return FALSE;
}

BOOL QueryConfigRows(LPCWSTR path, const char* attributeName, ConfigRowList& rows) {
  std::string narrowed;
  if (!StartQuery(path, narrowed)) return FALSE;
  rows.clear();
  const char* name = attributeName ? attributeName : "";
  for (pugi::xml_node node = SetupConfigDocument.first_element_by_path(narrowed.c_str(), '/'); node;
       node = node.next_sibling()) {
    rows.push_back(MakeRow(*name ? node.attribute(name).value() : "", node.text().get()));
  }
  return TRUE;
}

BOOL QueryConfigAllRows(LPCWSTR path, const char* attributeName, ConfigRowList& rows) {
  std::string narrowed;
  if (!StartQuery(path, narrowed)) return FALSE;
  rows.clear();
  const char* name = attributeName ? attributeName : "";
  for (const pugi::xpath_node& selected : SelectNodes(narrowed)) {
    pugi::xml_node node = selected.node();
    rows.push_back(MakeRow(*name ? node.attribute(name).value() : "", node.text().get()));
  }
  return TRUE;
}

BOOL QueryConfigRowsByKey(LPCWSTR path, LPCWSTR key, ConfigRowList& rows) {
  std::string narrowed;
  if (!StartQuery(path, narrowed)) return FALSE;
  rows.clear();
  std::string narrowKey = Narrow(key);
  for (const pugi::xpath_node& selected : SelectNodes(narrowed)) {
    pugi::xml_node element = selected.node();
    for (pugi::xml_attribute attribute : element.attributes())
      if (narrowKey == attribute.value()) rows.push_back(MakeRow(attribute.value(), element.text().get()));
  }
  return TRUE;
}

void CopySetupConfigToProgramFolder() {
  std::u16string source = ProgramFolder() + u"SetupCFG.xml";
  WCHAR system[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::u16string destination(system, n);
  ConfigRowList folders;
  QueryConfigRows(u"/SERTUP_INFO/CreateFolder/Folder/Dir", "", folders);
  for (const ConfigRow& folder : folders) destination += std::u16string(u"\\") + folder.text;
  WCHAR uisName[kConfigRowChars] = {};
  QueryConfigText(u"/SERTUP_INFO/CreateFolder/uisname", uisName, kConfigRowChars);
  destination += std::u16string(u"\\") + uisName + u"\\SetupCFG.xml";
  CopyFileW(source.c_str(), destination.c_str(), FALSE);
  SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
}
