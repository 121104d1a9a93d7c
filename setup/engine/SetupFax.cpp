// The fax driver and its queues: on the USB printer's fax port, as a DIFx package, or beside each
// network printer's queue.
#include <cstdio>
#include <string>
#include <vector>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupDifx.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupInstallSteps.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUsb.h"
#include "win/kernel.h"
#include "win/setupapi.h"
#include "win/spooler.h"

using namespace setup_steps;

namespace {

std::u16string FaxModelName(const InstallChoices& choices) {
  return ConfigTextByKey(u"/SERTUP_INFO/FaxName/FaxModel", choices.chosenModel, 1024);
}

void DebugLastError(const char* format) {
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<int>(GetLastError()));
  std::u16string wide(text, text + std::char_traits<char>::length(text));
  OutputDebugStringW(wide.c_str());
}

// The fax driver's DRIVER_INFO_3 with the strings it points into.
struct FaxDriver {
  std::u16string name, environment = kEnvironmentX64, driverPath, uiPath, dependents, monitor, dataType = u"RAW";
  DRIVER_INFO_3W info{};

  void Fill(bool withMonitor) {
    info = DRIVER_INFO_3W{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = environment.data();
    info.pDriverPath = driverPath.data();
    info.pDataFile = uiPath.data();
    info.pConfigFile = uiPath.data();
    info.pDependentFiles = dependents.data();
    info.pMonitorName = withMonitor ? monitor.data() : nullptr;
    info.pDefaultDataType = dataType.data();
  }
};

}  // namespace

BOOL InstallUsbFax(InstallChoices& choices) {
  OutputDebugStringW(u"FAX Start ============");
  const std::u16string driverDir = DriverDirectory();
  FaxDriver fax;
  fax.name = FaxModelName(choices);
  std::u16string driverFile = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"FaxDR", 1024);
  std::u16string uiFile = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"FaxUI", 1024);
  if (driverFile.empty() || uiFile.empty()) return FALSE;
  fax.driverPath = Cut(driverDir + u"\\" + driverFile, 512);
  fax.uiPath = Cut(driverDir + u"\\" + uiFile, 512);
  const std::u16string product = ProductFolderText(choices.programFilesFolder, 1024);
  const std::u16string infName = ConfigTextByKey(u"/SERTUP_INFO/INF/Infinpackage", u"FAX", 1024);
  const std::u16string hardwareId = ConfigTextByKey(u"/SERTUP_INFO/FaxHID/FaxInfo", choices.chosenModel, 1024);
  if (infName.empty()) return FALSE;
  const std::u16string infPath = Cut(product + infName, 1024);
  std::u16string dependents = ConfigText(u"/SERTUP_INFO/PONEMENT/faxdepfile", 1024);
  if (dependents.empty()) return FALSE;
  fax.dependents = DependentList(dependents);
  OutputDebugStringW(u"FAX intsalling============");
  fax.Fill(false);

  if (!fax.name.empty() && choices.usbDeviceFound) {
    OutputDebugStringW(u"This is Fax model");
    AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&fax.info));
    UsbDeviceRowList rows;
    FaxPortRowList faxRows;
    EnumUsbPrinterPorts(rows, faxRows);
    if (!faxRows.empty()) CopyCut(faxRows.front().port, choices.faxPort, 260);
    if (std::u16string_view(choices.faxPort).substr(0, 3) != u"USB") CopyCut(u"USB001", choices.faxPort, 260);
    if (HANDLE queue = AddQueue(fax.name.c_str(), fax.name.c_str(), choices.faxPort, u"WinPrint")) ClosePrinter(queue);
    BOOL reboot = FALSE;
    UpdateDriverForPlugAndPlayDevicesW(nullptr, hardwareId.c_str(), infPath.c_str(), INSTALLFLAG_FORCE, &reboot);
  }
  CopyInfToStore(infPath);
  OutputDebugStringW(u"FAX  over============");
  return TRUE;
}

void InstallFaxByDifx(const InstallChoices& choices) {
  const std::u16string infName = ConfigTextByKey(u"/SERTUP_INFO/INF/Infinpackage", u"FAX", 1024);
  if (infName.empty()) return;
  DifxLibrary difx;
  if (!difx.Load(choices.programFilesFolder)) return;
  std::u16string inf = Cut(ProductFolderText(choices.programFilesFolder, kDifxPathChars) + infName, kDifxPathChars);
  if (difx.InstallPackage(inf.c_str()) == ERROR_NO_SUCH_DEVINST) {
    // Every fax-capable model of the package, not only the chosen one.
    ConfigRowList models;
    if (ConfigLoaded()) QueryConfigAllRows(u"/SERTUP_INFO/FaxName/FaxModel", "ID", models);
    for (const ConfigRow& row : models)
      MarkDevicesForReinstall((u"USBPRINT\\Varnex" + ModelWord(row.value) + u"_series_Fax").c_str());
  }
  difx.Free();
}

void InstallNetworkFax(const InstallChoices& choices) {
  const std::u16string driverDir = DriverDirectory();
  std::u16string dependents = ConfigText(u"/SERTUP_INFO/PONEMENT/faxdepfile", 1024);
  std::u16string driverFile = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"FaxDR", 1024);
  std::u16string uiFile = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"FaxUI", 1024);
  FaxDriver fax;
  fax.name = FaxModelName(choices);
  const std::u16string infName = ConfigTextByKey(u"/SERTUP_INFO/INF/Infinpackage", u"FAX", 1024);
  fax.monitor = ConfigText(u"/SERTUP_INFO/PONEMENT/lmmonitor", 1024);
  const std::u16string product = ProductFolderText(choices.programFilesFolder, 1024);
  const std::u16string infPath = infName.empty() ? std::u16string() : Cut(product + infName, 1024);
  if (dependents.empty() || driverFile.empty() || uiFile.empty() || fax.name.empty()) return;
  fax.driverPath = Cut(driverDir + u"\\" + driverFile, 512);
  fax.uiPath = Cut(driverDir + u"\\" + uiFile, 512);
  fax.dependents = DependentList(dependents);
  fax.Fill(true);

  WCHAR port[256] = {};  // cleared once: a record whose port is not made keeps the one before
  for (const NetPrinterRecord& record : choices.chosenPrinters) {
    Sleep(300);
    AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&fax.info));
    DebugLastError("=== AddPrinterDriver error : %d  ===");
    WCHAR address[49];
    CopyCut(record.address, address, 49);
    std::u16string monitor = ConfigText(u"/SERTUP_INFO/PONEMENT/tcpmonitor", 1024);
    std::u16string monitorDll = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Tcp", 1024);
    std::u16string processor = ConfigText(u"/SERTUP_INFO/PONEMENT/processor", 1024);
    if (!monitor.empty() && !monitorDll.empty())
      AddOwnMonitorPort(address, monitor.c_str(), monitorDll.c_str(), port);
    else
      AddStandardTcpIpPort(address, port);
    Sleep(200);
    std::u16string_view queueName = record.name;
    std::u16string faxQueue = fax.name + std::u16string(queueName.substr(queueName.size() > 5 ? queueName.size() - 5 : 0));
    HANDLE queue = AddQueue(faxQueue.c_str(), fax.name.c_str(), port, processor.c_str());
    DebugLastError("=== AddPrinter error : %d  ===");
    if (queue) ClosePrinter(queue);
  }
  if (!infName.empty() && choices.connection == kConnectionNetwork) {
    Sleep(200);
    CopyInfToStore(infPath);
  }
}
