#pragma once

// The one road by which pages are downloaded and turned into text. One request per call, no cache,
// no retry, no status check: whatever goes wrong, the caller receives empty text.

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class HttpClient;
struct HttpReply;

// Narrow text of BYTES decoded from CHARSET; nullopt when the charset is unknown.
std::optional<std::string> DecodeBody(std::string_view bytes, std::string_view charset);

// Whether BODY (raw bytes, GBK or UTF-8) is a service's verification or block page rather than the
// page asked for: a short page that holds one of WORDS (narrow; the catalogue's "verification"
// words), each in GBK or UTF-8, a word of ASCII letters without regard to case.
bool isVerificationPage(std::string_view body, std::span<const std::string> words);

// What FetchPage and FetchPageAuto make of a reply they received (empty when it failed).
std::string decodeReply(const HttpReply& reply, std::string_view charset);
std::u16string decodeReplyAuto(const HttpReply& reply);

// Binds the fetch operations to the program's HTTP client and, optionally, a run's cancel flag.
// Cheap to copy; used from any thread. A verification page (by the client's verification words) is
// fetched as any page, and noted with the client (HttpClient::noteBlocked) so a value missing from
// it says why.
class PageFetcher final {
 public:
  explicit PageFetcher(HttpClient& http, const std::atomic<bool>* cancel = nullptr)
      : m_http(&http), m_cancel(cancel) {}

  // Downloads URL and decodes the body with CHARSET; with an empty CHARSET the reply is decoded by
  // the charset of its Content-Type header, or as UTF-8 when it declares none. Empty on failure.
  std::string FetchPage(std::string_view charset, std::string_view url) const;

  // Downloads URL and decodes it by the charset the document declares after its first "charset=".
  std::u16string FetchPageAuto(std::string_view url) const;

  HttpClient& http() const { return *m_http; }
  const std::atomic<bool>* cancelFlag() const { return m_cancel; }

 private:
  // One GET of URL; a verification page the user solves meanwhile is asked again.
  HttpReply fetch(std::string_view url) const;

  HttpClient* m_http;
  const std::atomic<bool>* m_cancel;
};

}  // namespace veltor
