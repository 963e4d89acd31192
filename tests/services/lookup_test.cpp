// The lookups through the stand-in: for each kind of page a normal page, the service's "no result"
// page, a verification page and a changed page; the services command (list, check, reparse of kept
// pages after a mend by an override).

#include "services/lookup.h"

#include "cli/services_command.h"
#include "cli_run.h"
#include "fetch/page_fetcher.h"
#include "figures.h"
#include "memory_secret_store.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"
#include "services/api_keys.h"
#include "services/page_keeper.h"
#include "services/result_position.h"
#include "services/service_hosts.h"
#include "standin_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using standin::Service;
using Kind = Outcome::Kind;

class LookupTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-lookup");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    s_server->setChangedService(Service::Count);
  }
  void TearDown() override {
    s_server->setChangedService(Service::Count);
    fs::remove_all(m_dir);
  }

  Outcome run(std::string_view name, std::string_view domain) {
    const ServiceHosts hosts = ServiceHosts::loadKeepingPages(m_dir / "Services.ini");
    const Outcome outcome = Lookup(hosts, name).run(PageFetcher(m_http), {std::string(domain), {}});
    hosts.keeper()->flush();
    return outcome;
  }

  fs::path m_dir;
  HttpClient m_http;
};

// One lookup of each way of reading a page.
struct PageKind {
  std::string lookup;
  Service service;
  std::string domain;  // a normal page
  std::string value;   // what that page gives
};

std::vector<PageKind> pageKinds() {
  const auto f = standin::siteFigures("example.com");
  return {
      {"baidu.site", Service::BaiduSearch, "example.com", std::to_string(f.baiduSite)},
      {"baidu.snapshot", Service::BaiduSearch, "example.com", f.baiduSnapshot},
      {"google.link", Service::GoogleSearch, "example.com", std::to_string(f.googleLink)},
      {"pagerank.rank", Service::PageRank, "pr4.test", "4"},
      {"google.info", Service::GoogleSearch, "pr4.test", "pr4.test/"},
      {"sogou.rank", Service::SogouRank, "sg7.test", "7"},
      {"alexa.rank", Service::AlexaData, "example.com", std::to_string(f.alexaRank)},
  };
}

TEST_F(LookupTest, EachKindOfPageTellsValueNoneVerificationAndChangedApart) {
  for (const PageKind& k : pageKinds()) {
    const Outcome normal = run(k.lookup, k.domain);
    EXPECT_EQ(normal.kind, Kind::Value) << k.lookup;
    EXPECT_EQ(normal.value, k.value) << k.lookup;

    const Outcome blocked = run(k.lookup, standin::kBlockedDomain);
    EXPECT_EQ(blocked.kind, Kind::Verification) << k.lookup;
    EXPECT_EQ(blocked.reason(), gbk("服务返回了验证页面"));

    s_server->setChangedService(k.service);
    const Outcome changed = run(k.lookup, k.domain);
    s_server->setChangedService(Service::Count);
    EXPECT_EQ(changed.kind, Kind::Changed) << k.lookup;
    EXPECT_EQ(changed.valueOr(), "X");
    EXPECT_EQ(changed.reason(), gbk("页面结构已变化：") + k.lookup);
    EXPECT_FALSE(changed.cause.empty()) << k.lookup << ": the missing markers are named";

    // Random bytes and a page without the markers are changed pages too, never a value.
    EXPECT_EQ(run(k.lookup, standin::kGarbageDomain).kind, Kind::Changed) << k.lookup;
    EXPECT_EQ(run(k.lookup, standin::kNoMarkerDomain).kind, Kind::Changed) << k.lookup;
    // The stand-in closes the connection without a reply.
    const Outcome failed = run(k.lookup, standin::kResetDomain);
    EXPECT_EQ(failed.kind, Kind::Failed) << k.lookup;
    EXPECT_EQ(failed.reason(), gbk("请求失败：连接被关闭，没有回复"));
  }
  // The services with a "no result" notice of their own.
  for (const char* name : {"baidu.site", "baidu.domain", "google.site", "pagerank.rank"})
    EXPECT_EQ(run(name, standin::kNoResultDomain).kind, Kind::None) << name;
}

// Replies that drift as a service's do: the stand-in's page with one marker reworded, or mark-up
// put between two markers. A value is read only where it is of its kind; anything else is a
// changed page, never page text, an empty value or "no result".
TEST_F(LookupTest, DriftedPagesAreChangedPagesNeverPageText) {
  struct Case {
    std::string lookup;
    LookupInput input;
    std::string from;  // every occurrence of it in the page (narrow) ...
    std::string to;    // ... replaced by this
    Kind kind;
    std::string cause;  // a part of the changed page's cause
  };
  LookupInput stat{""};
  stat.id = "1";
  LookupInput inlinks{"example.com"};
  inlinks.offset = "1";
  const std::vector<Case> cases = {
      {"google.site",
       {"example.com"},
       gbk("找到"),
       gbk("找到约 <span class=\"n\">"),
       Kind::Changed,
       gbk("之间不是数字：")},
      {"google.link", {"example.com"}, gbk("找到"), gbk("找到<span>"), Kind::Changed, ""},
      {"baidu.site", {"example.com"}, gbk("约"), gbk("约<i>"), Kind::Changed, ""},
      {"alexa.rank", {"example.com"}, "\" TEXT=\"", "\" TEXT=\"#", Kind::Changed, ""},
      {"aizhan.weight", {"example.com"}, "\">", "\"><span class=\"w\">", Kind::Changed, ""},
      {"aizhan.weight", {"example.com"}, "\">", "\">9", Kind::Changed, gbk("0 到 10")},
      {"chinaz.weight",
       {"example.com"},
       "<font color=\"\">",
       "<font color=\"\"><i>",
       Kind::Changed,
       ""},
      {"51la.weight",
       {"example.com"},
       "<div id=\"weightfont\">",
       "<div id=\"weightfont\"><img src=\"/w/1",
       Kind::Changed,
       ""},
      {"baidu.snapshot", {"example.com"}, "</b>/", "</b>/<em>", Kind::Changed, gbk("不是日期")},
      // A text needs its end marker: the record's start alone is no record, and no "no record".
      {"cnnic.whois", {"example.cn"}, "</div>", "</section>", Kind::Changed, "</div>"},
      {"chinaz.whois", {"example.com"}, "<p><tt><b>", "<p><tt><strong>", Kind::Changed, ""},
      // A field of a page read whole is as much the page as a value.
      {"51la.stat", stat, "PV</td>", "PV </td>", Kind::Changed, gbk("字段 pv_today")},
      {"cnzz.stat", stat, "<td class=\"num1\"><strong>", "<td class=\"num\"><strong>",
       Kind::Changed, ""},
      // What was found decides: the page marker only tells an empty list from another page.
      {"baidu.related", {"", gbk("手机")}, gbk("百度一下"), gbk("搜索"), Kind::Value, ""},
      {"yahoo.inlinks", inlinks, "Next</a>", "</a>", Kind::Value, ""},
      {"google.related", {"", gbk("手机")}, "<div id=\"res\">", "<div id=\"r\">", Kind::Value, ""},
  };
  const ServiceHosts hosts = ServiceHosts::load(m_dir / "Services.ini");
  for (const Case& c : cases) {
    const Lookup lookup(hosts, c.lookup);
    LookupReply had;
    ASSERT_EQ(lookup.run(PageFetcher(m_http), c.input, &had).kind, Kind::Value) << c.lookup;
    std::string page = had.page;
    ASSERT_NE(page.find(c.from), std::string::npos) << c.lookup;
    for (std::size_t at = page.find(c.from); at != std::string::npos;
         at = page.find(c.from, at + c.to.size()))
      page.replace(at, c.from.size(), c.to);
    const Outcome o = lookup.readPage(page, page, c.input);
    EXPECT_EQ(o.kind, c.kind) << c.lookup << ": " << o.value.substr(0, 80);
    if (c.kind != Kind::Changed) continue;
    EXPECT_EQ(o.reason(), gbk("页面结构已变化：") + c.lookup);
    EXPECT_FALSE(o.cause.empty()) << c.lookup;
    EXPECT_NE(o.cause.find(c.cause), std::string::npos) << c.lookup << ": " << o.cause;
  }
}

// The toolbar reply is read by the prefix of its entry: an override with another prefix reads
// that form, and the shipped form no more.
TEST_F(LookupTest, TheToolbarRankReadsThePrefixOfItsEntry) {
  fs::create_directories(m_dir / "services");
  std::ofstream(m_dir / "services" / "pagerank.toml")
      << "[lookups.rank]\ntitle = 'PR'\npath = '/tbr?q=info:{domain}'\nread = 'toolbar-rank'\n"
         "prefix = 'PR:'\ncheck = { domain = 'google.com' }\n";
  const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
  ASSERT_TRUE(catalogue.problems().empty());
  const Lookup mended(catalogue, "pagerank.rank", "http://127.0.0.1:1");
  EXPECT_EQ(mended.readPage("PR:7\n", "PR:7\n", {"a.com"}).value, "7");
  const Outcome old = mended.readPage("Rank_1:1:7\n", "Rank_1:1:7\n", {"a.com"});
  EXPECT_EQ(old.kind, Kind::Changed);
  EXPECT_NE(old.cause.find("PR:"), std::string::npos) << old.cause;
  EXPECT_EQ(mended.readPage("PR:11\n", "PR:11\n", {"a.com"}).kind, Kind::Changed);
}

TEST_F(LookupTest, AChangedPageExplainsTheValuesPublishedAfterItAndIsLogged) {
  s_server->setChangedService(Service::BaiduSearch);
  RequestTrail::reset();
  const Outcome o = run("baidu.site", "example.com");
  ASSERT_EQ(o.kind, Kind::Changed);
  EXPECT_EQ(missingReason(RequestTrail::current()), gbk("页面结构已变化：baidu.site"));
  const auto log = m_http.requestLog().entries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().reason, gbk("页面结构已变化：baidu.site"));
  // The log names the domain of each failure, a failed request's as a changed page's.
  EXPECT_EQ(log.back().subject, "example.com");
  s_server->setChangedService(Service::Count);
  run("baidu.site", standin::kResetDomain);
  EXPECT_EQ(m_http.requestLog().entries().back().subject, standin::kResetDomain);
  EXPECT_EQ(RequestSubject::current(), "");
}

TEST_F(LookupTest, ChangedAndVerificationRepliesAreKeptBounded) {
  s_server->setChangedService(Service::SogouRank);
  run("sogou.rank", "sg3.test");
  run("sogou.rank", standin::kBlockedDomain);
  run("sogou.rank", "example.com");
  s_server->setChangedService(Service::Count);
  run("sogou.rank", "sg3.test");  // a value: not kept
  const auto pages = PageKeeper::read(m_dir / "Pages");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].lookup, "sogou.rank");
  EXPECT_EQ(pages[0].outcome, "changed");
  EXPECT_EQ(pages[0].domain, "sg3.test");
  EXPECT_EQ(pages[0].body, "sgrank:3");
  EXPECT_EQ(pages[1].outcome, "verification");
  EXPECT_NE(pages[0].url.find("/sogourank.php?ur=sg3.test"), std::string::npos);

  // Oldest first out once the bound is reached; no temporary is left behind.
  {
    PageKeeper keeper(m_dir / "Bounded", 3);
    for (int i = 0; i < 5; ++i)
      keeper.keep(KeptPage{"x.y",
                           "changed",
                           "2026-12-13 10:00:0" + std::to_string(i),
                           "GET",
                           "http://h/" + std::to_string(i),
                           "d",
                           "",
                           200,
                           "body",
                           {}});
    keeper.flush();
  }
  const auto bounded = PageKeeper::read(m_dir / "Bounded");
  ASSERT_EQ(bounded.size(), 3u);
  EXPECT_EQ(bounded.front().url, "http://h/2");
  for (const auto& item : fs::directory_iterator(m_dir / "Bounded"))
    EXPECT_EQ(item.path().extension(), ".page") << item.path();
}

// A kept reply never holds the password it was asked with, in any form a page may echo it in.
TEST_F(LookupTest, AKeptPageNeverHoldsThePassword) {
  const ServiceHosts hosts = ServiceHosts::loadKeepingPages(m_dir / "Services.ini");
  const Lookup lookup(hosts, "51la.stat");
  LookupInput input{""};
  input.id = "1001";
  input.password = "s3cr&t";
  LookupReply had;
  had.reply.status = 200;
  had.reply.body = "<form><input name=\"lookpass\" value=\"s3cr&t\">s3cr%26t</form>";
  had.page = had.reply.body;
  EXPECT_EQ(lookup.readAlso(PageFetcher(m_http), had, input).kind, Kind::Changed);
  EXPECT_EQ(lookup.request(input).body, "id=1001&t=chalogin&lookpass=s3cr%26t");
  hosts.keeper()->flush();
  const auto pages = PageKeeper::read(m_dir / "Pages");
  ASSERT_EQ(pages.size(), 1u);
  for (const char* form : {"s3cr&t", "s3cr%26t"}) {
    EXPECT_EQ(pages[0].body.find(form), std::string::npos) << form;
    EXPECT_EQ(pages[0].url.find(form), std::string::npos) << form;
  }
}

// A ranking page: the position, "none" for normal pages without the domain and for the service's
// own "no result" page, never "not found" for a page of another form.
TEST_F(LookupTest, RankingPagesTellPositionNoneVerificationAndChangedApart) {
  const ServiceHosts hosts = ServiceHosts::load(m_dir / "Services.ini");
  const Lookup first(hosts, "baidu.results");
  const Lookup second(hosts, "baidu.results2");
  auto rank = [&](const std::string& domain, const std::string& keyword) {
    return rankOutcome(PageFetcher(m_http), domain, first, &second, {domain, keyword});
  };
  Outcome o = rank(standin::rankHost(142), "seo");
  EXPECT_EQ(o.kind, Kind::Value);
  EXPECT_EQ(o.value, "142");
  EXPECT_EQ(rank("nowhere.test", "seo").kind, Kind::None);
  EXPECT_EQ(rank("nowhere.test", std::string(standin::kRankNoResultKeyword)).kind, Kind::None);
  EXPECT_EQ(rank("nowhere.test", std::string(standin::kRankBlockedKeyword)).kind,
            Kind::Verification);
  o = rank("nowhere.test", std::string(standin::kRankFaultKeyword));
  EXPECT_EQ(o.kind, Kind::Failed);
  s_server->setChangedService(Service::BaiduSearch);
  o = rank(standin::rankHost(3), "seo");
  EXPECT_EQ(o.kind, Kind::Changed);
  EXPECT_EQ(o.reason(), gbk("页面结构已变化：baidu.results"));
}

// The domains of a keyword share its pages, unless the request names the domain: a mended entry
// that asks for it gets a page of its own for each domain.
TEST_F(LookupTest, RankingRowsSharePagesUnlessTheRequestNamesTheDomain) {
  const std::vector<std::string> domains = {standin::rankHost(2), standin::rankHost(3)};
  const auto requestsFor = [&](const fs::path& overrides) {
    if (!overrides.empty()) {
      fs::create_directories(overrides);
      std::ofstream(overrides / "baidu.toml")
          << "service = '百度'\nhost = 'BaiduSearch'\n[lookups.results]\ntitle = 't'\n"
             "path = '/s?rn=100&q1={keyword}&x={domain}'\ncharset = 'gb2312'\nread = 'entries'\n"
             "pattern = '<table cellpadding=\"0\" cellspacing=\"0\"(.|\\n)*?target=\"_blank\">'\n"
             "page = '<input type=\"text\"'\ncheck = { keyword = 'seo' }\n";
    }
    const ServiceHosts hosts = ServiceHosts::load(m_dir / "Services.ini");
    const Lookup first(hosts, "baidu.results");
    RankPageCache cache(domains);
    s_server->resetCounts();
    for (const std::string& domain : domains) {
      const Outcome o = cache.rank(PageFetcher(m_http), domain, first, nullptr, {domain, "seo"});
      EXPECT_EQ(o.value, domain == domains[0] ? "2" : "3");
    }
    return s_server->requestCount(Service::BaiduSearch);
  };
  EXPECT_EQ(requestsFor({}), 1);
  EXPECT_EQ(requestsFor(m_dir / "services"), 2);
}

class ServicesCommandTest : public LookupTest {
 protected:
  testing::CliResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data-dir", m_dir.string()});
    return testing::runCli(cli::servicesCommands(), args);
  }
};

TEST_F(ServicesCommandTest, ListsEveryLookupWithItsHostAndWhereItCameFrom) {
  const auto r = cli({"services"});
  ASSERT_EQ(r.status, 0) << r.err;
  bool sawBaidu = false;
  for (const std::string& line : r.lines()) {
    const auto f = testing::tabFields(line);
    ASSERT_EQ(f.size(), 7u) << line;
    if (f[0] != "baidu.site") continue;
    sawBaidu = true;
    EXPECT_EQ(f[3], s_server->baseUrl(Service::BaiduSearch));
    EXPECT_EQ(f[4], "Services.ini");
    EXPECT_EQ(f[5], "shipped");
    EXPECT_NE(f[6].find("baidu.toml"), std::string::npos);
  }
  EXPECT_TRUE(sawBaidu);
  // The folder whose Services.ini gave those hosts, beside the records.
  EXPECT_EQ(r.err, "veltor-cli: program folder " + m_dir.string() + "\n");
}

TEST_F(ServicesCommandTest, CheckSaysOkChangedVerificationAndNoReply) {
  auto r = cli({"services", "check", "baidu.site", "sogou"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.lines().size(), 7u);  // baidu.site and the six lookups of sogou
  for (const std::string& line : r.lines()) EXPECT_EQ(testing::tabFields(line)[1], "ok") << line;
  // Of two marker pairs, the check proves the one that answered, and says which.
  const std::string detail = testing::tabFields(r.lines()[0])[3];
  EXPECT_TRUE(detail.find("由 找到相关网页 … 篇 读出") != std::string::npos ||
              detail.find("由 找到相关结果 … 个 读出") != std::string::npos)
      << detail;

  s_server->setChangedService(Service::BaiduSearch);
  r = cli({"--json", "services", "check", "baidu.site"});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.lines().size(), 1u);
  EXPECT_NE(r.lines()[0].find("\"status\":\"changed\""), std::string::npos) << r.out;
  EXPECT_NE(r.lines()[0].find("找到相关网页"), std::string::npos) << "names the missing marker";

  {
    std::string ini = s_server->servicesIni();
    const std::string key = "SogouRank=";
    const std::size_t at = ini.find(key);
    ini.replace(at + key.size(), ini.find('\n', at) - at - key.size(), "gopher://x");
    std::ofstream(m_dir / "Services.ini") << ini;
  }
  r = cli({"services", "check", "sogou.rank"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("SogouRank=gopher://x"), std::string::npos) << r.err;
  ASSERT_EQ(r.lines().size(), 1u);
  const auto f = testing::tabFields(r.lines()[0]);
  EXPECT_EQ(f[1], "no reply");
  EXPECT_EQ(f[3], "Services.ini 中的地址无效");

  EXPECT_EQ(cli({"services", "check", "nosuch"}).status, 2);
}

// Every shipped lookup passes its known-answer query on the stand-in, which answers as the services
// would: a demo's "services check" exits 0.
TEST_F(ServicesCommandTest, EveryKnownAnswerQueryPassesOnTheStandin) {
  const auto r = cli({"services", "check"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& line : r.lines()) {
    const auto f = testing::tabFields(line);
    EXPECT_TRUE(f[1] == "ok" || f[1] == "refused") << line;
  }
}

// The form lookups: the statistics reports read with an empty password, the filing query refused
// for want of a picture code a check cannot answer (which passes), the picture itself.
TEST_F(ServicesCommandTest, CheckOfFormLookupsPassesWithTheirRefusals) {
  const auto r = cli({"services", "check", "51la.stat", "cnzz", "icp", "google.info"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::map<std::string, std::string> status;
  for (const std::string& line : r.lines()) {
    const auto f = testing::tabFields(line);
    status[f[0]] = f[1];
  }
  EXPECT_EQ(status, (std::map<std::string, std::string>{{"51la.stat", "ok"},
                                                        {"cnzz.stat", "ok"},
                                                        {"google.info", "ok"},
                                                        {"icp.domain", "refused"},
                                                        {"icp.license", "refused"},
                                                        {"icp.picture", "ok"}}));
}

// A kept page's header is text: the address as it was sent, the keyword in UTF-8; reparse shows
// what the lookup made of a list (its entries and the fields of the first), not raw page text.
TEST_F(ServicesCommandTest, KeptPagesHoldTextHeadersAndReparseShowsWhatAListGave) {
  const ServiceHosts hosts = ServiceHosts::load(m_dir / "Services.ini");
  const Lookup related(hosts, "baidu.related");
  const LookupInput input{"", gbk("手机")};
  LookupReply had;
  ASSERT_TRUE(related.run(PageFetcher(m_http), input, &had).has());
  {
    PageKeeper keeper(m_dir / "Pages");
    keeper.keep(KeptPage{"baidu.related",
                         "changed",
                         "2026-12-13 10:00:00",
                         "GET",
                         related.url(input),
                         "",
                         input.keyword,
                         200,
                         had.reply.body,
                         {}});
  }
  const auto kept = PageKeeper::read(m_dir / "Pages");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].keyword, gbk("手机")) << "read back as the program reads it";
  std::ifstream in(kept[0].file, std::ios::binary);
  std::string head;
  std::getline(in, head, '\0');
  head = head.substr(0, head.find("\n\n"));
  EXPECT_NE(head.find("keyword: 手机\n"), std::string::npos) << head;
  EXPECT_NE(head.find("wd=%CA%D6%BB%FA"), std::string::npos) << head;
  EXPECT_EQ(head.find(gbk("手机")), std::string::npos) << "no raw GBK bytes";

  const auto r = cli({"services", "reparse", "baidu.related"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.lines().size(), 1u);
  const auto f = testing::tabFields(r.lines()[0]);
  EXPECT_EQ(f[4], "ok");
  EXPECT_NE(f[5].find("个条目；第一个：phrase="), std::string::npos) << f[5];
  EXPECT_EQ(f[5].find("<"), std::string::npos) << "no page text: " << f[5];
}

TEST_F(ServicesCommandTest, ReparseReadsKeptPagesWithAMendedOverride) {
  s_server->setChangedService(Service::SogouRank);
  run("sogou.rank", "sg6.test");
  auto r = cli({"services", "reparse"});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.lines().size(), 1u);
  EXPECT_EQ(testing::tabFields(r.lines()[0])[4], "changed");

  // The user mends the marker in an override; the kept page now reads.
  fs::create_directories(m_dir / "services");
  std::ofstream(m_dir / "services" / "sogou.toml")
      << "service = '搜狗'\nhost = 'SogouSearch'\n[lookups.rank]\ntitle = '搜狗评级'\n"
         "host = 'SogouRank'\npath = '/sogourank.php?ur={domain}'\ncharset = 'gb2312'\n"
         "read = 'prefixed-number'\nprefix = 'sgrank:'\nmax = 10\ncheck = { domain = 'sogou.com' "
         "}\n";
  r = cli({"services", "reparse", "sogou.rank"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.lines().size(), 1u);
  const auto f = testing::tabFields(r.lines()[0]);
  EXPECT_EQ(f[1], "sogou.rank");
  EXPECT_EQ(f[3], "changed");
  EXPECT_EQ(f[4], "ok");
  EXPECT_EQ(f[5], "6");
}

// The documented example: an override of sogou.rank that reads the service's JSON answer with a
// key, taken as docs/services.md prints it and asked of the stand-in. The key reaches the service
// and nothing that shows a request: not the log, a kept page, nor "services check".
class JsonOverrideTest : public ServicesCommandTest {
 protected:
  void SetUp() override {
    ServicesCommandTest::SetUp();
    // VELTOR_TEST_DATA is tests/data of the source tree.
    std::ifstream doc(fs::path(VELTOR_TEST_DATA).parent_path().parent_path() / "docs" /
                      "services.md");
    const std::string text((std::istreambuf_iterator<char>(doc)), {});
    const std::string start = "```toml\n# services/sogou.toml";
    const std::size_t at = text.find(start);
    ASSERT_NE(at, std::string::npos) << "the example is in docs/services.md";
    const std::size_t from = at + std::string("```toml\n").size();
    m_example = text.substr(from, text.find("```", from) - from);
    writeOverride(m_example);
  }
  void writeOverride(const std::string& toml) {
    fs::create_directories(m_dir / "services");
    std::ofstream(m_dir / "services" / "sogou.toml") << toml;
  }
  Outcome ask(std::string_view domain, LookupReply* had = nullptr) {
    ServiceHosts hosts = ServiceHosts::loadKeepingPages(m_dir / "Services.ini");
    EXPECT_TRUE(hosts.problems().empty()) << hosts.problems().front();
    hosts.useApiKeys(std::make_shared<ApiKeys>(m_dir, m_secrets));
    const Outcome outcome =
        Lookup(hosts, "sogou.rank").run(PageFetcher(m_http), {std::string(domain)}, had);
    hosts.keeper()->flush();
    return outcome;
  }
  testing::CliResult cliWithStore(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--data-dir", m_dir.string()});
    return testing::runCli(cli::servicesCommands(), args, input, &m_secrets);
  }
  // Everything the program shows of the requests it made.
  std::string shown() {
    std::string all;
    for (const FailedRequest& r : m_http.requestLog().entries()) all += r.url + "\n";
    for (const KeptPage& page : PageKeeper::read(m_dir / "Pages"))
      all += page.url + "\n" + page.body + "\n";
    return all;
  }

  testing::MemorySecretStore m_secrets;
  std::string m_example;
};

TEST_F(JsonOverrideTest, TheDocumentedOverrideReadsTheJsonAnswerWithItsKey) {
  const std::string key(standin::kApiKey);
  // No key: nothing is sent, and the reason says what to do.
  Outcome o = ask("sg7.test");
  EXPECT_EQ(o.kind, Kind::Failed);
  EXPECT_NE(narrowToUtf8(o.reason()).find("未设置该服务的 API 密钥"), std::string::npos);

  auto r = cliWithStore({"services", "key", "sogou"}, key + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find(key), std::string::npos);
  r = cliWithStore({"services", "keys"});
  EXPECT_EQ(r.out, "sogou\t搜狗\tsogou.rank\t系统密钥环\n");

  LookupReply had;
  o = ask("sg7.test", &had);
  ASSERT_EQ(o.kind, Kind::Value) << narrowToUtf8(o.reason()) << narrowToUtf8(o.cause);
  EXPECT_EQ(o.value, "7");
  EXPECT_EQ(Lookup(ServiceHosts::load(m_dir / "Services.ini"), "sogou.rank")
                .field(had.page, "updated", {"sg7.test"}),
            "2024-05-01");
  EXPECT_EQ(ask(standin::kNoResultDomain).kind, Kind::None) << "404 is no result";
  s_server->setChangedService(Service::SogouRank);
  o = ask("sg7.test");
  s_server->setChangedService(Service::Count);
  EXPECT_EQ(o.kind, Kind::Changed);
  EXPECT_EQ(o.cause, "/data/rank " + gbk("不在回复中"));
  // A reply that echoes the key is kept with *** in its place, as is its address.
  EXPECT_EQ(ask(standin::kNoMarkerDomain).kind, Kind::Changed);

  r = cliWithStore({"services", "check", "sogou.rank"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.lines().size(), 1u);
  const auto f = testing::tabFields(r.lines()[0]);
  EXPECT_EQ(f[1], "ok");
  EXPECT_NE(f[4].find("/api/rank?domain=sogou.com&key=***"), std::string::npos) << f[4];

  const std::string all = shown();
  EXPECT_NE(all.find("key=***"), std::string::npos) << all;
  EXPECT_NE(all.find("\"key\":\"***\""), std::string::npos) << all;
  EXPECT_EQ(all.find(key), std::string::npos) << all;
  EXPECT_EQ(r.out.find(key) + r.err.find(key), 2 * std::string::npos);

  // A key the service refuses is a failed request; one cleared is not sent at all.
  EXPECT_FALSE(ApiKeys(m_dir, m_secrets).set("sogou", "wrong"));
  EXPECT_EQ(ask("sg7.test").reason(), gbk("请求失败：服务返回错误 401"));
  ASSERT_EQ(cliWithStore({"services", "key", "sogou", "--clear"}).status, 0);
  EXPECT_EQ(ask("sg7.test").kind, Kind::Failed);
  EXPECT_EQ(cliWithStore({"services", "key", "baidu"}, key).status, 2) << "asks for no key";
}

// The key in a header instead of the query, kept scrambled in Config.ini where the desktop has
// no secret store.
TEST_F(JsonOverrideTest, AKeyInAHeaderFromConfigIniWithoutASecretStore) {
  std::string header = m_example;
  const std::string query = "&key={api_key}'";
  header.replace(header.find(query), query.size(), "'\nheaders = { X-Api-Key = '{api_key}' }");
  writeOverride(header);
  m_secrets.setAnswering(false);
  std::string note;
  ASSERT_FALSE(ApiKeys(m_dir, m_secrets).set("sogou", std::string(standin::kApiKey), &note));
  EXPECT_NE(note.find("Config.ini"), std::string::npos);
  std::ifstream config(m_dir / "Config.ini");
  const std::string text((std::istreambuf_iterator<char>(config)), {});
  EXPECT_EQ(text.find(standin::kApiKey), std::string::npos) << text;
  struct stat info {};
  ASSERT_EQ(::stat((m_dir / "Config.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const Outcome o = ask("sg7.test");
  ASSERT_EQ(o.kind, Kind::Value) << narrowToUtf8(o.reason());
  EXPECT_EQ(o.value, "7");
}

}  // namespace
}  // namespace veltor
