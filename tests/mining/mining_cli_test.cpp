#include "mining/mining_cli.h"
#include "cli_run.h"
#include "standin_server.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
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

TEST_F(MineCliTest, EmptySpeedInTheSettingsIsRefused) {
  {
    std::ofstream ini(m_dir / "Config.ini");
    ini << "[Digword]\r\nspeed=\r\n";
  }
  const testing::CliResult r = mine({"kw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[挖掘速度]不能为空！"), std::string::npos);
}

}  // namespace
}  // namespace veltor
