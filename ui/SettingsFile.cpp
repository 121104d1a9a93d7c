#include "ui/SettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win/kernel.h"
#include "win/shell.h"

namespace {

constexpr size_t kHeaderBytes = 256;
constexpr size_t kFieldBytes = 128;
// Deeper than the file ever nests (root, group, store, entry); guards the recursion of the writer.
constexpr int kMaxDepth = 32;
// The file holds at most a few hundred kilobytes; anything far larger is not this file.
constexpr LONGLONG kMaxFileBytes = 16LL << 20;

// A name as the file stores it: UTF-8 within 127 bytes. False when it does not convert or fit.
bool ToFileName(LPCWSTR name, std::string& out) {
  if (!name) return false;
  char buffer[kFieldBytes];
  int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, buffer, sizeof buffer, nullptr, nullptr);
  if (n <= 0) return false;
  out.assign(buffer, static_cast<size_t>(n - 1));
  return true;
}

// Leading blanks, an optional sign and digits, as atoi reads them; saturates instead of overflowing.
LONG ReadNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFF) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return static_cast<LONG>(value);
}

// One value of a header after its ':' at pos: up to the next ',' or, when it starts with commas,
// up to the last comma of that run. False when it is too long for the format.
bool ReadField(const std::string& text, size_t& pos, std::string& out) {
  size_t start = pos;
  size_t end;
  if (start < text.size() && text[start] == ',') {
    size_t run = start;
    while (run < text.size() && text[run] == ',' && run - start < 131) ++run;
    end = run - 1;  // the last comma of the run separates
  } else {
    end = text.find(',', start);
    if (end == std::string::npos) return false;
  }
  if (end - start > kFieldBytes) return false;
  out = text.substr(start, std::min(end - start, kFieldBytes - 1));
  pos = end + 1;
  return true;
}

// A header's text (after '<', with ',' in place of the final '>') into a new object.
std::unique_ptr<SettingsObject> ParseHeader(const std::string& text) {
  if (text.compare(0, 6, "object") != 0) return nullptr;
  size_t colon = text.find(':');
  if (colon == std::string::npos) return nullptr;
  size_t nameEnd = text.find(",type", colon + 1);
  if (nameEnd == std::string::npos || nameEnd - (colon + 1) > kFieldBytes) return nullptr;
  auto object = std::make_unique<SettingsObject>();
  object->name = text.substr(colon + 1, std::min(nameEnd - (colon + 1), kFieldBytes - 1));
  std::string values[3];
  size_t pos = nameEnd + 1;
  for (std::string& value : values) {
    size_t next = text.find(':', pos);
    if (next == std::string::npos) return nullptr;
    pos = next + 1;
    if (!ReadField(text, pos, value)) return nullptr;
  }
  object->type = values[0];
  object->payloadLength = ReadNumber(values[1]);
  object->childCount = ReadNumber(values[2]);
  return object;
}

void WriteObject(const SettingsObject& object, std::string& out, int depth) {
  char header[kHeaderBytes];
  int n = std::snprintf(header, sizeof header,
                        object.payloadLength > 0 ? "<%s:%s,%s:%s,%s:%d,%s:%d>" : "<%s:%s,%s:%s,%s:%d,%s:%d>\n",
                        "object", object.name.c_str(), "type", object.type.c_str(), "len",
                        static_cast<int>(object.payloadLength), "childobjs", static_cast<int>(object.childCount));
  out.append(header, static_cast<size_t>(std::min<int>(n, sizeof header - 1)));
  if (object.childCount <= 0) {
    if (object.payloadLength > 0) {
      size_t length = std::min(static_cast<size_t>(object.payloadLength), object.payload.size());
      out.append(reinterpret_cast<const char*>(object.payload.data()), length);
      out.append(static_cast<size_t>(object.payloadLength) - length, '\0');
    }
  } else if (depth < kMaxDepth) {
    for (const auto& child : object.children) WriteObject(*child, out, depth + 1);
  }
  out += "<endobj>\n";
}

bool WriteWhole(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return FlushFileBuffers(file) != FALSE;
}

std::unique_ptr<SettingsObject> NewObject(const char* name, const char* type, const void* payload, LONG length) {
  auto object = std::make_unique<SettingsObject>();
  object->name = name;
  object->type = type;
  object->payloadLength = length;
  if (length > 0) {
    object->payload.assign(static_cast<size_t>(length) + 32, 0);
    if (payload) std::memcpy(object->payload.data(), payload, static_cast<size_t>(length));
  }
  return object;
}

}  // namespace

std::unique_ptr<SettingsObject> SettingsFile::Parse(const BYTE* bytes, size_t size) {
  enum class State { Outside, Header, Payload } state = State::Outside;
  std::unique_ptr<SettingsObject> root;
  SettingsObject* current = nullptr;
  int depth = 0;
  std::string header;
  size_t payloadDone = 0;
  for (size_t i = 0; i < size; ++i) {
    BYTE b = bytes[i];
    switch (state) {
      case State::Outside:
        if (b == '<') state = State::Header;
        break;
      case State::Header: {
        bool ends = b == '>' && (header.find("childobjs") != std::string::npos ||
                                 header.find("endobj") != std::string::npos);
        if (!ends) {
          if (header.size() >= kHeaderBytes - 1) return root;  // over-long header
          header += static_cast<char>(b);
          break;
        }
        header += ',';
        state = State::Outside;
        if (header.compare(0, 6, "endobj") == 0) {
          if (current && current->parent) {
            current = current->parent;
            --depth;
          }
          header.clear();
          break;
        }
        std::unique_ptr<SettingsObject> object = ParseHeader(header);
        header.clear();
        if (!object) return root;
        // A payload that the rest of the file cannot hold is damage, not data.
        if (object->payloadLength > 0 && static_cast<size_t>(object->payloadLength) > size - i - 1) return root;
        if (object->payloadLength > 0) object->payload.assign(static_cast<size_t>(object->payloadLength) + 32, 0);
        SettingsObject* added = object.get();
        if (!root) {
          root = std::move(object);
        } else {
          if (depth >= kMaxDepth) return root;
          object->parent = current;
          current->children.push_back(std::move(object));
          ++depth;
        }
        current = added;
        if (added->payloadLength > 0) {
          state = State::Payload;
          payloadDone = 0;
        }
        break;
      }
      case State::Payload:
        current->payload[payloadDone++] = b;
        if (payloadDone == static_cast<size_t>(current->payloadLength)) state = State::Outside;
        break;
    }
  }
  return root;
}

std::string SettingsFile::Serialize(const SettingsObject& root) {
  std::string out;
  WriteObject(root, out, 0);
  return out;
}

SettingsFile* SettingsFile::Load(LPCWSTR path) {
  if (!path) return nullptr;
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES && !CreateSettingsFile(path)) return nullptr;
  HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  std::vector<BYTE> bytes;
  bool ok = GetFileSizeEx(handle, &size) && size.QuadPart <= kMaxFileBytes;
  if (ok) {
    BYTE chunk[1024];
    DWORD got = 0;
    while ((ok = ReadFile(handle, chunk, sizeof chunk, &got, nullptr) != FALSE) && got > 0 &&
           bytes.size() <= static_cast<size_t>(kMaxFileBytes))
      bytes.insert(bytes.end(), chunk, chunk + got);
  }
  CloseHandle(handle);
  if (!ok) return nullptr;
  auto* file = new SettingsFile;
  size_t n = std::char_traits<char16_t>::length(path);
  std::memcpy(file->path, path, std::min<size_t>(n, 259) * sizeof(WCHAR));
  file->root = Parse(bytes.data(), bytes.size());
  return file;
}

BOOL SettingsFile::Save(SettingsFile* file) {
  if (!file) return FALSE;
  std::string bytes = file->root ? Serialize(*file->root) : std::string();
  // The new text goes to a temporary file in the same folder, which then replaces the old one.
  std::u16string folder = file->path;
  size_t slash = folder.find_last_of(u'\\');
  folder = slash == std::u16string::npos ? u"." : folder.substr(0, slash);
  WCHAR temp[MAX_PATH];
  if (!GetTempFileNameW(folder.c_str(), u"vxs", 0, temp)) return FALSE;
  HANDLE handle = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(temp);
    return FALSE;
  }
  bool written = WriteWhole(handle, bytes);
  CloseHandle(handle);
  if (!written || !MoveFileExW(temp, file->path, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temp);
    return FALSE;
  }
  return TRUE;
}

void SettingsFile::Free(SettingsFile* file) { delete file; }

SettingsObject* SettingsFile::FindChild(SettingsObject* parent, LPCWSTR name) {
  std::string utf8;
  if (!parent || parent->childCount <= 0 || !ToFileName(name, utf8)) return nullptr;
  for (const auto& child : parent->children)
    if (child->name == utf8) return child.get();
  return nullptr;
}

SettingsObject* SettingsFile::AddChild(SettingsObject* parent, LPCWSTR name, const char* type, const void* payload,
                                       LONG length) {
  std::string utf8;
  if (!parent || !ToFileName(name, utf8)) return nullptr;
  auto object = NewObject(utf8.c_str(), type, payload, length);
  object->parent = parent;
  SettingsObject* added = object.get();
  parent->children.push_back(std::move(object));
  ++parent->childCount;
  return added;
}

BOOL SettingsFile::RemoveChild(SettingsObject* parent, const char* utf8Name) {
  if (!parent || !utf8Name || parent->childCount <= 0) return FALSE;
  std::string name(utf8Name, strnlen(utf8Name, kFieldBytes - 1));
  for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
    if ((*it)->name == name) {
      parent->children.erase(it);
      --parent->childCount;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL SettingsFile::RemoveChild(SettingsObject* parent, LPCWSTR name) {
  std::string utf8;
  if (!ToFileName(name, utf8)) return FALSE;
  return RemoveChild(parent, utf8.c_str());
}

void GetSettingsFilePath(LPWSTR path) {
  path[0] = 0;
  WCHAR folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)))
    return;
  std::u16string base = folder;
  CreateDirectoryW((base + u"\\Varnex").c_str(), nullptr);
  CreateDirectoryW((base + u"\\Varnex\\vx7200\\").c_str(), nullptr);
  std::u16string full = base + u"\\Varnex\\vx7200\\" + u"vx7200settings.dat";
  if (full.size() > 259) full.resize(259);
  std::memcpy(path, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
}

BOOL CreateSettingsFile(LPCWSTR path) {
  HANDLE handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(handle);
  SettingsFile file;
  size_t n = std::char_traits<char16_t>::length(path);
  std::memcpy(file.path, path, std::min<size_t>(n, 259) * sizeof(WCHAR));
  file.root = NewObject("cfgobj", "null", nullptr, 0);
  SettingsFile::AddChild(file.root.get(), u"version", "string", "1.001", 6);
  return SettingsFile::Save(&file);
}

BOOL InitSettingsFileGroups(bool withWatermarks) {
  WCHAR path[260];
  GetSettingsFilePath(path);
  if (!path[0]) return FALSE;
  SettingsFile* file = SettingsFile::Load(path);
  if (!file) return FALSE;
  if (!file->root || !SettingsFile::FindChild(file->root.get(), u"version")) {
    SettingsFile::Free(file);
    // The unreadable file is set aside rather than deleted, so what it held can still be recovered.
    std::u16string aside = std::u16string(path) + u".bak";
    if (!MoveFileExW(path, aside.c_str(), MOVEFILE_REPLACE_EXISTING)) DeleteFileW(path);
    file = SettingsFile::Load(path);
    if (!file) return FALSE;
  }
  SettingsObject* root = file->root.get();
  SettingsObject* ui = root ? SettingsFile::FindChild(root, u"UIParam") : nullptr;
  if (root && !ui) ui = SettingsFile::AddChild(root, u"UIParam", "null", nullptr, 0);
  bool ok = ui != nullptr;
  for (LPCWSTR group : {u"savesetting", u"cursetting", u"cuspapersetting", u"watermarksetting"}) {
    if (!ok) break;
    if (!withWatermarks && std::u16string(group) == u"watermarksetting") continue;
    if (!SettingsFile::FindChild(ui, group)) ok = SettingsFile::AddChild(ui, group, "null", nullptr, 0) != nullptr;
  }
  BOOL saved = ok && SettingsFile::Save(file);
  SettingsFile::Free(file);
  return saved;
}

BOOL InitSettingsFile() { return InitSettingsFileGroups(true); }
