#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plat/machine.h"
#include "plat/testing.h"
#include "win/shell.h"

namespace {

class PathEmpty : public plat::MachineTest {};

TEST_F(PathEmpty, OnlyAFolderWithoutEntries) {
  auto c = plat::DriveRoot();
  std::filesystem::create_directories(c / "empty");
  std::filesystem::create_directories(c / "withfolder/sub");
  std::filesystem::create_directories(c / "withfile");
  std::ofstream(c / "withfile/a.txt") << "a";
  struct Case {
    const char16_t* path;
    BOOL empty;
  } cases[] = {
      {u"C:\\empty", TRUE},     {u"C:\\EMPTY\\", TRUE},        {u"C:\\withfolder", FALSE},
      {u"C:\\withfolder\\sub", TRUE}, {u"C:\\withfile", FALSE}, {u"C:\\withfile\\a.txt", FALSE},
      {u"C:\\missing", FALSE},  {u"", FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(PathIsDirectoryEmptyW(c.path), c.empty) << std::u16string(c.path).size();
  EXPECT_FALSE(PathIsDirectoryEmptyW(nullptr));
}

}  // namespace
