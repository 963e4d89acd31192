#include "mining/mining_cli.h"
#include "cli/cli.h"
#include "cli_run.h"
#include "standin_server.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;

class MineCliTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-mine-cli");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  testing::CliResult mine(std::vector<std::string> args) {
    args.insert(args.begin(), "mine");
    args.push_back("--data-dir");
    args.push_back(m_dir.string());
    return testing::runCli(mining::cliCommands(), args);
  }

  fs::path m_dir;
};

TEST_F(MineCliTest, LimitStopsTheRunAndTheFilesAreWritten) {
  // Config.ini is absent: Baidu only, duplicates kept, as the Digword defaults say.
  const testing::CliResult r = mine({"n30", "--limit", "12", "--speed", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected{"n30"};
  for (int j = 1; j < 12; ++j) expected.push_back("n30 " + std::to_string(j));
  EXPECT_EQ(r.lines(), expected);

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(m_dir / "Keywords"))
    files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("n30-"));
  std::ifstream in(files[0], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);  // header and twelve lines
}

TEST_F(MineCliTest, OptionsAndSettings) {
  {
    std::ofstream ini(m_dir / "Config.ini");
    ini << "[Digword]\r\nsbd_Checked=0\r\nstb_Checked=1\r\nfilter_Checked=1\r\nspeed=0\r\n";
  }
  // Taobao from the settings, the supplement from the option; JSON records.
  const testing::CliResult r = mine({"kw", "--supplement", "x", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = r.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"phrase":"kw"})");
  EXPECT_EQ(lines[1], R"({"phrase":"kw x 正品"})");

  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"kw", "--sources", "bd,xx"}, 2}, {{"kw", "--limit", "0"}, 2},
      {{"kw", "--speed", "-1"}, 2},      {{""}, 2},
      {{"kw", "--sources", ""}, 0},  // no source: the keyword alone
  };
  for (const Case& c : cases) EXPECT_EQ(mine(c.args).status, c.status) << c.args.back();
}

// A source whose replies are no suggestion pages is named on standard error with what they were;
// a run in which no request gave a value fails.
TEST_F(MineCliTest, SourcesThatGaveNoPhrasesAreToldAndARunThatLearnedNothingFails) {
  const testing::CliResult junk = mine({"srcjunk", "--sources", "tb,sg", "--speed", "0"});
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.lines(), std::vector<std::string>{"srcjunk"});
  EXPECT_NE(junk.err.find("淘宝搜索框提示：页面结构已变化 1 次\n"), std::string::npos) << junk.err;
  EXPECT_NE(junk.err.find("搜狗相关搜索：页面结构已变化 1 次\n"), std::string::npos) << junk.err;
  EXPECT_NE(junk.err.find("no request of the run gave a value"), std::string::npos) << junk.err;

  // Google gives nothing, Sogou phrases: the run succeeds and still names Google.
  const testing::CliResult some = mine({"failsrc", "--sources", "gg,sg", "--speed", "0"});
  EXPECT_EQ(some.status, 0) << some.err;
  EXPECT_NE(some.err.find("谷歌相关搜索（简洁版）：请求失败："), std::string::npos) << some.err;
  EXPECT_EQ(some.err.find("搜狗"), std::string::npos) << some.err;
}

TEST_F(MineCliTest, EmptySpeedInTheSettingsIsRefused) {
  {
    std::ofstream ini(m_dir / "Config.ini");
    ini << "[Digword]\r\nspeed=\r\n";
  }
  const testing::CliResult r = mine({"kw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[挖掘速度]不能为空！"), std::string::npos);
}

// Standard output that tells a waiting test how many lines it holds.
class WatchedOutput final : public std::streambuf {
 public:
  bool waitForLines(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_grew.wait_for(lock, std::chrono::seconds(60), [&] { return m_lines >= count; });
  }
  std::string text() {
    std::lock_guard lock(m_mutex);
    return m_text;
  }

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    std::lock_guard lock(m_mutex);
    m_text += traits_type::to_char_type(c);
    if (c == '\n') {
      ++m_lines;
      m_grew.notify_all();
    }
    return c;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_grew;
  std::string m_text;
  std::size_t m_lines = 0;
};

// Ctrl-C after more than a chunk's worth of phrases were printed: every printed phrase is in the
// result file, and the status says the run was interrupted.
TEST_F(MineCliTest, AnInterruptWritesEveryPrintedPhraseBeforeTheEnd) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove_all(m_dir / "Keywords");
    WatchedOutput watched;
    std::ostream out(&watched);
    std::ostringstream err;
    std::istringstream in;
    const std::string dir = m_dir.string();
    const std::vector<const char*> argv{"veltor-cli", "mine",       "n100000",  "--speed",
                                        "0",          "--data-dir", dir.c_str()};
    int status = -1;
    std::thread run([&] {
      status =
          cli::run(mining::cliCommands(), static_cast<int>(argv.size()), argv.data(), out, err, in);
    });
    const bool printed = watched.waitForLines(700);
    // Directed at the command's thread, which holds the signal back and takes it itself.
    pthread_kill(run.native_handle(), signal);
    run.join();
    ASSERT_TRUE(printed);
    EXPECT_EQ(status, 128 + signal) << err.str();

    std::vector<std::string> phrases;
    std::istringstream lines(watched.text());
    for (std::string line; std::getline(lines, line);) phrases.push_back(line);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_dir / "Keywords"))
      files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    std::ifstream file(files[0], std::ios::binary);
    std::vector<std::string> saved;
    for (std::string line; std::getline(file, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      saved.push_back(line);
    }
    ASSERT_FALSE(saved.empty());
    saved.erase(saved.begin());  // the header
    EXPECT_EQ(saved, phrases);
  }
}

}  // namespace
}  // namespace veltor
