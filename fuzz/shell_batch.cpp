// Batch files are written by programs from texts they read (paths, names): the interpreter must end
// every input within its step limit without reading past it, whatever the files say.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shell/batch.h"

namespace {

class Host : public plat::shell::BatchHost {
 public:
  explicit Host(std::uint8_t seed) : seed_(seed) {}
  bool Exists(const std::u16string& path) override { return ((path.size() + seed_++) & 3) != 0; }
  void Delete(const std::u16string&) override { ++deletes_; }
  bool BatchStillThere() override { return deletes_ < 1000; }

 private:
  std::uint8_t seed_;
  int deletes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Host host(data[0]);
  auto r = plat::shell::RunBatch(text, host, 5000);
  if (r.steps > 5000) __builtin_trap();
  return 0;
}
