// The printer simulator as the port below: what the monitor writes goes to its job reader, and
// its replies are what the monitor reads.
#pragma once

#include <string>
#include <vector>

#include "lm/tests/lm_fixture.h"
#include "tools/printersim/job.h"
#include "tools/printersim/printer.h"
#include "tools/printersim/tests/builder.h"

namespace lmtest {

class SimPort : public FakePort {
 public:
  explicit SimPort(printersim::PrinterConfig config = {})
      : printer(config), session(printer, record), reader(&session) {}
  BOOL Write(const BYTE* data, DWORD size, DWORD* written) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (failWrites) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    reader.feed(data, size);
    session.onBytes(reader.received());
    replies += session.output();
    session.output().clear();
    sent.append(reinterpret_cast<const char*>(data), size);
    *written = size;
    return TRUE;
  }
  std::vector<std::string> Pjl() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> lines;
    for (auto& l : record.pjl) lines.push_back(l.second);
    return lines;
  }

  printersim::PrinterState printer;
  printersim::JobRecord record;
  printersim::Session session;
  printersim::JobReader reader;
};

inline std::string TwoPageStream() {
  printersim::testing::StreamBuilder b;
  b.jobHeader();
  printersim::testing::TestPage page;
  b.page(page);
  b.page(page);
  b.endDoc();
  return printersim::testing::Text(b.bytes);
}

}  // namespace lmtest
