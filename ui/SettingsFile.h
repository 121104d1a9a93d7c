// The per-user settings file vx7200settings.dat: a tree of named objects, each a text header and a
// raw payload, read whole and written whole by every store operation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win/base.h"

struct SettingsObject {
  std::string name;  // UTF-8, at most 127 bytes
  std::string type;  // "null", "string" or "binary"
  LONG childCount = 0;     // as kept in the header
  LONG payloadLength = 0;  // bytes of payload
  std::vector<BYTE> payload;  // payloadLength bytes and 32 zero bytes beyond; empty when there is none
  SettingsObject* parent = nullptr;
  std::vector<std::unique_ptr<SettingsObject>> children;
};

class SettingsFile {
 public:
  WCHAR path[260] = {};
  std::unique_ptr<SettingsObject> root;  // none after reading an empty file

  // Reads the file, creating it first when it is missing; nullptr when it cannot be created,
  // opened for reading and writing, or read.
  static SettingsFile* Load(LPCWSTR path);
  // Writes the whole tree. The text goes to a new file beside the old one, which then replaces it,
  // so a failed save leaves the old file as it was.
  static BOOL Save(SettingsFile* file);
  static void Free(SettingsFile* file);

  // The first child of parent named name (case-sensitive), or nullptr; nothing is found under a
  // parent whose child count is 0 or less.
  static SettingsObject* FindChild(SettingsObject* parent, LPCWSTR name);
  // Appends a child with a copy of the payload; nullptr when the name is too long for the format.
  static SettingsObject* AddChild(SettingsObject* parent, LPCWSTR name, const char* type, const void* payload,
                                  LONG length);
  static BOOL RemoveChild(SettingsObject* parent, LPCWSTR name);
  static BOOL RemoveChild(SettingsObject* parent, const char* utf8Name);

  // The file's bytes for a tree (the writer's half, also used by the tests).
  static std::string Serialize(const SettingsObject& root);
  // The tree in bytes (the reader's half). A damaged part (an unterminated or over-long header, a
  // header that does not parse, a payload longer than the rest of the file, nesting deeper than
  // the format needs) ends the reading there: what was read before it is the result.
  static std::unique_ptr<SettingsObject> Parse(const BYTE* bytes, size_t size);
};

// path (260 characters): the user's application-data folder + "\Varnex\vx7200\vx7200settings.dat".
void GetSettingsFilePath(LPWSTR path);
// A new file holding "cfgobj" with its "version".
BOOL CreateSettingsFile(LPCWSTR path);
// Creates or repairs the file with the groups of all four stores.
BOOL InitSettingsFile();
// The same without the watermark group (what the favorites store's InitFile does).
BOOL InitSettingsFileGroups(bool withWatermarks);
