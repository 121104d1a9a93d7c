#include "render/job.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "render/emit.h"
#include "render/locks.h"
#include "render/nup.h"
#include "render/raster.h"
#include "render/sinks.h"
#include "render/watermark.h"
#include "win/kernel.h"

namespace {

// Counts the bytes that reach the printer: when a page or header fails after some of its chunks
// went out, the printer holds an unfinished unit and nothing more of the job may follow it.
class CountingSink : public StreamSink {
 public:
  explicit CountingSink(StreamSink* inner) : inner_(inner) {}
  BOOL Write(const BYTE* data, DWORD length, DWORD* written) override {
    DWORD done = 0;
    BOOL ok = inner_->Write(data, length, &done);
    bytes += done;
    if (written) *written = done;
    return ok;
  }
  void Pause(DWORD milliseconds) override { inner_->Pause(milliseconds); }
  ULONGLONG bytes = 0;

 private:
  StreamSink* inner_;
};

// Where the copy spool stood before a page or header went into it, so that a unit that fails half
// way can be taken back out: otherwise its bytes would be counted with the next page and the
// replay would send them.
struct SpoolMark {
  bool valid = false;
  LARGE_INTEGER position{};
  DWORD index = 0;
  DWORD size = 0;
};

SpoolMark MarkSpool(const PDEV* pdev) {
  SpoolMark m;
  if (pdev->hCopySpool == nullptr || pdev->spoolPageIndex >= SPOOL_PAGE_SLOTS) return m;
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(pdev->hCopySpool, zero, &m.position, FILE_CURRENT)) return m;
  m.index = pdev->spoolPageIndex;
  m.size = pdev->spoolPageSizes[m.index];
  m.valid = true;
  return m;
}

void RollBackSpool(PDEV* pdev, const SpoolMark& m) {
  if (!m.valid || pdev->hCopySpool == nullptr) return;
  if (!SetFilePointerEx(pdev->hCopySpool, m.position, nullptr, FILE_BEGIN)) {
    pdev->streamBroken = 1;  // the spool can no longer be read back in frame
    return;
  }
  pdev->spoolPageSizes[m.index] = m.size;
  for (DWORD i = m.index + 1; i < SPOOL_PAGE_SLOTS && pdev->spoolPageSizes[i] != 0; ++i)
    pdev->spoolPageSizes[i] = 0;
}

// The writer of chunks that go straight to the printer (END_DOC, SIDE_BREAK, replayed pages).
StreamWriter LiveWriter(PDEV* pdev, StreamSink* printer) {
  StreamWriter w{};
  w.printer = printer;
  w.pageSizes = pdev->spoolPageSizes;
  w.streamBroken = &pdev->streamBroken;
  return w;
}

// One physical page out with the job's spooling policy: the current sheet, or a white page.
BOOL EmitWithPolicy(PDEV* pdev, BOOL blank) {
  if (pdev->workBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PrinterSink printer(pdev->hPrinter);
  CountingSink live(&printer);
  FileSink spool(pdev->hCopySpool);
  PageSetup page;
  PageSetupFromPdev(pdev, &live, pdev->hCopySpool ? &spool : nullptr, &page);
  page.spoolEnabled = JobSpools(pdev);
  page.alsoLive = JobAlsoLive(pdev);
  const SpoolMark mark = page.spoolEnabled ? MarkSpool(pdev) : SpoolMark{};
  const BOOL ok = EmitPage(&page, blank);
  if (!ok && live.bytes != 0) page.streamBroken = 1;
  PageSetupToPdev(&page, pdev);
  if (!ok) {
    const DWORD error = GetLastError();
    RollBackSpool(pdev, mark);
    SetLastError(error);
  }
  return ok;
}

void SurfaceSize(const PDEV* pdev, LONG* w, LONG* h) {
  *w = pdev->banding ? pdev->surfaceWidth : pdev->printableWidthPx;
  *h = pdev->banding ? pdev->surfaceHeight : pdev->printableHeightPx;
}

// A manual-duplex spool must hold an even number of pages for its two sides to pair up.
BOOL PadDuplexSpool(PDEV* pdev) {
  if ((pdev->duplexMode != 1 && pdev->duplexMode != 2) || pdev->spoolPageIndex % 2 == 0) return TRUE;
  return EmitWithPolicy(pdev, TRUE);
}

BOOL ReadAt(HANDLE file, ULONGLONG offset, BYTE* buffer, DWORD size) {
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, pos, nullptr, FILE_BEGIN)) return FALSE;
  DWORD got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(file, buffer + got, size - got, &n, nullptr)) return FALSE;
    if (n == 0) {
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    got += n;
  }
  return TRUE;
}

BOOL SendSpooled(PDEV* pdev, StreamSink* printer, ULONGLONG offset, DWORD size) {
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (!buffer) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!ReadAt(pdev->hCopySpool, offset, buffer.get(), size)) return FALSE;
  StreamWriter w = LiveWriter(pdev, printer);
  w.chunkData = buffer.get();
  w.chunkLength = size;
  return WriteChunk(&w);
}

void EmptySpool(PDEV* pdev) {
  pdev->spoolPageIndex = 0;
  std::memset(pdev->spoolPageSizes, 0, sizeof(pdev->spoolPageSizes));
  // The header went out with the replayed pages; pages spooled from now on start without it.
  pdev->headerSpooled = 0;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(pdev->hCopySpool, start, nullptr, FILE_BEGIN)) pdev->streamBroken = 1;
}

void ResetJobCounters(PDEV* pdev) {
  pdev->pagesEmitted = 0;
  pdev->pagesDrawn = 0;
  pdev->spoolPageIndex = 0;
  pdev->streamBroken = 0;
}

}  // namespace

BOOL JobSpools(const PDEV* pdev) {
  return (pdev->collate && pdev->copies > 1) || pdev->reverseOrder != 0 || pdev->duplexMode == 1 ||
         pdev->duplexMode == 2;
}

BOOL JobAlsoLive(const PDEV* pdev) {
  return pdev->collate && pdev->copies > 1 && pdev->reverseOrder == 0 && pdev->duplexMode != 1 &&
         pdev->duplexMode != 2;
}

void CloseJobFiles(PDEV* pdev) {
  if (pdev->hCopySpool) CloseHandle(pdev->hCopySpool);
  if (pdev->copySpoolName[0]) DeleteFileW(pdev->copySpoolName);
  pdev->hCopySpool = nullptr;
  pdev->copySpoolName[0] = 0;
  std::memset(pdev->spoolPageSizes, 0, sizeof(pdev->spoolPageSizes));
  pdev->headerSpooled = 0;
  if (pdev->hNupStore) CloseHandle(pdev->hNupStore);
  if (pdev->nupStoreName[0]) DeleteFileW(pdev->nupStoreName);
  pdev->hNupStore = nullptr;
  pdev->nupStoreName[0] = 0;
  pdev->nupStoreOffset = 0;
  pdev->nupPageCount = 0;
  std::memset(pdev->nupSlots, 0, sizeof(pdev->nupSlots));
}

BOOL OpenCopySpoolFile(PDEV* pdev) {
  if (pdev->hCopySpool) CloseHandle(pdev->hCopySpool);
  if (pdev->copySpoolName[0]) DeleteFileW(pdev->copySpoolName);
  pdev->hCopySpool = nullptr;
  pdev->spoolPageIndex = 0;
  std::memset(pdev->spoolPageSizes, 0, sizeof(pdev->spoolPageSizes));
  pdev->copySpoolName[0] = 0;
  WCHAR folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return FALSE;
  WCHAR name[MAX_PATH];
  // A new name of ours: GetTempFileNameW creates the file and fails rather than reuse one.
  if (GetTempFileNameW(folder, u"ps", 0, name) == 0) return FALSE;
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    DeleteFileW(name);
    SetLastError(error);
    return FALSE;
  }
  pdev->hCopySpool = h;
  std::memcpy(pdev->copySpoolName, name, sizeof(name));
  return TRUE;
}

BOOL StartJob(PDEV* pdev) {
  // Without its store an N-up job could compose no sheet: it does not start.
  if (IsNupDevice(pdev) && pdev->hNupStore == nullptr && !OpenNupStoreFile(pdev)) return FALSE;
  const BOOL spools = JobSpools(pdev);
  // A file that cannot be made shows up as the header's failed write.
  if (spools && pdev->hCopySpool == nullptr) OpenCopySpoolFile(pdev);
  PrinterSink printer(pdev->hPrinter);
  CountingSink live(&printer);
  FileSink spool(pdev->hCopySpool);
  StreamWriter w = LiveWriter(pdev, &live);
  w.spool = pdev->hCopySpool ? &spool : nullptr;
  w.spoolIndex = pdev->spoolPageIndex;
  w.spoolEnabled = spools;
  w.alsoLive = JobAlsoLive(pdev);
  const SpoolMark mark = spools ? MarkSpool(pdev) : SpoolMark{};
  DWORD spooled = 0;
  if (!WriteJobHeader(&w, &spooled)) {
    const DWORD error = GetLastError();
    if (live.bytes != 0) pdev->streamBroken = 1;
    RollBackSpool(pdev, mark);
    pdev->headerSpooled = 0;
    SetLastError(error);
    return FALSE;
  }
  pdev->headerSpooled = spooled;
  return TRUE;
}

BOOL FinishDrawnPage(PDEV* pdev) {
  ++pdev->pagesDrawn;
  if (pdev->pageBits == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A watermark that cannot be painted leaves the page as drawn.
  if (WatermarkDue(pdev)) BlendWatermark(pdev);
  if (IsNupDevice(pdev)) return StoreNupPage(pdev);
  LONG w, h;
  SurfaceSize(pdev, &w, &h);
  const bool landscape = pdev->orientation == DMORIENT_LANDSCAPE;
  // A page that could not be turned is not sent sideways.
  if (landscape && !RotatePage90(pdev->pageBits, w, h, FALSE)) return FALSE;
  const LONG pw = landscape ? h : w, ph = landscape ? w : h;
  pdev->workWidth = pw;
  pdev->workHeight = ph;
  return TRUE;
}

namespace {

// The sheet in workBuffer out, and workBuffer white again for the next one.
BOOL EmitReadySheet(PDEV* pdev) {
  const BOOL ok = EmitWithPolicy(pdev, FALSE);
  if (ok && pdev->workBuffer && pdev->workWidth > 0 && pdev->workHeight > 0) {
    SIZE_T bytes = static_cast<SIZE_T>(pdev->workWidth) * static_cast<SIZE_T>(pdev->workHeight);
    if (pdev->workBuffer == pdev->pageBits && bytes > pdev->pageBitsSize) bytes = pdev->pageBitsSize;
    std::memset(pdev->workBuffer, 255, bytes);
  }
  return ok;
}

}  // namespace

BOOL EmitOrCollect(PDEV* pdev, DWORD mode) {
  if (IsNupDevice(pdev)) {
    // A sheet that could not be composed is lost, and the page that completed it says so.
    const DWORD sheet = FlushNupSheet(pdev, mode);
    if (sheet == NUP_SHEET_NONE) return TRUE;
    if (sheet == NUP_SHEET_FAILED) return FALSE;
  } else if (mode != EMIT_PAGE_SENT) {
    return TRUE;  // one logical page per sheet: a sheet is ready exactly when a page was sent
  }
  return EmitReadySheet(pdev);
}

BOOL ReplaySpool(PDEV* pdev, DWORD kind) {
  if (pdev->hCopySpool == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD n = 0;
  while (n < SPOOL_PAGE_SLOTS && pdev->spoolPageSizes[n] != 0) ++n;
  if (n == 0) {
    SetLastError(ERROR_NO_DATA);
    return FALSE;
  }
  const bool pageZeroHasHeader = pdev->headerSpooled != 0;
  if (pageZeroHasHeader && pdev->spoolPageSizes[0] < JOB_HEADER_SIZE) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  PrinterSink printer(pdev->hPrinter);
  if (pageZeroHasHeader && pdev->spoolPageSizes[0] == JOB_HEADER_SIZE) {
    // The header alone, spooled before the first page was sent.
    if (kind != REPLAY_SECOND_SIDE && !SendSpooled(pdev, &printer, 0, JOB_HEADER_SIZE)) return FALSE;
    if (kind != REPLAY_FIRST_SIDE) EmptySpool(pdev);
    return TRUE;
  }
  DWORD passes = 1;
  if (JobAlsoLive(pdev))
    passes = pdev->copies - 1u;
  else if (pdev->collate && pdev->copies > 1)
    passes = pdev->copies;

  std::vector<DWORD> order;
  const bool reverse = pdev->reverseOrder != 0;
  if (kind == REPLAY_ALL) {
    for (DWORD i = 0; i < n; ++i) order.push_back(reverse ? n - 1 - i : i);
  } else {
    // The first side takes every second page from the start of its direction, the second side the
    // rest in the opposite direction.
    const bool fromStart = (kind == REPLAY_FIRST_SIDE) != reverse;
    if (fromStart)
      for (DWORD i = 0; i < n; i += 2) order.push_back(i);
    else
      for (LONGLONG i = static_cast<LONGLONG>(n) - 1; i >= 0; i -= 2) order.push_back(static_cast<DWORD>(i));
  }
  std::vector<ULONGLONG> offsets(n, 0);
  for (DWORD i = 1; i < n; ++i) offsets[i] = offsets[i - 1] + pdev->spoolPageSizes[i - 1];

  // The header goes out once per job: with the first side, never with the second.
  bool headerDue = pageZeroHasHeader && kind != REPLAY_SECOND_SIDE;
  if (headerDue && !order.empty() && order[0] != 0) {
    if (!SendSpooled(pdev, &printer, 0, JOB_HEADER_SIZE)) return FALSE;
    headerDue = false;
  }
  for (DWORD pass = 0; pass < passes; ++pass) {
    for (DWORD page : order) {
      ULONGLONG offset = offsets[page];
      DWORD size = pdev->spoolPageSizes[page];
      if (page == 0 && pageZeroHasHeader) {
        if (headerDue) {
          headerDue = false;
        } else {
          offset += JOB_HEADER_SIZE;
          size -= JOB_HEADER_SIZE;
        }
      }
      if (!SendSpooled(pdev, &printer, offset, size)) return FALSE;
    }
  }
  if (kind != REPLAY_FIRST_SIDE) EmptySpool(pdev);
  return TRUE;
}

BOOL ReplayJob(PDEV* pdev) {
  if (pdev->duplexMode == 1 || pdev->duplexMode == 2) {
    if (!ReplaySpool(pdev, REPLAY_FIRST_SIDE)) return FALSE;
    PrinterSink printer(pdev->hPrinter);
    StreamWriter w = LiveWriter(pdev, &printer);
    if (!WriteSideBreak(&w)) return FALSE;
    return ReplaySpool(pdev, REPLAY_SECOND_SIDE);
  }
  return ReplaySpool(pdev, REPLAY_ALL);
}

BOOL EndJob(PDEV* pdev) {
  BOOL ok = TRUE;
  DWORD lostSheet = ERROR_SUCCESS;
  if (IsNupDevice(pdev)) {
    // A last sheet that cannot be composed is lost, yet nothing of it reached the stream: the
    // sheets before it are still replayed and the job still ends, and the end reports the loss.
    const DWORD sheet = FlushNupSheet(pdev, EMIT_END_OF_DOCUMENT);
    if (sheet == NUP_SHEET_FAILED) lostSheet = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_DATA;
    if (sheet == NUP_SHEET_READY) ok = EmitReadySheet(pdev);
  }
  if (ok) ok = PadDuplexSpool(pdev);
  if (ok) {
    // A failed replay still lets the printer see the end of the job, but the job lost pages and
    // says so.
    const bool spooled = JobSpools(pdev) && pdev->hCopySpool != nullptr && pdev->spoolPageSizes[0] != 0;
    const BOOL replayed = spooled ? ReplayJob(pdev) : TRUE;
    const DWORD replayError = GetLastError();
    PrinterSink printer(pdev->hPrinter);
    StreamWriter w = LiveWriter(pdev, &printer);
    ok = WriteDocEnd(&w) && replayed;
    if (!replayed) SetLastError(replayError);
  }
  if (lostSheet != ERROR_SUCCESS) {
    ok = FALSE;
    SetLastError(lostSheet);
  }
  const DWORD error = GetLastError();
  ResetJobCounters(pdev);
  CloseJobFiles(pdev);
  SetLastError(error);
  return ok;
}

BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR, DWORD dwJobId) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  if (dwJobId != 0) pdev->jobId = dwJobId;
  return TRUE;
}

BOOL APIENTRY DrvStartPage(SURFOBJ* pso) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  if (!(pdev->stateFlags & STATE_DOC_STARTED)) {
    if (!StartJob(pdev)) return FALSE;
    pdev->stateFlags |= STATE_DOC_STARTED;
  }
  return TRUE;
}

BOOL APIENTRY DrvSendPage(SURFOBJ* pso) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  if (!RendererLocksCreated()) {
    SetLastError(ERROR_DLL_INIT_FAILED);
    return FALSE;
  }
  EnterCriticalSection(&SendPageLock);
  BOOL ok;
  if (!(pdev->stateFlags & STATE_DOC_STARTED)) {
    // Without its job header a page would put the printer's stream out of frame.
    SetLastError(ERROR_SPL_NO_STARTDOC);
    ok = FALSE;
  } else {
    ok = FinishDrawnPage(pdev) && EmitOrCollect(pdev, EMIT_PAGE_SENT);
  }
  if (pdev->pageBits) std::memset(pdev->pageBits, 255, pdev->pageBitsSize);
  LeaveCriticalSection(&SendPageLock);
  return ok;
}

BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) {
    // An aborted job writes nothing more, but its temporary files go now rather than linger.
    PDEV* own = pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
    if (IsPdev(own) && own->aborted) {
      ResetJobCounters(own);
      CloseJobFiles(own);
      own->stateFlags &= ~STATE_DOC_STARTED;
    }
    return FALSE;
  }
  if (!RendererLocksCreated()) {
    SetLastError(ERROR_DLL_INIT_FAILED);
    return FALSE;
  }
  EnterCriticalSection(&EndDocLock);
  const BOOL ok = EndJob(pdev);
  pdev->stateFlags &= ~STATE_DOC_STARTED;
  LeaveCriticalSection(&EndDocLock);
  return ok;
}

BOOL APIENTRY DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  if (pptl == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pdev->bandIndex = 0;
  *pptl = POINTL{0, 0};
  DrvStartPage(pso);  // a band that fails is not GDI's to hear about
  return TRUE;
}

BOOL APIENTRY DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  if (pptl == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DrvSendPage(pso);
  *pptl = POINTL{-1, -1};
  if (pdev->posterMode >= 2 && pdev->posterMode <= 4) {
    ++pdev->bandIndex;
    const LONG halfW = pdev->printableWidthPx / 2, halfH = pdev->printableHeightPx / 2;
    switch (pdev->bandIndex) {
      case 1: *pptl = POINTL{halfW, 0}; break;
      case 2: *pptl = POINTL{0, halfH}; break;
      case 3: *pptl = POINTL{halfW, halfH}; break;
      default: break;
    }
  }
  return TRUE;
}

BOOL APIENTRY DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  if (pbi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pbi->bRepeatThisBand = FALSE;
  pbi->szlBand = SIZEL{pdev->surfaceWidth, pdev->surfaceHeight};
  pbi->ulHorzRes = static_cast<ULONG>(pdev->printableWidthPx);
  pbi->ulVertRes = static_cast<ULONG>(pdev->printableHeightPx);
  return TRUE;
}

BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  PDEV* old = reinterpret_cast<PDEV*>(dhpdevOld);
  PDEV* nw = reinterpret_cast<PDEV*>(dhpdevNew);
  if (!IsPdev(old) || !IsPdev(nw) || old == nw) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  nw->jobId = old->jobId;
  if (!(old->stateFlags & STATE_DOC_STARTED)) return TRUE;

  // The pages spooled so far are replayed under the settings they were spooled with whenever the
  // new settings would replay them differently, or not at all.
  const bool oldSpools = JobSpools(old) != 0;
  const bool spoolChanges =
      oldSpools && (old->collate != nw->collate || (old->reverseOrder != 0) != (nw->reverseOrder != 0) ||
                    old->duplexMode != nw->duplexMode || old->copies != nw->copies || !JobSpools(nw));
  if (IsNupDevice(old) && (old->paperSize != nw->paperSize || old->multipleUp != nw->multipleUp ||
                     old->pageOrder != nw->pageOrder || spoolChanges)) {
    if (!EmitOrCollect(old, EMIT_RESET)) return FALSE;
  }
  nw->hNupStore = old->hNupStore;
  std::memcpy(nw->nupStoreName, old->nupStoreName, sizeof(nw->nupStoreName));
  nw->nupStoreOffset = old->nupStoreOffset;
  nw->nupPageCount = old->nupPageCount;
  std::memcpy(nw->nupSlots, old->nupSlots, sizeof(nw->nupSlots));
  old->hNupStore = nullptr;
  old->nupStoreName[0] = 0;

  if (spoolChanges && old->hCopySpool && old->spoolPageSizes[0] != 0) {
    if (!PadDuplexSpool(old) || !ReplayJob(old)) return FALSE;
  }
  // The spool moves: the old record keeps nothing that its disabling would close or delete.
  nw->hCopySpool = old->hCopySpool;
  nw->spoolPageIndex = old->spoolPageIndex;
  std::memcpy(nw->spoolPageSizes, old->spoolPageSizes, sizeof(nw->spoolPageSizes));
  std::memcpy(nw->copySpoolName, old->copySpoolName, sizeof(nw->copySpoolName));
  nw->headerSpooled = old->headerSpooled;
  old->hCopySpool = nullptr;
  old->copySpoolName[0] = 0;
  old->headerSpooled = 0;
  std::memset(old->spoolPageSizes, 0, sizeof(old->spoolPageSizes));

  if (nw->hCopySpool == nullptr && JobSpools(nw)) OpenCopySpoolFile(nw);  // a failure shows at the first write
  if (nw->hNupStore == nullptr && IsNupDevice(nw)) OpenNupStoreFile(nw);  // a failure fails the next page
  nw->pagesEmitted = old->pagesEmitted;
  nw->pagesDrawn = old->pagesDrawn;
  nw->stateFlags = old->stateFlags;
  nw->streamBroken = old->streamBroken;
  old->stateFlags &= ~STATE_DOC_STARTED;
  return TRUE;
}
