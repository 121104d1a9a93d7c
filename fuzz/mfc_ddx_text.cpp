// What a user types into a dialog's fields, read back by the class library's data exchange (text,
// numbers, length checks) and taken apart with CString's operations.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "mfc/all.h"
#include "plat/machine.h"
#include "plat/ui_test.h"

namespace {

class CFields : public CWnd {
 public:
  CString text;
  int number = 0;
  UINT count = 0;
  WCHAR fixed[16] = {};
  BOOL Exchange(bool save) { return UpdateData(save ? TRUE : FALSE); }

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1, text);
    DDV_MaxChars(dx, text, 40);
    DDX_Text(dx, 2, number);
    DDV_MinMaxInt(dx, number, -5, 5000);
    DDX_Text(dx, 3, count);
    DDX_Text(dx, 4, fixed, 16);
  }
};

CFields* g_fields = nullptr;
std::string g_machine;

void RemoveMachine() {
  std::error_code ec;
  std::filesystem::remove_all(g_machine, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz_mfc_XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  g_machine = tmpl;
  atexit(RemoveMachine);
  plat::UseMachine(tmpl);
  g_fields = new CFields;
  if (!g_fields->CreateEx(0, nullptr, u"Fields", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr)) abort();
  for (int id = 1; id <= 4; ++id)
    if (!CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 20 * id, 100, 18, g_fields->m_hWnd,
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr))
      abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string typed;
  for (size_t i = 0; i + 1 < size; i += 2) typed.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  // Four fields separated by U+0001.
  size_t start = 0;
  for (int id = 1; id <= 4; ++id) {
    size_t end = typed.find(u'\x01', start);
    std::u16string field = typed.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    SetDlgItemTextW(g_fields->m_hWnd, id, field.c_str());
    start = end == std::u16string::npos ? typed.size() : end + 1;
  }
  plat::ui::AnswerMessageBox(IDOK);
  if (g_fields->Exchange(true)) g_fields->Exchange(false);
  plat::ui::ClearMessageBoxAnswers();
  plat::ui::ClearMessageBoxes();

  CString s(typed);
  int pos = 0;
  for (CString token = s.Tokenize(u" ,;", pos); pos >= 0; token = s.Tokenize(u" ,;", pos)) token.Trim();
  CString copy = s;
  copy.Replace(u"%Text%", u"heading");
  copy.Replace(u"\\n", u"\n");
  copy.Remove(u'\0');
  int n = s.GetLength();
  (void)s.Mid(n / 3, n).Left(n / 2).Right(n / 4).Find(u"a", n / 5);
  (void)s.CompareNoCase(copy);
  CString formatted;
  formatted.Format(u"%s|%d", s.GetString(), n);
  return 0;
}
