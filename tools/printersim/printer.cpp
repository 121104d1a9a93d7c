#include "tools/printersim/printer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace printersim {
namespace {

struct Token {
  std::string text;  // upper case unless quoted
  bool quoted = false;
};

// The words of a PJL command after "@PJL": blanks and '=' separate them, quotes hold a value.
std::vector<Token> Tokens(const std::string& line) {
  std::vector<Token> out;
  size_t i = 4;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '=') {
      out.push_back({"=", false});
      ++i;
    } else if (c == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) close = line.size();
      out.push_back({line.substr(i + 1, close - i - 1), true});
      i = close + 1;
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '=') ++j;
      std::string w = line.substr(i, j - i);
      for (char& ch : w) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      out.push_back({w, false});
      i = j;
    }
  }
  return out;
}

// The value of "KEY = value" among the tokens, or nothing.
bool Option(const std::vector<Token>& t, const char* key, std::string& value) {
  for (size_t i = 0; i + 2 < t.size(); ++i)
    if (!t[i].quoted && t[i].text == key && t[i + 1].text == "=") {
      value = t[i + 2].text;
      return true;
    }
  return false;
}

std::string Display(uint32_t code) {
  switch (code) {
    case 10001: return "READY";
    case 10002: case 10004: case 10005: return "PRINTING";
    case 30120: return "TONER LOW";
    case 40021: return "COVER OPEN";
    case 40600: case 40601: case 40602: return "REPLACE TONER";
    case 41004: return "LOAD PAPER";
    case 42000: case 42001: case 42002: return "PAPER JAM";
  }
  return code >= 50000 ? "SERVICE ERROR" : "NOT READY";
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char b[8];
          snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

std::string HexBytes(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

}  // namespace

std::string PrinterState::deviceId() const {
  return "MFG:" + config.manufacturer + ";MDL:" + config.model + ";CMD:PJL,ACL;CLS:PRINTER;DES:" +
         config.manufacturer + " " + config.model + ";";
}

std::string PrinterState::firmwareRecord() const {
  std::string r(255, '\0');
  for (int i = 0; i < 4; ++i) r[152 + i] = char(config.firmware[i]);
  return r;
}

Session::Session(PrinterState& printer, JobRecord& record)
    : printer_(printer), record_(record), fired_(printer.config.scenario.events.size(), false) {
  record_.number = ++printer_.jobs;
}

void Session::send(const std::string& reply) {
  if (printer_.silent) return;
  out_ += reply;
  record_.replies.push_back(reply);
}

void Session::reportDevice() {
  if (!ustatusDevice_ || starting_) return;
  std::string r = "@PJL USTATUS DEVICE\r\nCODE=" + std::to_string(printer_.code) + "\r\n";
  if (printer_.toner >= 0) r += "TONER=" + std::to_string(printer_.toner) + "\r\n";
  send(r + "\f");
}

void Session::timedReport() {
  if (printer_.silent || timed_ == 0) return;
  std::string r = "@PJL USTATUS TIMED\r\nCODE=" + std::to_string(printer_.code) + "\r\n";
  if (printer_.toner >= 0) r += "TONER=" + std::to_string(printer_.toner) + "\r\n";
  send(r + "\f");
}

void Session::fire(Trigger trigger, uint64_t at) {
  const auto& events = printer_.config.scenario.events;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (fired_[i] || e.trigger != trigger || (e.job != 0 && e.job != record_.number)) continue;
    bool due = trigger == Trigger::Start || trigger == Trigger::End ? true
               : trigger == Trigger::Page                          ? at == e.at
                                                                   : at >= e.at;
    if (!due) continue;
    fired_[i] = true;
    apply(e);
  }
}

void Session::apply(const Event& e) {
  switch (e.action) {
    case Action::Code:
      printer_.code = e.value;
      reportDevice();
      break;
    case Action::Toner:
      printer_.toner = int(e.value);
      reportDevice();
      break;
    case Action::Silent: printer_.silent = true; break;
    case Action::Talk: printer_.silent = false; break;
    case Action::NeverEnd: neverEnd_ = true; break;
    case Action::Cancel:
    case Action::CancelResource:
      if (record_.cancelled) break;
      record_.cancelled = true;
      if (ustatusJob_)
        send("@PJL USTATUS JOB\r\nCANCELLED\r\nNAME=\"" + record_.name + "\"\r\nRESULT=" +
             (e.action == Action::CancelResource ? "RESOURCE_CANCELED" : "JOB_CANCELED") +
             "\r\nPAGES=" + std::to_string(record_.pagesPrinted) + "\r\n\f");
      break;
    case Action::Stall:
      stalled_ = true;
      stallMs_ = e.value;
      break;
    case Action::Resume: stalled_ = false; break;
  }
}

void Session::onBytes(uint64_t received) {
  record_.bytes = received;
  fire(Trigger::Byte, received);
}

void Session::onStep() {
  ++printer_.steps;
  if (stalled_ && stallMs_ == 0) stalled_ = false;
  fire(Trigger::Step, printer_.steps);
}

void Session::onUel(uint64_t offset) { record_.uels.push_back(offset); }

void Session::startJob(const std::string& name, uint32_t startPage) {
  if (jobStarted_) return;
  jobStarted_ = true;
  record_.name = name;
  startPage_ = startPage == 0 ? 1 : startPage;
  // The start events set the state the job starts in; it is reported once, after START.
  starting_ = true;
  fire(Trigger::Start, 0);
  starting_ = false;
  if (ustatusJob_) send("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + name + "\"\r\n\f");
  reportDevice();
}

void Session::endJob() {
  if (!jobStarted_ || record_.endReported || neverEnd_) return;
  record_.endReported = true;
  if (ustatusJob_)
    send("@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + record_.name + "\"\r\nPAGES=" +
         std::to_string(record_.pagesPrinted) + "\r\n\f");
}

void Session::onPjl(uint64_t offset, const std::string& line) {
  record_.pjl.emplace_back(offset, line);
  std::vector<Token> t = Tokens(line);
  if (t.empty()) return;
  const std::string& command = t[0].text;
  if (command == "ECHO") {
    send(line + "\r\n\f");
  } else if (command == "INFO" && t.size() >= 2) {
    const std::string& category = t[1].text;
    if (category == "STATUS") {
      send("@PJL INFO STATUS\r\nCODE=" + std::to_string(printer_.code) + "\r\nDISPLAY=\"" +
           Display(printer_.code) + "\"\r\nONLINE=" + (printer_.code < 20000 ? "TRUE" : "FALSE") +
           "\r\n\f");
    } else if (category == "PAGECOUNT") {
      send(std::string("@PJL INFO PAGECOUNT\r\n") + (printer_.config.pageCountWithName ? "PAGECOUNT=" : "") +
           std::to_string(printer_.pageCount) + "\r\n\f");
      // The printer reports the end of a job once the host has asked for its page count.
      endJob();
    } else if (category == "MEMORY") {
      send("@PJL INFO MEMORY\r\nTOTAL=" + std::to_string(printer_.config.memory) + "\r\nLARGEST=" +
           std::to_string(printer_.config.memory - printer_.config.memory / 8) + "\r\n\f");
    } else if (category == "ID") {
      send("@PJL INFO ID\r\n\"" + printer_.config.manufacturer + " " + printer_.config.model + "\"\r\n\f");
    }
  } else if (command == "USTATUSOFF") {
    ustatusJob_ = ustatusPage_ = ustatusDevice_ = false;
    timed_ = 0;
  } else if (command == "USTATUS" && t.size() >= 4 && t[2].text == "=") {
    const std::string& what = t[1].text;
    bool on = t[3].text == "ON";
    if (what == "JOB") ustatusJob_ = on;
    else if (what == "PAGE") ustatusPage_ = on;
    else if (what == "DEVICE") ustatusDevice_ = on;
    else if (what == "TIMED") timed_ = uint32_t(std::strtoul(t[3].text.c_str(), nullptr, 10));
  } else if (command == "JOB") {
    std::string name, start;
    Option(t, "NAME", name);
    Option(t, "START", start);
    startJob(name, uint32_t(std::strtoul(start.c_str(), nullptr, 10)));
  } else if (command == "EOJ") {
    endJob();
  }
}

void Session::onAcl(uint64_t offset, const uint8_t* block) {
  AclExchange x;
  x.offset = offset;
  std::copy(block, block + 16, x.request);
  uint8_t* r = x.reply;
  r[0] = 0x00;
  r[1] = 0xAC;
  r[2] = block[2];
  r[3] = block[3];
  bool rest = true;
  for (int i = 6; i < 16; ++i) rest = rest && block[i] == 0;
  bool ok = block[0] == 0x00 && block[1] == 0xAC && block[2] == 0xFF && rest;
  if (ok && block[3] == 0x83 && block[4] == 0 && block[5] == 0) {
    r[5] = 1;
  } else if (ok && block[3] == 0x82) {
    uint16_t minutes = uint16_t(block[4] << 8 | block[5]);
    if (minutes == 0) ok = false;
    else {
      printer_.sleepTime = minutes;
      r[5] = 1;
    }
  } else {
    ok = false;
  }
  if (!ok) {
    JobFault f{offset, 0, false, "ACL command " + HexBytes(block, 16) + " not understood"};
    record_.faults.push_back(f);
  }
  r[6] = uint8_t(printer_.sleepTime >> 8);
  r[7] = uint8_t(printer_.sleepTime);
  record_.acl.push_back(x);
  if (!printer_.silent) out_.append(reinterpret_cast<const char*>(r), 16);
}

void Session::onPage(const Page& page) {
  ++streamPages_;
  // A job restarted at a later page carries all its pages again; the printer skips the ones
  // before START.
  const bool printed = !record_.cancelled && streamPages_ >= startPage_;
  record_.pagePrinted.push_back(printed);
  if (printed) {
    for (uint32_t c = 0; c < page.copies; ++c) {
      ++record_.pagesPrinted;
      ++printer_.pageCount;
      if (ustatusPage_) send("@PJL USTATUS PAGE\r\n" + std::to_string(record_.pagesPrinted) + "\r\n\f");
    }
  }
  fire(Trigger::Page, streamPages_);
}

void Session::onStreamEnd(const StreamDecoder&) { fire(Trigger::End, 0); }

void Session::onFault(const JobFault&) {}

std::string JobRecord::summary() const {
  uint32_t pages = 0;
  for (const Stream& s : streams) pages += uint32_t(s.pages.size());
  std::string line = "job " + std::to_string(number) + " via " + via;
  if (!name.empty()) line += " name \"" + name + "\"";
  line += ": " + std::to_string(pages) + " pages, " + std::to_string(pagesPrinted) + " sheets, " +
          std::to_string(bytes) + " bytes";
  if (!acl.empty()) line += ", " + std::to_string(acl.size()) + " ACL";
  if (cancelled) line += ", cancelled";
  if (ok()) return line + ", ok";
  const JobFault& f = faults.front();
  line += ", FAILED at ";
  line += f.inStream ? "stream offset " + std::to_string(f.streamOffset) : "job offset " + std::to_string(f.jobOffset);
  return line + ": " + f.reason;
}

std::string JobRecord::json() const {
  std::string j = "{\n";
  j += "  \"job\": " + std::to_string(number) + ",\n";
  j += "  \"via\": " + JsonText(via) + ",\n";
  j += "  \"name\": " + JsonText(name) + ",\n";
  j += "  \"bytes\": " + std::to_string(bytes) + ",\n";
  j += "  \"ok\": " + std::string(ok() ? "true" : "false") + ",\n";
  j += "  \"cancelled\": " + std::string(cancelled ? "true" : "false") + ",\n";
  j += "  \"end_reported\": " + std::string(endReported ? "true" : "false") + ",\n";
  j += "  \"sheets\": " + std::to_string(pagesPrinted) + ",\n";
  j += "  \"uel\": [";
  for (size_t i = 0; i < uels.size(); ++i) j += (i ? ", " : "") + std::to_string(uels[i]);
  j += "],\n  \"pjl\": [";
  for (size_t i = 0; i < pjl.size(); ++i)
    j += std::string(i ? "," : "") + "\n    {\"offset\": " + std::to_string(pjl[i].first) +
         ", \"line\": " + JsonText(pjl[i].second) + "}";
  j += "\n  ],\n  \"acl\": [";
  for (size_t i = 0; i < acl.size(); ++i)
    j += std::string(i ? "," : "") + "\n    {\"offset\": " + std::to_string(acl[i].offset) +
         ", \"request\": \"" + HexBytes(acl[i].request, 16) + "\", \"reply\": \"" +
         HexBytes(acl[i].reply, 16) + "\"}";
  j += "\n  ],\n  \"streams\": [";
  size_t fileIndex = 0;
  std::vector<std::string> hashes;
  std::string order;
  for (size_t s = 0; s < streams.size(); ++s) {
    const Stream& st = streams[s];
    j += std::string(s ? "," : "") + "\n    {\"offset\": " + std::to_string(st.offset) +
         ", \"length\": " + std::to_string(st.length) + ", \"complete\": " +
         (st.complete ? "true" : "false") + ", \"empty_document\": " +
         (st.emptyDocument ? "true" : "false") + ",\n     \"side_breaks\": [";
    for (size_t b = 0; b < st.sideBreaks.size(); ++b)
      j += std::string(b ? ", " : "") + "{\"offset\": " + std::to_string(st.sideBreaks[b].offset) +
           ", \"after_page\": " + std::to_string(st.sideBreaks[b].afterPage) + "}";
    j += "],\n     \"pages\": [";
    for (size_t p = 0; p < st.pages.size(); ++p) {
      const Page& pg = st.pages[p];
      size_t distinct = 0;
      while (distinct < hashes.size() && hashes[distinct] != pg.hash) ++distinct;
      if (distinct == hashes.size()) hashes.push_back(pg.hash);
      order += (order.empty() ? "" : ", ") + std::to_string(distinct + 1);
      j += std::string(p ? "," : "") + "\n      {\"page\": " + std::to_string(pg.number) +
           ", \"offset\": " + std::to_string(pg.offset) + ", \"side\": " + std::to_string(pg.side) +
           ", \"printed\": " + (fileIndex < pagePrinted.size() && !pagePrinted[fileIndex] ? "false" : "true") +
           ", \"file\": " + JsonText(fileIndex < pageFiles.size() ? pageFiles[fileIndex] : "") +
           ",\n       \"items\": {";
      ++fileIndex;
      for (size_t k = 0; k < pg.items.size(); ++k) {
        const char* n = ItemName(pg.items[k].id);
        std::string key = std::string(n).rfind("item ", 0) == 0 ? "ITEM_" + std::to_string(pg.items[k].id) : n;
        j += std::string(k ? ", " : "") + JsonText(key) + ": " + std::to_string(pg.items[k].value);
      }
      const Bih& h = pg.bih;
      j += "},\n       \"bih\": {\"DL\": " + std::to_string(h.dl) + ", \"D\": " + std::to_string(h.d) +
           ", \"P\": " + std::to_string(h.planes) + ", \"XD\": " + std::to_string(h.xd) +
           ", \"YD\": " + std::to_string(h.yd) + ", \"L0\": " + std::to_string(h.l0) +
           ", \"MX\": " + std::to_string(h.mx) + ", \"MY\": " + std::to_string(h.my) +
           ", \"order\": " + std::to_string(h.order) + ", \"options\": " + std::to_string(h.options) +
           "},\n       \"data_length\": " + std::to_string(pg.dataLength) +
           ", \"padded_length\": " + std::to_string(pg.paddedLength) +
           ", \"pieces\": " + std::to_string(pg.pieces) + ", \"sha256\": " + JsonText(pg.hash) + "}";
    }
    j += "\n     ]}";
  }
  j += "\n  ],\n  \"page_order\": [" + order + "],\n  \"faults\": [";
  for (size_t i = 0; i < faults.size(); ++i) {
    const JobFault& f = faults[i];
    j += std::string(i ? "," : "") + "\n    {\"job_offset\": " + std::to_string(f.jobOffset);
    if (f.inStream) j += ", \"offset\": " + std::to_string(f.streamOffset);
    j += ", \"reason\": " + JsonText(f.reason) + "}";
  }
  j += "\n  ],\n  \"replies\": [";
  for (size_t i = 0; i < replies.size(); ++i) j += std::string(i ? "," : "") + "\n    " + JsonText(replies[i]);
  j += "\n  ]\n}\n";
  return j;
}

}  // namespace printersim
