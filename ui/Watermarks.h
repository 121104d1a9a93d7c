// The built-in watermarks and the operations every user of the watermark list shares.
#pragma once

#include <vector>

#include "shared/WatermarkRecord.h"

// Rows 0-2: "[No Watermark]", "Confidential", "Watermark"; rows 3 and 4: the templates of new text
// and bitmap watermarks. Writable: localisation replaces the names for the life of the process.
extern WatermarkRecord BuiltinWatermarkTable[5];

// Puts the language library's names in place of "[No Watermark]" (string 146) and "<New>" (string
// 5025, also the text of the new text watermark's template), each at most 31 characters. The table
// keeps them for the life of the process.
void LocaliseBuiltinWatermarks(HMODULE languageLibrary);
// Every stored watermark in store order; an empty list is first seeded with rows 0-2.
std::vector<WatermarkRecord> ReadAllWatermarks();
// The largest stored Index (at least 0) plus 1.
SHORT NextWatermarkIndex();
// Stores the record under its Name, replacing an entry of that name.
bool StoreWatermark(const WatermarkRecord& record);
// Replaces the stored entries with the record's Index (they may be named otherwise) by the record;
// false when no stored entry has that Index.
bool ReplaceWatermark(const WatermarkRecord& record);
