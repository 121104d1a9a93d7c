// The resource statements: dialogs, menus, string tables, version records, accelerators, bitmaps,
// icons, cursors and raw data, written in the binary forms that Windows reads.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/resources/rc/preprocess.h"
#include "platform/resources/rc/rc.h"
#include "platform/resources/rc/symbols.h"

namespace fs = std::filesystem;

namespace vxrc {
namespace {

// Resource types by id.
enum : std::uint16_t {
  kCursor = 1, kBitmap = 2, kIcon = 3, kMenu = 4, kDialog = 5, kString = 6, kAccelerator = 9,
  kRcData = 10, kGroupCursor = 12, kGroupIcon = 14, kVersion = 16, kHtml = 23, kManifest = 24,
  kDlgInit = 240,
};

constexpr std::uint32_t WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000,
                        WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000,
                        WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                        DS_SETFONT = 0x40;

class Writer {
 public:
  std::vector<std::uint8_t> bytes;
  void U8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) { U8(v & 0xFF); U8((v >> 8) & 0xFF); }
  void U32(std::uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
  void Str(const std::u16string& s) { for (char16_t c : s) U16(c); U16(0); }
  void Align4() { while (bytes.size() % 4) U8(0); }
  void Put16At(size_t at, std::uint32_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void Append(const std::vector<std::uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  size_t size() const { return bytes.size(); }
};

// A string or ordinal field of a dialog template.
struct NameOrOrd {
  bool isOrd = false;
  std::uint16_t ord = 0;
  std::u16string text;
};

void WriteNameOrOrd(Writer& w, const NameOrOrd& n) {
  if (n.isOrd) { w.U16(0xFFFF); w.U16(n.ord); }
  else w.Str(n.text);
}

std::u16string Upper(std::u16string s) {
  for (char16_t& c : s) if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Words that end an expression or begin a statement, never a symbol.
bool IsKeyword(const std::string& upper) {
  static const char* words[] = {
      "BEGIN", "END", "NOT", "LANGUAGE", "STRINGTABLE", "DIALOG", "DIALOGEX", "MENU", "MENUEX",
      "VERSIONINFO", "BITMAP", "ICON", "CURSOR", "RCDATA", "ACCELERATORS", "STYLE", "EXSTYLE",
      "CAPTION", "FONT", "CLASS", "CHARACTERISTICS", "VERSION", "POPUP", "MENUITEM", "SEPARATOR",
      "BLOCK", "VALUE", "CONTROL", "HTML", "MANIFEST", "DLGINIT"};
  for (const char* k : words) if (upper == k) return true;
  return false;
}

struct ControlKind {
  const char* keyword;
  std::uint16_t classOrd;  // 0x80 Button ... 0x85 ComboBox; 0 for CONTROL
  std::uint32_t style;
  bool hasText;
};

const ControlKind kControls[] = {
    {"LTEXT", 0x82, 0x0 | WS_GROUP, true},
    {"RTEXT", 0x82, 0x2 | WS_GROUP, true},
    {"CTEXT", 0x82, 0x1 | WS_GROUP, true},
    {"PUSHBUTTON", 0x80, 0x0 | WS_TABSTOP, true},
    {"DEFPUSHBUTTON", 0x80, 0x1 | WS_TABSTOP, true},
    {"PUSHBOX", 0x80, 0xA | WS_TABSTOP, true},
    {"CHECKBOX", 0x80, 0x2 | WS_TABSTOP, true},
    {"AUTOCHECKBOX", 0x80, 0x3 | WS_TABSTOP, true},
    {"STATE3", 0x80, 0x5 | WS_TABSTOP, true},
    {"AUTO3STATE", 0x80, 0x6 | WS_TABSTOP, true},
    {"RADIOBUTTON", 0x80, 0x4 | WS_TABSTOP, true},
    {"AUTORADIOBUTTON", 0x80, 0x9 | WS_TABSTOP, true},
    {"GROUPBOX", 0x80, 0x7, true},
    {"EDITTEXT", 0x81, 0x0 | WS_BORDER | WS_TABSTOP, false},
    {"COMBOBOX", 0x85, 0x1 | WS_TABSTOP, false},
    {"LISTBOX", 0x83, 0x1 | WS_BORDER, false},
    {"SCROLLBAR", 0x84, 0x0, false},
    {"ICON", 0x82, 0x3, true},
    {"CONTROL", 0, 0, true},
};

struct Control {
  NameOrOrd cls;
  NameOrOrd text;
  std::uint32_t id = 0;
  std::uint32_t style = 0, exStyle = 0, helpId = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::vector<std::uint8_t> extra;
};

struct Node {  // a version-record block or value
  std::u16string key;
  std::vector<std::uint8_t> value;
  std::uint16_t valueLength = 0;
  std::uint16_t type = 1;
  std::vector<Node> children;
};

void WriteNode(Writer& w, const Node& n) {
  w.Align4();
  size_t start = w.size();
  w.U16(0);
  w.U16(n.valueLength);
  w.U16(n.type);
  w.Str(n.key);
  w.Align4();
  w.Append(n.value);
  for (const Node& c : n.children) WriteNode(w, c);
  w.Put16At(start, static_cast<std::uint32_t>(w.size() - start));
}

struct MenuItem {
  bool popup = false;
  std::u16string text;
  std::uint32_t id = 0, type = 0, state = 0, helpId = 0;
  std::uint16_t flags = 0;  // MENU: MF_* option flags
  std::vector<MenuItem> children;
};

class Compiler {
 public:
  Compiler(Preprocessed pp, const Options& options) : pp_(std::move(pp)), options_(options) {
    language_ = options.language;
  }

  void Run() {
    while (!AtEnd()) Statement();
    // String tables become one resource per block of 16.
    for (auto& [key, strings] : stringBlocks_) {
      Writer w;
      for (int i = 0; i < 16; ++i) {
        auto it = strings.find(i);
        if (it == strings.end()) { w.U16(0); continue; }
        w.U16(static_cast<std::uint32_t>(it->second.size()));
        for (char16_t c : it->second) w.U16(c);
      }
      Add(ResId::Id(kString), ResId::Id(key.first), key.second, std::move(w.bytes), nullptr);
    }
  }

  std::vector<Resource> Take() { return std::move(resources_); }
  std::vector<fs::path> Files() { return pp_.read; }

 private:
  // ---- tokens ----
  const Token& Peek(size_t ahead = 0) const {
    size_t i = std::min(pos_ + ahead, pp_.tokens.size() - 1);
    return pp_.tokens[i];
  }
  const Token& Next() {
    const Token& t = Peek();
    if (pos_ < pp_.tokens.size() - 1) ++pos_;
    return t;
  }
  bool AtEnd() const { return Peek().kind == Tok::End; }

  [[noreturn]] void Fail(const Token& t, const std::string& msg) const {
    std::string file = t.file >= 0 && t.file < static_cast<int>(pp_.files.size()) ? pp_.files[t.file] : "<command line>";
    throw RcError(file, t.line, msg);
  }

  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of file";
      case Tok::String: return "string";
      default: return "'" + t.text + "'";
    }
  }

  bool IsWord(const Token& t, const char* word) const {
    if (t.kind == Tok::Ident) return UpperAscii(t.text) == word;
    if (t.kind == Tok::Punct) {
      if (std::string(word) == "BEGIN") return t.text == "{";
      if (std::string(word) == "END") return t.text == "}";
    }
    return false;
  }
  bool AcceptWord(const char* word) {
    if (IsWord(Peek(), word)) { Next(); return true; }
    return false;
  }
  void ExpectWord(const char* word) {
    if (!AcceptWord(word)) Fail(Peek(), std::string("expected ") + word + ", found " + Describe(Peek()));
  }
  bool IsPunct(const Token& t, const char* p) const { return t.kind == Tok::Punct && t.text == p; }
  bool AcceptComma() {
    if (IsPunct(Peek(), ",")) { Next(); return true; }
    return false;
  }
  void ExpectComma() {
    if (!AcceptComma()) Fail(Peek(), "expected ',', found " + Describe(Peek()));
  }

  // Adjacent strings on one line join, as in C; a string on the next line begins something else
  // (a resource named by a string after one read from a file).
  std::u16string ExpectString(const char* what) {
    if (Peek().kind != Tok::String) Fail(Peek(), std::string("expected ") + what + " in quotes, found " + Describe(Peek()));
    const Token& first = Next();
    std::u16string s = first.str;
    while (Peek().kind == Tok::String && Peek().file == first.file && Peek().line == first.line) s += Next().str;
    return s;
  }

  // Bounds the nesting of parentheses, popups and blocks, so that no script exhausts the stack.
  struct Nest {
    Nest(Compiler* c, const Token& at) : c(c) {
      if (++c->depth_ > 100) c->Fail(at, "nested too deeply");
    }
    ~Nest() { --c->depth_; }
    Compiler* c;
  };

  // ---- expressions ----
  bool StartsExpression(const Token& t) const {
    if (t.kind == Tok::Number) return true;
    if (t.kind == Tok::Punct) return t.text == "(" || t.text == "-" || t.text == "~" || t.text == "+";
    if (t.kind == Tok::Ident) return !IsKeyword(UpperAscii(t.text)) || UpperAscii(t.text) == "NOT";
    return false;
  }

  std::int64_t Expr() { return OrExpr(); }
  std::int64_t OrExpr() {
    std::int64_t v = AndExpr();
    while (IsPunct(Peek(), "|")) { Next(); v |= AndExpr(); }
    return v;
  }
  std::int64_t AndExpr() {
    std::int64_t v = AddExpr();
    while (IsPunct(Peek(), "&")) { Next(); v &= AddExpr(); }
    return v;
  }
  std::int64_t AddExpr() {
    std::int64_t v = MulExpr();
    for (;;) {
      if (IsPunct(Peek(), "+")) { Next(); v = Wrap(v + MulExpr()); }
      else if (IsPunct(Peek(), "-")) { Next(); v = Wrap(v - MulExpr()); }
      else return v;
    }
  }
  std::int64_t MulExpr() {
    std::int64_t v = Unary();
    for (;;) {
      if (IsPunct(Peek(), "*")) {
        Next();
        // In unsigned arithmetic: two 32-bit values may overflow a signed product.
        v = Wrap(static_cast<std::int64_t>(static_cast<std::uint64_t>(v) * static_cast<std::uint64_t>(Unary())));
      }
      else if (IsPunct(Peek(), "/") || IsPunct(Peek(), "%")) {
        bool div = Peek().text == "/";
        const Token& op = Next();
        std::int64_t d = Unary();
        if (d == 0) Fail(op, "bad expression: division by zero");
        v = div ? v / d : v % d;
      } else return v;
    }
  }
  static std::int64_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFF)); }
  std::int64_t Unary() {
    const Token& t = Peek();
    if (IsPunct(t, "-") || IsPunct(t, "+") || IsPunct(t, "~")) {
      Next();
      Nest guard(this, t);
      std::int64_t v = Unary();
      return t.text == "-" ? Wrap(-v) : t.text == "~" ? Wrap(~v) : v;
    }
    if (IsPunct(t, "(")) {
      Next();
      Nest guard(this, t);
      std::int64_t v = Expr();
      if (!IsPunct(Peek(), ")")) Fail(Peek(), "bad expression: expected ')', found " + Describe(Peek()));
      Next();
      return v;
    }
    if (t.kind == Tok::Number) { Next(); return t.value; }
    if (t.kind == Tok::Ident) {
      std::int64_t v;
      if (BuiltinSymbol(t.text, v)) { Next(); return v; }
      if (UpperAscii(t.text) == "NOT") Fail(t, "bad expression: NOT is allowed only in styles");
      Fail(t, "bad expression: undefined symbol '" + t.text + "'");
    }
    Fail(t, "bad expression: expected a number, found " + Describe(t));
  }

  // A style: base bits, with "| x" adding and "NOT x" removing bits.
  std::uint32_t Style(std::uint32_t base) {
    std::uint32_t v = base;
    bool first = true;
    for (;;) {
      if (!first) {
        if (!IsPunct(Peek(), "|")) break;
        Next();
      }
      first = false;
      if (AcceptWord("NOT")) v &= ~static_cast<std::uint32_t>(AndExpr());
      else v |= static_cast<std::uint32_t>(AndExpr());
    }
    return v;
  }

  std::uint16_t Word(std::int64_t v, const Token& at, const char* what) {
    if (v < -32768 || v > 65535) Fail(at, std::string(what) + " " + std::to_string(v) + " does not fit in 16 bits");
    return static_cast<std::uint16_t>(v);
  }

  // A resource name or id: a string, an undefined name or a number.
  ResId NameOrId() {
    const Token& t = Peek();
    if (t.kind == Tok::String) return ResId::Name(Upper(ExpectString("a name")));
    if (t.kind == Tok::Ident) {
      std::int64_t v;
      if (!BuiltinSymbol(t.text, v) && !IsKeyword(UpperAscii(t.text))) {
        Next();
        return ResId::Name(Upper(Widen(t.text)));
      }
    }
    if (!StartsExpression(t)) Fail(t, "expected a resource name or id, found " + Describe(t));
    std::int64_t v = Expr();
    return ResId::Id(Word(v, t, "id"));
  }

  NameOrOrd TextOrOrd() {
    NameOrOrd n;
    if (Peek().kind == Tok::String) {
      n.text = ExpectString("a text");
      return n;
    }
    ResId r = NameOrId();
    if (r.isString) n.text = r.name;
    else { n.isOrd = true; n.ord = r.id; }
    return n;
  }

  void SkipMemoryOptions() {
    static const char* words[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE", "PURE", "IMPURE", "SHARED", "NONSHARED"};
    for (;;) {
      bool any = false;
      for (const char* w : words) if (AcceptWord(w)) any = true;
      if (!any) return;
    }
  }

  std::uint16_t ParseLanguage() {
    const Token& at = Peek();
    std::int64_t primary = Expr();
    ExpectComma();
    std::int64_t sub = Expr();
    if (primary < 0 || primary > 0x3FF || sub < 0 || sub > 0x3F) Fail(at, "bad LANGUAGE values");
    return static_cast<std::uint16_t>((sub << 10) | primary);
  }

  // LANGUAGE, CHARACTERISTICS and VERSION before a resource's body; true when one was read.
  bool CommonOption(std::uint16_t& lang) {
    if (AcceptWord("LANGUAGE")) { lang = ParseLanguage(); return true; }
    if (AcceptWord("CHARACTERISTICS") || AcceptWord("VERSION")) { Expr(); return true; }
    return false;
  }

  void Add(ResId type, ResId name, std::uint16_t lang, std::vector<std::uint8_t> data, const Token* at) {
    for (const Resource& r : resources_) {
      if (r.type == type && r.name == name && r.language == lang) {
        if (at) Fail(*at, "duplicate resource");
        return;
      }
    }
    Resource r;
    r.type = std::move(type);
    r.name = std::move(name);
    r.language = lang;
    r.data = std::move(data);
    resources_.push_back(std::move(r));
  }

  // ---- statements ----
  void Statement() {
    const Token& t = Peek();
    if (AcceptWord("LANGUAGE")) { language_ = ParseLanguage(); return; }
    if (AcceptWord("STRINGTABLE")) { StringTable(t); return; }
    if (IsWord(t, "CHARACTERISTICS") || IsWord(t, "VERSION")) { Next(); Expr(); return; }
    if (t.kind == Tok::Ident && IsKeyword(UpperAscii(t.text))) Fail(t, "unexpected keyword '" + t.text + "'");
    if (t.kind == Tok::Punct && !StartsExpression(t)) Fail(t, "unexpected " + Describe(t));
    Token nameTok = t;
    ResId name = NameOrId();
    Token typeTok = Peek();
    if (typeTok.kind == Tok::End) Fail(typeTok, "expected a resource type after the name");
    std::string kw = typeTok.kind == Tok::Ident ? UpperAscii(typeTok.text) : "";
    if (kw == "DIALOG" || kw == "DIALOGEX") { Next(); Dialog(name, kw == "DIALOGEX", nameTok); return; }
    if (kw == "MENU" || kw == "MENUEX") { Next(); Menu(name, kw == "MENUEX", nameTok); return; }
    if (kw == "VERSIONINFO") { Next(); VersionInfo(name, nameTok); return; }
    if (kw == "ACCELERATORS") { Next(); Accelerators(name, nameTok); return; }
    if (kw == "BITMAP") { Next(); Bitmap(name, nameTok); return; }
    if (kw == "ICON" || kw == "CURSOR") { Next(); IconOrCursor(name, kw == "CURSOR", nameTok); return; }
    ResId type;
    bool userType = false;
    if (kw == "RCDATA") type = ResId::Id(kRcData);
    else if (kw == "HTML") type = ResId::Id(kHtml);
    else if (kw == "MANIFEST") type = ResId::Id(kManifest);
    else if (kw == "DLGINIT") type = ResId::Id(kDlgInit);
    else if (typeTok.kind == Tok::Ident && !IsKeyword(kw)) {
      // A type of the script's own.
      std::int64_t v;
      type = BuiltinSymbol(typeTok.text, v) ? ResId::Id(static_cast<std::uint16_t>(v)) : ResId::Name(Upper(Widen(typeTok.text)));
      userType = true;
    } else if (typeTok.kind == Tok::String || StartsExpression(typeTok)) {
      type = NameOrId();
      UserData(name, type, nameTok, typeTok, true);
      return;
    } else {
      Fail(typeTok, "expected a resource type, found " + Describe(typeTok));
    }
    Next();
    UserData(name, type, nameTok, typeTok, userType);
  }

  fs::path ResolveFile(const Token& at, const std::u16string& name) {
    if (!options_.allowFiles) Fail(at, "files are not allowed here");
    std::string n = Narrow(name);
    for (char& c : n) if (c == '\\') c = '/';
    std::vector<fs::path> candidates;
    fs::path p(n);
    if (p.is_absolute()) candidates.push_back(p);
    else {
      std::string here = at.file >= 0 && at.file < static_cast<int>(pp_.files.size()) ? pp_.files[at.file] : "";
      candidates.push_back(fs::path(here).parent_path() / p);
      if (!pp_.files.empty()) candidates.push_back(fs::path(pp_.files[0]).parent_path() / p);
      for (const fs::path& d : options_.includeDirs) candidates.push_back(d / p);
    }
    for (const fs::path& c : candidates) {
      std::error_code ec;
      if (fs::is_regular_file(c, ec)) return c;
    }
    Fail(at, "cannot open file '" + n + "'");
  }

  std::vector<std::uint8_t> ReadFile(const Token& at, const std::u16string& name) {
    fs::path p = ResolveFile(at, name);
    std::ifstream f(p, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) Fail(at, "cannot read file '" + p.string() + "'");
    if (data.size() > 0x7FFFFFFF) Fail(at, "file '" + p.string() + "' is too large");
    pp_.read.push_back(p);
    return data;
  }

  // RCDATA and types of the script's own: a file, or numbers and strings between BEGIN and END.
  void UserData(const ResId& name, const ResId& type, const Token& nameTok, const Token& typeTok, bool userType) {
    SkipMemoryOptions();
    std::uint16_t lang = language_;
    while (CommonOption(lang)) {}
    if (Peek().kind == Tok::String) {
      Token at = Peek();
      std::u16string file = ExpectString("a file name");
      Add(type, name, lang, ReadFile(at, file), &nameTok);
      return;
    }
    if (!IsWord(Peek(), "BEGIN")) {
      if (userType && typeTok.kind == Tok::Ident)
        Fail(typeTok, "unknown keyword '" + typeTok.text + "' (a resource type of its own needs a file name or BEGIN ... END)");
      Fail(Peek(), "expected a file name or BEGIN, found " + Describe(Peek()));
    }
    Add(type, name, lang, DataBlock(), &nameTok);
  }

  std::vector<std::uint8_t> DataBlock() {
    ExpectWord("BEGIN");
    Writer w;
    while (!AcceptWord("END")) {
      const Token& t = Peek();
      if (t.kind == Tok::End) Fail(t, "missing END");
      if (t.kind == Tok::String) {
        Next();
        if (t.wide) for (char16_t c : t.str) w.U16(c);
        else {
          // Narrow strings are stored in the machine's ANSI code page.
          for (char16_t c : t.str) w.U8(c < 0x100 ? c : '?');
        }
      } else if (StartsExpression(t)) {
        bool isLong = false;
        size_t start = pos_;
        std::int64_t v = Expr();
        for (size_t k = start; k < pos_; ++k) if (pp_.tokens[k].kind == Tok::Number && pp_.tokens[k].isLong) isLong = true;
        if (isLong) w.U32(static_cast<std::uint32_t>(v));
        else w.U16(static_cast<std::uint32_t>(v) & 0xFFFF);
      } else {
        Fail(t, "expected a number or a string in the data block, found " + Describe(t));
      }
      AcceptComma();
    }
    return std::move(w.bytes);
  }

  // ---- string tables ----
  void StringTable(const Token& at) {
    SkipMemoryOptions();
    std::uint16_t lang = language_;
    while (CommonOption(lang)) {}
    ExpectWord("BEGIN");
    while (!AcceptWord("END")) {
      const Token& t = Peek();
      if (t.kind == Tok::End) Fail(at, "STRINGTABLE without END");
      if (!StartsExpression(t)) Fail(t, "expected a string id, found " + Describe(t));
      std::uint16_t id = Word(Expr(), t, "string id");
      AcceptComma();
      std::u16string text = ExpectString("a string");
      auto& block = stringBlocks_[{static_cast<std::uint16_t>((id >> 4) + 1), lang}];
      if (block.count(id & 15)) Fail(t, "duplicate string id " + std::to_string(id));
      block[id & 15] = std::move(text);
    }
  }

  // ---- dialogs ----
  void Dialog(const ResId& name, bool ex, const Token& nameTok) {
    SkipMemoryOptions();
    const Token& at = Peek();
    std::int16_t x = Coord(), y = (ExpectComma(), Coord()), cx = (ExpectComma(), Coord()), cy = (ExpectComma(), Coord());
    std::uint32_t helpId = 0;
    if (AcceptComma()) {
      if (!ex) Fail(at, "a help id is allowed only in DIALOGEX");
      helpId = static_cast<std::uint32_t>(Expr());
    }
    std::uint16_t lang = language_;
    bool haveStyle = false, haveCaption = false, haveFont = false;
    std::uint32_t style = 0, exStyle = 0;
    std::u16string caption, face;
    std::uint16_t pointSize = 0, weight = 0;
    std::uint8_t italic = 0, charset = 1;
    NameOrOrd menu, cls;
    for (;;) {
      if (CommonOption(lang)) continue;
      if (AcceptWord("STYLE")) { style = Style(0); haveStyle = true; continue; }
      if (AcceptWord("EXSTYLE")) { exStyle = Style(0); continue; }
      if (AcceptWord("CAPTION")) { caption = ExpectString("a caption"); haveCaption = true; continue; }
      if (AcceptWord("FONT")) {
        const Token& ft = Peek();
        pointSize = Word(Expr(), ft, "point size");
        ExpectComma();
        face = ExpectString("a font name");
        if (AcceptComma()) {
          if (!ex) Fail(ft, "font weight, italic and charset are allowed only in DIALOGEX");
          weight = Word(Expr(), ft, "weight");
          if (AcceptComma()) italic = static_cast<std::uint8_t>(Expr());
          if (AcceptComma()) charset = static_cast<std::uint8_t>(Expr());
        }
        haveFont = true;
        continue;
      }
      if (AcceptWord("CLASS")) { cls = TextOrOrd(); continue; }
      if (AcceptWord("MENU")) { menu = TextOrOrd(); continue; }
      break;
    }
    if (!haveStyle) style = WS_POPUP | WS_BORDER | WS_SYSMENU;
    if (haveCaption) style |= WS_CAPTION;
    if (haveFont) style |= DS_SETFONT;

    std::vector<Control> controls;
    if (!IsWord(Peek(), "BEGIN")) Fail(Peek(), "unknown keyword " + Describe(Peek()) + " in the dialog's options");
    ExpectWord("BEGIN");
    while (!AcceptWord("END")) {
      const Token& t = Peek();
      if (t.kind == Tok::End) Fail(nameTok, "dialog without END");
      controls.push_back(ParseControl(ex));
    }
    if (controls.size() > 65535) Fail(nameTok, "too many controls");

    Writer w;
    if (ex) {
      w.U16(1);
      w.U16(0xFFFF);
      w.U32(helpId);
      w.U32(exStyle);
      w.U32(style);
    } else {
      w.U32(style);
      w.U32(exStyle);
    }
    w.U16(static_cast<std::uint32_t>(controls.size()));
    w.U16(static_cast<std::uint16_t>(x));
    w.U16(static_cast<std::uint16_t>(y));
    w.U16(static_cast<std::uint16_t>(cx));
    w.U16(static_cast<std::uint16_t>(cy));
    WriteNameOrOrd(w, menu);
    WriteNameOrOrd(w, cls);
    w.Str(caption);
    if (style & DS_SETFONT) {
      w.U16(pointSize);
      if (ex) {
        w.U16(weight);
        w.U8(italic);
        w.U8(charset);
      }
      w.Str(face);
    }
    for (const Control& c : controls) {
      w.Align4();
      if (ex) {
        w.U32(c.helpId);
        w.U32(c.exStyle);
        w.U32(c.style);
      } else {
        w.U32(c.style);
        w.U32(c.exStyle);
      }
      w.U16(static_cast<std::uint16_t>(c.x));
      w.U16(static_cast<std::uint16_t>(c.y));
      w.U16(static_cast<std::uint16_t>(c.cx));
      w.U16(static_cast<std::uint16_t>(c.cy));
      if (ex) w.U32(c.id);
      else w.U16(c.id & 0xFFFF);
      WriteNameOrOrd(w, c.cls);
      WriteNameOrOrd(w, c.text);
      w.U16(static_cast<std::uint32_t>(c.extra.size()));
      w.Append(c.extra);
    }
    Add(ResId::Id(kDialog), name, lang, std::move(w.bytes), &nameTok);
  }

  std::int16_t Coord() {
    const Token& t = Peek();
    std::int64_t v = Expr();
    if (v < -32768 || v > 32767) Fail(t, "coordinate " + std::to_string(v) + " out of range");
    return static_cast<std::int16_t>(v);
  }

  Control ParseControl(bool ex) {
    const Token& kwTok = Next();
    std::string kw = kwTok.kind == Tok::Ident ? UpperAscii(kwTok.text) : "";
    const ControlKind* kind = nullptr;
    for (const ControlKind& k : kControls) if (kw == k.keyword) kind = &k;
    if (!kind) Fail(kwTok, "unknown keyword " + Describe(kwTok) + " in a dialog");
    Control c;
    if (kind->hasText) {
      c.text = TextOrOrd();
      ExpectComma();
    }
    const Token& idTok = Peek();
    std::int64_t id = Expr();
    if (!ex && (id < -32768 || id > 65535)) Fail(idTok, "control id " + std::to_string(id) + " does not fit in 16 bits");
    c.id = static_cast<std::uint32_t>(id);
    ExpectComma();
    std::uint32_t base = WS_CHILD | WS_VISIBLE | kind->style;
    if (kind->classOrd == 0) {
      // CONTROL text, id, class, style, x, y, cx, cy [, exstyle [, helpid]]
      if (Peek().kind == Tok::String) {
        std::u16string name = ExpectString("a class name");
        static const std::pair<const char16_t*, std::uint16_t> known[] = {
            {u"BUTTON", 0x80}, {u"EDIT", 0x81}, {u"STATIC", 0x82}, {u"LISTBOX", 0x83}, {u"SCROLLBAR", 0x84}, {u"COMBOBOX", 0x85}};
        c.cls.text = name;
        for (const auto& [n, ord] : known) {
          if (Upper(name) == n) { c.cls.isOrd = true; c.cls.ord = ord; c.cls.text.clear(); }
        }
      } else {
        const Token& ct = Peek();
        c.cls.isOrd = true;
        c.cls.ord = Word(Expr(), ct, "class");
      }
      ExpectComma();
      c.style = Style(base);
      ExpectComma();
      c.x = Coord(); ExpectComma(); c.y = Coord(); ExpectComma(); c.cx = Coord(); ExpectComma(); c.cy = Coord();
      if (AcceptComma()) c.exStyle = Style(0);
      if (AcceptComma()) {
        if (!ex) Fail(Peek(), "a help id is allowed only in DIALOGEX");
        c.helpId = static_cast<std::uint32_t>(Expr());
      }
    } else {
      c.cls.isOrd = true;
      c.cls.ord = kind->classOrd;
      c.x = Coord(); ExpectComma(); c.y = Coord();
      bool icon = kw == "ICON";
      c.style = base;
      if (icon) {
        if (AcceptComma()) {
          c.cx = Coord(); ExpectComma(); c.cy = Coord();
          if (AcceptComma()) c.style = Style(base);
          if (AcceptComma()) c.exStyle = Style(0);
        }
      } else {
        ExpectComma(); c.cx = Coord(); ExpectComma(); c.cy = Coord();
        if (AcceptComma()) c.style = Style(base);
        if (AcceptComma()) c.exStyle = Style(0);
        if (AcceptComma()) {
          if (!ex) Fail(Peek(), "a help id is allowed only in DIALOGEX");
          c.helpId = static_cast<std::uint32_t>(Expr());
        }
      }
    }
    if (ex && IsWord(Peek(), "BEGIN")) c.extra = DataBlock();
    if (c.extra.size() > 65535) Fail(kwTok, "control data too long");
    return c;
  }

  // ---- menus ----
  void Menu(const ResId& name, bool ex, const Token& nameTok) {
    SkipMemoryOptions();
    std::uint16_t lang = language_;
    std::uint32_t helpId = 0;
    while (CommonOption(lang)) {}
    std::vector<MenuItem> items = MenuItems(ex, nameTok);
    Writer w;
    if (ex) {
      w.U16(1);
      w.U16(4);
      w.U32(helpId);
      WriteMenuEx(w, items);
    } else {
      w.U16(0);
      w.U16(0);
      WriteMenu(w, items);
    }
    Add(ResId::Id(kMenu), name, lang, std::move(w.bytes), &nameTok);
  }

  std::vector<MenuItem> MenuItems(bool ex, const Token& owner) {
    Nest guard(this, owner);
    ExpectWord("BEGIN");
    std::vector<MenuItem> items;
    while (!AcceptWord("END")) {
      const Token& t = Peek();
      if (t.kind == Tok::End) Fail(owner, "menu without END");
      MenuItem item;
      if (AcceptWord("POPUP")) {
        item.popup = true;
        item.text = ExpectString("a menu text");
        if (ex) ExOptions(item, true);
        else item.flags = MenuFlags();
        item.children = MenuItems(ex, t);
      } else if (AcceptWord("MENUITEM")) {
        if (AcceptWord("SEPARATOR")) {
          if (ex) item.type = 0x800;  // MFT_SEPARATOR
        } else {
          item.text = ExpectString("a menu text");
          if (ex) ExOptions(item, false);
          else {
            ExpectComma();
            const Token& it = Peek();
            item.id = Word(Expr(), it, "menu id");
            item.flags = MenuFlags();
          }
        }
      } else {
        Fail(t, "unknown keyword " + Describe(t) + " in a menu");
      }
      items.push_back(std::move(item));
    }
    return items;
  }

  std::uint16_t MenuFlags() {
    std::uint16_t f = 0;
    for (;;) {
      AcceptComma();
      if (AcceptWord("CHECKED")) f |= 0x8;
      else if (AcceptWord("GRAYED")) f |= 0x1;
      else if (AcceptWord("INACTIVE")) f |= 0x2;
      else if (AcceptWord("HELP")) f |= 0x4000;
      else if (AcceptWord("MENUBARBREAK")) f |= 0x20;
      else if (AcceptWord("MENUBREAK")) f |= 0x40;
      else return f;
    }
  }

  // MENUEX: "text" [, id [, type [, state [, helpId]]]], any field may be left empty.
  void ExOptions(MenuItem& item, bool popup) {
    std::uint32_t* fields[] = {&item.id, &item.type, &item.state, &item.helpId};
    size_t count = popup ? 4 : 3;
    for (size_t i = 0; i < count; ++i) {
      if (!AcceptComma()) return;
      if (IsPunct(Peek(), ",") || !StartsExpression(Peek())) continue;
      *fields[i] = static_cast<std::uint32_t>(Expr());
    }
  }

  void WriteMenu(Writer& w, const std::vector<MenuItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuItem& m = items[i];
      std::uint16_t flags = m.flags;
      if (m.popup) flags |= 0x10;
      if (i + 1 == items.size()) flags |= 0x80;  // MF_END
      w.U16(flags);
      if (!m.popup) w.U16(m.id);
      w.Str(m.text);
      if (m.popup) WriteMenu(w, m.children);
    }
  }

  void WriteMenuEx(Writer& w, const std::vector<MenuItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuItem& m = items[i];
      w.Align4();
      w.U32(m.type);
      w.U32(m.state);
      w.U32(m.id);
      std::uint16_t res = (i + 1 == items.size() ? 0x80 : 0) | (m.popup ? 0x01 : 0);
      w.U16(res);
      w.Str(m.text);
      w.Align4();
      if (m.popup) {
        w.U32(m.helpId);
        WriteMenuEx(w, m.children);
      }
    }
  }

  // ---- accelerators ----
  void Accelerators(const ResId& name, const Token& nameTok) {
    SkipMemoryOptions();
    std::uint16_t lang = language_;
    while (CommonOption(lang)) {}
    ExpectWord("BEGIN");
    struct Entry { std::uint16_t flags, key, cmd; };
    std::vector<Entry> entries;
    while (!AcceptWord("END")) {
      const Token& t = Peek();
      if (t.kind == Tok::End) Fail(nameTok, "ACCELERATORS without END");
      Entry e{0, 0, 0};
      bool control = false;
      if (t.kind == Tok::String) {
        std::u16string s = ExpectString("a key");
        if (s.size() == 2 && s[0] == u'^') { control = true; e.key = static_cast<std::uint16_t>(Upper(s.substr(1))[0] - u'A' + 1); }
        else if (s.size() == 1) e.key = s[0];
        else Fail(t, "an accelerator key is one character or ^ and a letter");
      } else {
        e.key = Word(Expr(), t, "key");
      }
      ExpectComma();
      const Token& ct = Peek();
      e.cmd = Word(Expr(), ct, "command id");
      for (;;) {
        AcceptComma();
        if (AcceptWord("VIRTKEY")) e.flags |= 0x01;
        else if (AcceptWord("ASCII")) {}
        else if (AcceptWord("NOINVERT")) e.flags |= 0x02;
        else if (AcceptWord("SHIFT")) e.flags |= 0x04;
        else if (AcceptWord("CONTROL")) e.flags |= 0x08;
        else if (AcceptWord("ALT")) e.flags |= 0x10;
        else break;
      }
      (void)control;
      entries.push_back(e);
    }
    Writer w;
    for (size_t i = 0; i < entries.size(); ++i) {
      w.U16(entries[i].flags | (i + 1 == entries.size() ? 0x80 : 0));
      w.U16(entries[i].key);
      w.U16(entries[i].cmd);
      w.U16(0);
    }
    Add(ResId::Id(kAccelerator), name, lang, std::move(w.bytes), &nameTok);
  }

  // ---- bitmaps, icons, cursors ----
  static std::uint32_t Le16(const std::vector<std::uint8_t>& d, size_t at) { return d[at] | (d[at + 1] << 8); }
  static std::uint32_t Le32(const std::vector<std::uint8_t>& d, size_t at) {
    return Le16(d, at) | (Le16(d, at + 2) << 16);
  }

  void Bitmap(const ResId& name, const Token& nameTok) {
    SkipMemoryOptions();
    std::uint16_t lang = language_;
    while (CommonOption(lang)) {}
    Token at = Peek();
    std::u16string file = ExpectString("a bitmap file name");
    std::vector<std::uint8_t> d = ReadFile(at, file);
    // A .bmp file: a 14-byte file header ("BM") before the BITMAPINFOHEADER and the bits.
    if (d.size() < 14 + 12 || d[0] != 'B' || d[1] != 'M') Fail(at, "'" + Narrow(file) + "' is not a bitmap file");
    std::uint32_t headerSize = Le32(d, 14);
    if (headerSize < 12 || 14 + static_cast<std::uint64_t>(headerSize) > d.size()) Fail(at, "'" + Narrow(file) + "' has a damaged bitmap header");
    Add(ResId::Id(kBitmap), name, lang, std::vector<std::uint8_t>(d.begin() + 14, d.end()), &nameTok);
  }

  void IconOrCursor(const ResId& name, bool cursor, const Token& nameTok) {
    SkipMemoryOptions();
    std::uint16_t lang = language_;
    while (CommonOption(lang)) {}
    Token at = Peek();
    std::u16string file = ExpectString(cursor ? "a cursor file name" : "an icon file name");
    std::vector<std::uint8_t> d = ReadFile(at, file);
    std::string fileName = "'" + Narrow(file) + "'";
    if (d.size() < 6 || Le16(d, 0) != 0 || Le16(d, 2) != (cursor ? 2u : 1u))
      Fail(at, fileName + (cursor ? " is not a cursor file" : " is not an icon file"));
    std::uint32_t count = Le16(d, 4);
    if (count == 0 || 6 + 16ull * count > d.size()) Fail(at, fileName + " has a damaged directory");
    Writer group;
    group.U16(0);
    group.U16(cursor ? 2 : 1);
    group.U16(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      size_t e = 6 + 16 * i;
      std::uint32_t w = d[e], h = d[e + 1], colors = d[e + 2];
      std::uint32_t planes = Le16(d, e + 4), bits = Le16(d, e + 6);
      std::uint32_t size = Le32(d, e + 8), offset = Le32(d, e + 12);
      if (static_cast<std::uint64_t>(offset) + size > d.size() || size < 4) Fail(at, fileName + " has an image outside the file");
      std::vector<std::uint8_t> image(d.begin() + offset, d.begin() + offset + size);
      bool png = image.size() >= 8 && image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' && image[3] == 'G';
      std::uint32_t imgPlanes = 1, imgBits = bits;
      if (!png && image.size() >= 16 && Le32(image, 0) >= 12) {
        imgPlanes = Le16(image, 12);
        imgBits = Le16(image, 14);
      }
      std::uint16_t id = ++nextIconId_;
      if (cursor) {
        // A cursor image starts with its hot spot, which the file keeps in the planes/bits fields.
        Writer img;
        img.U16(planes);
        img.U16(bits);
        img.Append(image);
        group.U16(w == 0 ? 256 : w);
        group.U16((h == 0 ? 256 : h) * 2);
        group.U16(imgPlanes);
        group.U16(imgBits);
        group.U32(size + 4);
        group.U16(id);
        Add(ResId::Id(kCursor), ResId::Id(id), lang, std::move(img.bytes), &nameTok);
      } else {
        group.U8(w);
        group.U8(h);
        group.U8(colors);
        group.U8(0);
        group.U16(planes ? planes : imgPlanes);
        group.U16(bits ? bits : imgBits);
        group.U32(size);
        group.U16(id);
        Add(ResId::Id(kIcon), ResId::Id(id), lang, std::move(image), &nameTok);
      }
    }
    Add(ResId::Id(cursor ? kGroupCursor : kGroupIcon), name, lang, std::move(group.bytes), &nameTok);
  }

  // ---- version records ----
  void VersionInfo(const ResId& name, const Token& nameTok) {
    std::uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, 0, 0, 0, 0, 0x3F, 0, 0x40004, 0, 0, 0, 0};
    std::uint16_t lang = language_;
    for (;;) {
      if (CommonOption(lang)) continue;
      auto version = [&](int at) {
        std::uint32_t parts[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
          const Token& t = Peek();
          parts[i] = Word(Expr(), t, "version part");
          if (!AcceptComma()) break;
        }
        fixed[at] = (parts[0] << 16) | parts[1];
        fixed[at + 1] = (parts[2] << 16) | parts[3];
      };
      if (AcceptWord("FILEVERSION")) version(2);
      else if (AcceptWord("PRODUCTVERSION")) version(4);
      else if (AcceptWord("FILEFLAGSMASK")) fixed[6] = static_cast<std::uint32_t>(Expr());
      else if (AcceptWord("FILEFLAGS")) fixed[7] = static_cast<std::uint32_t>(Expr());
      else if (AcceptWord("FILEOS")) fixed[8] = static_cast<std::uint32_t>(Expr());
      else if (AcceptWord("FILETYPE")) fixed[9] = static_cast<std::uint32_t>(Expr());
      else if (AcceptWord("FILESUBTYPE")) fixed[10] = static_cast<std::uint32_t>(Expr());
      else break;
    }
    Node root;
    root.key = u"VS_VERSION_INFO";
    root.type = 0;
    Writer fw;
    for (std::uint32_t v : fixed) fw.U32(v);
    root.value = std::move(fw.bytes);
    root.valueLength = 52;
    if (!IsWord(Peek(), "BEGIN")) Fail(Peek(), "unknown keyword " + Describe(Peek()) + " in VERSIONINFO");
    root.children = VersionBlock(nameTok);
    Writer w;
    WriteNode(w, root);
    if (w.size() > 0xFFFF) Fail(nameTok, "version record longer than 64 KB");
    Add(ResId::Id(kVersion), name, lang, std::move(w.bytes), &nameTok);
  }

  std::vector<Node> VersionBlock(const Token& owner) {
    Nest guard(this, owner);
    ExpectWord("BEGIN");
    std::vector<Node> nodes;
    while (!AcceptWord("END")) {
      const Token& t = Peek();
      if (t.kind == Tok::End) Fail(owner, "VERSIONINFO without END");
      Node n;
      if (AcceptWord("BLOCK")) {
        n.key = ExpectString("a block name");
        n.children = VersionBlock(t);
      } else if (AcceptWord("VALUE")) {
        n.key = ExpectString("a value name");
        Writer v;
        bool text = false, binary = false;
        std::uint32_t chars = 0;
        while (AcceptComma() || Peek().kind == Tok::String || (binary && StartsExpression(Peek()))) {
          if (Peek().kind == Tok::String) {
            std::u16string s = ExpectString("a value");
            for (char16_t c : s) v.U16(c);
            v.U16(0);
            chars += static_cast<std::uint32_t>(s.size() + 1);
            text = true;
          } else if (StartsExpression(Peek())) {
            size_t start = pos_;
            std::int64_t x = Expr();
            bool isLong = false;
            for (size_t k = start; k < pos_; ++k) if (pp_.tokens[k].kind == Tok::Number && pp_.tokens[k].isLong) isLong = true;
            if (isLong) v.U32(static_cast<std::uint32_t>(x));
            else v.U16(static_cast<std::uint32_t>(x) & 0xFFFF);
            binary = true;
          } else {
            break;
          }
        }
        if (text && binary) Fail(t, "a VALUE mixes text and numbers");
        n.type = text ? 1 : 0;
        n.valueLength = static_cast<std::uint16_t>(text ? chars : v.size());
        n.value = std::move(v.bytes);
      } else {
        Fail(t, "unknown keyword " + Describe(t) + " in VERSIONINFO");
      }
      nodes.push_back(std::move(n));
    }
    return nodes;
  }

  Preprocessed pp_;
  const Options& options_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::uint16_t language_ = 0x409;
  std::uint16_t nextIconId_ = 0;
  std::vector<Resource> resources_;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::map<int, std::u16string>> stringBlocks_;
};

Result Run(std::string_view text, const fs::path& path, const Options& options) {
  Result r;
  try {
    Compiler c(Preprocess(text, path, options), options);
    c.Run();
    r.resources = c.Take();
    r.files = c.Files();
    r.ok = true;
  } catch (const RcError& e) {
    r.error = e.file + ":" + std::to_string(e.line) + ": error: " + e.what();
  }
  return r;
}

}  // namespace

Result CompileText(std::string_view text, const fs::path& path, const Options& options) {
  return Run(text, path, options);
}

Result CompileFile(const fs::path& script, const Options& options) {
  std::ifstream f(script, std::ios::binary);
  if (!f) {
    Result r;
    r.error = script.string() + ":0: error: cannot open the script";
    return r;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return Run(ss.str(), script, options);
}

}  // namespace vxrc
