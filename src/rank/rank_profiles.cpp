#include "rank/rank_profiles.h"

#include "core/service_hosts.h"
#include "fetch/extract.h"
#include "platform/charset.h"

namespace veltor {

const std::vector<RankProfile>& rankProfiles() {
  static const std::vector<RankProfile> profiles = {
      {RankEngine::Baidu, "bd", "kwp_bd", BaiduColumn, 0, "BaiduSearch",
       "/s?rn=100&q1=", "/s?rn=100&pn=100&q1=", "gb2312",
       R"(<table cellpadding="0" cellspacing="0"(.|\n)*?target="_blank">)", false},
      {RankEngine::Yahoo, "yh", "kwp_yh", YahooColumn, 0, "YahooSearch", "/s?pid=hp&v=web&b=0&p=",
       "/s?pid=hp&v=web&b=10&p=", "utf-8", R"(<h3><a(.|\n)*?target="_blank")", false},
      {RankEngine::Sogou, "sg", "kwp_sg", SogouColumn, 0, "SogouSearch",
       "/web?num=100&page=1&query=", "/web?num=100&page=2&query=", "gb2312",
       gbk(R"(<div class="rb">(.|\n)*?预览</a>)"), false},
      {RankEngine::Soso, "ss", "kwp_ss", SosoColumn, 0, "SosoSearch",
       "/q?w=", "/q?pg=2&w=", "gb2312", R"(<h3><a href=(.|\n)*?<\/h3>)", false},
      {RankEngine::Google, "gg", "kwp_gg", GoogleColumn, 1, "GoogleSearch",
       "/search?hl=zh-CN&num=100&q=", "/search?hl=zh-CN&num=100&start=100&q=", "utf-8",
       R"(<cite>.*?</cite>)", false},
      {RankEngine::Bing, "by", "kwp_by", BingColumn, 1, "BingSearch", "/search?q=", "", "utf-8",
       R"(<h3>(.*?)</h3></div>)", true},
      {RankEngine::Youdao, "yd", "kwp_yd", YoudaoColumn, 1, "YoudaoSearch", "/search?q=",
       "/search?start=10&q=", "utf-8", gbk(R"(<span class="l">(.|\n)*?预览</a></span>)"), false},
  };
  return profiles;
}

const RankProfile& rankProfile(RankEngine engine) {
  for (const auto& profile : rankProfiles())
    if (profile.engine == engine) return profile;
  return rankProfiles().front();
}

RankPages rankPageUrls(const RankProfile& profile, std::string_view base,
                       std::string_view keyword) {
  const std::string wire =
      profile.utf8Keyword ? PercentEncode(narrowToUtf8(keyword)) : std::string(keyword);
  RankPages pages;
  pages.first = std::string(base) + profile.firstPath + wire;
  if (!profile.secondPath.empty()) pages.second = std::string(base) + profile.secondPath + wire;
  return pages;
}

std::array<RankLookups, kRankEngineCount> rankLookups(const ServiceHosts& hosts) {
  // The catalogue's file of each engine, in RankEngine order.
  static constexpr std::array<std::string_view, kRankEngineCount> kServices = {
      "baidu", "google", "yahoo", "sogou", "soso", "bing", "youdao"};
  std::array<RankLookups, kRankEngineCount> lookups;
  for (const auto& profile : rankProfiles()) {
    const std::string service(kServices[static_cast<std::size_t>(profile.engine)]);
    RankLookups& l = lookups[static_cast<std::size_t>(profile.engine)];
    l.first = Lookup(hosts, service + ".results");
    if (!profile.secondPath.empty()) l.second = Lookup(hosts, service + ".results2");
  }
  return lookups;
}

RankHosts rankHosts(const ServiceHosts& hosts) {
  RankHosts bases;
  for (const auto& profile : rankProfiles())
    bases[static_cast<std::size_t>(profile.engine)] = hosts.base(profile.serviceKind);
  return bases;
}

}  // namespace veltor
