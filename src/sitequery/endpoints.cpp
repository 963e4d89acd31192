#include "sitequery/endpoints.h"

#include "core/service_hosts.h"

namespace veltor {

void Endpoints::readAhead(const ServiceHosts& hosts) {
  // Largest first: the other files are read by then, on either thread.
  hosts.catalogue().readAhead({"baidu.site", "google.site", "yahoo.site", "sogou.site", "soso.site",
                               "youdao.site", "bing.site", "alexa.rank", "pagerank.rank"});
}

Endpoints Endpoints::build(const ServiceHosts& hosts) {
  SiteLookups l;
  l.baiduSite = Lookup(hosts, "baidu.site");
  l.baiduSiteDay = Lookup(hosts, "baidu.site_day");
  l.baiduSiteWeek = Lookup(hosts, "baidu.site_week");
  l.baiduSiteMonth = Lookup(hosts, "baidu.site_month");
  l.baiduFirstResult = Lookup(hosts, "baidu.first_result");
  l.baiduDomain = Lookup(hosts, "baidu.domain");
  l.baiduSnapshot = Lookup(hosts, "baidu.snapshot");
  l.pageRank = Lookup(hosts, "pagerank.rank");
  l.googleSite = Lookup(hosts, "google.site");
  l.googleLink = Lookup(hosts, "google.link");
  l.alexaRank = Lookup(hosts, "alexa.rank");
  l.yahooSite = Lookup(hosts, "yahoo.site");
  l.sogouRank = Lookup(hosts, "sogou.rank");
  l.sogouSite = Lookup(hosts, "sogou.site");
  l.sosoSite = Lookup(hosts, "soso.site");
  l.sosoLink = Lookup(hosts, "soso.link");
  l.bingSite = Lookup(hosts, "bing.site");
  l.youdaoSite = Lookup(hosts, "youdao.site");
  l.youdaoLink = Lookup(hosts, "youdao.link");

  // The catalogue's requests end with the domain, so the request for an empty one is the prefix.
  const LookupInput none;
  Endpoints e;
  e.BaiduSiteUrl = l.baiduSite.url(none);
  e.BaiduSearchUrl = l.baiduSnapshot.url(none);
  e.BaiduDomainUrl = l.baiduDomain.url(none);
  e.GoogleSiteUrl = l.googleSite.url(none);
  e.GoogleLinkUrl = l.googleLink.url(none);
  e.YahooSiteUrl = l.yahooSite.url(none);
  e.YahooLinkUrl = Lookup(hosts, "yahoo.link").url(none);
  e.SogouSiteUrl = l.sogouSite.url(none);
  e.SogouLinkUrl = Lookup(hosts, "sogou.link").url(none);
  e.SosoSiteUrl = l.sosoSite.url(none);
  e.SosoLinkUrl = l.sosoLink.url(none);
  e.BingSiteUrl = l.bingSite.url(none);
  e.BingLinkUrl = Lookup(hosts, "bing.link").url(none);
  e.YoudaoSiteUrl = l.youdaoSite.url(none);
  e.YoudaoLinkUrl = l.youdaoLink.url(none);
  e.AlexaDataUrl = l.alexaRank.url(none);
  e.SogouRankUrl = l.sogouRank.url(none);
  e.AlexaInfoUrl = Lookup(hosts, "alexa.siteinfo").url(none);
  e.PageRankHost = hosts.base(l.pageRank.entry() ? l.pageRank.entry()->hostKey : "PageRank");
  e.lookups = std::move(l);
  return e;
}

}  // namespace veltor
