// JBIG encoding of one screened page with JBIG-KIT, with the parameters the printer expects.
#pragma once

#include "win/base.h"

struct RasterParams;

#define JBIG_STRIPE_LINES 128
#define JBIG_ORDER 0x03    // interleaved planes, stripe-major (ILEAVE | SMID)
#define JBIG_OPTIONS 0x5C  // LRLTWO | TPDON | TPBON | DPON

// Where the encoder's output goes: the data that follows the 20-byte image header, into a buffer
// of a fixed capacity. Output beyond the capacity is not stored; it marks the encoding failed.
struct JbigSinkBuffer {
  BYTE* buffer;
  SIZE_T capacity;
  SIZE_T total;
  DWORD headerLeft;  // header bytes still to drop
  BOOL overflow;
};

// Bytes of a bi-level image of width x height pixels (width a multiple of 8), or 0 for an empty
// image or one too large to hold in a DWORD.
DWORD JbigRawSize(DWORD width, DWORD height);
// Encodes params->raster (width x height bi-level pixels) into out, which holds capacity bytes.
// Answers the data length, or 0 when the image could not be encoded (with the last error set).
DWORD EncodeBand(RasterParams* params, BYTE* out, SIZE_T capacity);
BOOL EncodeJbig(DWORD width, DWORD height, BYTE* plane, JbigSinkBuffer* sink);
void JbigSink(unsigned char* data, size_t length, void* sink);
