// A writer killed at any point of its writes leaves every file it writes as it was before a write
// or as that write made it, never half of it: the INI stores (History.dat, SLCache.dat,
// Config.ini) and the appended result files (once the next writer has cut off an append the kill
// interrupted). The kill points come from a helper process's own progress, not from a clock.

#include "mining/mining_files.h"
#include "platform/ini_file.h"
#include "platform/safe_file.h"
#include "seeded_numbers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;

constexpr int kSections = 20;
constexpr int kKeys = 50;
constexpr int kChunkLines = 50;

std::string key(int k) { return "k" + std::to_string(k); }
std::string section(int s) { return "site" + std::to_string(s) + ".com"; }

// Writes generation after generation, one byte to REPORT after each write; never returns.
[[noreturn]] void writeForever(const fs::path& dir, int report) {
  IniFile store(dir / "History.dat");
  long long generation = store.readInteger(section(0), key(0), 0);
  for (;;) {
    ++generation;
    const std::string value = std::to_string(generation) + std::string(40, 'v');
    const WriteResult refused = store.update([&](IniFile::Editor& e) {
      for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeys; ++k) e.writeString(section(s), key(k), value);
    });
    if (refused || ::write(report, "s", 1) != 1) ::_exit(2);
    std::vector<std::string> lines;
    for (int i = 0; i < kChunkLines; ++i)
      lines.push_back("g" + std::to_string(generation) + " " + std::to_string(i));
    if (appendResultLines(dir / "list.txt", "header", lines) != 0 || ::write(report, "m", 1) != 1)
      ::_exit(2);
  }
}

TEST(CrashSafety, AWriterKilledAtRandomPointsLeavesEveryFileOldOrNew) {
  std::string pattern = (fs::temp_directory_path() / "crash_safety_test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  testing::SeededNumbers random(27);
  int kills = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      writeForever(dir, report[1]);
    }
    ::close(report[1]);
    // Killed while it goes on with the write after the one it reported last.
    const int writes = 1 + static_cast<int>(random() % 5);
    char byte = 0;
    for (int i = 0; i < writes; ++i) ASSERT_EQ(::read(report[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ++kills;

    // One generation in every key of every section, nothing missing.
    const IniFile store(dir / "History.dat");
    std::set<std::string> values;
    int keys = 0;
    for (const std::string& name : store.readSections()) {
      for (const auto& [k, value] : store.readSectionValues(name)) {
        values.insert(value);
        ++keys;
      }
    }
    ASSERT_EQ(keys, kSections * kKeys);
    ASSERT_EQ(values.size(), 1u) << "a file mixing two writes";

    // The list holds whole chunks of whole lines (once its first write was reached) as the next
    // writer finds it.
    restoreInterruptedAppends(dir);
    if (!fs::exists(dir / "list.txt")) continue;
    std::ifstream list(dir / "list.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(list)), {});
    ASSERT_TRUE(text.starts_with("header\r\n"));
    ASSERT_TRUE(text.ends_with("\r\n"));
    std::vector<std::string> lines;
    for (std::size_t at = 8; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    ASSERT_EQ(lines.size() % kChunkLines, 0u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& first = lines[i - i % kChunkLines];
      const std::string generation = first.substr(0, first.find(' '));
      ASSERT_EQ(lines[i], generation + " " + std::to_string(i % kChunkLines));
    }
  }
  EXPECT_EQ(kills, 60);
  // What the killed writers left beside the store goes with the next start.
  IniFile(dir / "History.dat").removeTemporariesOfKilledWriters();
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veltor
