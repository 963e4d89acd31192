#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

namespace veltor {
namespace {

namespace fs = std::filesystem;

// Every folder below is writable (a test's own); only where the executable sits decides. An
// installed program run by root found /usr/bin writable and kept its files there.
TEST(ProgramFolder, AnInstalledProgramUsesTheDataFolderWhoeverRunsIt) {
  std::string pattern = (fs::temp_directory_path() / "program_folder_test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "usr" / "bin");
  fs::create_directories(root / "build" / "bin");
  std::ofstream(root / "build" / "CMakeCache.txt") << "";
  fs::create_directories(root / "Veltor");
  const fs::path data = root / "home" / ".local" / "share" / "Veltor";

  struct Case {
    fs::path exeFolder;
    fs::path expected;
  };
  const Case cases[] = {
      {root / "usr" / "bin", data},                      // an install prefix
      {root / "usr" / "bin" / "", data},                 // the same, spelt with a slash
      {root / "build" / "bin", root / "build" / "bin"},  // a build tree
      {root / "Veltor", root / "Veltor"},                // a folder of its own
  };
  for (const Case& c : cases) {
    EXPECT_EQ(programFolderFor(c.exeFolder, nullptr, (root / "home").c_str()), c.expected)
        << c.exeFolder;
  }
  EXPECT_EQ(programFolderFor(root / "usr" / "bin", (root / "xdg").c_str(), "/nowhere"),
            root / "xdg" / "Veltor");
  fs::remove_all(root);
}

}  // namespace
}  // namespace veltor
