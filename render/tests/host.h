// The tests' stand-in for GDI and the spooler around the graphics DLL: it enables the driver
// through its DDI table, creates the engine device, the PDEV and the surface, and takes the
// printer's writes (EngWritePrinter) and the job's abort state (EngCheckAbort) through the
// engine's printer link.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/engine.h"
#include "render/hooks.h"
#include "render/job.h"
#include "render/pdev.h"
#include "shared/devmode.h"
#include "win/ddi.h"

namespace rendertest {

// What the spooler does with the job's writes; refusals and cuts are counted by WritePrinter call.
struct FakeSpooler {
  std::vector<uint8_t> bytes;
  int calls = 0;
  int refuseFrom = -1;   // calls refuseFrom .. refuseFrom + refuseCount - 1 take nothing and fail
  int refuseCount = 0;
  int cutAt = -1;        // this call takes half its bytes
  bool cutSucceeds = false;  // and answers TRUE instead of FALSE
  bool aborted = false;
};

// Installs the printer link for the life of the object.
class SpoolerLink {
 public:
  SpoolerLink();
  ~SpoolerLink();
  FakeSpooler spooler;   // of TestPrinter()
  FakeSpooler second;    // of TestPrinter(2)
};

// A small custom paper keeps pages quick to encode: 76.2 x 127 mm, a printable area of
// 1568 x 2784 pixels.
std::unique_ptr<DriverDevmode> SmallPageDevmode();

inline HANDLE TestPrinter(int n = 1) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7000 + n)); }

// One printer device context: enabled driver, PDEV and surface, deleted at the end of its scope.
class Device {
 public:
  explicit Device(DriverDevmode* dm, HANDLE printer = TestPrinter());
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  PDEV* pdev() const { return reinterpret_cast<PDEV*>(dhpdev_); }
  DHPDEV dhpdev() const { return dhpdev_; }
  SURFOBJ* so() const { return so_; }
  HDEV hdev() const { return hdev_; }
  void Disable();  // DrvDisableSurface and DrvDisablePDEV now

  // A black mark of page number k (1..40): a bar at rows 50k .. 50k + 19, columns 100 .. 299.
  BOOL DrawMark(int k);
  // DrvStartPage, the mark, DrvSendPage.
  BOOL PrintPage(int k);

 private:
  HDEV hdev_ = nullptr;
  DHPDEV dhpdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* so_ = nullptr;
};


// The stream as the printer simulator reads it.
struct Printed {
  bool sound = false;
  std::string fault;
  bool emptyDocument = false;
  std::vector<int> marks;  // per page: k, -k when turned by 180 degrees, 0 for a white page
  std::vector<uint32_t> copies;
  std::vector<uint32_t> sides;
  std::vector<uint32_t> sideBreaksAfter;
};
Printed ReadPrinted(const std::vector<uint8_t>& bytes);

// Files the job left in the user's temporary folder.
std::vector<std::u16string> TempFiles();

}  // namespace rendertest
