// The status monitor's two small boxes: the About box (dialog 104) and the printer information box
// (dialog 159), each with a stretched background picture and picture buttons that close it.
#pragma once

#include "mfc/dialog.h"
#include "mfc/msgmap.h"
#include "shared/status/PictureButton.h"

// What both boxes share: background 139, transparent static texts, dragged by any point.
class CPictureBox : public CDialog {
 public:
  CPictureBox(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
  // Ends the box from the owner (exit, or the window shown again).
  void Close();

 protected:
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  LRESULT OnNcHitTest(CPoint point);
  void OnCloseButton();
  DECLARE_MESSAGE_MAP()

  CPictureButton first_, second_;
};

class CAboutDlg : public CPictureBox {
 public:
  explicit CAboutDlg(CWnd* parent = nullptr) : CPictureBox(104, parent) {}
  BOOL OnInitDialog() override;

 protected:
  BOOL OnHelpInfo(struct HELPINFO* info);
  DECLARE_MESSAGE_MAP()
};

class CMsgDlg : public CPictureBox {
 public:
  CMsgDlg(CWnd* parent, LPCWSTR text) : CPictureBox(159, parent), text_(text) {}
  BOOL OnInitDialog() override;

 private:
  LPCWSTR text_;
};

// The device path of the USB printer whose port is portName ("USB001"...), from the device
// interfaces of the USB printing class; FALSE when none has that port.
BOOL FindUsbPrinterPath(LPCWSTR portName, LPWSTR path);
// The version text of the four firmware bytes 152 to 155 of a printer's reply ("2.0.1.7").
void FirmwareVersionText(const BYTE* reply, LPWSTR text, size_t cch);
