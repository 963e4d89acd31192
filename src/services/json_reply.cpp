/*
 * Reads the JSON replies of catalogue entries. jsonBoundsProblem refuses a reply by its size and
 * by a bracket count before nlohmann's parser sees it. JsonReply::parse keeps the parsed document
 * behind a shared pointer, so copies of a reply share it. at() checks a JSON Pointer with
 * jsonPointerProblem, walks it token by token down objects and arrays, and turns the value it
 * lands on into a kind and a text.
 */
#include "services/json_reply.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace veltor {
namespace {

using Json = nlohmann::json;

}  // namespace

// Counts opening brackets outside strings only. A backslash inside a string skips the next
// character, so an escaped quote does not end the string: "[\"[[[\"]" reaches depth 1. With the
// limit 64, the 65th "[" in a row returns true without reading further.
bool jsonTooDeep(std::string_view json) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Tab, LF and CR each become one blank. Other bytes below 0x20 and 0x7F are dropped, as are both
// bytes of a 0xC2 pair whose second byte is at most 0x9F. "a\tb\x01c" gives "a bc".
std::string jsonCleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t' || byte == '\n' || byte == '\r') {
      out += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      continue;
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;  // U+0080 to U+009F
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// The reference token TOKEN of a pointer with ~1 and ~0 undone (in that order, as RFC 6901 says).
std::string unescaped(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    // A pointer reaching here has passed jsonPointerProblem, so each "~" is followed by 0 or 1:
    // "a~1b~0c" gives "a/b~c".
    if (token[i] == '~' && i + 1 < token.size()) {
      out += token[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

// An array index of RFC 6901: "0" or digits without a leading zero, below SIZE.
bool arrayIndex(std::string_view token, std::size_t size, std::size_t& index) {
  // A leading zero ("01") is refused, and so is "-", which from_chars cannot read. An index not
  // below SIZE is refused too, so the caller never indexes past the array.
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  return ec == std::errc() && end == token.data() + token.size() && index < size;
}

}  // namespace

struct JsonReply::Document {
  Json json;
};

std::string jsonBoundsProblem(std::string_view json) {
  if (json.size() > kMaxJsonReply)
    return "回复超过 " + std::to_string(kMaxJsonReply / 1024 / 1024) + " MB";
  if (jsonTooDeep(json)) return "JSON 嵌套过深";
  return {};
}

std::string jsonPointerProblem(std::string_view pointer) {
  if (pointer.empty()) return {};
  if (pointer.front() != '/') return "JSON 指针应以 / 开头（如 '/data/rank'）";
  for (std::size_t i = 0; i < pointer.size(); ++i) {
    if (pointer[i] != '~') continue;
    if (i + 1 >= pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1'))
      return "JSON 指针中的 ~ 后只能是 0 或 1（~0 表示 ~，~1 表示 /）";
  }
  return {};
}

JsonReply JsonReply::parse(std::string_view json) {
  JsonReply reply;
  // A reply that is too large or too deep is never handed to the parser.
  reply.m_problem = jsonBoundsProblem(json);
  if (!reply.m_problem.empty()) return reply;
  auto document = std::make_shared<Document>();
  // With exceptions off, a parse error gives a discarded value instead of a throw.
  document->json = Json::parse(json.begin(), json.end(), nullptr, false);
  if (document->json.is_discarded()) {
    reply.m_problem = "回复不是 JSON";
    return reply;
  }
  // The document is set only after a good parse, so at() on a reply that failed to parse finds
  // nothing.
  reply.m_document = std::move(document);
  return reply;
}

JsonReply::Found JsonReply::at(std::string_view pointer) const {
  Found found;
  // A malformed pointer reads as Missing; the empty pointer skips the loop and names the whole
  // document.
  if (!m_document || !jsonPointerProblem(pointer).empty()) return found;
  const Json* node = &m_document->json;
  std::string_view rest = pointer;
  while (!rest.empty()) {
    // "/data/0/rank" gives the tokens "data", "0" and "rank"; rest keeps the slash before the next
    // token for the next round.
    rest.remove_prefix(1);  // the "/" before each token
    const std::size_t slash = rest.find('/');
    const std::string_view raw = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (node->is_object()) {
      const auto it = node->find(unescaped(raw));
      if (it == node->end()) return found;
      node = &*it;
    } else if (node->is_array()) {
      std::size_t index = 0;
      if (!arrayIndex(raw, node->size(), index)) return found;
      node = &(*node)[index];
    } else {
      // A string, number, boolean or null with tokens still left has no member to step into.
      return found;
    }
  }
  if (node->is_string()) {
    found.kind = Kind::String;
    found.text = jsonCleanText(node->get_ref<const std::string&>());
  } else if (node->is_number()) {
    found.kind = Kind::Number;
    // The number as the library writes it: the integer 7 gives "7", 2.5 gives "2.5".
    found.text = node->dump();
  } else if (node->is_boolean()) {
    found.kind = Kind::Boolean;
    found.text = node->get<bool>() ? "true" : "false";
  } else if (node->is_null()) {
    found.kind = Kind::Null;
  } else {
    // Objects and arrays come back with no text.
    found.kind = Kind::Container;
  }
  return found;
}

}  // namespace veltor
