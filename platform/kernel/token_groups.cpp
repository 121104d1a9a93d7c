#include "token_groups.h"

#include <cctype>

#include "plat/machine.h"
#include "win/kernel.h"

namespace plat::kernel {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::optional<SidValue> WellKnown(std::string_view name) {
  struct Known {
    const char* name;
    std::uint64_t authority;
    std::vector<std::uint32_t> subs;
  };
  static const Known kKnown[] = {
      {"Administrators", 5, {32, 544}}, {"Users", 5, {32, 545}},          {"Guests", 5, {32, 546}},
      {"Power Users", 5, {32, 547}},    {"Everyone", 1, {0}},            {"Authenticated Users", 5, {11}},
      {"INTERACTIVE", 5, {4}},          {"SYSTEM", 5, {18}},
  };
  for (const Known& k : kKnown)
    if (EqualNoCase(name, k.name)) return SidValue{k.authority, k.subs};
  return std::nullopt;
}

bool ParseNumber(std::string_view s, std::uint64_t max, std::uint64_t* out) {
  if (s.empty() || s.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    std::uint64_t next = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (next < v || next > max) return false;
    v = next;
  }
  *out = v;
  return true;
}

}  // namespace

std::string SidToText(const SidValue& sid) {
  std::string out = "S-1-" + std::to_string(sid.authority);
  for (std::uint32_t s : sid.subs) out += "-" + std::to_string(s);
  return out;
}

std::optional<SidValue> SidFromText(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text.substr(1, 3) != "-1-") return std::nullopt;
  text.remove_prefix(4);
  SidValue sid;
  bool first = true;
  while (true) {
    auto dash = text.find('-');
    std::string_view part = text.substr(0, dash);
    std::uint64_t v = 0;
    if (!ParseNumber(part, first ? 0xFFFFFFFFFFFFull : 0xFFFFFFFFull, &v)) return std::nullopt;
    if (first)
      sid.authority = v;
    else
      sid.subs.push_back(static_cast<std::uint32_t>(v));
    first = false;
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  if (sid.subs.size() > SID_MAX_SUB_AUTHORITIES) return std::nullopt;
  return sid;
}

SidValue MachineDomainSid() {
  // A stable domain for the machine: three numbers from its name (FNV-1a).
  std::string name = MachineSetting("computer.name", "VXPC");
  std::uint32_t h = 2166136261u;
  SidValue sid{5, {21}};
  for (int i = 0; i < 3; ++i) {
    for (char c : name) h = (h ^ static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)))) * 16777619u;
    h = (h ^ static_cast<std::uint32_t>(i)) * 16777619u;
    sid.subs.push_back(h);
  }
  return sid;
}

std::optional<std::vector<GroupEntry>> ParseGroups(std::string_view text) {
  std::vector<GroupEntry> out;
  std::uint32_t nextRid = 1001;
  while (!text.empty()) {
    auto semi = text.find(';');
    std::string_view entry = Trim(text.substr(0, semi));
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    if (entry.empty()) continue;
    auto colon = entry.find(':');
    std::string_view head = Trim(entry.substr(0, colon));
    std::string_view attrs = colon == std::string_view::npos ? std::string_view() : entry.substr(colon + 1);
    GroupEntry g;
    auto eq = head.find('=');
    g.name = std::string(Trim(head.substr(0, eq)));
    if (g.name.empty()) return std::nullopt;
    if (eq != std::string_view::npos) {
      auto sid = SidFromText(Trim(head.substr(eq + 1)));
      if (!sid) return std::nullopt;
      g.sid = *sid;
    } else if (auto known = WellKnown(g.name)) {
      g.sid = *known;
    } else {
      g.sid = MachineDomainSid();
      g.sid.subs.push_back(nextRid++);
    }
    while (!attrs.empty()) {
      auto comma = attrs.find(',');
      std::string_view a = Trim(attrs.substr(0, comma));
      attrs = comma == std::string_view::npos ? std::string_view() : attrs.substr(comma + 1);
      if (a.empty()) continue;
      if (EqualNoCase(a, "enabled"))
        g.attributes |= SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT;
      else if (EqualNoCase(a, "deny-only"))
        g.attributes |= SE_GROUP_USE_FOR_DENY_ONLY;
      else if (EqualNoCase(a, "mandatory"))
        g.attributes |= SE_GROUP_MANDATORY;
      else if (EqualNoCase(a, "owner"))
        g.attributes |= SE_GROUP_OWNER;
      else
        return std::nullopt;
    }
    // A deny-only group is never enabled.
    if (g.attributes & SE_GROUP_USE_FOR_DENY_ONLY) g.attributes &= ~(SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT);
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace plat::kernel
