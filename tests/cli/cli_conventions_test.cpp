// veltor-cli's conventions, as a table of command lines with the exit code and the stream each
// writes to; then the runs that must report a failure with exit 1.

#include "app/features.h"
#include "cli_run.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "standin_test.h"
#include "written.h"

#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using testing::runCli;

enum class Stream { None, Out, Err };

struct Case {
  std::vector<std::string> args;  // "DIR" stands for an existing empty data folder
  int status;
  Stream writes;         // where the output went (the other stream stays empty)
  const char* mentions;  // text the writing stream holds
};

class CliConventionsTest : public testing::StandinTest {
 protected:
  void SetUp() override { m_dir = freshFolder("veltor-cli-conventions"); }
  void TearDown() override { fs::remove_all(m_dir); }

  testing::CliResult cli(std::vector<std::string> args) {
    for (auto& arg : args) {
      if (const auto at = arg.find("DIR"); at != std::string::npos)
        arg.replace(at, 3, m_dir.string());
    }
    return runCli(app::cliCommands(), args);
  }

  fs::path m_dir;
};

TEST_F(CliConventionsTest, Table) {
  const std::vector<Case> cases = {
      {{"--help"}, 0, Stream::Out, "commands:"},
      {{"-h"}, 0, Stream::Out, "commands:"},
      {{"--version"}, 0, Stream::Out, "veltor-cli "},
      {{"site", "--help"}, 0, Stream::Out, "out_sgrank"},
      {{"--help", "history"}, 0, Stream::Out, "usage: veltor-cli history DOMAIN"},
      {{}, 2, Stream::Err, "no command"},
      {{"nope"}, 2, Stream::Err, "unknown command 'nope'"},
      {{"--nope", "site", "a.com"}, 2, Stream::Err, "unknown option '--nope'"},
      {{"history", "a.com", "--save"}, 2, Stream::Err, "takes no option '--save'"},
      {{"history"}, 2, Stream::Err, "usage: veltor-cli history DOMAIN"},
      {{"history", "a.com", "b.com"}, 2, Stream::Err, "too many arguments"},
      {{"--data-dir"}, 2, Stream::Err, "needs a folder"},
      {{"site", "", "--data-dir", "DIR"}, 2, Stream::Err, "no domain"},
      {{"site", "http://", "--data-dir", "DIR"}, 2, Stream::Err, "no domain"},
      {{"fetch", "--json", "http://a.test/"}, 2, Stream::Err, "no data"},
      {{"fetch", "--charset", "x-none", "--data-dir", "DIR", "http://a.test/"},
       2,
       Stream::Err,
       "unknown charset"},
      {{"--data-dir", "/nonexistent/veltor", "site", "a.com"}, 1, Stream::Err, "does not exist"},
      {{"history", "a.com", "--data-dir", "DIR"}, 1, Stream::Err, "no records of a.com"},
      {{"batch", "--data-dir=DIR"}, 1, Stream::Err, "fewer than two domains"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += arg + ' ';
    SCOPED_TRACE(line);
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, c.status);
    const std::string& written = c.writes == Stream::Out ? run.out : run.err;
    const std::string& quiet = c.writes == Stream::Out ? run.err : run.out;
    EXPECT_NE(written.find(c.mentions), std::string::npos) << written;
    EXPECT_TRUE(quiet.empty()) << quiet;
  }
}

TEST_F(CliConventionsTest, FailedRequestsAndErrorStatusesExitOne) {
  // Every service unreachable: the labels are printed, and the run says it failed.
  IniFile services(m_dir / "Services.ini");
  for (const char* key : {"BaiduSearch", "GoogleSearch", "PageRank", "YahooSearch", "SogouSearch",
                          "SogouRank", "SosoSearch", "BingSearch", "YoudaoSearch", "AlexaData"})
    testing::written(services.writeString("Services", key, "http://127.0.0.1:9"));
  const auto site = cli({"site", "a.com", "--data-dir", "DIR"});
  EXPECT_EQ(site.status, 1);
  EXPECT_NE(site.err.find("every request failed"), std::string::npos);
  EXPECT_EQ(site.lines().size(), 22u);

  const std::string base = s_server->baseUrl(standin::Service::Maker);
  const auto notFound = cli({"fetch", base + "/fault/404", "--data-dir", "DIR"});
  EXPECT_EQ(notFound.status, 1);
  EXPECT_NE(notFound.err.find("status 404"), std::string::npos);
  const auto page = cli({"fetch", "--auto", base + "/charset/gbk-quote", "--data-dir", "DIR"});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find("中文"), std::string::npos);
}

TEST_F(CliConventionsTest, JsonIsOneObjectPerRecord) {
  ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  testing::written(IniFile(m_dir / "Config.ini").writeString("Indexed", "Se_Google", "0"));
  const auto run = cli({"--json", "site", "example.com", "--data-dir", "DIR"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines.front().rfind("{\"name\":\"s_bd\",\"value\":\"", 0), 0u) << lines.front();
  EXPECT_NE(run.out.find("{\"name\":\"s_gg\",\"value\":\"--\"}"), std::string::npos);
  for (const auto& line : lines) EXPECT_EQ(line.back(), '}');
}

TEST_F(CliConventionsTest, JsonSaysWhyAValueIsAbsent) {
  ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  const auto blocked = cli({"--json", "site", "captcha.fault.test", "--data-dir", "DIR"});
  EXPECT_NE(
      blocked.out.find(R"({"name":"s_bd","value":"X","reasons":{"value":"服务返回了验证页面"}})"),
      std::string::npos)
      << blocked.out;
  const auto reset = cli({"--json", "site", "reset.fault.test", "--data-dir", "DIR"});
  EXPECT_NE(reset.out.find(
                R"({"name":"s_bd","value":"X","reasons":{"value":"请求失败：无法连接服务器"}})"),
            std::string::npos)
      << reset.out;
  // Tab-separated output never carries a reason.
  const auto plain = cli({"site", "reset.fault.test", "--data-dir", "DIR"});
  EXPECT_EQ(plain.out.find("请求失败"), std::string::npos);
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// A writer killed mid-write left its temporaries; any command's start removes them.
TEST_F(CliConventionsTest, TemporariesOfKilledWritersGoAtStart) {
  const std::vector<std::string> left = {"History.dat.tmp-Ab12Cd", "LCache.dat.tmp-Xy34Zw",
                                         "SLCache.dat.tmp-q1w2e3", "Config.ini.tmp-000000"};
  for (const std::string& name : left) std::ofstream(m_dir / name) << "half";
  std::ofstream(m_dir / "notes.tmp-Ab12Cd") << "someone else's";
  cli({"--data-dir", "DIR", "history", "example.com"});
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(m_dir / name)) << name;
  EXPECT_TRUE(fs::exists(m_dir / "notes.tmp-Ab12Cd"));
}

}  // namespace
}  // namespace veltor
