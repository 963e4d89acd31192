// Registration data over HTTP: the bootstrap file (/dns.json) naming com, net and test, a
// registry (/registry/domain/NAME) and a registrar (/registrar/domain/NAME). A .com or .net
// registry answer is thin, as such registries answer: registrar, dates, status and DNSSEC, and a
// "related" link to the registrar's answer, which adds the name servers (and links once more, a
// link no client should follow). A .test answer is whole. Dates follow from the name and the
// stand-in's today. Every address in a reply is on the host the request named, so the replies
// hold through a proxy and on any port.

#include "figures.h"
#include "icp_figures.h"
#include "routes.h"

#include <chrono>
#include <cstdio>

namespace standin::detail {

namespace {

constexpr const char* kRdapType = "application/rdap+json";
constexpr std::string_view kExpiringPrefix = "expiring.";
constexpr std::string_view kDownPrefix = "rdapdown.";
constexpr std::string_view kNotRdapPrefix = "notrdap.";
constexpr std::string_view kHugePrefix = "hugerdap.";
constexpr std::string_view kHeldPrefix = "rdapheld.";

std::chrono::sys_seconds today(const ServiceContext& ctx) {
  const long long fixed = ctx.today ? ctx.today->load() : 0;
  if (fixed != 0) return std::chrono::sys_seconds(std::chrono::seconds(fixed));
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string iso(std::chrono::sys_seconds time) {
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day ymd(days);
  const std::chrono::hh_mm_ss hms(time - days);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buffer;
}

std::string baseOf(const httplib::Request& req) { return "http://" + req.get_header_value("Host"); }

// Only names a registry knows: letters, digits, hyphens and dots.
bool plainName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return true;
}

bool underTld(std::string_view name, std::string_view tld) {
  return name.size() > tld.size() + 1 && name.ends_with(tld) &&
         name[name.size() - tld.size() - 1] == '.';
}

bool thinRegistry(std::string_view name) { return underTld(name, "com") || underTld(name, "net"); }

void sendJson(httplib::Response& res, std::string body, int status = 200) {
  res.status = status;
  res.set_content(std::move(body), kRdapType);
}

void sendRdapNotFound(httplib::Response& res) {
  sendJson(res,
           "{\"rdapConformance\":[\"rdap_level_0\"],\"errorCode\":404,\"title\":\"Not Found\","
           "\"description\":[\"The domain is not registered.\"]}",
           404);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The domain object of NAME; REGISTRAR: the registrar's answer, else the registry's.
std::string domainObject(std::string_view name, bool registrar, const std::string& base,
                         const ServiceContext& ctx) {
  using namespace std::chrono;
  const std::uint64_t h = stableHash(name);
  const sys_seconds now = today(ctx);
  const sys_seconds registered = sys_days(year{2000 + static_cast<int>(h % 15)} /
                                          month{1 + static_cast<unsigned>(h >> 8) % 12} /
                                          day{1 + static_cast<unsigned>(h >> 12) % 28}) +
                                 hours{(h >> 20) % 24};
  const sys_seconds expires = name.starts_with(kExpiringPrefix)
                                  ? now + days{10}
                                  : now + days{60 + static_cast<long>((h >> 24) % 1400)};
  const sys_seconds updated = now - days{1 + static_cast<long>((h >> 32) % 300)};
  const bool thin = thinRegistry(name);
  const std::string domain = thin ? upper(name) : std::string(name);

  std::string json = "{\"rdapConformance\":[\"rdap_level_0\"],\"objectClassName\":\"domain\",";
  json += "\"handle\":\"" + std::to_string(h % 100000000) + "_DOMAIN-STANDIN\",";
  json += "\"ldhName\":\"" + domain + "\",";
  json += "\"links\":[{\"value\":\"" + base + (registrar ? "/registrar" : "/registry") +
          "/domain/" + std::string(name) + "\",\"rel\":\"self\",\"href\":\"" + base +
          (registrar ? "/registrar" : "/registry") + "/domain/" + std::string(name) +
          "\",\"type\":\"application/rdap+json\"}";
  if (thin) {
    // The registry points at the registrar; the registrar at a reseller nobody should ask.
    const std::string next = registrar ? "/reseller" : "/registrar";
    json += ",{\"value\":\"" + base + next + "/domain/" + std::string(name) +
            "\",\"rel\":\"related\",\"href\":\"" + base + next + "/domain/" + std::string(name) +
            "\",\"type\":\"application/rdap+json\"}";
  }
  json += "],";
  json += "\"status\":[\"client delete prohibited\",\"client transfer prohibited\"" +
          std::string(h % 3 == 0 ? ",\"server update prohibited\"" : "") + "],";
  json +=
      "\"entities\":[{\"objectClassName\":\"entity\",\"handle\":\"9999\",\"roles\":[\"registrar\"],"
      "\"publicIds\":[{\"type\":\"IANA Registrar ID\",\"identifier\":\"9999\"}],"
      "\"vcardArray\":[\"vcard\",[[\"version\",{},\"text\",\"4.0\"],"
      "[\"fn\",{},\"text\",\"Stand-in Registrar, Inc.\"]]]}],";
  json += "\"events\":[{\"eventAction\":\"registration\",\"eventDate\":\"" + iso(registered) +
          "\"},{\"eventAction\":\"expiration\",\"eventDate\":\"" + iso(expires) +
          "\"},{\"eventAction\":\"last changed\",\"eventDate\":\"" + iso(updated) +
          "\"},{\"eventAction\":\"last update of RDAP database\",\"eventDate\":\"" + iso(now) +
          "\"}],";
  json +=
      "\"secureDNS\":{\"delegationSigned\":" + std::string(h % 2 == 0 ? "true" : "false") + "},";
  if (!thin || registrar) {
    json += "\"nameservers\":[{\"objectClassName\":\"nameserver\",\"ldhName\":\"ns1." +
            std::string(name) + "\"},{\"objectClassName\":\"nameserver\",\"ldhName\":\"ns2." +
            std::string(name) + "\"}],";
  }
  json += "\"notices\":[{\"title\":\"Terms of Use\",\"description\":[\"Stand-in data.\"]}]}";
  return json;
}

void answerDomain(const httplib::Request& req, httplib::Response& res, const ServiceContext& ctx,
                  bool registrar) {
  std::string name = req.matches[1];
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A client that does not ask for RDAP's media type gets what a strict server gives it.
  const std::string accept = req.get_header_value("Accept");
  if (accept.find(kRdapType) == std::string::npos &&
      accept.find("application/json") == std::string::npos) {
    sendJson(res, "{\"errorCode\":406,\"title\":\"Not Acceptable\"}", 406);
    return;
  }
  if (!plainName(name) ||
      !(underTld(name, "com") || underTld(name, "net") || underTld(name, "test"))) {
    sendJson(res, "{\"errorCode\":400,\"title\":\"Bad Request\"}", 400);
    return;
  }
  if (name.starts_with(kWhoisUnregisteredPrefix)) {
    sendRdapNotFound(res);
    return;
  }
  if (name.starts_with(kDownPrefix)) {
    resetConnection(req, res);
    return;
  }
  if (name.starts_with(kNotRdapPrefix)) {
    sendPage(res, htmlDocument(PageCharset::Utf8, name, "<p>Service moved</p>\n"),
             PageCharset::Utf8);
    return;
  }
  if (name.starts_with(kHugePrefix)) {
    std::string huge = "{\"objectClassName\":\"domain\",\"ldhName\":\"" + name +
                       "\",\"remarks\":[{\"description\":[\"";
    huge.append(1200u * 1024u, 'x');
    huge += "\"]}]}";
    sendJson(res, std::move(huge));
    return;
  }
  // A registrable name the reply gate holds (held.fault.test is reduced to fault.test by Whois).
  if (name.starts_with(kHeldPrefix) && !waitAtGate(ctx)) {
    resetConnection(req, res);
    return;
  }
  if (domainFault(name, req, res, ctx, PageCharset::Utf8)) return;
  sendJson(res, domainObject(name, registrar, baseOf(req), ctx));
}

}  // namespace

void addRdapRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/dns.json", [](const httplib::Request& req, httplib::Response& res) {
    const std::string base = baseOf(req);
    res.set_content(
        "{\"version\":\"1.0\",\"publication\":\"2025-01-07T10:11:12Z\","
        "\"description\":\"Stand-in RDAP bootstrap for domain names\","
        "\"services\":[[[\"com\",\"net\"],[\"" +
            base + "/registry/\"]],[[\"test\"],[\"" + base + "/registry/\"]]]}",
        "application/json");
  });
  server.Get(R"(/registry/domain/([^/]+))",
             [context](const httplib::Request& req, httplib::Response& res) {
               answerDomain(req, res, *context, false);
             });
  server.Get(R"(/registrar/domain/([^/]+))",
             [context](const httplib::Request& req, httplib::Response& res) {
               answerDomain(req, res, *context, true);
             });
}

}  // namespace standin::detail
