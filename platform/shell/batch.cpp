#include "platform/shell/batch.h"

#include <cstdlib>
#include <vector>

#include "plat/text.h"

namespace plat::shell {
namespace {

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = plat::LowerChar(c);
  return out;
}

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

// The first word of s (a quoted text is one word, without its quotes); s moves past it.
std::u16string Word(std::u16string_view& s) {
  s = Trim(s);
  std::u16string w;
  if (!s.empty() && s.front() == u'"') {
    std::size_t end = s.find(u'"', 1);
    w = std::u16string(s.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1));
    s.remove_prefix(end == std::u16string_view::npos ? s.size() : end + 1);
    return w;
  }
  std::size_t end = s.find_first_of(u" \t");
  w = std::u16string(s.substr(0, end));
  s.remove_prefix(end == std::u16string_view::npos ? s.size() : end);
  return w;
}

std::u16string Label(std::u16string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == u':') s.remove_prefix(1);
  std::u16string_view rest = s;
  return Lower(Word(rest));
}

struct Run {
  const std::vector<std::u16string>& lines;
  BatchHost& host;
  BatchResult result;
  std::size_t next = 0;
  bool done = false;

  std::size_t Find(const std::u16string& label) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::u16string_view l = Trim(lines[i]);
      if (!l.empty() && l.front() == u':' && Label(l) == label) return i + 1;
    }
    return lines.size() + 1;
  }

  void Statement(std::u16string_view s) {
    s = Trim(s);
    if (!s.empty() && s.front() == u'@') s.remove_prefix(1);
    if (s.empty() || s.front() == u':') return;  // a label, or a "::" remark
    std::u16string_view rest = s;
    std::u16string verb = Lower(Word(rest));
    if (verb == u"rem" || verb == u"echo" || verb == u"echo." || verb == u"title" || verb == u"cls") return;
    if (verb == u"goto") {
      std::u16string label = Label(rest);
      std::size_t to = Find(label);
      if (to > lines.size()) {
        // "The system cannot find the batch label specified": the batch ends.
        result.exitCode = 1;
        done = true;
        return;
      }
      next = to;
      return;
    }
    if (verb == u"del" || verb == u"erase") {
      bool any = false;
      while (!Trim(rest).empty()) {
        std::u16string arg = Word(rest);
        if (!arg.empty() && arg.front() == u'/') continue;  // /f /q /s: nothing more to do here
        host.Delete(arg);
        any = true;
      }
      result.exitCode = any ? 0 : 1;
      return;
    }
    if (verb == u"if") {
      std::u16string word = Lower(Word(rest));
      bool negate = word == u"not";
      if (negate) word = Lower(Word(rest));
      if (word != u"exist") {
        result.exitCode = 9009;
        return;
      }
      std::u16string path = Word(rest);
      if (host.Exists(path) != negate) Statement(rest);
      return;
    }
    if (verb == u"exit") {
      std::u16string arg = Lower(Word(rest));
      if (arg == u"/b") arg = Word(rest);
      std::string narrow = plat::ToUtf8(arg);
      result.exitCode = narrow.empty() ? result.exitCode : std::atoi(narrow.c_str());
      done = true;
      return;
    }
    // "'x' is not recognized as an internal or external command".
    result.exitCode = 9009;
  }
};

}  // namespace

BatchResult RunBatch(std::string_view text, BatchHost& host, std::uint64_t maxSteps) {
  std::u16string all = plat::FromAnsi(text);
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = all.find(u'\n', start);
    lines.push_back(all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  Run run{lines, host};
  while (!run.done && run.next < lines.size()) {
    if (run.result.steps >= maxSteps) {
      run.result.stoppedAtLimit = true;
      break;
    }
    ++run.result.steps;
    run.Statement(lines[run.next++]);
    if (!run.done && !host.BatchStillThere()) break;
  }
  return run.result;
}

}  // namespace plat::shell
