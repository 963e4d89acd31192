#include "fetch/page_fetcher.h"

#include "fetch/extract.h"
#include "platform/charset.h"
#include "platform/http_client.h"

namespace veltor {
namespace {

// The reply as a browser-like client reads it without being told a charset: by the charset of
// the Content-Type header, and as UTF-8 when the header names none or one that is not known.
std::u16string componentText(const HttpReply& reply) {
  const std::string headerCharset = reply.headerCharset();
  if (!headerCharset.empty()) {
    if (auto text = decodeToWide(reply.body, headerCharset)) return std::move(*text);
  }
  return decodeToWide(reply.body, "utf-8").value_or(std::u16string());
}

}  // namespace

std::optional<std::string> DecodeBody(std::string_view bytes, std::string_view charset) {
  return decodeToNarrow(bytes, charset);
}

std::string PageFetcher::FetchPage(std::string_view charset, std::string_view url) const {
  return decodeReply(m_http->get(url, m_cancel), charset);
}

std::u16string PageFetcher::FetchPageAuto(std::string_view url) const {
  return decodeReplyAuto(m_http->get(url, m_cancel));
}

std::string decodeReply(const HttpReply& reply, std::string_view charset) {
  if (!reply.ok()) return {};
  if (!charset.empty()) return DecodeBody(reply.body, charset).value_or(std::string());
  return narrow(componentText(reply));
}

std::u16string decodeReplyAuto(const HttpReply& reply) {
  if (!reply.ok()) return {};
  std::u16string wide = componentText(reply);

  const std::string declared = asciiLower(TextBetween(narrow(wide), "charset=", ">"));
  std::string_view chosen;
  if (declared.find("gb2312") != std::string::npos) {
    chosen = "gb2312";
  } else if (declared.find("utf-8") != std::string::npos) {
    chosen = "utf-8";
  } else if (declared.find("gbk") != std::string::npos) {
    chosen = "gbk";
  }
  if (chosen.empty()) return wide;

  // Passing through narrow text keeps only what GBK can hold, as every other page of the program.
  const std::optional<std::string> text = DecodeBody(reply.body, chosen);
  if (!text) return {};
  return widen(*text);
}

}  // namespace veltor
