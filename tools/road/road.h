// vxroad: the road of one print job on a simulated machine. Setup leaves the machine as the
// installer would (the driver's files and the language monitor copied and added, a port to the
// printer, the printer queue, the product key's language); Print prints the project's sample
// document (data/road) from an application through a printer DC with the chosen settings.
#pragma once

#include <string>
#include <string_view>

namespace road {

inline constexpr const char16_t* kPrinterName = u"Varnex V7200 Series";

struct SetupOptions {
  std::string package;        // the staged media's folder (its x64 holds the 64-bit files)
  std::string tcp;            // "HOST:PORT" of a raw TCP printer, or empty
  unsigned usb = 0;           // the USB port number of a USB printer, or 0
  std::string language = "English";
};

struct PrintOptions {
  std::string data;  // the folder with sample.txt and photo.pgm
  int copies = 1;
  bool collate = false;
  bool reverse = false;
  bool manualDuplex = false;
  int quality = 600;
  int pagesPerSheet = 1;
  bool poster = false;
  bool watermark = false;
  std::u16string printer;  // the queue; empty: kPrinterName
};

// On the current machine; 0 when done, else an exit code with the reason on standard error.
// Setup also logs the user on: the desktop shell runs until LogOff.
int Setup(const SetupOptions& options);
int Print(const PrintOptions& options);
// Waits until the printer's queue is empty and no status program runs any more (at most the given
// milliseconds of the machine's clock); 0 when idle.
int WaitUntilIdle(unsigned milliseconds, std::u16string_view printer = kPrinterName);
int LogOff();

}  // namespace road
