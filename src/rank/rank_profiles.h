#pragma once

// The seven search profiles of the keyword ranking: which worker asks the engine, the grid column
// it fills, its two result pages, the charset and the pattern of one result entry. The friendly
// link check uses the Baidu profile for its ranking column. Plain C++.

#include "services/lookup.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class ServiceHosts;

// The engines in the order of their switches kwp_bd … kwp_yd (and of the KeywordRank keys).
enum class RankEngine { Baidu, Google, Yahoo, Sogou, Soso, Bing, Youdao };
inline constexpr std::size_t kRankEngineCount = 7;
using RankSwitches = std::array<bool, kRankEngineCount>;

// The columns of KwpGrid.
enum RankColumn {
  DomainColumn = 0,
  KeywordColumn = 1,
  BaiduColumn = 2,
  GoogleColumn = 3,
  YahooColumn = 4,
  SogouColumn = 5,
  SosoColumn = 6,
  BingColumn = 7,
  YoudaoColumn = 8,
  RankColumnCount = 9
};

struct RankProfile {
  RankEngine engine;
  std::string code;         // "bd": the veltor-cli name and the JSON key
  std::string switchName;   // "kwp_bd"
  int column;               // RankColumn
  int worker;               // 0 the first worker, 1 the second
  std::string serviceKind;  // the Services.ini key of its host
  std::string firstPath;    // path and query to which the keyword is appended
  std::string secondPath;   // empty: one page only
  std::string charset;
  std::string entryPattern;  // narrow text
  bool utf8Keyword;          // the keyword goes out as percent-encoded UTF-8
};

// In table order: Baidu, Yahoo, Sogou, Soso (first worker), Google, Bing, Youdao (second worker).
const std::vector<RankProfile>& rankProfiles();
const RankProfile& rankProfile(RankEngine engine);

// The two result page addresses of PROFILE on the service at BASE for KEYWORD (narrow, as typed);
// SECOND is empty for a one-page engine.
struct RankPages {
  std::string first;
  std::string second;
};
RankPages rankPageUrls(const RankProfile& profile, std::string_view base, std::string_view keyword);

// The catalogue's ranking lookups of one engine: its first result page and, for a two-page engine,
// its second ("baidu.results", "baidu.results2").
struct RankLookups {
  Lookup first;
  std::optional<Lookup> second;
};
// Those of the seven engines, indexed by RankEngine.
std::array<RankLookups, kRankEngineCount> rankLookups(const ServiceHosts& hosts);

// The base addresses of the seven engines, indexed by RankEngine.
using RankHosts = std::array<std::string, kRankEngineCount>;
RankHosts rankHosts(const ServiceHosts& hosts);

}  // namespace veltor
