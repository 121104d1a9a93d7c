// The Winsock header first, then the standard library and the other Windows headers: the names the
// C library declares as well (select, fd_set, timeval, gethostname, u_long) keep their Windows
// meaning whatever comes after.
#include "win/winsock.h"
#include "win/iphlp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <random>
#include <regex>
#include <semaphore>
#include <thread>

#include "win/kernel.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

TEST(WinsockHeader, WindowsNamesSurviveLaterIncludes) {
  static_assert(sizeof(u_long) == 4);
  static_assert(sizeof(timeval) == 8);
  static_assert(sizeof(fd_set) == 520);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(0x104), &set);
  FD_SET(static_cast<SOCKET>(0x104), &set);
  EXPECT_EQ(set.fd_count, 1u);
  EXPECT_TRUE(FD_ISSET(static_cast<SOCKET>(0x104), &set));
  FD_CLR(static_cast<SOCKET>(0x104), &set);
  EXPECT_EQ(set.fd_count, 0u);
  timeval zero{0, 0};
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &zero), SOCKET_ERROR);  // no start-up in this process yet
  char name[16];
  EXPECT_EQ(gethostname(name, sizeof name), SOCKET_ERROR);
}

}  // namespace
