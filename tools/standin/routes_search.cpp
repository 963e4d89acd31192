// The web search engines: result pages with the count wordings and result lines the site query
// reads, in each engine's charset.

#include "figures.h"
#include "routes.h"

namespace standin::detail {

namespace {

// "site:D" split into the operator ("site") and D; a value with no known operator is all subject.
struct Query {
  // The operator name without its colon; it stays empty when none of the known operators starts
  // the value.
  std::string op;
  // The part after "op:", or the whole value. It is the domain passed to domainFault and
  // siteFigures, and the text written into result links.
  std::string subject;
};

// Each operator is tried in turn, and the match is case-sensitive. "site:a.test" gives {"site",
// "a.test"}. "Site:a.test" and "sitemap" match nothing and become whole subjects. "site:" gives op
// "site" with an empty subject.
Query splitQuery(std::string_view value) {
  for (const std::string_view op : {"site", "link", "domain", "inlink", "info"}) {
    // The size check keeps value[op.size()] in range, so a bare "site" with no colon falls through
    // as a plain subject. "inlink:" cannot be taken for "link:" because starts_with compares from
    // the first character.
    if (value.size() > op.size() && value.starts_with(op) && value[op.size()] == ':')
      return {std::string(op), std::string(value.substr(op.size() + 1))};
  }
  // An empty op is the plain-search case each engine's lambda falls into.
  return {std::string(), std::string(value)};
}

// A result entry of the list below the count; URL and the green line are narrow text.
std::string baiduResult(int rank, std::string_view domain, std::string_view path,
                        std::string_view greenLine) {
  // The block of every Baidu result list, as the keyword analysis reads it too.
  std::string entry = "<table cellpadding=\"0\" cellspacing=\"0\" class=\"result\" id=\"" +
                      std::to_string(rank) +
                      "\"><tr><td class=f>\n<h3 class=\"t\">"
                      "<a href=\"http://" +
                      std::string(domain) + std::string(path) + "\" target=\"_blank\">" +
                      std::string(domain) + narrowText(" 站内页面") + "</a></h3>\n<font size=-1> " +
                      narrowText("欢迎光临本站，这里有最新的资讯、评论和产品介绍。") + "<br>";
  // The green line is appended as given, so callers pass it as ready HTML (a span of class "g").
  entry += greenLine;
  // Each entry ends with a snapshot link whose u parameter is the bare domain.
  entry += " - <a href=\"http://cache.example/c?u=" + std::string(domain) + "\">" +
           narrowText("百度快照") + "</a><br></font></td></tr></table><br>\n";
  return entry;
}

// Two count wordings are used, and figures.baiduResultForm picks between them. The count goes
// through withThousands in both.
std::string baiduCountLine(const SiteFigures& figures, long long count) {
  if (figures.baiduResultForm)
    return narrowText("百度为您找到相关结果数约") + withThousands(count) + narrowText("个");
  // The other wording carries a fixed elapsed time after the count.
  return narrowText("找到相关网页约") + withThousands(count) + narrowText("篇，用时0.012秒");
}

// The frame of a Baidu result page around the count line and the result entries.
std::string baiduPage(std::string_view query, std::string_view countLine,
                      std::string_view results) {
  // The head repeats the request's wd value in the search box, before the count paragraph.
  std::string body = "<div id=\"u\"><a href=\"/\">" + narrowText("百度首页") +
                     "</a> | <a href=\"/gaoji\">" + narrowText("设置") +
                     "</a></div>\n<form name=\"f\" action=\"/s\">"
                     "<input type=\"text\" name=\"wd\" value=\"" +
                     std::string(query) + "\" maxlength=\"100\"><input type=\"submit\" value=\"" +
                     narrowText("百度一下") + "\"></form>\n<p class=\"nums\">";
  // The count line is the only content of p.nums.
  body += countLine;
  body += "</p>\n<div id=\"content_left\">\n";
  // The result entries go inside div#content_left, in the order the caller joined them.
  body += results;
  // The pager is fixed: page 1 plus links to offsets 10 and 20, whatever the count is.
  body +=
      "</div>\n<div id=\"page\"><strong>1</strong> <a href=\"/s?pn=10\">2</a> <a "
      "href=\"/s?pn=20\">3</a></div>\n";
  // The title is the query followed by the Baidu suffix, and the whole page is built as GB2312.
  return htmlDocument(PageCharset::Gb2312, std::string(query) + narrowText("_百度搜索"), body);
}

// The site: list: the first entry is the home page for most domains.
std::string baiduSiteResults(std::string_view domain, const SiteFigures& figures) {
  // The same snapshot date appears in both green lines.
  const std::string& date = figures.baiduSnapshot;
  std::string first;
  std::string second;
  // baiduHomeFirst sets the rank of the home page "/". It is rank 1 when set; otherwise
  // /news/a.html takes rank 1 and the home page moves to rank 2.
  if (figures.baiduHomeFirst) {
    first = baiduResult(1, domain, "/",
                        "<span class=\"g\">" + std::string(domain) + "/ 12K " + date + " </span>");
    second = baiduResult(
        2, domain, "/news/a.html",
        "<span class=\"g\">" + std::string(domain) + "/news/a.html 8K " + date + " </span>");
  } else {
    first = baiduResult(
        1, domain, "/news/a.html",
        "<span class=\"g\">" + std::string(domain) + "/news/a.html 8K " + date + " </span>");
    second = baiduResult(2, domain, "/",
                         "<span class=\"g\">" + std::string(domain) + "/ 12K " + date + " </span>");
  }
  return first + second;
}

// Pages of a search engine that writes one count line between a head and a result list.
struct EnginePage {
  // Used both for the page's meta charset and for encoding the title.
  PageCharset charset;
  const char* formAction;
  const char* queryName;
  // The title is passed through narrowText when the page is built.
  const char* title;  // UTF-8
};

// Every engine page lists the same three results for the domain: "/", "/about.html" and "/news/".
// Only the count line and the form differ between engines.
std::string enginePage(const EnginePage& engine, std::string_view query, std::string_view countLine,
                       std::string_view domain) {
  // The form posts to engine.formAction and repeats the query under engine.queryName, matching the
  // route that addQueryRoute registers.
  std::string body = "<div id=\"header\"><form action=\"" + std::string(engine.formAction) +
                     "\"><input type=\"text\" name=\"" + engine.queryName + "\" value=\"" +
                     std::string(query) + "\"><input type=\"submit\" value=\"" +
                     narrowText("搜索") + "\"></form></div>\n<div id=\"stats\">";
  // The count line sits alone in div#stats, ahead of the result list.
  body += countLine;
  body += "</div>\n<ol id=\"results\">\n";
  for (const char* path : {"/", "/about.html", "/news/"}) {
    body += "<li><h3><a href=\"http://" + std::string(domain) + path + "\">" + std::string(domain) +
            path + "</a></h3><p>" + narrowText("网站介绍与最新动态。") + "</p><cite>" +
            std::string(domain) + path + "</cite></li>\n";
  }
  body += "</ol>\n";
  // The title is "query - engine title".
  return htmlDocument(engine.charset, std::string(query) + " - " + narrowText(engine.title), body);
}

// Registers GET PATH: reads the query parameter, applies the domain's fault, and answers with the
// page that MAKE builds from the split query and the figures of its subject.
template <typename Make>
void addQueryRoute(httplib::Server& server, const ServiceContext& ctx, const char* path,
                   const char* queryName, PageCharset charset, Make make) {
  // The lambda keeps a pointer to ctx, so the ServiceContext must outlive the server.
  const ServiceContext* context = &ctx;
  server.Get(path, [context, queryName, charset, make](const httplib::Request& req,
                                                       httplib::Response& res) {
    // The keyword-tool and keyword-rank handlers get the request first. If either one answers, no
    // search page is built.
    if (keywordToolRoute(req, res, *context)) return;
    if (keywordRankPage(req, res, *context)) return;
    // The raw value is kept apart from its split form so that make can repeat it unchanged in the
    // search box.
    const std::string value = param(req, queryName);
    const Query query = splitQuery(value);
    // The fault is looked up by subject, so "site:x" and a plain "x" share the same fault. Fault
    // pages use the engine's charset.
    if (domainFault(query.subject, req, res, *context, charset)) return;
    // make receives the request, the raw value, the split query and the subject's figures. It
    // returns the page, which is sent in the route's charset.
    sendPage(res, make(req, value, query, siteFigures(query.subject)), charset);
  });
}

}  // namespace

// Baidu answers on /s with parameter wd in GB2312, using three query shapes: site:, domain: and
// plain.
void addBaiduRoutes(httplib::Server& server, const ServiceContext& ctx) {
  addQueryRoute(
      server, ctx, "/s", "wd", PageCharset::Gb2312,
      [](const httplib::Request& req, const std::string& value, const Query& query,
         const SiteFigures& figures) {
        const std::string& domain = query.subject;
        // For site:, the lm parameter narrows the period. "1" gives baiduDay, "7" baiduWeek and
        // "30" baiduMonth. Any other value, or none, gives the all-time baiduSite.
        if (query.op == "site") {
          const std::string lm = param(req, "lm");
          long long count = figures.baiduSite;
          if (lm == "1")
            count = figures.baiduDay;
          else if (lm == "7")
            count = figures.baiduWeek;
          else if (lm == "30")
            count = figures.baiduMonth;
          // The site list's order follows baiduHomeFirst.
          return baiduPage(value, baiduCountLine(figures, count),
                           baiduSiteResults(domain, figures));
        }
        // domain: uses the baiduDomain count with the same two-entry list as site:.
        if (query.op == "domain") {
          return baiduPage(value, baiduCountLine(figures, figures.baiduDomain),
                           baiduSiteResults(domain, figures));
        }
        // A plain search for the domain: its home page with the snapshot date.
        const std::string results =
            baiduResult(
                1, domain, "/",
                "<span class=\"g\"><b>" + domain + "</b>/ " + figures.baiduSnapshot + " </span>") +
            baiduResult(2, "www.example-portal.test", "/list/" + domain,
                        "<span class=\"g\">www.example-portal.test/list/ 20K 2012-3-9 </span>");
        // A plain search also reports baiduDomain. Its second entry is a fixed portal page listing
        // the domain.
        return baiduPage(value, baiduCountLine(figures, figures.baiduDomain), results);
      });
}

// Google answers /search?q= in UTF-8.
void addGoogleRoutes(httplib::Server& server, const ServiceContext& ctx) {
  static const EnginePage kGoogle{PageCharset::Utf8, "/search", "q", "Google 搜索"};
  addQueryRoute(server, ctx, "/search", "q", PageCharset::Utf8,
                [](const httplib::Request&, const std::string& value, const Query& query,
                   const SiteFigures& figures) {
                  // info: returns its own page from googleInfoPage and skips the count line and
                  // the engine frame.
                  if (query.op == "info") return googleInfoPage(query.subject);
                  std::string line;
                  // link: always counts googleLink. googleLinkForm picks between a wording that
                  // names the subject and the generic "results" wording.
                  if (query.op == "link") {
                    line = figures.googleLinkForm
                               ? narrowText("约有 ") + withThousands(figures.googleLink) +
                                     narrowText(" 条链接到 ") + query.subject
                               : narrowText("找到约 ") + withThousands(figures.googleLink) +
                                     narrowText(" 条结果");
                  } else {
                    // Every other query, site: and plain alike, counts googleSite.
                    // googleObtainForm chooses the verb.
                    line = narrowText(figures.googleObtainForm ? "获得约 " : "找到约 ") +
                           withThousands(figures.googleSite) + narrowText(" 条结果");
                  }
                  // The elapsed-time suffix is added to both wordings.
                  line += narrowText("<nobr>（用时 0.18 秒）</nobr>");
                  return enginePage(kGoogle, value, line, query.subject);
                });
}

// Yahoo reports yahooSite for every operator.
void addYahooRoutes(httplib::Server& server, const ServiceContext& ctx) {
  static const EnginePage kYahoo{PageCharset::Utf8, "/s", "q", "雅虎搜索"};
  addQueryRoute(server, ctx, "/s", "q", PageCharset::Utf8,
                [](const httplib::Request&, const std::string& value, const Query& query,
                   const SiteFigures& figures) {
                  const std::string line = narrowText("找到相关网页约") +
                                           withThousands(figures.yahooSite) + narrowText("条");
                  return enginePage(kYahoo, value, line, query.subject);
                });
}

// Sogou answers /web?query= in GB2312.
void addSogouRoutes(httplib::Server& server, const ServiceContext& ctx) {
  static const EnginePage kSogou{PageCharset::Gb2312, "/web", "query", "搜狗搜索"};
  addQueryRoute(server, ctx, "/web", "query", PageCharset::Gb2312,
                [](const httplib::Request&, const std::string& value, const Query& query,
                   const SiteFigures& figures) {
                  // The count appears twice: once in a resultbarnum HTML comment and once in the
                  // visible sentence.
                  const std::string count = withThousands(figures.sogouSite);
                  const std::string line = "<!--resultbarnum:" + count + "-->" +
                                           narrowText("搜狗已为您找到约") + count +
                                           narrowText("条相关结果");
                  return enginePage(kSogou, value, line, query.subject);
                });
}

void addSosoRoutes(httplib::Server& server, const ServiceContext& ctx) {
  static const EnginePage kSoso{PageCharset::Gb2312, "/q", "w", "搜搜网页"};
  addQueryRoute(server, ctx, "/q", "w", PageCharset::Gb2312,
                [](const httplib::Request&, const std::string& value, const Query& query,
                   const SiteFigures& figures) {
                  // Soso counts sosoLink for link: and sosoSite for anything else.
                  const long long count = query.op == "link" ? figures.sosoLink : figures.sosoSite;
                  const std::string line =
                      narrowText("搜索到约") + withThousands(count) + narrowText("项结果");
                  return enginePage(kSoso, value, line, query.subject);
                });
}

// Bing reports bingSite for every operator.
void addBingRoutes(httplib::Server& server, const ServiceContext& ctx) {
  static const EnginePage kBing{PageCharset::Utf8, "/search", "q", "必应"};
  addQueryRoute(server, ctx, "/search", "q", PageCharset::Utf8,
                [](const httplib::Request&, const std::string& value, const Query& query,
                   const SiteFigures& figures) {
                  // The first "共" of the page must be the count's.
                  const std::string line =
                      narrowText("共 ") + withThousands(figures.bingSite) + narrowText(" 条");
                  return enginePage(kBing, value, line, query.subject);
                });
}

void addYoudaoRoutes(httplib::Server& server, const ServiceContext& ctx) {
  static const EnginePage kYoudao{PageCharset::Utf8, "/search", "q", "有道搜索"};
  addQueryRoute(
      server, ctx, "/search", "q", PageCharset::Utf8,
      [](const httplib::Request&, const std::string& value, const Query& query,
         const SiteFigures& figures) {
        // Youdao's link operator is inlink: rather than link:. Any other query counts youdaoSite.
        const long long count = query.op == "inlink" ? figures.youdaoLink : figures.youdaoSite;
        const std::string line = narrowText("共") + withThousands(count) + narrowText("条结果");
        return enginePage(kYoudao, value, line, query.subject);
      });
}

}  // namespace standin::detail
