#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace veltor {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "safe_file_test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(SafeFileTest, RefusalsNameTheirCause) {
  const std::pair<int, std::string> cases[] = {
      {ENOSPC, "磁盘空间不足"}, {EDQUOT, "磁盘空间不足"}, {EACCES, "没有写入权限"},
      {EPERM, "没有写入权限"},  {EROFS, "文件系统只读"},  {ENOENT, "文件夹不存在"},
  };
  for (const auto& [error, reason] : cases) EXPECT_EQ(writeRefusalReason(error), reason) << error;
  EXPECT_EQ(writeRefusalMessage("/x/History.dat", ENOSPC),
            "Unable to write to /x/History.dat: 磁盘空间不足");
  EXPECT_EQ(writeRefusalMessage("/x/History.dat", 0), "Unable to write to /x/History.dat");
  // An errno without words of its own still says which it was.
  EXPECT_NE(writeRefusalReason(EXDEV).find(std::to_string(EXDEV)), std::string::npos);
}

// A target whose name uses the whole limit (ASCII, or three-byte characters that cannot be cut in
// the middle) still gets a temporary within the limit, and the temporary replaces it.
TEST_F(SafeFileTest, TemporariesOfLongNamesFitTheLimitAndReplaceTheTarget) {
  std::string chinese;
  while (chinese.size() + 3 <= 255 - 4) chinese += "词";
  for (const std::string& name : {std::string(251, 'k') + ".txt", chinese + ".txt"}) {
    const fs::path target = m_dir / name;
    std::ofstream(target) << "old";
    fs::path temporary;
    const int fd = createTemporaryBeside(target, temporary);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_LE(temporary.filename().string().size(), 255u);
    EXPECT_TRUE(temporary.filename().string().starts_with(temporaryPrefix(target)));
    EXPECT_EQ(writeWhole(fd, "new"), 0);
    EXPECT_EQ(replaceWithTemporary(fd, temporary, target), 0);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    EXPECT_FALSE(fs::exists(temporary));
  }
}

TEST_F(SafeFileTest, TemporariesAreNewPrivateFilesWithFreshNames) {
  const fs::path target = m_dir / "a.txt";
  fs::path first, second;
  const int a = createTemporaryBeside(target, first);
  const int b = createTemporaryBeside(target, second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::status(first).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ::close(a);
  ::close(b);
}

TEST_F(SafeFileTest, ALockFileIsNeverOpenedThroughASymlink) {
  fs::create_symlink(m_dir / "elsewhere", m_dir / ".a.lock");
  EXPECT_LT(openLockFile(m_dir / ".a.lock"), 0);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(m_dir / "elsewhere"));
}

// A symlink planted at a file's name, at its folder's journal or in place of a data subfolder is
// never written through, and the refusal names what it met (the one to remove).
TEST_F(SafeFileTest, AppendsAndDataSubfoldersNeverGoThroughASymlink) {
  const fs::path elsewhere = m_dir / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "victim.txt") << "kept";
  const auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  fs::create_symlink(elsewhere / "victim.txt", m_dir / "list.txt");
  fs::path refused;
  EXPECT_EQ(appendWhole(m_dir / "list.txt", "planted", &refused), ELOOP);
  EXPECT_EQ(refused, m_dir / "list.txt");
  EXPECT_EQ(read(elsewhere / "victim.txt"), "kept");

  const fs::path folder = m_dir / "Keywords";
  fs::create_directory(folder);
  std::ofstream(folder / "list.txt") << "one\n";
  fs::create_symlink(elsewhere / "journal", appendJournal(folder));
  EXPECT_EQ(appendWhole(folder / "list.txt", "two\n", &refused), ELOOP);
  EXPECT_EQ(refused, folder / ".append-journal");
  EXPECT_EQ(read(folder / "list.txt"), "one\n");
  EXPECT_FALSE(fs::exists(elsewhere / "journal"));
  // Once it is removed (as the message says) appends go on.
  fs::remove(appendJournal(folder));
  EXPECT_EQ(appendWhole(folder / "list.txt", "two\n", &refused), 0);
  EXPECT_EQ(read(folder / "list.txt"), "one\ntwo\n");

  fs::create_symlink(elsewhere, m_dir / "Pages");
  std::ofstream(m_dir / "Reports") << "a file";
  EXPECT_EQ(ensureDataSubfolder(m_dir / "Pages"), ELOOP);
  EXPECT_EQ(ensureDataSubfolder(m_dir / "Reports"), ENOTDIR);
  EXPECT_EQ(checkDataSubfolder(m_dir / "New"), ENOENT);
  EXPECT_EQ(ensureDataSubfolder(m_dir / "New"), 0);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(m_dir / "New")));
  EXPECT_EQ(ensureDataSubfolder(m_dir / "New"), 0);
}

// A pipe at a lock file's or an appended file's name would hold the writer for good.
TEST_F(SafeFileTest, PipesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((m_dir / ".a.lock").c_str(), 0600), 0);
  EXPECT_LT(openLockFile(m_dir / ".a.lock"), 0);
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(::mkfifo((m_dir / "pipe.txt").c_str(), 0600), 0);
  EXPECT_NE(appendWhole(m_dir / "pipe.txt", "x"), 0);
}

// What a writer killed during an append left past the size its journal names is cut off by the
// next append in the folder, or at the next start of a run; a journal that names no file of the
// folder (a path, a missing file) cuts nothing.
TEST_F(SafeFileTest, AnAppendInterruptedByAKillIsCutOffByTheNextOne) {
  const auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto leaveJournal = [&](const std::string& entry) {
    std::ofstream(m_dir / ".append-journal", std::ios::binary) << entry;
  };
  const fs::path list = m_dir / "list.txt";
  std::ofstream(list, std::ios::binary) << "one\r\ntw";
  leaveJournal("5 list.txt\n");
  EXPECT_EQ(appendWhole(list, "two\r\n"), 0);
  EXPECT_EQ(read(list), "one\r\ntwo\r\n");
  EXPECT_FALSE(fs::exists(m_dir / ".append-journal"));

  std::ofstream(list, std::ios::app | std::ios::binary) << "thr";
  leaveJournal("10 list.txt\n");
  restoreInterruptedAppends(m_dir);
  EXPECT_EQ(read(list), "one\r\ntwo\r\n");
  EXPECT_FALSE(fs::exists(m_dir / ".append-journal"));

  for (const std::string entry : {"0 ../list.txt\n", "0 missing.txt\n", "x list.txt\n", "0"}) {
    leaveJournal(entry);
    restoreInterruptedAppends(m_dir);
    EXPECT_EQ(read(list), "one\r\ntwo\r\n") << entry;
  }
  EXPECT_EQ(appendWhole(m_dir / "missing.txt", "x"), ENOENT);
}

}  // namespace
}  // namespace veltor
