// The kernel object behind a SOCKET.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/host.h"
#include "plat/handles.h"
#include "win/winsock.h"

namespace plat::net {

class SocketObject : public KernelObject {
 public:
  explicit SocketObject(host::Opened opened, int family, int type, int protocol)
      : opened(opened), family(family), type(type), protocol(protocol) {}
  ~SocketObject() override;
  const char* Kind() const override { return "Socket"; }

  // Ends the socket's pending receives (they complete with WSA_OPERATION_ABORTED) and waits for
  // them, so that none writes into the caller's records after closesocket returns.
  void Abort();

  host::Opened opened;
  int family, type, protocol;
  std::atomic<bool> nonBlocking{false};
  std::atomic<DWORD> receiveTimeout{0};  // ms on the machine's clock; 0 waits for ever
  std::atomic<DWORD> sendTimeout{0};
  std::atomic<bool> connecting{false};
  std::atomic<bool> closed{false};
  std::mutex pendingMutex;
  std::vector<std::thread> pending;
};

// The socket behind s; nullptr with WSAENOTSOCK.
std::shared_ptr<SocketObject> FindSocket(SOCKET s);
// WSANOTINITIALISED (set as the last error) while no WSAStartup is outstanding.
bool Started();

}  // namespace plat::net
