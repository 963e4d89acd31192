#include "whois/whois_lookup.h"

#include "cli_run.h"
#include "held_service.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "recording_ui.h"
#include "services/service_hosts.h"
#include "standin_test.h"
#include "store/alerts.h"
#include "store/run_database.h"
#include "whois/whois_cli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace veltor {
namespace {

using standin::Service;

TEST(WhoisInputTest, ReducesToTheRegistrableDomain) {
  const struct {
    std::string typed;
    std::string shown;
    std::string domain;
  } cases[] = {
      {"HTTP://www.Example.COM/path/page.html", "www.example.com", "example.com"},
      {"  example.com  ", "example.com", "example.com"},
      {"news.bbs.example.com", "news.bbs.example.com", "example.com"},
      {"www.sina.com.cn", "www.sina.com.cn", "sina.com.cn"},
      {"www.foo.net.cn", "www.foo.net.cn", "foo.net.cn"},
      {"a.b.gov.cn", "a.b.gov.cn", "b.gov.cn"},
      {"www.foo.gd.cn", "www.foo.gd.cn", "foo.gd.cn"},
      {"www.foo.xz.cn", "www.foo.xz.cn", "foo.xz.cn"},
      {"bbs.foo.cn", "bbs.foo.cn", "foo.cn"},
      {"www.foo.ab.cn", "www.foo.ab.cn", "ab.cn"},
      // Substring tests on the rule text: "ne" and "co" pass like "net" and "com".
      {"x.y.ne.jp", "x.y.ne.jp", "y.ne.jp"},
      {"www.bbc.co.uk", "www.bbc.co.uk", "bbc.co.uk"},
      {"a..example..com.", "a..example..com.", "example.com"},
      // No registrable domain: nothing is asked.
      {"", "", ""},
      {"localhost", "localhost", ""},
      {"com.cn", "com.cn", ""},
      {"https://www.example.com/", "https:", ""},
      {"ftp://example.com", "ftp:", ""},
      {"example.com:8080", "example.com:8080", ""},
      {"exa mple.com", "exa mple.com", ""},
      {"a.com?x=1&y", "a.com?x=1&y", ""},
  };
  // Each expectation streams the typed text, so a failing case names its input.
  for (const auto& c : cases) {
    const WhoisInput input = WhoisLookup::normaliseWhoisInput(c.typed);
    EXPECT_EQ(input.shown, c.shown) << c.typed;
    EXPECT_EQ(input.domain, c.domain) << c.typed;
  }
}

// "foo.cnet.org" goes to the Cn service, so the choice does not rest on the last label alone.
// Translation is expected for com, net and com.cn, but not for org or a bare .cn name.
TEST(WhoisTextTest, ServiceChoiceAndTranslation) {
  const struct {
    std::string domain;
    WhoisService service;
    bool translated;
  } cases[] = {
      {"example.com", WhoisService::General, true},  {"example.net", WhoisService::General, true},
      {"example.org", WhoisService::General, false}, {"foo.cn", WhoisService::Cn, false},
      {"sina.com.cn", WhoisService::Cn, true},       {"foo.cnet.org", WhoisService::Cn, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WhoisLookup::serviceFor(c.domain), c.service) << c.domain;
    EXPECT_EQ(WhoisLookup::translates(c.domain), c.translated) << c.domain;
  }
}

// Line breaks in any case and with or without the space become CRLF, entities are decoded in any
// case, and the listed tags vanish in any case with their text kept.
TEST(WhoisTextTest, Cleaning) {
  const struct {
    std::string raw;
    std::string clean;
  } cases[] = {
      {"a<br />b<BR />c<Br/>d", "a\r\nb\r\nc\r\nd"},
      {"x&nbsp;&GT;&lt;&quot;y", "x ><\"y"},
      {"<P><tt><b>t</b></TT></p><pre>u</PRE>", "tu"},
      // The entities are decoded before the tags go, so written tags go as well.
      {"&lt;b&gt;bold&lt;/b&gt;", "bold"},
  };
  for (const auto& c : cases) EXPECT_EQ(WhoisLookup::cleanWhoisText(c.raw), c.clean) << c.raw;
}

// Each English label, whatever its case, becomes its Chinese label and a full-width colon, while
// the value after the colon, its leading space included, stays as it was.
TEST(WhoisTextTest, LabelsInChinese) {
  const std::string record =
      "Domain Name: A.COM\r\nREGISTRAR: R\r\nWhois Server: w\r\nReferral URL: u\r\n"
      "Name Server: n\r\nStatus: ok\r\nUpdated Date: 1\r\nCreation Date: 2\r\n"
      "Expiration Date: 3\r\n";
  // The expected text goes through gbk so it is compared in the same bytes the translation yields.
  const std::string expected =
      gbk("域名： A.COM\r\n域名注册商： R\r\nWhois服务器： w\r\n相关地址： u\r\n"
          "DNS服务器： n\r\n状态： ok\r\n续费时间： 1\r\n注册时间： 2\r\n到期时间： 3\r\n");
  EXPECT_EQ(WhoisLookup::translateWhoisLabels(record), expected);
  // A label inside a GBK character's bytes stays: 0x81 0x53 is one character.
  EXPECT_EQ(WhoisLookup::translateWhoisLabels("\x81Status:"), "\x81Status:");
}

class WhoisLookupTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_folder = freshFolder("whois");
    ASSERT_TRUE(s_server->writeServicesIni(m_folder / "Services.ini"));
    m_lookup = std::make_unique<WhoisLookup>(
        m_http, WhoisEndpoints::build(ServiceHosts::load(m_folder / "Services.ini")), m_domain,
        m_ui);
  }
  void TearDown() override {
    // The lookup is destroyed first, before the folder it was built from is removed.
    m_lookup.reset();
    std::filesystem::remove_all(m_folder);
  }

  // Returns out_whois as the lookup holds it, without the UTF-8 conversion that RdapWhoisTest's
  // lookUp applies, so expected text here is given through gbk.
  std::string lookUp(const std::string& typed) {
    EXPECT_TRUE(m_lookup->start({typed}).ok());
    EXPECT_TRUE(m_lookup->waitIdle(10000));
    return m_lookup->values().get("out_whois");
  }

  std::filesystem::path m_folder;
  HttpClient m_http;
  // Receives the domain of each lookup that has one. NoRecordAndNoDomain shows it keeps its old
  // value when the input yields none.
  CurrentDomain m_domain;
  testing::RecordingUi m_ui;
  std::unique_ptr<WhoisLookup> m_lookup;
};

// The web service record comes back with Chinese labels and no HTML, while the .cn record keeps
// its English labels. In each case exactly one request reaches the expected service.
TEST_F(WhoisLookupTest, AskTheRightServiceAndShowTheCleanRecord) {
  const struct {
    std::string typed;
    std::string domain;
    Service service;
    std::vector<std::string> shown;  // parts of out_whois
    std::vector<std::string> absent;
  } cases[] = {
      {"HTTP://www.Example.com/index.html",
       "example.com",
       Service::Whois,
       {gbk("域名： EXAMPLE.COM\r\n域名注册商： STAND-IN"), gbk("相关地址： http://"),
        gbk("到期时间："), ">>> Last update of whois database <<<\r\n",
        gbk("注册人： \"测试公司\"")},
       {"<br", "<pre", "<td", "&", "Domain Name:", gbk("以上信息")}},
      {"www.foo.cn",
       "foo.cn",
       Service::WhoisCn,
       {"Domain Name: foo.cn\r\nROID:", "Name Server: ns1.foo.cn\r\n"},
       {"<", gbk("域名：")}},
      {"bbs.sina.com.cn", "sina.com.cn", Service::WhoisCn, {gbk("域名： sina.com.cn\r\n")}, {}},
  };
  for (const auto& c : cases) {
    // The count is read before each lookup because the server and its counters are shared by every
    // case and test.
    const long asked = s_server->requestCount(c.service);
    const std::string text = lookUp(c.typed);
    EXPECT_EQ(s_server->requestCount(c.service), asked + 1) << c.typed;
    EXPECT_TRUE(m_lookup->found()) << c.typed;
    EXPECT_EQ(m_lookup->values().get("in_whois"), c.domain);
    EXPECT_EQ(m_domain.get(), c.domain);
    for (const auto& part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << part;
    for (const auto& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part;
  }
}

// Each service has its own no-record text, and found() is false for both.
TEST_F(WhoisLookupTest, NoRecordAndNoDomain) {
  EXPECT_EQ(lookUp("unregistered.com"), "Not Found!");
  EXPECT_FALSE(m_lookup->found());
  EXPECT_EQ(lookUp("unregistered.cn"), "Domain Name:Not Found!");
  EXPECT_FALSE(m_lookup->found());

  // A known domain is set first so that lookups without a domain can be seen to leave it
  // untouched.
  m_domain.set("kept.com");
  const long general = s_server->requestCount(Service::Whois);
  const long cn = s_server->requestCount(Service::WhoisCn);
  // Inputs that reduce to no domain must give a one-line message and send no request to either
  // service.
  for (const std::string typed : {"localhost", "https://example.cn/", ""}) {
    const std::string text = lookUp(typed);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    EXPECT_FALSE(m_lookup->found());
  }
  EXPECT_EQ(s_server->requestCount(Service::Whois), general);
  EXPECT_EQ(s_server->requestCount(Service::WhoisCn), cn);
  EXPECT_EQ(m_domain.get(), "kept.com");
}

// A page of neither form (no record, no "no record" notice) is no answer about the record: "X"
// with the reason, never "Not Found!" (the domain is not said to be free).
TEST_F(WhoisLookupTest, AChangedPageIsNoAnswer) {
  const struct {
    Service service;
    std::string typed;
    std::string reason;
  } cases[] = {
      {Service::Whois, "example.com", "页面结构已变化：chinaz.whois"},
      {Service::WhoisCn, "example.cn", "页面结构已变化：cnnic.whois"},
  };
  // The reason names the part whose page changed; failure() is converted to UTF-8 to compare with
  // the literal.
  for (const auto& c : cases) {
    s_server->setChangedService(c.service);
    const std::string text = lookUp(c.typed);
    // Count stands for no service here, so the server goes back to normal pages before the next
    // case or test.
    s_server->setChangedService(Service::Count);
    EXPECT_EQ(text, "X") << c.typed;
    EXPECT_FALSE(m_lookup->found());
    EXPECT_EQ(narrowToUtf8(m_lookup->failure()), c.reason) << c.typed;
  }
}

// A stop cuts the held record request at once: the record reads "X", and the lookup goes through
// stopping to idle when its worker has ended, refusing a start meanwhile.
TEST_F(WhoisLookupTest, AStopCutsAHeldRequest) {
  // Held.ini copies the services file with only the Whois line pointed at the held service, so the
  // record request never gets a reply until released.
  testing::HeldService held;
  std::string ini = s_server->servicesIni();
  const std::string key = std::string(standin::serviceKey(Service::Whois)) + "=";
  const std::string line = key + s_server->baseUrl(Service::Whois);
  ASSERT_NE(ini.find(line), std::string::npos);
  ini.replace(ini.find(line), line.size(), key + held.baseUrl());
  // Binary mode writes the text's bytes unchanged.
  std::ofstream(m_folder / "Held.ini", std::ios::binary) << ini;
  WhoisLookup lookup(m_http, WhoisEndpoints::build(ServiceHosts::load(m_folder / "Held.ini")),
                     m_domain, m_ui);
  std::mutex mutex;
  std::vector<RunState> states;
  // Starts true, so the final check fails if the notifier never saw Stopping.
  bool startedWhileStopping = true;
  // On each state change the notifier records the new state. On Stopping it tries a start, which
  // must be refused. states is filled under the mutex, as notices can come from the worker.
  lookup.state().setNotifier([&] {
    const RunState state = lookup.state().get();
    if (state == RunState::Stopping) startedWhileStopping = lookup.start({"example.org"}).ok();
    std::lock_guard lock(mutex);
    states.push_back(state);
  });

  ASSERT_TRUE(lookup.start({"www.example.com"}).ok());
  // Waits until the held service has the request, so the stop cuts an open request rather than a
  // finished one.
  ASSERT_TRUE(held.waitHolding(std::chrono::seconds(30)));
  EXPECT_TRUE(lookup.requestStop());
  EXPECT_TRUE(lookup.waitIdle(30000));
  EXPECT_TRUE(held.holding()) << "idle came from the stop, not from a reply";
  held.release();
  // Shutdown comes before the notifier is cleared so no notice arrives after its captured locals
  // stop being used.
  lookup.shutdown();  // the worker, and its last notice, have ended
  lookup.state().setNotifier({});
  EXPECT_FALSE(startedWhileStopping);
  EXPECT_EQ(states, (std::vector<RunState>{RunState::Running, RunState::Stopping, RunState::Idle}));
  // A lookup already idle has nothing to stop, so requestStop returns false.
  EXPECT_FALSE(lookup.requestStop());
  EXPECT_EQ(lookup.values().get("out_whois"), "X");
  EXPECT_FALSE(lookup.found());
}

// copyRecord hands out_whois to the callback and posts one notice through the UI.
TEST_F(WhoisLookupTest, CopyHandsTheTextOnAndSaysSo) {
  lookUp("example.org");
  std::string copied;
  m_lookup->copyRecord([&](const std::string& text) { copied = text; });
  EXPECT_EQ(copied, m_lookup->values().get("out_whois"));
  EXPECT_EQ(m_ui.notices(), std::vector<std::string>{gbk("查询结果已复制到剪切板！")});
}

// The command line prints its text in UTF-8 with LF only. It exits 0 on a record and 1 when there
// is no record or no domain, and what the window would show is still printed then.
TEST_F(WhoisLookupTest, CommandLine) {
  const std::string dir = m_folder.string();
  const auto found =
      testing::runCli(whois::cliCommands(), {"whois", "--data-dir", dir, "www.example.net"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.out.find("域名：EXAMPLE.NET\n注册商：Stand-in Registrar, Inc.（IANA ID 9999）\n"
                           "注册时间："),
            std::string::npos)
      << found.out;
  EXPECT_EQ(found.out.find('\r'), std::string::npos);

  const auto json =
      testing::runCli(whois::cliCommands(), {"whois", "--json", "--data-dir", dir, "example.cn"});
  EXPECT_EQ(json.status, 0);
  // rfind with position 0 matches only at the start, so this checks the JSON opens with the null
  // fields of a web service answer.
  EXPECT_EQ(json.out.rfind("{\"domain\":\"example.cn\",\"registrar\":null,\"registrar_id\":null,"
                           "\"registered\":null,\"expires\":null,\"updated\":null,\"status\":[],"
                           "\"nameservers\":[],\"dnssec\":null,\"source\":\"Whois 网页服务 http://",
                           0),
            0u)
      << json.out;
  EXPECT_NE(json.out.find(",\"whois\":\"Domain Name: example.cn\\n"), std::string::npos)
      << json.out;
  EXPECT_EQ(json.out.find("\\r"), std::string::npos) << "no carriage return in the JSON text";

  for (const std::string typed : {"unregistered.com", "localhost"}) {
    const auto missing = testing::runCli(whois::cliCommands(), {"whois", "--data-dir", dir, typed});
    EXPECT_EQ(missing.status, 1) << typed;
    EXPECT_FALSE(missing.out.empty()) << "what the window shows is printed";
  }

  // A service that cannot be reached is a failure with its reason, not a domain without a record.
  std::ofstream(m_folder / "Services.ini")
      << "[Services]\r\nWhois=http://127.0.0.1:1\r\nRdapBootstrap=http://127.0.0.1:1\r\n";
  const auto down =
      testing::runCli(whois::cliCommands(), {"whois", "--data-dir", dir, "example.com"});
  EXPECT_EQ(down.status, 1);
  EXPECT_EQ(down.out, "X\n");
  // The error text carries both failures, the web request and the RDAP bootstrap, and never the
  // no-record message.
  EXPECT_NE(down.err.find("；RDAP 引导文件无法获取：请求失败"), std::string::npos) << down.err;
  EXPECT_NE(down.err.find("the Whois service of example.com failed: 请求失败"), std::string::npos)
      << down.err;
  EXPECT_EQ(down.err.find("no Whois record"), std::string::npos) << down.err;
}

// Lookups with RDAP first, on the stand-in's RDAP service (com, net and test) and a clock of the
// test's.
class RdapWhoisTest : public testing::StandinTest {
 protected:
  // The server's day and the lookup's clock are set to the same kToday so dates in RDAP replies
  // are judged against a fixed present.
  void SetUp() override {
    m_folder = freshFolder("rdapwhois");
    ASSERT_TRUE(s_server->writeServicesIni(m_folder / "Services.ini"));
    s_server->setToday(kToday);
    m_lookup = makeLookup();
  }
  void TearDown() override {
    m_lookup.reset();
    // Clearing the server's day keeps later tests on the server's own clock.
    s_server->setToday(std::nullopt);
    std::filesystem::remove_all(m_folder);
  }
  // Passing the folder gives the lookup a place to keep the RDAP bootstrap file, as kRdapKeptFile
  // shows below.
  std::unique_ptr<WhoisLookup> makeLookup() {
    return std::make_unique<WhoisLookup>(
        m_http,
        WhoisEndpoints::build(ServiceHosts::load(m_folder / "Services.ini"), m_folder,
                              [] { return kToday; }),
        m_domain, m_ui);
  }
  std::string lookUp(const std::string& typed) {
    EXPECT_TRUE(m_lookup->start({typed}).ok());
    EXPECT_TRUE(m_lookup->waitIdle(10000));
    // Unlike the first fixture, the text is converted to UTF-8 so it compares with UTF-8 literals.
    return narrowToUtf8(m_lookup->values().get("out_whois"));
  }
  std::string rdap() const { return s_server->baseUrl(Service::Rdap); }

  static constexpr std::chrono::sys_seconds kToday{std::chrono::seconds(1740787200)};  // 2025-03-01
  std::filesystem::path m_folder;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::RecordingUi m_ui;
  std::unique_ptr<WhoisLookup> m_lookup;
};

// An RDAP record is written field by field with full-width colons and no space. Its source line
// names the registry URL, then the registrar URL, and no web page is asked.
TEST_F(RdapWhoisTest, TheRecordFieldByFieldWithItsSource) {
  const long web = s_server->requestCount(Service::Whois);
  const std::string text = lookUp("http://www.Expiring.com/index.html");
  EXPECT_TRUE(m_lookup->found());
  EXPECT_EQ(m_lookup->failure(), "");
  const std::string lines[] = {
      "域名：EXPIRING.COM\r\n注册商：Stand-in Registrar, Inc.（IANA ID 9999）\r\n注册时间：",
      "\r\n到期时间：2025-03-11 00:00:00 (UTC)\r\n更新时间：20",
      "\r\n状态：禁止删除 (clientDeleteProhibited)\r\n状态：禁止转移 "
      "(clientTransferProhibited)\r\n",
      "\r\n域名服务器：ns1.expiring.com\r\n域名服务器：ns2.expiring.com\r\nDNSSEC：",
      "\r\n来源：RDAP " + rdap() + "/registry/domain/expiring.com → " + rdap() +
          "/registrar/domain/expiring.com",
  };
  for (const std::string& line : lines) EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(s_server->requestCount(Service::Whois), web) << "the web service is not asked";
  ASSERT_TRUE(m_lookup->rdapRecord());
  EXPECT_EQ(m_lookup->rdapRecord()->expires.utc(), "2025-03-11T00:00:00Z");

  std::string copied;
  m_lookup->copyRecord([&](const std::string& record) { copied = record; });
  // The copied record is the same text as out_whois once converted.
  EXPECT_EQ(narrowToUtf8(copied), text);
}

// A registry without the domain, a reply that is no RDAP, a failed request, a name outside the
// bootstrap file.
TEST_F(RdapWhoisTest, OutcomesAndTheWebServiceInRdapsStead) {
  const struct {
    std::string typed;
    std::string text;       // the start of out_whois
    std::string failure;    // empty: none
    Service web;            // the web service asked, Count: none
    std::string sourceEnd;  // the end of the record's last line; empty: no such line
  } cases[] = {
      {"unregistered.net", "Not Found!", "", Service::Count, ""},
      {"notrdap.com", "X", "页面结构已变化：rdap（回复不是 JSON）", Service::Count, ""},
      {"hugerdap.test", "X", "页面结构已变化：rdap（回复超过 1 MB）", Service::Count, ""},
      {"rdapdown.com", "域名： RDAPDOWN.COM\r\n", "", Service::Whois,
       "（RDAP 请求失败：连接被关闭，没有回复）"},
      {"www.example.cn", "Domain Name: example.cn\r\n", "", Service::WhoisCn, ""},
      {"example.org", "Domain Name: EXAMPLE.ORG\r\n", "", Service::Whois, ""},
  };
  for (const auto& c : cases) {
    // A web count is only read for cases that ask one; the 0 is never compared.
    const long web = c.web == Service::Count ? 0 : s_server->requestCount(c.web);
    const std::string text = lookUp(c.typed);
    EXPECT_TRUE(text.starts_with(c.text)) << c.typed << ": " << text;
    EXPECT_EQ(narrowToUtf8(m_lookup->failure()), c.failure) << c.typed;
    if (c.web != Service::Count) {
      EXPECT_EQ(s_server->requestCount(c.web), web + 1) << c.typed;
    }
    // Comparing find with itself passes whenever sourceEnd is set, and demands no source line
    // otherwise.
    EXPECT_EQ(text.find("来源："), c.sourceEnd.empty() ? std::string::npos : text.find("来源："))
        << c.typed;
    if (!c.sourceEnd.empty()) {
      EXPECT_NE(text.find("\r\n来源：Whois 网页服务 " + s_server->baseUrl(c.web)),
                std::string::npos)
          << text;
      EXPECT_TRUE(text.ends_with(c.sourceEnd)) << text;
      EXPECT_TRUE(m_lookup->found());
    }
    // Every one of these outcomes, RDAP's Not Found included, leaves no parsed RDAP record.
    EXPECT_FALSE(m_lookup->rdapRecord()) << c.typed;
  }
}

// The bootstrap file cannot be had and none is kept: every domain goes to the web services, and
// the record says why RDAP did not answer.
TEST_F(RdapWhoisTest, NoBootstrapFileMeansTheWebServices) {
  std::string ini = s_server->servicesIni();
  const std::string line = "RdapBootstrap=" + rdap();
  ASSERT_NE(ini.find(line), std::string::npos);
  // Appending /missing makes the bootstrap request fail with 404, and no bootstrap file is kept
  // before this test.
  ini.replace(ini.find(line), line.size(), line + "/missing");
  std::ofstream(m_folder / "Services.ini", std::ios::binary) << ini;
  // The lookup is rebuilt because its endpoints are read from the ini only when built.
  m_lookup = makeLookup();
  const std::string text = lookUp("example.com");
  EXPECT_TRUE(text.starts_with("域名： EXAMPLE.COM")) << text;
  EXPECT_TRUE(text.ends_with("（RDAP 引导文件无法获取：请求失败：服务返回错误 404）")) << text;
  EXPECT_FALSE(std::filesystem::exists(m_folder / std::string(kRdapKeptFile)));
}

// A stop cuts the held RDAP request: "X", and no web service is asked in its stead.
TEST_F(RdapWhoisTest, AStopCutsAHeldRdapRequest) {
  lookUp("example.test");  // the bootstrap file is kept: the next lookup asks the registry alone
  const long web = s_server->requestCount(Service::Whois);
  s_server->holdReplies();
  ASSERT_TRUE(m_lookup->start({"www.rdapheld.test"}).ok());
  // Waits for one held reply, so the stop lands while the registry request is open.
  ASSERT_TRUE(s_server->waitForHeld(1));
  EXPECT_TRUE(m_lookup->requestStop());
  EXPECT_TRUE(m_lookup->waitIdle(30000));
  s_server->releaseReplies();
  EXPECT_EQ(m_lookup->values().get("out_whois"), "X");
  EXPECT_FALSE(m_lookup->found());
  // A stopped RDAP request must not fall back to the web service.
  EXPECT_EQ(s_server->requestCount(Service::Whois), web);
}

// An RDAP answer fills registrar and its id in the JSON and adds no reasons key. A domain without
// a record exits 1 with "Not Found!" as its whois text.
TEST_F(RdapWhoisTest, CommandLineJson) {
  const auto json = testing::runCli(
      whois::cliCommands(), {"whois", "--json", "--data-dir", m_folder.string(), "example.test"});
  EXPECT_EQ(json.status, 0) << json.err;
  const std::string expected =
      "{\"domain\":\"example.test\",\"registrar\":\"Stand-in Registrar, Inc.\","
      "\"registrar_id\":\"9999\",\"registered\":\"";
  EXPECT_TRUE(json.out.starts_with(expected)) << json.out;
  for (const std::string part :
       {"\"status\":[\"clientDeleteProhibited\",\"clientTransferProhibited\"",
        "\"nameservers\":[\"ns1.example.test\",\"ns2.example.test\"],\"dnssec\":",
        ",\"source\":\"RDAP http://",
        "/registry/domain/example.test\",\"whois\":\"域名：example.test\\n"})
    EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
  EXPECT_EQ(json.out.find("reasons"), std::string::npos) << json.out;

  const auto none = testing::runCli(whois::cliCommands(), {"whois", "--json", "--data-dir",
                                                           m_folder.string(), "unregistered.com"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("\"whois\":\"Not Found!\"}"), std::string::npos) << none.out;
}

// whois --group asks every domain of the default site group and records each expiry; the
// parts of --shard are disjoint and together the whole group, each recording only its own.
TEST_F(RdapWhoisTest, GroupRecordsEachExpiry) {
  // Group g holds five domains, one for each outcome: RDAP found twice, RDAP with no record, web
  // service only, and a reply that is not RDAP.
  std::ofstream(m_folder / "Config.ini")
      << "[Default]\nDomain=g\n[Domain]\ng=http://www.Expiring.com/,example.test,"
         "unregistered.net,example.org,notrdap.com\n";
  const auto cli = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"whois", "--data-dir", m_folder.string()});
    return testing::runCli(whois::cliCommands(), args);
  };
  // Reads the latest expiry value per domain from Veltor.db as shown text and reason joined by
  // "|".
  const auto recorded = [&] {
    std::map<std::string, std::string> values;
    const auto reader =
        openRunDatabase(StoreLocation::sqliteFile(m_folder / "Veltor.db"), RunDatabase::Use::Read);
    for (const DomainValue& value : reader->latestValues(kExpiryLookup, std::nullopt))
      values[value.domain] = value.value.cell.shown + "|" + value.value.cell.reason;
    return values;
  };

  // The parts first, into a store of their own: each records only its domains.
  std::set<std::string> parts;
  std::size_t partLines = 0;
  // Each shard prints a header, then one line per domain. Since the store keeps both runs, the
  // recorded count matching the domains seen so far shows each run recorded only its own.
  for (const char* shard : {"1/2", "2/2"}) {
    const auto part = cli({"--group", "--shard", shard});
    ASSERT_EQ(part.status, 0) << shard << ": " << part.err;
    const std::vector<std::string> lines = part.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "域名\t到期时间\t注册商\t来源");
    for (std::size_t i = 1; i < lines.size(); ++i) parts.insert(testing::tabFields(lines[i])[0]);
    partLines += lines.size() - 1;
    EXPECT_EQ(recorded().size(), parts.size()) << shard;
  }
  // With the lines summed and the domains collected in a set, equal counts mean no domain appeared
  // in both parts.
  EXPECT_EQ(partLines, parts.size()) << "no domain in both parts";

  const auto group = cli({"--group"});
  ASSERT_EQ(group.status, 0) << group.err;
  const std::vector<std::string> lines = group.lines();
  // One header line plus one line for each of the five domains.
  ASSERT_EQ(lines.size(), 6u) << group.out;
  std::set<std::string> whole;
  for (std::size_t i = 1; i < lines.size(); ++i) whole.insert(testing::tabFields(lines[i])[0]);
  EXPECT_EQ(whole, parts);
  const std::vector<std::string> expiring = testing::tabFields(lines[1]);
  ASSERT_EQ(expiring.size(), 4u);
  EXPECT_EQ(expiring[0], "www.expiring.com");
  EXPECT_EQ(expiring[1], "2025-03-11T00:00:00Z");
  EXPECT_EQ(expiring[2], "Stand-in Registrar, Inc.");
  EXPECT_TRUE(expiring[3].starts_with("RDAP " + rdap())) << expiring[3];
  EXPECT_EQ(testing::tabFields(lines[4])[1], "X");                              // example.org
  EXPECT_TRUE(testing::tabFields(lines[4])[3].starts_with("Whois 网页服务 "));  // its web page

  const std::map<std::string, std::string> values = recorded();
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values.at("www.expiring.com"), "2025-03-11T00:00:00Z|");
  // A timestamp such as "2025-03-11T00:00:00Z" is 20 characters, so the first 20 are checked to
  // parse while the value stays unfixed.
  EXPECT_TRUE(expiryTime(values.at("example.test").substr(0, 20))) << values.at("example.test");
  EXPECT_EQ(values.at("unregistered.net"), "X|没有该域名的注册记录");
  EXPECT_EQ(values.at("example.org"), "X|到期时间只从 RDAP 读取，本次由 Whois 网页服务回答");
  EXPECT_EQ(values.at("notrdap.com"), "X|页面结构已变化：rdap（回复不是 JSON）");

  const auto json = cli({"--group", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // In JSON each domain is one line with no header, and a domain with an expiry carries no
  // reasons.
  EXPECT_EQ(json.lines().size(), 5u);
  EXPECT_EQ(json.lines()[1].find("\"reasons\""), std::string::npos) << json.lines()[1];
  EXPECT_EQ(json.lines()[2],
            "{\"domain\":\"unregistered.net\",\"expires\":\"X\",\"registrar\":\"\","
            "\"source\":\"RDAP " +
                rdap() +
                "/registry/domain/unregistered.net\","
                "\"reasons\":{\"expires\":\"没有该域名的注册记录\"}}");

  // Exit status 2 marks wrong use: a domain given with --group, --shard without --group, and a
  // shard number above the count.
  EXPECT_EQ(cli({"--group", "example.com"}).status, 2);
  EXPECT_EQ(cli({"example.com", "--shard", "1/2"}).status, 2);
  EXPECT_EQ(cli({"--group", "--shard", "3/2"}).status, 2);
  std::ofstream(m_folder / "Config.ini") << "[Default]\nDomain=g\n[Domain]\ng=\n";
  // An empty group runs nothing and exits 1.
  EXPECT_EQ(cli({"--group"}).status, 1);
}

}  // namespace
}  // namespace veltor
