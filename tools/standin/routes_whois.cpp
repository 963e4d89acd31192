// The two Whois services: the general one (gb2312, the record in a table cell, with break tags in
// either letter case and a few entities) and the registrar's page for ".cn" domains (utf-8, the
// record in a div). A domain starting with "unregistered." gets a page without a record.

#include "figures.h"
#include "icp_figures.h"
#include "platform/charset.h"
#include "routes.h"

namespace standin::detail {

namespace {

// Only ASCII a–z are raised; other bytes, such as UTF-8 sequences, pass through unchanged.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Builds "D-mon-YYYY". The day (1..28) comes from h, the month from h>>8, and the year
// (baseYear+0..4) from h>>16. For example, h=0x20103 with base 2000: 131331%28=11 gives day 12,
// 513%12=9 gives "oct", and 2%5=2 gives 2002, so the result is "12-oct-2002".
std::string dateOf(std::uint64_t h, int baseYear) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  return std::to_string(1 + h % 28) + "-" + kMonths[(h >> 8) % 12] + "-" +
         std::to_string(baseYear + static_cast<int>((h >> 16) % 5));
}

}  // namespace

void addWhoisRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/whois.asp", [context](const httplib::Request& req, httplib::Response& res) {
    const std::string domain = param(req, "domain");
    // Faults are checked before the unregistered prefix, so a faulting domain never reaches the
    // record.
    if (domainFault(domain, req, res, *context, PageCharset::Gb2312)) return;
    std::string body = "<h2>" + narrowText("域名Whois查询") + "</h2>\n";
    // An unregistered domain gets a single "No match" line with the name in capitals, and no
    // table.
    if (domain.starts_with(kWhoisUnregisteredPrefix)) {
      body += "<p>No match for \"" + upper(domain) + "\".</p>\n";
      sendPage(res, htmlDocument(PageCharset::Gb2312, domain, body), PageCharset::Gb2312);
      return;
    }
    // One hash yields all three dates through different shifts (>>3, >>5, >>7). The dates stay the
    // same for a given domain but differ from one another.
    const std::uint64_t h = stableHash(domain);
    // The break tags below switch between <br />, <BR />, <br/> and <Br />, and each line ends
    // with one.
    body += "<table><tr><td style=\"font-size:14px; font-family:Tahoma\" bgcolor=#FFFFFF>";
    body += "<pre>Domain Name: " + upper(domain) + "<br />";
    body += "Registrar: STAND-IN REGISTRAR, INC.<BR />";
    body += "Whois Server: whois.registrar.test<br/>";
    body += "Referral URL: http://www.registrar.test<Br />";
    body += "Name Server: NS1." + upper(domain) + "<br />";
    body += "Name Server: NS2." + upper(domain) + "<br />";
    body += "Status: clientTransferProhibited<br />";
    body += "Updated Date: " + dateOf(h >> 3, 2010) + "<br />";
    body += "Creation Date: " + dateOf(h >> 5, 2000) + "<br />";
    body += "Expiration Date: " + dateOf(h >> 7, 2015) + "<br />";
    // The &gt;, &lt;, &nbsp; and &quot; entities are written literally, not decoded.
    body += "&gt;&gt;&gt; Last update of whois database &lt;&lt;&lt;<br />";
    body += narrowText("注册人：") + "&nbsp;&quot;" + narrowText("测试公司") + "&quot;</pre>";
    body += "<p><tt><b>" + narrowText("以上信息仅供参考") + "</b></tt></p></td></tr></table>\n";
    sendPage(res, htmlDocument(PageCharset::Gb2312, domain, body), PageCharset::Gb2312);
  });
}

void addWhoisCnRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/Modules/agent/serv/pages/domain_whois.jsp",
             [context](const httplib::Request& req, httplib::Response& res) {
               const std::string domain = param(req, "domainNameWhois");
               // Unless noCode is exactly "noCode", a captcha prompt is the answer. This check
               // runs before the fault check and before the domain is read into the record.
               if (param(req, "noCode") != "noCode") {
                 sendPage(res,
                          htmlDocument(PageCharset::Utf8, "whois",
                                       "<p>" + narrowText("请输入验证码") + "</p>\n"),
                          PageCharset::Utf8);
                 return;
               }
               if (domainFault(domain, req, res, *context, PageCharset::Utf8)) return;
               std::string body = "<div class=\"title\">" + narrowText("域名信息查询") + "</div>\n";
               // An unregistered domain still gets a whois div, holding the not-registered
               // sentence instead of fields.
               if (domain.starts_with(kWhoisUnregisteredPrefix)) {
                 body += "<div class=\"whois\">" + narrowText("该域名尚未注册") + "</div>\n";
               } else {
                 const std::uint64_t h = stableHash(domain);
                 body += "<div class=\"whois\">Domain Name: " + domain + "<br/>";
                 // The ROID number lies in 20000000..28999999 and is followed by the fixed "s-cn"
                 // suffix.
                 body += "ROID: " + std::to_string(20000000 + h % 9000000) + "s-cn<br/>";
                 body += "Domain Status: ok<br/>";
                 body += "Registrant: " + narrowText("测试单位") + "<br/>";
                 body += "Name Server: ns1." + domain + "<br/>";
                 // The registration and expiration dates reuse the >>5 and >>7 shifts of the
                 // general service, on different base years.
                 body += "Registration Time: " + dateOf(h >> 5, 2003) + "<br/>";
                 body += "Expiration Time: " + dateOf(h >> 7, 2016) + "</div>\n";
               }
               sendPage(res, htmlDocument(PageCharset::Utf8, domain, body), PageCharset::Utf8);
             });
}

}  // namespace standin::detail
