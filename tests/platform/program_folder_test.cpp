#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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
    EXPECT_EQ(programFolderFor(c.exeFolder, nullptr, root / "home"), c.expected) << c.exeFolder;
  }
  EXPECT_EQ(programFolderFor(root / "usr" / "bin", (root / "xdg").c_str(), "/nowhere"),
            root / "xdg" / "Veltor");
  // Without a home there is no data folder: never one under /tmp that another user made first.
  EXPECT_EQ(programFolderFor(root / "usr" / "bin", nullptr, fs::path()), fs::path());
  // A relative XDG_DATA_HOME would follow the working folder of whatever started the program.
  EXPECT_EQ(programFolderFor(root / "usr" / "bin", "relative", root / "home"), data);
  fs::remove_all(root);
}

// With HOME unset (a cron job, a service, `env -i`) the home comes from the password database.
// A copy in a bin folder beside its own Services.ini is taken as installed: the files it leaves
// unread are named, and none are where the program folder is the executable's.
TEST(ProgramFolder, FilesBesideAnInstalledCopyAreNamedAsNotUsed) {
  std::string pattern = (fs::temp_directory_path() / "program_folder_test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path bin = root / "copy" / "bin";
  fs::create_directories(bin / "services");
  std::ofstream(bin / "Services.ini") << "[Hosts]\n";
  std::ofstream(bin / "Config.ini") << "";
  std::ofstream(bin / "veltor") << "";
  const fs::path data = programFolderFor(bin, nullptr, root / "home");
  ASSERT_NE(data, bin);
  fs::create_directories(data);
  EXPECT_EQ(filesBesideNotUsed(bin, data),
            (std::vector<std::string>{"Config.ini", "Services.ini", "services"}));
  EXPECT_TRUE(filesBesideNotUsed(bin, bin).empty());
  EXPECT_TRUE(filesBesideNotUsed(bin, bin / ".").empty());
  EXPECT_TRUE(filesBesideNotUsed(root / "home", data).empty());
  fs::remove_all(root);
}

TEST(ProgramFolder, TheHomeFolderFallsBackToThePasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  const fs::path expected = entry && entry->pw_dir && fs::path(entry->pw_dir).is_absolute() &&
                                    fs::path(entry->pw_dir) != "/"
                                ? fs::path(entry->pw_dir)
                                : fs::path();
  for (const char* variable : {static_cast<const char*>(nullptr), "", "relative/home", "/"})
    EXPECT_EQ(homeFolder(variable), expected) << (variable ? variable : "(unset)");
  EXPECT_EQ(homeFolder("/home/someone"), fs::path("/home/someone"));
}

}  // namespace
}  // namespace veltor
