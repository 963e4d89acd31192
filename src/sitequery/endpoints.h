#pragma once

// The lookups of the site query, bound once at start to the service hosts, and the address
// prefixes of its services to which a domain is appended (for the addresses a click on a label
// opens). Both come from the service catalogue; never changed after the build.

#include "services/lookup.h"

#include <string>

namespace veltor {

class ServiceHosts;

struct SiteLookups {
  Lookup baiduSite{}, baiduSiteDay{}, baiduSiteWeek{}, baiduSiteMonth{}, baiduFirstResult{},
      baiduDomain{}, baiduSnapshot{};
  Lookup pageRank{}, googleSite{}, googleLink{};
  Lookup alexaRank{};
  Lookup yahooSite{};
  Lookup sogouRank{}, sogouSite{};
  Lookup sosoSite{}, sosoLink{};
  Lookup bingSite{};
  Lookup youdaoSite{}, youdaoLink{};
};

struct Endpoints {
  std::string BaiduSiteUrl;
  std::string BaiduSearchUrl;
  std::string BaiduDomainUrl;
  std::string GoogleSiteUrl;
  std::string GoogleLinkUrl;
  std::string YahooSiteUrl;
  std::string YahooLinkUrl;
  std::string SogouSiteUrl;
  std::string SogouLinkUrl;
  std::string SosoSiteUrl;
  std::string SosoLinkUrl;
  std::string BingSiteUrl;
  std::string BingLinkUrl;
  std::string YoudaoSiteUrl;
  std::string YoudaoLinkUrl;
  std::string AlexaDataUrl;
  std::string SogouRankUrl;
  std::string AlexaInfoUrl;
  // Host of the PageRank toolbar service; PageRankUrl adds path, query and check value.
  std::string PageRankHost;

  SiteLookups lookups;

  static Endpoints build(const ServiceHosts& hosts);
  // Starts reading the catalogue files build() reads, beside what the caller sets up meanwhile.
  static void readAhead(const ServiceHosts& hosts);
};

}  // namespace veltor
