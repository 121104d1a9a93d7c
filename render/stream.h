// The printer stream: chunks with big-endian headers and items, written through a byte sink that
// stands for the printer handle (WritePrinter) or the copy spool file (WriteFile).
#pragma once

#include "win/base.h"

#define CHUNK_SIGNATURE 0x5A5A
#define CHUNK_HEADER_SIZE 16
#define CHUNK_ITEM_SIZE 12
#define JOB_PARAMS_SIZE 72
#define JOB_HEADER_SIZE 132
#define JBIG_BIH_SIZE 20
#define JBIG_PIECE_SIZE 65536
#define JBIG_PIECE_ALIGN 32
#define SPOOL_PAGE_SLOTS 3000
#define WRITE_RETRY_COUNT 3
#define WRITE_RETRY_PAUSE_MS 150

enum ChunkType : DWORD {
  CHUNK_START_DOC = 0,
  CHUNK_END_DOC = 1,
  CHUNK_START_PAGE = 2,
  CHUNK_END_PAGE = 3,
  CHUNK_JBIG_BIH = 4,
  CHUNK_JBIG_BID = 5,
  CHUNK_END_JBIG = 6,
  CHUNK_SIDE_BREAK = 0x0B,
  CHUNK_JOB_PARAMS = 0x11,
};

enum ChunkItemId : WORD {
  ITEM_DOC_1 = 1,
  ITEM_DOC_2 = 2,
  ITEM_PAPER = 3,
  ITEM_COPIES = 4,
  ITEM_SOURCE = 5,
  ITEM_MEDIA_TYPE = 6,
  ITEM_PAGE_7 = 7,
  ITEM_RES_X = 8,
  ITEM_RES_Y = 9,
  ITEM_BITMAP_WIDTH = 12,
  ITEM_BITMAP_HEIGHT = 13,
  ITEM_BITS_PER_PIXEL = 16,
  ITEM_PIXEL_WIDTH = 17,
  ITEM_PIXEL_HEIGHT = 18,
  ITEM_PAGE_22 = 22,
  ITEM_PAPER_WIDTH = 24,
  ITEM_PAPER_HEIGHT = 25,
  ITEM_PAGE_26 = 26,
  ITEM_DENSITY = 0xFF00,
};

// Where chunk bytes go: one call is one WritePrinter (or WriteFile) of the whole buffer, answering
// its result and the bytes it took. Pause is the wait between two attempts of a refused write.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual BOOL Write(const BYTE* data, DWORD length, DWORD* written) = 0;
  virtual void Pause(DWORD milliseconds) = 0;
};

struct StreamWriter {
  StreamSink* printer;  // the printer handle's writes
  const BYTE* chunkData;
  DWORD chunkLength;
  StreamSink* spool;    // the copy spool file, or null
  DWORD spoolIndex;
  DWORD toSpool;
  DWORD spoolEnabled;
  DWORD alsoLive;
  DWORD* pageSizes;     // SPOOL_PAGE_SLOTS entries
  // Set by the first write that took only part of its bytes: the stream on the other side is then
  // out of frame, so every later chunk of the job fails instead of being sent.
  DWORD* streamBroken;
};

struct PageParams {
  WORD copies;
  WORD mediaType;
  BYTE qualityDiv10;     // 120 selects 2 bits per pixel
  BYTE resolutionDiv10;
  WORD paperItem;
  WORD paperWidth;
  WORD paperHeight;
  WORD rasterWidth;
  WORD rasterHeight;
  WORD sourceCode;
  WORD density;
  StreamWriter writer;
};

struct RasterParams {
  WORD width;   // bi-level pixels
  WORD height;
  DWORD encodedLength;
  const BYTE* raster;
  StreamWriter writer;
};

BOOL WriteChunk(StreamWriter* writer);
BOOL WritePrinterRetry(StreamSink* printer, const BYTE* data, DWORD length, DWORD* written);
void BuildJobParams(BYTE out[JOB_PARAMS_SIZE]);
// Also answers, in headerSpooled when given, whether the header went to the spool only.
BOOL WriteJobHeader(StreamWriter* writer, DWORD* headerSpooled);
BOOL WritePageHeader(PageParams* params);
BOOL WriteItem(StreamWriter* writer, WORD id, DWORD value);
BOOL WriteRaster(RasterParams* params);
// The encoded data as JBIG_BID chunks of 65536 bytes and a zero-padded last piece.
BOOL WriteJbigData(StreamWriter* writer, const BYTE* data, DWORD length);
BOOL WritePageEnd(StreamWriter* writer);
BOOL WriteDocEnd(StreamWriter* writer);
BOOL WriteSideBreak(StreamWriter* writer);

// The bits per pixel of the page image at a print quality: 2 only at 1200.
inline DWORD BitsPerPixelForQuality(LONG printQuality) { return printQuality == 1200 ? 2 : 1; }
