// Services whose features bring their own routes later: until then every path answers with a
// plain page that names the service, so a request reaches something and is counted.

#include "routes.h"

namespace standin::detail {

void addPlainRoutes(httplib::Server& server, const ServiceContext& ctx) {
  const ServiceContext* context = &ctx;
  const auto handler = [context](const httplib::Request& req, httplib::Response& res) {
    const std::string body = "<h1>" + std::string(serviceKey(context->service)) + "</h1>\n<p>" +
                             narrowText("此服务暂无内容：") + req.path + "</p>\n";
    sendPage(res, htmlDocument(PageCharset::Utf8, serviceKey(context->service), body),
             PageCharset::Utf8);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
}

}  // namespace standin::detail
