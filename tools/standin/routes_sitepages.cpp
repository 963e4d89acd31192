// Home pages of ordinary web sites, for the settings dialog's automatic keyword fetch, which asks
// a site itself (http:// + domain). Served on every port under /site/:
//  - /site/keywords: gb2312, a description tag, then the keywords tag with a blank after one
//    comma, two commas in a row and a full-width comma;
//  - /site/keywords-caps: utf-8, the keywords tag in capitals, items parted by blanks too;
//  - /site/plain: utf-8, no keywords tag.

#include <string>

#include "routes.h"

namespace standin::detail {

namespace {

std::string siteDocument(PageCharset charset, std::string_view head, std::string_view body) {
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=";
  page += charset == PageCharset::Utf8 ? "utf-8" : "gb2312";
  page += "\">\n";
  page += head;
  page += "</head>\n<body>\n";
  page += body;
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace

void addSitePageRoutes(httplib::Server& server) {
  server.Get("/site/keywords", [](const httplib::Request&, httplib::Response& res) {
    const std::string head = "<title>" + narrowText("Veltor 示例站点") +
                             "</title>\n<meta name=\"description\" content=\"" +
                             narrowText("示例站点, SEO查询") +
                             "\">\n<meta name=\"keywords\" content=\"" +
                             narrowText("示例站点,SEO查询, 网站收录,,PR值，Alexa排名") + "\" />\n";
    const std::string body = "<h1>" + narrowText("示例站点") + "</h1>\n";
    sendPage(res, siteDocument(PageCharset::Gb2312, head, body), PageCharset::Gb2312);
  });
  server.Get("/site/keywords-caps", [](const httplib::Request&, httplib::Response& res) {
    const std::string head =
        "<TITLE>Site Rank</TITLE>\n<META NAME=\"KeyWords\" CONTENT=\"seo tools,site rank\">\n";
    sendPage(res, siteDocument(PageCharset::Utf8, head, "<h1>Site Rank</h1>\n"), PageCharset::Utf8);
  });
  server.Get("/site/plain", [](const httplib::Request&, httplib::Response& res) {
    const std::string head = "<title>" + narrowText("个人主页") + "</title>\n";
    const std::string body = "<p>" + narrowText("这个网站没有设置关键词。") + "</p>\n";
    sendPage(res, siteDocument(PageCharset::Utf8, head, body), PageCharset::Utf8);
  });
}

}  // namespace standin::detail
