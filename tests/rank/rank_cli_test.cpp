// veltor-cli rank, run in-process against the stand-in.

#include "rank/rank_cli.h"
#include "cli_run.h"
#include "figures.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using testing::runCli;
using testing::tabFields;
using Lines = std::vector<std::string>;

// Runs the rank command in-process against a local test server and checks its tab-separated and
// JSON output, its engine selection and its exit codes. Each test gets a fresh data folder holding
// the server's Services.ini and a domains.txt file. The rank helper puts "rank --data-dir
// <folder>" in front of each argument list, so a case only names its inputs. Where a case passes
// "-", that list is read from the input string given to the helper.
class RankCliTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-rank-cli");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    // CRLF endings, a blank line and a padded entry: the output below shows only the two trimmed
    // domains, so blank lines are skipped and spaces are trimmed.
    write("domains.txt", "at3.rank.test\r\n\r\n  at150.rank.test  \n");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Binary mode keeps the \r\n sequences exactly as written.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(m_dir / name, std::ios::binary) << text;
  }
  testing::CliResult rank(std::vector<std::string> args, const std::string& input = {}) const {
    args.insert(args.begin(), {"rank", "--data-dir", m_dir.string()});
    return runCli(veltor::rank::cliCommands(), std::move(args), input);
  }
  std::string file(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

TEST_F(RankCliTest, PrintsEveryPairInGridOrderWithTheEnginesAsked) {
  const auto result =
      rank({"--domains", file("domains.txt"), "--keywords", "-", "--engines", "by,bd,yd"},
           "seo\nshort\n");
  ASSERT_EQ(result.status, 0) << result.err;
  // Rows are domain-major and each one has nine fields: domain, keyword, then the bd, gg, yh, sg,
  // ss, by, yd columns in fixed order. Engines not asked for stay empty, whatever order --engines
  // uses.
  const std::vector<Lines> expected = {
      {"at3.rank.test", "seo", "3", "", "", "", "", "3", "3"},
      {"at3.rank.test", "short", "3", "", "", "", "", "3", "3"},
      {"at150.rank.test", "seo", "150", "", "", "", "", "X", "X"},
      {"at150.rank.test", "short", "147", "", "", "", "", "X", "X"},
  };
  const Lines lines = result.lines();
  ASSERT_EQ(lines.size(), expected.size()) << result.out;
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(tabFields(lines[i]), expected[i]);
}

TEST_F(RankCliTest, JsonKeysAndConfigSwitchesWithoutEngines) {
  // With no --engines, the switches come from Config.ini: bd and gg off and ss on, so only the ss
  // key gets a value.
  write("Config.ini", "[KeywordRank]\nkwp_bd_Checked=0\nkwp_gg_Checked=0\nkwp_ss_Checked=1\n");
  write("keywords.txt", "网站\n");
  const auto result =
      rank({"--json", "--domains", "-", "--keywords", file("keywords.txt")}, "at12.rank.test\n");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines(),
            Lines{"{\"domain\":\"at12.rank.test\",\"keyword\":\"网站\",\"bd\":\"\",\"gg\":\"\","
                  "\"yh\":\"\",\"sg\":\"\",\"ss\":\"12\",\"by\":\"\",\"yd\":\"\"}"});
}

TEST_F(RankCliTest, RefusalsAndFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  // Two exit codes: 2 for refused arguments and 1 for a run that fails. Cases, in order: 2 for
  // missing domains, missing keywords, both lists on stdin and an unknown engine; 1 for a missing
  // file, all-blank keywords and the fault keyword. Every case must write something to stderr.
  const std::string fault(standin::kRankFaultKeyword);
  const std::vector<Case> cases = {
      {{"--keywords", "-"}, "seo\n", 2},
      {{"--domains", file("domains.txt")}, "", 2},
      {{"--domains", "-", "--keywords", "-"}, "a\n", 2},
      {{"--domains", file("domains.txt"), "--keywords", "-", "--engines", "bd,xx"}, "seo\n", 2},
      {{"--domains", file("missing.txt"), "--keywords", "-"}, "seo\n", 1},
      {{"--domains", file("domains.txt"), "--keywords", "-"}, "\n  \n", 1},
      // Every request failed: the lines still come, the exit status tells.
      {{"--domains", file("domains.txt"), "--keywords", "-"}, fault + "\n", 1},
  };
  for (const auto& c : cases) {
    const auto result = rank(c.args, c.input);
    SCOPED_TRACE(result.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(result.err.empty());
  }
  // With the fault keyword and only gg asked, each of the two domains still prints its line while
  // the status is 1.
  const auto failed =
      rank({"--domains", file("domains.txt"), "--keywords", "-", "--engines", "gg"}, fault + "\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.lines().size(), 2u);
}

}  // namespace
}  // namespace veltor
