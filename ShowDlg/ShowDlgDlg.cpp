/*
 * Runs one printer's pop-up from the status data file to the screen. OnInitDialog decides whether
 * there is anything to show, fills the fixed texts, loads the movie and then calls RefreshPopup,
 * which reads the printer's keys afresh and updates the status texts and, on request, the
 * animation. Messages from the monitor come back to RefreshPopup or end the dialog. The last texts
 * set are kept, so that a refresh touches only the controls whose text differs.
 */
#include "ShowDlg/ShowDlgDlg.h"

#include "ShowDlg/PopupStatus.h"
#include "mfc/app.h"
#include "mfc/ddx.h"
#include "mfc/gdi.h"
#include "shared/status/DataFile.h"
#include "shared/status/Messages.h"
#include "shared/status/Skin.h"
#include "win/crt.h"
#include "win/kernel.h"
#include "win/shell.h"
#include "win/user.h"

bool CShowDlgDlg::percentSignFirst = false;

namespace {

constexpr int kAnimationId = 1018;

void LoadText(UINT id, LPWSTR text, int cch) {
  // Id 0 stands for no text, and the buffer is emptied first so that it is a valid string even
  // when nothing is loaded.
  text[0] = 0;
  if (id) LoadStringW(AfxGetResourceHandle(), id, text, cch);
}

}  // namespace

BEGIN_MESSAGE_MAP(CShowDlgDlg, CDialog)
  ON_MESSAGE(WM_SD_REFRESH, &CShowDlgDlg::OnSdRefresh)
  ON_MESSAGE(WM_SD_CLOSE, &CShowDlgDlg::OnSdClose)
  ON_BN_CLICKED(1016, &CShowDlgDlg::OnCloseButton)
  ON_BN_CLICKED(1113, &CShowDlgDlg::OnCloseButton)
  ON_BN_CLICKED(1015, &CShowDlgDlg::OnMinimizeButton)
  ON_BN_CLICKED(1017, &CShowDlgDlg::OnNothing)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_NCHITTEST()
  ON_WM_HELPINFO()
END_MESSAGE_MAP()

CShowDlgDlg::CShowDlgDlg(LPCWSTR printerName, CWnd* parent) : CDialog(103, parent) {
  StringCchCopyW(printer_, 260, printerName ? printerName : u"");
}

void CShowDlgDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kAnimationId, animation_);
  DDX_Control(dx, 1024, link_);
}

BOOL CShowDlgDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
  SetIcon(icon, TRUE);
  SetIcon(icon, FALSE);

  WCHAR caption[MAX_PATH] = {}, suffix[128] = {};
  StringCchCopyW(caption, MAX_PATH, printer_);
  LoadText(1014, suffix, 128);
  StringCchCatW(caption, MAX_PATH, suffix);
  SetWindowText(caption);

  InitDataFilePath(FALSE);
  StringCchCopyW(dataFile_, MAX_PATH, DataFilePath);
  // The last error is cleared so that an older one is not taken for a failure of this read; a
  // failed read is tried once more.
  SetLastError(0);
  UINT status = ReadDataNumber(printer_, u"Status");
  if (GetLastError() != 0) status = ReadDataNumber(printer_, u"Status");
  // Nothing to tell: the monitor is not to start this pop-up again for the same status.
  if (status == 0 || (status == 128 && ReadDataNumber(printer_, u"TonerLow") == 0)) {
    WriteShowDlgAgain(printer_, dataFile_);
    EndDialog(IDCANCEL);
  }

  WCHAR text[256];
  LoadText(1005, text, 256);
  SetDlgItemText(1005, text);
  LoadText(1009, text, 256);
  SetDlgItemText(1009, text);
  LoadText(1010, text, 256);
  SetDlgItemText(1023, text);
  LoadText(1011, text, 256);
  link_.SetLink(text);
  if (close_.SubclassDlgItem(1113, this)) close_.LoadBitmaps(135, 137, 136);
  if (minimize_.SubclassDlgItem(1015, this)) minimize_.LoadBitmaps(147, 146, 146);
  if (closeBottom_.SubclassDlgItem(1016, this)) closeBottom_.LoadBitmaps(145, 144, 144);
  none_.SubclassDlgItem(1017, this);

  WCHAR program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (WCHAR* slash = wcsrchr(program, u'\\')) slash[1] = 0;
  StringCchCopyW(movie_, MAX_PATH, program);
  const WCHAR* file = u"vx7200sm.swf";
  if (wcsstr(printer_, u"V7200")) file = u"vx7200sm.swf";
  else if (wcsstr(printer_, u"V7400")) file = u"vx7400sm.swf";
  StringCchCatW(movie_, MAX_PATH, file);
  // Without a movie the status texts, the placement and the slide are all skipped, and MovieLoaded
  // gives an empty string.
  if (!PathFileExistsW(movie_)) {
    movie_[0] = 0;
    return FALSE;
  }
  // The movie has to be loaded before RefreshPopup, which plays it and calls into it.
  animation_.LoadMovie(0, movie_);
  RefreshPopup(true);

  // Places the window at the lower right of the work area, 2 pixels from its right edge: with
  // work.right = 1920 and a width of 300, left is 1618 and the window ends at 1918.
  RECT work{}, window{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(&window);
  ::SetWindowPos(m_hWnd, nullptr, work.right - 2 - (window.right - window.left), work.bottom - (window.bottom - window.top),
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  AnimateWindow(m_hWnd, 200, AW_SLIDE | AW_VER_NEGATIVE);
  if (link_.m_hWnd) {
    RECT linkRect;
    link_.GetWindowRect(&linkRect);
    ScreenToClient(&linkRect);
    InvalidateRect(&linkRect);
  }
  Invalidate();
  return TRUE;
}

void CShowDlgDlg::SetIfChanged(int id, LPCWSTR text, LPWSTR last, size_t cch) {
  // last starts empty, so an empty text on the first refresh leaves the control as it is.
  if (lstrcmpW(text, last) == 0) return;
  SetDlgItemText(id, text);
  StringCchCopyW(last, cch, text);
  // The area is invalidated in the dialog, not in the control, because the dialog paints the
  // background behind the text; hence the conversion to its client coordinates.
  if (HWND control = ::GetDlgItem(m_hWnd, id)) {
    RECT r;
    ::GetWindowRect(control, &r);
    ScreenToClient(&r);
    InvalidateRect(&r);
  }
}

// With play false only the texts are updated; the movie and the request count stay as they are.
void CShowDlgDlg::RefreshPopup(bool play) {
  const UINT status = ReadDataNumber(printer_, u"Status");
  const UINT valueCode = ReadDataNumber(printer_, u"ValueCode");
  const bool tonerLow = ReadDataNumber(printer_, u"TonerLow") == 1;
  PopupContent content = ChoosePopupContent(status, valueCode, tonerLow);

  title_[0] = detail_[0] = 0;
  LoadText(content.title, title_, 256);
  if (content.fatalCode) {
    WCHAR code[16];
    // At least three digits: value code 5 is appended as (005).
    StringCchPrintfW(code, 16, u"(%.3d)", static_cast<int>(valueCode));
    StringCchCatW(title_, 256, code);
  }
  LoadText(content.detail, detail_, 1024);
  if (content.tonerLowTexts) {
    WCHAR extra[256];
    LoadText(1061, extra, 256);
    StringCchCatW(title_, 256, extra);
    LoadText(1062, extra, 256);
    StringCchCatW(detail_, 1024, extra);
  }
  SetIfChanged(1019, title_, lastTitle_, 256);
  SetIfChanged(1020, detail_, lastDetail_, 1024);

  WCHAR remain[128] = {}, unknown[128] = {};
  ReadDataText(printer_, u"TonerRemain", remain, 128);
  LoadText(1012, unknown, 128);
  BuildTonerText(status, valueCode, remain, percentSignFirst, unknown, toner_, 128);
  SetIfChanged(1021, toner_, lastToner_, 128);
  SetIfChanged(1022, printer_, lastPrinter_, 128);

  if (play) {
    animation_.SetFocus();
    // Carries out pending repaints now, so that the new texts are painted before the calls into
    // the movie.
    UpdateWindow();
    animation_.Play();
    WCHAR request[520];
    AnimationRequest(content.animation, request, 520);
    animation_.CallFunction(request);
    StringCchCopyW(lastAnimation_, 32, content.animation);
    ++animationRequests_;
  }
}

LRESULT CShowDlgDlg::OnSdRefresh(WPARAM wParam, LPARAM) {
  // wParam 1 refreshes the texts alone; other values also start the animation for the status.
  RefreshPopup(wParam != 1);
  return 0;
}

LRESULT CShowDlgDlg::OnSdClose(WPARAM wParam, LPARAM) {
  // wParam 1 closes whatever RunMode says. Neither closing path here calls WriteShowDlgAgain, as
  // OnCloseButton does.
  if (wParam == 1) {
    EndDialog(IDCANCEL);
  } else if (ReadDataNumber(printer_, u"RunMode") == 1) {
    // The user opened this pop-up: it stays and shows the new status.
    RefreshPopup(true);
  } else {
    EndDialog(IDCANCEL);
  }
  return 0;
}

void CShowDlgDlg::OnCloseButton() {
  WriteShowDlgAgain(printer_, dataFile_);
  EndDialog(IDCANCEL);
}

void CShowDlgDlg::OnMinimizeButton() { ShowWindow(SW_MINIMIZE); }

BOOL CShowDlgDlg::PreTranslateMessage(MSG* msg) {
  switch (msg->message) {
    case WM_KEYDOWN:
      // Returning TRUE swallows the key, so Space and Enter cannot press the focused button.
      if (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_SPACE) return TRUE;
      break;
    // IsChild is needed because the message may be addressed to a window inside the containment
    // window.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      // The movie gets no clicks and no context menu.
      if (animation_.m_hWnd && (msg->hwnd == animation_.m_hWnd || ::IsChild(animation_.m_hWnd, msg->hwnd))) return TRUE;
      break;
    default:
      break;
  }
  return CDialog::PreTranslateMessage(msg);
}

BOOL CShowDlgDlg::OnEraseBkgnd(CDC* dc) {
  return PaintStretchedBackground(m_hWnd, dc->m_hDC, 143) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

HBRUSH CShowDlgDlg::OnCtlColor(CDC* dc, CWnd*, UINT) { return TransparentControlColours(dc->m_hDC); }

LRESULT CShowDlgDlg::OnNcHitTest(CPoint point) {
  LRESULT hit = CDialog::OnNcHitTest(point);
  // Client hits are reported as caption, which lets the user drag the pop-up by its background.
  return hit == HTCLIENT ? HTCAPTION : hit;
}

BOOL CShowDlgDlg::OnHelpInfo(HELPINFO*) { return TRUE; }
