/*
 * Keeps watermarks in the settings store as whole WatermarkRecord values, each filed under its
 * Name and matched by its Index. Reading seeds an empty store from the built-in table, so localise
 * the table first if the seeded names are to be in the user's language. Replacing goes by Index,
 * which lets a watermark be renamed without leaving its old entry behind.
 */
#include "ui/Watermarks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ui/DllModule.h"
#include "ui/SettingsStore.h"

namespace {

template <size_t N>
void Put(WCHAR (&field)[N], std::u16string_view text) {
  // Text longer than the field is cut: a field of 32 units takes 31 and the terminating zero.
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n * sizeof(WCHAR));
  field[n] = 0;
}

WatermarkRecord Builtin(SHORT index, SHORT kind, const char16_t* name, const char16_t* text,
                        const char16_t* typeface, SHORT size, SHORT transparent, SHORT angle, SHORT scale,
                        SHORT fontPicked, SHORT position) {
  WatermarkRecord r{};
  r.Index = index;
  r.Kind = kind;
  Put(r.Name, name);
  Put(r.Text, text);
  Put(r.Typeface, typeface);
  r.Size = size;
  r.Transparent = transparent;
  r.Angle = angle;
  r.Scale = scale;
  r.Position = 5;
  r.FontPicked = fontPicked;
  r.PositionX = r.PositionY = position;
  r.Density = 1;
  return r;
}

constexpr DWORD kRecordSize = sizeof(WatermarkRecord);

}  // namespace

WatermarkRecord BuiltinWatermarkTable[5] = {
    Builtin(0, 0, u"[No Watermark]", u"", u"Times New Roman", 54, 0, 0, 100, 0, 50),
    Builtin(1, 1, u"Confidential", u"Confidential", u"Arial", 114, 1, 45, 0, 1, 50),
    Builtin(2, 1, u"Watermark", u"Watermark", u"Arial", 114, 1, 45, 0, 1, 50),
    Builtin(3, 1, u"<New>", u"<New>", u"Times New Roman", 72, 1, 0, 0, 1, 50),
    Builtin(3, 2, u"<New>", u"", u"", 72, 1, 0, 100, 1, 0),
};

void LocaliseBuiltinWatermarks(HMODULE languageLibrary) {
  auto replace = [&](WCHAR* field, size_t units, UINT id) {
    WCHAR text[64];
    LoadUiString(languageLibrary, id, text, 64);
    // lstrcpynW counts the terminator in its limit, so 32 gives at most 31 characters.
    lstrcpynW(field, text, static_cast<int>(std::min<size_t>(units, 32)));
  };
  for (WatermarkRecord& row : BuiltinWatermarkTable) {
    // The match is on the English text, so a row already given another name is not replaced by a
    // later call.
    if (std::u16string_view(row.Name) == u"[No Watermark]") replace(row.Name, std::size(row.Name), 146);
    if (std::u16string_view(row.Name) == u"<New>") replace(row.Name, std::size(row.Name), 5025);
    if (std::u16string_view(row.Text) == u"<New>") replace(row.Text, std::size(row.Text), 5025);
  }
}

std::vector<WatermarkRecord> ReadAllWatermarks() {
  WatermarkStore store;
  // Seeding is part of reading, so a list whose last entry was deleted gets rows 0-2 back here.
  if (store.Count() == 0)
    for (int row = 0; row < 3; ++row)
      store.Write(BuiltinWatermarkTable[row].Name, &BuiltinWatermarkTable[row], kRecordSize);
  NameList names;
  int count = store.List(names.buffers, NameList::kCount);
  std::vector<WatermarkRecord> records;
  for (int i = 0; i < count; ++i) {
    WatermarkRecord record{};
    // An entry that cannot be read as a record is skipped, so the result may be shorter than the
    // name list.
    if (store.Read(names.names[i], &record, kRecordSize)) records.push_back(record);
  }
  return records;
}

SHORT NextWatermarkIndex() {
  SHORT largest = 0;
  for (const WatermarkRecord& record : ReadAllWatermarks()) largest = std::max(largest, record.Index);
  // Gaps are not filled: stored indexes 0, 2 and 7 give 8.
  return static_cast<SHORT>(largest + 1);
}

bool StoreWatermark(const WatermarkRecord& record) {
  WatermarkStore store;
  return store.Write(record.Name, &record, kRecordSize) == 1;
}

bool ReplaceWatermark(const WatermarkRecord& record) {
  WatermarkStore store;
  NameList names;
  int count = store.List(names.buffers, NameList::kCount);
  std::vector<std::u16string> sameIndex;
  for (int i = 0; i < count; ++i) {
    WatermarkRecord stored{};
    if (store.Read(names.names[i], &stored, kRecordSize) && stored.Index == record.Index)
      sameIndex.emplace_back(names.names[i]);
  }
  if (sameIndex.empty()) return false;
  // The new record is written first and the old ones removed after, so a failed write loses nothing.
  if (!StoreWatermark(record)) return false;
  // An entry under the record's own name was just overwritten by the write above; deleting it
  // would lose the new record.
  for (const std::u16string& name : sameIndex)
    if (name != record.Name) store.Delete(name.c_str());
  return true;
}
