#include "fetch/page_fetcher.h"

#include "fetch/extract.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/verification_gate.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// Verification pages are a few kilobytes; a result page that merely mentions a captcha in its
// scripts is far longer.
constexpr std::size_t kVerificationPageMax = 32 * 1024;

bool isVerificationReply(const HttpClient& http, const HttpReply& reply) {
  return reply.ok() && reply.body.size() <= kVerificationPageMax &&
         isVerificationPage(reply.body, *http.verificationWords());
}

const HttpReply& noteIfBlocked(HttpClient& http, std::string_view url, const HttpReply& reply) {
  if (isVerificationReply(http, reply)) http.noteBlocked(url);
  return reply;
}

// Whether WORD stands in TEXT. Candidates are found by memchr on the word's last byte: the lead
// bytes the words start with begin nearly every character of a Chinese page, the last bytes far
// fewer.
bool containsBytes(std::string_view text, std::string_view word) {
  const std::size_t lead = word.size() - 1;
  for (std::size_t at = lead; at < text.size();) {
    const void* hit = std::memchr(text.data() + at, word.back(), text.size() - at);
    if (hit == nullptr) return false;
    const auto end = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (std::memcmp(text.data() + end - lead, word.data(), lead) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

bool isVerificationPage(std::string_view body, std::span<const std::string> words) {
  if (body.size() > kVerificationPageMax) return false;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    const bool ascii = std::all_of(word.begin(), word.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii ? containsNoCase(body, word)
              : containsBytes(body, word) || containsBytes(body, narrowToUtf8(word)))
      return true;
  }
  return false;
}

std::optional<std::string> DecodeBody(std::string_view bytes, std::string_view charset) {
  return decodeToNarrow(bytes, charset);
}

HttpReply PageFetcher::fetch(std::string_view url) const {
  while (true) {
    HttpReply reply = m_http->get(url, m_cancel);
    // While the window holds the host for its verification page, ask again once it is solved.
    // Without the gate the page is read once, by noteIfBlocked.
    if (!m_http->verificationGate().enabled() || !isVerificationReply(*m_http, reply) ||
        !m_http->awaitVerification(url, m_cancel))
      return reply;
  }
}

std::string PageFetcher::FetchPage(std::string_view charset, std::string_view url) const {
  return decodeReply(noteIfBlocked(*m_http, url, fetch(url)), charset);
}

std::u16string PageFetcher::FetchPageAuto(std::string_view url) const {
  return decodeReplyAuto(noteIfBlocked(*m_http, url, fetch(url)));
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
