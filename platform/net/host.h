// The host's sockets under Winsock. This is the only part of the network area that sees the C
// library's socket headers; everything here speaks Windows' numbers (families, levels, options,
// the Windows socket-address layout) and answers Winsock error codes, 0 for success.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace plat::net::host {

using Deadline = std::chrono::steady_clock::time_point;

struct Opened {
  int fd = -1;
  int wake = -1;          // an event descriptor that ends the waits of the socket (closesocket)
  bool icmpDatagram = false;  // a raw ICMP socket made of the host's unprivileged ICMP sockets
};

// A non-blocking host socket for a Windows family, type and protocol.
int Open(int family, int type, int protocol, Opened* out);
void Close(const Opened& s);
void Wake(const Opened& s);

int Bind(int fd, const void* address, int length);
// EINPROGRESS becomes WSAEWOULDBLOCK.
int Connect(int fd, const void* address, int length);
int Listen(int fd, int backlog);
int Accept(int fd, void* address, int* length, Opened* out);
// Pending-connect result (SO_ERROR) as a Winsock code.
int PendingError(int fd);

// One non-blocking transfer: WSAEWOULDBLOCK when it would wait. *count gets the bytes moved.
// Windows MSG_ flags; address (Windows layout) may be null.
int Send(int fd, const void* data, size_t size, int flags, const void* to, int toLength, size_t* count);
int Receive(int fd, void* data, size_t size, int flags, void* from, int* fromLength, size_t* count);
int Shutdown(int fd, int how);

// Waits until the socket is ready for `events` (1 read, 2 write, 4 error/priority) or the deadline
// passes: returns the ready events, 0 at the deadline, -1 when woken.
int Wait(const Opened& s, int events, Deadline deadline);
struct PollItem {
  int fd;
  int events;   // as for Wait
  int ready;    // out
};
// Several sockets at once: the number ready, 0 at the deadline.
int Poll(PollItem* items, size_t count, Deadline deadline);

int SetOption(int fd, int level, int name, const void* value, int length);
int GetOption(int fd, int level, int name, void* value, int* length);
int LocalName(int fd, void* address, int* length);
int PeerName(int fd, void* address, int* length);
int Available(int fd, std::uint32_t* bytes);

// Address texts (numeric only): the host's inet_pton and inet_ntop with Windows families.
bool TextToAddress(int family, const char* text, void* bytes);
bool AddressToText(int family, const void* bytes, char* text, size_t size);

}  // namespace plat::net::host
