#include "tools/printersim/scenario.h"

#include <fstream>
#include <sstream>

namespace printersim {
namespace {

bool ParseNumber(const std::string& s, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  out = v;
  return true;
}

}  // namespace

uint32_t NamedCode(const std::string& name) {
  static const struct {
    const char* name;
    uint32_t code;
  } names[] = {
      {"ready", 10001},       {"printing", 10002},  {"toner-low", 30120}, {"cover-open", 40021},
      {"no-toner", 40600},    {"toner-out", 40601}, {"toner-end", 40602}, {"paper-out", 41004},
      {"feed-error", 42000},  {"jam", 42001},       {"exit-jam", 42002},  {"fatal", 50101},
  };
  for (const auto& n : names)
    if (name == n.name) return n.code;
  return 0;
}

bool Scenario::addLine(const std::string& text, std::string& error) {
  std::string line = text.substr(0, text.find('#'));
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return true;
  auto bad = [&](const std::string& why) {
    error = "scenario line \"" + text + "\": " + why;
    return false;
  };
  Event e;
  size_t i = 0;
  uint64_t n = 0;
  if (words[i] == "job") {
    if (i + 1 >= words.size() || !ParseNumber(words[i + 1], n) || n == 0 || n > 0xFFFFFFFF)
      return bad("\"job\" needs a job number from 1");
    e.job = uint32_t(n);
    i += 2;
  }
  if (i >= words.size()) return bad("no trigger");
  const std::string& trigger = words[i++];
  if (trigger == "start") {
    e.trigger = Trigger::Start;
  } else if (trigger == "end") {
    e.trigger = Trigger::End;
  } else if (trigger == "page" || trigger == "byte" || trigger == "step") {
    e.trigger = trigger == "page" ? Trigger::Page : trigger == "byte" ? Trigger::Byte : Trigger::Step;
    if (i >= words.size() || !ParseNumber(words[i], n)) return bad("\"" + trigger + "\" needs a number");
    e.at = n;
    ++i;
  } else {
    return bad("unknown trigger \"" + trigger + "\" (start, page N, byte N, step N, end)");
  }
  if (i >= words.size()) return bad("no action");
  const std::string& action = words[i++];
  auto value = [&](const char* what, uint64_t max) {
    if (i >= words.size() || !ParseNumber(words[i], n) || n > max) return bad(std::string("\"") + action + "\" needs " + what);
    e.value = uint32_t(n);
    ++i;
    return true;
  };
  if (action == "code") {
    if (!value("a device code", 0xFFFFFFFF)) return false;
    e.action = Action::Code;
  } else if (action == "toner") {
    if (!value("a level from 0 to 100", 100)) return false;
    e.action = Action::Toner;
  } else if (action == "silent") {
    e.action = Action::Silent;
  } else if (action == "talk") {
    e.action = Action::Talk;
  } else if (action == "never-end") {
    e.action = Action::NeverEnd;
  } else if (action == "cancel") {
    e.action = Action::Cancel;
  } else if (action == "cancel-resource") {
    e.action = Action::CancelResource;
  } else if (action == "stall") {
    e.action = Action::Stall;
    if (i < words.size() && !value("milliseconds", 0xFFFFFFFF)) return false;
  } else if (action == "resume") {
    e.action = Action::Resume;
  } else if (uint32_t code = NamedCode(action)) {
    e.action = Action::Code;
    e.value = code;
  } else {
    return bad("unknown action \"" + action + "\"");
  }
  if (i != words.size()) return bad("unexpected \"" + words[i] + "\"");
  events.push_back(e);
  return true;
}

bool Scenario::addFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read scenario file " + path;
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!addLine(line, error)) return false;
  }
  return true;
}

}  // namespace printersim
