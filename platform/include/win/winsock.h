// Windows Sockets 2 (ws2_32.dll): sockets, addresses and names, overlapped receives with events.
//
// The simulated machine's network: every socket is a real host socket, but a SOCKET is a handle of
// the process's handle table, so a closed or foreign value fails with WSAENOTSOCK. The machine
// reaches only loopback (127.0.0.0/8, ::1): connecting or sending elsewhere fails with
// WSAENETUNREACH unless the machine setting "net.external" is 1; the limited broadcast
// 255.255.255.255 goes out on loopback's broadcast address 127.255.255.255 and node- or link-local
// IPv6 multicast (ff01::/16, ff02::/16) to ::1, the machine's own link. Names resolve from the
// machine alone: "localhost", the computer name, numeric texts and the "net.hosts" setting (see
// plat/machine.h); any other name fails with WSAHOST_NOT_FOUND. Raw sockets are for administrators
// (WSAEACCES otherwise); a raw IPv4 socket's receives begin with the IPv4 header, as on Windows.
// Time-outs (SO_RCVTIMEO, SO_SNDTIMEO, select, WSAWaitForMultipleEvents) are counted on the
// machine's clock (plat/clock.h).
//
// The functions whose names the C library also uses (socket, bind, send, select, gethostname...)
// are exported under "vx_ws_" names so that the host's own callers of the C library keep theirs;
// the package calls them by their Windows names through this header. GetProcAddress on
// "ws2_32.dll" finds only the functions whose names are Windows' own (WSA..., getaddrinfo's wide
// forms).
#pragma once

// The C library's select, fd_set and timeval (through <cstdlib>) and gethostname (through the
// threads header) are declared first, so that the names below replace them in what follows.
#include <cstdlib>
#include <thread>

#include "win/base.h"
#include "win/kernel.h"

#define VX_WS_NAME(name) __asm__("vx_ws_" #name)

// The C library of the host declares some of these names too; in code that includes this header
// they mean Windows'.
#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ZERO
#undef FD_ISSET
#define fd_set vx_ws_fd_set
#define timeval vx_ws_timeval
#define select vx_ws_select
#define gethostname vx_ws_gethostname
#define u_long vx_ws_u_long

using u_char = unsigned char;
using u_short = unsigned short;
using u_int = unsigned int;
using vx_ws_u_long = ULONG;
using SOCKET = UINT_PTR;
using GROUP = unsigned int;
using WSAEVENT = HANDLE;
using LPWSAEVENT = WSAEVENT*;
using WSAOVERLAPPED = OVERLAPPED;
using LPWSAOVERLAPPED = OVERLAPPED*;

#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define SOCKET_ERROR (-1)

// ---- Errors ---------------------------------------------------------------------------------------
#define WSABASEERR 10000
#define WSAEINTR 10004L
#define WSAEBADF 10009L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAEALREADY 10037L
#define WSAENOTSOCK 10038L
#define WSAEDESTADDRREQ 10039L
#define WSAEMSGSIZE 10040L
#define WSAEPROTOTYPE 10041L
#define WSAENOPROTOOPT 10042L
#define WSAEPROTONOSUPPORT 10043L
#define WSAESOCKTNOSUPPORT 10044L
#define WSAEOPNOTSUPP 10045L
#define WSAEPFNOSUPPORT 10046L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAENETRESET 10052L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAEISCONN 10056L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAEHOSTDOWN 10064L
#define WSAEHOSTUNREACH 10065L
#define WSASYSNOTREADY 10091L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAEINVALIDPROVIDER 10105L
#define WSATYPE_NOT_FOUND 10109L
#define WSAHOST_NOT_FOUND 11001L
#define WSATRY_AGAIN 11002L
#define WSANO_RECOVERY 11003L
#define WSANO_DATA 11004L
#define WSA_IO_PENDING ERROR_IO_PENDING
#define WSA_IO_INCOMPLETE ERROR_IO_INCOMPLETE
#define WSA_INVALID_HANDLE ERROR_INVALID_HANDLE
#define WSA_INVALID_PARAMETER ERROR_INVALID_PARAMETER
#define WSA_NOT_ENOUGH_MEMORY ERROR_NOT_ENOUGH_MEMORY
#define WSA_OPERATION_ABORTED ERROR_OPERATION_ABORTED

#define EAI_AGAIN WSATRY_AGAIN
#define EAI_BADFLAGS WSAEINVAL
#define EAI_FAIL WSANO_RECOVERY
#define EAI_FAMILY WSAEAFNOSUPPORT
#define EAI_MEMORY WSA_NOT_ENOUGH_MEMORY
#define EAI_NONAME WSAHOST_NOT_FOUND
#define EAI_NODATA EAI_NONAME
#define EAI_SERVICE WSATYPE_NOT_FOUND
#define EAI_SOCKTYPE WSAESOCKTNOSUPPORT

// ---- Families, types, protocols and options ------------------------------------------------------
#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define PF_UNSPEC AF_UNSPEC
#define PF_INET AF_INET
#define PF_INET6 AF_INET6

#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3

#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define IPPROTO_IPV6 41
#define IPPROTO_ICMPV6 58

#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define SO_EXCLUSIVEADDRUSE (~SO_REUSEADDR)
#define SO_DONTLINGER (~SO_LINGER)

struct linger {
  u_short l_onoff;
  u_short l_linger;  // seconds
};
using LINGER = linger;

#define IP_OPTIONS 1
#define IP_HDRINCL 2
#define IP_TOS 3
#define IP_TTL 4
#define IP_MULTICAST_IF 9
#define IP_MULTICAST_TTL 10
#define IP_MULTICAST_LOOP 11
#define IPV6_UNICAST_HOPS 4
#define IPV6_MULTICAST_HOPS 10
#define IPV6_V6ONLY 27
#define TCP_NODELAY 0x0001

#define IOCPARM_MASK 0x7f
#define IOC_OUT 0x40000000u
#define IOC_IN 0x80000000u
#define FIONBIO static_cast<long>(IOC_IN | ((sizeof(ULONG) & IOCPARM_MASK) << 16) | ('f' << 8) | 126)
#define FIONREAD static_cast<long>(IOC_OUT | ((sizeof(ULONG) & IOCPARM_MASK) << 16) | ('f' << 8) | 127)

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4
#define MSG_WAITALL 0x8

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#define SOMAXCONN 0x7fffffff

#define INADDR_ANY 0x00000000u
#define INADDR_LOOPBACK 0x7f000001u
#define INADDR_BROADCAST 0xffffffffu
#define INADDR_NONE 0xffffffffu

#define INET_ADDRSTRLEN 22
#define INET6_ADDRSTRLEN 65

// ---- Addresses -----------------------------------------------------------------------------------
struct in_addr {
  union {
    struct {
      u_char s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      u_short s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
};
#define s_addr S_un.S_addr
using IN_ADDR = in_addr;
using PIN_ADDR = in_addr*;
static_assert(sizeof(in_addr) == 4);

struct in6_addr {
  union {
    UCHAR Byte[16];
    USHORT Word[8];
  } u;
};
#define s6_addr u.Byte
using IN6_ADDR = in6_addr;
static_assert(sizeof(in6_addr) == 16);

using ADDRESS_FAMILY = USHORT;

struct sockaddr {
  ADDRESS_FAMILY sa_family;
  CHAR sa_data[14];
};
using SOCKADDR = sockaddr;
using PSOCKADDR = sockaddr*;
using LPSOCKADDR = sockaddr*;

struct sockaddr_in {
  ADDRESS_FAMILY sin_family;
  USHORT sin_port;
  in_addr sin_addr;
  CHAR sin_zero[8];
};
using SOCKADDR_IN = sockaddr_in;
using PSOCKADDR_IN = sockaddr_in*;
static_assert(sizeof(sockaddr_in) == 16);

struct sockaddr_in6 {
  ADDRESS_FAMILY sin6_family;
  USHORT sin6_port;
  ULONG sin6_flowinfo;
  in6_addr sin6_addr;
  ULONG sin6_scope_id;
};
using SOCKADDR_IN6 = sockaddr_in6;
using PSOCKADDR_IN6 = sockaddr_in6*;
static_assert(sizeof(sockaddr_in6) == 28);

struct sockaddr_storage {
  ADDRESS_FAMILY ss_family;
  CHAR ss_pad1[6];
  LONGLONG ss_align;
  CHAR ss_pad2[112];
};
using SOCKADDR_STORAGE = sockaddr_storage;
static_assert(sizeof(sockaddr_storage) == 128);

struct SOCKET_ADDRESS {
  LPSOCKADDR lpSockaddr;
  INT iSockaddrLength;
};
using PSOCKET_ADDRESS = SOCKET_ADDRESS*;

// ---- Start-up ------------------------------------------------------------------------------------
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;
static_assert(sizeof(WSADATA) == 408);

// ---- select --------------------------------------------------------------------------------------
#define FD_SETSIZE 64
struct vx_ws_fd_set {
  u_int fd_count;
  SOCKET fd_array[FD_SETSIZE];
};
static_assert(sizeof(vx_ws_fd_set) == 520);

struct vx_ws_timeval {
  LONG tv_sec;
  LONG tv_usec;
};

#define FD_ZERO(set) (static_cast<vx_ws_fd_set*>(set)->fd_count = 0)
#define FD_SET(s, set) vx_ws_FdSet(static_cast<SOCKET>(s), static_cast<vx_ws_fd_set*>(set))
#define FD_CLR(s, set) vx_ws_FdClr(static_cast<SOCKET>(s), static_cast<vx_ws_fd_set*>(set))
#define FD_ISSET(s, set) __WSAFDIsSet(static_cast<SOCKET>(s), static_cast<vx_ws_fd_set*>(set))

inline void vx_ws_FdSet(SOCKET s, vx_ws_fd_set* set) {
  for (u_int i = 0; i < set->fd_count; ++i)
    if (set->fd_array[i] == s) return;
  if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
inline void vx_ws_FdClr(SOCKET s, vx_ws_fd_set* set) {
  for (u_int i = 0; i < set->fd_count; ++i)
    if (set->fd_array[i] == s) {
      for (; i + 1 < set->fd_count; ++i) set->fd_array[i] = set->fd_array[i + 1];
      --set->fd_count;
      return;
    }
}

// ---- Names ---------------------------------------------------------------------------------------
struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
#define h_addr h_addr_list[0]
using HOSTENT = hostent;
using PHOSTENT = hostent*;
static_assert(sizeof(hostent) == 32);

#define AI_PASSIVE 0x00000001
#define AI_CANONNAME 0x00000002
#define AI_NUMERICHOST 0x00000004
#define AI_NUMERICSERV 0x00000008
#define AI_ALL 0x00000100
#define AI_ADDRCONFIG 0x00000400
#define AI_V4MAPPED 0x00000800

struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  char* ai_canonname;
  sockaddr* ai_addr;
  addrinfo* ai_next;
};
using ADDRINFOA = addrinfo;
using PADDRINFOA = addrinfo*;
static_assert(sizeof(addrinfo) == 48 && offsetof(addrinfo, ai_canonname) == 24);

struct addrinfoW {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  PWSTR ai_canonname;
  sockaddr* ai_addr;
  addrinfoW* ai_next;
};
using ADDRINFOW = addrinfoW;
using PADDRINFOW = addrinfoW*;

// ---- Protocols -----------------------------------------------------------------------------------
#define MAX_PROTOCOL_CHAIN 7
#define WSAPROTOCOL_LEN 255

struct WSAPROTOCOLCHAIN {
  int ChainLen;
  DWORD ChainEntries[MAX_PROTOCOL_CHAIN];
};

struct WSAPROTOCOL_INFOW {
  DWORD dwServiceFlags1;
  DWORD dwServiceFlags2;
  DWORD dwServiceFlags3;
  DWORD dwServiceFlags4;
  DWORD dwProviderFlags;
  GUID ProviderId;
  DWORD dwCatalogEntryId;
  WSAPROTOCOLCHAIN ProtocolChain;
  int iVersion;
  int iAddressFamily;
  int iMaxSockAddr;
  int iMinSockAddr;
  int iSocketType;
  int iProtocol;
  int iProtocolMaxOffset;
  int iNetworkByteOrder;
  int iSecurityScheme;
  DWORD dwMessageSize;
  DWORD dwProviderReserved;
  WCHAR szProtocol[WSAPROTOCOL_LEN + 1];
};
using LPWSAPROTOCOL_INFOW = WSAPROTOCOL_INFOW*;
static_assert(sizeof(WSAPROTOCOL_INFOW) == 628);

struct WSAPROTOCOL_INFOA {
  DWORD dwServiceFlags1;
  DWORD dwServiceFlags2;
  DWORD dwServiceFlags3;
  DWORD dwServiceFlags4;
  DWORD dwProviderFlags;
  GUID ProviderId;
  DWORD dwCatalogEntryId;
  WSAPROTOCOLCHAIN ProtocolChain;
  int iVersion;
  int iAddressFamily;
  int iMaxSockAddr;
  int iMinSockAddr;
  int iSocketType;
  int iProtocol;
  int iProtocolMaxOffset;
  int iNetworkByteOrder;
  int iSecurityScheme;
  DWORD dwMessageSize;
  DWORD dwProviderReserved;
  CHAR szProtocol[WSAPROTOCOL_LEN + 1];
};
using LPWSAPROTOCOL_INFOA = WSAPROTOCOL_INFOA*;

#define XP1_CONNECTIONLESS 0x00000001
#define XP1_GUARANTEED_DELIVERY 0x00000002
#define XP1_GUARANTEED_ORDER 0x00000004
#define XP1_MESSAGE_ORIENTED 0x00000008
#define XP1_GRACEFUL_CLOSE 0x00000020
#define XP1_SUPPORT_BROADCAST 0x00000200
#define XP1_SUPPORT_MULTIPOINT 0x00000400
#define XP1_IFS_HANDLES 0x00020000

// ---- Overlapped receives -------------------------------------------------------------------------
struct WSABUF {
  ULONG len;
  CHAR* buf;
};
using LPWSABUF = WSABUF*;
static_assert(sizeof(WSABUF) == 16);

using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void(CALLBACK*)(DWORD dwError, DWORD cbTransferred,
                                                           LPWSAOVERLAPPED lpOverlapped, DWORD dwFlags);

#define WSA_FLAG_OVERLAPPED 0x01
#define WSA_INFINITE INFINITE
#define WSA_WAIT_EVENT_0 WAIT_OBJECT_0
#define WSA_WAIT_FAILED WAIT_FAILED
#define WSA_WAIT_TIMEOUT WAIT_TIMEOUT
#define WSA_WAIT_IO_COMPLETION WAIT_IO_COMPLETION
#define WSA_MAXIMUM_WAIT_EVENTS 64
#define WSA_INVALID_EVENT (static_cast<WSAEVENT>(nullptr))

extern "C" {

// WSAStartup negotiates the version: the highest version the caller asks for that is at most 2.2;
// a request below 1.0 fails with WSAVERNOTSUPPORTED. Every call needs a matching WSACleanup, and
// the last one closes the process's sockets. While none is outstanding the socket calls, the name
// calls and WSAStringToAddress/WSAAddressToString fail with WSANOTINITIALISED (the inet_ and
// byte-order functions and the event calls need no start-up).
int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WINAPI WSACleanup();
int WINAPI WSAGetLastError();
void WINAPI WSASetLastError(int iError);

SOCKET WINAPI socket(int af, int type, int protocol) VX_WS_NAME(socket);
SOCKET WINAPI WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW lpProtocolInfo, GROUP g,
                         DWORD dwFlags);
SOCKET WINAPI WSASocketA(int af, int type, int protocol, LPWSAPROTOCOL_INFOA lpProtocolInfo, GROUP g,
                         DWORD dwFlags);
int WINAPI closesocket(SOCKET s);
int WINAPI bind(SOCKET s, const sockaddr* name, int namelen) VX_WS_NAME(bind);
int WINAPI connect(SOCKET s, const sockaddr* name, int namelen) VX_WS_NAME(connect);
int WINAPI listen(SOCKET s, int backlog) VX_WS_NAME(listen);
SOCKET WINAPI accept(SOCKET s, sockaddr* addr, int* addrlen) VX_WS_NAME(accept);
int WINAPI send(SOCKET s, const char* buf, int len, int flags) VX_WS_NAME(send);
int WINAPI recv(SOCKET s, char* buf, int len, int flags) VX_WS_NAME(recv);
int WINAPI sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) VX_WS_NAME(sendto);
int WINAPI recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) VX_WS_NAME(recvfrom);
int WINAPI shutdown(SOCKET s, int how) VX_WS_NAME(shutdown);
int WINAPI vx_ws_select(int nfds, vx_ws_fd_set* readfds, vx_ws_fd_set* writefds, vx_ws_fd_set* exceptfds,
                        const vx_ws_timeval* timeout);
int WINAPI __WSAFDIsSet(SOCKET s, vx_ws_fd_set* set);
int WINAPI ioctlsocket(SOCKET s, long cmd, ULONG* argp);
int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) VX_WS_NAME(setsockopt);
int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) VX_WS_NAME(getsockopt);
int WINAPI getsockname(SOCKET s, sockaddr* name, int* namelen) VX_WS_NAME(getsockname);
int WINAPI getpeername(SOCKET s, sockaddr* name, int* namelen) VX_WS_NAME(getpeername);

// Overlapped receives: with lpOverlapped (and no completion routine, which fails with WSAEINVAL)
// the call returns at once; SOCKET_ERROR with WSA_IO_PENDING when nothing has arrived yet, and the
// overlapped record's event is set when the receive completes. closesocket ends a pending receive
// with WSA_OPERATION_ABORTED. The buffers must stay valid until then, as on Windows.
int WINAPI WSARecv(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpNumberOfBytesRecvd,
                   LPDWORD lpFlags, LPWSAOVERLAPPED lpOverlapped,
                   LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
int WINAPI WSARecvFrom(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpNumberOfBytesRecvd,
                       LPDWORD lpFlags, sockaddr* lpFrom, LPINT lpFromlen, LPWSAOVERLAPPED lpOverlapped,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
BOOL WINAPI WSAGetOverlappedResult(SOCKET s, LPWSAOVERLAPPED lpOverlapped, LPDWORD lpcbTransfer, BOOL fWait,
                                   LPDWORD lpdwFlags);
WSAEVENT WINAPI WSACreateEvent();  // manual reset, not signalled
BOOL WINAPI WSACloseEvent(WSAEVENT hEvent);
BOOL WINAPI WSASetEvent(WSAEVENT hEvent);
BOOL WINAPI WSAResetEvent(WSAEVENT hEvent);
DWORD WINAPI WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll, DWORD dwTimeout,
                                      BOOL fAlertable);

// Protocols: TCP, UDP and raw for each family the machine runs (IPv6 unless "net.ipv6" is 0).
// lpiProtocols NULL or a zero-terminated list of protocol numbers to keep. A buffer too small
// fails with WSAENOBUFS and the size needed.
int WINAPI WSAEnumProtocolsW(LPINT lpiProtocols, LPWSAPROTOCOL_INFOW lpProtocolBuffer, LPDWORD lpdwBufferLength);

// ---- Names and address texts ---------------------------------------------------------------------
// The computer name (machine setting "computer.name"); WSAEFAULT when it does not fit.
int WINAPI vx_ws_gethostname(char* name, int namelen);
// The thread's own record, valid until its next call.
hostent* WINAPI gethostbyname(const char* name) VX_WS_NAME(gethostbyname);
// The result is 0 or one of the EAI_ values (also the last error).
int WINAPI getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult)
    VX_WS_NAME(getaddrinfo);
void WINAPI freeaddrinfo(PADDRINFOA pAddrInfo) VX_WS_NAME(freeaddrinfo);
int WINAPI GetAddrInfoW(PCWSTR pNodeName, PCWSTR pServiceName, const ADDRINFOW* pHints, PADDRINFOW* ppResult);
void WINAPI FreeAddrInfoW(PADDRINFOW pAddrInfo);

// The classic forms: a, a.b, a.b.c, a.b.c.d with decimal, octal (0...) and hexadecimal (0x...)
// parts; INADDR_NONE for anything else.
ULONG WINAPI inet_addr(const char* cp) VX_WS_NAME(inet_addr);
// A thread's own buffer, valid until its next call.
char* WINAPI inet_ntoa(in_addr in) VX_WS_NAME(inet_ntoa);
INT WINAPI inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf) VX_WS_NAME(inet_pton);
PCSTR WINAPI inet_ntop(INT Family, const void* pAddr, PSTR pStringBuf, size_t StringBufSize) VX_WS_NAME(inet_ntop);

// IPv4 texts as inet_addr reads them, optionally with ":port"; IPv6 texts optionally with
// "%scope", in brackets optionally followed by ":port". WSAEINVAL for any other text, WSAEFAULT
// (with the size needed in *lpAddressLength) when the address does not fit.
INT WINAPI WSAStringToAddressA(LPSTR AddressString, INT AddressFamily, LPWSAPROTOCOL_INFOA lpProtocolInfo,
                               LPSOCKADDR lpAddress, LPINT lpAddressLength);
INT WINAPI WSAStringToAddressW(LPWSTR AddressString, INT AddressFamily, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                               LPSOCKADDR lpAddress, LPINT lpAddressLength);
// "a.b.c.d[:port]" or "addr[%scope]" / "[addr%scope]:port"; the length in characters with the
// terminator. WSAEFAULT with the length needed when the buffer is too small.
INT WINAPI WSAAddressToStringA(LPSOCKADDR lpsaAddress, DWORD dwAddressLength, LPWSAPROTOCOL_INFOA lpProtocolInfo,
                               LPSTR lpszAddressString, LPDWORD lpdwAddressStringLength);
INT WINAPI WSAAddressToStringW(LPSOCKADDR lpsaAddress, DWORD dwAddressLength, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                               LPWSTR lpszAddressString, LPDWORD lpdwAddressStringLength);

u_short WINAPI htons(u_short hostshort) VX_WS_NAME(htons);
u_short WINAPI ntohs(u_short netshort) VX_WS_NAME(ntohs);
ULONG WINAPI htonl(ULONG hostlong) VX_WS_NAME(htonl);
ULONG WINAPI ntohl(ULONG netlong) VX_WS_NAME(ntohl);

}  // extern "C"
