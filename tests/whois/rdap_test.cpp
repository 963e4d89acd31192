#include "services/rdap.h"
#include "services/rdap_client.h"

#include "platform/charset.h"
#include "platform/http_client.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace veltor {
namespace {

using standin::Service;
using namespace std::chrono;

// Reads a fixture from the folder named by RDAP_FIXTURES. A missing or empty file is reported as a
// failure but still returns the empty text, so the test goes on.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(RDAP_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// Builds a UTC instant from calendar fields; at(2025, 3, 1) is midnight UTC on that day.
sys_seconds at(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return sys_days(year{y} / month{m} / day{d}) + hours{h} + minutes{mi} + seconds{s};
}

TEST(RdapReaderTest, TheDomainExampleOfTheSpecification) {
  const RdapDomainRead read = readRdapDomain(fixture("rfc9083_domain.json"));
  ASSERT_TRUE(read.domain) << read.problem;
  const RdapDomain& d = *read.domain;
  // The name is the ldhName as given, in its xn-- form.
  EXPECT_EQ(d.domain, "xn--fo-5ja.example");
  EXPECT_EQ(d.status, (std::vector<std::string>{"locked", "transfer prohibited"}));
  EXPECT_EQ(d.nameservers, (std::vector<std::string>{"ns1.example.com", "ns2.example.com"}));
  EXPECT_EQ(d.dnssec, std::optional<bool>(true));
  EXPECT_EQ(d.registered.utc(), "1990-12-31T23:59:59Z");
  EXPECT_EQ(d.updated.utc(), "1991-12-31T23:59:59Z");
  EXPECT_EQ(d.expires.utc(), "2016-12-31T23:59:59Z");
  // Its one entity is the registrant, whose name is no registrar's; its only link is "self".
  EXPECT_EQ(d.registrar, "");
  EXPECT_EQ(d.registrarId, "");
  EXPECT_EQ(d.related, "");
}

TEST(RdapReaderTest, WhatIsNoDomainObject) {
  // The padding alone is kMaxRdapJson characters, so the whole text is over the limit even though
  // it is otherwise a valid domain object.
  std::string oversized = R"({"objectClassName":"domain","ldhName":"a.com","x":")";
  oversized.append(kMaxRdapJson, 'x');
  oversized += "\"}";
  // Each refusal has its own problem text. An object of the wrong class, or one without
  // objectClassName, is not a domain object. A JSON array is not an object. Anything unparsable,
  // including a bad byte inside a string, is not JSON. One hundred levels of nesting are refused
  // as too deep.
  const struct {
    std::string json;
    std::string problem;
  } cases[] = {
      {fixture("rfc9083_error.json"), "回复不是 RDAP 域名对象"},
      {R"({"objectClassName":"entity","handle":"X"})", "回复不是 RDAP 域名对象"},
      {R"({"ldhName":"a.com"})", "回复不是 RDAP 域名对象"},
      {R"(["domain"])", "回复不是 JSON 对象"},
      {"", "回复不是 JSON"},
      {"<html><body>moved</body></html>", "回复不是 JSON"},
      {R"({"objectClassName":"domain","ldhName":"a.com")", "回复不是 JSON"},
      {"{\"objectClassName\":\"domain\",\"ldhName\":\"\xC3\x28\"}", "回复不是 JSON"},
      {oversized, "回复超过 1 MB"},
      {std::string(100, '[') + std::string(100, ']'), "JSON 嵌套过深"},
  };
  for (const auto& c : cases) {
    const RdapDomainRead read = readRdapDomain(c.json);
    // Messages show only the first 60 characters, which keeps the oversized case readable.
    EXPECT_FALSE(read.domain) << c.json.substr(0, 60);
    EXPECT_EQ(read.problem, c.problem) << c.json.substr(0, 60);
  }
}

// What a registry gives beyond the specification's example: the registrar with its IANA ID, a
// related link among others, dates with an offset or in no form at all, and text that would
// steer a terminal.
TEST(RdapReaderTest, RegistrarLinksDatesAndCleanText) {
  const std::string json = R"json({
    "objectClassName": "domain", "ldhName": "EXAMPLE.COM",
    "entities": [
      {"roles": ["technical"], "vcardArray": ["vcard", [["fn", {}, "text", "Tech"]]]},
      {"roles": ["registrar"], "handle": "292",
       "publicIds": [{"type": "IANA Registrar ID", "identifier": 292}],
       "vcardArray": ["vcard", [["version", {}, "text", "4.0"],
                                ["fn", {}, "text", "Evil\u001b[31m\r\nRegistrar\u0085 "]]]}],
    "events": [{"eventAction": "registration", "eventDate": "2001-02-03T12:00:00+08:00"},
               {"eventAction": "expiration", "eventDate": "next year"},
               {"eventAction": "last changed", "eventDate": "2020-01-01T00:00:00.123Z"}],
    "status": ["client transfer prohibited", 7, "\u0007"],
    "nameservers": [{"ldhName": "NS1.EXAMPLE.COM"}, {"handle": "no name"}],
    "secureDNS": {"delegationSigned": false},
    "links": [{"rel": "related", "href": "javascript:alert(1)", "type": "application/rdap+json"},
              {"rel": "related", "href": "https://r.example/a", "type": "text/html"},
              {"rel": "related", "href": "https://rdap.registrar.example/domain/EXAMPLE.COM",
               "type": "application/rdap+json"}]})json";
  const RdapDomainRead read = readRdapDomain(json);
  ASSERT_TRUE(read.domain) << read.problem;
  const RdapDomain& d = *read.domain;
  // ESC is dropped, which leaves the visible [31m. CR and LF become a space each, and the trailing
  // control character and space are gone.
  EXPECT_EQ(d.registrar, "Evil[31m  Registrar");
  // Only the entity with the registrar role names the registrar; the technical contact is passed
  // over.
  EXPECT_EQ(d.registrarId, "292");
  // The +08:00 offset is taken off: 12:00 local is 04:00 UTC.
  EXPECT_EQ(d.registered.utc(), "2001-02-03T04:00:00Z");
  // An unreadable date keeps its text and has no time.
  EXPECT_EQ(d.expires.text, "next year");
  EXPECT_FALSE(d.expires.time);
  // Fractional seconds are dropped.
  EXPECT_EQ(d.updated.utc(), "2020-01-01T00:00:00Z");
  // The non-string entry and the text that is only a control character are left out.
  EXPECT_EQ(d.status, std::vector<std::string>{"client transfer prohibited"});
  // A name server without ldhName is skipped, and the name that remains keeps its case.
  EXPECT_EQ(d.nameservers, std::vector<std::string>{"NS1.EXAMPLE.COM"});
  EXPECT_EQ(d.dnssec, std::optional<bool>(false));
  // Of the related links, the javascript: one and the text/html one are passed over for the https
  // one of type application/rdap+json.
  EXPECT_EQ(d.related, "https://rdap.registrar.example/domain/EXAMPLE.COM");
}

// eppStatus turns the RDAP words into the EPP name. It ignores case, passes through a name already
// in EPP form and maps active to ok. A status with no Chinese words gives an empty text.
TEST(RdapReaderTest, EppStatusesAndTheirWords) {
  const struct {
    std::string rdap;
    std::string epp;
    std::string words;
  } cases[] = {
      {"client transfer prohibited", "clientTransferProhibited", "禁止转移"},
      {"active", "ok", "正常"},
      {"server delete prohibited", "serverDeleteProhibited", "注册局禁止删除"},
      {"CLIENT HOLD", "clientHold", "暂停解析"},
      {"clientRenewProhibited", "clientRenewProhibited", "禁止续费"},
      {"redemption period", "redemptionPeriod", "赎回期"},
      {"associated", "associated", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eppStatus(c.rdap), c.epp) << c.rdap;
    EXPECT_EQ(eppStatusInChinese(c.epp), c.words) << c.rdap;
  }
}

// Lower-case t and z are accepted. An offset is subtracted, so 00:30 at -01:30 is 02:00 UTC. A
// space may stand for T and a fraction is dropped. An invalid date, hour 24, a missing offset, a
// bare date, trailing text and a dot with no digits give no time.
TEST(RdapReaderTest, DateTimes) {
  const struct {
    std::string text;
    std::optional<sys_seconds> time;
  } cases[] = {
      {"1997-09-15T04:00:00Z", at(1997, 9, 15, 4)},
      {"2024-02-29t23:59:59z", at(2024, 2, 29, 23, 59, 59)},
      {"2025-01-01T00:30:00-01:30", at(2025, 1, 1, 2)},
      {"2025-01-01 08:00:00.5+08:00", at(2025, 1, 1)},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2025-01-01T24:00:00Z", std::nullopt},
      {"2025-01-01T00:00:00", std::nullopt},
      {"2025-01-01", std::nullopt},
      {"2025-01-01T00:00:00Zjunk", std::nullopt},
      {"2025-01-01T00:00:00.Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRfc3339(c.text), c.time) << c.text;
}

TEST(RdapBootstrapTest, TheExampleOfTheSpecificationAndLongestSuffixes) {
  std::string problem;
  const auto bootstrap = RdapBootstrap::parse(fixture("rfc9224_bootstrap.json"), &problem);
  ASSERT_TRUE(bootstrap) << problem;
  // Lookup ignores case, ignores a trailing dot, and lets a bare TLD match itself. A name under no
  // listed suffix gets an empty text.
  EXPECT_EQ(bootstrap->serviceFor("www.Example.COM"), "https://registry.example.com/myrdap/");
  EXPECT_EQ(bootstrap->serviceFor("a.mytld."), "https://example.org/");
  EXPECT_EQ(bootstrap->serviceFor("b.xn--zckzah"), "https://example.net/rdap/xn--zckzah/");
  EXPECT_EQ(bootstrap->serviceFor("example.cn"), "");
  EXPECT_EQ(bootstrap->serviceFor("com"), "https://registry.example.com/myrdap/");

  // A longer suffix wins; https before http whatever the order; a URL gets its slash.
  const auto own = RdapBootstrap::parse(R"({"services": [
      [["uk"], ["https://uk.example/"]],
      [["co.uk"], ["http://co.example/rdap", "https://co.example/rdap"]],
      [["bad"], ["javascript:x", "ftp://f.example/"]]]})");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->serviceFor("a.co.uk"), "https://co.example/rdap/");
  EXPECT_EQ(own->serviceFor("a.org.uk"), "https://uk.example/");
  // Only non-http schemes are listed for this suffix, so it has no service.
  EXPECT_EQ(own->serviceFor("a.bad"), "");

  // Each malformed bootstrap is refused, with a reason written through the second argument.
  for (const std::string json :
       {"", "[]", R"({"services": 1})", R"({"services": [[["x"], []]]})", "<html></html>"}) {
    std::string why;
    EXPECT_FALSE(RdapBootstrap::parse(json, &why)) << json;
    EXPECT_FALSE(why.empty()) << json;
  }
}

// Request counts are not reset in this fixture, so each check takes the Rdap count before it and
// compares the difference.
class RdapClientTest : public testing::StandinTest {
 protected:
  void SetUp() override { m_folder = freshFolder("rdap"); }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string bootstrapUrl() const { return s_server->baseUrl(Service::Rdap) + "/dns.json"; }
  std::filesystem::path kept() const { return m_folder / "RdapBootstrap.json"; }
  RdapBootstrapKeeper keeper(std::string url) {
    return RdapBootstrapKeeper(std::move(url), kept(), [this] { return m_now; });
  }
  long asked() const { return s_server->requestCount(Service::Rdap); }
  // Writes a kept copy as if it had been fetched from SOURCE at FETCHED, holding the bootstrap
  // fixture.
  void keep(const std::string& source, sys_seconds fetched) {
    std::ofstream(kept(), std::ios::binary)
        << RdapKeptBootstrap{source, fetched, fixture("rfc9224_bootstrap.json")}.text();
  }

  std::filesystem::path m_folder;
  HttpClient m_http;
  system_clock::time_point m_now = at(2025, 3, 1);
};

TEST_F(RdapClientTest, TheKeptCopyServesAWeekThenIsFetchedAgain) {
  {
    auto first = keeper(bootstrapUrl());
    const long before = asked();
    const auto current = first.current(m_http, nullptr);
    ASSERT_TRUE(current.bootstrap) << narrowToUtf8(current.problem);
    EXPECT_EQ(asked(), before + 1);
    EXPECT_NE(current.bootstrap->serviceFor("a.com").find("/registry/"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(kept()));
  }
  // Another process (a new keeper) reads the kept copy and asks nothing for a week.
  auto later = keeper(bootstrapUrl());
  const long before = asked();
  // After six days the kept copy is still served. One more day makes it a week old, and the next
  // call fetches.
  m_now += days{6};
  EXPECT_TRUE(later.current(m_http, nullptr).bootstrap);
  EXPECT_EQ(asked(), before);
  m_now += days{1};
  EXPECT_TRUE(later.current(m_http, nullptr).bootstrap);
  EXPECT_EQ(asked(), before + 1);
  // A copy from another address is not this one's.
  const std::string other = s_server->baseUrl(Service::Rdap) + "/other/dns.json";
  // The kept copy names the first address as its source, so this keeper fetches, and that fetch
  // gives no bootstrap.
  auto moved = keeper(other);
  const auto current = moved.current(m_http, nullptr);
  EXPECT_FALSE(current.bootstrap);
  EXPECT_EQ(asked(), before + 2);
}

TEST_F(RdapClientTest, AFailedFetchKeepsTheKeptCopyOrHasNone) {
  const std::string failing = s_server->baseUrl(Service::Rdap) + "/missing/dns.json";
  const std::string garbage = s_server->baseUrl(Service::Rdap) + "/fault/garbage";
  for (const std::string& url : {failing, garbage}) {
    std::filesystem::remove(kept());
    {
      auto none = keeper(url);
      const auto current = none.current(m_http, nullptr);
      EXPECT_FALSE(current.bootstrap) << url;
      EXPECT_FALSE(current.problem.empty()) << url;
    }
    // The copy here is thirty days old and from the same address. The keeper tries one fetch,
    // which fails, and then serves the old copy with the problem set.
    keep(url, sys_seconds(floor<seconds>(m_now)) - days{30});
    auto stale = keeper(url);
    const long before = asked();
    const auto current = stale.current(m_http, nullptr);
    EXPECT_EQ(asked(), before + 1) << url;
    ASSERT_TRUE(current.bootstrap) << url;
    EXPECT_EQ(current.bootstrap->serviceFor("a.org"), "https://example.org/");
    EXPECT_FALSE(current.problem.empty()) << url;
    // Not tried again within the hour, and the kept copy is left as it was.
    m_now += minutes{30};
    EXPECT_TRUE(stale.current(m_http, nullptr).bootstrap);
    EXPECT_EQ(asked(), before + 1) << url;
    // Sixty-one minutes after the failure, the fetch is tried again.
    m_now += minutes{31};
    EXPECT_TRUE(stale.current(m_http, nullptr).bootstrap);
    EXPECT_EQ(asked(), before + 2) << url;
  }
  // With no kept copy, the problem carries the HTTP status.
  EXPECT_EQ(narrowToUtf8(keeper(failing).current(m_http, nullptr).problem),
            "请求失败：服务返回错误 404");
}

TEST_F(RdapClientTest, AnswersOfTheRegistryAndTheRegistrar) {
  const std::string service = s_server->baseUrl(Service::Rdap) + "/registry/";
  const struct {
    std::string domain;
    RdapAnswer::Kind kind;
    long requests;  // the registry's, and the registrar's when linked; 0: one or more (a retry)
    std::size_t sources;
    std::string reason;
  } cases[] = {
      {"example.com", RdapAnswer::Kind::Record, 2, 2, ""},
      {"example.test", RdapAnswer::Kind::Record, 1, 1, ""},
      {"unregistered.com", RdapAnswer::Kind::NoRecord, 1, 0, ""},
      {"notrdap.com", RdapAnswer::Kind::Changed, 1, 0, "页面结构已变化：rdap（回复不是 JSON）"},
      {"hugerdap.com", RdapAnswer::Kind::Changed, 1, 0, "页面结构已变化：rdap（回复超过 1 MB）"},
      {"rdapdown.com", RdapAnswer::Kind::Failed, 0, 0, "请求失败：连接被关闭，没有回复"},
  };
  // A zero in requests means only "more than before" is checked. The notrdap and hugerdap reasons
  // carry the reader's own problem text in brackets.
  for (const auto& c : cases) {
    const long before = asked();
    const RdapAnswer answer = askRdapDomain(m_http, service, c.domain, nullptr);
    EXPECT_EQ(answer.kind, c.kind) << c.domain;
    if (c.requests > 0)
      EXPECT_EQ(asked(), before + c.requests) << c.domain;
    else
      EXPECT_GT(asked(), before) << c.domain;
    EXPECT_EQ(answer.sources.size(), c.sources) << c.domain;
    EXPECT_EQ(narrowToUtf8(answer.reason), c.reason) << c.domain;
  }
  // The thin registry names no name servers: they come from the registrar's answer, whose own
  // link is not followed.
  const RdapAnswer thin = askRdapDomain(m_http, service, "example.com", nullptr);
  // The record's name is EXAMPLE.COM though example.com was asked, so it comes from a reply. The
  // last source is the registrar's URL.
  EXPECT_EQ(thin.record.domain, "EXAMPLE.COM");
  EXPECT_EQ(thin.record.nameservers,
            (std::vector<std::string>{"ns1.example.com", "ns2.example.com"}));
  EXPECT_EQ(thin.sources.back(),
            s_server->baseUrl(Service::Rdap) + "/registrar/domain/example.com");
}

}  // namespace
}  // namespace veltor
