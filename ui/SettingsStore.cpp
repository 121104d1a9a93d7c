#include "ui/SettingsStore.h"

#include <cstring>
#include <string>

#include "ui/SettingsFile.h"
#include "win/kernel.h"

namespace {

bool NameFits(LPCWSTR name) { return name && std::char_traits<char16_t>::length(name) <= kStoreNameChars; }

// The settings file loaded with the store's group under "UIParam"; empty when either is missing.
class OpenGroup {
 public:
  explicit OpenGroup(const char16_t* group) {
    WCHAR path[260];
    GetSettingsFilePath(path);
    if (!path[0]) return;
    file_ = SettingsFile::Load(path);
    if (!file_ || !file_->root) return;
    SettingsObject* ui = SettingsFile::FindChild(file_->root.get(), u"UIParam");
    group_ = ui ? SettingsFile::FindChild(ui, group) : nullptr;
  }
  ~OpenGroup() { SettingsFile::Free(file_); }
  OpenGroup(const OpenGroup&) = delete;
  OpenGroup& operator=(const OpenGroup&) = delete;

  SettingsObject* group() const { return group_; }
  BOOL Save() { return SettingsFile::Save(file_); }

 private:
  SettingsFile* file_ = nullptr;
  SettingsObject* group_ = nullptr;
};

}  // namespace

void PackFavoriteRecord(const SheetContext* context, FavoriteRecord* record) {
  if (!context || !record) return;
  std::memcpy(record->PrivatePart, context->PrivatePart, sizeof record->PrivatePart);
  std::memcpy(record->PublicPart, context->StandardPart, sizeof record->PublicPart);
  std::memset(record->Zero, 0, sizeof record->Zero);
}

bool NameList::Contains(LPCWSTR name) const {
  if (!name) return false;
  for (const auto& buffer : names)
    if (std::u16string_view(buffer) == std::u16string_view(name)) return true;
  return false;
}

int GroupStore::WriteEntry(LPCWSTR name, const void* payload, DWORD size) {
  if (!NameFits(name)) return 0;
  OpenGroup open(group_);
  if (!open.group()) return 0;
  SettingsFile::RemoveChild(open.group(), name);
  if (!SettingsFile::AddChild(open.group(), name, "binary", payload, static_cast<LONG>(size))) return 0;
  // The old file stays whole when the new one cannot be written; say so.
  return open.Save() ? 1 : 0;
}

int GroupStore::ReadEntry(LPCWSTR name, void* out, DWORD size) {
  if (!NameFits(name)) return 0;
  OpenGroup open(group_);
  if (!open.group()) return 0;
  SettingsObject* entry = SettingsFile::FindChild(open.group(), name);
  if (!entry || entry->payloadLength != static_cast<LONG>(size)) return 0;
  if (out) std::memcpy(out, entry->payload.data(), size);
  return 1;
}

int GroupStore::Delete(LPCWSTR name) {
  if (!NameFits(name)) return 0;
  OpenGroup open(group_);
  if (!open.group() || !SettingsFile::RemoveChild(open.group(), name)) return 0;
  return open.Save() ? 1 : 0;
}

int GroupStore::List(WCHAR** names, int count) {
  OpenGroup open(group_);
  SettingsObject* group = open.group();
  if (!group) return 0;
  if (!names) {
    // The header's count; a header that claims more entries than the file holds is not believed.
    LONG claimed = group->childCount < 0 ? 0 : group->childCount;
    return static_cast<int>(std::min<size_t>(static_cast<size_t>(claimed), group->children.size()));
  }
  int listed = 0;
  for (const auto& child : group->children) {
    if (listed >= count) break;
    WCHAR wide[256] = {};
    int n = MultiByteToWideChar(CP_UTF8, 0, child->name.c_str(), -1, wide, 256);
    if (n <= 0) wide[0] = 0;
    size_t length = std::min<size_t>(std::char_traits<char16_t>::length(wide), NameList::kChars - 1);
    std::memcpy(names[listed], wide, length * sizeof(WCHAR));
    names[listed][length] = 0;
    ++listed;
  }
  return listed;
}

int GroupStore::InitFile() { return InitSettingsFile() ? 1 : 0; }

int FavoriteStore::Write(LPCWSTR name, const void* data, DWORD) {
  if (!data) return 0;
  FavoriteRecord record;
  PackFavoriteRecord(static_cast<const SheetContext*>(data), &record);
  return WriteEntry(name, &record, sizeof record);
}

int FavoriteStore::Read(LPCWSTR name, void* out, DWORD) {
  FavoriteRecord record;
  if (!ReadEntry(name, &record, sizeof record)) return 0;
  if (auto* context = static_cast<SheetContext*>(out)) {
    std::memcpy(&context->Devmode.Private, record.PrivatePart, sizeof record.PrivatePart);
    std::memcpy(&context->Devmode.Public, record.PublicPart, sizeof record.PublicPart);
    context->PrivatePart = &context->Devmode.Private;
    context->StandardPart = &context->Devmode.Public;
  }
  return 1;
}

int FavoriteStore::WriteCurrent(LPCWSTR name, SheetContext* context) {
  if (!NameFits(name) || !context) return 0;
  OpenGroup open(u"cursetting");
  SettingsObject* current = open.group();
  if (!current) return 0;
  if (current->childCount > 0 && !current->children.empty()) {
    std::string last = current->children.back()->name;
    SettingsFile::RemoveChild(current, last.c_str());
  }
  FavoriteRecord record;
  PackFavoriteRecord(context, &record);
  if (!SettingsFile::AddChild(current, name, "binary", &record, sizeof record)) return 0;
  return open.Save() ? 1 : 0;
}

int FavoriteStore::InitFile() { return InitSettingsFileGroups(false) ? 1 : 0; }

int CustomPaperStore::Write(LPCWSTR name, const void* data, DWORD) {
  if (!data) return 0;
  return WriteEntry(name, data, sizeof(CustomPaperRecord));
}

int CustomPaperStore::Read(LPCWSTR name, void* out, DWORD) { return ReadEntry(name, out, sizeof(CustomPaperRecord)); }

int WatermarkStore::Write(LPCWSTR name, const void* data, DWORD size) {
  if (!data) return 0;
  return WriteEntry(name, data, size);
}

int WatermarkStore::Read(LPCWSTR name, void* out, DWORD size) { return ReadEntry(name, out, size); }
