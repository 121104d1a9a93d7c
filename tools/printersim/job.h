// Reader of one job as the printer's I/O takes it in: UELs, PJL command lines, the page stream
// between them and the ACL blocks of the device page's exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/printersim/stream.h"

namespace printersim {

constexpr char kUel[] = "\x1b%-12345X";
constexpr size_t kUelSize = 9;
constexpr size_t kMaxPjlLine = 4096;
constexpr size_t kAclBlockSize = 16;

struct JobFault {
  uint64_t jobOffset = 0;     // from the first byte of the job
  uint64_t streamOffset = 0;  // from the first byte of its page stream (when inStream)
  bool inStream = false;
  std::string reason;
};

// What the reader finds, in the order it finds it.
class JobListener {
 public:
  virtual ~JobListener() = default;
  virtual void onUel(uint64_t offset) {}
  virtual void onPjl(uint64_t offset, const std::string& line) {}
  virtual void onAcl(uint64_t offset, const uint8_t* block) {}
  virtual void onStreamStart(uint64_t offset) {}
  virtual void onPage(const Page& page) {}
  virtual void onStreamEnd(const StreamDecoder& stream) {}
  virtual void onFault(const JobFault& fault) {}
};

class JobReader {
 public:
  // listener may be null; pageSink receives each decoded page with its bitmap.
  JobReader(JobListener* listener, StreamDecoder::PageSink pageSink = nullptr);

  void feed(const uint8_t* data, size_t length);
  void finish();  // no more bytes: whatever is open is cut short

  uint64_t received() const { return base_ + buf_.size(); }
  const std::vector<JobFault>& faults() const { return faults_; }
  // Every page stream of the job, in order (a job normally has one).
  struct StreamInfo {
    uint64_t offset = 0;  // of its first byte in the job
    uint64_t length = 0;
    std::unique_ptr<StreamDecoder> decoder;
  };
  const std::vector<StreamInfo>& streams() const { return streams_; }

 private:
  enum class Mode { Pjl, Stream, AfterStream, Acl, Skip };
  void run(bool end);
  bool stepPjl(bool end);
  bool stepStream(bool end);
  bool stepAcl(bool end);
  bool stepSkip(bool end);
  bool stepAfterStream(bool end);
  size_t findUel(size_t from);  // index in buf_, or npos
  void fault(uint64_t offset, std::string reason);
  void compact();

  JobListener* listener_;
  StreamDecoder::PageSink pageSink_;
  std::vector<uint8_t> buf_;
  uint64_t base_ = 0;  // job offset of buf_[0]
  size_t pos_ = 0;     // index of the next unread byte
  size_t uelScan_ = 0; // bytes before this index hold no UEL start at or after pos_
  Mode mode_ = Mode::Pjl;
  bool finished_ = false;
  std::vector<JobFault> faults_;
  std::vector<StreamInfo> streams_;
};

}  // namespace printersim
