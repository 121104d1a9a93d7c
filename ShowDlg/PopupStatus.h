// What the pop-up shows for a printer status: the texts' string ids, the animation, the toner text.
#pragma once

#include "win/base.h"

struct PopupContent {
  UINT title = 0;   // string id; 0: no text
  UINT detail = 0;
  bool fatalCode = false;  // the title is followed by the value code as "(%.3d)"
  const WCHAR* animation = u"FatalError";
  bool tonerLowTexts = false;  // strings 1061 and 1062 follow the title and the detail
};

// The row of the status table for the data file's pair; tonerLow is its "TonerLow" = 1.
PopupContent ChoosePopupContent(UINT status, UINT valueCode, bool tonerLow);

// The toner text: remain followed by "%" ("%" first when percentFirst), or unknown when the
// status carries no toner level or remain is empty. Written into text (cch characters).
void BuildTonerText(UINT status, UINT valueCode, LPCWSTR remain, bool percentFirst, LPCWSTR unknown, LPWSTR text,
                    size_t cch);

// The movie's request for an animation, into request (cch characters).
void AnimationRequest(LPCWSTR animation, LPWSTR request, size_t cch);
