// The page fetcher against the in-process stand-in: decoding by named, header and declared
// charsets, and every failure turning into empty text.

#include "fetch/page_fetcher.h"

#include "standin_test.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "fetch/extract.h"
#include "figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "standin_server.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using standin::Service;

class PageFetcherTest : public testing::StandinTest {
 protected:
  static std::string url(Service service, std::string_view pathAndQuery) {
    return s_server->baseUrl(service) + std::string(pathAndQuery);
  }

  HttpClient m_http;
  PageFetcher m_fetcher{m_http};
};

// A loopback port that nothing listens on: bound once to learn a free number, then closed.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

TEST_F(PageFetcherTest, Gb2312PageDecodesToNarrowTextWithItsMarkers) {
  const std::string domain = "example.com";
  const standin::SiteFigures figures = standin::siteFigures(domain);
  const std::string page =
      m_fetcher.FetchPage("gb2312", url(Service::BaiduSearch, "/s?wd=site%3A" + domain));
  ASSERT_FALSE(page.empty());
  EXPECT_NE(page.find(gbk("百度快照")), std::string::npos);
  EXPECT_EQ(BaiduCount(page), std::to_string(figures.baiduSite));
  EXPECT_EQ(CountBetween(page, "<span class=\"g\">", " "), domain + "/");
}

TEST_F(PageFetcherTest, Utf8PageDecodesToNarrowText) {
  const std::string domain = "example.com";
  const std::string page = m_fetcher.FetchPage(
      "utf-8", url(Service::GoogleSearch, "/search?hl=zh-CN&q=site%3A" + domain));
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(GoogleCount(page), std::to_string(standin::siteFigures(domain).googleSite));
}

// Without a charset the reply is decoded by its Content-Type header, which gives the same text as
// naming the charset the page is written in.
TEST_F(PageFetcherTest, EmptyCharsetDecodesByContentType) {
  struct Case {
    Service service;
    const char* path;
    const char* charset;
  };
  const Case cases[] = {
      {Service::BaiduSearch, "/s?wd=site%3Aexample.org", "gb2312"},
      {Service::SosoSearch, "/q?w=site%3Aexample.org", "gb2312"},
      {Service::YahooSearch, "/s?q=site%3Aexample.org", "utf-8"},
      {Service::YoudaoSearch, "/search?q=site%3Aexample.org", "utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string byHeader = m_fetcher.FetchPage("", url(c.service, c.path));
    ASSERT_FALSE(byHeader.empty());
    EXPECT_EQ(byHeader, m_fetcher.FetchPage(c.charset, url(c.service, c.path)));
    const char* other = std::string_view(c.charset) == "utf-8" ? "gb2312" : "utf-8";
    EXPECT_NE(byHeader, m_fetcher.FetchPage(other, url(c.service, c.path)));
  }
}

// The /charset pages hold 中文; where the page's declaration must win, the reply header names
// latin-1, so any other choice shows up as wrong text.
TEST_F(PageFetcherTest, FetchPageAutoDecodesByTheFirstDeclaredCharset) {
  const char* pages[] = {
      "gbk-quote",        // charset=gbk" … → gbk
      "gb2312-caps",      // GB2312 in capitals → gb2312
      "utf8-and-gbk",     // utf-8 and gbk in one stretch → utf-8
      "gb2312-anywhere",  // utf-8, gbk and gb2312 in one stretch → gb2312
      "none",             // no charset= → the header's gbk
      "big5",             // big5 is none of the three → the header's big5
      "first-in-script",  // charset=utf-8 in a script before a meta naming gbk → utf-8
  };
  for (const char* name : pages) {
    SCOPED_TRACE(name);
    const std::u16string text =
        m_fetcher.FetchPageAuto(url(Service::Maker, std::string("/charset/") + name));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find(u"中文"), std::u16string::npos);
  }
}

TEST_F(PageFetcherTest, ErrorPageIsReturnedLikeAnyOther) {
  const std::string page = m_fetcher.FetchPage("utf-8", url(Service::Maker, "/fault/404"));
  EXPECT_NE(page.find(gbk("页面不存在")), std::string::npos);
  EXPECT_NE(m_fetcher.FetchPageAuto(url(Service::Maker, "/fault/404")).find(u"页面不存在"),
            std::u16string::npos);

  const std::string domainPage = m_fetcher.FetchPage(
      "gb2312", url(Service::BaiduSearch, "/s?wd=site%3A" + std::string(standin::kNotFoundDomain)));
  EXPECT_NE(domainPage.find(gbk("页面不存在")), std::string::npos);
  EXPECT_EQ(BaiduCount(domainPage), "X");
}

TEST_F(PageFetcherTest, FailedRequestsGiveEmptyText) {
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort()) + "/s?wd=x";
  const std::string resetPath = url(Service::Maker, "/fault/reset");
  const std::string resetDomain =
      url(Service::BaiduSearch, "/s?wd=site%3A" + std::string(standin::kResetDomain));
  const std::string huge = url(Service::Maker, "/fault/huge");  // 20 MiB, over the 16 MiB cap
  for (const std::string& target : {unreachable, resetPath, resetDomain, huge}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(m_fetcher.FetchPage("gb2312", target), "");
    EXPECT_EQ(m_fetcher.FetchPage("", target), "");
    EXPECT_EQ(m_fetcher.FetchPageAuto(target), u"");
  }
}

TEST_F(PageFetcherTest, TimeOutGivesEmptyText) {
  HttpClient::Limits limits;
  limits.connectTimeout = 300ms;
  limits.totalTimeout = 300ms;
  HttpClient http(limits);
  const PageFetcher fetcher(http);
  const std::string slow = url(Service::Maker, "/fault/slow?ms=5000");
  EXPECT_EQ(fetcher.FetchPage("utf-8", slow), "");
  EXPECT_EQ(fetcher.FetchPageAuto(slow), u"");
  // A held reply of a service route is reached the same way.
  s_server->holdReplies();
  EXPECT_EQ(fetcher.FetchPage("gb2312", url(Service::BaiduSearch,
                                            "/s?wd=site%3A" + std::string(standin::kHeldDomain))),
            "");
  s_server->releaseReplies();
}

TEST_F(PageFetcherTest, CancelFlagEndsARunningFetch) {
  std::atomic<bool> cancel{false};
  const PageFetcher fetcher(m_http, &cancel);
  const long before = s_server->requestCount(Service::Maker);
  auto result = std::async(std::launch::async, [&] {
    return fetcher.FetchPage("utf-8", url(Service::Maker, "/fault/slow?ms=60000"));
  });
  // Cancel only once the request is at the server, so the flag meets a running transfer.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (s_server->requestCount(Service::Maker) == before &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_GT(s_server->requestCount(Service::Maker), before);
  cancel = true;
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), "");
}

// Bytes that are not what the page declares decode with replacement characters, never a failure.
TEST_F(PageFetcherTest, MisdeclaredAndGarbageBodiesDecodeWithoutFailing) {
  const std::string wrong = url(Service::Maker, "/fault/wrongcharset");
  const std::string page = m_fetcher.FetchPage("utf-8", wrong);
  EXPECT_NE(page.find("<title>"), std::string::npos);
  EXPECT_EQ(page.find(gbk("编码错误")), std::string::npos);
  EXPECT_NE(page.find('?'), std::string::npos);
  const std::u16string wide = m_fetcher.FetchPageAuto(wrong);
  EXPECT_NE(wide.find(u"</html>"), std::u16string::npos);
  EXPECT_EQ(wide.find(u"编码错误"), std::u16string::npos);

  const std::string garbage =
      url(Service::BaiduSearch, "/s?wd=site%3A" + std::string(standin::kGarbageDomain));
  for (const char* charset : {"gb2312", "utf-8", ""}) {
    SCOPED_TRACE(charset);
    EXPECT_FALSE(m_fetcher.FetchPage(charset, garbage).empty());
  }
}

// The one-pass decode of gb2312 pages gives what decoding to wide text and narrowing it gives.
TEST_F(PageFetcherTest, OnePassGbkDecodeMatchesTheIconvPathOnTheStandinPages) {
  const std::string garbage = std::string(standin::kGarbageDomain);
  const std::string pages[] = {
      url(Service::BaiduSearch, "/s?wd=site%3Aexample.com"),
      url(Service::BaiduSearch, "/s?wd=site%3A" + garbage),
      url(Service::BaiduSearch, "/s?wd=%D6%D0%CE%C4"),
      url(Service::BaiduSearch, "/s?wd=site.kw.test"),
      url(Service::Maker, "/fault/wrongcharset"),
      url(Service::Maker, "/charset/gbk-quote"),
      url(Service::Maker, "/charset/big5"),
      url(Service::Maker, "/charset/utf8-and-gbk"),
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const HttpReply reply = m_http.get(page);
    ASSERT_FALSE(reply.body.empty());
    EXPECT_EQ(DecodeBody(reply.body, "gb2312"), decodeGbkThroughIconv(reply.body));
  }
}

// A short page holding one of the words, in UTF-8 or GBK, anywhere in it, a word of ASCII letters
// in any case; not a word cut short, nor a long page, nor a page when no words are given.
TEST(VerificationPage, FindsTheWordsInEitherEncoding) {
  const std::vector<std::string> words = {gbk("安全验证"), gbk("请输入验证码"), "captcha",
                                          "unusual traffic"};
  const std::string word = "请输入验证码";
  const std::string filler(600, 'x');
  std::string nearly = word;  // all but the byte before the last
  nearly[nearly.size() - 2] ^= 1;
  struct Case {
    std::string page;
    bool blocked;
  };
  const Case cases[] = {
      {word, true},
      {gbk(word), true},
      {filler + word, true},
      {gbk(word) + filler, true},
      {filler + gbk("<title>安全验证</title>") + filler, true},
      {"<p>Unusual Traffic from your network</p>", true},
      {"<div id=\"CAPTCHA\">", true},
      {filler + word.substr(3), false},
      {gbk(word).substr(0, gbk(word).size() - 1), false},
      {gbk("验证码") + filler, false},
      {filler + nearly, false},
      {std::string(40 * 1024, 'x') + word, false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isVerificationPage(c.page, words), c.blocked) << c.page.size();
    EXPECT_FALSE(isVerificationPage(c.page, {})) << c.page.size();
  }
}

TEST_F(PageFetcherTest, UnknownCharsetGivesEmptyText) {
  EXPECT_EQ(m_fetcher.FetchPage("no-such-charset", url(Service::Maker, "/fault/404")), "");
  EXPECT_EQ(DecodeBody("abc", "no-such-charset"), std::nullopt);
  EXPECT_EQ(DecodeBody(std::string("\xD6\xD0\xCE\xC4", 4), "gb2312"), gbk("中文"));
}

}  // namespace
}  // namespace veltor
