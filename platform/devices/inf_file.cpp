/*
 * Turns the bytes of an INF into sections of keyed lines and answers lookups on them. ParseInf
 * decodes the text, strips comments, joins continued lines and passes what is not a section header
 * to SplitLine. Stored text keeps its %name% references; Value and Models expand them when asked,
 * so [Strings] may stand anywhere in the file. Sections that share a name are merged while
 * parsing, which is why Find can stop at its first match. A failed ParseInf leaves the InfFile
 * empty.
 */
#include "platform/devices/inf_file.h"

#include "plat/text.h"
#include "win/kernel.h"
#include "win/setupapi.h"

namespace devices {
namespace {

bool Same(std::u16string_view a, std::u16string_view b) { return plat::CompareOrdinal(a, b, true) == 0; }

std::u16string Decode(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    // Units are built low byte first, and an odd last byte is dropped: 7 bytes with the mark give
    // 2 units.
    std::u16string text((size - 2) / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
    return text;
  }
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return plat::FromUtf8(bytes.substr(3));
  return plat::FromAnsi(bytes);
}

// Carriage returns count as blanks because ParseInf splits at line feeds only, which leaves one at
// the end of each CRLF line.
std::u16string Trim(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t' || s[b] == u'\r')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r')) --e;
  return std::u16string(s.substr(b, e - b));
}

// One field: blanks around it go, quotes are removed ("" inside quotes is one quote).
std::u16string Field(std::u16string_view raw) {
  // Trimming comes before the quotes are removed, so blanks inside quotes survive: `" x "` keeps
  // both. `"a ""b"""` becomes a "b".
  std::u16string t = Trim(raw), out;
  bool quoted = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != u'"') {
      out.push_back(t[i]);
    } else if (quoted && i + 1 < t.size() && t[i + 1] == u'"') {
      out.push_back(u'"');
      ++i;
    } else {
      quoted = !quoted;
    }
  }
  return out;
}

// The line without its comment (';' outside quotes).
std::u16string_view Uncommented(std::u16string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A doubled quote flips the state twice and so leaves it unchanged. `a="x;y" ;note` is cut at
    // the second semicolon.
    if (line[i] == u'"') quoted = !quoted;
    if (line[i] == u';' && !quoted) return line.substr(0, i);
  }
  return line;
}

// Cuts at '=' and commas outside quotes. `%D% = Inst, X\1` gives the key %D% and the values Inst
// and X\1; any later '=' belongs to its value, and "a=1," has an empty second value.
InfLine SplitLine(std::u16string_view line) {
  InfLine out;
  bool quoted = false;
  std::size_t start = 0;
  bool keyDone = false;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    // A comma is imagined past the end so that the last field is stored by the same branch. It
    // counts even when a quote was left open.
    char16_t c = i < line.size() ? line[i] : u',';
    if (c == u'"') quoted = !quoted;
    if (quoted && i < line.size()) continue;
    if (c == u'=' && !keyDone) {
      out.key = Field(line.substr(start, i - start));
      keyDone = true;
      start = i + 1;
    } else if (c == u',') {
      out.values.push_back(Field(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

// The result points into `sections` and is stale once that vector changes.
const InfSection* InfFile::Find(std::u16string_view name) const {
  for (const auto& s : sections)
    if (Same(s.name, name)) return &s;
  return nullptr;
}

std::u16string InfFile::Expand(std::u16string_view text) const {
  std::u16string out;
  const InfSection* strings = Find(u"Strings");
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' with no partner further on is copied as an ordinary character.
    std::size_t end = text[i] == u'%' ? text.find(u'%', i + 1) : std::u16string_view::npos;
    if (end == std::u16string_view::npos) {
      out.push_back(text[i]);
      continue;
    }
    std::u16string_view name = text.substr(i + 1, end - i - 1);
    if (name.empty()) {
      out.push_back(u'%');
    } else {
      bool found = false;
      // The first matching key that has a value wins. Its text is appended without being scanned
      // again, so a string that mentions itself can't loop.
      if (strings)
        for (const auto& l : strings->lines)
          if (!found && Same(l.key, name) && !l.values.empty()) {
            out += l.values.front();
            found = true;
          }
      // An unknown name stays in the text with both its percent signs.
      if (!found) out += std::u16string(text.substr(i, end - i + 1));
    }
    // Continues after the closing '%', so it can't be taken for the start of another name: with A
    // set to x, "%A%-%%" gives "x-%".
    i = end;
  }
  return out;
}

std::u16string InfFile::Value(std::u16string_view section, std::u16string_view key) const {
  if (const InfSection* s = Find(section))
    for (const auto& l : s->lines)
      if (Same(l.key, key) && !l.values.empty()) return Expand(l.values.front());
  return {};
}

std::vector<InfModel> InfFile::Models() const {
  std::vector<InfModel> models;
  const InfSection* makers = Find(u"Manufacturer");
  if (!makers) return models;
  for (const auto& maker : makers->lines) {
    if (maker.values.empty()) continue;
    // A manufacturer line gives a base section name, then decorations. "M = Dev, NTx86, NTamd64"
    // picks [Dev.NTamd64] if that section exists, else [Dev]. The first decoration that fits wins.
    std::u16string base = Expand(maker.values.front()), chosen = base;
    for (std::size_t i = 1; i < maker.values.size(); ++i) {
      std::u16string decoration = Expand(maker.values[i]);
      if (decoration.size() >= 7 && Same(std::u16string_view(decoration).substr(0, 7), u"NTamd64") &&
          Find(base + u"." + decoration)) {
        chosen = base + u"." + decoration;
        break;
      }
    }
    const InfSection* list = Find(chosen);
    if (!list) continue;
    for (const auto& line : list->lines) {
      if (line.key.empty() || line.values.empty()) continue;
      InfModel m;
      // A manufacturer line without '=' has no key, so its section name serves as the name too.
      m.manufacturer = Expand(maker.key.empty() ? maker.values.front() : maker.key);
      m.description = Expand(line.key);
      m.installSection = Expand(line.values.front());
      // The first value is the install section; the rest are ids, with blank ones left out.
      for (std::size_t i = 1; i < line.values.size(); ++i)
        if (!line.values[i].empty()) m.ids.push_back(Expand(line.values[i]));
      models.push_back(std::move(m));
    }
  }
  return models;
}

DWORD ReadInfBytes(const std::u16string& path, std::vector<std::uint8_t>* out) {
  out->clear();
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A missing folder counts as a missing file, which lets SetupOpenInfFileW go on to its next
    // folder.
    return e == ERROR_PATH_NOT_FOUND ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : e;
  }
  DWORD high = 0, size = GetFileSize(f, &high), status = ERROR_SUCCESS;
  // `high` is nonzero from 4 GiB up. A failed GetFileSize returns 0xFFFFFFFF, which is also over
  // the limit, so nothing is allocated for it.
  if (high || size > kMaxInfBytes) {
    status = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    out->resize(size);
    DWORD read = 0;
    // An empty file skips the read and succeeds with no bytes; fewer bytes than the size asked for
    // is an error.
    if (size && (!ReadFile(f, out->data(), size, &read, nullptr) || read != size)) status = ERROR_READ_FAULT;
  }
  CloseHandle(f);
  return status;
}

DWORD ParseInf(const std::uint8_t* data, std::size_t size, InfFile* out, unsigned* errorLine) {
  *out = InfFile{};
  if (errorLine) *errorLine = 0;
  unsigned lineNumber = 0;
  InfSection* current = nullptr;
  if (!data && size) return ERROR_INVALID_PARAMETER;
  if (size > kMaxInfBytes) return ERROR_NOT_ENOUGH_MEMORY;
  std::u16string text = data ? Decode(data, size) : std::u16string();
  std::u16string pending;  // a line continued with a trailing backslash
  std::size_t at = 0;
  // `<=` gives the text after the last line feed its turn. The final pass sets `at` to size + 1,
  // which ends the loop.
  while (at <= text.size()) {
    std::size_t nl = text.find(u'\n', at);
    if (nl == std::u16string::npos) nl = text.size();
    std::u16string line = Trim(Uncommented(std::u16string_view(text).substr(at, nl - at)));
    at = nl + 1;
    ++lineNumber;
    // One trailing backslash joins the next line, so "a=1,\" and "2" become "a=1,2". A doubled one
    // is left in place and ends the line.
    if (!line.empty() && line.back() == u'\\' && (line.size() < 2 || line[line.size() - 2] != u'\\')) {
      line.pop_back();
      pending += line;
      // On the last line there is nothing to join, so what has been gathered is handled now
      // instead of being lost.
      if (at <= text.size()) continue;
      line.clear();
    }
    line = pending + line;
    pending.clear();
    if (line.empty()) continue;
    if (line.front() == u'[') {
      std::size_t close = line.find(u']');
      DWORD error = close == std::u16string::npos ? ERROR_BAD_SECTION_NAME_LINE : ERROR_SUCCESS;
      std::u16string name = error ? std::u16string() : Trim(std::u16string_view(line).substr(1, close - 1));
      if (!error && name.size() > 255) error = ERROR_SECTION_NAME_TOO_LONG;
      if (error) {
        *out = InfFile{};
        // For a joined header this is the number of its last physical line.
        if (errorLine) *errorLine = lineNumber;
        return error;
      }
      current = nullptr;
      // `current` is looked up or taken afresh at each header, because push_back may move the
      // sections it pointed to.
      for (auto& s : out->sections)
        if (Same(s.name, name)) current = &s;
      if (!current) {
        out->sections.push_back({name, {}});
        current = &out->sections.back();
      }
      continue;
    }
    if (!current) continue;  // lines before the first section are ignored
    current->lines.push_back(SplitLine(line));
  }
  // Checked after the whole text is read, as [Version] and any string its signature uses may come
  // late. Empty input fails here too.
  std::u16string signature = out->Value(u"Version", u"Signature");
  if (!Same(signature, u"$Windows NT$") && !Same(signature, u"$Chicago$")) {
    *out = InfFile{};
    return ERROR_WRONG_INF_STYLE;
  }
  return ERROR_SUCCESS;
}

}  // namespace devices
