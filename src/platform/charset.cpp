#include "platform/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veltor {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

using ConverterKey = std::pair<std::string, std::string>;

// Converters outlive the threads that used them: opening one costs ~17 us (measured), and the
// workers of a query are short-lived threads, so each would otherwise open its own again.
class ConverterPool final {
 public:
  iconv_t take(const ConverterKey& key) {
    {
      std::lock_guard lock(m_mutex);
      auto it = m_free.find(key);
      if (it != m_free.end() && !it->second.empty()) {
        iconv_t cd = it->second.back();
        it->second.pop_back();
        return cd;
      }
    }
    return iconv_open(key.second.c_str(), key.first.c_str());
  }
  void give(const ConverterKey& key, iconv_t cd) {
    std::lock_guard lock(m_mutex);
    m_free[key].push_back(cd);
  }

 private:
  std::mutex m_mutex;
  std::map<ConverterKey, std::vector<iconv_t>> m_free;
};

// Never destroyed: threads may still hand converters back while the program exits.
ConverterPool& converterPool() {
  static auto* pool = new ConverterPool;
  return *pool;
}

// The converters one thread holds, handed back to the pool when the thread ends.
class ConverterCache final {
 public:
  ~ConverterCache() {
    for (auto& entry : m_converters) {
      if (entry.second != kNoConverter) converterPool().give(entry.first, entry.second);
    }
  }

  // kNoConverter when iconv does not know the pair.
  iconv_t get(const std::string& from, const std::string& to) {
    auto key = std::make_pair(from, to);
    auto it = m_converters.find(key);
    if (it == m_converters.end()) it = m_converters.emplace(key, converterPool().take(key)).first;
    if (it->second != kNoConverter) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

 private:
  std::map<ConverterKey, iconv_t> m_converters;
};

ConverterCache& converters() {
  thread_local ConverterCache cache;
  return cache;
}

// The iconv name for a charset a page or caller names.
std::string iconvName(std::string_view charset) {
  std::string name = asciiLower(charset);
  while (!name.empty() && (name.back() == ' ' || name.back() == '"' || name.back() == '\''))
    name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '"' || name.front() == '\''))
    name.erase(0, 1);
  if (name == "gb2312" || name == "gbk" || name == "gb18030" || name == "cp936" ||
      name == "x-gbk" || name == "euc-cn")
    return "GB18030";
  if (name == "utf8") return "UTF-8";
  return name;
}

// Decodes BYTES with CD into UTF-16; undecodable bytes become U+FFFD, one per byte.
std::u16string decodeWith(iconv_t cd, std::string_view bytes) {
  std::u16string out;
  out.resize(bytes.size() + 8);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(out.data() + written);
    std::size_t outLeft = (out.size() - written) * sizeof(char16_t);
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft / sizeof(char16_t);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // EILSEQ or EINVAL (truncated sequence at the end): replace one byte and go on.
    if (written >= out.size()) out.resize(out.size() * 2 + 16);
    out[written++] = kReplacement;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(written);
  return out;
}

// Encodes WIDE into the target of CD; characters the target cannot hold become "?".
std::string encodeWith(iconv_t cd, std::u16string_view wide) {
  std::string out;
  out.resize(wide.size() * 2 + 8);
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(wide.data()));
  std::size_t inLeft = wide.size() * sizeof(char16_t);
  std::size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    if (written >= out.size()) out.resize(out.size() * 2 + 16);
    out[written++] = '?';
    // Skip one character: a surrogate pair is two units, anything else one.
    const char16_t unit = *reinterpret_cast<const char16_t*>(in);
    std::size_t skip = sizeof(char16_t);
    if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 2 * sizeof(char16_t)) {
      const char16_t next = *reinterpret_cast<const char16_t*>(in + sizeof(char16_t));
      if (next >= 0xDC00 && next <= 0xDFFF) skip *= 2;
    }
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(written);
  return out;
}

bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
char lowerAscii(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lowerAscii(text[i + k]) == lowerAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::u16string> decodeToWide(std::string_view bytes, std::string_view charset) {
  const std::string name = iconvName(charset);
  if (name.empty()) return std::nullopt;
  iconv_t cd = converters().get(name, "UTF-16LE");
  if (cd == kNoConverter) return std::nullopt;
  return decodeWith(cd, bytes);
}

std::optional<std::string> decodeToNarrow(std::string_view bytes, std::string_view charset) {
  auto wide = decodeToWide(bytes, charset);
  if (!wide) return std::nullopt;
  return narrow(*wide);
}

std::u16string widen(std::string_view narrowText) {
  return decodeWith(converters().get("GBK", "UTF-16LE"), narrowText);
}

std::string narrow(std::u16string_view wide) {
  return encodeWith(converters().get("UTF-16LE", "GBK"), wide);
}

std::u16string utf8ToWide(std::string_view utf8) {
  return decodeWith(converters().get("UTF-8", "UTF-16LE"), utf8);
}

std::string wideToUtf8(std::u16string_view wide) {
  return encodeWith(converters().get("UTF-16LE", "UTF-8"), wide);
}

std::string utf8ToNarrow(std::string_view utf8) { return narrow(utf8ToWide(utf8)); }
std::string narrowToUtf8(std::string_view narrowText) { return wideToUtf8(widen(narrowText)); }

const std::string& gbk(std::string_view utf8Literal) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::string> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(std::string(utf8Literal));
  if (it == cache.end()) {
    it = cache.emplace(std::string(utf8Literal), utf8ToNarrow(utf8Literal)).first;
  }
  return it->second;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool containsNoCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  return findNoCase(text, needle, 0) != std::string_view::npos;
}

std::string removeAllNoCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = findNoCase(text, needle, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    pos = hit + needle.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string removeAll(std::string_view text, std::string_view needle) {
  if (needle.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(needle, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    pos = hit + needle.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace veltor
