// BER of SNMPv1/v2c messages.
#include "platform/net/snmp_message.h"

namespace plat::net::snmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes a BER length: one byte below 0x80, otherwise a count byte with the high bit set and then
// the length, high byte first. 300 is collected in tmp as 2C 01 and leaves as 82 01 2C. Zero takes
// the short form, so the loop below is entered with a non-zero n and k ends at 1 or more.
void PutLength(Bytes& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
    return;
  }
  std::uint8_t tmp[8];
  int k = 0;
  while (n) {
    tmp[k++] = static_cast<std::uint8_t>(n);
    n >>= 8;
  }
  out.push_back(static_cast<std::uint8_t>(0x80 | k));
  while (k) out.push_back(tmp[--k]);
}

void PutTlv(Bytes& out, std::uint8_t tag, const Bytes& content) {
  out.push_back(tag);
  PutLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
}

// Two's complement, fewest bytes.
Bytes SignedContent(std::int64_t v) {
  // Eight big-endian bytes are laid down, then leading ones are dropped while the next byte still
  // carries the same sign. 128 keeps 00 80, because a lone 80 would read as -128; -129 becomes FF
  // 7F. The at + 1 bound leaves one byte for 0 and -1.
  Bytes b;
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  size_t at = 0;
  while (at + 1 < b.size() && ((b[at] == 0 && !(b[at + 1] & 0x80)) || (b[at] == 0xff && (b[at + 1] & 0x80)))) ++at;
  return Bytes(b.begin() + static_cast<long>(at), b.end());
}

Bytes UnsignedContent(std::uint64_t v) {
  Bytes b;
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  // A zero is kept when the byte after it has its high bit set, so 200 stays 00 C8 and does not
  // read as negative.
  size_t at = 0;
  while (at + 1 < b.size() && b[at] == 0 && !(b[at + 1] & 0x80)) ++at;
  Bytes out(b.begin() + static_cast<long>(at), b.end());
  // Reached only from 2^63 up, where all eight bytes are in use; the added zero makes nine bytes,
  // which ReadUnsigned accepts.
  if (out[0] & 0x80) out.insert(out.begin(), 0);
  return out;
}

// Seven bits per byte, highest group first, with the high bit set on each byte but the last: 840
// is 6 * 128 + 72 and gives 86 48. The do loop makes zero come out as one byte, and ten bytes hold
// a full 64-bit value.
void PutBase128(Bytes& out, std::uint64_t v) {
  std::uint8_t tmp[10];
  int k = 0;
  do {
    tmp[k++] = static_cast<std::uint8_t>(v & 0x7f);
    v >>= 7;
  } while (v);
  while (k > 1) out.push_back(static_cast<std::uint8_t>(tmp[--k] | 0x80));
  out.push_back(tmp[0]);
}

// Needs at least two arcs, so Encode runs ValidOid before each call. The first two arcs share one
// number, 1.3 becoming 43 (2B).
Bytes OidContent(const std::vector<std::uint32_t>& oid) {
  Bytes b;
  // The sum is taken in 64 bits because 2.4294967295 exceeds 32 bits by 79.
  PutBase128(b, std::uint64_t(oid[0]) * 40 + oid[1]);
  for (size_t i = 2; i < oid.size(); ++i) PutBase128(b, oid[i]);
  return b;
}

// Returns false so that a caller can report and leave in one statement. A later call replaces an
// earlier reason.
bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// ---- Reading ----------------------------------------------------------------------------------

struct Reader {
  const std::uint8_t* p;
  size_t n;
  // Handed on to each content reader, so a failure at any depth reaches the same string; may be
  // null.
  std::string* why;

  // One TLV: its tag and content. Lengths beyond what is there fail.
  bool Next(std::uint8_t* tag, Reader* content) {
    if (n < 2) return Fail(why, "truncated header");
    *tag = p[0];
    // The low five bits all set announce a tag number in further bytes, which the one-byte tag
    // here cannot hold.
    if ((p[0] & 0x1f) == 0x1f) return Fail(why, "multi-byte tag");
    size_t at = 2, len = p[1];
    // The low seven bits count the length bytes that follow. 82 01 2C gives k = 2, len = 300 and
    // content at offset 4. A long form for a small length, such as 81 05, is accepted too.
    if (len & 0x80) {
      size_t k = len & 0x7f;
      if (k == 0) return Fail(why, "indefinite length");
      if (k > 4) return Fail(why, "length too long");
      if (n < 2 + k) return Fail(why, "truncated length");
      len = 0;
      for (size_t i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
      at = 2 + k;
    }
    // The checks above guarantee at <= n, so the subtraction cannot wrap, whereas at + len could
    // where size_t has 32 bits.
    if (len > n - at) return Fail(why, "length beyond the data");
    *content = {p + at, len, why};
    p += at + len;
    n -= at + len;
    return true;
  }

  // The element is consumed even when its tag is wrong, so a failure ends the parse. If Next
  // fails, its more exact reason stays.
  bool Expect(std::uint8_t tag, Reader* content, const char* what) {
    std::uint8_t t;
    if (!Next(&t, content)) return false;
    if (t != tag) return Fail(why, what);
    return true;
  }
};

bool ReadSigned(const Reader& r, std::int64_t min, std::int64_t max, std::int64_t* out) {
  if (r.n == 0 || r.n > 8) return Fail(r.why, "bad integer length");
  // Starting from -1 or 0 extends the sign: FF 7F goes from -1 to -1 to -129. The shift is done
  // unsigned to avoid shifting a negative number.
  std::int64_t v = (r.p[0] & 0x80) ? -1 : 0;
  for (size_t i = 0; i < r.n; ++i) v = static_cast<std::int64_t>((static_cast<std::uint64_t>(v) << 8) | r.p[i]);
  if (v < min || v > max) return Fail(r.why, "integer out of range");
  *out = v;
  return true;
}

bool ReadUnsigned(const Reader& r, std::uint64_t max, std::uint64_t* out) {
  // Nine bytes are allowed only for a leading zero before a 64-bit value with its top bit set.
  if (r.n == 0 || r.n > 9 || (r.n == 9 && r.p[0] != 0)) return Fail(r.why, "bad unsigned length");
  if (r.p[0] & 0x80) return Fail(r.why, "negative unsigned");
  std::uint64_t v = 0;
  for (size_t i = 0; i < r.n; ++i) v = (v << 8) | r.p[i];
  if (v > max) return Fail(r.why, "unsigned out of range");
  *out = v;
  return true;
}

bool ReadOid(const Reader& r, std::vector<std::uint32_t>* out) {
  out->clear();
  if (r.n == 0) return Fail(r.why, "empty object identifier");
  std::uint64_t v = 0;
  bool first = true;
  for (size_t i = 0; i < r.n; ++i) {
    // An arc starting with an empty group is refused. Therefore v == 0 occurs only at the start of
    // an arc, and this test cannot hit a zero group further in, as in 81 80 00.
    if (v == 0 && r.p[i] == 0x80) return Fail(r.why, "padded arc");
    v = (v << 7) | (r.p[i] & 0x7f);
    // The first number may exceed 32 bits by 80, for 2.4294967295. Testing after each byte also
    // keeps the shift within 64 bits.
    if (v > 0xffffffffull + 80) return Fail(r.why, "arc too large");
    if (r.p[i] & 0x80) {
      if (i + 1 == r.n) return Fail(r.why, "unfinished arc");
      continue;
    }
    if (first) {
      // Undoes the first-pair packing: 43 gives 1.3, and 1079 gives 2.999 because everything from
      // 80 up belongs to 2.
      std::uint32_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
      std::uint64_t b = v - a * 40ull;
      if (b > 0xffffffffull) return Fail(r.why, "arc too large");
      out->push_back(a);
      out->push_back(static_cast<std::uint32_t>(b));
      first = false;
    } else {
      // The looser bound above exists for the first pair alone; later arcs must fit 32 bits.
      if (v > 0xffffffffull) return Fail(r.why, "arc too large");
      out->push_back(static_cast<std::uint32_t>(v));
    }
    if (out->size() > kMaxOidArcs) return Fail(r.why, "too many arcs");
    v = 0;
  }
  return true;
}

// Fills the one field of out that belongs to the tag. syntax is set before the content is checked,
// so out is meaningful only on success.
bool ReadValue(std::uint8_t tag, const Reader& r, Value* out) {
  out->syntax = tag;
  std::int64_t s;
  std::uint64_t u;
  switch (tag) {
    case 0x02:
      if (!ReadSigned(r, INT32_MIN, INT32_MAX, &s)) return false;
      out->number = s;
      return true;
    case 0x04:
    case 0x44:
    case 0x45:
      out->octets.assign(r.p, r.p + r.n);
      return true;
    case 0x40:
      if (r.n != 4) return Fail(r.why, "IpAddress not 4 bytes");
      out->octets.assign(r.p, r.p + r.n);
      return true;
    case 0x05:
    case 0x80:
    case 0x81:
    case 0x82:
      if (r.n != 0) return Fail(r.why, "NULL with content");
      return true;
    case 0x06:
      return ReadOid(r, &out->oid);
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x47:
      if (!ReadUnsigned(r, 0xffffffffull, &u)) return false;
      // The signed 64-bit field holds the whole unsigned 32-bit range, so FFFFFFFF stays
      // 4294967295.
      out->number = static_cast<std::int64_t>(u);
      return true;
    case 0x46:
      if (!ReadUnsigned(r, ~0ull, &u)) return false;
      out->counter64 = u;
      return true;
    default:
      return Fail(r.why, "unknown value syntax");
  }
}

// The gap at 0xA4 is the SNMPv1 trap, whose layout Encode and Decode do not handle.
bool IsStandardPdu(std::uint8_t t) { return t == 0xA0 || t == 0xA1 || t == 0xA2 || t == 0xA3 || (t >= 0xA5 && t <= 0xA7); }

}  // namespace

// Lists the same tags as the switches in ReadValue and Encode; a new syntax has to be added to all
// three.
bool KnownSyntax(std::uint8_t s) {
  switch (s) {
    case 0x02: case 0x04: case 0x05: case 0x06: case 0x40: case 0x41: case 0x42: case 0x43:
    case 0x44: case 0x45: case 0x46: case 0x47: case 0x80: case 0x81: case 0x82:
      return true;
    default:
      return false;
  }
}

bool ValidOid(const std::vector<std::uint32_t>& oid) {
  if (oid.size() < 2 || oid.size() > kMaxOidArcs || oid[0] > 2) return false;
  // Below 2 the second arc must stay under 40, or two names would share an encoding: 1.40 and 2.0
  // both pack to 80.
  return oid[0] == 2 || oid[1] < 40;
}

// Built from the inside out, since each length precedes its content. out is not touched until
// everything has been encoded, so a failure leaves it as it was.
bool Encode(const Message& m, std::vector<std::uint8_t>* out, std::string* why) {
  if (!IsStandardPdu(m.pduType)) return Fail(why, "unsupported PDU type");
  Bytes list;
  for (const VarBind& vb : m.bindings) {
    if (!ValidOid(vb.name)) return Fail(why, "bad name");
    Bytes bind, value;
    PutTlv(bind, 0x06, OidContent(vb.name));
    const Value& v = vb.value;
    switch (v.syntax) {
      case 0x02: value = SignedContent(static_cast<std::int32_t>(v.number)); break;
      case 0x04: case 0x44: case 0x45: value = v.octets; break;
      case 0x40:
        if (v.octets.size() != 4) return Fail(why, "IpAddress not 4 bytes");
        value = v.octets;
        break;
      // value stays empty, giving a zero length such as 05 00.
      case 0x05: case 0x80: case 0x81: case 0x82: break;
      case 0x06:
        if (!ValidOid(v.oid)) return Fail(why, "bad object identifier value");
        value = OidContent(v.oid);
        break;
      case 0x41: case 0x42: case 0x43: case 0x47:
        value = UnsignedContent(static_cast<std::uint32_t>(v.number));
        break;
      case 0x46: value = UnsignedContent(v.counter64); break;
      default: return Fail(why, "unknown value syntax");
    }
    PutTlv(bind, v.syntax, value);
    PutTlv(list, 0x30, bind);
  }
  Bytes pdu;
  PutTlv(pdu, 0x02, SignedContent(m.requestId));
  PutTlv(pdu, 0x02, SignedContent(m.errorStatus));
  PutTlv(pdu, 0x02, SignedContent(m.errorIndex));
  PutTlv(pdu, 0x30, list);
  Bytes body;
  PutTlv(body, 0x02, SignedContent(m.version));
  PutTlv(body, 0x04, Bytes(m.community.begin(), m.community.end()));
  PutTlv(body, m.pduType, pdu);
  out->clear();
  PutTlv(*out, 0x30, body);
  return true;
}

// Parses into a local message and moves it to out at the end, so a failure leaves out unchanged.
bool Decode(const std::uint8_t* data, size_t size, Message* out, std::string* why) {
  if (!data) return Fail(why, "no data");
  Reader all{data, size, why}, message, r;
  if (!all.Expect(0x30, &message, "not a SEQUENCE")) return false;
  if (all.n != 0) return Fail(why, "bytes after the message");
  Message m;
  std::int64_t v;
  // Both a missing version and one outside 0 to 1 are reported as unsupported, replacing the
  // reader's reason.
  if (!message.Expect(0x02, &r, "no version") || !ReadSigned(r, 0, 1, &v)) return Fail(why, "unsupported version");
  m.version = static_cast<int>(v);
  if (!message.Expect(0x04, &r, "no community")) return false;
  m.community.assign(reinterpret_cast<const char*>(r.p), r.n);
  std::uint8_t tag;
  Reader pdu;
  if (!message.Next(&tag, &pdu)) return false;
  if (!IsStandardPdu(tag)) return Fail(why, "unsupported PDU type");
  if (message.n != 0) return Fail(why, "bytes after the PDU");
  m.pduType = tag;
  // The order of these pointers is the order of the three integers on the wire, the same as in
  // Encode.
  std::int32_t* fields[] = {&m.requestId, &m.errorStatus, &m.errorIndex};
  for (std::int32_t* f : fields) {
    if (!pdu.Expect(0x02, &r, "no PDU integer") || !ReadSigned(r, INT32_MIN, INT32_MAX, &v)) return false;
    *f = static_cast<std::int32_t>(v);
  }
  Reader list;
  if (!pdu.Expect(0x30, &list, "no binding list")) return false;
  if (pdu.n != 0) return Fail(why, "bytes after the binding list");
  // An empty list is valid. Each pass consumes at least a two-byte header, so the loop ends.
  while (list.n) {
    Reader bind, name, value;
    if (!list.Expect(0x30, &bind, "binding not a SEQUENCE")) return false;
    VarBind vb;
    if (!bind.Expect(0x06, &name, "binding without a name") || !ReadOid(name, &vb.name)) return false;
    if (!bind.Next(&tag, &value) || !ReadValue(tag, value, &vb.value)) return false;
    if (bind.n != 0) return Fail(why, "bytes after the value");
    m.bindings.push_back(std::move(vb));
  }
  *out = std::move(m);
  return true;
}

// out is emptied first and filled only on success, so it is empty after a failure.
bool ParseOid(const char* text, std::vector<std::uint32_t>* out) {
  out->clear();
  if (!text) return false;
  const char* p = text;
  if (*p == '.') ++p;
  std::vector<std::uint32_t> arcs;
  while (true) {
    // Each arc must begin with a digit, which refuses an empty text, "1..3" and "1.3.".
    if (*p < '0' || *p > '9') return false;
    std::uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
      // Checked per digit, so v is at most 32 bits wide before the next multiplication.
      if (v > 0xffffffffull) return false;
    }
    arcs.push_back(static_cast<std::uint32_t>(v));
    if (arcs.size() > kMaxOidArcs) return false;
    if (*p == 0) break;
    if (*p++ != '.') return false;
  }
  if (!ValidOid(arcs)) return false;
  *out = std::move(arcs);
  return true;
}

// Writes no leading dot, and an empty list gives an empty string.
std::string OidText(const std::vector<std::uint32_t>& oid) {
  std::string s;
  for (size_t i = 0; i < oid.size(); ++i) {
    if (i) s += '.';
    s += std::to_string(oid[i]);
  }
  return s;
}

}  // namespace plat::net::snmp
