// The printf engine behind every formatting function of the platform (wsprintf, the CRT family,
// strsafe, FormatMessage inserts), with the Windows meanings of its sizes and of %s/%c.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace plat::fmt {

// Where the arguments come from: a va_list, or an array of pointer-sized values (FormatMessage).
class Args {
 public:
  virtual ~Args() = default;
  virtual std::int32_t Int() = 0;
  virtual std::int64_t Int64() = 0;
  virtual const void* Pointer() = 0;
  virtual double Double() = 0;
};

class VaArgs : public Args {
 public:
  explicit VaArgs(va_list args) { va_copy(args_, args); }
  ~VaArgs() override { va_end(args_); }
  VaArgs(const VaArgs&) = delete;
  VaArgs& operator=(const VaArgs&) = delete;
  std::int32_t Int() override { return va_arg(args_, std::int32_t); }
  std::int64_t Int64() override { return va_arg(args_, std::int64_t); }
  const void* Pointer() override { return va_arg(args_, const void*); }
  double Double() override { return va_arg(args_, double); }

 private:
  va_list args_;
};

// Stores the first `capacity` characters and counts them all.
template <class C>
struct Sink {
  C* buffer;
  size_t capacity;
  size_t count = 0;
  void Put(C c) {
    if (count < capacity) buffer[count] = c;
    ++count;
  }
  void Pad(C c, size_t n) {
    for (size_t i = 0; i < n && count + i < capacity; ++i) buffer[count + i] = c;
    count += n;
  }
};

// Formats format into out. C is char (narrow functions: %s narrow, %S wide) or char16_t (wide
// functions: %s wide, %S narrow). Narrow text is code page 1252. Returns false on a malformed
// conversion; with lenient (wsprintf) an unknown conversion character is written as it stands.
template <class C>
bool Format(Sink<C>& out, const C* format, Args& args, bool lenient = false);

extern template bool Format<char>(Sink<char>&, const char*, Args&, bool);
extern template bool Format<char16_t>(Sink<char16_t>&, const char16_t*, Args&, bool);

}  // namespace plat::fmt
