/*
 * Binds each named lookup of the site query to the service hosts and derives the address prefixes
 * its labels open. One table of names and member pointers drives both functions: readAhead passes
 * the same names to the catalogue so it can start reading early, and build fills SiteLookups from
 * the table. build then reads every prefix by asking a lookup for the request of an empty domain.
 */
#include "sitequery/endpoints.h"

#include "services/service_hosts.h"

#include <string>
#include <utility>
#include <vector>

namespace veltor {

namespace {

// The query's lookups, each with the member that holds it.
constexpr std::pair<const char*, Lookup SiteLookups::*> kSiteLookups[] = {
    {"baidu.site", &SiteLookups::baiduSite},
    {"baidu.site_day", &SiteLookups::baiduSiteDay},
    {"baidu.site_week", &SiteLookups::baiduSiteWeek},
    {"baidu.site_month", &SiteLookups::baiduSiteMonth},
    {"baidu.first_result", &SiteLookups::baiduFirstResult},
    {"baidu.domain", &SiteLookups::baiduDomain},
    {"baidu.snapshot", &SiteLookups::baiduSnapshot},
    {"pagerank.rank", &SiteLookups::pageRank},
    {"google.site", &SiteLookups::googleSite},
    {"google.link", &SiteLookups::googleLink},
    {"alexa.rank", &SiteLookups::alexaRank},
    {"yahoo.site", &SiteLookups::yahooSite},
    {"sogou.rank", &SiteLookups::sogouRank},
    {"sogou.site", &SiteLookups::sogouSite},
    {"soso.site", &SiteLookups::sosoSite},
    {"soso.link", &SiteLookups::sosoLink},
    {"bing.site", &SiteLookups::bingSite},
    {"youdao.site", &SiteLookups::youdaoSite},
    {"youdao.link", &SiteLookups::youdaoLink},
};

}  // namespace

void Endpoints::readAhead(const ServiceHosts& hosts) {
  std::vector<std::string> names;
  // Only the table's names are passed here, so yahoo.link, sogou.link, bing.link and
  // alexa.siteinfo, which build binds on the spot, are not among them.
  for (const auto& [name, member] : kSiteLookups) names.emplace_back(name);
  hosts.catalogue().readAhead(std::move(names));
}

Endpoints Endpoints::build(const ServiceHosts& hosts) {
  SiteLookups l;
  // l.*member assigns through the member pointer, so a new lookup needs only a table row and a
  // SiteLookups field.
  for (const auto& [name, member] : kSiteLookups) l.*member = Lookup(hosts, name);

  // The catalogue's requests end with the domain, so the request for an empty one is the prefix.
  const LookupInput none;
  Endpoints e;
  e.BaiduSiteUrl = l.baiduSite.url(none);
  e.BaiduSearchUrl = l.baiduSnapshot.url(none);
  e.BaiduDomainUrl = l.baiduDomain.url(none);
  e.GoogleSiteUrl = l.googleSite.url(none);
  e.GoogleLinkUrl = l.googleLink.url(none);
  e.YahooSiteUrl = l.yahooSite.url(none);
  // yahoo.link has no field in SiteLookups; it is bound only for this prefix and then dropped, as
  // are sogou.link, bing.link and alexa.siteinfo below.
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
  // When the catalogue has no pageRank entry, the literal "PageRank" is passed to hosts.base as
  // the host key.
  e.PageRankHost = hosts.base(l.pageRank.entry() ? l.pageRank.entry()->hostKey : "PageRank");
  // Moved only after every url() call above has read from l.
  e.lookups = std::move(l);
  return e;
}

}  // namespace veltor
