// The printer DC host: a printer's graphics DLL loaded once per process, a PDEV and surface per
// DC, the document and page flow (spooler job, document events, DrvStartDoc ... DrvEndDoc,
// banding), ResetDC, escapes and abort, and drawing dispatched to the driver's hooks.
#include "platform/gdi/printer_dc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "plat/paths.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace gdi {

// Linear search of the driver's table; if an index occurs twice the first entry wins. Null means
// the driver does not supply that function, which callers here take either as an error
// (DrvEnablePDEV) or as a step to leave out (DrvStartDoc, DrvResetPDEV).
PFN DriverModule::Find(ULONG index) const {
  for (const DRVFN& f : functions)
    if (f.iFunc == index) return f.pfn;
  return nullptr;
}

namespace {

// DrvDitherColor modes.
constexpr ULONG kDitherDefault = 1;
// Bands of one page the host asks for before it takes the driver's banding as runaway.
constexpr int kMaxBands = 4096;

using PfnStretchBltROP = BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                                         POINTL*, RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, ROP4);
using PfnDitherColor = ULONG(APIENTRY*)(DHPDEV, ULONG, ULONG, ULONG*);

// ---- Graphics DLLs of this process -----------------------------------------------------------------

std::mutex& DriversMutex() {
  // Allocated once and never freed, so no destructor runs at process exit and a late DC deletion
  // still finds a usable mutex. The driver list, the link mutex and the link map are kept the same
  // way.
  static auto* mu = new std::mutex;
  return *mu;
}
std::vector<std::shared_ptr<DriverModule>>& Drivers() {
  static auto* v = new std::vector<std::shared_ptr<DriverModule>>;
  return *v;
}

// Returns the module with one reference added, which the caller gives back through ReleaseDriver.
// The lock is held across LoadLibrary and DrvEnableDriver, so two threads opening the same printer
// cannot both enable the DLL. The mutex is not recursive: nothing called under it may come back to
// AcquireDriver or ReleaseDriver on the same thread.
std::shared_ptr<DriverModule> AcquireDriver(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(DriversMutex());
  for (auto& d : Drivers())
    if (plat::NamesEqual(d->path, path)) {
      ++d->refs;
      return d;
    }
  HMODULE m = LoadLibraryW(path.c_str());
  if (!m) return nullptr;
  auto enable = reinterpret_cast<PFN_DrvEnableDriver>(reinterpret_cast<void (*)()>(GetProcAddress(m, "DrvEnableDriver")));
  DRVENABLEDATA ded{};
  if (!enable) {
    FreeLibrary(m);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // A table that is missing, empty or longer than 1024 entries is refused like a failed call,
  // since the entries are copied from it below.
  if (!enable(DDI_DRIVER_VERSION_NT5_01, sizeof(ded), &ded) || !ded.pdrvfn || ded.c == 0 || ded.c > 1024) {
    // The driver's error is read before FreeLibrary, which may overwrite it. A driver that set
    // none is reported as ERROR_BAD_DRIVER_LEVEL.
    DWORD e = GetLastError();
    FreeLibrary(m);
    SetLastError(e ? e : ERROR_BAD_DRIVER_LEVEL);
    return nullptr;
  }
  auto d = std::make_shared<DriverModule>();
  d->path = path;
  d->module = m;
  d->functions.assign(ded.pdrvfn, ded.pdrvfn + ded.c);
  d->refs = 1;
  Drivers().push_back(d);
  return d;
}

// Drops one reference and unloads the DLL with the last one. With two DCs on one driver, refs goes
// 2, 1 on the first release, which returns early, and 0 on the second, which disables and frees. A
// PDEV of this driver must be disabled before its reference is given up, because its code may be
// gone afterwards.
void ReleaseDriver(const std::shared_ptr<DriverModule>& d) {
  if (!d) return;
  std::lock_guard<std::mutex> lock(DriversMutex());
  if (--d->refs > 0) return;
  // The driver's own export is the one GDI calls; the table's entry is the same function.
  auto disable = reinterpret_cast<PFN_DrvDisableDriver>(
      reinterpret_cast<void (*)()>(GetProcAddress(d->module, "DrvDisableDriver")));
  if (!disable) disable = d->Entry<PFN_DrvDisableDriver>(INDEX_DrvDisableDriver);
  // DrvDisableDriver has to run while the DLL is still mapped, hence before FreeLibrary.
  if (disable) disable();
  FreeLibrary(d->module);
  auto& v = Drivers();
  // With the entry gone, the next AcquireDriver for this path loads and enables the DLL afresh
  // instead of finding a freed module.
  v.erase(std::remove(v.begin(), v.end(), d), v.end());
}

// ---- The engine's printer link ------------------------------------------------------------------------

std::mutex& LinksMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}
// Maps an open printer handle to the abort state of its DC. The callbacks in kLink receive just
// the handle, so this is how they reach the JobLink. CreatePrinterDc adds the entry and Teardown
// removes it.
std::map<HANDLE, std::shared_ptr<JobLink>>& Links() {
  static auto* m = new std::map<HANDLE, std::shared_ptr<JobLink>>;
  return *m;
}
// Returns a shared reference, so the JobLink stays alive for the caller even if Teardown erases
// the entry right after the lock is released.
std::shared_ptr<JobLink> LinkOf(HANDLE h) {
  std::lock_guard<std::mutex> lock(LinksMutex());
  auto it = Links().find(h);
  return it == Links().end() ? nullptr : it->second;
}

// A write refused because the job was cancelled marks the link aborted; EndPageNow tests that flag
// again after the driver has sent the page. Other write failures go back to the driver without
// touching it.
BOOL LinkWrite(HANDLE h, const void* data, DWORD size, DWORD* written) {
  BOOL ok = WritePrinter(h, const_cast<void*>(data), size, written);
  if (!ok && GetLastError() == ERROR_PRINT_CANCELLED)
    if (auto l = LinkOf(h)) l->aborted = true;
  return ok;
}
DWORD LinkGetData(HANDLE h, LPCWSTR name, DWORD* type, BYTE* data, DWORD size, DWORD* needed) {
  return GetPrinterDataW(h, const_cast<LPWSTR>(name), type, data, size, needed);
}
DWORD LinkSetData(HANDLE h, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  return SetPrinterDataW(h, const_cast<LPWSTR>(name), type, const_cast<BYTE*>(data), size);
}
// An unknown handle counts as not aborted.
BOOL LinkAborted(HANDLE h) {
  auto l = LinkOf(h);
  return l && l->aborted ? TRUE : FALSE;
}
const eng::PrinterLink kLink{LinkWrite, LinkGetData, LinkSetData, LinkAborted};

void ConnectLink() { eng::SetPrinterLink(&kLink); }

// The spooler's view of the job, asked at page boundaries: a job cancelled from the queue or gone.
void CheckJob(PrinterDc& p) {
  if (!p.docStarted || !p.jobId || p.link->aborted) return;
  DWORD need = 0;
  // The first call passes no buffer and is expected to fail, leaving the size in need. If need
  // stays 0 there is no job to read: ERROR_INVALID_PARAMETER then means the spooler no longer
  // knows this job id, and any other error leaves the job's state as it was.
  GetJobW(p.hPrinter, p.jobId, 1, nullptr, 0, &need);
  if (need == 0) {
    if (GetLastError() == ERROR_INVALID_PARAMETER) p.link->aborted = true;
    return;
  }
  std::vector<BYTE> buf(need);
  if (!GetJobW(p.hPrinter, p.jobId, 1, buf.data(), need, &need)) return;
  DWORD status = reinterpret_cast<const JOB_INFO_1W*>(buf.data())->Status;
  if (status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) p.link->aborted = true;
}

// ---- One thread inside a DC at a time ---------------------------------------------------------------

class Claim {
 public:
  explicit Claim(HDC hdc) {
    std::lock_guard<std::recursive_mutex> lock(ObjectsMutex());
    dc_ = FindDc(hdc);
    if (!dc_) return;
    // A DC that exists but has no printer part is refused here, so p_ stays null and the
    // destructor has nothing to undo.
    if (!dc_->printer) {
      SetLastError(ERROR_INVALID_HANDLE);
      dc_ = nullptr;
      return;
    }
    p_ = dc_->printer;
    p_->owner = std::this_thread::get_id();
    // Claims nest. If an abort procedure called from EndPage calls back into the same DC, depth
    // goes 1, 2 and back to 1, and the owner is cleared only when the outer claim brings it to 0.
    ++p_->depth;
  }
  ~Claim() {
    if (!p_) return;
    std::lock_guard<std::recursive_mutex> lock(ObjectsMutex());
    if (--p_->depth == 0) p_->owner = {};
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  explicit operator bool() const { return p_ != nullptr; }
  PrinterDc& p() { return *p_; }
  DcObj& dc() { return *dc_; }

 private:
  std::shared_ptr<DcObj> dc_;
  std::shared_ptr<PrinterDc> p_;
};

// Sets the last error and hands back the value, so a failing path is one return statement. The
// error is set last, after any cleanup the caller has already done.
template <class T>
T Fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}

void QueryFilter(PrinterDc& p) {
  constexpr UINT kRoom = DOCUMENTEVENT_LAST - 1;
  // DOCEVENT_FILTER already contains one DWORD of the array, so the block adds room for kRoom - 1
  // more.
  std::vector<std::uint8_t> block(sizeof(DOCEVENT_FILTER) + sizeof(DWORD) * (kRoom - 1), 0);
  auto* f = reinterpret_cast<DOCEVENT_FILTER*>(block.data());
  f->cbSize = sizeof(DOCEVENT_FILTER);
  f->cElementsAllocated = kRoom;
  // Both counts start at 0xFFFFFFFF as a mark. If both still hold it after a successful call, the
  // DLL did not fill in the filter and its reply is ignored.
  f->cElementsNeeded = f->cElementsReturned = 0xFFFFFFFF;
  DWORD e = GetLastError();
  INT r = DocumentEvent(p.hPrinter, nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, static_cast<ULONG>(block.size()), f);
  SetLastError(e);
  if (r != DOCUMENTEVENT_SUCCESS || (f->cElementsNeeded == 0xFFFFFFFF && f->cElementsReturned == 0xFFFFFFFF)) return;
  // A count the DLL left alone is 0; it never names more than the block holds.
  UINT n = f->cElementsReturned == 0xFFFFFFFF ? 0 : std::min(f->cElementsReturned, kRoom);
  p.filtered = true;
  p.events.assign(f->aDocEventCall, f->aDocEventCall + n);
}

// Sends one document event unless the filter leaves it out; an event left out counts as success,
// so callers test for DOCUMENTEVENT_FAILURE alone. CREATEDCPRE is exempt from the filter.
INT Event(PrinterDc& p, HDC hdc, INT event, ULONG cbIn, PVOID pvIn, ULONG cbOut = 0, PVOID pvOut = nullptr) {
  if (p.filtered && event != DOCUMENTEVENT_CREATEDCPRE &&
      std::find(p.events.begin(), p.events.end(), static_cast<DWORD>(event)) == p.events.end())
    return DOCUMENTEVENT_SUCCESS;
  DWORD e = GetLastError();
  INT r = DocumentEvent(p.hPrinter, hdc, event, cbIn, pvIn, cbOut, pvOut);
  // An event that did not fail must not disturb the error code the application will see; on
  // failure the DLL's own code is left in place.
  if (r != DOCUMENTEVENT_FAILURE) SetLastError(e);
  return r;
}

// ---- DEVMODEs ------------------------------------------------------------------------------------------

std::size_t DevmodeBytes(const DEVMODEW* dm) {
  return dm ? static_cast<std::size_t>(dm->dmSize) + dm->dmDriverExtra : 0;
}

// The public settings an application's DEVMODE carries (dmFields) laid over a DEVMODE of the
// driver's layout, as far as the application's dmSize reaches.
void MergePublic(std::vector<std::uint8_t>* base, const DEVMODEW* in) {
  struct Field {
    DWORD bit;
    std::size_t offset, size;
  };
  // Each row ties a dmFields bit to the bytes it covers, so a member is copied only when its bit
  // is set and it lies wholly inside both structures. For example, an application DEVMODE with
  // dmSize 188 can deliver dmNup, which ends at byte 184, but not dmMediaType, which ends at byte
  // 200, even if DM_MEDIATYPE is set.
  static const Field kFields[] = {
      {DM_ORIENTATION, offsetof(DEVMODEW, dmOrientation), 2}, {DM_PAPERSIZE, offsetof(DEVMODEW, dmPaperSize), 2},
      {DM_PAPERLENGTH, offsetof(DEVMODEW, dmPaperLength), 2}, {DM_PAPERWIDTH, offsetof(DEVMODEW, dmPaperWidth), 2},
      {DM_SCALE, offsetof(DEVMODEW, dmScale), 2},             {DM_COPIES, offsetof(DEVMODEW, dmCopies), 2},
      {DM_DEFAULTSOURCE, offsetof(DEVMODEW, dmDefaultSource), 2},
      {DM_PRINTQUALITY, offsetof(DEVMODEW, dmPrintQuality), 2}, {DM_COLOR, offsetof(DEVMODEW, dmColor), 2},
      {DM_DUPLEX, offsetof(DEVMODEW, dmDuplex), 2},           {DM_YRESOLUTION, offsetof(DEVMODEW, dmYResolution), 2},
      {DM_TTOPTION, offsetof(DEVMODEW, dmTTOption), 2},       {DM_COLLATE, offsetof(DEVMODEW, dmCollate), 2},
      {DM_FORMNAME, offsetof(DEVMODEW, dmFormName), sizeof(WCHAR) * CCHFORMNAME},
      {DM_NUP, offsetof(DEVMODEW, dmNup), 4},                 {DM_MEDIATYPE, offsetof(DEVMODEW, dmMediaType), 4},
      {DM_DITHERTYPE, offsetof(DEVMODEW, dmDitherType), 4}};
  auto* out = reinterpret_cast<DEVMODEW*>(base->data());
  const auto* from = reinterpret_cast<const std::uint8_t*>(in);
  for (const Field& f : kFields)
    if ((in->dmFields & f.bit) && f.offset + f.size <= in->dmSize && f.offset + f.size <= out->dmSize) {
      std::memcpy(base->data() + f.offset, from + f.offset, f.size);
      // The bit is set in the result too, or the driver would take the copied member as not
      // specified.
      out->dmFields |= f.bit;
    }
}

// The DEVMODE the driver is enabled with: the application's merged into the driver's own by
// DocumentProperties (its default when the application gives none). Where the interface DLL cannot
// answer, the printer's own DEVMODE with the application's settings laid over it, or the
// application's as it is when it has the driver's layout already.
std::vector<std::uint8_t> DriverDevmode(HANDLE h, std::u16string name, const DEVMODEW* in) {
  DWORD e = GetLastError();
  std::vector<std::uint8_t> out;
  LONG size = DocumentPropertiesW(nullptr, h, name.data(), nullptr, nullptr, 0);
  // A negative size is an error return, and one too small to reach dmFields or of 1 MB and more is
  // not believed. Each of these falls through to the printer's own DEVMODE.
  if (size >= static_cast<LONG>(offsetof(DEVMODEW, dmFields)) && size < (1 << 20)) {
    out.assign(static_cast<std::size_t>(size), 0);
    DWORD mode = DM_OUT_BUFFER | (in ? DM_IN_BUFFER : 0);
    LONG r = DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<PDEVMODEW>(out.data()),
                                 const_cast<PDEVMODEW>(in), mode);
    if (r == IDOK) {
      SetLastError(e);
      return out;
    }
    // A failed call may have filled part of the buffer, so it is emptied before the fallback,
    // which reads an empty vector as having no base.
    out.clear();
  }
  DWORD need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  if (need) {
    std::vector<BYTE> buf(need);
    if (GetPrinterW(h, 2, buf.data(), need, &need)) {
      const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data())->pDevMode;
      if (dm && dm->dmSize >= offsetof(DEVMODEW, dmFields) && dm->dmSize <= sizeof(DEVMODEW)) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(dm);
        out.assign(b, b + DevmodeBytes(dm));
      }
    }
  }
  if (in) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(in);
    // Equal dmSize and dmDriverExtra are taken to mean the same layout, so the application's block
    // replaces the base whole, private driver data included. With different sizes the private part
    // cannot be carried over and only the public members are merged.
    if (out.empty() || (in->dmSize == reinterpret_cast<const DEVMODEW*>(out.data())->dmSize &&
                        in->dmDriverExtra == reinterpret_cast<const DEVMODEW*>(out.data())->dmDriverExtra))
      out.assign(b, b + DevmodeBytes(in));
    else
      MergePublic(&out, in);
  }
  SetLastError(e);
  return out;
}

// The pointer is valid only while the vector is neither resized nor destroyed.
DEVMODEW* DevmodeOf(std::vector<std::uint8_t>& v) {
  return v.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(v.data());
}

// ---- PDEV and surface -----------------------------------------------------------------------------------

struct Pdev {
  HDEV hdev = nullptr;
  DHPDEV dhpdev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* surface = nullptr;
  GDIINFO gdiInfo{};
  DEVINFO devInfo{};
  bool banding = false;
};

// Undoes EnablePdev in reverse order: unlock the surface, let the driver disable it, then the
// PDEV, and delete the engine's device last because the driver's functions may still refer to it.
// Null members are skipped, and v is cleared at the end so a second call does nothing. The last
// error survives, so failure paths can call this before reporting.
void DisablePdev(const DriverModule& d, Pdev& v) {
  DWORD e = GetLastError();
  if (v.surface) EngUnlockSurface(v.surface);
  if (v.hsurf)
    if (auto f = d.Entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) f(v.dhpdev);
  if (v.dhpdev)
    if (auto f = d.Entry<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) f(v.dhpdev);
  if (v.hdev) eng::DeleteDevice(v.hdev);
  v = Pdev{};
  SetLastError(e);
}

// DrvEnablePDEV, DrvCompletePDEV and, for a DC that draws, DrvEnableSurface.
bool EnablePdev(const DriverModule& d, HANDLE hPrinter, std::u16string name, DEVMODEW* dm, bool surface, Pdev* v) {
  auto enable = d.Entry<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  auto complete = d.Entry<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
  auto enableSurface = d.Entry<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
  if (!enable || !complete || (surface && !enableSurface)) return Fail(ERROR_PROC_NOT_FOUND, false);
  DRVENABLEDATA table{DDI_DRIVER_VERSION_NT5_01, static_cast<ULONG>(d.functions.size()),
                      const_cast<DRVFN*>(d.functions.data())};
  // The engine's device comes first because DrvEnablePDEV is given its handle and the driver may
  // already use it inside that call.
  v->hdev = eng::CreateDevice(table, hPrinter);
  HSURF patterns[HS_DDI_MAX] = {};
  // Clears any older error, so that the code read after a failed DrvEnablePDEV is the driver's own
  // or 0, which is then reported as ERROR_INVALID_PARAMETER.
  SetLastError(ERROR_SUCCESS);
  v->dhpdev = enable(dm, nullptr, HS_DDI_MAX, patterns, sizeof(GDIINFO), reinterpret_cast<ULONG*>(&v->gdiInfo),
                     sizeof(DEVINFO), &v->devInfo, v->hdev, name.data(), hPrinter);
  if (!v->dhpdev) {
    DWORD e = GetLastError();
    DisablePdev(d, *v);
    return Fail(e ? e : ERROR_INVALID_PARAMETER, false);
  }
  // The engine learns the driver's PDEV handle and default palette before DrvCompletePDEV tells
  // the driver that the device is ready for use.
  eng::SetDevicePdev(v->hdev, v->dhpdev, v->devInfo.hpalDefault);
  complete(v->dhpdev, v->hdev);
  // The resolution becomes the DC's dpiX and dpiY. Zero or more than 100000 dots per inch on
  // either axis fails the whole PDEV, so later code can rely on a value from 1 to 100000.
  if (v->gdiInfo.ulLogPixelsX == 0 || v->gdiInfo.ulLogPixelsY == 0 || v->gdiInfo.ulLogPixelsX > 100000 ||
      v->gdiInfo.ulLogPixelsY > 100000) {
    DisablePdev(d, *v);
    return Fail(ERROR_INVALID_DATA, false);
  }
  if (!surface) return true;
  v->hsurf = enableSurface(v->dhpdev);
  if (!v->hsurf) {
    DWORD e = GetLastError();
    DisablePdev(d, *v);
    return Fail(e ? e : ERROR_NOT_ENOUGH_MEMORY, false);
  }
  v->surface = EngLockSurface(v->hsurf);
  eng::Surface* s = eng::SurfaceFromHandle(v->hsurf);
  if (!v->surface || !s) {
    v->hsurf = v->surface ? v->hsurf : nullptr;
    DisablePdev(d, *v);
    return Fail(ERROR_INVALID_HANDLE, false);
  }
  v->banding = s->banding;
  return true;
}

// Moves a finished PDEV into the DC without disabling the one it replaces; ResetDCW does that
// first. pdevOnly is rebuilt as well: a SURFOBJ that names the device and PDEV but has no bitmap
// behind it.
void TakePdev(PrinterDc& p, const Pdev& v) {
  p.hdev = v.hdev;
  p.dhpdev = v.dhpdev;
  p.hsurf = v.hsurf;
  p.surface = v.surface;
  p.gdiInfo = v.gdiInfo;
  p.devInfo = v.devInfo;
  p.banding = v.banding;
  p.pdevOnly = SURFOBJ{};
  p.pdevOnly.dhpdev = v.dhpdev;
  p.pdevOnly.hdev = v.hdev;
}

// Collects just the handles DisablePdev needs; gdiInfo, devInfo and banding keep their defaults,
// so the result is for taking down and not for TakePdev.
Pdev PdevOf(const PrinterDc& p) {
  Pdev v;
  v.hdev = p.hdev;
  v.dhpdev = p.dhpdev;
  v.hsurf = p.hsurf;
  v.surface = p.surface;
  return v;
}

// Ends the use of the page bitmap and points the DC's drawing back at the device surface. It is
// also called for pages without banding, where there is nothing to free. The bitmap is unlocked
// before it is deleted.
void FreePageBitmap(PrinterDc& p, DcObj& dc) {
  if (p.pageSurface) EngUnlockSurface(p.pageSurface);
  if (p.pageBitmap) EngDeleteSurface(reinterpret_cast<HSURF>(p.pageBitmap));
  p.pageSurface = nullptr;
  p.pageBitmap = nullptr;
  std::lock_guard<std::recursive_mutex> lock(ObjectsMutex());
  dc.external = p.surface;
}

// Takes down a DC in any state of completion; CreatePrinterDc calls it from its failure paths with
// dc null, since no DC exists yet. The order matters: the PDEV goes while the driver is loaded,
// the driver's reference after that, and the printer handle last because the driver was given it.
void Teardown(PrinterDc& p, DcObj* dc) {
  DWORD e = GetLastError();
  if (dc) FreePageBitmap(p, *dc);
  if (p.driver) {
    Pdev v = PdevOf(p);
    DisablePdev(*p.driver, v);
  }
  p.hdev = nullptr;
  p.dhpdev = nullptr;
  p.hsurf = nullptr;
  p.surface = nullptr;
  ReleaseDriver(p.driver);
  p.driver = nullptr;
  if (p.hPrinter) {
    std::lock_guard<std::mutex> lock(LinksMutex());
    // The link is erased before the handle is closed. The other way round, another thread could be
    // given the same handle value by OpenPrinter and have its new entry erased here.
    Links().erase(p.hPrinter);
  }
  if (p.hPrinter) ClosePrinter(p.hPrinter);
  p.hPrinter = nullptr;
  SetLastError(e);
}

// ---- Document flow ---------------------------------------------------------------------------------------

int EndPageNow(PrinterDc& p, DcObj& dc, HDC hdc);

// Cancels the running document and leaves the DC ready for another StartDoc. Both abort marks are
// set before DrvEndDoc, so that a driver asking through LinkAborted while it cleans up already
// sees the job as aborted. EndDocPrinter is not called on this path.
void AbortNow(PrinterDc& p, DcObj& dc, HDC hdc) {
  Event(p, hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr);
  p.link->aborted = true;
  eng::SetDeviceAborted(p.hdev, true);
  if (auto f = p.driver->Entry<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) f(p.EscapeSurface(), ED_ABORTDOC);
  AbortPrinter(p.hPrinter);
  FreePageBitmap(p, dc);
  p.docStarted = p.pageStarted = false;
  p.jobId = 0;
}

// Hands a banded page to the driver: for each band it asks for, the band's part of the page.
bool SendBands(PrinterDc& p) {
  auto start = p.driver->Entry<PFN_DrvStartBanding>(INDEX_DrvStartBanding);
  auto next = p.driver->Entry<PFN_DrvNextBand>(INDEX_DrvNextBand);
  auto query = p.driver->Entry<PFN_DrvQueryPerBandInfo>(INDEX_DrvQueryPerBandInfo);
  if (!start || !next) return Fail(ERROR_PROC_NOT_FOUND, false);
  POINTL ptl{0, 0};
  if (!start(p.surface, &ptl)) return false;
  const SIZEL band = p.surface->sizlBitmap;
  for (int n = 0; n < kMaxBands; ++n) {
    // Tested at the top of the loop, so a driver that ends the page straight from DrvStartBanding
    // gets no band copied.
    if (ptl.x == -1 && ptl.y == -1) return true;
    bool repeat = true;
    // A driver may want the same band more than once, for instance one pass per colour. Without
    // DrvQueryPerBandInfo, or when it fails, the band is copied once.
    for (int r = 0; repeat && r < kMaxBands; ++r) {
      PERBANDINFO pbi{FALSE, band, p.gdiInfo.ulHorzRes, p.gdiInfo.ulVertRes};
      if (query && !query(p.surface, &pbi)) pbi.bRepeatThisBand = FALSE;
      repeat = pbi.bRepeatThisBand != FALSE;
      // The part of the page under the band, placed at the band's own origin.
      const SIZEL page = p.pageSurface->sizlBitmap;
      // Clips the band to the page. With a page of 600 x 1000 and bands of 600 x 400, the third
      // band starts at y 800: t is 800 and btm is min(1200, 1000) = 1000, so dst is {0, 0, 600,
      // 200} and src is {0, 800}. A band wholly outside the page copies nothing but is still
      // passed on by DrvNextBand.
      LONG l = std::max<LONG>(ptl.x, 0), t = std::max<LONG>(ptl.y, 0);
      LONG rgt = std::min<LONG>(ptl.x + band.cx, page.cx), btm = std::min<LONG>(ptl.y + band.cy, page.cy);
      if (l < rgt && t < btm) {
        RECTL dst{l - ptl.x, t - ptl.y, rgt - ptl.x, btm - ptl.y};
        POINTL src{l, t};
        eng::Clip clip;
        clip.SetTrivial(RECTL{0, 0, band.cx, band.cy});
        eng::Xlate xlate(eng::SurfacePalette(p.pageSurface), eng::SurfacePalette(p.surface));
        auto copy = p.driver->Entry<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
        eng::Surface* s = eng::SurfaceFromObj(p.surface);
        // The driver's DrvCopyBits is used only if its surface was hooked for it; otherwise the
        // engine copies into the band.
        BOOL ok = copy && s && (s->hooks & HOOK_COPYBITS) ? copy(p.surface, p.pageSurface, &clip, &xlate, &dst, &src)
                                                          : EngCopyBits(p.surface, p.pageSurface, &clip, &xlate, &dst, &src);
        if (!ok) return false;
      }
    }
    if (!next(p.surface, &ptl)) return false;
  }
  // Reached when the driver still has not ended the page after kMaxBands bands, so a driver that
  // never answers (-1, -1) cannot hang the application.
  return Fail(ERROR_INVALID_DATA, false);
}

// Returns 1, or SP_ERROR, SP_APPABORT or SP_USERABORT, all negative. The interface DLL is asked
// first, then the application's abort procedure, then the spooler, and only then is the page sent.
// If the event fails, nothing has been changed and the page is still open.
int EndPageNow(PrinterDc& p, DcObj& dc, HDC hdc) {
  if (!p.pageStarted) return Fail(ERROR_INVALID_PARAMETER, SP_ERROR);
  if (Event(p, hdc, DOCUMENTEVENT_ENDPAGE, 0, nullptr) == DOCUMENTEVENT_FAILURE) return SP_ERROR;
  // A FALSE from the abort procedure aborts the whole document, not just this page. EndDoc
  // recognises that by docStarted being false afterwards.
  if (p.abortProc && !p.abortProc(hdc, 0)) {
    AbortNow(p, dc, hdc);
    return Fail(ERROR_CANCELLED, SP_APPABORT);
  }
  CheckJob(p);
  bool ok;
  if (p.link->aborted) {
    ok = Fail(ERROR_PRINT_CANCELLED, false);
  } else if (p.banding) {
    ok = SendBands(p);
  } else {
    auto send = p.driver->Entry<PFN_DrvSendPage>(INDEX_DrvSendPage);
    // A driver without DrvSendPage cannot output an unbanded page, so that counts as a failure.
    ok = send && send(p.surface);
  }
  // Keeps the driver's error across the cleanup. The page is closed at the spooler and the bitmap
  // freed whether or not sending worked, so the next StartPage starts clean.
  DWORD e = GetLastError();
  FreePageBitmap(p, dc);
  EndPagePrinter(p.hPrinter);
  p.pageStarted = false;
  // Tested a second time because a cancelled write during sending sets the flag through LinkWrite;
  // that outcome takes precedence over the driver's own result.
  if (p.link->aborted) return Fail(ERROR_PRINT_CANCELLED, SP_USERABORT);
  return ok ? 1 : Fail(e ? e : ERROR_WRITE_FAULT, SP_ERROR);
}

// Each byte becomes the code unit of the same value, so 0xE9 gives U+00E9, with no code page
// involved. It stops at a zero byte or after max bytes, so the input needs no terminator; null
// gives an empty string.
std::u16string Widen(const char* s, std::size_t max) {
  std::u16string out;
  for (std::size_t i = 0; s && i < max && s[i]; ++i) out.push_back(static_cast<unsigned char>(s[i]));
  return out;
}

}  // namespace

// ---- Creation and deletion ---------------------------------------------------------------------------------

HDC CreatePrinterDc(LPCWSTR driver, LPCWSTR device, const DEVMODEW* pdm, bool ic) {
  auto isWinspool = [](LPCWSTR s) { return s && plat::NamesEqual(s, u"WINSPOOL"); };
  // The device name wins. ("WINSPOOL", "Office") and ("Office", null) both open "Office", while
  // ("WINSPOOL", null) leaves the name empty and fails.
  std::u16string name = device && *device ? std::u16string(device)
                        : (driver && !isWinspool(driver) ? std::u16string(driver) : std::u16string());
  if (name.empty()) return Fail(ERROR_INVALID_PARAMETER, HDC{});
  // dmFields must lie within the caller's structure up to its offset, the least MergePublic needs
  // to find which members are given. ResetDCW applies the same test.
  if (pdm && pdm->dmSize < offsetof(DEVMODEW, dmFields)) return Fail(ERROR_INVALID_PARAMETER, HDC{});
  auto p = std::make_shared<PrinterDc>();
  p->ic = ic;
  p->printerName = name;
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return nullptr;

  // The interface DLL may name the only events it wants, then sees the DC coming and may hand a
  // DEVMODE of its own.
  p->hPrinter = h;
  QueryFilter(*p);
  DOCEVENT_CREATEDCPRE pre{driver ? const_cast<PWSTR>(driver) : nullptr, name.data(), const_cast<PDEVMODEW>(pdm),
                           ic ? TRUE : FALSE};
  PDEVMODEW given = nullptr;
  p->hPrinter = h;
  if (Event(*p, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof(pre), &pre, sizeof(given), &given) ==
      DOCUMENTEVENT_FAILURE) {
    ClosePrinter(h);
    return Fail(GetLastError() ? GetLastError() : ERROR_CANCELLED, HDC{});
  }
  p->devmode = DriverDevmode(h, name, given ? given : pdm);
  ClosePrinter(h);
  // The first handle is closed, so the DC must not keep it if the second OpenPrinter fails.
  p->hPrinter = nullptr;

  // The handle the job goes through carries the DC's DEVMODE as its default.
  PRINTER_DEFAULTSW defaults{nullptr, DevmodeOf(p->devmode), PRINTER_ACCESS_USE};
  if (!OpenPrinterW(name.data(), &h, &defaults)) return nullptr;
  p->hPrinter = h;
  p->link = std::make_shared<JobLink>();
  {
    std::lock_guard<std::mutex> lock(LinksMutex());
    // Entered before the driver is loaded, so a write or abort query through this handle finds its
    // link from the first driver call on.
    Links()[h] = p->link;
  }

  DWORD need = 0;
  GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &need);
  std::vector<BYTE> info(need ? need : 1);
  if (!need || !GetPrinterDriverW(h, nullptr, 2, info.data(), need, &need)) {
    Teardown(*p, nullptr);
    return nullptr;
  }
  const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  if (!di->pDriverPath || !*di->pDriverPath) {
    Teardown(*p, nullptr);
    return Fail(ERROR_UNKNOWN_PRINTER_DRIVER, HDC{});
  }
  p->driver = AcquireDriver(di->pDriverPath);
  if (!p->driver) {
    Teardown(*p, nullptr);
    return nullptr;
  }
  Pdev v;
  if (!EnablePdev(*p->driver, h, name, DevmodeOf(p->devmode), !ic, &v)) {
    Teardown(*p, nullptr);
    return nullptr;
  }
  TakePdev(*p, v);

  HDC hdc;
  {
    // The DC is filled in completely before PublishDc makes its handle known, all under one lock,
    // so another thread cannot find it half built.
    std::lock_guard<std::recursive_mutex> lock(ObjectsMutex());
    auto dc = NewDeviceDc();
    dc->printer = p;
    dc->external = p->surface;
    dc->dpiX = static_cast<LONG>(p->gdiInfo.ulLogPixelsX);
    dc->dpiY = static_cast<LONG>(p->gdiInfo.ulLogPixelsY);
    hdc = PublishDc(dc);
  }
  PDEVMODEW used = DevmodeOf(p->devmode);
  Event(*p, hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof(used), &used);
  return hdc;
}

// An open document is aborted, not finished. The DC is forgotten before Teardown so that no new
// call can find it while its driver is being taken down; the Claim keeps the objects alive until
// return.
BOOL DeletePrinterDc(HDC hdc, const std::shared_ptr<DcObj>&) {
  Claim c(hdc);
  if (!c) return FALSE;
  PrinterDc& p = c.p();
  Event(p, hdc, DOCUMENTEVENT_DELETEDC, 0, nullptr);
  if (p.docStarted) AbortNow(p, c.dc(), hdc);
  {
    std::lock_guard<std::recursive_mutex> lock(ObjectsMutex());
    ForgetDc(c.dc());
    c.dc().external = nullptr;
  }
  Teardown(p, &c.dc());
  {
    std::lock_guard<std::recursive_mutex> lock(ObjectsMutex());
    // Cleared again because FreePageBitmap, called by Teardown, sets external back to the device
    // surface, which is then destroyed in the same Teardown.
    c.dc().external = nullptr;
  }
  return TRUE;
}

int PrinterDeviceCaps(const DcObj& dc, int index) {
  const PrinterDc& p = *dc.printer;
  const GDIINFO& g = p.gdiInfo;
  // GDIINFO counts are unsigned and the caller gets an int, so larger values are capped:
  // 0x80000000 becomes 2147483647 and cannot turn negative.
  auto n = [](ULONG v) { return static_cast<int>(std::min<ULONG>(v, 0x7FFFFFFF)); };
  switch (index) {
    case DRIVERVERSION: return n(g.ulVersion);
    case TECHNOLOGY: return n(g.ulTechnology);
    case HORZSIZE: return n(g.ulHorzSize);
    case VERTSIZE: return n(g.ulVertSize);
    case HORZRES: return n(g.ulHorzRes);
    case VERTRES: return n(g.ulVertRes);
    case BITSPIXEL: return n(g.cBitsPixel);
    case PLANES: return n(g.cPlanes);
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    // 0 from the driver is reported as -1, as are brushes and pens, which have no fixed number.
    case NUMCOLORS: return g.ulNumColors ? n(g.ulNumColors) : -1;
    // What the engine draws for any device, and banding when the driver bands.
    case RASTERCAPS:
      return n(g.flRaster) | RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
             (p.banding ? RC_BANDING : 0);
    case TEXTCAPS: return n(g.flTextCaps);
    case ASPECTX: return n(g.ulAspectX);
    case ASPECTY: return n(g.ulAspectY);
    case ASPECTXY: return n(g.ulAspectXY);
    case LOGPIXELSX: return n(g.ulLogPixelsX);
    case LOGPIXELSY: return n(g.ulLogPixelsY);
    case SIZEPALETTE: return n(g.ulNumPalReg);
    case PHYSICALWIDTH: return g.szlPhysSize.cx;
    case PHYSICALHEIGHT: return g.szlPhysSize.cy;
    case PHYSICALOFFSETX: return g.ptlPhysOffset.x;
    case PHYSICALOFFSETY: return g.ptlPhysOffset.y;
    default: return 0;
  }
}

// ---- Brushes and drawing dispatch ----------------------------------------------------------------------------

std::unique_ptr<eng::Brush> DitherBrush(const DcObj& dc, COLORREF color) {
  if (!dc.printer || !dc.printer->driver) return nullptr;
  const PrinterDc& p = *dc.printer;
  auto dither = p.driver->Entry<PfnDitherColor>(INDEX_DrvDitherColor);
  if (!dither) return nullptr;
  LONG cx = p.devInfo.cxDither, cy = p.devInfo.cyDither;
  if (cx <= 0 || cy <= 0 || cx > 256 || cy > 256) return nullptr;
  std::vector<ULONG> cells(static_cast<std::size_t>(cx) * cy, 0);
  // Keeps the red, green and blue bytes and drops the high byte, where a COLORREF may carry
  // palette flags.
  color &= 0xFFFFFF;
  ULONG r = dither(p.dhpdev, kDitherDefault, color, cells.data());
  auto palette = eng::SurfacePalette(dc.external);
  if (r == DCR_HALFTONE) return eng::Brush::Halftone(color, p.devInfo.iDitherFormat, cx, cy, palette);
  if (r != DCR_DRIVER) return nullptr;
  // The driver's own dither: its pixel values, cell by cell.
  HBITMAP bm = EngCreateBitmap(SIZEL{cx, cy}, 0, p.devInfo.iDitherFormat, BMF_TOPDOWN, nullptr);
  if (!bm) return nullptr;
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bm));
  auto one = eng::Brush::Solid(0, 0);
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) {
      one->iSolidColor = cells[static_cast<std::size_t>(y) * cx + x];
      RECTL px{x, y, x + 1, y + 1};
      // Writes one pixel: ROP4 0xF0F0 copies the brush, whose solid colour was just set to the
      // cell's value. Going through EngBitBlt leaves the pixel packing of iDitherFormat to the
      // engine. Cells are row by row, so with cx 8 the pixel (3, 2) takes cells[19].
      EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &px, nullptr, nullptr, one.get(), nullptr, 0xF0F0);
    }
  auto brush = eng::Brush::Pattern(so, palette, palette);
  EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(bm));
  return brush;
}

namespace {

// Finds the driver's function for a drawing call, or null when the target is no engine surface,
// the surface is not hooked for this call, its device is unknown, or the table lacks the entry. In
// each case the Dev functions below use the engine's own drawing.
template <class F>
F Hook(const SURFOBJ* pso, FLONG hook, ULONG index) {
  eng::Surface* s = eng::SurfaceFromObj(pso);
  if (!s || !(s->hooks & hook)) return nullptr;
  auto dev = eng::FindDevice(pso->hdev);
  if (!dev) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(dev->Find(index)));
}

}  // namespace

// The hook is chosen by the target alone; a device surface as the source does not bring its driver
// in. The other Dev functions follow the same rule.
BOOL DevBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* rcl, POINTL* ptlSrc,
               POINTL* ptlMask, BRUSHOBJ* pbo, POINTL* ptlBrush, ROP4 rop4) {
  if (auto f = Hook<PFN_DrvBitBlt>(trg, HOOK_BITBLT, INDEX_DrvBitBlt))
    return f(trg, src, mask, pco, xlo, rcl, ptlSrc, ptlMask, pbo, ptlBrush, rop4);
  return EngBitBlt(trg, src, mask, pco, xlo, rcl, ptlSrc, ptlMask, pbo, ptlBrush, rop4);
}

BOOL DevLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* bounds,
               MIX mix) {
  if (auto f = Hook<PFN_DrvLineTo>(pso, HOOK_LINETO, INDEX_DrvLineTo)) return f(pso, pco, pbo, x1, y1, x2, y2, bounds, mix);
  return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, bounds, mix);
}

BOOL DevStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                   LINEATTRS* la, MIX mix) {
  if (auto f = Hook<PFN_DrvStrokePath>(pso, HOOK_STROKEPATH, INDEX_DrvStrokePath))
    return f(pso, ppo, pco, pxo, pbo, org, la, mix);
  return EngStrokePath(pso, ppo, pco, pxo, pbo, org, la, mix);
}

BOOL DevFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG options) {
  if (auto f = Hook<PFN_DrvFillPath>(pso, HOOK_FILLPATH, INDEX_DrvFillPath)) return f(pso, ppo, pco, pbo, org, mix, options);
  return EngFillPath(pso, ppo, pco, pbo, org, mix, options);
}

BOOL DevStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, COLORADJUSTMENT* pca,
                   POINTL* htOrg, RECTL* rclDst, RECTL* rclSrc, POINTL* ptlMask, ULONG mode) {
  if (auto f = Hook<PFN_DrvStretchBlt>(dst, HOOK_STRETCHBLT, INDEX_DrvStretchBlt))
    return f(dst, src, mask, pco, xlo, pca, htOrg, rclDst, rclSrc, ptlMask, mode);
  return EngStretchBlt(dst, src, mask, pco, xlo, pca, htOrg, rclDst, rclSrc, ptlMask, mode);
}

BOOL DevStretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, COLORADJUSTMENT* pca,
                      POINTL* htOrg, RECTL* rclDst, RECTL* rclSrc, POINTL* ptlMask, ULONG mode, BRUSHOBJ* pbo,
                      DWORD rop4) {
  if (auto f = Hook<PfnStretchBltROP>(dst, HOOK_STRETCHBLTROP, INDEX_DrvStretchBltROP))
    return f(dst, src, mask, pco, xlo, pca, htOrg, rclDst, rclSrc, ptlMask, mode, pbo, rop4);
  // The detour below is only for device surfaces with a source; bitmaps and calls without a source
  // go straight to the engine.
  if (!dst || dst->iType != STYPE_DEVICE || !src)
    return EngStretchBltROP(dst, src, mask, pco, xlo, pca, htOrg, rclDst, rclSrc, ptlMask, mode, pbo, rop4);
  // A device surface draws no stretch with a ROP itself: the source is stretched into a bitmap of
  // its own format, which is then combined with BitBlt.
  LONG w = std::abs(rclDst->right - rclDst->left), h = std::abs(rclDst->bottom - rclDst->top);
  // An empty target draws nothing and counts as success; it also keeps a bitmap of zero size from
  // being asked for.
  if (w == 0 || h == 0) return TRUE;
  HBITMAP bm = EngCreateBitmap(SIZEL{w, h}, 0, src->iBitmapFormat, BMF_TOPDOWN, nullptr);
  if (!bm) return FALSE;
  SURFOBJ* tmp = EngLockSurface(reinterpret_cast<HSURF>(bm));
  // The temporary bitmap takes the source's palette as well as its format, so the stretch needs no
  // translation and xlo can be applied unchanged in the BitBlt.
  eng::SetSurfacePalette(reinterpret_cast<HSURF>(bm), eng::SurfacePalette(src));
  LONG minX = std::min(rclDst->left, rclDst->right), minY = std::min(rclDst->top, rclDst->bottom);
  // Mirroring is done by the stretch, so the BitBlt gets a well-ordered rectangle. For rclDst
  // {100, 50, 40, 90}, w is 60, h is 40 and the minimum is (40, 50): into becomes {60, 0, 0, 40},
  // still mirrored, and target {40, 50, 100, 90}.
  RECTL into{rclDst->left - minX, rclDst->top - minY, rclDst->right - minX, rclDst->bottom - minY};
  RECTL from = *rclSrc;
  BOOL ok = EngStretchBlt(tmp, src, nullptr, nullptr, nullptr, pca, htOrg, &into, &from, nullptr, mode);
  if (ok) {
    RECTL target{minX, minY, minX + w, minY + h};
    POINTL zero{0, 0};
    // Goes through DevBitBlt so that the driver's own BitBlt hook, if any, does the combining,
    // under the caller's clip.
    ok = DevBitBlt(dst, tmp, nullptr, pco, xlo, &target, &zero, nullptr, pbo, htOrg, rop4);
  }
  EngUnlockSurface(tmp);
  EngDeleteSurface(reinterpret_cast<HSURF>(bm));
  return ok;
}

BOOL DevTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org, MIX mix) {
  if (auto f = Hook<PFN_DrvTextOut>(pso, HOOK_TEXTOUT, INDEX_DrvTextOut))
    return f(pso, pstro, pfo, pco, extra, opaque, fore, back, org, mix);
  return EngTextOut(pso, pstro, pfo, pco, extra, opaque, fore, back, org, mix);
}

}  // namespace gdi

using namespace gdi;

extern "C" {

// Swaps the PDEV for one made from a new DEVMODE, between pages only, since an open page is being
// drawn on the old surface. The new PDEV is built in full beside the old one, so a failure up to
// and including DrvResetPDEV leaves the DC working as before. A running document continues on the
// new PDEV.
HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* pdm) {
  Claim c(hdc);
  if (!c) return nullptr;
  PrinterDc& p = c.p();
  if (p.pageStarted) return Fail(ERROR_INVALID_PARAMETER, HDC{});
  if (pdm && pdm->dmSize < offsetof(DEVMODEW, dmFields)) return Fail(ERROR_INVALID_PARAMETER, HDC{});
  PDEVMODEW in = const_cast<PDEVMODEW>(pdm), given = nullptr;
  if (Event(p, hdc, DOCUMENTEVENT_RESETDCPRE, sizeof(in), &in, sizeof(given), &given) == DOCUMENTEVENT_FAILURE)
    return nullptr;
  std::vector<std::uint8_t> devmode = DriverDevmode(p.hPrinter, p.printerName, given ? given : pdm);
  Pdev fresh;
  if (!EnablePdev(*p.driver, p.hPrinter, p.printerName, DevmodeOf(devmode), !p.ic, &fresh)) return nullptr;
  // The running job moves to the new PDEV before the old one goes.
  if (auto reset = p.driver->Entry<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV))
    if (!reset(p.dhpdev, fresh.dhpdev)) {
      DWORD e = GetLastError();
      DisablePdev(*p.driver, fresh);
      return Fail(e ? e : ERROR_INVALID_PARAMETER, HDC{});
    }
  Pdev old = PdevOf(p);
  bool aborted = false;
  // The abort mark belongs to the engine's device, which is replaced here, so it is read before
  // the old device goes and set on the new one. Otherwise a cancelled job would seem to run again.
  if (auto dev = eng::FindDevice(p.hdev)) aborted = dev->aborted;
  DisablePdev(*p.driver, old);
  TakePdev(p, fresh);
  eng::SetDeviceAborted(p.hdev, aborted);
  p.devmode = std::move(devmode);
  {
    std::lock_guard<std::recursive_mutex> lock(ObjectsMutex());
    // The DC still points at the surface just destroyed until this assignment, and the new DEVMODE
    // may have changed the resolution.
    c.dc().external = p.surface;
    c.dc().dpiX = static_cast<LONG>(p.gdiInfo.ulLogPixelsX);
    c.dc().dpiY = static_cast<LONG>(p.gdiInfo.ulLogPixelsY);
  }
  PDEVMODEW used = DevmodeOf(p.devmode);
  Event(p, hdc, DOCUMENTEVENT_RESETDCPOST, sizeof(used), &used);
  return hdc;
}

// Returns the spooler's job id, or SP_ERROR. An information context, a null DOCINFO or a document
// already open is refused. docStarted is set only once the driver has accepted the document, so
// after a failure StartDoc can be called again.
int WINAPI StartDocW(HDC hdc, const DOCINFOW* pdi) {
  Claim c(hdc);
  if (!c) return SP_ERROR;
  PrinterDc& p = c.p();
  if (p.ic || p.docStarted || !pdi) return Fail(ERROR_INVALID_PARAMETER, SP_ERROR);
  DOCINFOW di = *pdi;
  // The name is cut to 1023 characters. The strings are copied because the spooler and driver
  // interfaces take writable pointers; a missing or empty datatype becomes RAW.
  std::u16string docName = di.lpszDocName ? std::u16string(di.lpszDocName).substr(0, 1023) : u"";
  std::u16string output = di.lpszOutput ? di.lpszOutput : u"";
  std::u16string datatype = di.lpszDatatype && *di.lpszDatatype ? di.lpszDatatype : u"RAW";
  DOCINFOW* pass = &di;
  if (Event(p, hdc, DOCUMENTEVENT_STARTDOCPRE, sizeof(pass), &pass) == DOCUMENTEVENT_FAILURE) return SP_ERROR;
  DOC_INFO_1W d1{docName.data(), output.empty() ? nullptr : output.data(), datatype.data()};
  DWORD job = StartDocPrinterW(p.hPrinter, 1, reinterpret_cast<LPBYTE>(&d1));
  if (!job) return SP_ERROR;
  // Clears what an earlier aborted document left behind, after the spooler has accepted the new
  // job and before DrvStartDoc, from which the driver may already write and ask whether it is
  // aborted.
  p.link->aborted = false;
  eng::SetDeviceAborted(p.hdev, false);
  ConnectLink();
  if (auto start = p.driver->Entry<PFN_DrvStartDoc>(INDEX_DrvStartDoc))
    if (!start(p.surface, docName.data(), job)) {
      DWORD e = GetLastError();
      // The spooler job already exists at this point, so it has to be dropped when the driver
      // refuses the document.
      AbortPrinter(p.hPrinter);
      return Fail(e ? e : ERROR_INVALID_PARAMETER, SP_ERROR);
    }
  p.docStarted = true;
  p.pageStarted = false;
  p.jobId = job;
  Event(p, hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof(job), &job);
  return static_cast<int>(job);
}

// Needs an open document and no open page. Once StartPagePrinter has succeeded, the failure paths
// below call EndPagePrinter, so the spooler does not keep a page the DC regards as not started.
int WINAPI StartPage(HDC hdc) {
  Claim c(hdc);
  if (!c) return SP_ERROR;
  PrinterDc& p = c.p();
  if (!p.docStarted || p.pageStarted) return Fail(ERROR_INVALID_PARAMETER, SP_ERROR);
  CheckJob(p);
  if (p.link->aborted) return Fail(ERROR_PRINT_CANCELLED, SP_ERROR);
  if (Event(p, hdc, DOCUMENTEVENT_STARTPAGE, 0, nullptr) == DOCUMENTEVENT_FAILURE) return SP_ERROR;
  if (!StartPagePrinter(p.hPrinter)) return SP_ERROR;
  if (p.banding) {
    // The whole page, in the device's format and colours, white.
    LONG w = static_cast<LONG>(std::min<ULONG>(p.gdiInfo.ulHorzRes, 0x7FFFFFFF));
    LONG h = static_cast<LONG>(std::min<ULONG>(p.gdiInfo.ulVertRes, 0x7FFFFFFF));
    // With a banding driver the application draws the page once into this bitmap, and SendBands
    // cuts it up at EndPage. It has the device surface's format and palette, so pixel values carry
    // over. DrvStartPage is not called on this path.
    p.pageBitmap = EngCreateBitmap(SIZEL{w, h}, 0, p.surface->iBitmapFormat, BMF_TOPDOWN, nullptr);
    if (!p.pageBitmap) {
      EndPagePrinter(p.hPrinter);
      return SP_ERROR;
    }
    p.pageSurface = EngLockSurface(reinterpret_cast<HSURF>(p.pageBitmap));
    auto palette = eng::SurfacePalette(p.surface);
    eng::SetSurfacePalette(reinterpret_cast<HSURF>(p.pageBitmap), palette);
    RECTL all{0, 0, w, h};
    EngEraseSurface(p.pageSurface, &all, palette->FromRgb(0xFFFFFF));
    std::lock_guard<std::recursive_mutex> lock(ObjectsMutex());
    // From here on the DC draws into the page bitmap instead of the band surface, until
    // FreePageBitmap turns it back.
    c.dc().external = p.pageSurface;
  } else if (auto start = p.driver->Entry<PFN_DrvStartPage>(INDEX_DrvStartPage)) {
    if (!start(p.surface)) {
      DWORD e = GetLastError();
      EndPagePrinter(p.hPrinter);
      return Fail(e ? e : ERROR_INVALID_PARAMETER, SP_ERROR);
    }
  }
  p.pageStarted = true;
  return 1;
}

int WINAPI EndPage(HDC hdc) {
  Claim c(hdc);
  if (!c) return SP_ERROR;
  return EndPageNow(c.p(), c.dc(), hdc);
}

// Succeeds with 1 only if the last page, the driver's DrvEndDoc and the spooler all did. The job
// is closed in the remaining cases too: a page that failed to go out makes the result SP_ERROR but
// does not keep the document open.
int WINAPI EndDoc(HDC hdc) {
  Claim c(hdc);
  if (!c) return SP_ERROR;
  PrinterDc& p = c.p();
  if (!p.docStarted) return Fail(ERROR_INVALID_PARAMETER, SP_ERROR);
  // A page still open is sent first, as the application would have.
  int page = p.pageStarted ? EndPageNow(p, c.dc(), hdc) : 1;
  if (!p.docStarted) return page;  // the abort procedure ended the document
  // Refusal by the interface DLL at this point aborts the document, so the DC is not left with a
  // job nobody ends.
  if (Event(p, hdc, DOCUMENTEVENT_ENDDOCPRE, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
    AbortNow(p, c.dc(), hdc);
    return SP_ERROR;
  }
  CheckJob(p);
  bool aborted = p.link->aborted;
  BOOL ok = TRUE;
  // DrvEndDoc is called for a cancelled job too, with ED_ABORTDOC, so the driver can release what
  // it holds for the document.
  if (auto end = p.driver->Entry<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) ok = end(p.surface, aborted ? ED_ABORTDOC : 0);
  // Read at once, as the spooler calls and the event that follow may change it.
  DWORD e = GetLastError();
  if (aborted) AbortPrinter(p.hPrinter);
  BOOL closed = EndDocPrinter(p.hPrinter);
  p.docStarted = false;
  p.jobId = 0;
  Event(p, hdc, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr);
  if (aborted) return Fail(ERROR_PRINT_CANCELLED, SP_ERROR);
  if (!ok || page <= 0) return Fail(e ? e : ERROR_WRITE_FAULT, SP_ERROR);
  return closed ? 1 : SP_ERROR;
}

int WINAPI AbortDoc(HDC hdc) {
  Claim c(hdc);
  if (!c) return SP_ERROR;
  PrinterDc& p = c.p();
  if (!p.docStarted) return Fail(ERROR_INVALID_PARAMETER, SP_ERROR);
  AbortNow(p, c.dc(), hdc);
  return 1;
}

// The procedure is called at the end of each page by EndPageNow. Null removes it.
int WINAPI SetAbortProc(HDC hdc, ABORTPROC proc) {
  Claim c(hdc);
  if (!c) return SP_ERROR;
  c.p().abortProc = proc;
  return 1;
}

// Returns 0 when the driver has no DrvEscape, meaning not supported, and -1 on an error. The
// interface DLL sees the escape before the driver and can stop it.
int WINAPI ExtEscape(HDC hdc, int esc, int cjIn, LPCSTR in, int cjOut, LPSTR out) {
  Claim c(hdc);
  if (!c) return -1;
  PrinterDc& p = c.p();
  if (cjIn < 0 || cjOut < 0 || (cjIn > 0 && !in)) return Fail(ERROR_INVALID_PARAMETER, -1);
  DOCEVENT_ESCAPE ev{esc, cjIn, const_cast<char*>(in)};
  if (Event(p, hdc, DOCUMENTEVENT_ESCAPE, sizeof(ev), &ev, static_cast<ULONG>(cjOut), out) == DOCUMENTEVENT_FAILURE)
    return -1;
  auto escape = p.driver->Entry<PFN_DrvEscape>(INDEX_DrvEscape);
  if (!escape) return Fail(ERROR_NOT_SUPPORTED, 0);
  ULONG r = escape(p.EscapeSurface(), static_cast<ULONG>(esc), static_cast<ULONG>(cjIn), const_cast<char*>(in),
                   static_cast<ULONG>(cjOut), out);
  // DDI_ERROR is the driver's failure value and has to be tested before the cap, which would make
  // a large positive number of it.
  return r == DDI_ERROR ? -1 : static_cast<int>(std::min<ULONG>(r, 0x7FFFFFFF));
}

int WINAPI Escape(HDC hdc, int esc, int cjIn, LPCSTR in, LPVOID out) {
  // The escapes GDI answers itself; the rest go to the driver.
  switch (esc) {
    case NEWFRAME: {
      int r = EndPage(hdc);
      // The next page is started only if the current one went out; otherwise the error from
      // EndPage is returned as it is.
      return r > 0 ? StartPage(hdc) : r;
    }
    case STARTDOC: {
      // The name is bounded by cjIn, as the caller need not terminate it.
      std::u16string name = Widen(in, cjIn > 0 ? static_cast<std::size_t>(cjIn) : 0);
      DOCINFOW di{sizeof(DOCINFOW), name.c_str(), nullptr, nullptr, 0};
      return StartDocW(hdc, &di);
    }
    case ENDDOC: return EndDoc(hdc);
    case ABORTDOC: return AbortDoc(hdc);
    case SETABORTPROC: return SetAbortProc(hdc, reinterpret_cast<ABORTPROC>(const_cast<char*>(in)));
    case QUERYESCSUPPORT: {
      if (cjIn < static_cast<int>(sizeof(int)) || !in) return Fail(ERROR_INVALID_PARAMETER, 0);
      int asked;
      // Copied bytewise because the caller's buffer need not be aligned for an int.
      std::memcpy(&asked, in, sizeof(asked));
      switch (asked) {
        case NEWFRAME:
        case STARTDOC:
        case ENDDOC:
        case ABORTDOC:
        case SETABORTPROC:
        case QUERYESCSUPPORT:
        case GETPHYSPAGESIZE:
        case GETPRINTINGOFFSET:
        case GETSCALINGFACTOR: return 1;
        // Other numbers are the driver's to answer, through the same QUERYESCSUPPORT escape.
        default: return ExtEscape(hdc, QUERYESCSUPPORT, cjIn, in, 0, nullptr);
      }
    }
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET:
    case GETSCALINGFACTOR: {
      if (!out) return Fail(ERROR_INVALID_PARAMETER, 0);
      // GETSCALINGFACTOR keeps this zero point: the factors are exponents of two, so 0 means a
      // scale of 1 on both axes. The claim below is still taken, so a bad handle returns 0.
      POINT pt{0, 0};
      {
        Claim c(hdc);
        if (!c) return 0;
        const GDIINFO& g = c.p().gdiInfo;
        if (esc == GETPHYSPAGESIZE) pt = POINT{g.szlPhysSize.cx, g.szlPhysSize.cy};
        if (esc == GETPRINTINGOFFSET) pt = POINT{g.ptlPhysOffset.x, g.ptlPhysOffset.y};
      }
      std::memcpy(out, &pt, sizeof(pt));
      return 1;
    }
    // Escape has no parameter for the size of the output buffer, so cjOut is passed as 0.
    default: return ExtEscape(hdc, esc, cjIn, in, 0, static_cast<LPSTR>(out));
  }
}

}  // extern "C"
