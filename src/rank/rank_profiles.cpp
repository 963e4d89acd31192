#include "rank/rank_profiles.h"

#include "services/service_hosts.h"

namespace veltor {

const std::vector<RankProfile>& rankProfiles() {
  static const std::vector<RankProfile> profiles = {
      {RankEngine::Baidu, "bd", "kwp_bd", BaiduColumn, 0, "baidu"},
      {RankEngine::Yahoo, "yh", "kwp_yh", YahooColumn, 0, "yahoo"},
      {RankEngine::Sogou, "sg", "kwp_sg", SogouColumn, 0, "sogou"},
      {RankEngine::Soso, "ss", "kwp_ss", SosoColumn, 0, "soso"},
      {RankEngine::Google, "gg", "kwp_gg", GoogleColumn, 1, "google"},
      {RankEngine::Bing, "by", "kwp_by", BingColumn, 1, "bing"},
      {RankEngine::Youdao, "yd", "kwp_yd", YoudaoColumn, 1, "youdao"},
  };
  return profiles;
}

const RankProfile& rankProfile(RankEngine engine) {
  for (const auto& profile : rankProfiles())
    if (profile.engine == engine) return profile;
  return rankProfiles().front();
}

std::array<RankLookups, kRankEngineCount> rankLookups(const ServiceHosts& hosts) {
  std::array<RankLookups, kRankEngineCount> lookups;
  for (const auto& profile : rankProfiles()) {
    RankLookups& l = lookups[static_cast<std::size_t>(profile.engine)];
    l.first = Lookup(hosts, profile.service + ".results");
    const std::string second = profile.service + ".results2";
    if (hosts.catalogue().find(second)) l.second = Lookup(hosts, second);
  }
  return lookups;
}

}  // namespace veltor
