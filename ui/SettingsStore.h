// The pages' view of the lists in the per-user settings file: favorites and the current settings,
// custom papers and user watermarks. A store holds no data: each operation loads the file, works on
// it and saves it whole.
#pragma once

#include "shared/devmode.h"
#include "ui/SheetContext.h"
#include "win/base.h"

constexpr int kStoreNameChars = 32;
constexpr int kStoreMaxEntries = 16;
constexpr DWORD kFavoriteRecordSize = 5576;

// A favorite: the private part, then the public part of a working DEVMODE, then 512 zero bytes.
struct FavoriteRecord {
  BYTE PrivatePart[PRIVATE_DEVMODE_SIZE];
  BYTE PublicPart[sizeof(DEVMODEW)];
  BYTE Zero[512];
};
static_assert(sizeof(FavoriteRecord) == kFavoriteRecordSize);

void PackFavoriteRecord(const SheetContext* context, FavoriteRecord* record);

// Names listed out of a store: 32 buffers of 64 characters.
struct NameList {
  static constexpr int kCount = 32;
  static constexpr int kChars = 64;
  int count = kCount;
  int bufferChars = kChars;
  WCHAR names[kCount][kChars] = {};
  WCHAR* buffers[kCount];
  NameList() {
    for (int i = 0; i < kCount; ++i) buffers[i] = names[i];
  }
  bool Contains(LPCWSTR name) const;
};

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual int Write(LPCWSTR name, const void* data, DWORD size) = 0;
  virtual int Delete(LPCWSTR name) = 0;
  virtual int Read(LPCWSTR name, void* out, DWORD size) = 0;
  virtual int WriteCurrent(LPCWSTR name, SheetContext* context) = 0;
  // The names of the first count entries into names (each of 64 characters); with no buffers,
  // the number of entries.
  virtual int List(WCHAR** names, int count) = 0;
  virtual int InitFile() = 0;
  virtual int Count() { return List(nullptr, 0); }
  virtual int MaxEntries() { return kStoreMaxEntries; }
};

// One store over the group named groupName under "UIParam", with fixed-size entries (0: the
// caller's size).
class GroupStore : public SettingsStore {
 public:
  int Delete(LPCWSTR name) override;
  int WriteCurrent(LPCWSTR, SheetContext*) override { return 0; }
  int List(WCHAR** names, int count) override;
  int InitFile() override;

 protected:
  explicit GroupStore(const char16_t* groupName) : group_(groupName) {}
  int WriteEntry(LPCWSTR name, const void* payload, DWORD size);
  int ReadEntry(LPCWSTR name, void* out, DWORD size);
  const char16_t* group_;
};

class FavoriteStore : public GroupStore {
 public:
  FavoriteStore() : GroupStore(u"savesetting") {}
  // data is the SheetContext whose working DEVMODE becomes the favorite; size is not used.
  int Write(LPCWSTR name, const void* data, DWORD size) override;
  // out is the SheetContext to load the favorite into, or nullptr to test that it exists.
  int Read(LPCWSTR name, void* out, DWORD size) override;
  int WriteCurrent(LPCWSTR name, SheetContext* context) override;
  int InitFile() override;
};

class CustomPaperStore : public GroupStore {
 public:
  CustomPaperStore() : GroupStore(u"cuspapersetting") {}
  int Write(LPCWSTR name, const void* data, DWORD size) override;  // a 72-byte CustomPaperRecord
  int Read(LPCWSTR name, void* out, DWORD size) override;
};

class WatermarkStore : public GroupStore {
 public:
  WatermarkStore() : GroupStore(u"watermarksetting") {}
  int Write(LPCWSTR name, const void* data, DWORD size) override;
  int Read(LPCWSTR name, void* out, DWORD size) override;  // the entry must be exactly size bytes
};

// Frees the store an owning pointer holds and clears the pointer.
template <class T>
void FreeOwnedPointer(T*& owned) {
  delete owned;
  owned = nullptr;
}
