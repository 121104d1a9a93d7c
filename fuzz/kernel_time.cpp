// FILETIME and SYSTEMTIME of any value: conversion never fails hard, and a time that converts one
// way converts back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "win/kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof(FILETIME)) {
    FILETIME ft, back;
    std::memcpy(&ft, data, sizeof ft);
    SYSTEMTIME st;
    if (FileTimeToSystemTime(&ft, &st)) {
      if (!SystemTimeToFileTime(&st, &back)) std::abort();
      // SYSTEMTIME keeps milliseconds: the round trip drops the sub-millisecond part only.
      std::uint64_t a = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
      std::uint64_t b = (static_cast<std::uint64_t>(back.dwHighDateTime) << 32) | back.dwLowDateTime;
      if (a - a % 10000 != b) std::abort();
    }
  }
  if (size >= sizeof(SYSTEMTIME)) {
    SYSTEMTIME st, back;
    std::memcpy(&st, data, sizeof st);
    FILETIME ft;
    if (SystemTimeToFileTime(&st, &ft)) {
      if (!FileTimeToSystemTime(&ft, &back)) std::abort();
      if (back.wYear != st.wYear || back.wMonth != st.wMonth || back.wDay != st.wDay || back.wHour != st.wHour ||
          back.wMinute != st.wMinute || back.wSecond != st.wSecond || back.wMilliseconds != st.wMilliseconds)
        std::abort();
    }
  }
  return 0;
}
