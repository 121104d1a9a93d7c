// The watermark record: the DEVMODE's WatermarkData, the payload of every entry of the user's
// watermark list and the watermark part of a favorite. A stored format: little-endian, no padding.
#pragma once

#include <cstddef>

#include "win/base.h"

#pragma pack(push, 2)
struct WatermarkRecord {
  SHORT Index;       // 0 "[No Watermark]", 1 and 2 built in, 3 and up the user's
  SHORT Kind;        // 0 none, 1 text, 2 bitmap
  WCHAR Name[33];    // the entry's name in the list and its key in the store
  WCHAR Text[65];    // text of a text watermark
  WCHAR Typeface[32];
  WCHAR FileName[260];  // the .bmp of a bitmap watermark
  SHORT Size;         // points
  SHORT Bold;
  SHORT Italic;
  SHORT Transparent;
  SHORT Border;       // preview frame: 0 none, 1 ellipse, 2 box
  SHORT Angle;        // degrees, counter-clockwise
  SHORT Scale;        // bitmap size in the preview, percent
  SHORT Position;     // 5 centred, 10 custom, 1..9 the preview's grid
  SHORT Repeat;
  SHORT FontPicked;
  DWORD Color;        // COLORREF of the edit dialog
  SHORT Reserved;
  SHORT PositionX;    // percent of the page width
  SHORT PositionY;    // percent of the page height
  SHORT Density;      // darkness level 0..4
};
#pragma pack(pop)

static_assert(sizeof(WatermarkRecord) == 816);
static_assert(offsetof(WatermarkRecord, Name) == 4 && offsetof(WatermarkRecord, Text) == 70 &&
              offsetof(WatermarkRecord, Typeface) == 200 && offsetof(WatermarkRecord, FileName) == 264 &&
              offsetof(WatermarkRecord, Size) == 784 && offsetof(WatermarkRecord, Angle) == 794 &&
              offsetof(WatermarkRecord, Position) == 798 && offsetof(WatermarkRecord, Color) == 804 &&
              offsetof(WatermarkRecord, Reserved) == 808 && offsetof(WatermarkRecord, PositionX) == 810 &&
              offsetof(WatermarkRecord, Density) == 814);
