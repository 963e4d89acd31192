// The maker's web pages: the home page, the toolbox, the update and feedback pages, and the top
// banner, which carries the new-version marker while the server's switch is on.

#include <string>

#include "routes.h"

namespace standin::detail {

namespace {

// The banner appends this marker only while the update switch is on.
constexpr std::string_view kUpdateMarker = "<!--A new version can be updated-->";
constexpr std::string_view kNewestVersion = "2.9.0";

const char* const kStyle =
    "<style>\n"
    "body{margin:0;padding:14px 18px;font:13px/1.7 sans-serif;color:#454545;background:#fffafa}\n"
    "h1{margin:0 0 8px;font-size:16px;color:#1e7ac0}\n"
    "ul.tools{margin:0;padding:0;list-style:none;display:grid;"
    "grid-template-columns:repeat(3,1fr);gap:6px 14px}\n"
    "ul.tools li{padding:6px 8px;border:1px solid #e2e2e2;background:#fff}\n"
    "ul.tools a{color:#1e7ac0;text-decoration:none}\n"
    ".note{margin-top:10px;color:#888}\n"
    "</style>\n";

// The version text of the request, digits and points only (it is echoed into the page).
std::string versionParam(const httplib::Request& req) {
  std::string version;
  for (char c : param(req, "ver")) {
    if ((c >= '0' && c <= '9') || c == '.') version += c;
  }
  return version.empty() ? std::string("0.0.0.0") : version;
}

// Each maker page gets the shared style sheet before its body; the title is narrowed here, so
// callers pass it as written.
void sendMakerPage(httplib::Response& res, std::string_view title, const std::string& body,
                   int status = 200) {
  sendPage(res, htmlDocument(PageCharset::Utf8, narrowText(title), kStyle + body),
           PageCharset::Utf8, status);
}

// Nine tool links, each opening in a new window, followed by the version the request gave.
std::string toolboxBody(const std::string& version) {
  static const char* const tools[][2] = {
      {"网站综合查询", "/tools/site/"},   {"PR值查询", "/tools/pr/"},
      {"Alexa排名查询", "/tools/alexa/"}, {"关键词密度检测", "/tools/density/"},
      {"网页META检测", "/tools/meta/"},   {"HTTP状态查询", "/tools/http/"},
      {"友情链接检测", "/tools/links/"},  {"域名Whois查询", "/tools/whois/"},
      {"IP地址查询", "/tools/ip/"},
  };
  std::string body = "<h1>" + narrowText("常用工具箱") + "</h1>\n<ul class=\"tools\">\n";
  for (const auto& tool : tools) {
    body += "<li><a href=\"" + std::string(tool[1]) + "\" target=\"_blank\">" +
            narrowText(tool[0]) + "</a></li>\n";
  }
  body += "</ul>\n<p class=\"note\">" + narrowText("当前版本 ") + version + "</p>\n";
  return body;
}

// Newer comes from the server's switch and not from comparing the versions, so any version is
// offered kNewestVersion while the switch is on.
std::string updateBody(const std::string& version, bool newer) {
  std::string body = "<h1>" + narrowText("检查更新") + "</h1>\n<p>" +
                     narrowText("您正在使用的版本：") + version + "</p>\n";
  if (newer) {
    body += "<p>" + narrowText("发现新版本 ") + std::string(kNewestVersion) +
            narrowText("，请下载安装。") + "</p>\n<p><a href=\"/download/\" target=\"_blank\">" +
            narrowText("立即下载") + "</a></p>\n";
  } else {
    body += "<p>" + narrowText("您使用的已是最新版本。") + "</p>\n";
  }
  return body;
}

// The empty action posts the form back to the same path, which the POST route answers; the version
// goes along as a hidden field.
std::string feedbackBody(const std::string& version) {
  return "<h1>" + narrowText("问题反馈") + "</h1>\n<form method=\"post\" action=\"\">\n" +
         "<input type=\"hidden\" name=\"ver\" value=\"" + version + "\">\n<p>" +
         narrowText("请描述您遇到的问题：") +
         "</p>\n<textarea name=\"text\" rows=\"6\" cols=\"60\"></textarea>\n<p><button "
         "type=\"submit\">" +
         narrowText("提交") + "</button></p>\n</form>\n";
}

std::string bannerBody(bool newer) {
  std::string body =
      "<a href=\"/\" target=\"_blank\">" + narrowText("Veltor 网站查询工具") + "</a>\n";
  if (newer) body += std::string(kUpdateMarker) + "\n";
  return body;
}

}  // namespace

// The handlers keep a pointer to ctx, so the context must outlive the server.
void addMakerRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  server.Get("/", [](const httplib::Request& req, httplib::Response& res) {
    sendMakerPage(res, "Veltor",
                  "<h1>Veltor</h1>\n<p>" + narrowText("网站收录与关键词查询，版本 ") +
                      versionParam(req) + "</p>\n");
  });
  server.Get("/app/toolbox/", [](const httplib::Request& req, httplib::Response& res) {
    sendMakerPage(res, "常用工具箱", toolboxBody(versionParam(req)));
  });
  server.Get("/app/update/", [context](const httplib::Request& req, httplib::Response& res) {
    // The switch is read on every request, so turning it on or off changes the next update page
    // and banner without any restart.
    sendMakerPage(res, "检查更新", updateBody(versionParam(req), context->updateAvailable->load()));
  });
  server.Get("/soft/feedback/", [](const httplib::Request& req, httplib::Response& res) {
    sendMakerPage(res, "问题反馈", feedbackBody(versionParam(req)));
  });
  server.Post("/soft/feedback/", [](const httplib::Request&, httplib::Response& res) {
    sendMakerPage(res, "问题反馈", "<h1>" + narrowText("谢谢您的反馈！") + "</h1>\n");
  });
  server.Get("/app/banner/", [context](const httplib::Request&, httplib::Response& res) {
    sendMakerPage(res, "Veltor", bannerBody(context->updateAvailable->load()));
  });
  // This catch-all comes after the specific paths because cpp-httplib tries handlers in the order
  // they were registered. Every other GET, and any POST except the feedback one, gets a 404 page.
  server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    sendNotFound(res, PageCharset::Utf8);
  });
}

}  // namespace standin::detail
