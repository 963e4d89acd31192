// veltor-cli through Config.ini's proxies: a batch whose every request passes a proxy, the list in
// turn against one proxy kept per run, a proxy that refuses, and "proxies check".

#include "app/features.h"
#include "cli_run.h"
#include "forward_proxy.h"
#include "memory_secret_store.h"
#include "platform/ini_file.h"
#include "services/proxy_settings.h"
#include "standin_test.h"
#include "written.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using standin::Service;
using testing::runCli;

// Each test starts two forward proxies and writes Config.ini with a default domain group "mine" of
// three domains. cli() appends --data-dir and zeroes the counters of the server and both proxies,
// so each run's counts stand alone.
class ProxiesCliTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-cli-proxies");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    ASSERT_TRUE(m_first.start());
    ASSERT_TRUE(m_second.start());
    IniFile config(m_dir / "Config.ini");
    testing::written(config.writeString("Default", "Domain", "mine"));
    testing::written(config.writeString("Domain", "mine", "example.com,Pr10.test,other.cn"));
    testing::written(config.writeString("Indexed", "BSpeed", "0"));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Proxy/List holds comma-separated addresses. Proxy/Use holds a mode; these tests use "rotate",
  // "sticky" and "none".
  void proxies(const std::string& list, const std::string& use) {
    IniFile config(m_dir / "Config.ini");
    testing::written(config.writeString("Proxy", "List", list));
    testing::written(config.writeString("Proxy", "Use", use));
  }
  // An optional SecretStore is passed on to runCli; without one the run gets nullptr.
  testing::CliResult cli(std::vector<std::string> args, SecretStore* secrets = nullptr) {
    args.push_back("--data-dir");
    args.push_back(m_dir.string());
    s_server->resetCounts();
    m_first.resetCounts();
    m_second.resetCounts();
    return runCli(app::cliCommands(), args, {}, secrets);
  }
  // Sums the server's request counts over every service, to compare with what passed through the
  // proxies.
  static long standinRequests() {
    long total = 0;
    for (std::size_t k = 0; k < standin::kServiceCount; ++k)
      total += s_server->requestCount(static_cast<Service>(k));
    return total;
  }

  fs::path m_dir;
  standin::ForwardProxy m_first;
  standin::ForwardProxy m_second;
};

TEST_F(ProxiesCliTest, EveryRequestOfABatchPassesTheProxiesInTurn) {
  proxies(m_first.address("http") + "," + m_second.address("socks5h"), "rotate");
  const testing::CliResult run = cli({"batch"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines().size(), 3u);
  const long asked = standinRequests();
  EXPECT_GT(asked, 20);
  // Equality means no request reached the server without passing a proxy.
  EXPECT_EQ(m_first.requests() + m_second.requests(), asked);
  // In turn: each proxy carries about half.
  EXPECT_LE(std::abs(m_first.requests() - m_second.requests()), asked / 4);
}

TEST_F(ProxiesCliTest, AKeptProxyCarriesEveryRequestOfItsHost) {
  proxies(m_first.address("socks5") + "," + m_second.address("http"), "sticky");
  const testing::CliResult run = cli({"batch"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(m_first.requests() + m_second.requests(), standinRequests());
  for (std::size_t k = 0; k < standin::kServiceCount; ++k) {
    const auto service = static_cast<Service>(k);
    const long asked = s_server->requestCount(service);
    if (asked == 0) continue;
    const std::string target = s_server->baseUrl(service).substr(7);
    const long first = m_first.requestsTo(target);
    const long second = m_second.requestsTo(target);
    // All of a service's requests went through one proxy, whichever it was.
    EXPECT_TRUE((first == asked && second == 0) || (first == 0 && second == asked))
        << standin::serviceKey(service) << ": " << first << " and " << second << " of " << asked;
  }
}

// Values behind a refusing proxy are "X" with a reason naming it; after three refusals it rests,
// and the other requests fail without reaching it.
TEST_F(ProxiesCliTest, ARefusingProxyGivesItsReasonAndRests) {
  m_first.setRefusing(true);
  proxies(m_first.address("socks5"), "sticky");
  const testing::CliResult run = cli({"--json", "site", "example.com"});
  EXPECT_EQ(run.status, 1);
  const std::string proxy = m_first.address("socks5");
  EXPECT_NE(run.out.find("请求失败：代理 " + proxy + " 拒绝转发"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("请求失败：代理 " + proxy + " 连续 3 次连接失败，暂停使用"),
            std::string::npos)
      << run.out;
  // Nothing reached the server: every request stopped at the refusing proxy.
  EXPECT_EQ(standinRequests(), 0);
  // At least three refusals come before the proxy rests, and fewer than 16 shows that resting kept
  // later requests from reaching it.
  EXPECT_GE(m_first.refused(), 3);
  EXPECT_LT(m_first.refused(), 16);
}

TEST_F(ProxiesCliTest, CheckTriesEachProxyAndNeverPrintsAPassword) {
  m_first.requireLogin("alice", "s3cret");
  m_second.setRefusing(true);
  testing::MemorySecretStore store;
  ProxySettings settings;
  settings.list = {*parseProxyAddress("http://alice:s3cret@" + m_first.address("http").substr(7)),
                   *parseProxyAddress(m_second.address("socks5"))};
  ASSERT_FALSE(saveProxySettings(m_dir, settings, store));
  // A gopher entry is appended to the saved list. check must name it on err but print no line for
  // it, which leaves two lines.
  testing::written(IniFile(m_dir / "Config.ini")
                       .writeString("Proxy", "List",
                                    IniFile(m_dir / "Config.ini").readString("Proxy", "List", "") +
                                        ",gopher://x:1"));

  // Given the store, check finds the first proxy's password, and that proxy passes.
  const testing::CliResult run = cli({"proxies", "check"}, &store);
  EXPECT_EQ(run.status, 1);
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 2u) << run.out;
  const auto good = testing::tabFields(lines[0]);
  ASSERT_EQ(good.size(), 4u);
  // The printed address keeps the user name but drops the password.
  EXPECT_EQ(good[0], "http://alice@" + m_first.address("http").substr(7));
  EXPECT_EQ(good[1], "ok");
  EXPECT_EQ(good[2], "");
  const auto bad = testing::tabFields(lines[1]);
  ASSERT_EQ(bad.size(), 4u);
  EXPECT_EQ(bad[1], "X");
  EXPECT_EQ(bad[2], "请求失败：代理 " + m_second.address("socks5") + " 拒绝转发");
  EXPECT_NE(run.err.find("gopher://x:1"), std::string::npos);
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
  // check made exactly one request through the first proxy.
  EXPECT_EQ(m_first.requests(), 1);

  m_second.setRefusing(false);
  // Once the second proxy forwards, check exits 0 even though the gopher entry is still listed.
  EXPECT_EQ(cli({"proxies", "check"}, &store).status, 0);
  // Without the store's password the proxy asks for a login.
  const testing::CliResult noLogin = cli({"proxies", "check"});
  EXPECT_NE(noLogin.out.find("要求登录"), std::string::npos);

  // With an empty list and Use set to none, check exits 1; the --lookup call exits 2.
  proxies("", "none");
  EXPECT_EQ(cli({"proxies", "check"}).status, 1);
  EXPECT_EQ(cli({"proxies", "check", "--lookup", "no.such"}).status, 2);
  const testing::CliResult help = cli({"proxies", "--help"});
  EXPECT_EQ(help.status, 0);
  // Help names the four tab-separated columns that check prints.
  EXPECT_NE(help.out.find("PROXY<TAB>STATUS<TAB>REASON<TAB>MS"), std::string::npos);
}

}  // namespace
}  // namespace veltor
