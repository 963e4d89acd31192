#pragma once

// The replies of catalogue entries that answer JSON (read = "json"): a document parsed once within
// size and depth bounds, and the values its JSON Pointers (RFC 6901) name. Plain C++ over UTF-8
// text; nothing here throws.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace veltor {

// The largest reply parsed: the answers of these services are a few kilobytes, while a parsed
// document costs many times its size in memory.
inline constexpr std::size_t kMaxJsonReply = 1024u * 1024u;
// Deeper than any answer nests; refused before parsing, so a hostile reply costs one pass.
inline constexpr int kMaxJsonDepth = 64;

// Why JSON is not handed to the parser (UTF-8: larger than kMaxJsonReply, nested deeper than
// kMaxJsonDepth); empty when it is within the bounds.
std::string jsonBoundsProblem(std::string_view json);

// TEXT, a string of a parsed reply (its UTF-8 checked by the parser), without C0 and C1 control
// characters and DEL (a line break or tab becomes a blank), so a value can neither break a shown
// line nor steer a terminal.
std::string jsonCleanText(std::string_view text);

// Whether JSON nests arrays and objects deeper than kMaxJsonDepth (counted without parsing).
bool jsonTooDeep(std::string_view json);

// Why POINTER is no JSON Pointer (UTF-8); empty when it is one. "" names the whole document.
std::string jsonPointerProblem(std::string_view pointer);

class JsonReply final {
 public:
  enum class Kind { Missing, String, Number, Boolean, Null, Container };
  struct Found {
    Kind kind = Kind::Missing;
    // String: its text without control characters; Number: as the parser writes it ("7", "2.5");
    // Boolean: "true" or "false". UTF-8.
    std::string text;
  };

  // JSON parsed within the bounds; a reply that is not JSON gives one whose problem() says why.
  static JsonReply parse(std::string_view json);

  bool ok() const { return m_problem.empty(); }
  // UTF-8: why the reply was not read ("回复不是 JSON", …); empty when ok().
  const std::string& problem() const { return m_problem; }
  // The value POINTER names; Missing when the document lacks it, the pointer is malformed or the
  // reply was not read.
  Found at(std::string_view pointer) const;

 private:
  struct Document;
  std::shared_ptr<const Document> m_document;
  std::string m_problem;
};

}  // namespace veltor
