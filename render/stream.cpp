#include "render/stream.h"

#include <cstring>
#include <memory>
#include <new>

#include "render/jbig.h"

namespace {

void PutBe32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 24);
  p[1] = static_cast<BYTE>(v >> 16);
  p[2] = static_cast<BYTE>(v >> 8);
  p[3] = static_cast<BYTE>(v);
}

void PutBe16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}

BOOL WriteBytes(StreamWriter* w, const BYTE* data, DWORD length) {
  w->chunkData = data;
  w->chunkLength = length;
  return WriteChunk(w);
}

BOOL WriteChunkHeader(StreamWriter* w, DWORD size, DWORD type, DWORD items) {
  BYTE h[CHUNK_HEADER_SIZE];
  PutBe32(h, size);
  PutBe32(h + 4, type);
  PutBe32(h + 8, items);
  PutBe16(h + 12, static_cast<WORD>(items * CHUNK_ITEM_SIZE));
  PutBe16(h + 14, CHUNK_SIGNATURE);
  return WriteBytes(w, h, sizeof(h));
}

BOOL WriteEmptyChunk(StreamWriter* w, DWORD type) { return WriteChunkHeader(w, CHUNK_HEADER_SIZE, type, 0); }

void MarkBroken(StreamWriter* w) {
  if (w->streamBroken) *w->streamBroken = 1;
}

}  // namespace

BOOL WritePrinterRetry(StreamSink* printer, const BYTE* data, DWORD length, DWORD* written) {
  DWORD done = 0;
  if (written) *written = 0;
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  BOOL ok = printer->Write(data, length, &done);
  // Only a write that took nothing may be repeated: after a partial one the other side already
  // holds part of the chunk and a second copy would put it out of frame.
  for (int attempt = 0; attempt < WRITE_RETRY_COUNT && !ok && done == 0; ++attempt) {
    printer->Pause(WRITE_RETRY_PAUSE_MS);
    done = 0;
    ok = printer->Write(data, length, &done);
  }
  if (written) *written = done;
  return ok;
}

BOOL WriteChunk(StreamWriter* w) {
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (w->streamBroken && *w->streamBroken) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  const bool spooled = w->spoolEnabled && w->toSpool;
  if (spooled) {
    if (w->spool == nullptr || w->spoolIndex >= SPOOL_PAGE_SLOTS || w->pageSizes == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DWORD written = 0;
    BOOL ok = w->spool->Write(w->chunkData, w->chunkLength, &written);
    if (!ok || written != w->chunkLength) {
      // Bytes the page sizes do not count would shift every later page of the replay.
      if (written != 0) MarkBroken(w);
      if (ok) SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    w->pageSizes[w->spoolIndex] += written;
    if (!w->alsoLive) return TRUE;
  }
  DWORD written = 0;
  BOOL ok = WritePrinterRetry(w->printer, w->chunkData, w->chunkLength, &written);
  if (ok && written == w->chunkLength) return TRUE;
  if (written != 0) MarkBroken(w);
  if (ok) SetLastError(ERROR_WRITE_FAULT);
  return FALSE;
}

void BuildJobParams(BYTE out[JOB_PARAMS_SIZE]) {
  static const WORD kValues[JOB_PARAMS_SIZE / 2] = {
      0,   81,  115, 110, 150, 122, 100, 150, 200, 100, 81,  100, 100, 100, 100, 100, 100, 100,
      100, 100, 100, 100, 100, 100, 120, 135, 150, 180, 200, 120, 150, 190, 350, 400, 100, 100};
  for (int i = 0; i < JOB_PARAMS_SIZE / 2; ++i) PutBe16(out + 2 * i, kValues[i]);
}

BOOL WriteItem(StreamWriter* w, WORD id, DWORD value) {
  BYTE item[CHUNK_ITEM_SIZE];
  PutBe32(item, CHUNK_ITEM_SIZE);
  PutBe16(item + 4, id);
  item[6] = 1;
  item[7] = 0;
  PutBe32(item + 8, value);
  return WriteBytes(w, item, sizeof(item));
}

BOOL WriteJobHeader(StreamWriter* w, DWORD* headerSpooled) {
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->toSpool = (w->spoolEnabled && !w->alsoLive) ? 1 : 0;
  if (headerSpooled) *headerSpooled = w->toSpool;
  static const BYTE kMagic[4] = {'J', 'Z', 'J', 'Z'};
  BYTE params[JOB_PARAMS_SIZE];
  BuildJobParams(params);
  return WriteBytes(w, kMagic, sizeof(kMagic)) &&
         WriteChunkHeader(w, CHUNK_HEADER_SIZE + JOB_PARAMS_SIZE, CHUNK_JOB_PARAMS, 0) &&
         WriteBytes(w, params, sizeof(params)) &&
         WriteChunkHeader(w, CHUNK_HEADER_SIZE + 2 * CHUNK_ITEM_SIZE, CHUNK_START_DOC, 2) &&
         WriteItem(w, ITEM_DOC_1, 0) && WriteItem(w, ITEM_DOC_2, 1);
}

BOOL WritePageHeader(PageParams* pp) {
  if (pp == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  StreamWriter* w = &pp->writer;
  w->toSpool = 1;
  const DWORD bpp = pp->qualityDiv10 == 120 ? 2 : 1;
  const bool ownPaper = pp->paperItem == 0;
  const DWORD items = ownPaper ? 17 : 14;
  if (!WriteChunkHeader(w, CHUNK_HEADER_SIZE + items * CHUNK_ITEM_SIZE, CHUNK_START_PAGE, items))
    return FALSE;
  BOOL ok = WriteItem(w, ITEM_COPIES, pp->copies) && WriteItem(w, ITEM_MEDIA_TYPE, pp->mediaType) &&
            WriteItem(w, ITEM_PAPER, pp->paperItem) && WriteItem(w, ITEM_PAGE_7, 1) &&
            WriteItem(w, ITEM_BITMAP_WIDTH, static_cast<DWORD>(pp->rasterWidth) * bpp) &&
            WriteItem(w, ITEM_BITMAP_HEIGHT, pp->rasterHeight) && WriteItem(w, ITEM_RES_X, 600) &&
            WriteItem(w, ITEM_RES_Y, static_cast<DWORD>(pp->resolutionDiv10) * 10) &&
            WriteItem(w, ITEM_PAGE_22, 1) && WriteItem(w, ITEM_SOURCE, pp->sourceCode) &&
            WriteItem(w, ITEM_PIXEL_WIDTH, pp->rasterWidth) &&
            WriteItem(w, ITEM_PIXEL_HEIGHT, pp->rasterHeight) &&
            WriteItem(w, ITEM_BITS_PER_PIXEL, bpp);
  if (ok && ownPaper) {
    ok = WriteItem(w, ITEM_PAPER_WIDTH, pp->paperWidth) &&
         WriteItem(w, ITEM_PAPER_HEIGHT, pp->paperHeight) && WriteItem(w, ITEM_PAGE_26, 0);
  }
  return ok && WriteItem(w, ITEM_DENSITY, pp->density);
}

BOOL WriteRaster(RasterParams* rp) {
  if (rp == nullptr || (rp->raster == nullptr && rp->width != 0 && rp->height != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  StreamWriter* w = &rp->writer;
  w->toSpool = 1;
  BYTE bih[JBIG_BIH_SIZE] = {};
  bih[2] = 1;
  PutBe32(bih + 4, rp->width);
  PutBe32(bih + 8, rp->height);
  PutBe32(bih + 12, JBIG_STRIPE_LINES);
  bih[18] = JBIG_ORDER;
  bih[19] = JBIG_OPTIONS;
  if (!WriteChunkHeader(w, CHUNK_HEADER_SIZE + JBIG_BIH_SIZE, CHUNK_JBIG_BIH, 0) ||
      !WriteBytes(w, bih, sizeof(bih)))
    return FALSE;
  rp->encodedLength = 0;
  const DWORD raw = JbigRawSize(rp->width, rp->height);
  if (raw == 0) return TRUE;  // an empty image has no data chunks

  // Only the bytes the encoder writes are read back, so the buffer needs no clearing; untouched
  // pages of it are never mapped in.
  const SIZE_T capacity = 2 * static_cast<SIZE_T>(raw);
  std::unique_ptr<BYTE[]> out(new (std::nothrow) BYTE[capacity]);
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const DWORD length = EncodeBand(rp, out.get(), capacity);
  if (length == 0) return FALSE;  // a page that could not be encoded is not sent half-empty
  rp->encodedLength = length;

  return WriteJbigData(w, out.get(), length);
}

BOOL WriteJbigData(StreamWriter* w, const BYTE* data, DWORD length) {
  if (w == nullptr || (data == nullptr && length != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD offset = 0;
  while (length - offset >= JBIG_PIECE_SIZE) {
    if (!WriteChunkHeader(w, CHUNK_HEADER_SIZE + JBIG_PIECE_SIZE, CHUNK_JBIG_BID, 0) ||
        !WriteBytes(w, data + offset, JBIG_PIECE_SIZE))
      return FALSE;
    offset += JBIG_PIECE_SIZE;
  }
  const DWORD rest = length - offset;
  if (rest == 0) return TRUE;
  // The last piece is padded with zeros to the next multiple of 32 above its size.
  const DWORD padded = rest - rest % JBIG_PIECE_ALIGN + JBIG_PIECE_ALIGN;
  std::unique_ptr<BYTE[]> last(new (std::nothrow) BYTE[padded]());
  if (!last) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(last.get(), data + offset, rest);
  return WriteChunkHeader(w, CHUNK_HEADER_SIZE + padded, CHUNK_JBIG_BID, 0) &&
         WriteBytes(w, last.get(), padded);
}

BOOL WritePageEnd(StreamWriter* w) {
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->toSpool = 1;
  return WriteEmptyChunk(w, CHUNK_END_JBIG) && WriteEmptyChunk(w, CHUNK_END_PAGE);
}

BOOL WriteDocEnd(StreamWriter* w) {
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->toSpool = 0;
  return WriteEmptyChunk(w, CHUNK_END_DOC);
}

BOOL WriteSideBreak(StreamWriter* w) {
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->toSpool = 0;
  return WriteEmptyChunk(w, CHUNK_SIDE_BREAK);
}
