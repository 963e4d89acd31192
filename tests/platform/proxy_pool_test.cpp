#include "platform/proxy_pool.h"

#include "fake_pace_clock.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace std::chrono_literals;

const std::string kSearch = "http://search.test:80";
const std::string kOther = "http://other.test:80";

TEST(ProxyAddressTest, ReadsTheFourKindsAndNamesWhatIsWrong) {
  const struct {
    const char* text;
    const char* shown;  // nullptr: refused
    const char* password = "";
  } cases[] = {
      {"http://10.0.0.1:3128", "http://10.0.0.1:3128"},
      {"HTTPS://Proxy.Example.com", "https://proxy.example.com:443"},
      {"socks5://u:p@10.0.0.1:1080/", "socks5://u@10.0.0.1:1080", "p"},
      {"socks5h://user:p%40ss@box:9050", "socks5h://user@box:9050", "p%40ss"},
      {"socks5://u:a@b@h", "socks5://u@h:1080", "a@b"},  // the last "@" ends the login
      {"http://u@h:8080", "http://u@h:8080"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://[::1]", "http://[::1]:80"},
      {"ftp://h:21", nullptr},
      {"socks4://h:1080", nullptr},
      {"10.0.0.1:3128", nullptr},
      {"http://", nullptr},
      {"http://:p@h:1", nullptr},
      {"http://h:0", nullptr},
      {"http://h:65536", nullptr},
      {"http://h:", nullptr},
      {"http://h:8o", nullptr},
      {"http://h:1/path", nullptr},
      {"http://h 1:1", nullptr},
      {"http://h\x01:1", nullptr},
      {"http://[::1:1", nullptr},
      {"http://a,b:1", nullptr},
  };
  for (const auto& c : cases) {
    std::string why;
    const std::optional<ProxyAddress> address = parseProxyAddress(c.text, &why);
    if (!c.shown) {
      EXPECT_FALSE(address) << c.text;
      EXPECT_FALSE(why.empty()) << c.text;
      continue;
    }
    ASSERT_TRUE(address) << c.text << ": " << why;
    EXPECT_EQ(address->shown(), c.shown);
    EXPECT_EQ(address->password, c.password) << c.text;
    EXPECT_EQ(address->shown().find(std::string(":") + c.password + "@"), std::string::npos);
  }
  EXPECT_EQ(parseProxyAddress("socks5h://u:p@box:9050")->endpoint(), "socks5h://box:9050");
  EXPECT_EQ(percentDecoded("p%40ss%2"), "p@ss%2");
}

struct Pool {
  std::shared_ptr<FakePaceClock> clock = std::make_shared<FakePaceClock>();
  ProxyPool pool{clock};
  std::vector<ProxyAddress> list;

  explicit Pool(ProxyUse use, std::set<std::string> origins = {kSearch}) {
    for (const char* text : {"http://a.test:1", "socks5://b.test:2", "socks5h://c.test:3"})
      list.push_back(*parseProxyAddress(text));
    pool.configure(list, use, std::move(origins));
  }
  // The host of the proxy the next request to ORIGIN goes through; "direct" or "resting".
  std::string next(const std::string& origin = kSearch) {
    const ProxyPool::Route route = pool.route(origin);
    if (route.resting) return "resting";
    return route.direct() ? "direct" : route.address->host;
  }
  void fail(const std::string& host, int times) {
    for (int i = 0; i < times; ++i) {
      ProxyPool::Route route;
      do route = pool.route(kSearch);
      while (route.resting || route.address->host != host);
      pool.failedToConnect(route);
    }
  }
};

TEST(ProxyPoolTest, RotateTakesTheListInTurnPerHost) {
  Pool p(ProxyUse::Rotate, {kSearch, kOther});
  EXPECT_EQ(p.next(), "a.test");
  EXPECT_EQ(p.next(), "b.test");
  EXPECT_EQ(p.next(kOther), "b.test");  // each host has its own turn, a host further on
  EXPECT_EQ(p.next(), "c.test");
  EXPECT_EQ(p.next(), "a.test");
  EXPECT_EQ(p.next("http://elsewhere.test:80"), "direct");

  Pool none(ProxyUse::None);
  EXPECT_EQ(none.next(), "direct");
  Pool noOrigin(ProxyUse::Rotate, {});
  EXPECT_EQ(noOrigin.next(), "direct");
}

TEST(ProxyPoolTest, StickyKeepsOneProxyPerHostUntilItRests) {
  Pool p(ProxyUse::Sticky, {kSearch, kOther});
  EXPECT_EQ(p.next(), "a.test");
  EXPECT_EQ(p.next(), "a.test");
  EXPECT_EQ(p.next(kOther), "b.test");  // hosts spread over the list
  EXPECT_EQ(p.next(kOther), "b.test");
  // A kept proxy that rests is replaced, and the replacement is kept when it wakes.
  p.fail("a.test", ProxyPool::kFailuresToRest);
  EXPECT_EQ(p.next(), "b.test");
  p.clock->advance(ProxyPool::kRest);
  EXPECT_EQ(p.next(), "b.test");
  EXPECT_EQ(p.next(kOther), "b.test");
}

TEST(ProxyPoolTest, ThreeFailuresInARowRestAProxyTenMinutes) {
  Pool p(ProxyUse::Rotate);
  // A connection in between starts the count again.
  p.fail("a.test", 2);
  ProxyPool::Route route;
  do route = p.pool.route(kSearch);
  while (route.address->host != "a.test");
  p.pool.connected(route);
  p.fail("a.test", 2);
  EXPECT_EQ(p.pool.resting(), 0u);
  p.fail("a.test", 1);
  EXPECT_EQ(p.pool.resting(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_NE(p.next(), "a.test");

  // The same list read again keeps the rest.
  p.pool.configure(p.list, ProxyUse::Rotate, {kSearch});
  EXPECT_EQ(p.pool.resting(), 1u);

  p.clock->advance(2min);
  p.fail("b.test", 3);
  p.fail("c.test", 3);
  const ProxyPool::Route none = p.pool.route(kSearch);
  ASSERT_TRUE(none.resting);
  EXPECT_EQ(none.address->host, "a.test");  // the one that wakes first
  EXPECT_EQ(none.rest, 8min);

  p.clock->advance(8min);
  EXPECT_EQ(p.next(), "a.test");
  EXPECT_EQ(p.next(), "a.test");  // b and c rest two minutes more
  p.clock->advance(2min);
  EXPECT_EQ(p.pool.resting(), 0u);
}

}  // namespace
}  // namespace veltor
