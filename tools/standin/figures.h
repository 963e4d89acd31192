#pragma once

// The deterministic figures the stand-in reports for a domain. Tests compute their expectations
// from the same functions.

#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

struct SiteFigures {
  long long baiduSite = 0;      // site: count
  long long baiduDomain = 0;    // domain: count
  long long baiduDay = 0;       // site: count with lm=1
  long long baiduWeek = 0;      // lm=7
  long long baiduMonth = 0;     // lm=30
  bool baiduHomeFirst = false;  // the first site: result is the home page "<domain>/"
  std::string baiduSnapshot;    // snapshot date of the home page, "yyyy-m-d"
  long long googleSite = 0;
  long long googleLink = 0;
  int pageRank = 0;  // 0..10
  long long yahooSite = 0;
  long long sogouSite = 0;
  int sogouRank = 0;  // 0..10
  long long sosoSite = 0;
  long long sosoLink = 0;
  long long bingSite = 0;
  long long youdaoSite = 0;
  long long youdaoLink = 0;
  long long alexaRank = 0;

  // Which of the count wordings a page uses, so tests can pick domains that exercise each form.
  bool baiduResultForm = false;  // "找到相关结果数约N个" instead of "找到相关网页约N篇"
  bool googleObtainForm = false;  // site: page says "获得约 N 条结果" instead of "找到约 N 条结果"
  bool googleLinkForm = false;  // link: page says "约有 N 条链接到" instead of "找到约 N 条结果"
};

// The site an address names, as the real services read it: "http://www.a.com/" is "a.com".
std::string_view bareDomain(std::string_view asked);

// Figures for DOMAIN (lower-cased narrow text as the program sends it), an address with a scheme,
// "www." or a trailing slash giving its bare domain's. Stable across runs.
// Chosen domains pin some values: "prN.test" (N 0..10) has PageRank N, "sgN.test" Sogou rank N,
// and a domain starting with "nothome." never has its home page first on Baidu.
SiteFigures siteFigures(std::string_view domain);

// 64-bit FNV-1a of TEXT, the seed of every figure.
std::uint64_t stableHash(std::string_view text);

// "1,234,567": the count as the engines print it.
std::string withThousands(long long value);

// Domains that select a fault in every service route of the site query:
inline constexpr std::string_view kHeldDomain = "held.fault.test";          // held until released
inline constexpr std::string_view kNotFoundDomain = "notfound.fault.test";  // 404 page, no markers
inline constexpr std::string_view kResetDomain = "reset.fault.test";  // connection closed, no reply
inline constexpr std::string_view kGarbageDomain = "garbage.fault.test";  // random bytes, 200
inline constexpr std::string_view kNoMarkerDomain =
    "nomarker.fault.test";  // normal page without markers
inline constexpr std::string_view kBlockedDomain =
    "captcha.fault.test";  // a short verification page instead of the result page
// The service's own "no result" page (the notice each service prints when it has nothing).
inline constexpr std::string_view kNoResultDomain = "noresult.fault.test";
// The key the Sogou rank's JSON answer (/api/rank, the catalogue's JSON example) takes, in its
// "key" query parameter or its X-Api-Key header; any other key is refused with 401.
inline constexpr std::string_view kApiKey = "demo-key-2024";
// The Sogou rank reply holds the record separator, a line break and control bytes.
inline constexpr std::string_view kSeparatorDomain = "separator.fault.test";

// The keyword ranking's result pages (every engine). Entry I of an engine's result list, counted
// as the engine counts (page 2 of a 100-entry list starts at 101, of a 10-entry list at 11), names
// the host rankHost(I) = "atI.rank.test", so "at3.rank.test" stands third for every keyword. The
// engines bold the keyword where the host holds it ("at3.<b>rank</b>.test" for the keyword
// "rank") and link through their own redirects, so the host appears only in that form.
std::string rankHost(int position);
// Keywords that select special pages:
inline constexpr std::string_view kRankShortKeyword = "short";        // page 1 holds 3 entries less
inline constexpr std::string_view kRankFaultKeyword = "fault";        // connection closed, no reply
inline constexpr std::string_view kRankBlockedKeyword = "captcha";    // a verification page
inline constexpr std::string_view kRankNoResultKeyword = "noresult";  // the "no result" page

}  // namespace standin
