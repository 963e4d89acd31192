#include "platform/charset.h"

#include "platform/gbk_tables.h"
#include "platform/iconv_text.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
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

bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
char lowerAscii(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || needle.size() > text.size()) return std::string_view::npos;
  const std::size_t last = text.size() - needle.size();  // the last place a match can start
  if (from > last) return std::string_view::npos;
  const auto matchesAt = [&](std::size_t i) {
    std::size_t k = 0;
    while (k < needle.size() && lowerAscii(text[i + k]) == lowerAscii(needle[k])) ++k;
    return k == needle.size();
  };
#if defined(__SSE2__)
  // Candidates are the places of the first two bytes in either spelling, sixteen at a time: a
  // letter compares with its case bit set on both sides.
  if (needle.size() >= 2) {
    const auto caseBit = [](char c) {
      const char low = lowerAscii(c);
      return static_cast<char>(low >= 'a' && low <= 'z' ? 0x20 : 0);
    };
    const __m128i bit0 = _mm_set1_epi8(caseBit(needle[0]));
    const __m128i bit1 = _mm_set1_epi8(caseBit(needle[1]));
    const __m128i want0 = _mm_set1_epi8(static_cast<char>(needle[0] | caseBit(needle[0])));
    const __m128i want1 = _mm_set1_epi8(static_cast<char>(needle[1] | caseBit(needle[1])));
    for (; from + 16 <= last; from += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
      const __m128i after =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from + 1));
      const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(here, bit0), want0),
                                         _mm_cmpeq_epi8(_mm_or_si128(after, bit1), want1));
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
           mask &= mask - 1) {
        const std::size_t place = from + static_cast<std::size_t>(__builtin_ctz(mask));
        if (matchesAt(place)) return place;
      }
    }
  }
#endif
  // Candidates are found by memchr for either spelling of the first byte; the next place of each
  // spelling is kept, so the text is scanned once.
  const char lower = lowerAscii(needle[0]);
  const char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 'a' + 'A') : lower;
  const char* const data = text.data();
  const auto next = [&](char c, std::size_t at) -> std::size_t {
    const void* hit = std::memchr(data + at, c, last + 1 - at);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data)
               : std::string_view::npos;
  };
  std::size_t atLower = next(lower, from);
  std::size_t atUpper = upper == lower ? std::string_view::npos : next(upper, from);
  for (;;) {
    const std::size_t i = std::min(atLower, atUpper);
    if (i == std::string_view::npos) return i;
    if (matchesAt(i)) return i;
    if (i == last) return std::string_view::npos;
    if (i == atLower) atLower = next(lower, i + 1);
    if (i == atUpper) atUpper = next(upper, i + 1);
  }
}

// The length of the run of ASCII bytes at the start of IN (at most LEFT bytes), copied to DST
// (narrow or wide output), which moves past them. Whole blocks of 16 are stored, so up to 15 units
// after the run may be written too: the caller's output must hold at least LEFT more units at DST.
template <typename Unit>
std::size_t copyAsciiRun(const unsigned char* in, std::size_t left, Unit*& dst) {
  static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2);
  std::size_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= left) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if constexpr (sizeof(Unit) == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), block);
    } else {
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi8(block, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_unpackhi_epi8(block, zero));
    }
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (high != 0) {
      i += static_cast<std::size_t>(__builtin_ctz(high));
      dst += i;
      return i;
    }
    i += 16;
  }
#endif
  while (i < left && in[i] < 0x80) {
    dst[i] = static_cast<Unit>(in[i]);
    ++i;
  }
  dst += i;
  return i;
}

// The narrow text of GB18030 bytes in one pass, with the results of decoding to UTF-16 and
// narrowing that: a valid two-byte character becomes what narrowing its character gives (its
// own bytes for all of GBK), a four-byte sequence goes through iconv, a byte that starts no
// character becomes "?". The tables (gbk_tables.h) hold the iconv path's result for every
// two-byte and single-byte sequence.
class GbkDecoder final {
 public:
  std::string decode(std::string_view bytes) const {
    std::string out;
    out.resize(bytes.size());  // no sequence becomes longer
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    char* dst = out.data();
    std::size_t i = 0;
    while (i < n) {
      i += copyAsciiRun(in + i, n - i, dst);
      if (i >= n) break;
      // A run of characters whose bytes stay as they are: most of a Chinese page.
      while (i + 1 < n && in[i] >= 0x80 && pairAsIs(in[i], in[i + 1])) {
        dst[0] = static_cast<char>(in[i]);
        dst[1] = static_cast<char>(in[i + 1]);
        dst += 2;
        i += 2;
      }
      if (i >= n || in[i] < 0x80) continue;
      const unsigned char b = in[i];
      if (i + 1 < n) {
        const gbk_tables::Bytes& e =
            gbk_tables::kDecodePairs[(static_cast<unsigned>(b) << 8) | in[i + 1]];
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
      *dst++ = gbk_tables::kDecodeSingle[b - 0x80];
      ++i;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
  }

 private:
  static bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
  bool pairAsIs(unsigned char lead, unsigned char trail) const {
    const unsigned key = (static_cast<unsigned>(lead) << 8) | trail;
    return (gbk_tables::kDecodeAsIs[key >> 6] >> (key & 63)) & 1;
  }
  static bool isDigit(unsigned char c) { return c >= 0x30 && c <= 0x39; }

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
};

const GbkDecoder& gbkDecoder() {
  static const GbkDecoder decoder;
  return decoder;
}

// GBK narrow text to UTF-16 and UTF-16 to GBK by the tables made from iconv at build time, with
// the results of decodeWith/encodeWith over the same converters: undecodable bytes become U+FFFD
// one byte at a time, characters GBK cannot hold "?".
class GbkTables final {
 public:
  // Widens TEXT into OUT, whose earlier contents go; growing OUT zero-fills only what the last
  // text did not reach, so a buffer reused for pages of similar size is filled once.
  void widenInto(std::string_view text, std::u16string& out) const {
    if (out.size() < text.size()) out.resize(text.size());  // no byte gives more than one unit
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    char16_t* dst = out.data();
    std::size_t i = 0;
    while (i < n) {
      i += copyAsciiRun(in + i, n - i, dst);
      while (i < n && in[i] >= 0x80) {
        const unsigned b = in[i];
        const char16_t unit = i + 1 < n ? gbk_tables::kWidePair[((b - 0x80) << 8) | in[i + 1]] : 0;
        if (unit != 0) {
          *dst++ = unit;
          i += 2;
        } else {
          *dst++ = gbk_tables::kWideSingle[b - 0x80];
          ++i;
        }
      }
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
  }

  // The narrow text of UTF-8 BYTES as decoding them to UTF-16 and narrowing that gives it, or
  // nullopt when the bytes hold anything but well-formed UTF-8 or start with a byte-order mark
  // (the caller takes the iconv path then, which decides those cases).
  std::optional<std::string> utf8ToNarrow(std::string_view bytes) const {
    std::string out;
    out.resize(bytes.size());  // a character of two or more bytes gives at most two
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    char* dst = out.data();
    std::size_t i = 0;
    while (i < n) {
      i += copyAsciiRun(in + i, n - i, dst);
      if (i >= n) break;
      const unsigned b = in[i];
      unsigned cp = 0;
      if (b >= 0xC2 && b <= 0xDF) {
        if (i + 1 >= n || !isTrail(in[i + 1])) return std::nullopt;
        cp = ((b & 0x1F) << 6) | (in[i + 1] & 0x3F);
        i += 2;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (i + 2 >= n || !isTrail(in[i + 1]) || !isTrail(in[i + 2])) return std::nullopt;
        cp = ((b & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp == 0xFEFF && i == 0) return std::nullopt;
        i += 3;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (i + 3 >= n || !isTrail(in[i + 1]) || !isTrail(in[i + 2]) || !isTrail(in[i + 3]))
          return std::nullopt;
        cp = ((b & 0x07) << 18) | ((in[i + 1] & 0x3F) << 12) | ((in[i + 2] & 0x3F) << 6) |
             (in[i + 3] & 0x3F);
        if (cp < 0x10000 || cp > 0x10FFFF) return std::nullopt;
        // Outside the plane GBK covers: narrowed by iconv, one character at a time.
        const char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                                  static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
        const std::string narrowed = narrowPair(pair);
        if (narrowed.size() > 4) return std::nullopt;
        std::memcpy(dst, narrowed.data(), narrowed.size());
        dst += narrowed.size();
        i += 4;
        continue;
      } else {
        return std::nullopt;
      }
      if (!putNarrow(cp, dst)) return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
  }

  // The narrow text of WIDE as iconv gives it, or nullopt when it holds a surrogate or a
  // character the table does not know (the caller takes the iconv path then).
  std::optional<std::string> narrowWide(std::u16string_view wide) const {
    std::string out;
    out.resize(wide.size() * 2);
    char* dst = out.data();
    for (const char16_t unit : wide) {
      if (unit < 0x80) {
        *dst++ = static_cast<char>(unit);
        continue;
      }
      if ((unit >= 0xD800 && unit <= 0xDFFF) || !putNarrow(unit, dst)) return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
  }

 private:
  static bool isTrail(unsigned char c) { return (c & 0xC0) == 0x80; }

  // Writes the GBK bytes of the basic-plane character CP at DST and moves past them; false when
  // the table does not know it.
  static bool putNarrow(unsigned cp, char*& dst) {
    const gbk_tables::Bytes& e = gbk_tables::kNarrow[cp];
    if (e.size == 0) return false;
    dst[0] = e.bytes[0];
    dst[1] = e.bytes[1];
    dst += e.size;
    return true;
  }

  static std::string narrowPair(const char16_t* pair) {
    return encodeWith(converters().get("UTF-16LE", "GBK"), std::u16string_view(pair, 2));
  }
};

const GbkTables& gbkTables() {
  static const GbkTables tables;
  return tables;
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

std::string decodeUtf8ThroughIconv(std::string_view bytes) {
  return narrow(decodeWith(converters().get("UTF-8", "UTF-16LE"), bytes));
}

std::optional<std::string> decodeToNarrow(std::string_view bytes, std::string_view charset) {
  const std::string name = iconvName(charset);
  if (name == "GB18030") return gbkDecoder().decode(bytes);
  if (name == "UTF-8") {
    if (auto text = gbkTables().utf8ToNarrow(bytes)) return text;
    return decodeUtf8ThroughIconv(bytes);
  }
  auto wide = decodeToWide(bytes, charset);
  if (!wide) return std::nullopt;
  return narrow(*wide);
}

std::u16string widen(std::string_view narrowText) {
  std::u16string out;
  gbkTables().widenInto(narrowText, out);
  return out;
}

void widenInto(std::string_view narrowText, std::u16string& out) {
  gbkTables().widenInto(narrowText, out);
}

std::u16string widenThroughIconv(std::string_view narrowText) {
  return decodeWith(converters().get("GBK", "UTF-16LE"), narrowText);
}

std::string narrow(std::u16string_view wide) {
  if (auto text = gbkTables().narrowWide(wide)) return std::move(*text);
  return encodeWith(converters().get("UTF-16LE", "GBK"), wide);
}

std::u16string utf8ToWide(std::string_view utf8) {
  return decodeWith(converters().get("UTF-8", "UTF-16LE"), utf8);
}

std::string wideToUtf8(std::u16string_view wide) {
  // Well-formed UTF-16 has one UTF-8 form; a lone surrogate is left to iconv, which decides it.
  std::string out;
  out.resize(wide.size() * 3);  // a unit gives at most three bytes, a pair four
  char* dst = out.data();
  const std::size_t n = wide.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned u = wide[i];
    if (u < 0x80) {
      *dst++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *dst++ = static_cast<char>(0xC0 | (u >> 6));
      *dst++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0xD800 || u > 0xDFFF) {
      *dst++ = static_cast<char>(0xE0 | (u >> 12));
      *dst++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      const unsigned cp = 0x10000 + ((u - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
      *dst++ = static_cast<char>(0xF0 | (cp >> 18));
      *dst++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
      ++i;
    } else {
      return encodeWith(converters().get("UTF-16LE", "UTF-8"), wide);
    }
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

std::string utf8ToNarrow(std::string_view utf8) {
  if (auto text = gbkTables().utf8ToNarrow(utf8)) return std::move(*text);
  return narrow(utf8ToWide(utf8));
}
std::string narrowToUtf8(std::string_view narrowText) {
  // ASCII reads the same in both.
  if (std::all_of(narrowText.begin(), narrowText.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(narrowText);
  return wideToUtf8(widen(narrowText));
}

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
