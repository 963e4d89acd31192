// The link and authority services: Google's "info:" search (its first citation), the three Baidu
// weight services, and the site explorer's pages of inbound links.

#include "links_figures.h"
#include "routes.h"

#include <algorithm>
#include <charconv>

namespace standin {

std::string infoCitation(std::string_view domain) {
  const std::string d(domain);
  if (domain.starts_with("noinfo.")) return {};
  if (domain.starts_with("shop.")) return d.substr(5) + "/";
  if (domain.starts_with("www.")) return d.substr(4) + "/";
  if (domain.starts_with("wwwcite.")) return "www." + d + "/";
  if (domain.starts_with("noslash.")) return d;
  if (domain.starts_with("other.")) return "elsewhere.test/";
  return "<b>" + d + "</b>/";
}

// The total of inbound links the explorer reports: 0 for "nolinks.", 3 for "few.", otherwise 120
// to 369, fixed per domain by its hash.
int explorerLinkCount(std::string_view domain) {
  if (domain.starts_with("nolinks.")) return 0;
  if (domain.starts_with("few.")) return 3;
  return 120 + static_cast<int>(stableHash(domain) % 250);
}

// J is the zero-based position in the whole listing, so the same domain and position always give
// the same link.
ExplorerLink explorerLink(std::string_view domain, int j) {
  // The tenth result of each ten repeats the ninth.
  if (j % 10 == 9) --j;
  // Seven linking sites, site0 to site6, shifted by the domain's hash so neighbouring positions
  // usually come from different sites.
  const int site = static_cast<int>((stableHash(domain) + static_cast<std::uint64_t>(j)) % 7);
  ExplorerLink link;
  link.domain = "site" + std::to_string(site) + ".link.test";
  link.address = "http://" + link.domain + "/page" + std::to_string(j) +
                 ".php?id=" + std::to_string(j) + "&to=" + std::string(domain);
  return link;
}

namespace detail {

// The stats line always claims about one result; only the body differs between a cited page and
// the no-match sentence.
std::string googleInfoPage(std::string_view domain) {
  const std::string citation = infoCitation(domain);
  std::string body = "<div id=\"stats\">" + narrowText("找到约 1 条结果") + "</div>\n";
  if (citation.empty()) {
    body += "<p>" + narrowText("找不到和您的查询") + " info:" + std::string(domain) +
            narrowText(" 相符的网页。") + "</p>\n";
  } else {
    body += "<ol id=\"results\">\n<li><h3><a href=\"http://" + std::string(domain) + "/\">" +
            std::string(domain) + "</a></h3><p>" + narrowText("网站介绍与最新动态。") +
            "</p><cite>" + citation + "</cite></li>\n</ol>\n";
  }
  return htmlDocument(PageCharset::Utf8, "info:" + std::string(domain), body);
}

namespace {

// Service is 0, 1 or 2 for the aizhan, chinaz and 51la routes, so each service can report its own
// weight. Domains for which boldWeight holds get the figure wrapped in bold with spaces around it.
std::string weightFigure(std::string_view domain, int service) {
  const std::string figure = std::to_string(baiduWeight(domain, service));
  return boldWeight(domain) ? " <b>" + figure + "</b> " : figure;
}

}  // namespace

void addWeightAizhanRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/getbr.php", [context](const httplib::Request& req, httplib::Response& res) {
    const std::string domain = param(req, "url");
    // domainFault runs before any content; when it has answered, the handler must not send again.
    if (domainFault(domain, req, res, *context, PageCharset::Gb2312)) return;
    // The reply is the bare link: its first `">` is the figure's.
    sendPage(res,
             "<a href=\"http://baidurank.test/baidu/" + domain + "/\" target=\"_blank\">" +
                 weightFigure(domain, 0) + "</a>",
             PageCharset::Gb2312);
  });
}

void addWeightChinazRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/baidusort.aspx", [context](const httplib::Request& req, httplib::Response& res) {
    const std::string domain = param(req, "host");
    if (domainFault(domain, req, res, *context, PageCharset::Utf8)) return;
    const std::string body = "<div class=\"result\">" + narrowText("网站") + domain +
                             narrowText("的百度权重为 <font color=\"\">") +
                             weightFigure(domain, 1) + "</font>" + narrowText("，预估流量 ") +
                             std::to_string(stableHash(domain) % 5000) + "</div>\n";
    sendPage(res, htmlDocument(PageCharset::Utf8, narrowText("百度权重查询"), body),
             PageCharset::Utf8);
  });
}

void addWeight51LaRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  // The capture is the whole path after "/baidu/", used as the domain with no decoding or
  // trimming.
  server.Get(R"(/baidu/(.*))", [context](const httplib::Request& req, httplib::Response& res) {
    const std::string domain = req.matches[1].str();
    if (domainFault(domain, req, res, *context, PageCharset::Gb2312)) return;
    const std::string body = "<div id=\"weight\"><div id=\"weightfont\">" +
                             weightFigure(domain, 2) + "</div><div>" + narrowText("百度权重") +
                             "</div></div>\n";
    sendPage(res, htmlDocument(PageCharset::Gb2312, domain, body), PageCharset::Gb2312);
  });
}

void addYahooExplorerRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/search", [context](const httplib::Request& req, httplib::Response& res) {
    const std::string domain = param(req, "p");
    if (domainFault(domain, req, res, *context, PageCharset::Utf8)) return;
    int first = 1;
    const std::string b = param(req, "b");
    // A missing or non-numeric "b" leaves first at 1, and values below 1 are raised to 1.
    std::from_chars(b.data(), b.data() + b.size(), first);
    first = std::max(first, 1);
    const int total = std::min(explorerLinkCount(domain), 1000);
    // With 250 links and b=101 this lists positions 100 to 199 and links to b=201; that next page
    // stops at 250 and has no Next link. If first is past the total, the list is empty.
    const int last = std::min(first + 99, total);
    std::string body = "<div id=\"hd\">Site Explorer</div>\n<div class=\"res\">Results " +
                       std::to_string(std::min(first, total)) + " - " + std::to_string(last) +
                       " of about " + std::to_string(total) + " - first 1000 results to " + domain +
                       "</div>\n<ol>\n";
    for (int j = first - 1; j < last; ++j) {
      const ExplorerLink link = explorerLink(domain, j);
      body += "<li><a href=\"" + link.address + "\">" + link.domain +
              "</a><br>\n<span class=\"url\" title=\"" + link.address + "\"><b>" + link.domain +
              "</b>" + link.address.substr(7 + link.domain.size()) + "</span></li>\n";
    }
    body += "</ol>\n";
    if (last < total)
      body += "<p><a href=\"/search?bwm=i&p=" + domain + "&b=" + std::to_string(first + 100) +
              "\">Next</a></p>\n";
    body += "<div class=\"bcap\">Site Explorer</div>\n";
    sendPage(res, htmlDocument(PageCharset::Utf8, "Site Explorer", body), PageCharset::Utf8);
  });
}

}  // namespace detail
}  // namespace standin
