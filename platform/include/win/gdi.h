// Application GDI: device modes first; drawing objects and device contexts follow in their own
// sections.
#pragma once

#include <cstddef>

#include "win/base.h"

// ---------------------------------------------------------------------------------------------------
// Device mode (DEVMODEW) and its constants
// ---------------------------------------------------------------------------------------------------

#define CCHDEVICENAME 32
// Both name lengths count WCHARs and not bytes, so each name array fills 64 bytes of the
// structure, with its terminator inside the 32 characters.
#define CCHFORMNAME 32

#define DM_SPECVERSION 0x0401

// DocumentProperties modes.
#define DM_UPDATE 1
#define DM_COPY 2
// The modes are single bits and can be joined: DM_IN_BUFFER | DM_OUT_BUFFER is 8 | 2 = 10, which
// merges the caller's settings and writes the result back.
#define DM_PROMPT 4
#define DM_MODIFY 8
// The IN and OUT names are aliases that tell the direction of the data, so a test for DM_MODIFY
// also sees a caller that passed DM_IN_BUFFER.
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE

// dmFields bits.
#define DM_ORIENTATION 0x00000001L
// A member of the device mode counts when its bit is set in dmFields; a value stored without its
// bit is liable to be ignored. The bits don't follow the order of the members, so one can't be
// worked out from the other.
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_POSITION 0x00000020L
#define DM_NUP 0x00000040L
#define DM_DISPLAYORIENTATION 0x00000080L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_TTOPTION 0x00004000L
#define DM_COLLATE 0x00008000L
#define DM_FORMNAME 0x00010000L
#define DM_LOGPIXELS 0x00020000L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
#define DM_ICMMETHOD 0x00800000L
#define DM_ICMINTENT 0x01000000L
#define DM_MEDIATYPE 0x02000000L
#define DM_DITHERTYPE 0x04000000L
#define DM_PANNINGWIDTH 0x08000000L
#define DM_PANNINGHEIGHT 0x10000000L
#define DM_DISPLAYFIXEDOUTPUT 0x20000000L

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2

// This names a macro defined on the next line, which works because a macro is expanded where it is
// used and not where it is defined.
#define DMPAPER_FIRST DMPAPER_LETTER
#define DMPAPER_LETTER 1
#define DMPAPER_LETTERSMALL 2
#define DMPAPER_TABLOID 3
#define DMPAPER_LEDGER 4
#define DMPAPER_LEGAL 5
#define DMPAPER_STATEMENT 6
#define DMPAPER_EXECUTIVE 7
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A4SMALL 10
#define DMPAPER_A5 11
#define DMPAPER_B4 12
#define DMPAPER_B5 13
#define DMPAPER_FOLIO 14
#define DMPAPER_QUARTO 15
#define DMPAPER_10X14 16
#define DMPAPER_11X17 17
#define DMPAPER_NOTE 18
#define DMPAPER_ENV_9 19
#define DMPAPER_ENV_10 20
#define DMPAPER_ENV_11 21
#define DMPAPER_ENV_12 22
#define DMPAPER_ENV_14 23
#define DMPAPER_CSHEET 24
#define DMPAPER_DSHEET 25
#define DMPAPER_ESHEET 26
#define DMPAPER_ENV_DL 27
#define DMPAPER_ENV_C5 28
#define DMPAPER_ENV_C3 29
#define DMPAPER_ENV_C4 30
#define DMPAPER_ENV_C6 31
#define DMPAPER_ENV_C65 32
#define DMPAPER_ENV_B4 33
#define DMPAPER_ENV_B5 34
#define DMPAPER_ENV_B6 35
#define DMPAPER_ENV_ITALY 36
#define DMPAPER_ENV_MONARCH 37
#define DMPAPER_ENV_PERSONAL 38
#define DMPAPER_FANFOLD_US 39
#define DMPAPER_FANFOLD_STD_GERMAN 40
#define DMPAPER_FANFOLD_LGL_GERMAN 41
#define DMPAPER_ISO_B4 42
#define DMPAPER_JAPANESE_POSTCARD 43
#define DMPAPER_9X11 44
#define DMPAPER_10X11 45
#define DMPAPER_15X11 46
#define DMPAPER_ENV_INVITE 47
#define DMPAPER_RESERVED_48 48
#define DMPAPER_RESERVED_49 49
#define DMPAPER_LETTER_EXTRA 50
#define DMPAPER_LEGAL_EXTRA 51
#define DMPAPER_TABLOID_EXTRA 52
#define DMPAPER_A4_EXTRA 53
#define DMPAPER_LETTER_TRANSVERSE 54
#define DMPAPER_A4_TRANSVERSE 55
#define DMPAPER_LETTER_EXTRA_TRANSVERSE 56
#define DMPAPER_A_PLUS 57
#define DMPAPER_B_PLUS 58
#define DMPAPER_LETTER_PLUS 59
#define DMPAPER_A4_PLUS 60
#define DMPAPER_A5_TRANSVERSE 61
#define DMPAPER_B5_TRANSVERSE 62
#define DMPAPER_A3_EXTRA 63
#define DMPAPER_A5_EXTRA 64
#define DMPAPER_B5_EXTRA 65
#define DMPAPER_A2 66
#define DMPAPER_A3_TRANSVERSE 67
#define DMPAPER_A3_EXTRA_TRANSVERSE 68
#define DMPAPER_DBL_JAPANESE_POSTCARD 69
#define DMPAPER_A6 70
#define DMPAPER_JENV_KAKU2 71
#define DMPAPER_JENV_KAKU3 72
#define DMPAPER_JENV_CHOU3 73
#define DMPAPER_JENV_CHOU4 74
#define DMPAPER_LETTER_ROTATED 75
#define DMPAPER_A3_ROTATED 76
#define DMPAPER_A4_ROTATED 77
#define DMPAPER_A5_ROTATED 78
#define DMPAPER_B4_JIS_ROTATED 79
#define DMPAPER_B5_JIS_ROTATED 80
#define DMPAPER_JAPANESE_POSTCARD_ROTATED 81
#define DMPAPER_DBL_JAPANESE_POSTCARD_ROTATED 82
#define DMPAPER_A6_ROTATED 83
#define DMPAPER_JENV_KAKU2_ROTATED 84
#define DMPAPER_JENV_KAKU3_ROTATED 85
#define DMPAPER_JENV_CHOU3_ROTATED 86
#define DMPAPER_JENV_CHOU4_ROTATED 87
#define DMPAPER_B6_JIS 88
#define DMPAPER_B6_JIS_ROTATED 89
#define DMPAPER_12X11 90
#define DMPAPER_JENV_YOU4 91
#define DMPAPER_JENV_YOU4_ROTATED 92
#define DMPAPER_P16K 93
#define DMPAPER_P32K 94
#define DMPAPER_P32KBIG 95
#define DMPAPER_PENV_1 96
#define DMPAPER_PENV_2 97
#define DMPAPER_PENV_3 98
#define DMPAPER_PENV_4 99
#define DMPAPER_PENV_5 100
#define DMPAPER_PENV_6 101
#define DMPAPER_PENV_7 102
#define DMPAPER_PENV_8 103
#define DMPAPER_PENV_9 104
#define DMPAPER_PENV_10 105
#define DMPAPER_P16K_ROTATED 106
#define DMPAPER_P32K_ROTATED 107
#define DMPAPER_P32KBIG_ROTATED 108
#define DMPAPER_PENV_1_ROTATED 109
#define DMPAPER_PENV_2_ROTATED 110
#define DMPAPER_PENV_3_ROTATED 111
#define DMPAPER_PENV_4_ROTATED 112
#define DMPAPER_PENV_5_ROTATED 113
#define DMPAPER_PENV_6_ROTATED 114
#define DMPAPER_PENV_7_ROTATED 115
#define DMPAPER_PENV_8_ROTATED 116
#define DMPAPER_PENV_9_ROTATED 117
#define DMPAPER_PENV_10_ROTATED 118
#define DMPAPER_LAST DMPAPER_PENV_10_ROTATED
// Driver-defined paper sizes start here, so the numbers between DMPAPER_LAST (118) and 256 name no
// paper in this list. A range check against DMPAPER_LAST alone would turn custom forms away.
#define DMPAPER_USER 256

#define DMBIN_FIRST DMBIN_UPPER
#define DMBIN_UPPER 1
// This has the same value as DMBIN_UPPER, so a switch can't have a case for both.
#define DMBIN_ONLYONE 1
#define DMBIN_LOWER 2
#define DMBIN_MIDDLE 3
#define DMBIN_MANUAL 4
#define DMBIN_ENVELOPE 5
#define DMBIN_ENVMANUAL 6
#define DMBIN_AUTO 7
#define DMBIN_TRACTOR 8
#define DMBIN_SMALLFMT 9
#define DMBIN_LARGEFMT 10
#define DMBIN_LARGECAPACITY 11
// The numbering jumps from 11 to 14, so a loop from DMBIN_FIRST to DMBIN_LAST also meets two
// values without a name here.
#define DMBIN_CASSETTE 14
#define DMBIN_FORMSOURCE 15
#define DMBIN_LAST DMBIN_FORMSOURCE
#define DMBIN_USER 256

// These are negative so that they can share dmPrintQuality with real resolutions: a positive value
// there is dots per inch, such as 600, and a negative one is a quality level. The member must
// therefore be read as signed.
#define DMRES_DRAFT (-1)
#define DMRES_LOW (-2)
#define DMRES_MEDIUM (-3)
#define DMRES_HIGH (-4)

#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2

#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3

#define DMTT_BITMAP 1
#define DMTT_DOWNLOAD 2
#define DMTT_SUBDEV 3
#define DMTT_DOWNLOAD_OUTLINE 4

#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1

#define DMMEDIA_STANDARD 1
#define DMMEDIA_TRANSPARENCY 2
#define DMMEDIA_GLOSSY 3
#define DMMEDIA_USER 256

#define DMNUP_SYSTEM 1
#define DMNUP_ONEUP 2

// The wide device mode: 220 bytes with these widths on every Windows. The printer and display
// members share their places, as on Windows.
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  // The size of the public part, 220 for this declaration. Code that walks or copies a device mode
  // goes by this member and not by sizeof, because a caller may have been built with a shorter
  // structure.
  WORD dmSize;
  // The number of private driver bytes that follow directly after dmSize bytes. A full copy takes
  // dmSize + dmDriverExtra bytes, so assigning one DEVMODEW to another loses the driver's part.
  WORD dmDriverExtra;
  DWORD dmFields;
  // Both views are 16 bytes long: eight SHORTs, or a POINTL of 8 bytes and two DWORDs. Writing one
  // overwrites the other, for instance dmDisplayOrientation lies over dmScale and dmCopies, so the
  // bits in dmFields tell which view holds data.
  union {
    struct {
      SHORT dmOrientation;
      SHORT dmPaperSize;
      // Length and width are in tenths of a millimetre, so A4 is 2970 by 2100. A SHORT ends at
      // 32767, which limits a page to about 3.27 metres.
      SHORT dmPaperLength;
      SHORT dmPaperWidth;
      SHORT dmScale;
      SHORT dmCopies;
      SHORT dmDefaultSource;
      SHORT dmPrintQuality;
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  // This WORD fills the gap at offset 166 and brings the DWORDs after it to 168, a multiple of
  // four, so the compiler adds no padding.
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  // Display flags and pages per sheet share offset 180; DM_DISPLAYFLAGS and DM_NUP tell them
  // apart.
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
using PDEVMODEW = DEVMODEW*;
using LPDEVMODEW = DEVMODEW*;
using DEVMODE = DEVMODEW;
using PDEVMODE = DEVMODEW*;
using LPDEVMODE = DEVMODEW*;

// The sum behind 220: 76 bytes up to the union, 16 for the union, 10 for five SHORTs, 64 for the
// form name, 2 for dmLogPixels and 13 DWORDs, which make 52. Device modes are passed between
// programs and drivers as raw bytes, so a changed width must stop the build.
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64 && offsetof(DEVMODEW, dmSize) == 68 &&
              offsetof(DEVMODEW, dmDriverExtra) == 70 && offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76 && offsetof(DEVMODEW, dmPaperSize) == 78 &&
              offsetof(DEVMODEW, dmPaperLength) == 80 && offsetof(DEVMODEW, dmPaperWidth) == 82 &&
              offsetof(DEVMODEW, dmScale) == 84 && offsetof(DEVMODEW, dmCopies) == 86 &&
              offsetof(DEVMODEW, dmDefaultSource) == 88 && offsetof(DEVMODEW, dmPrintQuality) == 90);
// The display view has to start where dmOrientation does and end where dmPrintQuality does, or the
// members after the union would move.
static_assert(offsetof(DEVMODEW, dmPosition) == 76 && offsetof(DEVMODEW, dmDisplayFixedOutput) == 88);
static_assert(offsetof(DEVMODEW, dmColor) == 92 && offsetof(DEVMODEW, dmDuplex) == 94 &&
              offsetof(DEVMODEW, dmYResolution) == 96 && offsetof(DEVMODEW, dmTTOption) == 98 &&
              offsetof(DEVMODEW, dmCollate) == 100 && offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166 && offsetof(DEVMODEW, dmBitsPerPel) == 168 &&
              offsetof(DEVMODEW, dmNup) == 180 && offsetof(DEVMODEW, dmICMMethod) == 188 &&
              offsetof(DEVMODEW, dmMediaType) == 196 && offsetof(DEVMODEW, dmPanningHeight) == 216);


// ---------------------------------------------------------------------------------------------------
// Colours, fonts, bitmaps and raster operations shared with the graphics engine
// ---------------------------------------------------------------------------------------------------

#define RGB(r, g, b) \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
// Red is the low byte of a COLORREF: RGB(0x11, 0x22, 0x33) is 0x00332211, and the cast to BYTE
// keeps 0x11.
#define GetRValue(rgb) (static_cast<BYTE>(rgb))
// The cast to WORD drops blue before the shift: 0x00332211 becomes 0x2211 and then 0x22.
#define GetGValue(rgb) (static_cast<BYTE>(static_cast<WORD>(rgb) >> 8))
// The shift leaves blue with the top byte above it, and the cast to BYTE removes that byte, so
// flag bits in a COLORREF don't reach the result.
#define GetBValue(rgb) (static_cast<BYTE>((rgb) >> 16))
// RGB leaves the top byte zero, so no colour built with it can equal this error value.
#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu

#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

#define ANSI_CHARSET 0
// The default character set is 1 and not 0, so a LOGFONTW that was merely zeroed asks for
// ANSI_CHARSET.
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define OUT_TT_ONLY_PRECIS 7
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define NONANTIALIASED_QUALITY 3
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE (0 << 4)
// The family sits in the high four bits and the pitch in the low two, so both fit one byte:
// FF_SWISS | VARIABLE_PITCH is 0x20 | 2 = 0x22. Mask before comparing either part.
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)
#define FF_SCRIPT (4 << 4)
#define FF_DECORATIVE (5 << 4)

struct LOGFONTW {
  // The sign chooses what is measured: a negative height is that of the characters, a positive one
  // that of the whole cell with its internal leading, and 0 asks for a default. For 12 points at
  // 96 dpi the usual value is -(12 * 96 / 72) = -16.
  LONG lfHeight;
  LONG lfWidth;
  // Angles are in tenths of a degree, so 900 is a quarter turn.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // The 32 characters include the terminator, which leaves 31 for the name.
  WCHAR lfFaceName[LF_FACESIZE];
};
using PLOGFONTW = LOGFONTW*;
using LPLOGFONTW = LOGFONTW*;
static_assert(sizeof(LOGFONTW) == 92);

// Red comes first here and blue comes first in RGBQUAD. Copying one to the other as bytes swaps
// red and blue, so copy member by member.
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
using PPALETTEENTRY = PALETTEENTRY*;
using LPPALETTEENTRY = PALETTEENTRY*;

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#define BI_JPEG 4L
#define BI_PNG 5L

#pragma pack(push, 2)
// The header is packed to two bytes because bfSize follows a single WORD. With normal alignment
// bfSize would move from offset 2 to 4 and the structure would grow to 16 bytes, which no longer
// matches the 14 bytes in a bitmap file.
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
  // The size also tells which header follows: 12 is BITMAPCOREHEADER, 40 this one, 108 the V4 and
  // 124 the V5 header. Read it before trusting any later member.
  DWORD biSize;
  LONG biWidth;
  // A positive height means that the bottom row comes first in memory, a negative one that the top
  // row does. Take the absolute value before computing sizes.
  LONG biHeight;
  WORD biPlanes;
  // Rows are padded to four bytes, so the stride is ((width * bits + 31) / 32) * 4. A row of 5
  // pixels at 24 bits has 120 bits: 151 / 32 is 4, which gives 16 bytes and not 15.
  WORD biBitCount;
  DWORD biCompression;
  // This may be 0 for BI_RGB, where the size follows from stride and height.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // For 8 bits per pixel or fewer, 0 means a full table of 2 to the power of biBitCount entries,
  // not an empty one.
  DWORD biClrUsed;
  DWORD biClrImportant;
};
using PBITMAPINFOHEADER = BITMAPINFOHEADER*;
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // The one entry stands for a table of variable length. An 8-bit image needs 40 + 256 * 4 = 1064
  // bytes, so allocate by the number of colours and not by sizeof(BITMAPINFO). With BI_BITFIELDS
  // the place holds colour masks first.
  RGBQUAD bmiColors[1];
};
using PBITMAPINFO = BITMAPINFO*;
using LPBITMAPINFO = BITMAPINFO*;

#define DIB_RGB_COLORS 0
// With this usage the colour table holds 16-bit indexes into the palette of the device context in
// place of RGBQUADs, which halves its size.
#define DIB_PAL_COLORS 1

struct XFORM {
  // A point maps to x' = x * eM11 + y * eM21 + eDx and y' = x * eM12 + y * eM22 + eDy. Scaling by
  // 2 and moving right by 10 takes (3, 4) to (16, 8).
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
};
using PXFORM = XFORM*;
using LPXFORM = XFORM*;

using COLOR16 = USHORT;
struct TRIVERTEX {
  LONG x;
  LONG y;
  // Channels have 16 bits, with an 8-bit value in the high byte: 0x80 is stored as 0x8000. Left
  // unshifted it would come out almost black.
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
};
using PTRIVERTEX = TRIVERTEX*;
static_assert(sizeof(TRIVERTEX) == 16);
struct GRADIENT_RECT {
  // These are indexes into the array of TRIVERTEX passed with the mesh, not coordinates; the
  // triangle's members work the same way.
  ULONG UpperLeft;
  ULONG LowerRight;
};
struct GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
};
#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
#define GRADIENT_FILL_TRIANGLE 0x00000002
#define GRADIENT_FILL_OP_FLAG 0x000000ff

struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  // This scales the whole source: 255 leaves it as it is and 0 makes it invisible.
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};
using PBLENDFUNCTION = BLENDFUNCTION*;
#define AC_SRC_OVER 0x00
// Per-pixel alpha expects colour channels already multiplied by alpha: half-transparent pure red
// is stored as about 128, not 255.
#define AC_SRC_ALPHA 0x01

// Binary raster operations (pen and brush mixes), 1-based as Windows numbers them.
#define R2_BLACK 1
// The number minus one is a truth table, with its bit chosen by pen * 2 + destination. R2_COPYPEN
// is 13, and 12 is binary 1100: set where the pen is 1, whatever the destination holds. R2_XORPEN
// is 7, and 6 is 0110: set where the two differ.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16
#define R2_LAST 16

// Ternary raster operations.
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 are a truth table over pattern (0xF0), source (0xCC) and destination (0xAA).
// SRCPAINT is source OR destination, 0xCC | 0xAA = 0xEE, and SRCAND is 0xCC & 0xAA = 0x88.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// This and CAPTUREBLT are flags ORed onto an operation, so mask them off before comparing a code
// with SRCCOPY and the others.
#define NOMIRRORBITMAP 0x80000000u
#define CAPTUREBLT 0x40000000u
// The background operation's table byte moves to the top and the foreground code stays below:
// MAKEROP4(SRCCOPY, PATCOPY) is 0xF0000000 | 0x00CC0020 = 0xF0CC0020. The top byte also holds the
// two flags above, so fore must come without them.
#define MAKEROP4(fore, back) (static_cast<DWORD>((((back) << 8) & 0xFF000000u) | (fore)))

// Stretching modes.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define MAXSTRETCHBLTMODE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// Printer escapes.
#define NEWFRAME 1
#define ABORTDOC 2
#define NEXTBAND 3
#define SETCOLORTABLE 4
#define GETCOLORTABLE 5
#define FLUSHOUTPUT 6
#define DRAFTMODE 7
#define QUERYESCSUPPORT 8
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
#define GETSCALINGFACTOR 14
#define SETCOPYCOUNT 17
#define PASSTHROUGH 19
// Both spellings have the same number, so source written with either one compiles.
#define GETTECHNOLGY 20
#define GETTECHNOLOGY 20
#define SETLINECAP 21
#define SETLINEJOIN 22
#define SETMITERLIMIT 23
#define BANDINFO 24
#define POSTSCRIPT_PASSTHROUGH 4115

// Device technologies.
#define DT_PLOTTER 0
// These share the DT_ prefix with the DrawTextW formats further down but not their meaning:
// DT_RASDISPLAY and DT_CENTER are both 1. They are values of GetDeviceCaps(hdc, TECHNOLOGY).
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_RASCAMERA 3
#define DT_CHARSTREAM 4
#define DT_METAFILE 5
#define DT_DISPFILE 6


// ---------------------------------------------------------------------------------------------------
// Application GDI: device contexts, drawing objects and drawing
// ---------------------------------------------------------------------------------------------------

// Object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
// The stock numbers skip 9, so a table indexed by them needs a hole there.
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

// Pens.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
// Style and type share one DWORD and must be masked before comparing: PS_GEOMETRIC | PS_DASH is
// 0x00010001, which gives PS_DASH under this mask and PS_GEOMETRIC under PS_TYPE_MASK.
#define PS_STYLE_MASK 0x0000000F
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

struct LOGPEN {
  UINT lopnStyle;
  // The width is in x alone; y is not used.
  POINT lopnWidth;
  COLORREF lopnColor;
};

// Brushes.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // The meaning depends on lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for BS_PATTERN, a
  // pointer to a packed DIB for BS_DIBPATTERNPT. It is pointer-sized so that the last two fit.
  ULONG_PTR lbHatch;
};

// Bitmaps.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct BITMAPCOREHEADER {
  DWORD bcSize;
  // Width and height are unsigned 16-bit values here, so this header can't describe a top-down
  // image by a negative height.
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

struct CIEXYZ {
  // These are fixed-point numbers with 30 fraction bits, so 1.0 is 0x40000000.
  LONG ciexyzX, ciexyzY, ciexyzZ;
};
struct CIEXYZTRIPLE {
  CIEXYZ ciexyzRed, ciexyzGreen, ciexyzBlue;
};
// The members up to bV5ClrImportant match BITMAPINFOHEADER in order and width, so code that knows
// the 40-byte header can read the start of this one. Masks (16), colour space (4), endpoints (36)
// and gamma (12) bring it to 108, the V4 size, and four more DWORDs to 124.
struct BITMAPV5HEADER {
  DWORD bV5Size;
  LONG bV5Width;
  LONG bV5Height;
  WORD bV5Planes;
  WORD bV5BitCount;
  DWORD bV5Compression;
  DWORD bV5SizeImage;
  LONG bV5XPelsPerMeter;
  LONG bV5YPelsPerMeter;
  DWORD bV5ClrUsed;
  DWORD bV5ClrImportant;
  DWORD bV5RedMask;
  DWORD bV5GreenMask;
  DWORD bV5BlueMask;
  DWORD bV5AlphaMask;
  DWORD bV5CSType;
  CIEXYZTRIPLE bV5Endpoints;
  DWORD bV5GammaRed;
  DWORD bV5GammaGreen;
  DWORD bV5GammaBlue;
  DWORD bV5Intent;
  // An offset in bytes from the start of this header, not from the start of the file.
  DWORD bV5ProfileData;
  DWORD bV5ProfileSize;
  DWORD bV5Reserved;
};
static_assert(sizeof(BITMAPV5HEADER) == 124);
#define BITMAPV4HEADER_SIZE 108

// Palettes.
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  // The entries run on past the structure: a palette of 256 colours needs 4 + 256 * 4 = 1028
  // bytes.
  PALETTEENTRY palPalEntry[1];
};

// Regions.
#define ERROR 0
// The region calls return these as a measure of the result, so an empty region (1) is a success
// and differs from failure (0).
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Device capabilities.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
// HORZSIZE and VERTSIZE are in millimetres, while HORZRES and VERTRES are in pixels.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
// On a printer this is the whole sheet in device units, while HORZRES covers the printable part.
// The offsets say where that part begins: an unprintable margin of a quarter inch at 600 dpi gives
// 150, to be subtracted when placing by the paper's edge.
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define PDEVICESIZE 26
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define RC_BITBLT 1
#define RC_BANDING 2
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// Mapping modes and transforms.
#define MM_TEXT 1
// In the modes from here to MM_TWIPS y grows upwards, so drawing below the origin takes negative y
// values; in MM_TEXT it grows downwards.
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define MWT_IDENTITY 1

// Background, fill and text settings.
#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// The alignments are not separate bits: TA_CENTER (6) contains TA_RIGHT (2), and TA_BASELINE (24)
// contains TA_BOTTOM (8). Mask with TA_CENTER or TA_BASELINE and compare the result, since a plain
// test for TA_RIGHT also hits centred text.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_RTLREADING 0x0080
#define LAYOUT_RTL 0x00000001
#define LAYOUT_BITMAPORIENTATIONPRESERVED 0x00000008

struct TEXTMETRICW {
  // The height is ascent plus descent and already includes the internal leading. The external
  // leading is outside it, so lines are set tmHeight + tmExternalLeading apart.
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  // The lowest bit is set for variable pitch here, the reverse of what FIXED_PITCH (1) suggests in
  // a LOGFONTW.
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

// Font enumeration. The callback gets an ENUMLOGFONTEXW and a NEWTEXTMETRICEXW behind its two
// pointers, as on Windows.
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004
#define NTM_REGULAR 0x00000040
#define NTM_BOLD 0x00000020
#define NTM_ITALIC 0x00000001
#define NTM_TT_OPENTYPE 0x00020000

struct ENUMLOGFONTEXW {
  // The LOGFONTW must stay first: the callback receives its address, and casting that pointer to
  // ENUMLOGFONTEXW gives the names behind it.
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
};

struct NEWTEXTMETRICW {
  // Being first, this lets the callback's TEXTMETRICW pointer also serve for the larger structure.
  // Its 57 bytes are padded to 60, where ntmFlags would start if the members were written out.
  TEXTMETRICW tm;  // the TEXTMETRICW members, in their order
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};

struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};

struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};

using FONTENUMPROCW = int(CALLBACK*)(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD fontType, LPARAM lParam);

// DrawTextW.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// Vertical centring, like DT_BOTTOM, takes effect together with DT_SINGLELINE.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
// This measures without drawing and changes the caller's rectangle, so pass a copy when the
// original is still needed.
#define DT_CALCRECT 0x00000400
#define DT_END_ELLIPSIS 0x00008000

// System colours (the classic Windows 7 scheme).
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
// Index 25 has no name here, so the colours don't form an unbroken range.
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

// Documents on printer device contexts.
struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};
using LPDOCINFOW = DOCINFOW*;
// The 40 bytes hold with 8-byte pointers: cbSize and 4 bytes of padding, three pointers, fwType
// and 4 bytes at the end. With 4-byte pointers the sum would be 20 and the build would stop here.
static_assert(sizeof(DOCINFOW) == 40);
#define DI_APPBANDING 0x00000001
#define DI_ROPS_READ_DESTINATION 0x00000002
#define SP_NOTREPORTED 0x4000
#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)
using ABORTPROC = BOOL(CALLBACK*)(HDC hdc, int iError);

extern "C" {

// Device contexts. CreateDCW(u"DISPLAY", ...) and GetDC(nullptr) give the screen, a surface of the
// machine settings "screen.width" x "screen.height" (1920 x 1080 by default) at "screen.dpi" (96).
HDC WINAPI CreateCompatibleDC(HDC hdc);
HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
// This ends contexts made by the Create functions; one from GetDC goes back through ReleaseDC.
// Select the original objects back in first, so that the caller's own can be deleted.
BOOL WINAPI DeleteDC(HDC hdc);
HDC WINAPI GetDC(HWND hwnd);
int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
int WINAPI SaveDC(HDC hdc);
// A positive number is a level returned by SaveDC and a negative one counts back from the newest,
// so -1 undoes the last save. Levels saved after the restored one are dropped.
BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);
int WINAPI GetDeviceCaps(HDC hdc, int index);

// Mapping.
int WINAPI SetMapMode(HDC hdc, int mode);
int WINAPI GetMapMode(HDC hdc);
// Extents take effect in MM_ISOTROPIC and MM_ANISOTROPIC. In MM_ISOTROPIC set the window before
// the viewport, since the viewport is adjusted to keep both axes at the same scale.
BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, SIZE* old);
BOOL WINAPI GetWindowExtEx(HDC hdc, SIZE* size);
BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, SIZE* old);
BOOL WINAPI GetViewportExtEx(HDC hdc, SIZE* size);
BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL WINAPI GetWindowOrgEx(HDC hdc, POINT* pt);
BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL WINAPI GetViewportOrgEx(HDC hdc, POINT* pt);
// Without a world transform, device = (logical - window origin) * viewport extent / window extent
// + viewport origin. With extents 500 and 1000, window origin 0 and viewport origin 20, logical
// 200 becomes 120. The points are converted in place.
BOOL WINAPI LPtoDP(HDC hdc, POINT* pts, int count);
BOOL WINAPI DPtoLP(HDC hdc, POINT* pts, int count);
int WINAPI SetGraphicsMode(HDC hdc, int mode);
int WINAPI GetGraphicsMode(HDC hdc);
// This needs GM_ADVANCED set beforehand through SetGraphicsMode.
BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* xf);
BOOL WINAPI GetWorldTransform(HDC hdc, XFORM* xf);
BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* xf, DWORD mode);
// LAYOUT_RTL mirrors the x axis: logical 0 is the right edge of the surface, text reads from the
// right and bitmaps are mirrored unless LAYOUT_BITMAPORIENTATIONPRESERVED is given too.
DWORD WINAPI SetLayout(HDC hdc, DWORD layout);
DWORD WINAPI GetLayout(HDC hdc);

// Objects.
HGDIOBJ WINAPI GetStockObject(int index);
// The previous object is returned and must be kept, to be selected again before the new one is
// deleted. For a region the result is a complexity code and not a handle.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ h);
DWORD WINAPI GetObjectType(HGDIOBJ h);
int WINAPI GetObjectW(HGDIOBJ h, int cb, LPVOID pv);
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
HPEN WINAPI CreatePen(int style, int width, COLORREF color);
HPEN WINAPI CreatePenIndirect(const LOGPEN* lp);
HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* lb, DWORD cStyle,
                         const DWORD* pStyle);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color);
HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
HBRUSH WINAPI CreateDIBPatternBrushPt(const void* packedDib, UINT usage);
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb);
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lf);
HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                         DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                         DWORD pitchAndFamily, LPCWSTR face);
// Rows in bits are padded to two bytes here, unlike the four bytes of a DIB: a monochrome row of
// 10 pixels takes 2 bytes, not 4.
HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// Pass the screen or printer context: a new memory context holds a monochrome bitmap, and a bitmap
// compatible with it is monochrome too.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int width, int height);
// With no section handle the pixel memory belongs to the bitmap, so the pointer stored in bits
// ends with DeleteObject and is not freed by the caller.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits,
                                HANDLE section, DWORD offset);
HPALETTE WINAPI CreatePalette(const LOGPALETTE* lp);
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hpal, BOOL forceBackground);
UINT WINAPI RealizePalette(HDC hdc);
UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT start, UINT count, PALETTEENTRY* entries);

// Regions and clipping.
HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
HRGN WINAPI CreateRectRgnIndirect(const RECT* rc);
// dst must already be a valid region, for example from CreateRectRgn(0, 0, 0, 0); its old content
// is replaced. With RGN_COPY src2 is not used.
int WINAPI CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
int WINAPI GetRgnBox(HRGN hrgn, RECT* rc);
BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
BOOL WINAPI EqualRgn(HRGN a, HRGN b);
int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
// The context keeps a copy, so the caller still owns hrgn and deletes it. The region is in device
// units, unlike the rectangles of IntersectClipRect, which are logical.
int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
int WINAPI GetClipBox(HDC hdc, RECT* rc);
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);

// Attributes.
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC hdc);
int WINAPI SetBkMode(HDC hdc, int mode);
int WINAPI GetBkMode(HDC hdc);
UINT WINAPI SetTextAlign(HDC hdc, UINT align);
UINT WINAPI GetTextAlign(HDC hdc);
int WINAPI SetROP2(HDC hdc, int rop2);
int WINAPI GetROP2(HDC hdc);
int WINAPI SetStretchBltMode(HDC hdc, int mode);
int WINAPI GetStretchBltMode(HDC hdc);
int WINAPI SetPolyFillMode(HDC hdc, int mode);
int WINAPI GetPolyFillMode(HDC hdc);
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, POINT* old);

// Drawing.
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, POINT* old);
// The line starts at the current position, leaves out its end point and moves the position there,
// so joined calls don't draw a shared point twice.
BOOL WINAPI LineTo(HDC hdc, int x, int y);
BOOL WINAPI Polyline(HDC hdc, const POINT* pts, int count);
BOOL WINAPI Polygon(HDC hdc, const POINT* pts, int count);
BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
// No source context is passed, so rop must be one that doesn't use a source, such as PATCOPY,
// DSTINVERT or BLACKNESS.
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL WINAPI StretchBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc,
                       int hSrc, DWORD rop);
int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc,
                         int wSrc, int hSrc, const void* bits, const BITMAPINFO* bmi, UINT usage,
                         DWORD rop);
int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                             UINT startScan, UINT lines, const void* bits, const BITMAPINFO* bmi,
                             UINT usage);
// With bits null the call fills in the header in bmi, so a caller can ask for the format first,
// allocate, and call again. The bitmap must not be selected into a context meanwhile.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi,
                     UINT usage);
int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits,
                     const BITMAPINFO* bmi, UINT usage);
COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
// The brush is passed in and need not be selected. The right and bottom edges are left out, so (0,
// 0, 10, 10) covers 100 pixels.
int WINAPI FillRect(HDC hdc, const RECT* rc, HBRUSH hbr);
int WINAPI FrameRect(HDC hdc, const RECT* rc, HBRUSH hbr);
BOOL WINAPI InvertRect(HDC hdc, const RECT* rc);

// Text.
BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
// With dx given, each entry is the distance from one character cell to the next and replaces the
// font's own widths.
BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text,
                        UINT count, const INT* dx);
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size);
BOOL WINAPI GetTextMetricsW(HDC hdc, TEXTMETRICW* tm);
int WINAPI DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rc, UINT format);
// Every family (empty face name) or every style of one family, for ANSI_CHARSET or DEFAULT_CHARSET;
// returns the last value the callback returned, and stops when it returns 0.
int WINAPI EnumFontFamiliesExW(HDC hdc, LOGFONTW* lf, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);

// Printer device contexts. CreateDCW and CreateICW take the printer's name as the device (with
// "WINSPOOL" or NULL as the driver); the DEVMODE is merged into the driver's own through
// DocumentProperties, which also gives it when none is passed. An information context answers
// GetDeviceCaps, GetTextMetricsW and text extents but has no surface. One context is used by one
// thread at a time: a call while another thread is inside it fails with ERROR_BUSY.
HDC WINAPI CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* pdm);
// A document runs StartDocW, then StartPage, drawing and EndPage for each page, then EndDoc;
// AbortDoc gives the job up. The result is a job number above zero, or zero or less on failure.
int WINAPI StartDocW(HDC hdc, const DOCINFOW* pdi);
int WINAPI EndDoc(HDC hdc);
int WINAPI StartPage(HDC hdc);
int WINAPI EndPage(HDC hdc);
int WINAPI AbortDoc(HDC hdc);
// Install the procedure before StartDocW. It returns FALSE to cancel the job.
int WINAPI SetAbortProc(HDC hdc, ABORTPROC proc);
int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut);
// Unlike Escape, this takes the size of the output buffer, so the amount written can be bounded.
int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);

// System colours.
DWORD WINAPI GetSysColor(int index);
// The brush belongs to the system, so the caller doesn't delete it.
HBRUSH WINAPI GetSysColorBrush(int index);

}  // extern "C"
