// The add-port wizard: a welcome page, the address page that probes the printer, the information
// page for a printer that could not be identified (device type or custom settings) and the finish
// page that shows a summary and creates the port on the maker's monitor.
#pragma once

#include <memory>
#include <string>

#include "mfc/gdi.h"
#include "mfc/msgmap.h"
#include "mfc/sheet.h"
#include "portui/AdapterCatalog.h"
#include "portui/Address.h"
#include "portui/ConfigDlg.h"

// What the address page asks of the network, with the printer probe's result codes (0 success).
class WizardProbe {
 public:
  virtual ~WizardProbe() = default;
  virtual int ResolveHostName(const char* name, HostAddress& out) = 0;
  virtual int Ping(HostAddress& address) = 0;
  virtual int LookupMac(const HostAddress& address, MacAddressRecord& mac) = 0;
  // One SNMP query of the printer's identification text.
  virtual int QueryIdentification(const HostAddress& address, std::string& value) = 0;
};

class PortWizardPropSheet;

class WelcomePage : public CPropertyPage {
 public:
  explicit WelcomePage(PortWizardPropSheet& sheet) : CPropertyPage(103), sheet_(sheet) {}
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;

 private:
  PortWizardPropSheet& sheet_;
  CFont title_;
};

class AddPortPage : public CPropertyPage {
 public:
  explicit AddPortPage(PortWizardPropSheet& sheet) : CPropertyPage(104), sheet_(sheet) {}
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;

  CString address;
  CString portName;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnAddressChange();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  LRESULT Probe();
  PortWizardPropSheet& sheet_;
  CFont title_;
  CBrush white_;
};

class AddPortInfoReqPage : public CPropertyPage {
 public:
  explicit AddPortInfoReqPage(PortWizardPropSheet& sheet) : CPropertyPage(124), sheet_(sheet) {}
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;

  CConfigDlg customSettings;

 protected:
  void OnStandard();
  void OnCustom();
  void OnSettings();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  PortWizardPropSheet& sheet_;
  CFont title_;
  CBrush white_;
};

class FinishPage : public CPropertyPage {
 public:
  explicit FinishPage(PortWizardPropSheet& sheet) : CPropertyPage(105), sheet_(sheet) {}
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  BOOL OnWizardFinish() override;

 private:
  PortWizardPropSheet& sheet_;
  CFont title_;
};

class PortWizardPropSheet : public CPropertySheet {
 public:
  PortWizardPropSheet(LPCWSTR caption, CWnd* parent, WizardProbe& probe);
  BOOL OnInitDialog() override;

  // The address the custom settings dialog typed, in defaults mode.
  void TakeCustomAddress(const PORT_DATA_1& portData, const CONFIG_EX_DATA_1& configEx);

  AdapterCatalog catalog;
  std::u16string iniName = ADAPTER_INI_NAME;
  bool catalogRead = false;
  CString xcvName;
  CString monitorName;
  CString portName;
  CString hostAddress;
  CString adapterName;
  CString ipAddress;
  CPortEntry* chosenEntry = nullptr;
  std::unique_ptr<CPortEntry> customEntry;  // what chosenEntry points at after custom settings
  bool isIPv6 = false;
  bool snmpAnswered = false;
  MacAddressRecord mac;
  UINT previousPage = 103;
  DWORD snmpDevIndex = 1;
  // The outcome of the port's creation: 0 once made, else the error; ERROR_CANCELLED before Finish.
  DWORD createResult = ERROR_CANCELLED;
  WizardProbe& probe;
  XcvApi* xcv;

  WelcomePage welcome;
  AddPortPage addPort;
  AddPortInfoReqPage info;
  FinishPage finish;
};

// Bold DEFAULT_GUI_FONT for the pages' titles (height 0 keeps the font's own).
void MakeTitleFont(CFont& font, LONG height);
