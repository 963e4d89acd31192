#include "platform/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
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

// The iconv name of a charset a page or caller names, or "" when it is none the program knows.
// Only known names reach iconv, so the converters cached stay a short list whatever replies
// claim.
std::string iconvName(std::string_view charset) {
  std::string name = asciiLower(charset);
  while (!name.empty() && (name.back() == ' ' || name.back() == '"' || name.back() == '\''))
    name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '"' || name.front() == '\''))
    name.erase(0, 1);
  static const std::unordered_map<std::string_view, std::string_view> known = {
      {"gb2312", "GB18030"},
      {"gbk", "GB18030"},
      {"gb18030", "GB18030"},
      {"cp936", "GB18030"},
      {"x-gbk", "GB18030"},
      {"euc-cn", "GB18030"},
      {"gb_2312-80", "GB18030"},
      {"csgb2312", "GB18030"},
      {"chinese", "GB18030"},
      {"utf-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"utf-16", "UTF-16"},
      {"utf-16le", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"big5", "BIG5"},
      {"x-x-big5", "BIG5"},
      {"big5-hkscs", "BIG5-HKSCS"},
      {"us-ascii", "ASCII"},
      {"ascii", "ASCII"},
      {"iso-8859-1", "ISO-8859-1"},
      {"iso8859-1", "ISO-8859-1"},
      {"iso_8859-1", "ISO-8859-1"},
      {"latin1", "ISO-8859-1"},
      {"iso-8859-2", "ISO-8859-2"},
      {"iso-8859-5", "ISO-8859-5"},
      {"iso-8859-7", "ISO-8859-7"},
      {"iso-8859-9", "ISO-8859-9"},
      {"iso-8859-15", "ISO-8859-15"},
      {"windows-1250", "WINDOWS-1250"},
      {"windows-1251", "WINDOWS-1251"},
      {"windows-1252", "WINDOWS-1252"},
      {"windows-1253", "WINDOWS-1253"},
      {"windows-1254", "WINDOWS-1254"},
      {"windows-1256", "WINDOWS-1256"},
      {"windows-1257", "WINDOWS-1257"},
      {"cp1252", "WINDOWS-1252"},
      {"koi8-r", "KOI8-R"},
      {"koi8-u", "KOI8-U"},
      {"shift_jis", "SHIFT_JIS"},
      {"shift-jis", "SHIFT_JIS"},
      {"sjis", "SHIFT_JIS"},
      {"x-sjis", "SHIFT_JIS"},
      {"windows-31j", "CP932"},
      {"cp932", "CP932"},
      {"euc-jp", "EUC-JP"},
      {"iso-2022-jp", "ISO-2022-JP"},
      {"euc-kr", "EUC-KR"},
      {"ks_c_5601-1987", "CP949"},
      {"cp949", "CP949"},
      {"tis-620", "TIS-620"},
      {"windows-874", "CP874"},
  };
  auto it = known.find(name);
  return it == known.end() ? std::string() : std::string(it->second);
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

// The narrow text of GB18030 bytes in one pass, with the results of decoding to UTF-16 and
// narrowing that: a valid two-byte character becomes what narrowing its character gives (its
// own bytes for all of GBK), a four-byte sequence goes through iconv, a byte that starts no
// character becomes "?". The tables hold the iconv path's result for every two-byte and
// single-byte sequence, computed once.
class GbkDecoder final {
 public:
  GbkDecoder() {
    iconv_t toWide = iconv_open("UTF-16LE", "GB18030");
    iconv_t toNarrow = iconv_open("GBK", "UTF-16LE");
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      const char byte[1] = {static_cast<char>(b)};
      m_single[b - 0x80] = iconvPath(toWide, toNarrow, std::string_view(byte, 1), nullptr)[0];
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        bool whole = false;
        const std::string out = iconvPath(toWide, toNarrow, std::string_view(pair, 2), &whole);
        Entry& e = m_pairs[(lead << 8) | trail];
        if (!whole || out.empty() || out.size() > 2) continue;
        e.size = static_cast<unsigned char>(out.size());
        e.bytes[0] = out[0];
        e.bytes[1] = out.size() > 1 ? out[1] : '\0';
      }
    }
    iconv_close(toWide);
    iconv_close(toNarrow);
  }

  std::string decode(std::string_view bytes) const {
    std::string out;
    out.resize(bytes.size());  // no sequence becomes longer
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    char* dst = out.data();
    std::size_t i = 0;
    while (i < n) {
      // Runs of ASCII eight bytes at a time.
      while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (word & 0x8080808080808080ULL) break;
        std::memcpy(dst, &word, 8);
        dst += 8;
        i += 8;
      }
      if (i >= n) break;
      const unsigned char b = in[i];
      if (b < 0x80) {
        *dst++ = static_cast<char>(b);
        ++i;
        continue;
      }
      if (i + 1 < n) {
        const Entry& e = m_pairs[(static_cast<unsigned>(b) << 8) | in[i + 1]];
        if (e.size != 0) {
          dst[0] = e.bytes[0];
          dst[1] = e.bytes[1];
          dst += e.size;
          i += 2;
          continue;
        }
        if (i + 3 < n && isLead(b) && isDigit(in[i + 1]) && isLead(in[i + 2]) &&
            isDigit(in[i + 3])) {
          if (std::optional<std::string> four = fourByte(bytes.substr(i, 4))) {
            std::memcpy(dst, four->data(), four->size());
            dst += four->size();
            i += 4;
            continue;
          }
        }
      }
      *dst++ = m_single[b - 0x80];
      ++i;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
  }

 private:
  struct Entry {
    unsigned char size = 0;  // 0: the two bytes are not one character
    char bytes[2] = {};
  };
  static bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
  static bool isDigit(unsigned char c) { return c >= 0x30 && c <= 0x39; }

  // The iconv path for BYTES; WHOLE (when given) tells whether iconv read them as one character.
  static std::string iconvPath(iconv_t toWide, iconv_t toNarrow, std::string_view bytes,
                               bool* whole) {
    iconv(toWide, nullptr, nullptr, nullptr, nullptr);
    if (whole) {
      char16_t units[4];
      char* in = const_cast<char*>(bytes.data());
      std::size_t inLeft = bytes.size();
      char* outPtr = reinterpret_cast<char*>(units);
      std::size_t outLeft = sizeof units;
      const std::size_t rc = iconv(toWide, &in, &inLeft, &outPtr, &outLeft);
      *whole = rc != static_cast<std::size_t>(-1) && inLeft == 0;
      iconv(toWide, nullptr, nullptr, nullptr, nullptr);
    }
    iconv(toNarrow, nullptr, nullptr, nullptr, nullptr);
    return encodeWith(toNarrow, decodeWith(toWide, bytes));
  }

  // A valid four-byte sequence as the iconv path gives it; nullopt when iconv does not read the
  // four bytes as one character.
  static std::optional<std::string> fourByte(std::string_view bytes) {
    iconv_t toWide = converters().get("GB18030", "UTF-16LE");
    char16_t units[4];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(units);
    std::size_t outLeft = sizeof units;
    const std::size_t rc = iconv(toWide, &in, &inLeft, &outPtr, &outLeft);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    const std::size_t count = (sizeof units - outLeft) / sizeof(char16_t);
    return encodeWith(converters().get("UTF-16LE", "GBK"), std::u16string_view(units, count));
  }

  char m_single[0x80] = {};
  std::vector<Entry> m_pairs = std::vector<Entry>(0x10000);
};

const GbkDecoder& gbkDecoder() {
  static const GbkDecoder decoder;
  return decoder;
}

}  // namespace

std::string decodeGbkThroughIconv(std::string_view bytes) {
  std::u16string wide = decodeWith(converters().get("GB18030", "UTF-16LE"), bytes);
  return narrow(wide);
}

std::optional<std::u16string> decodeToWide(std::string_view bytes, std::string_view charset) {
  const std::string name = iconvName(charset);
  if (name.empty()) return std::nullopt;
  iconv_t cd = converters().get(name, "UTF-16LE");
  if (cd == kNoConverter) return std::nullopt;
  return decodeWith(cd, bytes);
}

std::optional<std::string> decodeToNarrow(std::string_view bytes, std::string_view charset) {
  const std::string name = iconvName(charset);
  if (name == "GB18030") return gbkDecoder().decode(bytes);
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
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 0x81 && c <= 0xFE) {
      ++i;  // a GBK character: its trail byte may have the value of a letter
    } else {
      out[i] = lowerAscii(out[i]);
    }
  }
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
