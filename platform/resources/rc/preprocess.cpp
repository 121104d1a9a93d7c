#include "platform/resources/rc/preprocess.h"

#include <fstream>
#include <set>
#include <sstream>

#include "platform/resources/rc/symbols.h"

namespace fs = std::filesystem;

namespace vxrc {
namespace {

// Characters 0x80..0x9F of code page 1252; the rest of its upper half is Latin-1.
const char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Decodes UTF-8; false when the bytes are not valid UTF-8.
bool DecodeUtf8(std::string_view s, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else return false;
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return true;
}

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool IsHeaderFile(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".h" || ext == ".hh" || ext == ".hpp" || ext == ".hxx" || ext == ".c" || ext == ".cpp" ||
         ext == ".inl";
}

// Headers of the Windows toolkits that scripts include for the constants this compiler knows
// itself; a script may include them although no such file exists here.
bool IsSystemHeader(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::set<std::string> known = {
      "windows.h", "winres.h", "winresrc.h", "afxres.h", "commctrl.h", "winver.h", "winuser.h",
      "winnt.h", "dlgs.h", "richedit.h", "prsht.h", "ntverp.h", "common.ver", "winbase.h",
      "windef.h", "afxres.rc", "winuser.rh", "commctrl.rh", "winnt.rh", "afxprint.rc", "verrsrc.h"};
  return known.count(name) != 0;
}

struct Macro {
  bool function = false;
  std::vector<Token> body;
};

struct Cond {
  bool active;        // lines here are taken
  bool taken;         // some branch of this #if was taken
  bool parentActive;  // the enclosing region is taken
  bool sawElse = false;
  int line = 0;       // of the #if
};

class Preprocessor {
 public:
  Preprocessor(const Options& options) : options_(options) {
    // What the Windows resource compiler defines for every script.
    for (const char* name : {"RC_INVOKED", "_WIN32"}) {
      Macro m;
      m.body = TokenizeLine("1", -1, 0);
      macros_[name] = std::move(m);
    }
    for (const auto& [name, value] : options.defines) {
      Macro m;
      m.body = TokenizeLine(value, -1, 0);
      macros_[name] = std::move(m);
    }
  }

  void RunFile(std::string_view text, const fs::path& path, int depth) {
    if (depth > 32) throw RcError(Current(), line_, "#include nested too deeply");
    int fileIndex = static_cast<int>(out_.files.size());
    out_.files.push_back(path.string());
    bool header = IsHeaderFile(path);
    std::string clean = StripComments(text, fileIndex);
    size_t condDepth = conds_.size();

    int savedFile = file_, savedLine = line_;
    file_ = fileIndex;
    size_t pos = 0;
    int lineNo = 1;
    while (pos <= clean.size()) {
      size_t eol = clean.find('\n', pos);
      if (eol == std::string::npos) eol = clean.size();
      std::string line = clean.substr(pos, eol - pos);
      int startLine = lineNo;
      ++lineNo;
      // Backslash-newline joins lines.
      while (!line.empty() && line.back() == '\\' && eol < clean.size()) {
        line.pop_back();
        pos = eol + 1;
        eol = clean.find('\n', pos);
        if (eol == std::string::npos) eol = clean.size();
        line += clean.substr(pos, eol - pos);
        ++lineNo;
      }
      line_ = startLine;
      size_t first = 0;
      while (first < line.size() && IsSpace(line[first])) ++first;
      if (first < line.size() && line[first] == '#') {
        Directive(std::string_view(line).substr(first + 1), path, depth);
      } else if (Active() && !header) {
        std::vector<Token> toks = TokenizeLine(line, fileIndex, startLine);
        std::set<std::string> guard;
        Expand(toks, out_.tokens, guard, 0);
      }
      if (eol >= clean.size()) break;
      pos = eol + 1;
    }
    if (conds_.size() != condDepth) throw RcError(out_.files[fileIndex], conds_.back().line, "#if without #endif");
    file_ = savedFile;
    line_ = savedLine;
  }

  Preprocessed Finish() {
    Token end;
    end.kind = Tok::End;
    end.file = out_.tokens.empty() ? 0 : out_.tokens.back().file;
    end.line = out_.tokens.empty() ? 1 : out_.tokens.back().line;
    out_.tokens.push_back(end);
    return std::move(out_);
  }

  void NoteRead(const fs::path& p) { out_.read.push_back(p); }

 private:
  std::string Current() const { return file_ >= 0 && file_ < static_cast<int>(out_.files.size()) ? out_.files[file_] : "<command line>"; }

  bool Active() const { return conds_.empty() || conds_.back().active; }

  // Removes comments, keeping newlines so that line numbers stay right.
  std::string StripComments(std::string_view s, int fileIndex) {
    std::string out;
    out.reserve(s.size());
    int line = 1;
    for (size_t i = 0; i < s.size();) {
      char c = s[i];
      if (c == '"' || c == '\'') {
        char q = c;
        out.push_back(c);
        ++i;
        while (i < s.size() && s[i] != q && s[i] != '\n') {
          if (s[i] == '\\' && q == '\'' && i + 1 < s.size() && s[i + 1] != '\n') {
            out.push_back(s[i++]);
          } else if (s[i] == '\\' && q == '"' && i + 1 < s.size() && s[i + 1] == '"') {
            out.push_back(s[i++]);  // \" does not end the string
          }
          out.push_back(s[i++]);
        }
        if (i < s.size() && s[i] == q) out.push_back(s[i++]);
        continue;
      }
      if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
        while (i < s.size() && s[i] != '\n') ++i;
        continue;
      }
      if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        int startLine = line;
        i += 2;
        out.push_back(' ');
        while (i < s.size() && !(s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/')) {
          if (s[i] == '\n') { out.push_back('\n'); ++line; }
          ++i;
        }
        if (i >= s.size()) throw RcError(out_.files[fileIndex], startLine, "unterminated comment");
        i += 2;
        continue;
      }
      if (c == '\n') ++line;
      out.push_back(c);
      ++i;
    }
    return out;
  }

  std::string FileName(int index) const {
    return index >= 0 && index < static_cast<int>(out_.files.size()) ? out_.files[index] : "<command line>";
  }

  std::vector<Token> TokenizeLine(std::string_view s, int fileIndex, int line) {
    std::vector<Token> toks;
    size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (IsSpace(c)) { ++i; continue; }
      Token t;
      t.file = fileIndex;
      t.line = line;
      if ((c == 'L' || c == 'l') && i + 1 < s.size() && s[i + 1] == '"') {
        t.kind = Tok::String;
        t.wide = true;
        i = ReadString(s, i + 1, t, fileIndex, line);
      } else if (c == '"') {
        t.kind = Tok::String;
        i = ReadString(s, i, t, fileIndex, line);
      } else if (IsIdentStart(c)) {
        size_t j = i;
        while (j < s.size() && IsIdentChar(s[j])) ++j;
        t.kind = Tok::Ident;
        t.text = std::string(s.substr(i, j - i));
        i = j;
      } else if (IsDigit(c)) {
        size_t j = i;
        std::uint64_t v = 0;
        bool hex = c == '0' && j + 1 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X');
        if (hex) {
          j += 2;
          size_t digits = 0;
          while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) {
            char d = static_cast<char>(std::tolower(static_cast<unsigned char>(s[j])));
            v = (v << 4) | static_cast<std::uint64_t>(d <= '9' ? d - '0' : d - 'a' + 10);
            ++j;
            ++digits;
          }
          if (digits == 0) throw RcError(FileName(fileIndex), line, "bad number '" + std::string(s.substr(i, j - i)) + "'");
        } else {
          while (j < s.size() && IsDigit(s[j])) v = v * 10 + static_cast<std::uint64_t>(s[j++] - '0');
        }
        while (j < s.size() && (s[j] == 'L' || s[j] == 'l' || s[j] == 'U' || s[j] == 'u')) {
          if (s[j] == 'L' || s[j] == 'l') t.isLong = true;
          ++j;
        }
        if (j < s.size() && IsIdentChar(s[j]))
          throw RcError(FileName(fileIndex), line, "bad number '" + std::string(s.substr(i, j - i + 1)) + "'");
        t.kind = Tok::Number;
        t.value = static_cast<std::int64_t>(v & 0xFFFFFFFFu);
        t.text = std::string(s.substr(i, j - i));
        i = j;
      } else {
        static const char* two[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
        t.kind = Tok::Punct;
        t.text = std::string(1, c);
        for (const char* op : two) {
          if (s.substr(i, 2) == op) { t.text = op; break; }
        }
        i += t.text.size();
      }
      toks.push_back(std::move(t));
    }
    return toks;
  }

  // Reads a string starting at the quote at i; returns the index after the closing quote.
  size_t ReadString(std::string_view s, size_t i, Token& t, int fileIndex, int line) {
    ++i;
    std::string bytes;       // narrow: raw bytes, escapes included as bytes
    std::u16string units;    // wide: decoded so far
    std::string pending;     // wide: raw bytes not yet decoded
    auto flush = [&] {
      if (!pending.empty()) { units += DecodeNarrow(pending, codePage_); pending.clear(); }
    };
    auto emit = [&](std::uint32_t v) {
      if (t.wide) { flush(); units.push_back(static_cast<char16_t>(v)); }
      else bytes.push_back(static_cast<char>(v & 0xFF));
    };
    for (;;) {
      if (i >= s.size()) throw RcError(FileName(fileIndex), line, "unterminated string");
      char c = s[i];
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') { emit('"'); i += 2; continue; }
        ++i;
        break;
      }
      if (c == '\\' && i + 1 < s.size()) {
        char e = s[i + 1];
        i += 2;
        switch (e) {
          case 'n': emit('\n'); break;
          case 'r': emit('\r'); break;
          case 't': emit('\t'); break;
          case 'a': emit('\a'); break;
          case 'b': emit('\b'); break;
          case 'f': emit('\f'); break;
          case 'v': emit('\v'); break;
          case '\\': emit('\\'); break;
          case '"': emit('"'); break;
          case '\'': emit('\''); break;
          case 'x': case 'X': {
            std::uint32_t v = 0;
            size_t n = 0, max = t.wide ? 4 : 2;
            while (n < max && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
              char d = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++])));
              v = (v << 4) | static_cast<std::uint32_t>(d <= '9' ? d - '0' : d - 'a' + 10);
              ++n;
            }
            emit(v);
            break;
          }
          default:
            if (e >= '0' && e <= '7') {
              std::uint32_t v = static_cast<std::uint32_t>(e - '0');
              size_t n = 1;
              while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') { v = v * 8 + static_cast<std::uint32_t>(s[i++] - '0'); ++n; }
              emit(v);
            } else {
              // An unknown escape keeps its backslash, as the Windows compiler does.
              if (t.wide) { pending.push_back('\\'); pending.push_back(e); }
              else { bytes.push_back('\\'); bytes.push_back(e); }
            }
        }
        continue;
      }
      if (t.wide) pending.push_back(c);
      else bytes.push_back(c);
      ++i;
    }
    if (t.wide) { flush(); t.str = std::move(units); }
    else t.str = DecodeNarrow(bytes, codePage_);
    return i;
  }

  void Expand(const std::vector<Token>& in, std::vector<Token>& out, std::set<std::string>& guard, int depth) {
    if (depth > 64) throw RcError(Current(), line_, "macro expansion nested too deeply");
    for (const Token& t : in) {
      if (t.kind == Tok::Ident && !guard.count(t.text)) {
        auto it = macros_.find(t.text);
        if (it != macros_.end()) {
          if (it->second.function)
            throw RcError(FileName(t.file), t.line, "function-like macro '" + t.text + "' cannot be used in a resource script");
          guard.insert(t.text);
          std::vector<Token> body = it->second.body;
          for (Token& b : body) { b.file = t.file; b.line = t.line; }
          Expand(body, out, guard, depth + 1);
          guard.erase(t.text);
          continue;
        }
      }
      out.push_back(t);
    }
  }

  void Directive(std::string_view rest, const fs::path& path, int depth) {
    size_t i = 0;
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && IsIdentChar(rest[j])) ++j;
    std::string name(rest.substr(i, j - i));
    std::string_view args = rest.substr(j);
    while (!args.empty() && IsSpace(args.front())) args.remove_prefix(1);
    while (!args.empty() && IsSpace(args.back())) args.remove_suffix(1);

    if (name == "if" || name == "ifdef" || name == "ifndef") {
      bool parent = Active();
      bool value = false;
      if (parent) {
        if (name == "if") value = EvalCondition(args);
        else {
          std::string id = FirstIdent(args, name);
          value = macros_.count(id) != 0;
          if (name == "ifndef") value = !value;
        }
      }
      conds_.push_back({parent && value, value, parent, false, line_});
      return;
    }
    if (name == "elif") {
      if (conds_.empty()) throw RcError(Current(), line_, "#elif without #if");
      Cond& c = conds_.back();
      if (c.sawElse) throw RcError(Current(), line_, "#elif after #else");
      if (c.taken || !c.parentActive) { c.active = false; return; }
      bool value = EvalCondition(args);
      c.active = value;
      c.taken = value;
      return;
    }
    if (name == "else") {
      if (conds_.empty()) throw RcError(Current(), line_, "#else without #if");
      Cond& c = conds_.back();
      if (c.sawElse) throw RcError(Current(), line_, "#else after #else");
      c.sawElse = true;
      c.active = c.parentActive && !c.taken;
      c.taken = true;
      return;
    }
    if (name == "endif") {
      if (conds_.empty()) throw RcError(Current(), line_, "#endif without #if");
      conds_.pop_back();
      return;
    }
    if (!Active()) return;
    if (name.empty()) return;  // a lone '#'
    if (name == "define") {
      size_t k = 0;
      while (k < args.size() && IsIdentChar(args[k])) ++k;
      if (k == 0 || !IsIdentStart(args[0])) throw RcError(Current(), line_, "#define needs a macro name");
      std::string id(args.substr(0, k));
      Macro m;
      std::string_view body = args.substr(k);
      if (!body.empty() && body.front() == '(') {
        m.function = true;
      } else {
        m.body = TokenizeLine(body, file_, line_);
      }
      macros_[id] = std::move(m);
      return;
    }
    if (name == "undef") {
      macros_.erase(FirstIdent(args, name));
      return;
    }
    if (name == "include") {
      Include(args, path, depth);
      return;
    }
    if (name == "pragma") {
      std::string_view a = args;
      if (a.substr(0, 9) == "code_page") {
        size_t open = a.find('('), close = a.find(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
          throw RcError(Current(), line_, "bad #pragma code_page");
        std::string num(a.substr(open + 1, close - open - 1));
        if (num == "DEFAULT" || num == "default") { codePage_ = 0; return; }
        try {
          codePage_ = std::stoi(num);
        } catch (...) {
          throw RcError(Current(), line_, "bad #pragma code_page");
        }
        if (codePage_ != 65001 && codePage_ != 1252 && codePage_ != 0)
          throw RcError(Current(), line_, "code page " + num + " is not supported (use 65001 or 1252)");
      }
      return;  // other pragmas (once, warning...) change nothing for resources
    }
    if (name == "error") throw RcError(Current(), line_, "#error " + std::string(args));
    if (name == "line" || name == "warning") return;
    throw RcError(Current(), line_, "unknown preprocessor directive '#" + name + "'");
  }

  std::string FirstIdent(std::string_view args, const std::string& directive) {
    size_t k = 0;
    while (k < args.size() && IsIdentChar(args[k])) ++k;
    if (k == 0) throw RcError(Current(), line_, "#" + directive + " needs a macro name");
    return std::string(args.substr(0, k));
  }

  void Include(std::string_view args, const fs::path& path, int depth) {
    if (args.size() < 2) throw RcError(Current(), line_, "#include needs a file name");
    char open = args.front();
    char close = open == '<' ? '>' : '"';
    size_t end = args.find(close, 1);
    if ((open != '"' && open != '<') || end == std::string_view::npos)
      throw RcError(Current(), line_, "#include needs a file name in quotes or <>");
    std::string name(args.substr(1, end - 1));
    for (char& c : name) if (c == '\\') c = '/';
    if (!options_.allowFiles) throw RcError(Current(), line_, "#include is not allowed here");
    std::vector<fs::path> candidates;
    if (open == '"') candidates.push_back(path.parent_path() / name);
    for (const fs::path& dir : options_.includeDirs) candidates.push_back(dir / name);
    for (const fs::path& c : candidates) {
      std::error_code ec;
      if (!fs::is_regular_file(c, ec)) continue;
      std::ifstream f(c, std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      if (!f && !f.eof()) throw RcError(Current(), line_, "cannot read " + c.string());
      if (onceFiles_.count(fs::weakly_canonical(c, ec).string())) return;
      std::string text = ss.str();
      out_.read.push_back(c);
      if (text.find("#pragma once") != std::string::npos) onceFiles_.insert(fs::weakly_canonical(c, ec).string());
      RunFile(text, c, depth + 1);
      return;
    }
    if (IsSystemHeader(fs::path(name).filename().string())) return;
    throw RcError(Current(), line_, "cannot open include file '" + name + "'");
  }

  // ---- #if expressions ----

  bool EvalCondition(std::string_view args) {
    std::vector<Token> raw = TokenizeLine(args, file_, line_);
    std::vector<Token> resolved;
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k].kind == Tok::Ident && raw[k].text == "defined") {
        bool paren = k + 1 < raw.size() && raw[k + 1].kind == Tok::Punct && raw[k + 1].text == "(";
        size_t idx = k + (paren ? 2 : 1);
        if (idx >= raw.size() || raw[idx].kind != Tok::Ident) throw RcError(Current(), line_, "bad expression after 'defined'");
        Token n = raw[idx];
        n.kind = Tok::Number;
        n.value = macros_.count(raw[idx].text) ? 1 : 0;
        resolved.push_back(n);
        k = idx;
        if (paren) {
          if (k + 1 >= raw.size() || raw[k + 1].text != ")") throw RcError(Current(), line_, "bad expression: missing ')'");
          ++k;
        }
        continue;
      }
      resolved.push_back(raw[k]);
    }
    std::vector<Token> expanded;
    std::set<std::string> guard;
    Expand(resolved, expanded, guard, 0);
    cond_ = &expanded;
    condPos_ = 0;
    if (expanded.empty()) throw RcError(Current(), line_, "bad expression: #if needs a condition");
    std::int64_t v = CondTernary();
    if (condPos_ != expanded.size()) throw RcError(Current(), line_, "bad expression near '" + expanded[condPos_].text + "'");
    return v != 0;
  }

  const Token* Peek() { return condPos_ < cond_->size() ? &(*cond_)[condPos_] : nullptr; }
  bool Accept(const char* op) {
    const Token* t = Peek();
    if (t && t->kind == Tok::Punct && t->text == op) { ++condPos_; return true; }
    return false;
  }

  std::int64_t CondTernary() {
    std::int64_t c = CondBinary(0);
    if (Accept("?")) {
      std::int64_t a = CondTernary();
      if (!Accept(":")) throw RcError(Current(), line_, "bad expression: missing ':'");
      std::int64_t b = CondTernary();
      return c ? a : b;
    }
    return c;
  }

  static int Precedence(const std::string& op) {
    static const std::map<std::string, int> p = {
        {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
        {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10}};
    auto it = p.find(op);
    return it == p.end() ? -1 : it->second;
  }

  std::int64_t CondBinary(int minPrec) {
    std::int64_t lhs = CondUnary();
    for (;;) {
      const Token* t = Peek();
      if (!t || t->kind != Tok::Punct) return lhs;
      int prec = Precedence(t->text);
      if (prec < 0 || prec < minPrec) return lhs;
      std::string op = t->text;
      ++condPos_;
      std::int64_t rhs = CondBinary(prec + 1);
      if (op == "||") lhs = lhs || rhs;
      else if (op == "&&") lhs = lhs && rhs;
      else if (op == "|") lhs |= rhs;
      else if (op == "^") lhs ^= rhs;
      else if (op == "&") lhs &= rhs;
      else if (op == "==") lhs = lhs == rhs;
      else if (op == "!=") lhs = lhs != rhs;
      else if (op == "<") lhs = lhs < rhs;
      else if (op == ">") lhs = lhs > rhs;
      else if (op == "<=") lhs = lhs <= rhs;
      else if (op == ">=") lhs = lhs >= rhs;
      else if (op == "<<") lhs = (rhs < 0 || rhs > 62) ? 0 : static_cast<std::int64_t>(static_cast<std::uint64_t>(lhs) << rhs);
      else if (op == ">>") lhs = (rhs < 0 || rhs > 62) ? 0 : lhs >> rhs;
      else if (op == "+") lhs = static_cast<std::int64_t>(static_cast<std::uint64_t>(lhs) + static_cast<std::uint64_t>(rhs));
      else if (op == "-") lhs = static_cast<std::int64_t>(static_cast<std::uint64_t>(lhs) - static_cast<std::uint64_t>(rhs));
      else if (op == "*") lhs = static_cast<std::int64_t>(static_cast<std::uint64_t>(lhs) * static_cast<std::uint64_t>(rhs));
      else {
        if (rhs == 0) throw RcError(Current(), line_, "bad expression: division by zero");
        if (lhs == INT64_MIN && rhs == -1) lhs = 0;
        else lhs = op == "/" ? lhs / rhs : lhs % rhs;
      }
    }
  }

  std::int64_t CondUnary() {
    const Token* t = Peek();
    if (!t) throw RcError(Current(), line_, "bad expression: operand missing");
    if (t->kind == Tok::Punct) {
      if (t->text == "!" || t->text == "~" || t->text == "-" || t->text == "+") {
        if (++condDepth_ > 100) throw RcError(Current(), line_, "bad expression: nested too deeply");
        ++condPos_;
        std::int64_t v = CondUnary();
        --condDepth_;
        if (t->text == "!") return !v;
        if (t->text == "~") return ~v;
        if (t->text == "-") return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v));
        return v;
      }
      if (Accept("(")) {
        if (++condDepth_ > 100) throw RcError(Current(), line_, "bad expression: nested too deeply");
        std::int64_t v = CondTernary();
        --condDepth_;
        if (!Accept(")")) throw RcError(Current(), line_, "bad expression: missing ')'");
        return v;
      }
      throw RcError(Current(), line_, "bad expression near '" + t->text + "'");
    }
    ++condPos_;
    if (t->kind == Tok::Number) return t->value;
    if (t->kind == Tok::Ident) {
      std::int64_t v;
      if (BuiltinSymbol(t->text, v)) return v;
      return 0;  // an unknown name is 0, as in C
    }
    throw RcError(Current(), line_, "bad expression: a string in #if");
  }

  const Options& options_;
  Preprocessed out_;
  std::map<std::string, Macro> macros_;
  std::vector<Cond> conds_;
  std::set<std::string> onceFiles_;
  int codePage_ = 0;
  int file_ = -1;
  int line_ = 0;
  const std::vector<Token>* cond_ = nullptr;
  size_t condPos_ = 0;
  int condDepth_ = 0;
};

}  // namespace

std::u16string DecodeNarrow(std::string_view bytes, int codePage) {
  std::u16string out;
  if (codePage != 1252 && DecodeUtf8(bytes, out)) return out;
  out.clear();
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    out.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c));
  }
  return out;
}

Preprocessed Preprocess(std::string_view text, const fs::path& path, const Options& options) {
  Preprocessor pp(options);
  pp.NoteRead(path);
  pp.RunFile(text, path, 0);
  return pp.Finish();
}

}  // namespace vxrc
