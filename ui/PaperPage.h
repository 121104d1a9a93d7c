// The paper page of the printing preferences (dialog 693): paper size with the user's custom papers,
// media type, paper source and feed orientation, and the rules that tie them to each other and to
// two-sided printing.
#pragma once

#include "shared/devmode.h"
#include "ui/ControlWrappers.h"
#include "ui/SheetContext.h"
#include "win/base.h"
#include "win/user.h"

struct MediaTypeRow {
  UINT StringId;
  DWORD MediaType;
};
inline constexpr MediaTypeRow MediaTypeList[7] = {{127, 1},   {388, 289}, {139, 259}, {4075, 286},
                                                  {334, 261}, {4076, 2},  {130, 263}};
struct PaperSourceRow {
  UINT StringId;
  SHORT Index;
};
inline constexpr PaperSourceRow PaperSourceList[3] = {{4017, 0}, {4018, 1}, {4019, 2}};

// By the paper row of PaperIndexMap: three source flags (rows 0 to 23) and the duplex flags (rows
// 0 to 22, the second column the one used).
extern const BYTE PaperSourceFlags[24][3];
extern const BYTE PaperDuplexFlags[23][3];
// A paper that can only be fed by hand.
bool IsSourceRestricted(int paperId);

class PaperControls : public PageStateObject {
 public:
  HWND Page = nullptr;
  Control PaperList;
  Control MediaList;
  Control SourceList;
  RadioGroup FeedGroup;
  CheckOption FeedShort;  // FeedOrient 1
  CheckOption FeedLong;   // FeedOrient 2
  int MediaTypeEnabled = 1;
  int SourceEnabled = 1;
  HWND Tooltips[3] = {};  // icons 1446, 1450, 1449

  void Attach(HWND page);
  void FillPaperSizeList();
  void Refresh();
  void OnPaperSizeChange();
  void OnMediaTypeChange();
  void OnPaperSourceChange();
  void ChooseFeedOrient(SHORT value);
  void UpdateFeedOrient();
  void OnDefaultButton();
  void RestorePaperDefaults();
  void OpenCustomPaperDialog();

 private:
  SheetContext* Context() const;
  void ForceManualFeed();
  void FreeSource();
  bool TakeDefaultName();
  void Changed();
};

// The calling thread's controls, made on first use.
PaperControls* GetPaperControls();
INT_PTR CALLBACK PaperPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void InitPaperPage(HWND page);
void OnPaperPageCommand(HWND page, int id, int code);
LRESULT OnPaperPageNotify(HWND page, NMHDR* notification);
void DrawPaperPageItem(HWND page, const DRAWITEMSTRUCT* item);
void ShowMediaDuplexWarning(HWND page, DWORD mediaType);

// A custom paper's entry in the paper list: its name and its size in its unit (out: 256
// characters). unitText is string 191 or 192 of the library; decimalComma writes "210,0".
void FormatCustomPaperEntry(const CustomPaperRecord& record, LPCWSTR unitText, bool decimalComma, LPWSTR out);
