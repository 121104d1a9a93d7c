// Test support: a fresh simulated machine in a temporary folder for each test that asks for one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace plat {

// Creates a new machine under the system's temporary folder, makes it this process's machine and
// removes it again at the end of the test (unless VX_KEEP_MACHINES is set).
class TempMachine {
 public:
  TempMachine();
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// A fixture whose every test runs on its own fresh machine.
class MachineTest : public ::testing::Test {
 protected:
  TempMachine machine_;
};

// The build folder (for built programs and libraries), from $VX_BUILD_DIR that CTest sets.
std::filesystem::path BuildDir();

}  // namespace plat
