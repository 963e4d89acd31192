// The rank and data services: the PageRank toolbar query, the Sogou rank and the Alexa data reply.

#include "fetch/extract.h"
#include "figures.h"
#include "platform/charset.h"
#include "routes.h"

namespace standin::detail {

void addPageRankRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/tbr", [context](const httplib::Request& req, httplib::Response& res) {
    std::string data;
    // The service refuses a request whose check value does not belong to its data.
    if (!stripPrefix(param(req, "q"), "info:", data) ||
        param(req, "ch") != veltor::PageRankCheck(data)) {
      res.status = 403;
      return;
    }
    if (domainFault(data, req, res, *context, PageCharset::Utf8)) return;
    sendContent(res, "Rank_1:1:" + std::to_string(siteFigures(data).pageRank) + "\n", "text/plain");
  });
}

void addSogouRankRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/sogourank.php", [context](const httplib::Request& req, httplib::Response& res) {
    const std::string domain = param(req, "ur");
    if (domainFault(domain, req, res, *context, PageCharset::Gb2312)) return;
    // The whole reply is the one pair; the site query shows everything after the key.
    if (domain == kSeparatorDomain) {
      sendPage(res, std::string("sogourank=5|X|X|X\x01\r\n/7\0", 23), PageCharset::Gb2312);
      return;
    }
    sendPage(res, "sogourank=" + std::to_string(siteFigures(domain).sogouRank),
             PageCharset::Gb2312);
  });
  // The same rank as a JSON answer behind a key, for the catalogue's example of an entry that
  // reads JSON: 404 for a site it has no rank of, 401 without the key.
  server.Get("/api/rank", [context](const httplib::Request& req, httplib::Response& res) {
    const std::string key =
        req.has_header("X-Api-Key") ? req.get_header_value("X-Api-Key") : param(req, "key");
    if (key != kApiKey) {
      res.status = 401;
      res.set_content(R"({"code":401,"error":"invalid api key"})", "application/json");
      return;
    }
    const std::string domain = param(req, "domain");
    if (bareDomain(domain) == kNoResultDomain) {
      res.status = 404;
      res.set_content(R"({"code":404,"error":"no rank for this site"})", "application/json");
      return;
    }
    // A service that answers with what it was asked, the key too (a kept reply must not keep it).
    if (bareDomain(domain) == kNoMarkerDomain) {
      sendContent(res, R"({"code":0,"request":{"key":")" + key + R"("}})", "application/json");
      return;
    }
    if (domainFault(domain, req, res, *context, PageCharset::Utf8)) return;
    sendContent(res,
                R"({"code":0,"data":{"domain":")" + domain + R"(","rank":)" +
                    std::to_string(siteFigures(domain).sogouRank) + R"(,"updated":"2024-05-01"}})",
                "application/json");
  });
}

void addAlexaDataRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/data/", [context](const httplib::Request& req, httplib::Response& res) {
    const std::string domain = param(req, "url");
    if (domainFault(domain, req, res, *context, PageCharset::Utf8)) return;
    const SiteFigures figures = siteFigures(domain);
    // The rank must be the first value written as ` TEXT="` after a quote: that is its marker.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ALEXA VER=\"0.9\" URL=\"" +
        domain +
        "/\" HOME=\"0\" AID=\"=\">\n"
        "<SD TITLE=\"A\" FLAGS=\"\" HOST=\"" +
        domain +
        "\">\n"
        "<TITLE TEXT=\"" +
        domain +
        "\"/>\n"
        "<LINKSIN NUM=\"" +
        std::to_string(figures.googleLink / 3 + 1) +
        "\"/>\n"
        "<SPEED TEXT=\"1520\" PCT=\"38\"/>\n</SD>\n<SD>\n"
        "<POPULARITY URL=\"" +
        domain + "/\" TEXT=\"" + std::to_string(figures.alexaRank) + "\"/>\n<REACH RANK=\"" +
        std::to_string(figures.alexaRank + 17) +
        "\"/>\n"
        "<RANK DELTA=\"+1024\"/>\n</SD>\n</ALEXA>\n";
    sendContent(res, veltor::narrowToUtf8(xml), "text/xml; charset=utf-8");
  });
}

}  // namespace standin::detail
