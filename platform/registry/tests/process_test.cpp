// The registry shared by the processes and threads of one machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/registry/store.h"
#include "win/registry.h"

namespace {

using RegistryProcesses = plat::MachineTest;

// Runs body in a child process; returns its exit status (0 when body returned true).
template <class F>
pid_t Fork(F body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::u16string Name(int process, int thread, int i) {
  std::string s = "p" + std::to_string(process) + "t" + std::to_string(thread) + "v" + std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

TEST_F(RegistryProcesses, WrittenByOneProcessReadByAnother) {
  HKEY parentKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &parentKey, nullptr),
            ERROR_SUCCESS);
  pid_t child = Fork([] {
    DWORD v = 0xC0FFEE;
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared\\FromChild", u"Value", REG_DWORD, &v, 4) ==
           ERROR_SUCCESS;
  });
  ASSERT_EQ(Wait(child), 0);
  DWORD v = 0, cb = 4;
  EXPECT_EQ(RegGetValueW(parentKey, u"FromChild", u"Value", RRF_RT_DWORD, nullptr, &v, &cb), ERROR_SUCCESS);
  EXPECT_EQ(v, 0xC0FFEEu);
  // And back: the child reads what the parent wrote, through a handle it inherited by fork.
  DWORD mine = 42;
  ASSERT_EQ(RegSetValueExW(parentKey, u"FromParent", 0, REG_DWORD, reinterpret_cast<BYTE*>(&mine), 4),
            ERROR_SUCCESS);
  child = Fork([parentKey] {
    DWORD got = 0, size = 4;
    return RegQueryValueExW(parentKey, u"FromParent", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size) ==
               ERROR_SUCCESS &&
           got == 42;
  });
  EXPECT_EQ(Wait(child), 0);
  RegCloseKey(parentKey);
}

TEST_F(RegistryProcesses, ManyProcessesAndThreadsWriteAtOnce) {
  constexpr int kProcesses = 4, kThreads = 3, kValues = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(Fork([p] {
      std::vector<std::thread> threads;
      std::vector<int> failures(kThreads, 0);
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([p, t, &failures] {
          for (int i = 0; i < kValues; ++i) {
            DWORD v = static_cast<DWORD>(p * 10000 + t * 100 + i);
            std::u16string name = Name(p, t, i);
            if (RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Busy", name.c_str(), REG_DWORD, &v, 4) !=
                ERROR_SUCCESS)
              ++failures[t];
          }
        });
      }
      for (auto& th : threads) th.join();
      for (int f : failures)
        if (f) return false;
      return true;
    }));
  }
  for (pid_t c : children) EXPECT_EQ(Wait(c), 0);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Busy", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, static_cast<DWORD>(kProcesses * kThreads * kValues));
  for (int p = 0; p < kProcesses; ++p) {
    DWORD v = 0, cb = 4;
    std::u16string name = Name(p, kThreads - 1, kValues - 1);
    ASSERT_EQ(RegGetValueW(k, nullptr, name.c_str(), RRF_RT_DWORD, nullptr, &v, &cb), ERROR_SUCCESS);
    EXPECT_EQ(v, static_cast<DWORD>(p * 10000 + (kThreads - 1) * 100 + kValues - 1));
  }
  RegCloseKey(k);
}

TEST_F(RegistryProcesses, AProcessKilledInTheMiddleLeavesWholeCalls) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = Fork([&ready] {
    ::close(ready[0]);
    std::vector<BYTE> blob(256 * 1024);
    for (unsigned round = 1;; ++round) {
      std::fill(blob.begin(), blob.end(), static_cast<BYTE>(round));
      if (RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Killed", u"Blob", REG_BINARY, blob.data(),
                          static_cast<DWORD>(blob.size())) != ERROR_SUCCESS)
        return false;
      HKEY k = nullptr;
      std::u16string sub = u"Round\\" + std::u16string(1, static_cast<char16_t>(u'a' + round % 26));
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (u"SOFTWARE\\Killed\\" + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
      RegCloseKey(k);
      if (round % 7 == 0 && RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Killed\\Round") != ERROR_SUCCESS)
        return false;
      if (round == 10 && ::write(ready[1], "r", 1) != 1) return false;
    }
  });
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);  // the child is well into its writes
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  EXPECT_EQ(Wait(child), 128 + SIGKILL);

  // Every value is one whole write.
  std::vector<BYTE> blob(256 * 1024 + 16);
  DWORD cb = static_cast<DWORD>(blob.size());
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Killed", u"Blob", RRF_RT_REG_BINARY, nullptr, blob.data(),
                         &cb),
            ERROR_SUCCESS);
  ASSERT_EQ(cb, 256u * 1024u);
  for (DWORD i = 0; i < cb; ++i) ASSERT_EQ(blob[i], blob[0]) << i;
  // The registry goes on working and its database is sound.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Killed"), ERROR_SUCCESS);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((plat::MachineRoot() / "registry.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_F(RegistryProcesses, OtherAreasKeepTablesInTheSameStore) {
  using plat::reg::Query;
  using plat::reg::Store;
  auto count = [] {
    std::int64_t n = -1;
    EXPECT_EQ(plat::reg::WithStore(false, [&](Store& s) {
                Query q(s, "SELECT count(*) FROM jobs");
                if (q.Step()) n = q.Int(0);
                return static_cast<LONG>(ERROR_SUCCESS);
              }),
              ERROR_SUCCESS);
    return n;
  };
  ASSERT_EQ(plat::reg::WithStore(true, [](Store& s) {
              s.Exec("CREATE TABLE IF NOT EXISTS jobs(id INTEGER PRIMARY KEY, name TEXT)");
              Query(s, "INSERT INTO jobs(name) VALUES(?1)").Bind(1, std::string_view("first")).Step();
              return static_cast<LONG>(ERROR_SUCCESS);
            }),
            ERROR_SUCCESS);
  // A body that fails leaves nothing behind.
  EXPECT_EQ(plat::reg::WithStore(true, [](Store& s) {
              Query(s, "INSERT INTO jobs(name) VALUES('second')").Step();
              return static_cast<LONG>(ERROR_CANCELLED);
            }),
            ERROR_CANCELLED);
  EXPECT_EQ(plat::reg::WithStore(false, [](Store& s) {
              s.Exec("SELECT * FROM no_such_table");
              return static_cast<LONG>(ERROR_SUCCESS);
            }),
            ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(count(), 1);
  pid_t child = Fork([&] { return count() == 1; });
  EXPECT_EQ(Wait(child), 0);
}

}  // namespace
