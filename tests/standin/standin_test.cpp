// The stand-in itself: its figures, that every site-query route carries what the program reads,
// its fault modes, and its bookkeeping. Pages are fetched and cut the way the features do it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "standin_server.h"

namespace standin {
namespace {

using namespace std::chrono_literals;

// The hash is pinned to two fixed outputs, so any change to it fails here; then 400 generated
// domains check that each figure is repeatable, in range, and that Baidu's windowed counts nest as
// day ≤ week ≤ month ≤ site.
TEST(StandinFigures, AreStableAndInRange) {
  EXPECT_EQ(stableHash(""), 0xCBF29CE484222325ULL);
  EXPECT_EQ(stableHash("a"), 0xAF63DC4C8601EC8CULL);

  int homeNotFirst = 0;
  int resultForm = 0;
  int obtainForm = 0;
  int linkForm = 0;
  const std::regex date(R"(2012-([1-9]|1[0-2])-([1-9]|1[0-9]|2[0-8]))");
  for (int i = 0; i < 400; ++i) {
    const std::string domain = "site" + std::to_string(i) + ".test";
    SCOPED_TRACE(domain);
    const SiteFigures f = siteFigures(domain);
    // Asking twice for the same domain must give the same count, so a page served later shows the
    // number the test computed earlier.
    EXPECT_EQ(f.baiduSite, siteFigures(domain).baiduSite);
    // Each count listed here must lie in [1, 5,000,000); zero is excluded, unlike baiduDay, which
    // may be 0 as checked below.
    for (const long long count :
         {f.baiduSite, f.baiduDomain, f.googleSite, f.googleLink, f.yahooSite, f.sogouSite,
          f.sosoSite, f.sosoLink, f.bingSite, f.youdaoSite, f.youdaoLink}) {
      EXPECT_GE(count, 1);
      EXPECT_LT(count, 5'000'000);
    }
    EXPECT_LE(f.baiduDay, f.baiduWeek);
    EXPECT_LE(f.baiduWeek, f.baiduMonth);
    EXPECT_LE(f.baiduMonth, f.baiduSite);
    EXPECT_GE(f.baiduDay, 0);
    EXPECT_TRUE(f.pageRank >= 0 && f.pageRank <= 10);
    EXPECT_TRUE(f.sogouRank >= 0 && f.sogouRank <= 10);
    EXPECT_GE(f.alexaRank, 1);
    // Only 2012 dates with month 1–12 and day 1–28, written without leading zeros, match:
    // "2012-2-28" passes, while "2012-02-28" and "2012-3-29" fail.
    EXPECT_TRUE(std::regex_match(f.baiduSnapshot, date)) << f.baiduSnapshot;
    // Each either-or answer is tallied over the 400 domains for the bounds checked after the loop.
    homeNotFirst += f.baiduHomeFirst ? 0 : 1;
    resultForm += f.baiduResultForm ? 1 : 0;
    obtainForm += f.googleObtainForm ? 1 : 0;
    linkForm += f.googleLinkForm ? 1 : 0;
  }
  // Both answers of every either-or occur, the usual one more often.
  EXPECT_GT(homeNotFirst, 20);
  // Fewer than 200 of 400 not home-first keeps home-first the majority; resultForm is held to
  // 101..299 so neither answer is rare, and the two Google forms are only required to appear more
  // than 20 times.
  EXPECT_LT(homeNotFirst, 200);
  EXPECT_GT(resultForm, 100);
  EXPECT_LT(resultForm, 300);
  EXPECT_GT(obtainForm, 20);
  EXPECT_GT(linkForm, 20);
}

// Domains named by pattern pin a figure: "prN.test" gives page rank N and "sgN.test" Sogou rank N
// for N from 0 to 10, and every "nothome.<i>.test" tried is not home-first, so other tests can
// pick a domain for the value they need.
TEST(StandinFigures, ChosenDomainsPinTheirValues) {
  for (int n = 0; n <= 10; ++n) {
    EXPECT_EQ(siteFigures("pr" + std::to_string(n) + ".test").pageRank, n);
    EXPECT_EQ(siteFigures("sg" + std::to_string(n) + ".test").sogouRank, n);
  }
  for (int i = 0; i < 50; ++i)
    EXPECT_FALSE(siteFigures("nothome." + std::to_string(i) + ".test").baiduHomeFirst);
  // The empty domain is also a sample domain below, so it too must get a snapshot date for its
  // pages.
  EXPECT_FALSE(siteFigures("").baiduSnapshot.empty());
}

// Commas go every three digits from the right: 1234567 gives "1,234,567", 1000 gives "1,000", and
// 999 or less gets none.
TEST(StandinFigures, ThousandsAreGroupedByThree) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {12300, "12,300"}, {1234567, "1,234,567"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(withThousands(value), text);
}

// One server serves the whole suite: it is created and started once in SetUpTestSuite and deleted
// in TearDownTestSuite, so a test that reads counts resets them first, as CountsRequestsPerService
// does.
class StandinServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_server = new StandinServer;
    ASSERT_TRUE(s_server->start());
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

  static std::string url(Service service, const std::string& pathAndQuery) {
    return s_server->baseUrl(service) + pathAndQuery;
  }

  // m_http is declared before m_fetcher, so it is built first and is ready when m_fetcher is
  // constructed from it.
  veltor::HttpClient m_http;
  veltor::PageFetcher m_fetcher{m_http};
  static StandinServer* s_server;
};

StandinServer* StandinServerTest::s_server = nullptr;

// One value of the site query: the request, its charset and how the worker cuts the value out.
struct SiteRoute {
  const char* name;
  Service service;
  const char* prefix;  // the endpoint prefix the domain is appended to
  // Appended after the domain, e.g. "&lm=7" turns the Baidu site query into its week count.
  const char* suffix;
  // The charset the fetcher decodes the page from before it is cut.
  const char* charset;
  // Pulls the value's text out of the decoded page; the test compares it with expected.
  std::function<std::string(const std::string&)> cut;
  // The text the cut value must equal for a domain's figures.
  std::function<std::string(const SiteFigures&)> expected;
};

// Plain digits without grouping, so 12300 gives "12300" and not "12,300"; the cutters must
// therefore return the bare number.
std::string count(long long value) { return std::to_string(value); }

// A route's URL is the service's base URL, then prefix, domain and suffix: the Baidu week count of
// example.com asks "/s?wd=site%3Aexample.com&lm=7".
std::vector<SiteRoute> siteRoutes() {
  using veltor::gbk;
  const auto baidu = [](const std::string& page) { return veltor::BaiduCount(page); };
  const auto google = [](const std::string& page) { return veltor::GoogleCount(page); };
  // Builds a cutter that returns the text between two markers; both markers go through gbk() for
  // every route, utf-8 ones included.
  const auto between = [](const char* start, const char* end) {
    return [start, end](const std::string& page) {
      return veltor::CountBetween(page, gbk(start), gbk(end));
    };
  };
  // The Soso and Youdao cutters are each shared by a site route and a link route, since both pages
  // of a service use the same wording around the count.
  const auto soso = between("搜索到", "项结果");
  const auto youdao = between("共", "条结果");
  return {
      {"baidu site", Service::BaiduSearch, "/s?wd=site%3A", "", "gb2312", baidu,
       [](const SiteFigures& f) { return count(f.baiduSite); }},
      {"baidu day", Service::BaiduSearch, "/s?wd=site%3A", "&lm=1", "gb2312", baidu,
       [](const SiteFigures& f) { return count(f.baiduDay); }},
      {"baidu week", Service::BaiduSearch, "/s?wd=site%3A", "&lm=7", "gb2312", baidu,
       [](const SiteFigures& f) { return count(f.baiduWeek); }},
      {"baidu month", Service::BaiduSearch, "/s?wd=site%3A", "&lm=30", "gb2312", baidu,
       [](const SiteFigures& f) { return count(f.baiduMonth); }},
      {"baidu domain", Service::BaiduSearch, "/s?wd=domain%3A", "", "gb2312", baidu,
       [](const SiteFigures& f) { return count(f.baiduDomain); }},
      {"google site", Service::GoogleSearch, "/search?hl=zh-CN&q=site%3A", "", "utf-8", google,
       [](const SiteFigures& f) { return count(f.googleSite); }},
      {"google link", Service::GoogleSearch, "/search?hl=zh-CN&q=link%3A", "", "utf-8", google,
       [](const SiteFigures& f) { return count(f.googleLink); }},
      {"yahoo site", Service::YahooSearch, "/s?q=site%3A", "", "utf-8",
       between("找到相关网页", "条"), [](const SiteFigures& f) { return count(f.yahooSite); }},
      {"sogou site", Service::SogouSearch, "/web?query=site%3A", "", "gb2312",
       between("<!--resultbarnum:", "-->"),
       [](const SiteFigures& f) { return count(f.sogouSite); }},
      {"soso site", Service::SosoSearch, "/q?w=site%3A", "", "gb2312", soso,
       [](const SiteFigures& f) { return count(f.sosoSite); }},
      {"soso link", Service::SosoSearch, "/q?w=link%3A", "", "gb2312", soso,
       [](const SiteFigures& f) { return count(f.sosoLink); }},
      {"bing site", Service::BingSearch, "/search?q=site%3A", "", "utf-8", between("共", "条"),
       [](const SiteFigures& f) { return count(f.bingSite); }},
      {"youdao site", Service::YoudaoSearch, "/search?q=site%3A", "", "utf-8", youdao,
       [](const SiteFigures& f) { return count(f.youdaoSite); }},
      {"youdao link", Service::YoudaoSearch, "/search?q=inlink%3A", "", "utf-8", youdao,
       [](const SiteFigures& f) { return count(f.youdaoLink); }},
      {"alexa", Service::AlexaData, "/data/?cli=10&dat=snba&ver=7.0&url=", "", "utf-8",
       between("\" TEXT=\"", "\"/>"), [](const SiteFigures& f) { return count(f.alexaRank); }},
      {"sogou rank", Service::SogouRank, "/sogourank.php?ur=", "", "gb2312",
       [](const std::string& page) { return veltor::removeAllNoCase(page, "sogourank="); },
       [](const SiteFigures& f) { return std::to_string(f.sogouRank); }},
  };
}

// Domains that between them use every wording of the counts, and the empty domain.
std::vector<std::string> sampleDomains() {
  // Fixed domains come first: the empty one, a plain one and two chosen ones, before the loop adds
  // domains for the count wordings.
  std::vector<std::string> domains = {"", "www.example.com", "pr10.test", "nothome.example.net"};
  // seen[k][b] marks whether answer b of either-or k has been met; three either-ors give six
  // slots.
  bool seen[3][2] = {};
  for (int i = 0; i < 200; ++i) {
    const std::string domain = "form" + std::to_string(i) + ".test";
    const SiteFigures f = siteFigures(domain);
    const bool forms[3] = {f.baiduResultForm, f.googleObtainForm, f.googleLinkForm};
    bool adds = false;
    // A domain is kept only if it shows at least one answer not yet seen; each kept domain fills a
    // new slot, so at most six of the 200 are added.
    for (int k = 0; k < 3; ++k) adds = adds || !seen[k][forms[k]];
    if (!adds) continue;
    for (int k = 0; k < 3; ++k) seen[k][forms[k]] = true;
    domains.push_back(domain);
  }
  return domains;
}

// Every sample domain is run through every route, fetched and decoded as the program does, and the
// cut value must equal the figure.
TEST_F(StandinServerTest, SiteQueryRoutesCarryTheFiguresWhereTheProgramReadsThem) {
  for (const std::string& domain : sampleDomains()) {
    const SiteFigures figures = siteFigures(domain);
    for (const SiteRoute& route : siteRoutes()) {
      SCOPED_TRACE(std::string(route.name) + " of '" + domain + "'");
      const std::string page = m_fetcher.FetchPage(
          route.charset, url(route.service, route.prefix + domain + route.suffix));
      // An empty page stops the test at once instead of piling up cut mismatches for the remaining
      // routes.
      ASSERT_FALSE(page.empty());
      EXPECT_EQ(route.cut(page), route.expected(figures));
    }
  }
}

TEST_F(StandinServerTest, BaiduPagesShowTheFirstResultAndTheSnapshot) {
  for (const std::string domain : {"www.example.com", "nothome.example.net", "form3.test"}) {
    SCOPED_TRACE(domain);
    const SiteFigures figures = siteFigures(domain);
    const std::string site =
        m_fetcher.FetchPage("gb2312", url(Service::BaiduSearch, "/s?wd=site%3A" + domain));
    // The first result's text up to the next space is domain + "/" exactly when baiduHomeFirst
    // holds.
    EXPECT_EQ(veltor::CountBetween(site, "<span class=\"g\">", " ") == domain + "/",
              figures.baiduHomeFirst);
    const std::string search =
        m_fetcher.FetchPage("gb2312", url(Service::BaiduSearch, "/s?wd=" + domain));
    // On the plain search page the snapshot date sits after the bold domain and its slash.
    EXPECT_EQ(veltor::CountBetween(search, "<span class=\"g\"><b>" + domain + "</b>/", "</span>"),
              figures.baiduSnapshot);
  }
  // At least one domain of the loop is therefore checked with home-first true.
  EXPECT_TRUE(siteFigures("www.example.com").baiduHomeFirst);
}

// A correct URL gets 200 and "Rank_1:1:N\n" with N the domain's page rank; a check value that does
// not belong to the domain gets 403 and an empty body.
TEST_F(StandinServerTest, PageRankAnswersOnlyARequestWithItsCheckValue) {
  const std::string base = s_server->baseUrl(Service::PageRank);
  for (const std::string domain : {"pr10.test", "pr0.test", "www.example.com"}) {
    SCOPED_TRACE(domain);
    const veltor::HttpReply reply = m_http.get(veltor::PageRankUrl(base, domain));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "Rank_1:1:" + std::to_string(siteFigures(domain).pageRank) + "\n");
    // The reply names no charset in its header.
    EXPECT_EQ(reply.headerCharset(), "");
  }
  const std::string good = veltor::PageRankUrl(base, "www.example.com");
  // Everything of a good URL is kept up to its last "&ch=", and the check value of another domain
  // is put after it.
  const std::string forged =
      good.substr(0, good.rfind("&ch=")) + "&ch=" + veltor::PageRankCheck("other.com");
  const veltor::HttpReply reply = m_http.get(forged);
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, "");
}

// For each route, each fault domain fails in its own way: 404 with a body, no reply, 4096 bytes of
// garbage with 200, or an html page that holds no count marker.
TEST_F(StandinServerTest, FaultDomainsFailEveryRouteTheirWay) {
  for (const SiteRoute& route : siteRoutes()) {
    SCOPED_TRACE(route.name);
    const auto fetch = [&](std::string_view domain) {
      return m_http.get(url(route.service, route.prefix + std::string(domain) + route.suffix));
    };
    const veltor::HttpReply notFound = fetch(kNotFoundDomain);
    EXPECT_EQ(notFound.status, 404);
    EXPECT_FALSE(notFound.body.empty());
    EXPECT_EQ(fetch(kResetDomain).error, veltor::HttpError::NoReply);
    const veltor::HttpReply garbage = fetch(kGarbageDomain);
    EXPECT_EQ(garbage.status, 200);
    EXPECT_EQ(garbage.body.size(), 4096u);
    const veltor::HttpReply plain = fetch(kNoMarkerDomain);
    EXPECT_EQ(plain.status, 200);
    const std::string page = veltor::DecodeBody(plain.body, route.charset).value();
    EXPECT_NE(page.find("<html>"), std::string::npos);
    // Sogou rank is left out because its cutter strips "sogourank=" rather than cutting between
    // markers like the others.
    if (route.service != Service::SogouRank) {
      EXPECT_EQ(route.cut(page), "X");
    }
  }
  // The held domain answers only once released: a client that gives up sooner sees a time-out,
  // and a request out at the release gets its page.
  s_server->holdReplies();
  veltor::HttpClient::Limits limits;
  limits.totalTimeout = 300ms;
  veltor::HttpClient impatient(limits);
  const std::string held = url(Service::BaiduSearch, "/s?wd=site%3A" + std::string(kHeldDomain));
  // 300 ms of total time passes while the reply is held, so this client reports a time-out.
  EXPECT_EQ(impatient.get(held).error, veltor::HttpError::Timeout);
  auto patient = std::async(std::launch::async, [&] { return m_http.get(held); });
  ASSERT_TRUE(s_server->waitForHeld(1));
  s_server->releaseReplies();
  EXPECT_EQ(patient.get().status, 200);
}

// The fault domain's verification page can be solved as a service's can: its picture loads, its
// form takes the code, and the same request then gets the result page.
TEST_F(StandinServerTest, BlockedDomainAsksUntilItsFormIsAnswered) {
  // A client of its own keeps the cookie won by solving away from m_http, which the last check
  // relies on.
  veltor::HttpClient client;  // cookies of its own
  veltor::PageFetcher fetcher{client};
  const std::string path = "/s?wd=site%3A" + std::string(kBlockedDomain);
  const std::string blocked = fetcher.FetchPage("gb2312", url(Service::BaiduSearch, path));
  ASSERT_NE(blocked.find("action=\"/verify\""), std::string::npos) << blocked;
  const std::size_t picture = blocked.find("<img id=\"picture\" src=\"");
  ASSERT_NE(picture, std::string::npos);
  // from points just past the src=" prefix; the picture's path runs from there to the next quote.
  const std::size_t from = picture + std::string_view("<img id=\"picture\" src=\"").size();
  const veltor::HttpReply image =
      client.get(url(Service::BaiduSearch, blocked.substr(from, blocked.find('"', from) - from)));
  EXPECT_EQ(image.status, 200);
  // The code is read out of the picture's body, the way the user reads it in the window.
  EXPECT_NE(image.body.find(kVerificationCode), std::string::npos);

  const veltor::HttpReply wrong =
      client.post(url(Service::BaiduSearch, "/verify"), "code=0000&back=%2F",
                  "application/x-www-form-urlencoded");
  // A wrong code gets the form back marked wrong, and the query still meets the same verification
  // page.
  EXPECT_NE(wrong.body.find("class=\"wrong\""), std::string::npos);
  EXPECT_EQ(fetcher.FetchPage("gb2312", url(Service::BaiduSearch, path)), blocked);

  const veltor::HttpReply answer = client.post(
      url(Service::BaiduSearch, "/verify"), "code=" + std::string(kVerificationCode) + "&back=%2F",
      "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer.ok());
  // After the right code the same path gives a result page whose count is the blocked domain's
  // site figure.
  EXPECT_EQ(veltor::BaiduCount(fetcher.FetchPage("gb2312", url(Service::BaiduSearch, path))),
            std::to_string(siteFigures(kBlockedDomain).baiduSite));
  // Another client has not answered: it still meets the page.
  EXPECT_EQ(m_fetcher.FetchPage("gb2312", url(Service::BaiduSearch, path)), blocked);
}

// The /fault/ paths behave the same on three different services.
TEST_F(StandinServerTest, FaultPathsAnswerOnEveryService) {
  for (const Service service : {Service::BaiduSearch, Service::AlexaData, Service::Whois}) {
    SCOPED_TRACE(serviceKey(service));
    EXPECT_EQ(m_http.get(url(service, "/fault/404")).status, 404);
    EXPECT_EQ(m_http.get(url(service, "/fault/reset")).error, veltor::HttpError::NoReply);
    EXPECT_EQ(m_http.get(url(service, "/fault/garbage")).body.size(), 4096u);
    EXPECT_EQ(m_http.get(url(service, "/fault/slow?ms=10")).status, 200);
    const veltor::HttpReply wrong = m_http.get(url(service, "/fault/wrongcharset"));
    // The header says utf-8 while the body holds gbk bytes, which is the mismatch the path serves.
    EXPECT_EQ(wrong.headerCharset(), "utf-8");
    EXPECT_NE(wrong.body.find(veltor::gbk("编码错误")), std::string::npos);
  }
  veltor::HttpClient::Limits roomy;
  // Raised to 32 MiB so the 20 MiB body of /fault/huge fits within the client's limit.
  roomy.maxBody = 32u * 1024u * 1024u;
  veltor::HttpClient big(roomy);
  const veltor::HttpReply huge = big.get(url(Service::Maker, "/fault/huge"));
  EXPECT_EQ(huge.status, 200);
  EXPECT_EQ(huge.body.size(), 20u * 1024u * 1024u);
}

TEST_F(StandinServerTest, CountsRequestsPerService) {
  s_server->resetCounts();
  // Requests are counted per service whatever their path: two Soso queries count 2, and an unknown
  // Whois path still counts 1.
  m_http.get(url(Service::SosoSearch, "/q?w=site%3Aa.test"));
  m_http.get(url(Service::SosoSearch, "/q?w=link%3Aa.test"));
  m_http.get(url(Service::Whois, "/anything"));
  EXPECT_EQ(s_server->requestCount(Service::SosoSearch), 2);
  EXPECT_EQ(s_server->requestCount(Service::Whois), 1);
  EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), 0);
  s_server->resetCounts();
  EXPECT_EQ(s_server->requestCount(Service::SosoSearch), 0);
}

TEST_F(StandinServerTest, ServicesIniNamesEveryServiceOnItsOwnPort) {
  const std::string ini = s_server->servicesIni();
  // The file opens with the section header and uses CRLF line ends throughout.
  EXPECT_TRUE(ini.starts_with("[Services]\r\n"));
  std::set<std::string> bases;
  for (std::size_t k = 0; k < kServiceCount; ++k) {
    const auto service = static_cast<Service>(k);
    const std::string line =
        std::string(serviceKey(service)) + "=" + s_server->baseUrl(service) + "\r\n";
    EXPECT_NE(ini.find(line), std::string::npos) << line;
    bases.insert(s_server->baseUrl(service));
  }
  // As many distinct base URLs as services shows that no two services share a port.
  EXPECT_EQ(bases.size(), kServiceCount);

  // The folder is named by the process id so runs going on at once do not share a file.
  const auto folder =
      std::filesystem::temp_directory_path() / ("standin_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "Services.ini";
  ASSERT_TRUE(s_server->writeServicesIni(file));
  // Binary mode keeps the CRLF ends as written, so the file must equal servicesIni() byte for
  // byte.
  std::ifstream in(file, std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), ini);
  std::filesystem::remove_all(folder);
}

TEST(StandinLifecycle, RefusesATakenPortAndStopsDespiteASlowRequest) {
  StandinServer first;
  ASSERT_TRUE(first.start());
  const std::string base = first.baseUrl(Service::BaiduSearch);
  // The port is the text after the last ':' of the base URL.
  const int port = std::stoi(base.substr(base.rfind(':') + 1));
  StandinServer second;
  // A second server on a taken port fails to start and gives no base URLs.
  EXPECT_FALSE(second.start("127.0.0.1", port));
  EXPECT_EQ(second.baseUrl(Service::BaiduSearch), "");

  veltor::HttpClient http;
  auto slow = std::async(std::launch::async, [&] {
    return http.get(first.baseUrl(Service::Maker) + "/fault/slow?ms=60000");
  });
  // Waits up to 10 s until the slow request is counted, so stop() is called while it is in
  // progress.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (first.requestCount(Service::Maker) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(first.requestCount(Service::Maker), 1);
  // stop() runs on its own thread and must finish within 20 s although the request asked to wait
  // 60 s; the slow client then sees a failure, not a reply.
  auto stopped = std::async(std::launch::async, [&] { first.stop(); });
  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(slow.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(slow.get().ok());
  EXPECT_EQ(first.baseUrl(Service::Maker), "");
}

}  // namespace
}  // namespace standin
