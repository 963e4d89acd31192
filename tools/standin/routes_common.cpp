/*
 * Supplies the shared pieces behind every service's routes: page assembly in UTF-8 or GBK, the
 * fault replies, the verification form with its pass cookie, and the fault and charset routes each
 * port carries. Handlers compose narrow (GBK) text with narrowText and htmlDocument. sendPage
 * converts that text to UTF-8 when the page is UTF-8, and sendContent renames the markers when
 * setRepliesChanged set this thread's flag. A route passes the asked domain to domainFault first:
 * it answers the fault domains itself and returns false to let the route go on. Held and slow
 * replies block their handler thread while polling the shared stopping flag, so a shutdown ends
 * them with a reset connection.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "figures.h"
#include "platform/charset.h"
#include "routes.h"

namespace standin::detail {

namespace {

// The same name goes into htmlDocument's meta tag and, through contentType, into the header, so a
// page sent by sendPage declares one charset in both places.
const char* charsetName(PageCharset charset) {
  return charset == PageCharset::Gb2312 ? "gb2312" : "utf-8";
}

std::string contentType(PageCharset charset) {
  return std::string("text/html; charset=") + charsetName(charset);
}

// Port of a bound socket address, -1 for families other than IPv4/IPv6.
int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The descriptor of the accepted socket whose ends are LOCALPORT and REMOTEPORT, or -1. Both ends
// of a live loopback connection identify it uniquely, and the connection is alive while its handler
// runs, so the descriptor cannot be closed and reused under us.
int findConnection(int localPort, int remotePort) {
  // Each open descriptor of the process is listed by number here. Descriptors that are not
  // sockets, or sockets without a peer, fail getsockname or getpeername and are skipped.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(dir)) {
    int fd = -1;
    const char* name = entry->d_name;
    const auto [end, ec] = std::from_chars(name, name + std::strlen(name), fd);
    // "." and ".." do not parse as a whole number and are skipped. So is the directory's own
    // descriptor, which is open only during this scan.
    if (ec != std::errc() || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    if (portOf(local) != localPort) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (portOf(peer) != remotePort) continue;
    found = fd;
    break;
  }
  // Reached both when a match ends the loop and when the listing runs out, so the directory is
  // closed on every path after opendir succeeds.
  closedir(dir);
  return found;
}

std::string notFoundBody(PageCharset charset) {
  return htmlDocument(
      charset, "404 Not Found",
      "<h1>404 Not Found</h1>\n<p>" + narrowText("您访问的页面不存在，请检查网址。") + "</p>\n");
}

// A normal result page of the service that holds none of the markers a feature looks for.
std::string noMarkerBody(std::string_view domain, PageCharset charset) {
  // Uses a "tip" class and wording unlike noResultBody's notice, so the page is neither a result
  // list nor that service's no-result page. The domain goes in unescaped, both here and as the
  // title.
  std::string body = "<div class=\"tip\">" + narrowText("抱歉，没有与") + "<em>" +
                     std::string(domain) + "</em>" + narrowText("相关的网页。") +
                     "</div>\n<ul>\n<li>" + narrowText("请检查输入的文字是否正确") + "</li>\n<li>" +
                     narrowText("请换用其他的词语") + "</li>\n</ul>\n";
  return htmlDocument(charset, std::string(domain), body);
}

// The pages of /charset/<name>: a page and the Content-Type its server declares. Where the page's
// own declaration must win, the header names latin-1, so decoding by the header shows up as wrong
// text instead of passing by chance.
struct CharsetPage {
  std::string contentType;
  std::string body;
};

// Latin-1 maps every byte to some character, so a page decoded by this header shows wrong text
// instead of failing.
constexpr std::string_view kLatinHeader = "text/html; charset=iso-8859-1";
constexpr std::string_view kSampleUtf8 = "中文";
constexpr std::string_view kSampleBig5 = "\xA4\xA4\xA4\xE5";  // 中文

std::string charsetDocument(std::string_view head, std::string_view sample) {
  std::string page = "<!DOCTYPE html>\n<html>\n<head>\n";
  page += head;
  page += "\n<title>charset</title>\n</head>\n<body>\n<p>";
  page += sample;
  page += "</p>\n</body>\n</html>\n";
  return page;
}

bool charsetPage(std::string_view name, CharsetPage& page) {
  // Converted on each call. Every case that shows GBK bytes uses it.
  const std::string gbkSample = veltor::utf8ToNarrow(kSampleUtf8);
  // A self-closing meta tag with a space before "/>": only the tag's own charset, gbk, matches the
  // body.
  if (name == "gbk-quote") {
    page = {
        std::string(kLatinHeader),
        charsetDocument(R"(<meta http-equiv="Content-Type" content="text/html; charset=gbk" />)",
                        gbkSample)};
  } else if (name == "gb2312-caps") {
    // The charset is named in capitals, so it matches the GBK body only when read without regard
    // to case.
    page = {
        std::string(kLatinHeader),
        charsetDocument(R"(<meta http-equiv="Content-Type" content="text/html; charset=GB2312">)",
                        gbkSample)};
  } else if (name == "utf8-and-gbk") {
    // The content names utf-8 and the body is UTF-8. "gbk" appears only in an extra attribute of
    // the same tag.
    page = {std::string(kLatinHeader),
            charsetDocument(
                R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8" x="gbk">)",
                kSampleUtf8)};
  } else if (name == "gb2312-anywhere") {
    // utf-8 comes first in the content, and gbk and gb2312 come after it, while the body holds GBK
    // bytes.
    page = {
        std::string(kLatinHeader),
        charsetDocument(
            R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8; alt=gbk, gb2312">)",
            gbkSample)};
  } else if (name == "none") {
    // The meta tag names no charset, so the header's gbk is the only declaration. This is the one
    // case whose header is not latin-1.
    page = {"text/html; charset=gbk",
            charsetDocument(R"(<meta http-equiv="Content-Type" content="text/html">)", gbkSample)};
  } else if (name == "big5") {
    // Header, meta tag and body all agree on Big5.
    page = {"text/html; charset=big5",
            charsetDocument(R"(<meta http-equiv="Content-Type" content="text/html; charset=big5">)",
                            kSampleBig5)};
  } else if (name == "first-in-script") {
    // The first "charset=" in the document sits inside a script string and names utf-8, which
    // matches the body. The meta tag that follows names gbk.
    page = {std::string(kLatinHeader),
            charsetDocument("<script>var accept = \"charset=utf-8\";</script>\n"
                            R"(<meta http-equiv="Content-Type" content="text/html; charset=gbk">)",
                            kSampleUtf8)};
  } else {
    // An unknown name leaves PAGE untouched, and the route answers 404.
    return false;
  }
  return true;
}

}  // namespace

// What SERVICE answers when it has no result: its own notice in its normal page.
std::string noResultBody(Service service, std::string_view domain, PageCharset charset) {
  // The domain is inserted into the notice and title as given. Services without a case of their
  // own get the generic notice.
  std::string notice;
  switch (service) {
    case Service::BaiduSearch:
      notice = narrowText("抱歉，没有找到与") + "<em>" + std::string(domain) + "</em>" +
               narrowText("相关的网页。") + "<input type=\"submit\" value=\"" +
               narrowText("百度一下") + "\">";
      break;
    case Service::GoogleSearch:
      notice = narrowText("找不到和您查询的") + "<em>" + std::string(domain) + "</em>" +
               narrowText("相符的内容或信息。");
      break;
    default:
      notice = narrowText("没有结果");
      break;
  }
  return htmlDocument(charset, std::string(domain),
                      "<div class=\"noresult\">" + notice + "</div>\n");
}

namespace {

// Set per request by setRepliesChanged and read by sendContent on the same thread. Being
// thread-local keeps concurrent requests on other threads from seeing each other's setting.
thread_local bool t_repliesChanged = false;

// Escapes only &, ", < and >. That covers text and the double-quoted attribute values used here.
std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void sendVerificationForm(httplib::Response& res, std::string_view target, bool wrong,
                          PageCharset charset) {
  // The code appears twice, as the picture's source and as plain text in #code. The hidden "back"
  // field carries TARGET, so the answer can return to it.
  const std::string body =
      "<div class=\"verify\"><p>" + narrowText("您的访问过于频繁，请输入验证码后继续。") +
      "</p>\n" +
      (wrong ? "<p class=\"wrong\">" + narrowText("验证码错误，请重新输入。") + "</p>\n" : "") +
      "<form method=\"post\" action=\"/verify\">"
      "<input type=\"hidden\" name=\"back\" value=\"" +
      htmlEscaped(target) + "\"><p><img id=\"picture\" src=\"/verify/picture.svg\" alt=\"" +
      narrowText("验证码") + "\"> " + narrowText("验证码：") + "<b id=\"code\">" +
      std::string(kVerificationCode) +
      "</b></p><input name=\"code\" id=\"answer\"><input type=\"submit\" id=\"send\" value=\"" +
      narrowText("提交") + "\"></form></div>\n";
  // Never a changed page: the form is the stand-in's own.
  const std::string page = htmlDocument(charset, narrowText("安全验证"), body);
  res.status = 200;
  // The page is composed as narrow text and converted only for UTF-8. set_content is called
  // directly, so renameMarkers never touches the form.
  res.set_content(charset == PageCharset::Utf8 ? veltor::narrowToUtf8(page) : page,
                  contentType(charset).c_str());
}

bool sendBlockedPage(const httplib::Request& req, httplib::Response& res, PageCharset charset) {
  // A request that already carries the pass cookie gets no form; the caller answers as usual.
  if (hasPass(req)) return false;
  sendVerificationForm(res, req.target, false, charset);
  return true;
}

bool hasPass(const httplib::Request& req) {
  const std::string pass = std::string(kPassCookie) + "=" + std::string(kPassValue);
  const std::string cookies = req.get_header_value("Cookie");
  // The cookie as a whole item of the header: "a=1; standin_pass=verified; b=2".
  for (std::size_t at = cookies.find(pass); at != std::string::npos;
       at = cookies.find(pass, at + 1)) {
    // A match counts only when it begins the header or follows a space or ';', and ends at the
    // header's end or at ';'. A longer cookie name that ends in the same text therefore does not
    // pass, and neither does a longer value.
    const bool startsItem = at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';';
    const std::size_t end = at + pass.size();
    if (startsItem && (end == cookies.size() || cookies[end] == ';')) return true;
  }
  return false;
}

bool isCommonRoute(const httplib::Request& req) {
  // The bare "/verify" prefix covers both the POST /verify answer and /verify/picture.svg.
  for (std::string_view prefix : {"/fault/", "/charset/", "/echo/", "/verify"})
    if (std::string_view(req.path).starts_with(prefix)) return true;
  return false;
}

void addVerifyRoute(httplib::Server& server) {
  server.Post("/verify", [](const httplib::Request& req, httplib::Response& res) {
    std::string back = param(req, "back");
    // Only a path of this server: the form never leads elsewhere.
    if (!back.starts_with('/') || back.starts_with("//")) back = "/";
    // A wrong or missing code shows the form again with the wrong-code notice, in UTF-8, keeping
    // the sanitised back path.
    if (param(req, "code") != kVerificationCode) {
      sendVerificationForm(res, back, true);
      return;
    }
    // Path=/ makes the client send the cookie to every path of this port. The 303 makes it return
    // to BACK with a GET.
    res.set_header("Set-Cookie",
                   std::string(kPassCookie) + "=" + std::string(kPassValue) + "; Path=/; HttpOnly");
    res.set_redirect(back, 303);
  });
  // The form's picture: the code drawn, so a person reads it as from a real service's picture.
  server.Get("/verify/picture.svg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"32\">"
        "<rect width=\"96\" height=\"32\" fill=\"#eef\"/>"
        "<text x=\"12\" y=\"24\" font-family=\"monospace\" font-size=\"22\" "
        "fill=\"#225\">" +
            std::string(kVerificationCode) + "</text></svg>",
        "image/svg+xml");
  });
}

// Must be called on the handler's thread before the route builds its reply; sendContent reads it
// only on that thread.
void setRepliesChanged(bool changed) { t_repliesChanged = changed; }

void sendContent(httplib::Response& res, std::string body, const std::string& type) {
  if (t_repliesChanged) body = renameMarkers(std::move(body));
  res.set_content(std::move(body), type.c_str());
}

std::string renameMarkers(std::string body) {
  // Each marker the features read, and what a redesign made of it (ASCII markers as they are,
  // Chinese ones in both encodings the pages use).
  static const std::vector<std::pair<std::string, std::string>> kRenames = [] {
    // Built once, on first use, from a static initialiser. Later calls reuse the list.
    std::vector<std::pair<std::string, std::string>> renames = {
        {"<span class=\"g\">", "<span class=\"c-showurl\">"},
        {"<!--resultbarnum:", "<!--result-count:"},
        {"\" TEXT=\"", "\" VALUE=\""},
        {"sogourank=", "sgrank:"},
        {"\"rank\":", "\"level\":"},
        {"Rank_1:1:", "PR:"},
        {"<table cellpadding=\"0\" cellspacing=\"0\"", "<div class=\"result c-container\""},
        {"<h3>", "<h2>"},
        {"<cite>", "<span class=\"cite\">"},
        {"<span class=\"l\">", "<span class=\"link\">"},
        {"<div class=\"rb\">", "<div class=\"vrwrap\">"},
        {"first 1000 results to", "first 1000 links to"},
        {"<span class=\"url\"", "<span class=\"link-url\""},
        {"target=\"_blank\">", "target=\"_blank\" >"},
        {"<div id=\"weightfont\">", "<div class=\"weight-font\">"},
        {"window.baidu.sug(", "window.bdsug.sug("},
        {"<div id=\"res\">", "<div id=\"rso\">"},
        {"<table id=\"rel\">", "<table id=\"related\">"},
        {"<table id=\"hint_container\"", "<table id=\"hint-box\""},
        {"{\"result\":", "{\"items\":"},
        // The lists' entries too, as a redesign changes them: a page whose entries were still
        // found would be read.
        {"<p style=\"margin:4px 8px\">", "<p class=\"related\">"},
        {"<td valign=\"top\">", "<td class=\"rel\">"},
        {"[\"", "{\"q\":\""},
        {",s:[", ",s:{"},
        {"font-family:Tahoma\" bgcolor=#FFFFFF>", "font-family:Tahoma\">"},
        {"Domain Name:", "Domain:"},
        {"<td class=\"num1\">", "<td class=\"number\">"},
        {"class=\"bxy\"", "class=\"cell\""},
    };
    // Each phrase is added once as UTF-8 and once as GBK, both turned into "·". "条结果" is listed
    // before "条", so the longer phrase is replaced whole before the single character can split it.
    for (const char* words :
         {"找到相关网页", "找到相关结果", "条结果", "项结果", "约有", "共", "条", "预览", "搜索到",
          "获得", "百度权重为", "百度一下", "今日流量", "昨日流量"}) {
      renames.emplace_back(words, "·");
      renames.emplace_back(narrowText(words), narrowText("·"));
    }
    return renames;
  }();
  // Pairs are applied in list order, so a later pair also sees the text earlier pairs produced.
  for (const auto& [from, to] : kRenames) {
    // The search resumes right after the inserted text, so a replacement is never scanned again
    // for the pattern it replaced.
    for (std::size_t at = body.find(from); at != std::string::npos;
         at = body.find(from, at + to.size()))
      body.replace(at, from.size(), to);
  }
  return body;
}

std::string narrowText(std::string_view utf8) { return veltor::utf8ToNarrow(utf8); }

std::string htmlDocument(PageCharset charset, std::string_view title, std::string_view body) {
  std::string page;
  // The 256 bytes cover the fixed markup around the title and body, so the appends normally need
  // no further allocation.
  page.reserve(title.size() + body.size() + 256);
  page +=
      "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=";
  page += charsetName(charset);
  page += "\">\n<title>";
  page += title;
  page += "</title>\n</head>\n<body>\n";
  page += body;
  page += "</body>\n</html>\n";
  return page;
}

void sendPage(httplib::Response& res, std::string_view narrowBody, PageCharset charset,
              int status) {
  res.status = status;
  // NARROWBODY is GBK text: it is converted for UTF-8 pages and sent unchanged for GB2312 ones.
  // Both paths go through sendContent, so marker renaming applies.
  if (charset == PageCharset::Utf8)
    sendContent(res, veltor::narrowToUtf8(narrowBody), contentType(charset));
  else
    sendContent(res, std::string(narrowBody), contentType(charset));
}

std::string param(const httplib::Request& req, const char* name) {
  // A parameter present with an empty value and a missing parameter both give "".
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

bool stripPrefix(std::string_view value, std::string_view prefix, std::string& rest) {
  // For example, "site:a.test" with "site:" sets REST to "a.test". On false, REST is left as it
  // was.
  if (!value.starts_with(prefix)) return false;
  rest.assign(value.substr(prefix.size()));
  return true;
}

bool pause(std::chrono::milliseconds duration, const ServiceContext& ctx) {
  using Clock = std::chrono::steady_clock;
  // Sleeps in steps of at most 20 ms: a 50 ms pause sleeps 20, 20 and then the remaining 10. A
  // stop is therefore noticed within about one step.
  const auto until = Clock::now() + duration;
  while (Clock::now() < until) {
    if (ctx.stopping->load()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
  }
  // A stop that arrives during the last step still reports false.
  return !ctx.stopping->load();
}

void resetConnection(const httplib::Request& req, httplib::Response& res) {
  // The library always answers a handled request, so the socket is shut under it: the client sees
  // the connection end with no byte of reply, and the library's own write then fails quietly.
  const int fd = findConnection(req.local_port, req.remote_port);
  // A descriptor of -1 (not found) skips the shutdown, leaving only the broken-off reply below.
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
  // Should the socket not be found, a reply that breaks off after its headers is the next best.
  res.set_content_provider(1024, "text/html",
                           [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

void sendNotFound(httplib::Response& res, PageCharset charset) {
  sendPage(res, notFoundBody(charset), charset, 404);
}

void sendGarbage(httplib::Response& res, PageCharset charset, std::string_view seed) {
  // The generator is seeded from the seed's hash, so the same seed yields the same 4096 bytes each
  // time.
  std::mt19937_64 random(stableHash(seed));
  std::string bytes(4096, '\0');
  // 4096 is a multiple of 8, so the 512 words fill the buffer exactly; their byte order is the
  // host's.
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, 8);
  }
  res.status = 200;
  res.set_content(std::move(bytes), contentType(charset).c_str());
}

bool waitAtGate(const ServiceContext& ctx) {
  ReplyGate& gate = *ctx.gate;
  std::unique_lock lock(gate.mutex);
  // Counted and announced before waiting, so the side that releases the gate can see that a
  // request has arrived.
  ++gate.waiting;
  gate.changed.notify_all();
  // Woken by a release, and checked every few milliseconds for the stand-in's stop.
  while (!gate.open && !ctx.stopping->load())
    gate.changed.wait_for(lock, std::chrono::milliseconds(20));
  // Also counted down and announced on a stop, so the waiting count returns to its value before
  // arrival.
  --gate.waiting;
  gate.changed.notify_all();
  return !ctx.stopping->load();
}

bool domainFault(std::string_view asked, const httplib::Request& req, httplib::Response& res,
                 const ServiceContext& ctx, PageCharset charset) {
  // Compared after bareDomain, so every fault domain selects its fault in the form bareDomain
  // gives.
  const std::string_view domain = bareDomain(asked);
  if (domain == kHeldDomain) {
    // Once the gate opens the route answers normally; on a stop the connection is reset instead.
    if (!waitAtGate(ctx)) {
      resetConnection(req, res);
      return true;
    }
    return false;
  }
  if (domain == kNotFoundDomain) {
    sendNotFound(res, charset);
    return true;
  }
  if (domain == kResetDomain) {
    resetConnection(req, res);
    return true;
  }
  if (domain == kGarbageDomain) {
    sendGarbage(res, charset, domain);
    return true;
  }
  if (domain == kNoMarkerDomain) {
    sendPage(res, noMarkerBody(domain, charset), charset);
    return true;
  }
  // Returns false once the request carries the pass cookie, so the route then answers as usual.
  if (domain == kBlockedDomain) return sendBlockedPage(req, res, charset);
  if (domain == kNoResultDomain) {
    // The toolbar services answer a site they know nothing of with an empty reply.
    if (ctx.service == Service::PageRank)
      res.set_content("", "text/plain");
    else
      sendPage(res, noResultBody(ctx.service, domain, charset), charset);
    return true;
  }
  return false;
}

void addFaultRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  // Without "ms" the delay is 3000 ms. Text that does not start with a number leaves the default
  // unchanged.
  server.Get("/fault/slow", [context](const httplib::Request& req, httplib::Response& res) {
    long ms = 3000;
    const std::string text = param(req, "ms");
    if (!text.empty()) std::from_chars(text.data(), text.data() + text.size(), ms);
    // For example, "-5" becomes 0 ms and "999999" becomes 120000 ms.
    ms = std::clamp(ms, 0L, 120000L);
    // A stop during the delay resets the connection instead of answering.
    if (!pause(std::chrono::milliseconds(ms), *context)) {
      resetConnection(req, res);
      return;
    }
    sendPage(res, htmlDocument(PageCharset::Utf8, "slow", "<p>slow reply</p>\n"),
             PageCharset::Utf8);
  });
  server.Get("/fault/held", [context](const httplib::Request& req, httplib::Response& res) {
    if (!waitAtGate(*context)) {
      resetConnection(req, res);
      return;
    }
    sendPage(res, htmlDocument(PageCharset::Utf8, "held", "<p>held reply</p>\n"),
             PageCharset::Utf8);
  });
  // The Cookie header is echoed escaped inside a pre element, so tests can check which cookies the
  // client sent.
  server.Get("/echo/cookies", [](const httplib::Request& req, httplib::Response& res) {
    sendPage(res,
             htmlDocument(
                 PageCharset::Utf8, "cookies",
                 "<pre id=\"cookies\">" + htmlEscaped(req.get_header_value("Cookie")) + "</pre>\n"),
             PageCharset::Utf8);
  });
  server.Get("/fault/reset", [](const httplib::Request& req, httplib::Response& res) {
    resetConnection(req, res);
  });
  server.Get("/fault/404", [](const httplib::Request&, httplib::Response& res) {
    sendNotFound(res, PageCharset::Utf8);
  });
  server.Get("/fault/garbage", [](const httplib::Request& req, httplib::Response& res) {
    sendGarbage(res, PageCharset::Utf8, req.target);
  });
  server.Get("/fault/huge", [context](const httplib::Request&, httplib::Response& res) {
    // The 20 MiB length is declared up front. The provider is asked for more until it has been
    // delivered or a write fails.
    constexpr std::size_t kHugeSize = 20u * 1024u * 1024u;
    res.set_content_provider(kHugeSize, "text/html; charset=utf-8",
                             [context](std::size_t, std::size_t length, httplib::DataSink& sink) {
                               static const std::string kChunk = [] {
                                 std::string chunk;
                                 while (chunk.size() < 64u * 1024u)
                                   chunk += "<p>0123456789 abcdefghijklmnopqrstuvwxyz</p>\n";
                                 return chunk;
                               }();
                               if (context->stopping->load()) return false;
                               return sink.write(kChunk.data(), std::min(length, kChunk.size()));
                             });
  });
  server.Get("/fault/wrongcharset", [](const httplib::Request&, httplib::Response& res) {
    // GBK bytes under a utf-8 label, in the header and in the document.
    const std::string body =
        htmlDocument(PageCharset::Utf8, narrowText("编码错误"),
                     "<p>" + narrowText("这一页的声明是utf-8，内容却是GBK编码。") + "</p>\n");
    // Set directly rather than through sendPage, so neither a conversion nor marker renaming
    // alters the mislabelled GBK bytes.
    res.set_content(body, "text/html; charset=utf-8");
  });
}

void addCharsetRoutes(httplib::Server& server) {
  // Names made of word characters and '-' reach charsetPage; other paths under /charset/ match no
  // route here.
  server.Get(R"(/charset/([\w-]+))", [](const httplib::Request& req, httplib::Response& res) {
    CharsetPage page;
    if (!charsetPage(req.matches[1].str(), page)) {
      sendNotFound(res, PageCharset::Utf8);
      return;
    }
    // Sent unconverted and unrenamed, with the case's own Content-Type, so the bytes and
    // declarations stay exactly as built.
    res.set_content(page.body, page.contentType.c_str());
  });
}

void addServiceRoutes(httplib::Server& server, const ServiceContext& ctx) {
  // Picks one route set per service from the context. Services without a case of their own get the
  // plain routes.
  switch (ctx.service) {
    case Service::BaiduSearch:
      addBaiduRoutes(server, ctx);
      break;
    case Service::GoogleSearch:
      addGoogleRoutes(server, ctx);
      break;
    case Service::PageRank:
      addPageRankRoutes(server, ctx);
      break;
    case Service::YahooSearch:
      addYahooRoutes(server, ctx);
      break;
    case Service::SogouSearch:
      addSogouRoutes(server, ctx);
      break;
    case Service::SogouRank:
      addSogouRankRoutes(server, ctx);
      break;
    case Service::SosoSearch:
      addSosoRoutes(server, ctx);
      break;
    case Service::BingSearch:
      addBingRoutes(server, ctx);
      break;
    case Service::YoudaoSearch:
      addYoudaoRoutes(server, ctx);
      break;
    case Service::AlexaData:
      addAlexaDataRoutes(server, ctx);
      break;
    case Service::Maker:
      addMakerRoutes(server, ctx);
      break;
    case Service::YahooExplorer:
      addYahooExplorerRoutes(server, ctx);
      break;
    case Service::WeightAizhan:
      addWeightAizhanRoutes(server, ctx);
      break;
    case Service::WeightChinaz:
      addWeightChinazRoutes(server, ctx);
      break;
    case Service::Weight51La:
      addWeight51LaRoutes(server, ctx);
      break;
    case Service::IcpInfo:
    // Both filing services register the same routes; they share the session desk carried in the
    // context's icpDesk.
    case Service::IcpMain:
      addIcpRoutes(server, ctx);
      break;
    case Service::Whois:
      addWhoisRoutes(server, ctx);
      break;
    case Service::WhoisCn:
      addWhoisCnRoutes(server, ctx);
      break;
    case Service::Rdap:
      addRdapRoutes(server, ctx);
      break;
    case Service::BaiduSuggest:
      addBaiduSuggestRoutes(server, ctx);
      break;
    case Service::TaobaoSuggest:
      addTaobaoSuggestRoutes(server, ctx);
      break;
    case Service::Stat51La:
      addStat51LaRoutes(server, ctx);
      break;
    case Service::StatCnzz:
      addStatCnzzRoutes(server, ctx);
      break;
    default:
      addPlainRoutes(server, ctx);
      break;
  }
}

}  // namespace standin::detail
