/*
 * Holds the one table of the seven ranking engines and derives from it everything keyed by engine:
 * a profile found by engine or code, the host lookups each engine searches through, and the
 * recorded run with one lookup per engine. The tables are built once, on first use, in
 * function-local statics.
 */
#include "rank/rank_profiles.h"

#include "services/service_hosts.h"

#include <algorithm>

namespace veltor {

const std::vector<RankProfile>& rankProfiles() {
  // The order here follows neither the enum nor the grid, so rankLookups indexes by engine and
  // rankRecords sorts by column.
  static const std::vector<RankProfile> profiles = {
      {RankEngine::Baidu, "bd", "kwp_bd", BaiduColumn, 0, "baidu", "position on Baidu"},
      {RankEngine::Yahoo, "yh", "kwp_yh", YahooColumn, 0, "yahoo", "position on Yahoo"},
      {RankEngine::Sogou, "sg", "kwp_sg", SogouColumn, 0, "sogou", "position on Sogou"},
      {RankEngine::Soso, "ss", "kwp_ss", SosoColumn, 0, "soso", "position on Soso"},
      {RankEngine::Google, "gg", "kwp_gg", GoogleColumn, 1, "google", "position on Google"},
      {RankEngine::Bing, "by", "kwp_by", BingColumn, 1, "bing", "position on Bing"},
      {RankEngine::Youdao, "yd", "kwp_yd", YoudaoColumn, 1, "youdao", "position on Youdao"},
  };
  return profiles;
}

namespace {

const RankProfile& rankProfileOf(std::string_view code) {
  for (const auto& profile : rankProfiles())
    if (profile.code == code) return profile;
  // An unknown code falls back to the first profile, Baidu, instead of failing.
  return rankProfiles().front();
}

}  // namespace

const RankProfile& rankProfile(RankEngine engine) {
  for (const auto& profile : rankProfiles())
    if (profile.engine == engine) return profile;
  return rankProfiles().front();
}

// For example, the Baidu profile gives "rank.bd".
std::string recordedLookup(const RankProfile& profile) { return "rank." + profile.code; }

std::array<RankLookups, kRankEngineCount> rankLookups(const ServiceHosts& hosts) {
  std::array<RankLookups, kRankEngineCount> lookups;
  for (const auto& profile : rankProfiles()) {
    RankLookups& l = lookups[static_cast<std::size_t>(profile.engine)];
    l.first = Lookup(hosts, profile.service + ".results");
    const std::string second = profile.service + ".results2";
    // The second page's lookup is set only when the catalogue has "<service>.results2", for
    // example "baidu.results2"; otherwise second stays as the array built it.
    if (hosts.catalogue().find(second)) l.second = Lookup(hosts, second);
  }
  return lookups;
}

const RecordedRun& rankRecords() {
  // names[i] is built from profile i, and the loop below pairs them by that same index.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const RankProfile& profile : rankProfiles()) all.push_back(recordedLookup(profile));
    return all;
  }();
  static const RecordedRun run = [] {
    RecordedRun r{"rank", {}};
    for (std::size_t i = 0; i < rankProfiles().size(); ++i) {
      const RankProfile& profile = rankProfiles()[i];
      r.lookups.push_back({names[i], profile.caption, RecordedKind::Rank, profile.code});
    }
    // In the grid's column order.
    std::sort(r.lookups.begin(), r.lookups.end(), [](const auto& a, const auto& b) {
      return rankProfileOf(a.engine).column < rankProfileOf(b.engine).column;
    });
    return r;
  }();
  return run;
}

namespace rank {
RecordedRuns recordedRuns() { return {rankRecords()}; }
}  // namespace rank

}  // namespace veltor
