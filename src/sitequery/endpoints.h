#pragma once

// The endpoint table: the address prefixes of the search services to which a domain (or search
// text) is appended unchanged. Filled once at start from the service hosts and never changed.

#include <string>

namespace veltor {

class ServiceHosts;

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

  static Endpoints build(const ServiceHosts& hosts);
};

}  // namespace veltor
