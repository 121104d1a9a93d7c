// The printers the spooler lists, with any names, ports and drivers, against any models of the
// configuration: every row's texts fit their widths and name a printer whose driver begins with a
// model's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "setup/uninstallui/UninstallPages.h"

namespace {

BOOL AnyPrinter(LPWSTR) { return TRUE; }

template <std::size_t N>
bool Terminated(const WCHAR (&text)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (!text[i]) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Texts separated by zero characters: the models' names up to an empty text, then printers as
  // triples of name, port and driver.
  std::vector<std::u16string> texts(1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) texts.emplace_back();
    else texts.back() += c;
  }
  std::vector<ModelRecord> models;
  std::size_t at = 0;
  for (; at < texts.size() && !texts[at].empty() && models.size() < 8; ++at) {
    ModelRecord model{};
    texts[at].copy(model.name, std::min<std::size_t>(texts[at].size(), 255));
    models.push_back(model);
  }
  ++at;
  std::vector<PRINTER_INFO_2W> printers;
  for (; at + 2 < texts.size() && printers.size() < 32; at += 3) {
    PRINTER_INFO_2W p{};
    p.pPrinterName = texts[at].data();
    p.pPortName = texts[at + 1].data();
    p.pDriverName = texts[at + 2].data();
    printers.push_back(p);
  }
  std::vector<InstalledPrinterRow> rows =
      FamilyPrinterRows(printers.data(), static_cast<DWORD>(printers.size()), models, AnyPrinter);
  if (rows.size() > printers.size() * models.size()) std::abort();
  for (const InstalledPrinterRow& row : rows) {
    if (!Terminated(row.printerName) || !Terminated(row.portName) || !Terminated(row.driverName)) std::abort();
    bool family = false;
    for (const ModelRecord& model : models) {
      std::u16string name = model.name, driver = row.driverName;
      family |= !name.empty() && driver.compare(0, name.size(), name) == 0;
    }
    if (!family) std::abort();
  }
  return 0;
}
