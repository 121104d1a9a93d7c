// The common dialogs without a display: each is recorded and answered from the test's script.
#include <deque>
#include <mutex>
#include <optional>

#include "plat/ui_test.h"
#include "platform/user/user_internal.h"
#include "win/commdlg.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace plat::ui {

namespace {

// One mutex guards all four containers. Answers are queues, used up from the front by one dialog
// each; records pile up until they are cleared.
struct Log {
  std::mutex mutex;
  std::vector<FileDialogRecord> files;
  std::deque<std::u16string> fileAnswers;
  std::vector<ColorDialogRecord> colors;
  // An empty optional is a scripted cancel. It needs its own value because 0 is a valid colour,
  // black; for files the empty path does that job.
  std::deque<std::optional<COLORREF>> colorAnswers;
};
// Never deleted, so a dialog call made while static objects are being destroyed still finds a live
// log.
Log& TheLog() {
  static auto* log = new Log;
  return *log;
}

// Kept per thread, so a failed dialog on one thread does not change what CommDlgExtendedError
// reports on another.
thread_local DWORD t_error = 0;

BOOL Fail(DWORD error) {
  t_error = error;
  return FALSE;
}

// The owner's top-level window is disabled while the dialog runs.
class Modal {
 public:
  explicit Modal(HWND owner) {
    if (owner && IsWindow(owner)) {
      root_ = GetAncestor(owner, GA_ROOT);
      // root_ is kept only when this object did the disabling. A window that was already disabled,
      // by an outer dialog for example, is therefore not enabled too early by the destructor.
      if (root_ && IsWindowEnabled(root_)) EnableWindow(root_, FALSE);
      else root_ = nullptr;
    }
  }
  ~Modal() {
    if (root_ && IsWindow(root_)) EnableWindow(root_, TRUE);
  }
  Modal(const Modal&) = delete;
  Modal& operator=(const Modal&) = delete;

 private:
  HWND root_ = nullptr;
};

// With folder false, anything that exists will do, a directory included; with folder true it must
// be a directory.
bool Exists(const std::u16string& path, bool folder) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  return !folder || (a & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL FileDialog(LPOPENFILENAMEW o, bool save) {
  // Cleared first, so that FALSE with an error of 0 means a cancel and FALSE with any other value
  // means a failure.
  t_error = 0;
  // The shorter structure size is accepted as well; none of the fields that only the longer one
  // has are used below.
  if (!o || (o->lStructSize != sizeof(OPENFILENAMEW) && o->lStructSize != OPENFILENAME_SIZE_VERSION_400W))
    return Fail(CDERR_STRUCTSIZE);
  if (!o->lpstrFile || !o->nMaxFile || (o->hwndOwner && !IsWindow(o->hwndOwner))) return Fail(CDERR_INITIALIZATION);
  if (o->Flags & OFN_ENABLEHOOK) return Fail(CDERR_NOHOOK);
  if (o->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE)) return Fail(CDERR_NOTEMPLATE);
  FileDialogRecord rec;
  rec.owner = o->hwndOwner;
  rec.save = save;
  if (o->lpstrTitle) rec.title = o->lpstrTitle;
  if (o->lpstrFilter) {
    // Pairs of texts, each ended by a null, the list by a second null.
    for (LPCWSTR p = o->lpstrFilter; *p; p += std::char_traits<char16_t>::length(p) + 1) {
      // "Text\0*.txt\0\0" is recorded as "Text|*.txt|", with a bar after each text, the last one
      // included.
      rec.filter += p;
      rec.filter += u'|';
    }
  }
  rec.filterIndex = o->nFilterIndex;
  if (o->lpstrInitialDir) rec.initialDir = o->lpstrInitialDir;
  // Bounded by nMaxFile, so a buffer without a closing null is not read past its end.
  for (DWORD i = 0; i < o->nMaxFile && o->lpstrFile[i]; ++i) rec.initialFile.push_back(o->lpstrFile[i]);
  rec.flags = o->Flags;
  std::u16string answer;
  {
    // Declared before the lock, so the mutex is released before the owner is enabled again.
    // EnableWindow sends messages to the owner, whose procedure may call back into this log, and
    // the mutex is not recursive.
    Modal modal(o->hwndOwner);
    Log& log = TheLog();
    std::lock_guard lock(log.mutex);
    if (!log.fileAnswers.empty()) {
      answer = std::move(log.fileAnswers.front());
      log.fileAnswers.pop_front();
    }
  }
  std::size_t slash = answer.find_last_of(u"\\/");
  std::u16string folder = slash == std::u16string::npos ? std::u16string() : answer.substr(0, slash);
  if (!answer.empty()) {
    // A scripted path that fails the check turns into a cancel, with no error code. A bare file
    // name has no folder, so OFN_PATHMUSTEXIST does not test it.
    if ((o->Flags & OFN_FILEMUSTEXIST) && !Exists(answer, false)) answer.clear();
    else if ((o->Flags & OFN_PATHMUSTEXIST) && !folder.empty() && !Exists(folder, true)) answer.clear();
  }
  // Recorded after the checks, so a rejected path appears as empty. An answer too long for the
  // buffer is still recorded in full, although the call then fails.
  rec.answer = answer;
  {
    Log& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.files.push_back(rec);
  }
  if (answer.empty()) return FALSE;
  if (answer.size() + 1 > o->nMaxFile) {
    // The size needed, in characters, in the first WORD of the buffer.
    if (o->nMaxFile >= 1) o->lpstrFile[0] = static_cast<WCHAR>(std::min<std::size_t>(answer.size() + 1, 0xFFFF));
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::copy(answer.begin(), answer.end(), o->lpstrFile);
  o->lpstrFile[answer.size()] = 0;
  std::size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
  std::size_t dot = answer.find_last_of(u'.');
  // For "C:\docs\a.txt" the last slash is at 7 and the dot at 9, giving a file offset of 8 and an
  // extension offset of 10. A dot that occurs only in a folder name lies before nameAt and gives
  // 0.
  o->nFileOffset = static_cast<WORD>(nameAt);
  o->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= nameAt ? dot + 1 : 0);
  if (o->lpstrFileTitle && o->nMaxFileTitle) plat::user::CopyText(std::u16string_view(answer).substr(nameAt), o->lpstrFileTitle,
                                                      static_cast<int>(o->nMaxFileTitle));
  if (o->lpstrFilter && o->nFilterIndex == 0) o->nFilterIndex = 1;
  // Changes the current directory of the whole process, so later relative paths resolve against
  // the chosen folder unless OFN_NOCHANGEDIR is set.
  if (!(o->Flags & OFN_NOCHANGEDIR) && !folder.empty()) SetCurrentDirectoryW(folder.c_str());
  return TRUE;
}

}  // namespace

std::vector<FileDialogRecord> FileDialogs() {
  std::lock_guard lock(TheLog().mutex);
  return TheLog().files;
}

// Drops unused answers too, so they cannot reach a later dialog.
void ClearFileDialogs() {
  std::lock_guard lock(TheLog().mutex);
  TheLog().files.clear();
  TheLog().fileAnswers.clear();
}

void AnswerFileDialog(std::u16string path) {
  std::lock_guard lock(TheLog().mutex);
  TheLog().fileAnswers.push_back(std::move(path));
}

std::vector<ColorDialogRecord> ColorDialogs() {
  std::lock_guard lock(TheLog().mutex);
  return TheLog().colors;
}

void ClearColorDialogs() {
  std::lock_guard lock(TheLog().mutex);
  TheLog().colors.clear();
  TheLog().colorAnswers.clear();
}

void AnswerColorDialog(COLORREF color) {
  std::lock_guard lock(TheLog().mutex);
  // Keeps the three colour bytes: 0xFF102030 is queued as 0x00102030.
  TheLog().colorAnswers.push_back(color & 0x00FFFFFF);
}

void CancelColorDialog() {
  std::lock_guard lock(TheLog().mutex);
  TheLog().colorAnswers.push_back(std::nullopt);
}

}  // namespace plat::ui

using namespace plat::ui;

extern "C" {

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW o) { return FileDialog(o, false); }
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW o) { return FileDialog(o, true); }

BOOL WINAPI ChooseColorW(LPCHOOSECOLORW c) {
  t_error = 0;
  if (!c || c->lStructSize != sizeof(CHOOSECOLORW)) return Fail(CDERR_STRUCTSIZE);
  if (!c->lpCustColors || (c->hwndOwner && !IsWindow(c->hwndOwner))) return Fail(CDERR_INITIALIZATION);
  if (c->Flags & CC_ENABLEHOOK) return Fail(CDERR_NOHOOK);
  if (c->Flags & (CC_ENABLETEMPLATE | CC_ENABLETEMPLATEHANDLE)) return Fail(CDERR_NOTEMPLATE);
  ColorDialogRecord rec;
  rec.owner = c->hwndOwner;
  rec.initial = (c->Flags & CC_RGBINIT) ? c->rgbResult : RGB(0, 0, 0);
  rec.flags = c->Flags;
  // The caller's array must hold 16 colours; it is copied here and not written to.
  rec.custom.assign(c->lpCustColors, c->lpCustColors + 16);
  std::optional<COLORREF> answer;
  {
    Modal modal(c->hwndOwner);
    std::lock_guard lock(TheLog().mutex);
    if (!TheLog().colorAnswers.empty()) {
      answer = TheLog().colorAnswers.front();
      TheLog().colorAnswers.pop_front();
    }
  }
  rec.chosen = answer.has_value();
  // A cancel and a choice of black both record 0; chosen tells them apart.
  rec.answer = answer.value_or(0);
  {
    std::lock_guard lock(TheLog().mutex);
    TheLog().colors.push_back(rec);
  }
  // On a cancel, scripted or from an empty queue, rgbResult keeps the caller's value.
  if (!answer) return FALSE;
  c->rgbResult = *answer;
  return TRUE;
}

DWORD WINAPI CommDlgExtendedError() { return t_error; }

}  // extern "C"
