#include "StatusMonitor/StatusReader.h"

#include <memory>

#include "shared/status/DataFile.h"
#include "shared/status/Messages.h"
#include "shared/StatusPipe.h"
#include "win/kernel.h"

namespace {

const DeviceCodeRow kDeviceCodes[] = {
    {10001, 128, 132, false}, {10002, 128, 132, false}, {10004, 128, 132, false}, {10005, 128, 132, false},
    {30120, 128, 132, true},  {40021, 2, 1, false},     {40600, 4, 1, false},     {40601, 4, 2, false},
    {40602, 4, 3, false},     {41004, 8, 1, false},     {42000, 16, 1, false},    {42001, 16, 3, false},
    {42002, 16, 4, false},    {50100, 1, 0, false},     {50101, 1, 1, false},     {50102, 1, 2, false},
    {50104, 1, 4, false},     {50105, 1, 5, false},     {50107, 1, 7, false},     {50108, 1, 8, false},
    {50110, 1, 10, false},    {50111, 1, 11, false},    {50112, 1, 12, false},    {50113, 1, 13, false},
    {50203, 1, 3, false},     {50209, 1, 9, false},
};

constexpr BYTE kReady = 128;
// One record's payload as the reader keeps it; the names the language monitor sends fit.
constexpr DWORD kPayloadBuffer = 512;

// A value record (JOB_END and the device records) carries a u32 or, where allowed, nothing; one to
// three bytes is no record a language monitor writes.
bool ShortValue(const StatusPipeHeader& header) {
  bool carriesValue = header.Category == STATUS_CAT_DEVICE ||
                      (header.Category == STATUS_CAT_JOB && header.Subtype == JOB_END);
  return carriesValue && header.Length != 0 && header.Length < sizeof(StatusPipeValue);
}

}  // namespace

bool CThreadQueryStatus::DropPayload(DWORD bytes) {
  BYTE drop[256];
  while (bytes) {
    DWORD n = bytes < sizeof drop ? bytes : static_cast<DWORD>(sizeof drop);
    if (!zlmsReadPipe(input_, drop, n)) return false;
    bytes -= n;
  }
  return true;
}

const DeviceCodeRow* FindDeviceCode(DWORD code) {
  for (const DeviceCodeRow& row : kDeviceCodes)
    if (row.code == code) return &row;
  return nullptr;
}

const DeviceCodeRow* MapDeviceCode(DWORD code, StatusRecord* record) {
  const DeviceCodeRow* row = FindDeviceCode(code);
  if (row) {
    record->Status = row->status;
    record->ValueCode = row->valueCode;
  }
  return row;
}

void CThreadQueryStatus::CopyCurrentPrinterName(LPWSTR out, size_t cch) const {
  std::lock_guard lock(nameLock_);
  StringCchCopyW(out, cch, currentPrinterName_);
}

void CThreadQueryStatus::HandleToner(const StatusRecord& record, DWORD toner) {
  if (toner > 100) return;  // the printer did not report it
  DWORD remain = ReadDataNumber(record.printerName, u"TonerRemain");
  if (toner == remain && toner != 0) {
    WriteDataKey(record.printerName, u"TonerStatusChange", u"0");
    return;
  }
  WriteDataKey(record.printerName, u"TonerStatusChange", u"1");
  WriteDataNumber(record.printerName, u"TonerRemain", static_cast<int>(toner));
}

void CThreadQueryStatus::HandleCode(StatusRecord* record, DWORD code) {
  const DeviceCodeRow* row = MapDeviceCode(code, record);
  if (row && row->tonerLow) {
    WriteDataKey(record->printerName, u"TonerLow", u"1");
    WriteDataNumber(record->printerName, u"Status", kReady);
  }
  if (jobEnded_) return;
  LPARAM alert = record->Status != kReady || ReadDataNumber(record->printerName, u"TonerLow") == 1;
  // The copy belongs to the window once posted.
  auto copy = std::make_unique<StatusRecord>(*record);
  if (poster_->PostToMonitor(WM_SM_STATUS, reinterpret_cast<WPARAM>(copy.get()), alert)) copy.release();
}

ReaderEnd CThreadQueryStatus::ReadStatusPipe() {
  auto record = std::make_unique<StatusRecord>();
  if (!input_) return ReaderEnd::NoPipe;
  ReaderEnd end = ReaderEnd::PipeEnded;
  for (;;) {
    StatusPipeHeader header{};
    BYTE payload[kPayloadBuffer] = {};
    if (!zlmsReadPipe(input_, &header, sizeof header)) break;
    // A foreign tag or an impossible length means the stream is out of step: nothing after it can
    // be trusted, and a length taken at its word could keep the reader draining for ever.
    if (header.Tag != ZLMS || header.Length > STATUS_PIPE_MAX_PAYLOAD || ShortValue(header)) {
      end = ReaderEnd::Malformed;
      break;
    }
    // Every payload is consumed whole, so the next header is found where this one says; what does
    // not fit the buffer is dropped.
    DWORD kept = header.Length < kPayloadBuffer ? header.Length : kPayloadBuffer;
    if (kept && !zlmsReadPipe(input_, payload, kept)) break;
    if (!DropPayload(header.Length - kept)) break;
    DWORD value = 0;
    bool hasValue = zlmsRecordValue(payload, kept, &value);
    if (header.Category == STATUS_CAT_JOB) {
      if (header.Subtype == JOB_PORT_NAME_W) {
        zlmsRecordTextW(payload, kept, 0, record->portName, 64);
      } else if (header.Subtype == JOB_PRINTER_NAME_W) {
        zlmsRecordTextW(payload, kept, 0, record->printerName, 260);
        std::lock_guard lock(nameLock_);
        StringCchCopyW(currentPrinterName_, 260, record->printerName);
      } else if (header.Subtype == JOB_END) {
        poster_->PostToDuplexWindow(WM_DUPLEX_JOBEND, 0, 0);
        end = ReaderEnd::JobEnd;
        break;
      }
    } else if (header.Category == STATUS_CAT_DEVICE) {
      if (header.Subtype == DEV_JOB_START) jobEnded_ = false;
      else if (header.Subtype == DEV_JOB_END) jobEnded_ = true;
      else if (header.Subtype == DEV_TONER && hasValue) HandleToner(*record, value);
      else if (header.Subtype == DEV_CODE && hasValue) HandleCode(record.get(), value);
    }
  }
  poster_->PostToMonitor(WM_SM_EXIT, 0, 0);
  return end;
}
