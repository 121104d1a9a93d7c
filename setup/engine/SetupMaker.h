// The maker's identity as the package shows it in the system's list of installed programs.
#pragma once

#include "win/base.h"

// "URLInfoAbout" of the uninstall entry.
inline constexpr const char16_t* kMakerWebAddress = u"https://www.varnex.example/support";
// "Publisher": the English form, and the form shown when the installer runs in Simplified Chinese.
inline constexpr const char16_t* kMakerNameEnglish = u"Varnex Imaging Co., Ltd.";
inline constexpr const char16_t* kMakerNameSimplifiedChinese = u"\u74e6\u5948\u514b\u65af\u6210\u50cf\u6709\u9650\u516c\u53f8";
// "DisplayVersion" of the uninstall entry.
inline constexpr const char16_t* kPackageDisplayVersion = u"5.1.1.23";
