// vxprintfile: prints an image (PNG, PBM, PGM) or a text file to a printer of the machine through a
// printer DC, as a Windows application does, with DEVMODE settings from its command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vxprintfile {

// A decoded image: rows top to bottom, channels bytes per pixel (1 gray, 3 red-green-blue).
struct Image {
  std::uint32_t width = 0, height = 0;
  int channels = 1;
  std::vector<std::uint8_t> pixels;
};

// Images larger than this many pixels (or wider or taller than kMaxSide) are refused before any
// pixel memory is taken; a caller may ask for a lower limit.
constexpr std::uint64_t kMaxPixels = 100'000'000;
constexpr std::uint32_t kMaxSide = 30'000;

// PNG (any colour type; transparency laid on white) and the PBM and PGM formats (P1, P2, P4, P5;
// 16-bit samples included). False with a sentence saying what is wrong.
bool ReadImage(const std::uint8_t* data, std::size_t size, Image* out, std::string* error,
               std::uint64_t maxPixels = kMaxPixels);
// Whether the bytes start like one of those images.
bool LooksLikeImage(const std::uint8_t* data, std::size_t size);

struct Options {
  std::string machine;  // a machine folder to use instead of this process's
  std::string printer;  // empty: the default printer
  std::string file;
  std::string output;  // DOCINFO's output file
  std::string title;
  int copies = 0;      // 0: as the printer's DEVMODE has it
  int collate = -1;    // -1 as it is, 0 off, 1 on
  int paper = 0;       // DMPAPER code
  int orientation = 0;
  int duplex = 0;      // DMDUP code
  int quality = 0;     // dmPrintQuality
  int kind = 0;        // 0 by the file's contents, 1 image, 2 text
  std::vector<std::pair<std::string, long>> privateFields;  // driver fields by name
};

// The command line after the program's name. False with the reason.
bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error);
std::string Usage();

// Prints the file; messages go to err. The exit code: 0 printed, 1 bad arguments, 2 unreadable
// input, 3 the printer refused.
int Print(const Options& options, std::ostream& err);

}  // namespace vxprintfile
