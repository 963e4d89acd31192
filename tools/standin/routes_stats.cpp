// The two statistics services: the 51La report page (gb2312, one table row per day, the figures
// followed by their unit and line breaks between the cells) and the CNZZ login reply (gb2312,
// the figures in bold number cells). Both take the site identifier and the view password as form
// values of a POST.

#include "routes.h"
#include "stat_figures.h"

namespace standin::detail {

namespace {

// Both services answer a wrong password with this page. Its password field is named lookpass.
std::string loginPage(std::string_view service) {
  return htmlDocument(PageCharset::Gb2312, service,
                      "<form method=\"post\"><p>" + narrowText("密码错误，请重新输入查看密码") +
                          "</p><input type=\"password\" name=\"lookpass\"></form>\n");
}

// Every figure is followed directly by its unit (IP, PV, UV), and CRLF and tab runs separate the
// cells.
std::string la51Row(const char* day, long long ip, long long pv, long long uv) {
  return "<tr>\r\n\t<td>" + narrowText(day) + "</td><td>\r\n\t\t" + withThousands(ip) +
         "IP</td><td>" + withThousands(pv) + "PV</td><td>\t" + withThousands(uv) +
         "UV</td>\r\n</tr>\r\n";
}

// Cells come in PV, UV, IP order. startCell opens the first cell's td and strong tags, and this
// function closes them.
std::string cnzzRow(std::string_view startCell, const char* day, long long pv, long long uv,
                    long long ip) {
  std::string row = "<tr>\n" + std::string(startCell) + narrowText(day) + "</strong></td>\n";
  for (long long value : {pv, uv, ip})
    row += "<td class=\"num1\"><strong>" + withThousands(value) + "</strong></td>\n";
  return row + "</tr>\n";
}

}  // namespace

void addStat51LaRoutes(httplib::Server& server, const ServiceContext& ctx) {
  (void)ctx;
  server.Post("/report/0_help.asp", [](const httplib::Request& req, httplib::Response& res) {
    const std::string id = param(req, "id");
    const std::string password = param(req, "lookpass");
    // An id equal to kStatFailId, or a t parameter other than "chalogin", drops the connection
    // before the password is checked.
    if (id == kStatFailId || param(req, "t") != "chalogin") {
      resetConnection(req, res);
      return;
    }
    // A wrong password gets the login page instead of the report.
    if (password == kStatWrongPassword) {
      sendPage(res, loginPage("51.La"), PageCharset::Gb2312);
      return;
    }
    // The figures come from the id and the password together.
    const StatSiteFigures f = statSiteFigures(id, password);
    std::string body = "<table class=\"report\">\r\n<tr><th>" + narrowText("时段") +
                       "</th><th>IP</th><th>PV</th><th>UV</th></tr>\r\n";
    body += la51Row("今日流量", f.ipToday, f.pvToday, f.uvToday);
    // The kStatNoYesterdayId site leaves out the yesterday row, so its table has today's row
    // alone.
    if (id != kStatNoYesterdayId)
      body += la51Row("昨日流量", f.ipYesterday, f.pvYesterday, f.uvYesterday);
    body += "</table>\r\n";
    sendPage(res, htmlDocument(PageCharset::Gb2312, "51.La", body), PageCharset::Gb2312);
  });
  // The report page opened in the browser by the details button.
  server.Get("/report/0_help.asp", [](const httplib::Request& req, httplib::Response& res) {
    // The GET form of the same path only echoes the id parameter, unchecked.
    sendPage(res, htmlDocument(PageCharset::Gb2312, "51.La", "<p>" + param(req, "id") + "</p>\n"),
             PageCharset::Gb2312);
  });
}

void addStatCnzzRoutes(httplib::Server& server, const ServiceContext& ctx) {
  (void)ctx;
  server.Post("/v1/login.php", [](const httplib::Request& req, httplib::Response& res) {
    const std::string id = param(req, "siteid");
    const std::string password = param(req, "password");
    // The CNZZ login needs t equal to "login". A failing id or a different t resets the
    // connection.
    if (id == kStatFailId || param(req, "t") != "login") {
      resetConnection(req, res);
      return;
    }
    if (password == kStatWrongPassword) {
      sendPage(res, loginPage("CNZZ"), PageCharset::Gb2312);
      return;
    }
    const StatSiteFigures f = statSiteFigures(id, password);
    std::string body = "<table>\n<tr><th></th><th>" + narrowText("浏览次数(PV)") + "</th><th>" +
                       narrowText("独立访客(UV)") + "</th><th>IP</th></tr>\n";
    // The today and yesterday start cells give the same attributes in opposite order.
    body += cnzzRow("<td style=\"text-align: right;\" height=\"30\"><strong>", "今日", f.pvToday,
                    f.uvToday, f.ipToday);
    if (id != kStatNoYesterdayId)
      body += cnzzRow("<td height=\"30\" style=\"text-align: right;\"><strong>", "昨日",
                      f.pvYesterday, f.uvYesterday, f.ipYesterday);
    body += "</table>\n";
    sendPage(res, htmlDocument(PageCharset::Gb2312, "CNZZ", body), PageCharset::Gb2312);
  });
}

}  // namespace standin::detail
