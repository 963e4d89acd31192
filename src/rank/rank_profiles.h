#pragma once

// The seven engines of the keyword ranking: which worker asks each, the grid column it fills, its
// switch and code, and the catalogue file whose "results" (and, for a two-page engine, "results2")
// entries hold its result pages, their charset and the pattern of one result entry. Plain C++.

#include "services/lookup.h"
#include "store/recorded.h"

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
  std::string code;          // "bd": the veltor-cli name and the JSON key
  std::string switchName;    // "kwp_bd"
  int column;                // RankColumn
  int worker;                // 0 the first worker, 1 the second
  std::string service;       // the catalogue's file of the engine ("baidu")
  std::string_view caption;  // what its recorded value is ("position on Baidu")
};

// In table order: Baidu, Yahoo, Sogou, Soso (first worker), Google, Bing, Youdao (second worker).
const std::vector<RankProfile>& rankProfiles();
const RankProfile& rankProfile(RankEngine engine);
// The lookup PROFILE's positions are recorded as in Veltor.db ("rank.bd").
std::string recordedLookup(const RankProfile& profile);

// What the ranking records in Veltor.db: each engine's recordedLookup, in the grid's column order.
const RecordedRun& rankRecords();
namespace rank {
// The feature's declaration for the app (app::recordedRuns()).
RecordedRuns recordedRuns();
}  // namespace rank

// The catalogue's ranking lookups of one engine: its first result page and, when the catalogue has
// one, its second ("baidu.results", "baidu.results2"). The first one's "browse" page is the one a
// double click opens.
struct RankLookups {
  Lookup first;
  std::optional<Lookup> second;
};
// Those of the seven engines, indexed by RankEngine.
std::array<RankLookups, kRankEngineCount> rankLookups(const ServiceHosts& hosts);

}  // namespace veltor
