#include "sitequery/endpoints.h"

#include "core/service_hosts.h"

namespace veltor {

Endpoints Endpoints::build(const ServiceHosts& hosts) {
  const std::string baidu = hosts.base("BaiduSearch");
  const std::string google = hosts.base("GoogleSearch");
  const std::string sogou = hosts.base("SogouSearch");
  const std::string soso = hosts.base("SosoSearch");
  const std::string bing = hosts.base("BingSearch");
  const std::string youdao = hosts.base("YoudaoSearch");
  Endpoints e;
  e.BaiduSiteUrl = baidu + "/s?wd=site%3A";
  e.BaiduSearchUrl = baidu + "/s?wd=";
  e.BaiduDomainUrl = baidu + "/s?wd=domain%3A";
  e.GoogleSiteUrl = google + "/search?hl=zh-CN&q=site%3A";
  e.GoogleLinkUrl = google + "/search?hl=zh-CN&q=link%3A";
  e.YahooSiteUrl = hosts.base("YahooSearch") + "/s?q=site%3A";
  e.YahooLinkUrl = hosts.base("YahooExplorer") + "/search?bwm=i&p=";
  e.SogouSiteUrl = sogou + "/web?query=site%3A";
  e.SogouLinkUrl = sogou + "/web?query=link%3A";
  e.SosoSiteUrl = soso + "/q?w=site%3A";
  e.SosoLinkUrl = soso + "/q?w=link%3A";
  e.BingSiteUrl = bing + "/search?q=site%3A";
  e.BingLinkUrl = bing + "/search?q=link%3A";
  e.YoudaoSiteUrl = youdao + "/search?q=site%3A";
  e.YoudaoLinkUrl = youdao + "/search?q=inlink%3A";
  e.AlexaDataUrl = hosts.base("AlexaData") + "/data/?cli=10&dat=snba&ver=7.0&url=";
  e.SogouRankUrl = hosts.base("SogouRank") + "/sogourank.php?ur=";
  e.AlexaInfoUrl = hosts.base("AlexaSite") + "/siteinfo/";
  e.PageRankHost = hosts.base("PageRank");
  return e;
}

}  // namespace veltor
