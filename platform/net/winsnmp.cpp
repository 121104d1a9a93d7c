// WinSNMP over the machine's Winsock: one UDP socket per session and family, a receive thread per
// session that queues the messages that decode and notifies the session.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/config.h"
#include "platform/net/snmp_message.h"
#include "win/user.h"
#include "win/winsnmp.h"
#include "win/winsock.h"

namespace {

using plat::net::snmp::Message;
using plat::net::snmp::Value;
using plat::net::snmp::VarBind;

// Standard SNMP agent port. SnmpStrToEntity puts it in each address it builds, while entities made
// by SnmpRecvMsg keep the port the sender used.
constexpr std::uint16_t kAgentPort = 161;

struct Session;

// Base of whatever a handle can name. The kind tag is what lets Find check a handle before it
// casts down to the derived type.
struct Object {
  enum Kind { kSession, kEntity, kContext, kVbl, kPdu } kind;
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  // Weak, so an entity, context, list or PDU doesn't keep a closed session alive. Sessions leave
  // it empty, which CloseSession has to allow for.
  std::weak_ptr<Session> owner;
};

// A peer address plus the SNMP version to use with it. MakeEntity fixes the version when the
// entity is created, so a later change of translate mode leaves existing entities alone.
struct Entity : Object {
  Entity() : Object(kEntity) {}
  std::string text;
  sockaddr_storage address{};
  int addressLength = 0;
  // Holds the number that goes in the message: 0 is SNMPv1 and 1 is SNMPv2c.
  int version = 1;  // the SNMP version of messages to it
};

struct Context : Object {
  Context() : Object(kContext) {}
  std::string community;
};

struct Vbl : Object {
  Vbl() : Object(kVbl) {}
  std::vector<VarBind> bindings;
};

struct Pdu : Object {
  Pdu() : Object(kPdu) {}
  Message message;  // type, ids and bindings; version and community are the send's
};

// One decoded datagram waiting in a session's queue until SnmpRecvMsg turns its parts into
// handles.
struct Received {
  std::string from, to;
  sockaddr_storage fromAddress{};
  int fromLength = 0;
  Message message;
};

// Reader threads hold a shared_ptr to their session, so it outlives its entry in g_objects until
// the last reader has returned.
struct Session : Object {
  Session() : Object(kSession) {}
  HWND hwnd = nullptr;
  UINT msg = 0;
  SNMPAPI_CALLBACK callback = nullptr;
  LPVOID clientData = nullptr;
  SOCKET sockets[2] = {INVALID_SOCKET, INVALID_SOCKET};  // IPv4, IPv6
  std::thread readers[2];
  // Set before the sockets are closed, so a reader woken by the close can tell shutdown from a
  // receive error.
  std::atomic<bool> closing{false};
  // SocketFor also holds this while it opens a socket and starts the reader. Where both locks are
  // needed, as in SnmpRecvMsg, this one is taken before g_mutex; taking them in the opposite order
  // elsewhere could deadlock.
  std::mutex mutex;  // queue and lastError
  std::deque<Received> queue;
  SNMPAPI_STATUS lastError = 0;
  HSNMP_SESSION handle = nullptr;
};

// Not recursive: Insert, Find, Remove, Started and SetError each lock it, so none of them may be
// called with it held.
std::mutex g_mutex;  // everything below
// Counts SnmpStartup calls not yet matched by SnmpCleanup. While it is zero, Find resolves no
// handle.
int g_started = 0;
smiUINT32 g_translateMode = SNMPAPI_UNTRANSLATED_V1;
SNMPAPI_STATUS g_lastError = 0;
// Only ever grows, and SnmpCleanup doesn't reset it, so a handle kept from before a restart won't
// match a new object.
std::uintptr_t g_nextHandle = 0x5000;
// Holds the owning reference for each handle. Erasing an entry invalidates the handle, but a call
// that already got the object from Find can finish with it.
std::map<std::uintptr_t, std::shared_ptr<Object>> g_objects;

// Records the error globally and, if a session is given, on that session too. The two locks are
// taken one after the other, never nested, which keeps clear of the order used in SnmpRecvMsg.
// Success never resets either value.
void SetError(const std::shared_ptr<Session>& s, SNMPAPI_STATUS e) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lastError = e;
  }
  if (s) {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->lastError = e;
  }
}

SNMPAPI_STATUS Failure(const std::shared_ptr<Session>& s, SNMPAPI_STATUS e) {
  SetError(s, e);
  return SNMPAPI_FAILURE;
}

// Registers the object and returns its key dressed up as a handle pointer. The first handle is
// 0x5000 + 4 = 0x5004; it is a number to look up, not an address, and must not be dereferenced.
template <class T>
T* Insert(std::shared_ptr<Object> o) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_nextHandle += 4;
  g_objects[g_nextHandle] = std::move(o);
  return reinterpret_cast<T*>(g_nextHandle);
}

// Resolves a handle to a counted reference, or null if the library isn't started, the handle is
// unknown or it names another kind of object. The kind test is what makes the static cast valid,
// so T and kind must agree at each call.
template <class T>
std::shared_ptr<T> Find(const void* handle, Object::Kind kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_started) return nullptr;
  auto it = g_objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == g_objects.end() || it->second->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(it->second);
}

// Entry check for the API calls. It records the not-initialized error itself, so callers just
// return their failure value.
bool Started() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_started) return true;
  g_lastError = SNMPAPI_NOT_INITIALIZED;
  return false;
}

std::shared_ptr<Session> SessionOf(const std::shared_ptr<Object>& o) { return o ? o->owner.lock() : nullptr; }

// Looks up a session and records an error if there is none. Calling Started first means a library
// that isn't running is reported as such, not as a bad session.
std::shared_ptr<Session> FindSession(HSNMP_SESSION h) {
  auto s = Find<Session>(h, Object::kSession);
  if (!s && Started()) SetError(nullptr, SNMPAPI_SESSION_INVALID);
  return s;
}

// Erases whatever the handle names, whatever its kind, so the free functions check the kind with
// Find first.
void Remove(std::uintptr_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_objects.erase(handle);
}

// Gives the numeric address without the port; a family other than IPv4 or IPv6 yields an empty
// string.
std::string AddressText(const sockaddr_storage& a) {
  char text[64] = {};
  if (a.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  } else if (a.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  }
  return text;
}

// Body of a reader thread: receive, decode, queue, notify, until the session closes or the socket
// fails. The shared_ptr is taken by value so the session stays valid even if a callback closes it
// and this thread is detached.
void ReadMessages(std::shared_ptr<Session> s, int slot) {
  // Larger than any UDP payload over plain IPv4 or IPv6, whose 16-bit length field stops at 65535.
  std::vector<std::uint8_t> buffer(65536);
  while (!s->closing) {
    sockaddr_storage from{};
    int fromLength = sizeof from;
    int got = recvfrom(s->sockets[slot], reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                       reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Checked before the result, because closesocket in CloseSession makes a blocked recvfrom
    // fail, and that failure isn't worth examining.
    if (s->closing) break;
    if (got == SOCKET_ERROR) {
      int e = WSAGetLastError();
      // A refused datagram (nothing listens at the agent) says nothing about the next one.
      if (e == WSAECONNRESET || e == WSAEMSGSIZE) continue;
      break;
    }
    Received r;
    // Datagrams that don't decode are dropped without a notification or an error.
    if (!plat::net::snmp::Decode(buffer.data(), static_cast<size_t>(got), &r.message)) continue;
    r.from = AddressText(from);
    r.fromAddress = from;
    r.fromLength = fromLength;
    sockaddr_storage local{};
    int localLength = sizeof local;
    if (getsockname(s->sockets[slot], reinterpret_cast<sockaddr*>(&local), &localLength) == 0) r.to = AddressText(local);
    {
      // The lock ends before the notification below. A callback will normally call SnmpRecvMsg,
      // which locks the same mutex on this same thread and would deadlock if it were still held.
      std::lock_guard<std::mutex> lock(s->mutex);
      s->queue.push_back(std::move(r));
    }
    // Sent after the message is queued, so the receiver finds it there. A callback takes
    // precedence over the window and runs on this reader thread; the window gets a posted message
    // and reads the queue on its own thread.
    if (s->callback) s->callback(s->handle, s->hwnd, s->msg, 0, 0, s->clientData);
    else if (s->hwnd) PostMessageW(s->hwnd, s->msg, 0, 0);
  }
}

// The session's socket for a family, opened (with its reader) on first use.
SOCKET SocketFor(const std::shared_ptr<Session>& s, int family, SNMPAPI_STATUS* error) {
  int slot = family == AF_INET6 ? 1 : 0;
  // Held through the whole opening, so two threads sending at once can't each create a socket for
  // the same family.
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->sockets[slot] != INVALID_SOCKET) return s->sockets[slot];
  SOCKET sock = socket(family, SOCK_DGRAM, IPPROTO_UDP);
  if (sock == INVALID_SOCKET) {
    *error = SNMPAPI_TL_RESOURCE_ERROR;
    return INVALID_SOCKET;
  }
  // The zeroed address means any local interface and port 0, which lets the system choose a free
  // port. Binding here, before the reader starts, matters because recvfrom fails on an unbound
  // socket.
  sockaddr_storage any{};
  any.ss_family = static_cast<ADDRESS_FAMILY>(family);
  int length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (bind(sock, reinterpret_cast<sockaddr*>(&any), length) != 0) {
    closesocket(sock);
    *error = SNMPAPI_TL_RESOURCE_ERROR;
    return INVALID_SOCKET;
  }
  // Stored before the thread starts, since ReadMessages takes its socket from this slot.
  s->sockets[slot] = sock;
  s->readers[slot] = std::thread(ReadMessages, s, slot);
  return sock;
}

// Stops the readers, then drops the session and what it owns from the table. Call it with neither
// mutex held: a reader being joined may need the session mutex to queue a message, and its
// callback may need g_mutex.
void CloseSession(const std::shared_ptr<Session>& s) {
  s->closing = true;
  for (int slot = 0; slot < 2; ++slot) {
    // Closing the socket is what wakes a reader blocked in recvfrom; without it the join below
    // could wait forever.
    if (s->sockets[slot] != INVALID_SOCKET) closesocket(s->sockets[slot]);
    if (s->readers[slot].joinable()) {
      // A callback that closes its own session cannot wait for itself.
      if (s->readers[slot].get_id() == std::this_thread::get_id()) s->readers[slot].detach();
      else s->readers[slot].join();
    }
    s->sockets[slot] = INVALID_SOCKET;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto it = g_objects.begin(); it != g_objects.end();) {
    auto owner = it->second->owner.lock();
    // Removes the session, its own objects and any object whose session has already gone. Sessions
    // never have an owner, so without the kind test this would erase every other open session as
    // well.
    if (it->second == s || owner == s || (it->second->kind != Object::kSession && !owner)) it = g_objects.erase(it);
    else ++it;
  }
}

// Deep-copies a caller's value, so the caller may free its buffers afterwards. A null input
// becomes a NULL value; on failure *error says why and *out may be partly filled.
bool CopyValue(smiLPCVALUE in, Value* out, SNMPAPI_STATUS* error) {
  *out = Value{};
  if (!in) return true;  // NULL
  out->syntax = static_cast<std::uint8_t>(in->syntax);
  // The range test catches syntaxes that the narrowing above would disguise: 0x102 would become
  // 0x02 and could pass as a known one.
  if (in->syntax > 0xff || !plat::net::snmp::KnownSyntax(out->syntax)) return *error = SNMPAPI_SYNTAX_INVALID, false;
  switch (in->syntax) {
    case SNMP_SYNTAX_INT: out->number = in->value.sNumber; break;
    case SNMP_SYNTAX_CNTR32: case SNMP_SYNTAX_GAUGE32: case SNMP_SYNTAX_TIMETICKS: case SNMP_SYNTAX_UINT32:
      out->number = in->value.uNumber;
      break;
    case SNMP_SYNTAX_CNTR64:
      // Joins the two 32-bit halves. With hipart 1 and lopart 5 the result is 4294967296 + 5 =
      // 4294967301. The cast comes before the shift because shifting a 32-bit value by 32 is
      // undefined.
      out->counter64 = (std::uint64_t(in->value.hNumber.hipart) << 32) | in->value.hNumber.lopart;
      break;
    case SNMP_SYNTAX_OCTETS: case SNMP_SYNTAX_OPAQUE: case SNMP_SYNTAX_NSAPADDR: case SNMP_SYNTAX_IPADDR:
      if (in->value.string.len && !in->value.string.ptr) return *error = SNMPAPI_SYNTAX_INVALID, false;
      if (in->value.string.len > 65535) return *error = SNMPAPI_SIZE_INVALID, false;
      // An IP address value is exactly four bytes, so only IPv4 fits.
      if (in->syntax == SNMP_SYNTAX_IPADDR && in->value.string.len != 4) return *error = SNMPAPI_SYNTAX_INVALID, false;
      out->octets.assign(in->value.string.ptr, in->value.string.ptr + in->value.string.len);
      break;
    case SNMP_SYNTAX_OID:
      if (in->value.oid.len && !in->value.oid.ptr) return *error = SNMPAPI_OID_INVALID, false;
      if (in->value.oid.len > MAXOBJIDSIZE) return *error = SNMPAPI_OID_INVALID, false;
      out->oid.assign(in->value.oid.ptr, in->value.oid.ptr + in->value.oid.len);
      if (!plat::net::snmp::ValidOid(out->oid)) return *error = SNMPAPI_OID_INVALID, false;
      break;
    default: break;  // NULL and the exceptions carry nothing
  }
  return true;
}

// Copies a variable name. Unlike an OID used as a value, a name must have at least two arcs before
// ValidOid is even asked.
bool CopyName(smiLPCOID in, std::vector<std::uint32_t>* out) {
  if (!in || !in->ptr || in->len < 2 || in->len > MAXOBJIDSIZE) return false;
  out->assign(in->ptr, in->ptr + in->len);
  return plat::net::snmp::ValidOid(*out);
}

// Copies an OID into memory the caller must release, normally through SnmpFreeDescriptor. That
// function uses std::free, so the allocation here has to stay with malloc.
bool FillOid(const std::vector<std::uint32_t>& oid, smiLPOID out) {
  out->len = 0;
  // Asks for at least one element, because malloc(0) may return null and an empty OID would then
  // look like an allocation failure.
  out->ptr = static_cast<smiLPUINT32>(std::malloc(std::max<size_t>(oid.size(), 1) * sizeof(smiUINT32)));
  if (!out->ptr) return false;
  if (!oid.empty()) std::memcpy(out->ptr, oid.data(), oid.size() * sizeof(smiUINT32));
  out->len = static_cast<smiUINT32>(oid.size());
  return true;
}

// Reverse of CopyValue. Strings and OIDs get their own malloc block that the caller must free;
// numbers sit in the struct itself. Clearing it first leaves a null pointer and zero length if
// allocation fails.
bool FillValue(const Value& v, smiLPVALUE out) {
  std::memset(out, 0, sizeof *out);
  out->syntax = v.syntax;
  switch (v.syntax) {
    case SNMP_SYNTAX_INT: out->value.sNumber = static_cast<smiINT>(v.number); return true;
    case SNMP_SYNTAX_CNTR32: case SNMP_SYNTAX_GAUGE32: case SNMP_SYNTAX_TIMETICKS: case SNMP_SYNTAX_UINT32:
      out->value.uNumber = static_cast<smiUINT32>(v.number);
      return true;
    case SNMP_SYNTAX_CNTR64:
      out->value.hNumber = {static_cast<smiUINT32>(v.counter64 >> 32), static_cast<smiUINT32>(v.counter64)};
      return true;
    case SNMP_SYNTAX_OCTETS: case SNMP_SYNTAX_OPAQUE: case SNMP_SYNTAX_NSAPADDR: case SNMP_SYNTAX_IPADDR:
      out->value.string.ptr = static_cast<smiLPBYTE>(std::malloc(std::max<size_t>(v.octets.size(), 1)));
      if (!out->value.string.ptr) return false;
      if (!v.octets.empty()) std::memcpy(out->value.string.ptr, v.octets.data(), v.octets.size());
      out->value.string.len = static_cast<smiUINT32>(v.octets.size());
      return true;
    case SNMP_SYNTAX_OID: return FillOid(v.oid, &out->value.oid);
    default: return true;
  }
}

// Registers an entity for the session. With a null address it carries only text, which is how
// SnmpRecvMsg describes the local end.
HSNMP_ENTITY MakeEntity(const std::shared_ptr<Session>& s, const std::string& text, const sockaddr_storage* address,
                        int length) {
  auto e = std::make_shared<Entity>();
  e->owner = s;
  e->text = text;
  if (address) {
    e->address = *address;
    e->addressLength = length;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the untranslated V1 mode yields SNMPv1 (0); the other modes yield SNMPv2c (1). The
    // lock's block ends here because Insert takes g_mutex again.
    e->version = g_translateMode == SNMPAPI_UNTRANSLATED_V1 ? 0 : 1;
  }
  return Insert<HSNMP_ENTITY__>(e);
}

}  // namespace

extern "C" {

// Each successful call adds one Winsock reference and one to g_started, and SnmpCleanup gives both
// back. Only the first call resets the translate mode, and any output pointer may be null.
SNMPAPI_STATUS WINAPI SnmpStartup(smiLPUINT32 nMajorVersion, smiLPUINT32 nMinorVersion, smiLPUINT32 nLevel,
                                  smiLPUINT32 nTranslateMode, smiLPUINT32 nRetransmitMode) {
  WSADATA data;
  if (WSAStartup(0x0202, &data) != 0) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lastError = SNMPAPI_TL_NOT_INITIALIZED;
    return SNMPAPI_FAILURE;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_started++ == 0) g_translateMode = SNMPAPI_UNTRANSLATED_V1;
  }
  if (nMajorVersion) *nMajorVersion = 2;
  if (nMinorVersion) *nMinorVersion = 0;
  if (nLevel) *nLevel = SNMPAPI_V2_SUPPORT;
  if (nTranslateMode) *nTranslateMode = SNMPAPI_UNTRANSLATED_V1;
  if (nRetransmitMode) *nRetransmitMode = SNMPAPI_OFF;
  return SNMPAPI_SUCCESS;
}

// Undoes one SnmpStartup. Only the last one closes the sessions and clears the table.
SNMPAPI_STATUS WINAPI SnmpCleanup() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_started) {
      g_lastError = SNMPAPI_NOT_INITIALIZED;
      return SNMPAPI_FAILURE;
    }
    // Sessions are collected under the lock but closed after it is released, since CloseSession
    // locks g_mutex itself and waits for readers that may need it.
    if (g_started == 1)
      for (auto& [h, o] : g_objects)
        if (o->kind == Object::kSession) sessions.push_back(std::static_pointer_cast<Session>(o));
  }
  for (auto& s : sessions) CloseSession(s);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The count drops only after the sessions are closed, so callbacks still running during the
    // close can resolve their handles.
    if (--g_started == 0) g_objects.clear();
  }
  WSACleanup();
  return SNMPAPI_SUCCESS;
}

// With a session, returns that session's last error; with null, the latest one recorded anywhere,
// session errors included. An unknown session is reported in the return value without being
// recorded.
SNMPAPI_STATUS WINAPI SnmpGetLastError(HSNMP_SESSION session) {
  if (session) {
    if (auto s = Find<Session>(session, Object::kSession)) {
      std::lock_guard<std::mutex> lock(s->mutex);
      return s->lastError;
    }
    return SNMPAPI_SESSION_INVALID;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_started ? g_lastError : SNMPAPI_NOT_INITIALIZED;
}

SNMPAPI_STATUS WINAPI SnmpGetTranslateMode(smiLPUINT32 nTranslateMode) {
  if (!Started()) return SNMPAPI_FAILURE;
  if (!nTranslateMode) return Failure(nullptr, SNMPAPI_NOOP);
  std::lock_guard<std::mutex> lock(g_mutex);
  *nTranslateMode = g_translateMode;
  return SNMPAPI_SUCCESS;
}

// The new mode applies to entities created from now on; MakeEntity has already stored a version in
// the older ones.
SNMPAPI_STATUS WINAPI SnmpSetTranslateMode(smiUINT32 nTranslateMode) {
  if (!Started()) return SNMPAPI_FAILURE;
  // One comparison is enough as long as untranslated V2 has the highest mode number.
  if (nTranslateMode > SNMPAPI_UNTRANSLATED_V2) return Failure(nullptr, SNMPAPI_MODE_INVALID);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_translateMode = nTranslateMode;
  return SNMPAPI_SUCCESS;
}

// Needs either a callback or a live window. No socket is opened here: SocketFor does that on the
// first send, so a session receives nothing before it has sent something.
HSNMP_SESSION WINAPI SnmpCreateSession(HWND hWnd, UINT wMsg, SNMPAPI_CALLBACK fCallBack, LPVOID lpClientData) {
  if (!Started()) return nullptr;
  // Failure records the error and the comma throws away its status, so the caller gets a null
  // handle. The other functions that return handles do the same.
  if (!fCallBack && (!hWnd || !IsWindow(hWnd))) return Failure(nullptr, SNMPAPI_HWND_INVALID), nullptr;
  auto s = std::make_shared<Session>();
  s->hwnd = hWnd;
  s->msg = wMsg;
  s->callback = fCallBack;
  s->clientData = lpClientData;
  HSNMP_SESSION h = Insert<HSNMP_SESSION__>(s);
  // Set after Insert has produced the handle. No reader can miss it, because readers start only
  // from a send, which needs this handle.
  s->handle = h;
  return h;
}

SNMPAPI_STATUS WINAPI SnmpClose(HSNMP_SESSION session) {
  if (!Started()) return SNMPAPI_FAILURE;
  auto s = FindSession(session);
  if (!s) return SNMPAPI_FAILURE;
  CloseSession(s);
  return SNMPAPI_SUCCESS;
}

// Accepts numeric addresses only, so it never waits on a name lookup. The original text is kept
// for SnmpEntityToStr.
HSNMP_ENTITY WINAPI SnmpStrToEntity(HSNMP_SESSION session, LPCSTR string) {
  if (!Started()) return nullptr;
  auto s = FindSession(session);
  if (!s) return nullptr;
  smiUINT32 mode;
  {
    // Copied out in a short block because Failure and MakeEntity below lock g_mutex themselves.
    std::lock_guard<std::mutex> lock(g_mutex);
    mode = g_translateMode;
  }
  // Friendly names would come from a WinSNMP database, which this machine has none of.
  if (mode == SNMPAPI_TRANSLATED) return Failure(s, SNMPAPI_ENTITY_UNKNOWN), nullptr;
  if (!string) return Failure(s, SNMPAPI_ENTITY_INVALID), nullptr;
  plat::net::Resolved r;
  if (!plat::net::ParseNumeric(string, 0, &r)) return Failure(s, SNMPAPI_ENTITY_UNKNOWN), nullptr;
  sockaddr_storage a{};
  int length;
  if (r.family == 2) {
    auto* in = reinterpret_cast<sockaddr_in*>(&a);
    in->sin_family = AF_INET;
    in->sin_port = htons(kAgentPort);
    std::memcpy(&in->sin_addr, r.bytes, 4);
    length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(kAgentPort);
    std::memcpy(&in6->sin6_addr, r.bytes, 16);
    // A link-local IPv6 address is ambiguous without its scope, which selects the interface.
    in6->sin6_scope_id = r.scope;
    length = sizeof(sockaddr_in6);
  }
  return MakeEntity(s, string, &a, length);
}

SNMPAPI_STATUS WINAPI SnmpEntityToStr(HSNMP_ENTITY entity, smiUINT32 size, LPSTR string) {
  if (!Started()) return SNMPAPI_FAILURE;
  auto e = Find<Entity>(entity, Object::kEntity);
  if (!e) return Failure(nullptr, SNMPAPI_ENTITY_INVALID);
  if (!string || size == 0) return Failure(SessionOf(e), SNMPAPI_SIZE_INVALID);
  size_t n = std::min<size_t>(e->text.size(), size - 1);
  std::memcpy(string, e->text.data(), n);
  string[n] = 0;
  if (n < e->text.size()) return Failure(SessionOf(e), SNMPAPI_OUTPUT_TRUNCATED);
  return static_cast<SNMPAPI_STATUS>(n + 1);
}

SNMPAPI_STATUS WINAPI SnmpFreeEntity(HSNMP_ENTITY entity) {
  if (!Started()) return SNMPAPI_FAILURE;
  if (!Find<Entity>(entity, Object::kEntity)) return Failure(nullptr, SNMPAPI_ENTITY_INVALID);
  Remove(reinterpret_cast<std::uintptr_t>(entity));
  return SNMPAPI_SUCCESS;
}

// Stores up to 255 bytes as the community. It is handled by length, so embedded zero bytes
// survive.
HSNMP_CONTEXT WINAPI SnmpStrToContext(HSNMP_SESSION session, smiLPCOCTETS string) {
  if (!Started()) return nullptr;
  auto s = FindSession(session);
  if (!s) return nullptr;
  if (!string || (string->len && !string->ptr) || string->len > 255) return Failure(s, SNMPAPI_CONTEXT_INVALID), nullptr;
  auto c = std::make_shared<Context>();
  c->owner = s;
  c->community.assign(reinterpret_cast<const char*>(string->ptr), string->len);
  return Insert<HSNMP_CONTEXT__>(c);
}

SNMPAPI_STATUS WINAPI SnmpContextToStr(HSNMP_CONTEXT context, smiLPOCTETS string) {
  if (!Started()) return SNMPAPI_FAILURE;
  auto c = Find<Context>(context, Object::kContext);
  if (!c) return Failure(nullptr, SNMPAPI_CONTEXT_INVALID);
  if (!string) return Failure(SessionOf(c), SNMPAPI_NOOP);
  // Borrows FillValue to get a malloc copy. The result has no terminator, and the caller releases
  // it through SnmpFreeDescriptor with the octets syntax.
  Value v;
  v.syntax = SNMP_SYNTAX_OCTETS;
  v.octets.assign(c->community.begin(), c->community.end());
  smiVALUE out;
  if (!FillValue(v, &out)) return Failure(SessionOf(c), SNMPAPI_ALLOC_ERROR);
  *string = out.value.string;
  return SNMPAPI_SUCCESS;
}

SNMPAPI_STATUS WINAPI SnmpFreeContext(HSNMP_CONTEXT context) {
  if (!Started()) return SNMPAPI_FAILURE;
  if (!Find<Context>(context, Object::kContext)) return Failure(nullptr, SNMPAPI_CONTEXT_INVALID);
  Remove(reinterpret_cast<std::uintptr_t>(context));
  return SNMPAPI_SUCCESS;
}

SNMPAPI_STATUS WINAPI SnmpStrToOid(LPCSTR string, smiLPOID dstOID) {
  if (!Started()) return SNMPAPI_FAILURE;
  if (!dstOID) return Failure(nullptr, SNMPAPI_NOOP);
  std::vector<std::uint32_t> arcs;
  if (!plat::net::snmp::ParseOid(string, &arcs)) return Failure(nullptr, SNMPAPI_OID_INVALID);
  if (!FillOid(arcs, dstOID)) return Failure(nullptr, SNMPAPI_ALLOC_ERROR);
  return dstOID->len;
}

SNMPAPI_STATUS WINAPI SnmpOidToStr(smiLPCOID srcOID, smiUINT32 size, LPSTR string) {
  if (!Started()) return SNMPAPI_FAILURE;
  if (!srcOID || !srcOID->ptr || srcOID->len == 0 || srcOID->len > MAXOBJIDSIZE) return Failure(nullptr, SNMPAPI_OID_INVALID);
  if (!string || size == 0) return Failure(nullptr, SNMPAPI_SIZE_INVALID);
  std::string text = plat::net::snmp::OidText(std::vector<std::uint32_t>(srcOID->ptr, srcOID->ptr + srcOID->len));
  // Same rule as SnmpEntityToStr: a short buffer gets a terminated prefix and a truncation
  // failure, otherwise the length with terminator is returned.
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(string, text.data(), n);
  string[n] = 0;
  if (n < text.size()) return Failure(nullptr, SNMPAPI_OUTPUT_TRUNCATED);
  return static_cast<SNMPAPI_STATUS>(n + 1);
}

// Releases memory handed out by FillOid and FillValue. The syntax tells which struct the pointer
// refers to, so it must match the one that was filled.
SNMPAPI_STATUS WINAPI SnmpFreeDescriptor(smiUINT32 syntax, smiLPOPAQUE descriptor) {
  if (!Started()) return SNMPAPI_FAILURE;
  if (!descriptor) return Failure(nullptr, SNMPAPI_OPERATION_INVALID);
  switch (syntax) {
    case SNMP_SYNTAX_OCTETS: case SNMP_SYNTAX_OPAQUE: case SNMP_SYNTAX_NSAPADDR: case SNMP_SYNTAX_IPADDR: {
      auto* o = static_cast<smiLPOCTETS>(descriptor);
      std::free(o->ptr);
      // Clearing the pointer makes a second call on the same descriptor harmless, since free
      // ignores null.
      o->ptr = nullptr;
      o->len = 0;
      return SNMPAPI_SUCCESS;
    }
    case SNMP_SYNTAX_OID: {
      auto* o = static_cast<smiLPOID>(descriptor);
      std::free(o->ptr);
      o->ptr = nullptr;
      o->len = 0;
      return SNMPAPI_SUCCESS;
    }
    default:
      return Failure(nullptr, SNMPAPI_SYNTAX_INVALID);
  }
}

HSNMP_VBL WINAPI SnmpCreateVbl(HSNMP_SESSION session, smiLPCOID name, smiLPCVALUE value) {
  if (!Started()) return nullptr;
  auto s = FindSession(session);
  if (!s) return nullptr;
  auto v = std::make_shared<Vbl>();
  v->owner = s;
  // Without a name the list starts empty and the value is ignored. With a name but no value, the
  // binding holds NULL.
  if (name) {
    VarBind vb;
    SNMPAPI_STATUS error = 0;
    if (!CopyName(name, &vb.name)) return Failure(s, SNMPAPI_OID_INVALID), nullptr;
    if (!CopyValue(value, &vb.value, &error)) return Failure(s, error), nullptr;
    v->bindings.push_back(std::move(vb));
  }
  return Insert<HSNMP_VBL__>(v);
}

// Index 0 appends and 1 to size replaces; the return value is the position written. On a list of
// three, index 0 returns 4 and index 2 returns 2. The new binding is built completely first, so a
// bad name or value leaves the list as it was.
SNMPAPI_STATUS WINAPI SnmpSetVb(HSNMP_VBL vbl, smiUINT32 index, smiLPCOID name, smiLPCVALUE value) {
  if (!Started()) return SNMPAPI_FAILURE;
  auto v = Find<Vbl>(vbl, Object::kVbl);
  if (!v) return Failure(nullptr, SNMPAPI_VBL_INVALID);
  auto s = SessionOf(v);
  if (index > v->bindings.size()) return Failure(s, SNMPAPI_INDEX_INVALID);
  VarBind vb;
  SNMPAPI_STATUS error = 0;
  if (name) {
    if (!CopyName(name, &vb.name)) return Failure(s, SNMPAPI_OID_INVALID);
  } else if (index == 0) {
    return Failure(s, SNMPAPI_OID_INVALID);
  } else {
    // Replacing without a name keeps the existing one and changes only the value. An append has
    // nothing to keep, which is why the branch above rejects it.
    vb.name = v->bindings[index - 1].name;
  }
  if (!CopyValue(value, &vb.value, &error)) return Failure(s, error);
  if (index == 0) {
    v->bindings.push_back(std::move(vb));
    return static_cast<SNMPAPI_STATUS>(v->bindings.size());
  }
  v->bindings[index - 1] = std::move(vb);
  return index;
}

// Index is 1-based here, with no special meaning for 0. The name, and a string or OID value, are
// fresh copies that the caller must free.
SNMPAPI_STATUS WINAPI SnmpGetVb(HSNMP_VBL vbl, smiUINT32 index, smiLPOID name, smiLPVALUE value) {
  if (!Started()) return SNMPAPI_FAILURE;
  auto v = Find<Vbl>(vbl, Object::kVbl);
  if (!v) return Failure(nullptr, SNMPAPI_VBL_INVALID);
  auto s = SessionOf(v);
  if (index == 0 || index > v->bindings.size()) return Failure(s, SNMPAPI_INDEX_INVALID);
  if (!name || !value) return Failure(s, SNMPAPI_NOOP);
  const VarBind& vb = v->bindings[index - 1];
  if (!FillOid(vb.name, name)) return Failure(s, SNMPAPI_ALLOC_ERROR);
  if (!FillValue(vb.value, value)) {
    // Takes back the name already allocated, so a failed call leaves the caller nothing to free.
    std::free(name->ptr);
    name->ptr = nullptr;
    name->len = 0;
    return Failure(s, SNMPAPI_ALLOC_ERROR);
  }
  return SNMPAPI_SUCCESS;
}

SNMPAPI_STATUS WINAPI SnmpCountVbl(HSNMP_VBL vbl) {
  if (!Started()) return SNMPAPI_FAILURE;
  auto v = Find<Vbl>(vbl, Object::kVbl);
  if (!v) return Failure(nullptr, SNMPAPI_VBL_INVALID);
  // An empty list counts as a failure with SNMPAPI_NOOP, so callers never see a count of 0 as
  // success.
  if (v->bindings.empty()) return Failure(SessionOf(v), SNMPAPI_NOOP);
  return static_cast<SNMPAPI_STATUS>(v->bindings.size());
}

SNMPAPI_STATUS WINAPI SnmpFreeVbl(HSNMP_VBL vbl) {
  if (!Started()) return SNMPAPI_FAILURE;
  if (!Find<Vbl>(vbl, Object::kVbl)) return Failure(nullptr, SNMPAPI_VBL_INVALID);
  Remove(reinterpret_cast<std::uintptr_t>(vbl));
  return SNMPAPI_SUCCESS;
}

HSNMP_PDU WINAPI SnmpCreatePdu(HSNMP_SESSION session, smiINT PDU_type, smiINT32 request_id, smiINT error_status,
                               smiINT error_index, HSNMP_VBL varbindlist) {
  if (!Started()) return nullptr;
  auto s = FindSession(session);
  if (!s) return nullptr;
  // Only these types pass, which also means the narrowing to one byte below loses nothing.
  switch (PDU_type) {
    case SNMP_PDU_GET: case SNMP_PDU_GETNEXT: case SNMP_PDU_RESPONSE: case SNMP_PDU_SET:
    case SNMP_PDU_GETBULK: case SNMP_PDU_INFORM: case SNMP_PDU_TRAP:
      break;
    default:
      return Failure(s, SNMPAPI_PDU_INVALID), nullptr;
  }
  auto p = std::make_shared<Pdu>();
  p->owner = s;
  p->message.pduType = static_cast<std::uint8_t>(PDU_type);
  p->message.requestId = request_id;
  // In a GetBulk request the protocol uses these two fields for non-repeaters and max-repetitions.
  p->message.errorStatus = error_status;
  p->message.errorIndex = error_index;
  if (varbindlist) {
    auto v = Find<Vbl>(varbindlist, Object::kVbl);
    if (!v) return Failure(s, SNMPAPI_VBL_INVALID), nullptr;
    // Copied, so the caller may change or free the list afterwards without affecting the PDU.
    p->message.bindings = v->bindings;
  }
  return Insert<HSNMP_PDU__>(p);
}

// Fills in whichever outputs are not null. Each request for the list creates a new Vbl with its
// own copy of the bindings, which the caller frees with SnmpFreeVbl or which goes when the session
// closes.
SNMPAPI_STATUS WINAPI SnmpGetPduData(HSNMP_PDU PDU, smiLPINT PDU_type, smiLPINT32 request_id, smiLPINT error_status,
                                     smiLPINT error_index, HSNMP_VBL* varbindlist) {
  if (!Started()) return SNMPAPI_FAILURE;
  auto p = Find<Pdu>(PDU, Object::kPdu);
  if (!p) return Failure(nullptr, SNMPAPI_PDU_INVALID);
  auto s = SessionOf(p);
  if (PDU_type) *PDU_type = p->message.pduType;
  if (request_id) *request_id = p->message.requestId;
  if (error_status) *error_status = p->message.errorStatus;
  if (error_index) *error_index = p->message.errorIndex;
  if (varbindlist) {
    auto v = std::make_shared<Vbl>();
    v->owner = s;
    v->bindings = p->message.bindings;
    *varbindlist = Insert<HSNMP_VBL__>(v);
  }
  return SNMPAPI_SUCCESS;
}

SNMPAPI_STATUS WINAPI SnmpFreePdu(HSNMP_PDU PDU) {
  if (!Started()) return SNMPAPI_FAILURE;
  if (!Find<Pdu>(PDU, Object::kPdu)) return Failure(nullptr, SNMPAPI_PDU_INVALID);
  Remove(reinterpret_cast<std::uintptr_t>(PDU));
  return SNMPAPI_SUCCESS;
}

// Combines the PDU with the destination's version and the context's community, encodes it and
// sends one datagram. Success means Winsock accepted it, not that it arrived; nothing here
// retries.
SNMPAPI_STATUS WINAPI SnmpSendMsg(HSNMP_SESSION session, HSNMP_ENTITY srcEntity, HSNMP_ENTITY dstEntity,
                                  HSNMP_CONTEXT context, HSNMP_PDU PDU) {
  if (!Started()) return SNMPAPI_FAILURE;
  auto s = FindSession(session);
  if (!s) return SNMPAPI_FAILURE;
  // The source entity is only checked for validity; the datagram leaves from the session's own
  // socket.
  if (srcEntity && !Find<Entity>(srcEntity, Object::kEntity)) return Failure(s, SNMPAPI_ENTITY_INVALID);
  auto dst = Find<Entity>(dstEntity, Object::kEntity);
  if (!dst) return Failure(s, SNMPAPI_ENTITY_INVALID);
  auto ctx = Find<Context>(context, Object::kContext);
  if (!ctx) return Failure(s, SNMPAPI_CONTEXT_INVALID);
  auto pdu = Find<Pdu>(PDU, Object::kPdu);
  if (!pdu) return Failure(s, SNMPAPI_PDU_INVALID);
  // Works on a copy, so the same PDU can be sent again to an entity with another version or under
  // another community.
  Message m = pdu->message;
  m.version = dst->version;
  m.community = ctx->community;
  // SNMPv1 has no GetBulk, Inform or SNMPv2 trap.
  if (m.version == 0 && (m.pduType == SNMP_PDU_GETBULK || m.pduType == SNMP_PDU_INFORM || m.pduType == SNMP_PDU_TRAP))
    return Failure(s, SNMPAPI_PDU_INVALID);
  std::vector<std::uint8_t> bytes;
  if (!plat::net::snmp::Encode(m, &bytes)) return Failure(s, SNMPAPI_PDU_INVALID);
  // Largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header.
  if (bytes.size() > 65507) return Failure(s, SNMPAPI_TL_PDU_TOO_BIG);
  SNMPAPI_STATUS error = 0;
  SOCKET sock = SocketFor(s, dst->address.ss_family, &error);
  if (sock == INVALID_SOCKET) return Failure(s, error);
  int sent = sendto(sock, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                    reinterpret_cast<const sockaddr*>(&dst->address), dst->addressLength);
  if (sent == SOCKET_ERROR) {
    int e = WSAGetLastError();
    return Failure(s, e == WSAENETUNREACH || e == WSAEHOSTUNREACH || e == WSAEADDRNOTAVAIL ? SNMPAPI_TL_UNDELIVERABLE
                                                                                         : SNMPAPI_TL_OTHER);
  }
  return SNMPAPI_SUCCESS;
}

// Takes the oldest queued message without waiting and turns it into new handles. The message
// leaves the queue first, so a part whose output pointer is null is lost.
SNMPAPI_STATUS WINAPI SnmpRecvMsg(HSNMP_SESSION session, HSNMP_ENTITY* srcEntity, HSNMP_ENTITY* dstEntity,
                                  HSNMP_CONTEXT* context, HSNMP_PDU* PDU) {
  if (!Started()) return SNMPAPI_FAILURE;
  auto s = FindSession(session);
  if (!s) return SNMPAPI_FAILURE;
  Received r;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->queue.empty()) {
      // Written directly instead of through Failure, which would lock the session mutex a second
      // time on this thread.
      s->lastError = SNMPAPI_NOOP;
      std::lock_guard<std::mutex> g(g_mutex);
      g_lastError = SNMPAPI_NOOP;
      return SNMPAPI_FAILURE;
    }
    r = std::move(s->queue.front());
    s->queue.pop_front();
  }
  // Carries the sender's full address and port, so a reply sent to this entity goes back to the
  // port the message came from.
  if (srcEntity) *srcEntity = MakeEntity(s, r.from, &r.fromAddress, r.fromLength);
  if (dstEntity) *dstEntity = MakeEntity(s, r.to, nullptr, 0);
  if (context) {
    auto c = std::make_shared<Context>();
    c->owner = s;
    c->community = r.message.community;
    *context = Insert<HSNMP_CONTEXT__>(c);
  }
  if (PDU) {
    auto p = std::make_shared<Pdu>();
    p->owner = s;
    // Moves the message out, so it has to come after the community has been copied for the context
    // above.
    p->message = std::move(r.message);
    *PDU = Insert<HSNMP_PDU__>(p);
  }
  return SNMPAPI_SUCCESS;
}

}  // extern "C"
