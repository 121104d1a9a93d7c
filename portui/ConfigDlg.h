// The port configuration dialog (template 132): one TCP/IP port of the maker's monitor, read from
// the monitor (read mode) or started from defaults for a port the wizard has not created yet
// (defaults mode); OK sends its two records on the dialog's Xcv name.
#pragma once

#include "mfc/dialog.h"
#include "mfc/msgmap.h"
#include "portui/PortConfig.h"
#include "portui/Xcv.h"

class PortWizardPropSheet;

#define CONFIG_MODE_READ 0
#define CONFIG_MODE_DEFAULTS 1

class CConfigDlg : public CDialog {
 public:
  explicit CConfigDlg(CWnd* parent = nullptr);

  void SetPortName(LPCWSTR text) { portName_ = text; }
  void SetXcvName(LPCWSTR text) { xcvName_ = text; }
  void SetHostSeed(LPCWSTR text) { hostSeed_ = text; }
  void SetIpSeed(LPCWSTR text) { ipSeed_ = text; }
  void SetIpv6Seed(bool ipv6) { ipv6Seed_ = ipv6; }
  void SetMode(int mode) { mode_ = mode; }
  // The wizard whose address the dialog writes back in defaults mode.
  void SetOwnerSheet(PortWizardPropSheet* sheet) { sheet_ = sheet; }
  void SetXcv(XcvApi& xcv) { xcv_ = &xcv; }

  int Mode() const { return mode_; }
  const PORT_DATA_1& PortData() const { return portData_; }
  const CONFIG_EX_DATA_1& ConfigEx() const { return configEx_; }

  BOOL OnInitDialog() override;
  void OnOK() override;

  // TRUE when both records were read through the Xcv name.
  BOOL ReadPortConfig();
  void SetDefaultConfig();
  void ShowPortConfig();
  // 0, or the validation code of the first field that is missing.
  int ValidatePortConfig();

 protected:
  void OnRaw();
  void OnLpr();
  void OnSnmp();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowPortNumber();
  std::u16string ItemText(int id, int cch) const;

  CString portName_, xcvName_, hostSeed_, ipSeed_;
  PORT_DATA_1 portData_{};
  CONFIG_EX_DATA_1 configEx_{};
  bool ipv6Seed_ = false;
  int mode_ = CONFIG_MODE_READ;
  // The records of the last OK, shown again when the port cannot be read (a port the wizard has
  // not made yet), so that a second opening does not fall back to the defaults.
  bool kept_ = false;
  PORT_DATA_1 keptData_{};
  CONFIG_EX_DATA_1 keptEx_{};
  PortWizardPropSheet* sheet_ = nullptr;
  XcvApi* xcv_;
};
