// veltor-cli batch and history, run as a user runs them, against the in-process stand-in.

#include "figures.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "sitequery/batch_cache.h"
#include "standin_server.h"
#include "written.h"

#include "standin_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::vector<std::string> lines;  // standard output
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

class CliBatchTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-cli");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // WITHERRORS: standard error comes with the output lines.
  CliRun cli(const std::string& arguments, bool withErrors = false) const {
    const std::string command = std::string(VELTOR_CLI) + " " + arguments + " --data-dir '" +
                                m_dir.string() + (withErrors ? "' 2>&1" : "' 2>/dev/null");
    CliRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (auto& line : split(out, '\n'))
      if (!line.empty()) run.lines.push_back(line);
    return run;
  }

  fs::path m_dir;
};

TEST_F(CliBatchTest, BatchOverDefaultGroupThenHistory) {
  IniFile config(m_dir / "Config.ini");
  testing::written(config.writeString("Default", "Domain", gbk("我的站")));
  testing::written(config.writeString("Domain", gbk("我的站"), "example.com,Pr10.test"));
  testing::written(config.writeString("Domain", "Other", "other.cn,more.cn"));
  testing::written(config.writeString("Indexed", "isslSave_Checked", "1"));
  testing::written(config.writeString("Indexed", "BSpeed", "0"));
  testing::written(config.writeString("Indexed", "Se_Google", "0"));

  const CliRun batch = cli("batch");
  EXPECT_EQ(batch.status, 0);
  ASSERT_EQ(batch.lines.size(), 2u);
  const auto first = split(batch.lines[0], '\t');
  ASSERT_EQ(first.size(), 23u);
  EXPECT_EQ(first[0], "example.com");
  EXPECT_EQ(first[2], std::to_string(standin::siteFigures("example.com").alexaRank));
  EXPECT_EQ(first[3], "--");  // Google (with PageRank) switched off
  EXPECT_EQ(split(batch.lines[1], '\t')[0], "Pr10.test");
  EXPECT_EQ(IniFile(m_dir / kSiteCacheFileName).readSection("Result"),
            (std::vector<std::string>{"example.com", "Pr10.test"}));

  const CliRun history = cli("history PR10.TEST");
  EXPECT_EQ(history.status, 0);
  ASSERT_EQ(history.lines.size(), 2u);
  EXPECT_EQ(split(history.lines[0], '\t').size(), 17u);
  EXPECT_EQ(history.lines[0].substr(0, 6), "日期");
  const auto row = split(history.lines[1], '\t');
  ASSERT_EQ(row.size(), 17u);
  // The domain goes out as the list spells it.
  EXPECT_EQ(row[1], std::to_string(standin::siteFigures("Pr10.test").baiduSite));
  EXPECT_EQ(row[3], "--");

  EXPECT_EQ(cli("history none.cn").status, 1);
}

// A host that asks for a long rest gives its values "X" with the rest named and is not asked again
// in the run, while the other services answer; a malformed pacing rule is named and left out.
TEST_F(CliBatchTest, ARestingHostIsNamedAndNotAskedAgain) {
  IniFile config(m_dir / "Config.ini");
  testing::written(config.writeString("Pacing", "GoogleSearch", "1,fast,0,0"));
  s_server->resetCounts();
  s_server->setRateLimit(standin::Service::BaiduSearch, 1, std::chrono::hours(1), 300);
  const CliRun run = cli("site example.com --json", true);
  s_server->setRateLimit(standin::Service::BaiduSearch, 0, std::chrono::seconds(0), 0);
  const long asked = s_server->requestCount(standin::Service::BaiduSearch);

  int named = 0;
  int resting = 0;
  int answered = 0;
  for (const std::string& line : run.lines) {
    if (line.find("[Pacing] GoogleSearch=1,fast,0,0") != std::string::npos) ++named;
    if (line.find("请求失败：服务要求暂停 5 分钟") != std::string::npos) ++resting;
    if (line.find("\"name\":\"s_gg\"") != std::string::npos &&
        line.find("\"value\":\"X\"") == std::string::npos)
      ++answered;
  }
  EXPECT_EQ(named, 1);
  EXPECT_GT(resting, 0);
  EXPECT_EQ(answered, 1);
  // The first request was answered; then only those already on their way when the rest was asked.
  EXPECT_GE(asked, 2);
  EXPECT_LE(asked, 1 + resting);
}

TEST_F(CliBatchTest, GroupOfOneIsRefusedWithoutTouchingTheCache) {
  IniFile config(m_dir / "Config.ini");
  testing::written(config.writeString("Domain", "Domain", "example.com"));
  testing::written(IniFile(m_dir / kSiteCacheFileName).writeString("Result", "old.cn", "1"));
  const CliRun batch = cli("batch");
  EXPECT_EQ(batch.status, 1);
  EXPECT_TRUE(batch.lines.empty());
  EXPECT_EQ(IniFile(m_dir / kSiteCacheFileName).readString("Result", "old.cn", ""), "1");
  EXPECT_EQ(cli("batch extra").status, 2);
}

TEST_F(CliBatchTest, WhatCannotBeAHostNameIsNeitherQueriedNorStored) {
  for (int i = 0; i < 2; ++i) EXPECT_EQ(cli("site 'a]b.com' --save").status, 2);
  EXPECT_FALSE(fs::exists(m_dir / "History.dat"));

  IniFile config(m_dir / "Config.ini");
  testing::written(config.writeString("Domain", "Domain", "[x.com,example.com,a]b.com,Pr10.test"));
  testing::written(config.writeString("Indexed", "BSpeed", "0"));
  const CliRun batch = cli("batch");
  EXPECT_EQ(batch.status, 0);
  ASSERT_EQ(batch.lines.size(), 2u);
  EXPECT_EQ(split(batch.lines[0], '\t')[0], "example.com");
  EXPECT_EQ(split(batch.lines[1], '\t')[0], "Pr10.test");
  EXPECT_EQ(IniFile(m_dir / kSiteCacheFileName).readSection("Result"),
            (std::vector<std::string>{"example.com", "Pr10.test"}));
}

// Baidu takes the program for a robot until its page is solved. With only Baidu asked, a run
// meets the page and fails as ever; a cookie file holding the pass a browser got for the solved
// page lets the run have its values, and the file is written back with what it held.
TEST_F(CliBatchTest, ACookieFileCarriesASolvedVerificationPage) {
  IniFile config(m_dir / "Config.ini");
  for (const char* engine :
       {"Se_Google", "Se_Yahoo", "Se_Sogou", "Se_Soso", "Se_Bing", "Se_Youdao", "Se_Alexa"})
    testing::written(config.writeString("Indexed", engine, "0"));
  s_server->setVerification(standin::Service::BaiduSearch, true);
  const fs::path cookies = m_dir / "cookies.txt";
  const std::string option = " --cookies '" + cookies.string() + "'";

  // A missing file is created (for its owner alone); the page gives the reason and exit 1.
  const CliRun blocked = cli("site example.com --json" + option);
  EXPECT_EQ(blocked.status, 1);
  ASSERT_FALSE(blocked.lines.empty());
  EXPECT_NE(blocked.lines[0].find("服务返回了验证页面"), std::string::npos) << blocked.lines[0];
  struct stat info {};
  ASSERT_EQ(::stat(cookies.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The pass as a browser's exporter writes it, beside a cookie of another site.
  const std::string other = ".other.test\tTRUE\t/\tFALSE\t4102444800\tsid\tkeep-me";
  std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                         << other << "\n"
                         << "127.0.0.1\tFALSE\t/\tFALSE\t0\t" << standin::kPassCookie << "\t"
                         << standin::kPassValue << "\n";
  const CliRun solved = cli("site example.com" + option);
  s_server->setVerification(standin::Service::BaiduSearch, false);
  EXPECT_EQ(solved.status, 0);
  ASSERT_FALSE(solved.lines.empty());
  EXPECT_EQ(solved.lines[0],
            "s_bd\t" + std::to_string(standin::siteFigures("example.com").baiduSite));
  std::ifstream in(cookies);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find(other), std::string::npos) << written;
  EXPECT_NE(written.find("\tstandin_pass\tverified"), std::string::npos) << written;
}

TEST_F(CliBatchTest, ACookieFileThatIsNoneStopsTheRunBeforeItAsks) {
  const fs::path cookies = m_dir / "cookies.txt";
  const std::string text = "# Netscape HTTP Cookie File\nexample.com TRUE / FALSE 0 a b\n";
  std::ofstream(cookies) << text;
  s_server->resetCounts();
  const CliRun run = cli("site example.com --cookies '" + cookies.string() + "'", true);
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_NE(run.lines[0].find("line 2 is no cookie"), std::string::npos) << run.lines[0];
  EXPECT_EQ(s_server->requestCount(standin::Service::BaiduSearch), 0);
  std::ifstream in(cookies);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            text);
}

}  // namespace
}  // namespace veltor
