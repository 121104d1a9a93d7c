// The machine's command interpreter, C:\Windows\System32\cmd.exe: "/c" followed by a batch file
// (.bat or .cmd) runs that file, followed by anything else runs it as one statement. Other uses
// of the interpreter end at once with exit code 1.
#include <cstdlib>
#include <string>

#include "plat/machine.h"
#include "plat/text.h"
#include "platform/shell/batch.h"
#include "win/kernel.h"

namespace {

class Host : public plat::shell::BatchHost {
 public:
  explicit Host(std::u16string batch) : batch_(std::move(batch)) {}
  bool Exists(const std::u16string& path) override { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  void Delete(const std::u16string& path) override { DeleteFileW(path.c_str()); }
  bool BatchStillThere() override { return batch_.empty() || Exists(batch_); }

 private:
  std::u16string batch_;
};

bool ReadAll(const std::u16string& path, std::string& out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got) out.append(buffer, got);
  CloseHandle(f);
  return true;
}

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

}  // namespace

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int) {
  std::u16string line = cmdLine ? cmdLine : u"";
  std::size_t i = 0;
  while (i < line.size() && line[i] == u' ') ++i;
  if (Lower(line.substr(i, 2)) != u"/c" && Lower(line.substr(i, 2)) != u"/k") return 1;
  std::u16string rest = line.substr(i + 2);
  std::size_t first = rest.find_first_not_of(u' ');
  rest = first == std::u16string::npos ? std::u16string() : rest.substr(first);
  // The first word names a batch file when it ends in .bat or .cmd.
  std::u16string word;
  if (!rest.empty() && rest.front() == u'"') {
    std::size_t end = rest.find(u'"', 1);
    word = rest.substr(1, end == std::u16string::npos ? std::u16string::npos : end - 1);
  } else {
    word = rest.substr(0, rest.find(u' '));
  }
  std::u16string ext = Lower(word.size() >= 4 ? word.substr(word.size() - 4) : std::u16string());
  // A batch that loops for ever (waiting for a file that never goes) ends after this many statements.
  std::uint64_t limit = std::strtoull(plat::MachineSetting("cmd.steps", "10000000").c_str(), nullptr, 10);
  if (ext == u".bat" || ext == u".cmd") {
    std::string text;
    if (!ReadAll(word, text)) return 1;
    Host host(word);
    return plat::shell::RunBatch(text, host, limit).exitCode;
  }
  Host host(u"");
  return plat::shell::RunBatch(plat::ToAnsi(rest), host, limit).exitCode;
}
