// Any text as what a user types into the pages' number and name fields: the number tests, the
// trimming, the reserved-character cleaning and the live checks of integer and decimal fields with
// and without the decimal comma. Nothing may be read or written beyond the texts, the cleaned name
// holds no reserved character, and a live check leaves the field with a text it accepts.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "plat/machine.h"
#include "ui/ControlWrappers.h"
#include "ui/LanguageSelect.h"
#include "ui/PageHelpers.h"
#include "win/user.h"

namespace {

HWND Field() {
  static HWND field = [] {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "vx_fuzz_ui_typed_text";
    plat::CreateMachine(root);
    plat::UseMachine(root);
    return CreateWindowExW(0, u"Edit", u"", WS_POPUP | ES_AUTOHSCROLL, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                           nullptr);
  }();
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  std::u16string text((size - 1) / 2, u'\0');
  std::memcpy(text.data(), data + 1, text.size() * 2);
  text = text.substr(0, text.find(u'\0'));
  if (text.size() > 300) text.resize(300);

  std::u16string work = text;
  TrimBlanks(work.data());
  const std::u16string trimmed = work.c_str();
  IsSignedInteger(trimmed.c_str());
  IsUnsignedInteger(trimmed.c_str());
  if (IsDecimalNumber(trimmed.c_str()) && CountDecimals(trimmed.c_str()) > static_cast<int>(trimmed.size())) __builtin_trap();
  std::u16string name = text;
  StripReservedChars(name.data());
  if (!HasNoReservedChars(name.c_str())) __builtin_trap();

  IntegerEdit integer;
  integer.Signed = flags & 1;
  integer.Minimum = (flags & 2) ? 24.99999f : -90.0001f;
  integer.Maximum = (flags & 2) ? 400.0f : 90.0001f;
  integer.MaxLength = 1 + (flags >> 4);
  std::u16string parsed = text;
  int value = 0;
  ParseIntegerText(&integer, &value, parsed.data());

  DecimalCommaUi = (flags & 4) ? 1 : 0;
  HWND field = Field();
  if (!field) return 0;
  // The wrappers find their window through their dialog; an edit of its own stands in for both.
  struct Bound : IntegerEdit {
    void Bind(HWND w) { window_ = w; }
  } live;
  live.Signed = integer.Signed;
  live.Minimum = integer.Minimum;
  live.Maximum = integer.Maximum;
  live.MaxLength = integer.MaxLength;
  live.Decimals = (flags >> 3) & 3;
  live.Bind(field);
  SetWindowTextW(field, text.c_str());
  CheckIntegerInput(&live);
  live.Validate();
  SetWindowTextW(field, text.c_str());
  CheckDecimalInput(&live);
  float decimal = 0;
  GetDecimalValue(&live, &decimal);
  DecimalCommaUi = 0;
  return 0;
}
