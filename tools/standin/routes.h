#pragma once

// Pieces shared by the route files of the stand-in: what a handler knows about its service, page
// building in the service's charset, and the fault replies. Each service group registers its
// routes in a function of its own (routes_search.cpp, routes_rank.cpp, routes_maker.cpp,
// routes_other.cpp).

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "standin_server.h"

namespace standin::detail {

struct IcpDesk;

// Holds the replies to held.fault.test and /fault/held until the test releases them (or the
// stand-in stops), so a test can act while a request is surely out.
struct ReplyGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
};

// What every handler of one service's server shares. Lives as long as the server.
struct ServiceContext {
  Service service = Service::Count;
  const std::atomic<bool>* stopping = nullptr;         // set when the stand-in shuts down
  const std::atomic<bool>* updateAvailable = nullptr;  // the maker's banner tells of a new version
  IcpDesk* icpDesk = nullptr;  // the filing service's sessions, shared by its two channels
  ReplyGate* gate = nullptr;   // the held replies of every service
  const std::atomic<long long>* today = nullptr;  // the RDAP service's now (seconds); 0: the clock
};

enum class PageCharset { Utf8, Gb2312 };

// BODY (UTF-8 or GBK bytes) with the markers of every service's pages renamed: what a service's
// page looks like after it changed its page structure.
std::string renameMarkers(std::string body);
// SERVICE's own "no result" page for QUERY, in CHARSET.
std::string noResultBody(Service service, std::string_view query, PageCharset charset);
// Whether the replies made on this thread are changed pages (set before each route runs).
void setRepliesChanged(bool changed);
// RES's content BODY of TYPE, renamed when this thread's replies are changed pages.
void sendContent(httplib::Response& res, std::string body, const std::string& type);

// Narrow (GBK) text of a UTF-8 literal, converted every call (for composed text).
std::string narrowText(std::string_view utf8);

// A small HTML document around BODY. TITLE and BODY are narrow text; the meta tag declares CHARSET.
std::string htmlDocument(PageCharset charset, std::string_view title, std::string_view body);

// Sends a narrow-text page encoded in CHARSET, with the charset in the Content-Type header.
void sendPage(httplib::Response& res, std::string_view narrowBody, PageCharset charset,
              int status = 200);

// The decoded query parameter NAME, or empty.
std::string param(const httplib::Request& req, const char* name);

// When VALUE starts with PREFIX ("site:"), puts the rest into REST and returns true.
bool stripPrefix(std::string_view value, std::string_view prefix, std::string& rest);

// Waits DURATION in short steps; false when the stand-in began to stop meanwhile.
bool pause(std::chrono::milliseconds duration, const ServiceContext& ctx);

// Waits at the reply gate until it opens; false when the stand-in began to stop meanwhile.
bool waitAtGate(const ServiceContext& ctx);

// Closes the connection of REQ without any reply (the client sees an empty reply).
void resetConnection(const httplib::Request& req, httplib::Response& res);

// The fault replies, also used by the domain-selected faults.
void sendNotFound(httplib::Response& res, PageCharset charset);
void sendGarbage(httplib::Response& res, PageCharset charset, std::string_view seed);

// Applies the fault DOMAIN selects (figures.h). True when the reply is complete and the route must
// not answer; false when the route answers normally (also after the slow fault's delay).
bool domainFault(std::string_view domain, const httplib::Request& req, httplib::Response& res,
                 const ServiceContext& ctx, PageCharset charset);

// The verification page of a service that requires one (StandinServer::setVerification): a form
// asking for kVerificationCode, which leads back to TARGET (the request's path and query). WRONG
// adds that the code given was wrong. The page shows the code as a picture and as text.
void sendVerificationForm(httplib::Response& res, std::string_view target, bool wrong = false,
                          PageCharset charset = PageCharset::Utf8);
// The verification form in CHARSET for the fault domain and keyword that ask for one, until the
// form was answered (the pass cookie), as a real service does; false when REQ has passed.
bool sendBlockedPage(const httplib::Request& req, httplib::Response& res, PageCharset charset);
// Whether REQ carries the pass cookie the solved form sets.
bool hasPass(const httplib::Request& req);
// Whether REQ goes to a route every port answers whatever its service demands (faults, charsets,
// the verification form itself).
bool isCommonRoute(const httplib::Request& req);
// POST /verify: the verification form's answer.
void addVerifyRoute(httplib::Server& server);

// Routes that every service's server carries: /fault/... and /charset/... .
void addFaultRoutes(httplib::Server& server, const ServiceContext& ctx);
void addCharsetRoutes(httplib::Server& server);
// Home pages of ordinary sites under /site/ (routes_sitepages.cpp), on every port as well.
void addSitePageRoutes(httplib::Server& server);

// The routes of one service group; addServiceRoutes picks the right one.
void addServiceRoutes(httplib::Server& server, const ServiceContext& ctx);
void addBaiduRoutes(httplib::Server& server, const ServiceContext& ctx);
void addGoogleRoutes(httplib::Server& server, const ServiceContext& ctx);
void addYahooRoutes(httplib::Server& server, const ServiceContext& ctx);
void addSogouRoutes(httplib::Server& server, const ServiceContext& ctx);
void addSosoRoutes(httplib::Server& server, const ServiceContext& ctx);
void addBingRoutes(httplib::Server& server, const ServiceContext& ctx);
void addYoudaoRoutes(httplib::Server& server, const ServiceContext& ctx);
void addPageRankRoutes(httplib::Server& server, const ServiceContext& ctx);
void addSogouRankRoutes(httplib::Server& server, const ServiceContext& ctx);
void addAlexaDataRoutes(httplib::Server& server, const ServiceContext& ctx);
void addMakerRoutes(httplib::Server& server, const ServiceContext& ctx);
// The keyword ranking's result pages (routes_keyword_rank.cpp), answered from the search routes
// they share paths with. True when REQ was a ranking request and RES holds its reply.
bool keywordRankPage(const httplib::Request& req, httplib::Response& res,
                     const ServiceContext& ctx);
// The link and authority services (routes_links.cpp); the Google search answers "info:" queries
// with googleInfoPage.
void addWeightAizhanRoutes(httplib::Server& server, const ServiceContext& ctx);
void addWeightChinazRoutes(httplib::Server& server, const ServiceContext& ctx);
void addWeight51LaRoutes(httplib::Server& server, const ServiceContext& ctx);
void addYahooExplorerRoutes(httplib::Server& server, const ServiceContext& ctx);
std::string googleInfoPage(std::string_view domain);
void addIcpRoutes(httplib::Server& server, const ServiceContext& ctx);    // routes_icp.cpp
void addWhoisRoutes(httplib::Server& server, const ServiceContext& ctx);  // routes_whois.cpp
void addWhoisCnRoutes(httplib::Server& server, const ServiceContext& ctx);
void addRdapRoutes(httplib::Server& server, const ServiceContext& ctx);  // routes_rdap.cpp
// The keyword tools (routes_keywords.cpp): mining's suggestion replies and the analysis lists.
// keywordToolRoute answers the requests of those tools that share a search route and returns
// true; false leaves the request to the search route.
bool keywordToolRoute(const httplib::Request& req, httplib::Response& res,
                      const ServiceContext& ctx);
void addBaiduSuggestRoutes(httplib::Server& server, const ServiceContext& ctx);
void addTaobaoSuggestRoutes(httplib::Server& server, const ServiceContext& ctx);
// The statistics services (routes_stats.cpp); the CNZZ home page keeps the plain routes.
void addStat51LaRoutes(httplib::Server& server, const ServiceContext& ctx);
void addStatCnzzRoutes(httplib::Server& server, const ServiceContext& ctx);
// Services whose features have no routes yet answer every request with a plain page.
void addPlainRoutes(httplib::Server& server, const ServiceContext& ctx);

}  // namespace standin::detail
