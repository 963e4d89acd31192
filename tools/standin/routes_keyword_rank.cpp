// The result pages the keyword ranking reads: long result lists of the seven web search engines,
// each entry in the mark-up its engine's entry pattern matches. They share paths with the pages
// of the site query and are told apart by their queries (figures.h has the layout).

#include <charconv>

#include "figures.h"
#include "platform/charset.h"
#include "routes.h"

namespace standin::detail {

namespace {

struct RankQuery {
  std::string keyword;  // narrow text
  int page = 1;         // 1 or 2
};

int intParam(const httplib::Request& req, const char* name) {
  const std::string text = param(req, name);
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The site query asks these engines with an operator ("site:", "link:", "inlink:"); a ranking
// request is a plain keyword.
bool plainKeyword(std::string_view value) {
  for (std::string_view op : {"site:", "link:", "inlink:", "domain:", "info:"})
    if (value.starts_with(op)) return false;
  return true;
}

// Whether REQ is a ranking request of SERVICE, and which page of which keyword it asks for.
bool rankQuery(Service service, const httplib::Request& req, RankQuery& query) {
  switch (service) {
    case Service::BaiduSearch:
      if (!req.has_param("q1")) return false;
      query = {param(req, "q1"), intParam(req, "pn") >= 100 ? 2 : 1};
      return true;
    case Service::YahooSearch:
      if (!req.has_param("p")) return false;
      query = {param(req, "p"), intParam(req, "b") >= 10 ? 2 : 1};
      return true;
    case Service::SogouSearch:
      if (!req.has_param("num")) return false;
      query = {param(req, "query"), intParam(req, "page") >= 2 ? 2 : 1};
      return true;
    case Service::GoogleSearch:
      if (!req.has_param("num")) return false;
      query = {param(req, "q"), intParam(req, "start") >= 100 ? 2 : 1};
      return true;
    case Service::SosoSearch:
      if (!plainKeyword(param(req, "w"))) return false;
      query = {param(req, "w"), intParam(req, "pg") >= 2 ? 2 : 1};
      return true;
    case Service::BingSearch:
      if (!plainKeyword(param(req, "q"))) return false;
      // Bing's keyword arrives in UTF-8.
      query = {veltor::utf8ToNarrow(param(req, "q")), 1};
      return true;
    case Service::YoudaoSearch:
      if (!plainKeyword(param(req, "q"))) return false;
      query = {param(req, "q"), intParam(req, "start") >= 10 ? 2 : 1};
      return true;
    default:
      return false;
  }
}

// HOST as the engine shows it: every occurrence of KEYWORD (ASCII letters without regard to case)
// in bold.
std::string shownHost(const std::string& host, std::string_view keyword) {
  if (keyword.empty() || keyword.size() > host.size()) return host;
  const std::string lowHost = veltor::asciiLower(host);
  const std::string lowKeyword = veltor::asciiLower(keyword);
  std::string shown;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = lowHost.find(lowKeyword, pos);
    if (hit == std::string::npos) break;
    shown += host.substr(pos, hit - pos) + "<b>" + host.substr(hit, keyword.size()) + "</b>";
    pos = hit + keyword.size();
  }
  return shown + host.substr(pos);
}

// One result entry at POSITION in the mark-up of SERVICE; HOST is already in its shown form.
std::string rankEntry(Service service, int position, const std::string& host) {
  const std::string n = std::to_string(position);
  const std::string title = narrowText("站内页面 - 欢迎光临");
  const std::string abstract = "<p>" + narrowText("网站介绍与最新动态。") + "</p>";
  switch (service) {
    case Service::BaiduSearch:
      return "<table cellpadding=\"0\" cellspacing=\"0\" class=\"result\" id=\"" + n +
             "\"><tr><td class=\"f\">\n<span class=\"g\">" + host +
             "/ 12K</span>\n<h3 class=\"t\"><a href=\"/link?id=" + n + "\" target=\"_blank\">" +
             title + "</a></h3></td></tr></table><br>\n";
    case Service::YahooSearch:
      return "<li><h3><a class=\"title\" href=\"/r/" + n + "\">" + title +
             "</a></h3>\n<div class=\"url\">" + host + "/</div><a class=\"cache\" href=\"/cache/" +
             n + "\" target=\"_blank\">" + narrowText("快照") + "</a></li>\n";
    case Service::SogouSearch:
      return "<div class=\"rb\"><h3><a href=\"/link?id=" + n + "\">" + title + "</a></h3>\n" +
             abstract + "<cite>" + host + "/</cite> - <a href=\"/snapshot?id=" + n + "\">" +
             narrowText("预览") + "</a></div>\n";
    case Service::SosoSearch:
      return "<li><h3><a href=\"/r?id=" + n + "\">" + host + " " + title + "</a></h3>" + abstract +
             "</li>\n";
    case Service::GoogleSearch:
      return "<li class=\"g\"><h3 class=\"r\"><a href=\"/url?id=" + n + "\">" + title +
             "</a></h3><div class=\"s\"><cite>" + host + "/</cite></div>" + abstract + "</li>\n";
    case Service::BingSearch:
      return "<li class=\"b_algo\"><div class=\"sb_tlst\"><h3><a href=\"/ck?id=" + n + "\">" +
             host + " " + title + "</a></h3></div>" + abstract + "</li>\n";
    case Service::YoudaoSearch:
      return "<li><h3><a href=\"/r?id=" + n + "\">" + title + "</a></h3>" + abstract +
             "<span class=\"l\">" + host + "/ - <a href=\"/cache?id=" + n + "\">" +
             narrowText("预览") + "</a></span></li>\n";
    default:
      return {};
  }
}

// Entries per page: the engines asked for 100 results give 100, the others 10.
int pageSize(Service service) {
  switch (service) {
    case Service::BaiduSearch:
    case Service::SogouSearch:
    case Service::GoogleSearch:
      return 100;
    default:
      return 10;
  }
}

PageCharset rankCharset(Service service) {
  switch (service) {
    case Service::BaiduSearch:
    case Service::SogouSearch:
    case Service::SosoSearch:
      return PageCharset::Gb2312;
    default:
      return PageCharset::Utf8;
  }
}

}  // namespace

bool keywordRankPage(const httplib::Request& req, httplib::Response& res,
                     const ServiceContext& ctx) {
  RankQuery query;
  if (!rankQuery(ctx.service, req, query)) return false;
  if (query.keyword == kRankFaultKeyword) {
    resetConnection(req, res);
    return true;
  }
  if (query.keyword == kRankBlockedKeyword && sendBlockedPage(req, res, rankCharset(ctx.service)))
    return true;
  if (query.keyword == kRankNoResultKeyword) {
    const PageCharset charset = rankCharset(ctx.service);
    sendPage(res, noResultBody(ctx.service, query.keyword, charset), charset);
    return true;
  }
  if (domainFault(query.keyword, req, res, ctx, rankCharset(ctx.service))) return true;
  const int size = pageSize(ctx.service);
  const int first = (query.page - 1) * size + 1;
  int count = size;
  if (query.page == 1 && query.keyword == kRankShortKeyword) count -= 3;

  std::string body = "<div id=\"head\"><form action=\"" + req.path +
                     "\"><input type=\"text\" name=\"kw\"></form></div>\n<div id=\"results\">\n";
  for (int position = first; position < first + count; ++position)
    body += rankEntry(ctx.service, position, shownHost(rankHost(position), query.keyword));
  body += "</div>\n<div id=\"pager\"><a href=\"" + req.path + "?page=2\">" + narrowText("下一页") +
          "</a></div>\n";
  const PageCharset charset = rankCharset(ctx.service);
  sendPage(res, htmlDocument(charset, query.keyword, body), charset);
  return true;
}

}  // namespace standin::detail
