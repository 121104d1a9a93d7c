#include "tools/printersim/job.h"

#include <algorithm>
#include <cstring>

namespace printersim {
namespace {

constexpr size_t npos = size_t(-1);

bool IsBlank(uint8_t c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\f'; }

bool StartsWithUpper(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// "@PJL ENTER LANGUAGE = X" with any spacing: X, or empty when the line is not such a command.
std::string EnterLanguage(const std::string& line) {
  std::string squeezed;
  for (char c : line)
    if (c != ' ' && c != '\t') squeezed += char(std::toupper(static_cast<unsigned char>(c)));
  const std::string prefix = "@PJLENTERLANGUAGE=";
  if (squeezed.compare(0, prefix.size(), prefix) != 0) return {};
  return squeezed.substr(prefix.size());
}

}  // namespace

JobReader::JobReader(JobListener* listener, StreamDecoder::PageSink pageSink)
    : listener_(listener), pageSink_(std::move(pageSink)) {}

void JobReader::feed(const uint8_t* data, size_t length) {
  if (finished_ || length == 0) return;
  buf_.insert(buf_.end(), data, data + length);
  run(false);
  compact();
}

void JobReader::finish() {
  if (finished_) return;
  run(true);
  finished_ = true;
}

void JobReader::compact() {
  // Keep the reader's memory to what it has not read yet.
  if (pos_ > (1u << 20)) {
    buf_.erase(buf_.begin(), buf_.begin() + pos_);
    base_ += pos_;
    uelScan_ -= std::min(uelScan_, pos_);
    pos_ = 0;
  }
}

void JobReader::fault(uint64_t offset, std::string reason) {
  JobFault f{offset, 0, false, std::move(reason)};
  faults_.push_back(f);
  if (listener_) listener_->onFault(f);
}

size_t JobReader::findUel(size_t from) {
  size_t i = std::max(from, uelScan_);
  while (i < buf_.size()) {
    const void* hit = std::memchr(buf_.data() + i, 0x1B, buf_.size() - i);
    if (!hit) break;
    i = static_cast<const uint8_t*>(hit) - buf_.data();
    size_t n = std::min(kUelSize, buf_.size() - i);
    if (std::memcmp(buf_.data() + i, kUel, n) == 0) {
      if (n == kUelSize) {
        uelScan_ = i;
        return i;
      }
      break;  // a UEL may be arriving: look here again when more bytes come
    }
    ++i;
  }
  uelScan_ = i;
  return npos;
}

void JobReader::run(bool end) {
  for (;;) {
    bool progress = false;
    switch (mode_) {
      case Mode::Pjl: progress = stepPjl(end); break;
      case Mode::Stream: progress = stepStream(end); break;
      case Mode::Acl: progress = stepAcl(end); break;
      case Mode::Skip: progress = stepSkip(end); break;
      case Mode::AfterStream: progress = stepAfterStream(end); break;
    }
    if (!progress) return;
  }
}

bool JobReader::stepPjl(bool end) {
  const size_t avail = buf_.size() - pos_;
  if (avail == 0) return false;
  const uint8_t* p = buf_.data() + pos_;
  const uint64_t at = base_ + pos_;
  if (p[0] == 0x1B) {
    size_t n = std::min(avail, kUelSize);
    if (std::memcmp(p, kUel, n) == 0) {
      if (n < kUelSize) {
        if (!end) return false;
        fault(at, "job ends inside a UEL");
        pos_ = buf_.size();
        return false;
      }
      pos_ += kUelSize;
      if (listener_) listener_->onUel(at);
      return true;
    }
  }
  if (IsBlank(p[0])) {
    ++pos_;
    return true;
  }
  if (avail < 4 && std::memcmp(p, "@PJL", avail) == 0) {
    if (!end) return false;
    fault(at, "job ends inside a PJL command");
    pos_ = buf_.size();
    return false;
  }
  if (avail >= 4 && std::memcmp(p, "@PJL", 4) == 0) {
    const size_t span = std::min(avail, kMaxPjlLine + 1);
    const void* lf = std::memchr(p, '\n', span);
    if (!lf) {
      if (avail <= kMaxPjlLine && !end) return false;
      fault(at, avail > kMaxPjlLine ? "PJL line longer than " + std::to_string(kMaxPjlLine) + " bytes"
                                    : "PJL line without its line feed at the end of the job");
      mode_ = Mode::Skip;
      return true;
    }
    size_t length = static_cast<const uint8_t*>(lf) - p;
    std::string line(reinterpret_cast<const char*>(p), length);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos_ += length + 1;
    if (listener_) listener_->onPjl(at, line);
    if (StartsWithUpper(line, "@PJL ENTER")) {
      std::string language = EnterLanguage(line);
      if (language == "ACL") {
        mode_ = Mode::Acl;
      } else {
        fault(at, "unsupported printer language \"" + language + "\"");
        mode_ = Mode::Skip;
      }
    }
    return true;
  }
  // Anything else after a UEL is the page stream.
  StreamInfo info;
  info.offset = at;
  info.decoder = std::make_unique<StreamDecoder>(pageSink_);
  streams_.push_back(std::move(info));
  mode_ = Mode::Stream;
  if (listener_) listener_->onStreamStart(at);
  return true;
}

bool JobReader::stepStream(bool end) {
  StreamInfo& info = streams_.back();
  StreamDecoder& decoder = *info.decoder;
  // The stream ends at the next UEL: a chunk that a UEL cuts short is truncated.
  const size_t uel = findUel(pos_);
  const size_t limit = uel == npos ? buf_.size() : uel;
  const bool cut = uel != npos || end;
  const size_t before = decoder.pages().size();
  size_t used = decoder.parse(buf_.data() + pos_, limit - pos_, cut);
  pos_ += used;
  for (size_t i = before; i < decoder.pages().size(); ++i)
    if (listener_) listener_->onPage(decoder.pages()[i]);
  if (decoder.state() == StreamDecoder::State::Running) return false;  // waits for more bytes
  info.length = base_ + pos_ - info.offset;
  if (decoder.state() == StreamDecoder::State::Failed) {
    const Fault& f = *decoder.fault();
    JobFault jf{info.offset + f.offset, f.offset, true, f.reason};
    faults_.push_back(jf);
    if (listener_) listener_->onFault(jf);
    // The rest of the stream up to the UEL is not read; bytes that may begin a UEL are kept.
    pos_ = uel == npos ? std::max(pos_, std::min(uelScan_, buf_.size())) : uel;
    mode_ = uel == npos ? Mode::Skip : Mode::Pjl;
    info.length = base_ + pos_ - info.offset;
  } else {
    mode_ = Mode::AfterStream;
  }
  if (listener_) listener_->onStreamEnd(decoder);
  return true;
}

bool JobReader::stepAfterStream(bool end) {
  // Only a UEL (or the end of the job) may follow END_DOC.
  const size_t avail = buf_.size() - pos_;
  if (avail == 0) return false;
  const uint8_t* p = buf_.data() + pos_;
  if (IsBlank(p[0])) {
    ++pos_;
    return true;
  }
  if (std::memcmp(p, kUel, std::min(avail, kUelSize)) == 0) {
    if (avail < kUelSize && !end) return false;
    mode_ = Mode::Pjl;
    return true;
  }
  const uint64_t at = base_ + pos_;
  JobFault f{at, at - streams_.back().offset, true, "data after END_DOC"};
  faults_.push_back(f);
  if (listener_) listener_->onFault(f);
  mode_ = Mode::Skip;
  return true;
}

bool JobReader::stepAcl(bool end) {
  const size_t avail = buf_.size() - pos_;
  if (avail == 0) return false;
  const uint8_t* p = buf_.data() + pos_;
  if (std::memcmp(p, kUel, std::min(avail, kUelSize)) == 0) {
    if (avail < kUelSize && !end) return false;
    mode_ = Mode::Pjl;  // the PJL step takes the UEL
    return true;
  }
  if (avail < kAclBlockSize) {
    if (!end) return false;
    fault(base_ + pos_, "ACL block cut short: " + std::to_string(avail) + " of 16 bytes");
    pos_ = buf_.size();
    return false;
  }
  const size_t uel = findUel(pos_);
  if (uel != npos && uel < pos_ + kAclBlockSize) {
    fault(base_ + pos_, "ACL block cut short by a UEL");
    pos_ = uel;
    mode_ = Mode::Pjl;
    return true;
  }
  const uint64_t at = base_ + pos_;
  pos_ += kAclBlockSize;
  if (listener_) listener_->onAcl(at, p);
  return true;
}

bool JobReader::stepSkip(bool end) {
  const size_t uel = findUel(pos_);
  if (uel == npos) {
    // Keep the bytes that may start a UEL.
    size_t keep = std::min(buf_.size() - pos_, kUelSize - 1);
    pos_ = end ? buf_.size() : buf_.size() - keep;
    return false;
  }
  pos_ = uel;
  mode_ = Mode::Pjl;
  return true;
}

}  // namespace printersim
