// A window class for the tests that records the messages its windows receive.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "plat/testing.h"
#include "win/kernel.h"
#include "win/user.h"

namespace usertest {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

// Every message any recorder window gets, in order; Answer may replace a message's handling.
struct Recorder {
  std::mutex mutex;
  std::vector<Seen> seen;
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> answer;

  static Recorder& Get() {
    static Recorder r;
    return r;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Recorder& r = Get();
    {
      std::lock_guard lock(r.mutex);
      r.seen.push_back({h, msg, wp, lp});
    }
    if (r.answer)
      if (auto a = r.answer(h, msg, wp, lp)) return *a;
    return DefWindowProcW(h, msg, wp, lp);
  }
  std::vector<Seen> Take() {
    std::lock_guard lock(mutex);
    auto s = std::move(seen);
    seen.clear();
    return s;
  }
  // The messages of the given kinds, in order.
  std::vector<Seen> Only(std::initializer_list<UINT> kinds) {
    std::lock_guard lock(mutex);
    std::vector<Seen> out;
    for (const Seen& s : seen)
      for (UINT k : kinds)
        if (s.msg == k) out.push_back(s);
    return out;
  }
  // The WM_COMMAND notification codes a parent got, in order.
  std::vector<WORD> Notifications(HWND parent) {
    std::lock_guard lock(mutex);
    std::vector<WORD> out;
    for (const Seen& s : seen)
      if (s.hwnd == parent && s.msg == WM_COMMAND) out.push_back(HIWORD(s.wp));
    return out;
  }
};

inline void RegisterRecorder() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Recorder::Proc;
  wc.cbWndExtra = 16;
  wc.lpszClassName = u"Recorder";
  RegisterClassExW(&wc);  // once per process; later calls fail with ERROR_CLASS_ALREADY_EXISTS
}

class UserTest : public plat::MachineTest {
 protected:
  void SetUp() override {
    RegisterRecorder();
    Recorder::Get().Take();
    Recorder::Get().answer = nullptr;
  }
  void TearDown() override {
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    Recorder::Get().answer = nullptr;
  }
  HWND TopLevel(LPCWSTR title = u"Top", DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    HWND h = CreateWindowExW(0, u"Recorder", title, style, 10, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(h);
    return h;
  }
  HWND Child(HWND parent, LPCWSTR cls, LPCWSTR text, DWORD style, int id, int x = 0, int y = 0) {
    return CreateWindowExW(0, cls, text, style | WS_CHILD | WS_VISIBLE, x, y, 80, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  std::vector<HWND> windows_;
};

}  // namespace usertest
