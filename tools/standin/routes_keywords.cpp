// The keyword tools' pages: the suggestion replies that long-tail mining reads from its five
// sources, and the result lists of 100 entries that the keyword analysis reads.
//
// Suggestions grow a finite phrase graph, so a run that drops duplicates ends by itself:
//  - a query whose first word is "n<N>" (n1200) numbers its phrases: query "n1200 k" (k = 0 for
//    the bare root) is offered phrases "n1200 j" for j = 10k+1 … 10k+10 below N, Baidu's related
//    searches the first five of them and its suggestions the other five, every other source all
//    ten. A Baidu-only run with duplicate removal thus ends with exactly N lines, line j = "n1200
//    j";
//  - any other query of fewer than three words is offered itself plus one word of the source's
//    own, and Baidu's related searches add the query itself, its upper-case form, the upper-case
//    form plus a word and an unrelated phrase (the cases of the filter);
//  - Google answers in the plain layout when the first word starts with "gp", in the styled one
//    otherwise; both hold an entry without a link among the related searches they offer;
//  - a query whose first word is "failsrc" gets no reply from Google and Soso (a failing source);
//    one whose first word is "src404", "srcempty" or "srcjunk" gets an error page, an empty
//    reply or random bytes from every source.
// Analysis: Baidu's "/s?rn=100&q1=" and Google's "num=100" searches for a keyword starting with
// "kwa" (the keyword ranking reads the same pages, and gets its own lists for other keywords) list
// a fixed mixture of home pages, deeper pages and the engine's own pages (see the tables below);
// Baidu's plain search for a site ending in ".kw.test" (the sites of Google's list) gives that
// site's first result block.

#include <array>
#include <charconv>

#include "figures.h"
#include "platform/charset.h"
#include "routes.h"

namespace standin::detail {

namespace {

// The analysis lists answer keywords starting with "kwa"; the ranking's pages all others.
bool analysisKeyword(std::string_view keyword) { return keyword.starts_with("kwa"); }

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t space = std::min(text.find(' ', start), text.size());
    if (space > start) result.emplace_back(text.substr(start, space - start));
    start = space + 1;
  }
  return result;
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

// A subject the site query or the analysis asks about, not a phrase to mine.
bool domainLike(std::string_view text) {
  if (text.find('.') == std::string_view::npos) return false;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '/' || c == ':';
    if (!plain) return false;
  }
  return true;
}

enum class Reply { BaiduRelated, BaiduSuggest, Google, Soso, Sogou, Taobao };

// The phrases REPLY offers for query Q (narrow text), in order.
std::vector<std::string> suggestions(Reply reply, std::string_view q) {
  const std::vector<std::string> w = words(q);
  if (w.empty()) return {};
  std::vector<std::string> result;
  if (w[0].size() > 1 && w[0][0] == 'n' &&
      w[0].find_first_not_of("0123456789", 1) == std::string::npos) {
    long long total = 0;
    std::from_chars(w[0].data() + 1, w[0].data() + w[0].size(), total);
    long long k = 0;
    if (w.size() > 1) {
      const auto [end, ec] = std::from_chars(w[1].data(), w[1].data() + w[1].size(), k);
      if (ec != std::errc() || end != w[1].data() + w[1].size()) return {};
    }
    long long first = 10 * k + 1;
    long long last = 10 * k + 10;
    if (reply == Reply::BaiduRelated) last = 10 * k + 5;
    if (reply == Reply::BaiduSuggest) first = 10 * k + 6;
    for (long long j = first; j <= last && j < total; ++j)
      result.push_back(w[0] + " " + std::to_string(j));
    return result;
  }
  if (w.size() >= 3) return {};
  static const std::array<const char*, 6> kWords = {"教程", "价格", "优化", "软件", "技巧", "正品"};
  const std::string own = narrowText(kWords[static_cast<std::size_t>(reply)]);
  const std::string query(q);
  if (reply == Reply::BaiduRelated) {
    result.push_back(query);
    if (upper(query) != query) result.push_back(upper(query));
    result.push_back(upper(query) + " " + narrowText("大全"));
    result.push_back(narrowText("热门话题"));
  }
  result.push_back(query + " " + own);
  return result;
}

std::string baiduRelatedPage(std::string_view q) {
  std::string body = "<div id=\"rs\"><table cellpadding=\"0\"><tr>";
  for (const std::string& phrase : suggestions(Reply::BaiduRelated, q))
    body += "<th><a href=\"/s?wd=" + phrase + "\">" + phrase + "</a></th>";
  body +=
      "</tr></table></div>\n<form action=\"/s\"><input type=\"text\" name=\"wd\"><input "
      "type=\"submit\" value=\"" +
      narrowText("百度一下") + "\"></form>\n";
  return htmlDocument(PageCharset::Gb2312, std::string(q), body);
}

std::string baiduSuggestReply(std::string_view q) {
  std::string reply = "window.baidu.sug({q:\"" + std::string(q) + "\",p:false,s:[";
  bool first = true;
  for (const std::string& phrase : suggestions(Reply::BaiduSuggest, q)) {
    if (!first) reply += ",";
    reply += "\"" + phrase + "\"";
    first = false;
  }
  return reply + "]});";
}

std::string googlePage(std::string_view q) {
  const std::vector<std::string> w = words(q);
  const bool plain = !w.empty() && w[0].starts_with("gp");
  const std::vector<std::string> offered = suggestions(Reply::Google, q);
  // The heading and the entry without a link stand among related searches only: a page that
  // offers none has neither.
  std::string body = "<div id=\"res\">";
  if (!offered.empty()) body += "<p>" + narrowText("相关搜索") + "</p>\n";
  for (const std::string& phrase : offered) {
    if (plain)
      body += "<p><a href=\"/search?q=" + phrase + "\" >" + phrase + "</a></p>\n";
    else
      body += "<p style=\"margin:4px 8px\"><a href=\"/search?q=" + phrase + "\">" + phrase +
              "</a></p>\n";
  }
  if (!plain && !offered.empty())
    body += "<p style=\"margin:4px 8px\">" + narrowText("没有链接") + "</p>\n";
  body += "</div>\n";
  return htmlDocument(PageCharset::Utf8, std::string(q), body);
}

std::string sosoPage(std::string_view q) {
  const std::vector<std::string> offered = suggestions(Reply::Soso, q);
  std::string body = "<table id=\"rel\"><tr>";
  for (const std::string& phrase : offered)
    body += "<td valign=\"top\"><a href=\"/q?w=" + phrase + "\" style=\"color:#00c;\">" + phrase +
            "</a></td>";
  // The cell without a link stands among related searches only.
  if (!offered.empty()) body += "<td valign=\"top\">" + narrowText("更多") + "</td>";
  body += "</tr></table>\n";
  return htmlDocument(PageCharset::Gb2312, std::string(q), body);
}

std::string sogouPage(std::string_view q) {
  std::string body = "<a href=\"/web?query=" + narrowText("站外链接") + "\">" +
                     narrowText("站外链接") +
                     "</a>\n<table id=\"hint_container\" class=\"hint\"><tr><td>";
  for (const std::string& phrase : suggestions(Reply::Sogou, q))
    body += "<a href=\"/web?query=" + phrase + "\">" + phrase + "</a> ";
  body += "</td></tr></table>\n";
  return htmlDocument(PageCharset::Gb2312, std::string(q), body);
}

std::string taobaoReply(std::string_view q) {
  std::string reply = "{\"result\":[";
  bool first = true;
  for (const std::string& phrase : suggestions(Reply::Taobao, q)) {
    if (!first) reply += ",";
    reply += "[\"" + phrase + "\",\"" + std::to_string(stableHash(phrase) % 5000) + "\"]";
    first = false;
  }
  return reply + "]}";
}

bool failingSource(std::string_view q) {
  const std::vector<std::string> w = words(q);
  return !w.empty() && w[0] == "failsrc";
}

// The faults every source gives a query: true when one was sent.
bool sourceFault(std::string_view q, httplib::Response& res, PageCharset charset) {
  const std::vector<std::string> w = words(q);
  if (w.empty()) return false;
  if (w[0] == "src404") {
    sendNotFound(res, charset);
  } else if (w[0] == "srcempty") {
    res.set_content("", charset == PageCharset::Utf8 ? "text/html; charset=utf-8"
                                                     : "text/html; charset=gb2312");
  } else if (w[0] == "srcjunk") {
    sendGarbage(res, charset, q);
  } else {
    return false;
  }
  return true;
}

// One entry of the analysis lists: displayed address, and for Baidu its title words.
struct ListEntry {
  const char* address;
  const char* title;
};

// Baidu's list: home pages 1, 4 (empty address), 5, 6 and 9; Baidu's own 3, 6 and 10.
constexpr std::array<ListEntry, 12> kBaiduList = {{
    {"www.alpha.test/", "阿尔法"},
    {"www.beta.test/news/1.html", "贝塔新闻"},
    {"zhidao.baidu.com/question/1.html", "知道问答"},
    {"", "无地址"},
    {"www.gamma.test/", "伽马"},
    {"baike.baidu.com/", "百科"},
    {"www.delta.test/a/b.html", "德尔塔"},
    {"www.alpha.test/about/", "阿尔法介绍"},
    {"www.epsilon.test/", "艾普西隆"},
    {"tieba.baidu.com/f?kw=1", "贴吧"},
    {"www.zeta.test", "泽塔"},
    {"www.eta.test/index.html", "伊塔"},
}};

// Google's list: home pages 1 and 4; Google's own 3 and 5.
constexpr std::array<const char*, 6> kGoogleList = {
    "www.g1.kw.test/",        "www.g2.kw.test/page.html", "books.google.com.hk/b?id=1",
    "www.<b>g4</b>.kw.test/", "www.google.cn/intl/",      "www.g6.kw.test/a/b"};

std::string snapshotDate(std::string_view seed) {
  return "2012-" + std::to_string(stableHash(seed) % 12 + 1) + "-" +
         std::to_string(stableHash(std::string(seed) + "d") % 28 + 1);
}

std::string analysisBlock(int id, std::string_view address, std::string_view title,
                          std::string_view description, std::string_view keyword) {
  return "<table cellpadding=\"0\" cellspacing=\"0\" class=\"result\" id=\"" + std::to_string(id) +
         "\"><tr><td class=f><h3 class=\"t\"><a href=\"http://" + std::string(address) +
         "\" target=\"_blank\"><em>" + std::string(keyword) + "</em> " + std::string(title) +
         "</a></h3><font size=-1> " + std::string(description) + "<br><span class=\"g\">" +
         std::string(address) + " " + snapshotDate(address) +
         " </span> - <a href=\"http://cache.test/c?" + std::to_string(id) +
         "\" target=\"_blank\" class=\"m\">" + narrowText("百度快照") +
         "</a><br></font></td></tr></table><br>\n";
}

std::string baiduListPage(std::string_view keyword) {
  std::string body = "<p class=\"nums\">" + narrowText("找到相关网页约") +
                     withThousands(static_cast<long long>(stableHash(keyword) % 90000000 + 1000)) +
                     narrowText("篇，用时0.012秒") + "</p>\n<div id=\"content_left\">\n";
  int id = 1;
  for (const ListEntry& entry : kBaiduList) {
    body += analysisBlock(
        id, entry.address, narrowText(entry.title),
        narrowText("关于") + std::string(keyword) + narrowText("的介绍") + std::to_string(id),
        keyword);
    ++id;
  }
  body += "</div>\n";
  return htmlDocument(PageCharset::Gb2312, std::string(keyword), body);
}

std::string googleListPage(std::string_view keyword) {
  std::string body = "<div id=\"resultStats\">" + narrowText("找到约 ") +
                     withThousands(static_cast<long long>(stableHash(keyword) % 9000000 + 100)) +
                     narrowText(" 条结果") + "</div>\n<ol>\n";
  for (const char* address : kGoogleList)
    body += "<li class=\"g\"><h3><a href=\"http://x\">" + std::string(keyword) + "</a></h3><cite>" +
            std::string(address) + "</cite></li>\n";
  body += "</ol>\n";
  return htmlDocument(PageCharset::Utf8, std::string(keyword), body);
}

// Baidu's plain search for SITE: its home page first.
std::string baiduSitePage(std::string_view site) {
  std::string body =
      "<p class=\"nums\">" + narrowText("找到相关网页约") + "1,234" + narrowText("篇") + "</p>\n";
  body += analysisBlock(1, std::string(site) + "/", narrowText("官方网站"),
                        std::string(site) + narrowText(" 的网站介绍。"), site);
  return htmlDocument(PageCharset::Gb2312, std::string(site), body);
}

}  // namespace

bool keywordToolRoute(const httplib::Request& req, httplib::Response& res,
                      const ServiceContext& ctx) {
  switch (ctx.service) {
    case Service::BaiduSearch: {
      if (req.has_param("q1")) {
        const std::string keyword = param(req, "q1");
        if (domainFault(keyword, req, res, ctx, PageCharset::Gb2312)) return true;
        if (!analysisKeyword(keyword)) return false;
        sendPage(res, baiduListPage(keyword), PageCharset::Gb2312);
        return true;
      }
      if (!req.has_param("wd") || req.params.size() != 1) return false;
      const std::string q = param(req, "wd");
      if (q.find(':') != std::string::npos) return false;
      if (q.ends_with(".kw.test")) {
        sendPage(res, baiduSitePage(q), PageCharset::Gb2312);
        return true;
      }
      if (domainLike(q)) return false;
      if (sourceFault(q, res, PageCharset::Gb2312)) return true;
      sendPage(res, baiduRelatedPage(q), PageCharset::Gb2312);
      return true;
    }
    case Service::GoogleSearch: {
      const std::string q = param(req, "q");
      if (req.has_param("num") && !req.has_param("start")) {
        if (q.find(':') != std::string::npos) return false;
        if (domainFault(q, req, res, ctx, PageCharset::Utf8)) return true;
        if (!analysisKeyword(q)) return false;
        sendPage(res, googleListPage(q), PageCharset::Utf8);
        return true;
      }
      if (req.params.size() != 2 || domainLike(q) || q.find(':') != std::string::npos) return false;
      if (failingSource(q)) {
        resetConnection(req, res);
        return true;
      }
      if (sourceFault(q, res, PageCharset::Utf8)) return true;
      sendPage(res, googlePage(q), PageCharset::Utf8);
      return true;
    }
    case Service::SosoSearch: {
      if (param(req, "pid") != "s.idx" || req.has_param("cid")) return false;
      const std::string q = param(req, "w");
      if (failingSource(q)) {
        resetConnection(req, res);
        return true;
      }
      if (sourceFault(q, res, PageCharset::Gb2312)) return true;
      sendPage(res, sosoPage(q), PageCharset::Gb2312);
      return true;
    }
    case Service::SogouSearch: {
      const std::string q = param(req, "query");
      if (req.params.size() != 1 || domainLike(q) || q.find(':') != std::string::npos) return false;
      if (sourceFault(q, res, PageCharset::Gb2312)) return true;
      sendPage(res, sogouPage(q), PageCharset::Gb2312);
      return true;
    }
    default:
      return false;
  }
}

void addBaiduSuggestRoutes(httplib::Server& server, const ServiceContext&) {
  server.Get("/su", [](const httplib::Request& req, httplib::Response& res) {
    // The query arrives in UTF-8, percent-encoded.
    const std::string q = veltor::utf8ToNarrow(param(req, "wd"));
    if (sourceFault(q, res, PageCharset::Gb2312)) return;
    sendPage(res, baiduSuggestReply(q), PageCharset::Gb2312);
  });
}

void addTaobaoSuggestRoutes(httplib::Server& server, const ServiceContext&) {
  server.Get("/sug", [](const httplib::Request& req, httplib::Response& res) {
    const std::string q = param(req, "q");
    if (sourceFault(q, res, PageCharset::Utf8)) return;
    sendPage(res, taobaoReply(q), PageCharset::Utf8);
  });
}

}  // namespace standin::detail
