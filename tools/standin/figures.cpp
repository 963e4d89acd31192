/*
 * Derives a fixed set of search-engine figures for a domain from the 64-bit FNV-1a hash of its
 * bare form, so the same domain always gets the same figures. Each figure draws its own salted
 * value through mix, and counts go through spreadCount. A few chosen domain names override the
 * rank values. The file also formats counts with thousands separators and names the hosts of
 * ranked results.
 */
#include "figures.h"

#include "platform/fnv1a.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace standin {

namespace {

// splitmix64 finaliser: spreads one hash into independent-looking values per figure.
std::uint64_t mix(std::uint64_t seed, std::uint64_t salt) {
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (salt + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A count spread over magnitudes 1 .. 4,999,999 so small sites and big ones both occur.
long long spreadCount(std::uint64_t seed, std::uint64_t salt) {
  const std::uint64_t r = mix(seed, salt);
  // r % 7 picks the magnitude: with 3, base is 1000 and the count falls in 1000..4999, since the
  // offset added below stays under 4 * base.
  const int digits = static_cast<int>(r % 7);  // 10^0 .. 10^6
  long long base = 1;
  for (int i = 0; i < digits; ++i) base *= 10;
  const auto span = static_cast<std::uint64_t>(4 * base);
  return base + static_cast<long long>((r >> 8) % span);
}

// N when DOMAIN is exactly PREFIX + N + ".test" with N in 0..10.
int pinnedRank(std::string_view domain, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".test";
  // The length test rejects a name with no digits: "pr.test" has 7 characters, which is not more
  // than 2 + 5.
  if (domain.size() <= prefix.size() + kSuffix.size() || !domain.starts_with(prefix) ||
      !domain.ends_with(kSuffix))
    return -1;
  const std::string_view digits =
      domain.substr(prefix.size(), domain.size() - prefix.size() - kSuffix.size());
  int value = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars must consume every digit, so "pr1x.test" stops early and fails; "pr11.test" exceeds
  // 10. Both give -1.
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 0 || value > 10)
    return -1;
  return value;
}

}  // namespace

std::uint64_t stableHash(std::string_view text) { return veltor::fnv1a64(text); }

std::string withThousands(long long value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  // "1234567" has 7 digits, so the lead group is "1" and the loop adds ",234" and ",567"; 6 digits
  // give a lead of 3.
  const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, lead);
  for (std::size_t i = lead; i < digits.size(); i += 3) {
    out += ',';
    out.append(digits, i, 3);
  }
  return negative ? "-" + out : out;
}

std::string_view bareDomain(std::string_view asked) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (asked.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), asked.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      asked.remove_prefix(scheme.size());
      break;
    }
  }
  while (!asked.empty() && asked.back() == '/') asked.remove_suffix(1);
  if (asked.starts_with("www.")) asked.remove_prefix(4);
  return asked;
}

SiteFigures siteFigures(std::string_view asked) {
  const std::string_view domain = bareDomain(asked);
  const std::uint64_t h = stableHash(domain);
  SiteFigures f;
  f.baiduSite = spreadCount(h, 1);
  f.baiduDomain = spreadCount(h, 2);
  // Recent inclusion is a share of the whole, growing from day to month.
  f.baiduMonth = f.baiduSite * static_cast<long long>(mix(h, 3) % 31) / 100;
  // Each step keeps at most a fixed share of the one before, with truncation: site 2000 with
  // factors 25, 50 and 10 gives month 500, week 250 and day 25.
  f.baiduWeek = f.baiduMonth * static_cast<long long>(mix(h, 4) % 61) / 100;
  f.baiduDay = f.baiduWeek * static_cast<long long>(mix(h, 5) % 41) / 100;
  f.baiduHomeFirst = mix(h, 6) % 5 != 0 && !domain.starts_with("nothome.");
  const std::uint64_t date = mix(h, 7);
  f.baiduSnapshot =
      "2012-" + std::to_string(1 + date % 12) + "-" + std::to_string(1 + (date >> 8) % 28);
  f.googleSite = spreadCount(h, 8);
  f.googleLink = spreadCount(h, 9);
  const int pr = pinnedRank(domain, "pr");
  f.pageRank = pr >= 0 ? pr : static_cast<int>(mix(h, 10) % 11);
  f.yahooSite = spreadCount(h, 11);
  f.sogouSite = spreadCount(h, 12);
  const int sg = pinnedRank(domain, "sg");
  f.sogouRank = sg >= 0 ? sg : static_cast<int>(mix(h, 13) % 11);
  f.sosoSite = spreadCount(h, 14);
  f.sosoLink = spreadCount(h, 15);
  f.bingSite = spreadCount(h, 16);
  f.youdaoSite = spreadCount(h, 17);
  f.youdaoLink = spreadCount(h, 18);
  f.alexaRank = 1 + static_cast<long long>(mix(h, 19) % 9'999'999);
  const std::uint64_t forms = mix(h, 20);
  // Bit 0 sets the Baidu form for half of domains; bits 1-2 and bits 3-4 set the two Google forms
  // independently.
  f.baiduResultForm = (forms & 1) != 0;
  f.googleObtainForm = (forms & 6) == 6;  // one domain in four
  f.googleLinkForm = (forms & 24) == 24;
  return f;
}

std::string rankHost(int position) { return "at" + std::to_string(position) + ".rank.test"; }

}  // namespace standin
