// The status pipe reader: reads the records the language monitor writes for one job, maps the
// printer's device codes to a status class and detail, keeps the toner keys of the data file and
// hands every status to the status monitor's window.
#pragma once

#include <mutex>

#include "win/base.h"

// One printer's status as the window receives it (by copies).
struct StatusRecord {
  WCHAR printerName[260];  // the section of the data file
  WCHAR portName[64];
  BYTE Status;     // status class: 0 nothing yet, 1 fatal, 2 cover, 4 toner, 8 paper out, 16 feed or
                   // jam, 64 source mismatch, 128 ready or printing
  BYTE ValueCode;  // detail within the class
};

// A device code the printer reports and what it means.
struct DeviceCodeRow {
  DWORD code;
  BYTE status;
  BYTE valueCode;
  bool tonerLow;  // also marks the printer's toner low in the data file
};

// The row of a device code; nullptr for a code that means nothing here.
const DeviceCodeRow* FindDeviceCode(DWORD code);
// Sets Status and ValueCode for the code; a code not known leaves both as they were. Returns the
// row used, or nullptr.
const DeviceCodeRow* MapDeviceCode(DWORD code, StatusRecord* record);

// Where the reader's messages go: the status monitor's main window and the manual-duplex
// program's window.
class StatusPoster {
 public:
  virtual ~StatusPoster() = default;
  // Posts to the status monitor's window; FALSE when the post failed.
  virtual BOOL PostToMonitor(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Posts to the first window of class DUPLEX_WINDOW_CLASS; FALSE when there is none.
  virtual BOOL PostToDuplexWindow(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Why the reading loop ended.
enum class ReaderEnd {
  NoPipe,     // the status input handle was 0: nothing was read
  JobEnd,     // the language monitor's JOB_END
  PipeEnded,  // a read failed: the writer closed its end or the handle is bad
  Malformed,  // a record no language monitor writes (foreign tag, impossible length)
};

class CThreadQueryStatus {
 public:
  CThreadQueryStatus(HANDLE statusInput, StatusPoster* poster) : input_(statusInput), poster_(poster) {}
  CThreadQueryStatus(const CThreadQueryStatus&) = delete;
  CThreadQueryStatus& operator=(const CThreadQueryStatus&) = delete;

  // The reading loop (message WM_SM_QUERYSTATUS of the reader thread); returns when the pipe ends.
  // Unless no pipe was given, the status monitor is told to end (WM_SM_EXIT) however the loop
  // ended, so a job whose language monitor failed leaves no status monitor behind.
  ReaderEnd ReadStatusPipe();

  // The job's printer, for the window's exit path (cch characters).
  void CopyCurrentPrinterName(LPWSTR out, size_t cch) const;

 private:
  bool DropPayload(DWORD bytes);
  void HandleToner(const StatusRecord& record, DWORD toner);
  void HandleCode(StatusRecord* record, DWORD code);

  HANDLE input_;
  StatusPoster* poster_;
  bool jobEnded_ = false;
  mutable std::mutex nameLock_;
  WCHAR currentPrinterName_[260] = {};
};
