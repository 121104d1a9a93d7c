#include "outside/DIFxAPI/Inf.h"

namespace difx {
namespace {

constexpr std::size_t kMaxSectionName = 255;

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string Trim(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t' || s[b] == u'\r')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r')) --e;
  return std::u16string(s.substr(b, e - b));
}

// Splits at commas outside quotes and drops the quotes ("" inside quotes is one quote).
std::vector<std::u16string> SplitValues(std::u16string_view text) {
  std::vector<std::u16string> out;
  std::u16string item;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
        item.push_back(u'"');
        ++i;
      } else {
        quoted = !quoted;
      }
      any = true;
      continue;
    }
    if (c == u',' && !quoted) {
      out.push_back(Trim(item));
      item.clear();
      continue;
    }
    item.push_back(c);
    any = true;
  }
  if (any || !out.empty()) out.push_back(Trim(item));
  return out;
}

// Cuts a ';' comment that is not inside quotes.
std::u16string_view StripComment(std::u16string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u'"') quoted = !quoted;
    if (line[i] == u';' && !quoted) return line.substr(0, i);
  }
  return line;
}

std::size_t FindEquals(std::u16string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u'"') quoted = !quoted;
    if (line[i] == u'=' && !quoted) return i;
  }
  return std::u16string_view::npos;
}

std::u16string Decode(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    text.reserve((size - 2) / 2);
    for (std::size_t i = 2; i + 1 < size; i += 2)
      text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) text.push_back(data[i]);
  }
  return text;
}

}  // namespace

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

const InfSection* Inf::Find(std::u16string_view name) const {
  for (const InfSection& s : sections)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

std::u16string Inf::Expand(std::u16string_view text) const {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      out.push_back(text[i]);
      continue;
    }
    std::size_t end = text.find(u'%', i + 1);
    if (end == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    std::u16string_view name = text.substr(i + 1, end - i - 1);
    if (name.empty()) {
      out.push_back(u'%');
    } else {
      const InfSection* strings = Find(u"Strings");
      const InfLine* found = nullptr;
      if (strings)
        for (const InfLine& l : strings->lines)
          if (SameText(l.key, name)) found = &l;
      if (found && !found->values.empty())
        out.append(found->values.front());
      else
        out.append(text.substr(i, end - i + 1));  // an unknown string stays as written
    }
    i = end;
  }
  return out;
}

std::u16string Inf::Value(std::u16string_view section, std::u16string_view key) const {
  const InfSection* s = Find(section);
  if (!s) return {};
  for (const InfLine& l : s->lines)
    if (SameText(l.key, key) && !l.values.empty()) return Expand(l.values.front());
  return {};
}

DWORD ParseInf(const std::uint8_t* data, std::size_t size, Inf* out) {
  *out = Inf{};
  std::u16string text = Decode(data, size);
  InfSection* current = nullptr;
  std::u16string pending;  // a line continued with a trailing backslash
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find(u'\n', pos);
    if (nl == std::u16string::npos) nl = text.size();
    std::u16string line = pending + Trim(StripComment(std::u16string_view(text).substr(pos, nl - pos)));
    pending.clear();
    pos = nl + 1;
    if (!line.empty() && line.back() == u'\\') {
      line.pop_back();
      pending = line;
      if (pos <= text.size()) continue;
    }
    if (line.empty()) continue;
    if (line.front() == u'[') {
      std::size_t close = line.find(u']');
      if (close == std::u16string::npos) return kErrorBadSectionNameLine;
      std::u16string name = Trim(std::u16string_view(line).substr(1, close - 1));
      if (name.size() > kMaxSectionName) return kErrorSectionNameTooLong;
      InfSection* existing = nullptr;
      for (InfSection& s : out->sections)
        if (SameText(s.name, name)) existing = &s;
      if (!existing) {
        out->sections.push_back(InfSection{name, {}});
        existing = &out->sections.back();
      }
      current = existing;
      continue;
    }
    if (!current) continue;  // lines before the first section are ignored, as SetupAPI does
    InfLine l;
    std::size_t eq = FindEquals(line);
    if (eq != std::u16string::npos) {
      auto key = SplitValues(std::u16string_view(line).substr(0, eq));
      l.key = key.empty() ? std::u16string() : key.front();
      l.values = SplitValues(std::u16string_view(line).substr(eq + 1));
    } else {
      l.values = SplitValues(line);
    }
    current->lines.push_back(std::move(l));
  }
  std::u16string signature = out->Value(u"Version", u"Signature");
  if (!SameText(signature, u"$Windows NT$") && !SameText(signature, u"$Chicago$")) return kErrorWrongInfStyle;
  return ERROR_SUCCESS;
}

std::vector<InfModel> Models(const Inf& inf) {
  std::vector<InfModel> models;
  const InfSection* makers = inf.Find(u"Manufacturer");
  if (!makers) return models;
  for (const InfLine& maker : makers->lines) {
    if (maker.values.empty()) continue;
    std::u16string base = maker.values.front();
    const InfSection* section = nullptr;
    for (std::size_t i = 1; i < maker.values.size() && !section; ++i)
      if (SameText(maker.values[i], u"NTamd64")) section = inf.Find(base + u".NTamd64");
    if (!section) section = inf.Find(base);
    if (!section) continue;
    for (const InfLine& line : section->lines) {
      if (line.values.size() < 2) continue;
      InfModel m;
      m.description = inf.Expand(line.key);
      m.installSection = line.values[0];
      m.ids.assign(line.values.begin() + 1, line.values.end());
      models.push_back(std::move(m));
    }
  }
  return models;
}

}  // namespace difx
