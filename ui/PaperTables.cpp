#include "ui/PaperTables.h"

#include <cstring>
#include <memory>
#include <vector>

#include "ui/SettingsFile.h"
#include "win/kernel.h"

namespace {

constexpr PaperPixelRow Row(SHORT id, SHORT width, SHORT height) {
  return PaperPixelRow{id,     width,  height, {kPaperMargin, kPaperMargin, kPaperMargin, kPaperMargin},
                       height, width,  {kPaperMargin, kPaperMargin, kPaperMargin, kPaperMargin}};
}

// The store's names are listed into 32 buffers; entries beyond them are never read.
constexpr int kListedNames = 32;
// The settings file is a few hundred kilobytes at most; a larger file is not read.
constexpr LONGLONG kMaxSettingsBytes = 16LL << 20;

bool ReadWholeFile(LPCWSTR path, std::vector<BYTE>& bytes) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kMaxSettingsBytes;
  while (ok) {
    BYTE chunk[4096];
    DWORD got = 0;
    ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != FALSE;
    if (!ok || got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
    ok = bytes.size() <= static_cast<size_t>(kMaxSettingsBytes);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

const PaperPixelRow PaperPixelTable[kPaperCount] = {
    Row(1, 5100, 6600),   Row(9, 4960, 7015),   Row(5, 5100, 8400),   Row(13, 4299, 6071),
    Row(37, 2325, 4500),  Row(27, 2598, 5197),  Row(28, 3827, 5409),  Row(20, 2475, 5700),
    Row(11, 3496, 4960),  Row(43, 2362, 3496),  Row(264, 4606, 6378), Row(263, 4370, 6141),
    Row(260, 3189, 4606), Row(266, 3071, 4370), Row(70, 2480, 3496),  Row(34, 4157, 5906),
    Row(7, 4350, 6300),   Row(14, 5100, 7800),  Row(269, 5102, 8102), Row(6, 3300, 5100),
    Row(31, 2693, 3827),  Row(270, 2834, 5433), Row(271, 2953, 4157), Row(276, 2480, 5551),
    Row(277, 3496, 4724), Row(278, 2834, 5551), Row(279, 2834, 5551), Row(280, 2692, 3826),
};

const PaperNameId PaperNameIds[kPaperCount] = {
    {1, 108},    {9, 116},    {5, 110},    {13, 118},   {37, 123},   {27, 120},   {28, 121},
    {20, 122},   {11, 119},   {43, 4063},  {264, 4064}, {263, 4065}, {260, 4067}, {266, 4068},
    {70, 340},   {34, 4069},  {7, 111},    {14, 109},   {269, 4070}, {6, 411},    {31, 4072},
    {270, 4073}, {271, 4074}, {276, 6001}, {277, 6002}, {278, 6003}, {279, 6004}, {280, 6005},
};

const PaperBin PaperBins[2] = {{DMBIN_AUTO, 4017}, {DMBIN_MANUAL, 4018}};

const PaperPixelRow* FindPaperRow(LONG paperId) {
  for (const PaperPixelRow& row : PaperPixelTable)
    if (row.PaperId == paperId) return &row;
  return nullptr;
}

int LookupPaperPixels(const PrivateDevmode* privatePart, LONG paperId, SHORT, PaperSizeRecord* out) {
  if (!out) return 0;
  if (paperId < CUSTOM_PAPER_FIRST_ID) {
    if (const PaperPixelRow* row = FindPaperRow(paperId)) {
      out->Width = row->Width;
      out->Height = row->Height;
      std::memcpy(out->Margins, row->Margins, sizeof out->Margins);
    }
    return 0;
  }
  CustomPaperRecord record{};
  if (privatePart && LookupCustomPaper(paperId, &record)) {
    out->Width = record.Width;
    out->Height = record.Height;
  } else {
    out->Width = kDefaultCustomWidth;
    out->Height = kDefaultCustomHeight;
  }
  for (SHORT& margin : out->Margins) margin = kPaperMargin;
  return 0;
}

int ReadStoredCustomPapers(CustomPaperRecord* out, int max) {
  if (!out || max <= 0) return 0;
  WCHAR path[MAX_PATH];
  GetSettingsFilePath(path);
  std::vector<BYTE> bytes;
  if (!path[0] || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES || !ReadWholeFile(path, bytes)) return 0;
  std::unique_ptr<SettingsObject> root = SettingsFile::Parse(bytes.data(), bytes.size());
  SettingsObject* ui = root ? SettingsFile::FindChild(root.get(), u"UIParam") : nullptr;
  SettingsObject* group = ui ? SettingsFile::FindChild(ui, u"cuspapersetting") : nullptr;
  if (!group) return 0;
  int count = 0;
  int listed = 0;
  for (const auto& entry : group->children) {
    if (listed++ >= kListedNames || count >= max) break;
    if (entry->payloadLength != static_cast<LONG>(sizeof(CustomPaperRecord)) ||
        entry->payload.size() < sizeof(CustomPaperRecord))
      continue;
    std::memcpy(&out[count++], entry->payload.data(), sizeof(CustomPaperRecord));
  }
  return count;
}

BOOL LookupCustomPaper(LONG paperId, CustomPaperRecord* out) {
  CustomPaperRecord records[kListedNames];
  int count = ReadStoredCustomPapers(records, kListedNames);
  for (int i = 0; i < count; ++i) {
    if (records[i].PaperId == paperId) {
      if (out) *out = records[i];
      return TRUE;
    }
  }
  return FALSE;
}
