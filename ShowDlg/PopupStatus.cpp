/*
 * Turns a printer's status numbers into what the pop-up shows, without touching a window or the
 * data file. A status and value code pair picks string ids and an animation name from a table, the
 * toner level becomes a percent text, and the animation name is wrapped in the request passed to
 * the movie.
 */
#include "ShowDlg/PopupStatus.h"

#include "win/kernel.h"

namespace {

struct StatusRow {
  UINT status, valueCode, title, detail;
  const WCHAR* animation;
};
constexpr StatusRow kRows[] = {
    {2, 1, 1051, 1052, u"FCoverOpen"},   {2, 2, 1053, 1054, u"BCoverOpen"}, {4, 1, 1055, 1056, u"NoToner"},
    {4, 2, 1057, 1058, u"NoToner"},      {4, 3, 1059, 1060, u"Useout"},     {8, 1, 1063, 1064, u"APaperOut"},
    {8, 2, 1065, 1066, u"MPaperOut"},    {16, 1, 1067, 1068, u"FeedErr"},   {16, 2, 1069, 1070, u"FeedJam"},
    {16, 3, 1071, 1072, u"MidJam"},      {16, 4, 1073, 1074, u"ExitJam"},   {64, 1, 1077, 1078, u"SourceMis"},
    {128, 131, 1045, 1046, u"PrintReady"}, {128, 132, 1047, 1048, u"Printing"},
};

}  // namespace

PopupContent ChoosePopupContent(UINT status, UINT valueCode, bool tonerLow) {
  PopupContent c;
  if (status == 1) {
    c.title = 1027;
    c.detail = 1028;
    c.fatalCode = true;
  } else {
    // A pair without a row keeps the defaults: status 2 with code 3 gives no texts and the
    // animation FatalError.
    for (const StatusRow& row : kRows) {
      if (row.status == status && row.valueCode == valueCode) {
        c.title = row.title;
        c.detail = row.detail;
        c.animation = row.animation;
      }
    }
  }
  // Independent of the table: 128 with 129 has no row, yet gets these texts when toner is low.
  c.tonerLowTexts = tonerLow && status != 1 && status != 4;
  return c;
}

void BuildTonerText(UINT status, UINT valueCode, LPCWSTR remain, bool percentFirst, LPCWSTR unknown, LPWSTR text,
                    size_t cch) {
  // The null test comes before the read of the first character.
  const bool noLevel = (status == 128 && (valueCode == 128 || valueCode == 129)) || status == 126 || !remain || !*remain;
  if (noLevel) {
    StringCchCopyW(text, cch, unknown);
  } else if (percentFirst) {
    StringCchCopyW(text, cch, u"%");
    StringCchCatW(text, cch, remain);
  } else {
    StringCchCopyW(text, cch, remain);
    StringCchCatW(text, cch, u"%");
  }
}

void AnimationRequest(LPCWSTR animation, LPWSTR request, size_t cch) {
  StringCchPrintfW(request, cch,
                   u"<invoke name=\"CallMeFromApplication\"><arguments><string>%s</string></arguments></invoke>",
                   animation);
}
