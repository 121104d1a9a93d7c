// Debugger output for tests: what OutputDebugStringA/W write while a capture lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace plat {

// Starts capturing this process's debugger output on construction and stops on destruction.
// Captures may nest and may live on several threads; each sees every text written while it lives.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  // The texts in the order written, as UTF-8, each exactly as passed (a line break at its end
  // included).
  std::vector<std::string> Lines() const;
  // Whether any captured text contains part.
  bool Contains(const std::string& part) const;

  void Add(std::string text);  // called by OutputDebugString

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The debugger log file of the current machine (<root>/debug.log).
std::string DebugLogPath();

}  // namespace plat
