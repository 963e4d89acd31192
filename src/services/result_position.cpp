#include "services/result_position.h"

#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/regexp.h"
#include "platform/request_log.h"
#include "services/lookup.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

namespace veltor {

namespace {

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// The entry expression for ENTRYPATTERN, compiled once per thread: compiling a pattern costs more
// than matching it over a result page, and the few patterns of the profiles serve every page. Each
// thread has its own, so the routine still shares nothing between threads.
TRegExp& entryExpression(std::string_view entryPattern) {
  constexpr std::size_t kMaxPatterns = 32;
  thread_local std::map<std::string, std::unique_ptr<TRegExp>, std::less<>> expressions;
  auto it = expressions.find(entryPattern);
  if (it == expressions.end()) {
    if (expressions.size() >= kMaxPatterns) expressions.clear();
    auto expression = std::make_unique<TRegExp>();
    expression->Pattern = widen(entryPattern);
    expression->IgnoreCase = true;
    expression->Global = true;
    it = expressions.emplace(std::string(entryPattern), std::move(expression)).first;
  }
  return *it->second;
}

// The entry text the domain test reads: ASCII letters lower-cased, every "<b>" left out, then every
// "</b>" taken out of what is left (the second removal runs over the first one's result). PLAIN
// holds the text; the view is into it.
std::u16string_view plainEntry(std::u16string_view entry, std::u16string& plain) {
  plain.resize(entry.size());
  const std::size_t n = entry.size();
  std::size_t out = 0;
  for (std::size_t i = 0; i < n;) {
    if (entry[i] == u'<' && i + 2 < n && lowerAscii(entry[i + 1]) == u'b' && entry[i + 2] == u'>') {
      i += 3;
      continue;
    }
    plain[out++] = lowerAscii(entry[i++]);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out;) {
    if (plain[i] == u'<' && i + 3 < out && plain[i + 1] == u'/' && plain[i + 2] == u'b' &&
        plain[i + 3] == u'>') {
      i += 4;
      continue;
    }
    plain[kept++] = plain[i++];
  }
  return std::u16string_view(plain.data(), kept);
}

// The test of entryHoldsDomain on wide text, exactly. Removing every occurrence of a domain of N
// bytes takes out N bytes per occurrence, so "more than one byte removed" is "found at least once"
// for a domain of two bytes or more. Comparing whole characters keeps a match from starting on the
// second byte of a double-byte character. LOWDOMAIN is lower-cased.
bool plainEntryHoldsDomain(std::u16string_view entry, std::u16string_view lowDomain) {
  thread_local std::u16string plain;
  return plainEntry(entry, plain).find(lowDomain) != std::u16string_view::npos;
}

bool isTagUnit(char16_t c) { return c == u'<' || c == u'/' || c == u'b' || c == u'B' || c == u'>'; }

// Whether "<b>" or "</b>" (any case) stands at AT of ENTRY, which holds "<" there.
bool boldTagAt(std::u16string_view entry, std::size_t at) {
  const std::u16string_view rest = entry.substr(at + 1);
  const std::size_t slash = !rest.empty() && rest[0] == u'/' ? 1 : 0;
  return rest.size() >= slash + 2 && lowerAscii(rest[slash]) == u'b' && rest[slash + 1] == u'>';
}

// Whether KEY follows from AT on in ENTRY with only tag characters between its characters (KEY's
// first character stands at AT).
bool keyFollows(std::u16string_view entry, std::size_t at, std::u16string_view key) {
  std::size_t i = at + 1;
  for (std::size_t j = 1; j < key.size(); ++i) {
    if (i >= entry.size()) return false;
    if (isTagUnit(entry[i])) continue;
    if (lowerAscii(entry[i]) != key[j]) return false;
    ++j;
  }
  return true;
}

// Whether the entry may hold the domain after the removals, as a test that is never wrong when it
// says no. Every character the removals take out is one of "</bB>", and they take out no other;
// so with all of those left out of both the entry and the domain, an occurrence of the domain in
// the entry with its "<b>" and "</b>" taken out still shows, unbroken. KEY is the lower-cased
// domain without its "b"; it holds none of "</>".
bool mayHoldDomain(std::u16string_view entry, std::u16string_view key) {
  if (key.empty()) return true;
  std::size_t at = 0;
#if defined(__SSE2__)
  // What follows a kept character of the domain is the next one, a "b" of the domain (not in the
  // key) or the "<" that starts a removed stretch: candidates are the places where the key's
  // first character is followed by one of those, eight places at a time. Setting the case bit
  // makes either case of a letter compare equal (other units may pass too; the walk decides).
  if (key.size() >= 2) {
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i first = _mm_set1_epi16(static_cast<short>(key[0] | 0x20));
    const __m128i second = _mm_set1_epi16(static_cast<short>(key[1] | 0x20));
    const __m128i bold = _mm_set1_epi16(u'b');
    const __m128i open = _mm_set1_epi16(u'<');
    for (; at + 9 <= entry.size(); at += 8) {
      const __m128i here = _mm_or_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.data() + at)), caseBit);
      const __m128i next = _mm_or_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.data() + at + 1)), caseBit);
      const __m128i follows =
          _mm_or_si128(_mm_cmpeq_epi16(next, second),
                       _mm_or_si128(_mm_cmpeq_epi16(next, bold), _mm_cmpeq_epi16(next, open)));
      const __m128i hits = _mm_and_si128(_mm_cmpeq_epi16(here, first), follows);
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
           mask &= mask - 1) {
        if ((__builtin_ctz(mask) & 1) != 0) continue;  // the high byte of a unit
        const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
        if (lowerAscii(entry[place]) == key[0] && keyFollows(entry, place, key)) return true;
      }
    }
  }
#endif
  for (; at < entry.size(); ++at)
    if (lowerAscii(entry[at]) == key[0] && keyFollows(entry, at, key)) return true;
  return false;
}

// A domain as the entry test looks for it, made once for all the entries of a search.
struct SoughtDomain {
  std::u16string low;  // lower-cased
  std::u16string key;  // without its "b", for the quick test
  bool quick = false;  // the quick test applies: the domain holds none of "</>"

  explicit SoughtDomain(std::string_view domain) : low(widen(domain)) {
    for (char16_t& c : low) c = lowerAscii(c);
    quick = low.find_first_of(u"</>") == std::u16string::npos;
    for (char16_t c : low)
      if (c != u'b') key.push_back(c);
  }
};

bool wideEntryHoldsDomain(std::u16string_view entry, const SoughtDomain& domain) {
  if (domain.low.empty()) return false;
  if (domain.quick && !mayHoldDomain(entry, domain.key)) return false;
  return plainEntryHoldsDomain(entry, domain.low);
}

// Many domains looked for in one walk over an entry's plain text (an Aho-Corasick automaton over
// the lower-cased domains): testing each domain on its own costs domains x text per entry, which
// for a list of a hundred domains was most of a ranking's work. A character no domain holds sends
// the walk back to the start at once. The moves are a table (state x character class) unless the
// list is so large that the table would not fit in kMaxTableCells; the walk then follows the
// fall-backs.
class DomainAutomaton final {
 public:
  explicit DomainAutomaton(const std::vector<SoughtDomain>& domains) : m_symbols(0x10000, 0) {
    m_nodes.emplace_back();
    for (std::uint32_t i = 0; i < domains.size(); ++i) {
      m_rawWalk = m_rawWalk && domains[i].quick;
      std::uint32_t node = 0;
      for (const char16_t c : domains[i].low) {
        std::uint16_t& symbol = m_symbols[c];
        if (symbol == 0) symbol = ++m_symbolCount;
        std::uint32_t next = child(node, symbol);
        if (next == kNone) {
          next = static_cast<std::uint32_t>(m_nodes.size());
          auto& children = m_nodes[node].children;
          children.insert(std::lower_bound(children.begin(), children.end(),
                                           std::pair<std::uint16_t, std::uint32_t>(symbol, 0)),
                          {symbol, next});
          m_nodes.emplace_back();
        }
        node = next;
      }
      m_nodes[node].words.push_back(i);
    }
    // The domains are lower-cased, so an upper-case letter walks as its lower-case one: the walk
    // over an entry's own text then reads it as the plain text does.
    for (char16_t c = u'A'; c <= u'Z'; ++c) m_symbols[c] = m_symbols[c + (u'a' - u'A')];
    // The start's moves as a table; then each node's fall-back, nearest to the start first.
    m_start.assign(static_cast<std::size_t>(m_symbolCount) + 1, 0);
    std::vector<std::uint32_t> queue;
    for (const auto& [symbol, next] : m_nodes[0].children) {
      m_start[symbol] = next;
      queue.push_back(next);
    }
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const std::uint32_t node = queue[q];
      for (const auto& [symbol, next] : m_nodes[node].children) {
        const std::uint32_t fall = step(m_nodes[node].fail, symbol);
        m_nodes[next].fail = fall;
        m_nodes[next].output = m_nodes[fall].words.empty() ? m_nodes[fall].output : fall;
        queue.push_back(next);
      }
    }
    m_report.resize(m_nodes.size());
    for (std::size_t n = 0; n < m_nodes.size(); ++n)
      m_report[n] = m_nodes[n].words.empty() ? m_nodes[n].output : static_cast<std::uint32_t>(n);
    // Every state's moves, the start's first and each node's after its fall-back's (queue order).
    m_width = static_cast<std::size_t>(m_symbolCount) + 1;
    if (m_nodes.size() * m_width <= kMaxTableCells) {
      m_moves.assign(m_nodes.size() * m_width, 0);
      std::copy(m_start.begin(), m_start.end(), m_moves.begin());
      for (const std::uint32_t node : queue) {
        std::uint32_t* row = &m_moves[node * m_width];
        const std::uint32_t* fallRow = &m_moves[m_nodes[node].fail * m_width];
        std::copy(fallRow, fallRow + m_width, row);
        for (const auto& [symbol, next] : m_nodes[node].children) row[symbol] = next;
      }
    }
    if (m_rawWalk) buildSkips(domains);
  }

  // Calls FOUND(i) for every domain i that TEXT holds (once per place it stands).
  template <class Found>
  void scan(std::u16string_view text, Found&& found) const {
    std::uint32_t state = 0;
    for (const char16_t c : text) {
      const std::uint16_t symbol = m_symbols[c];
      if (symbol == 0) {
        state = 0;
        continue;
      }
      state = move(state, symbol);
      report(state, found);
    }
  }

  // scan over an entry as the page has it, without making its plain text, when that gives what
  // the plain text would: the entry holds no "<b>" or "</b>" (any case), so its plain text is the
  // entry lower-cased, and the walk reads either case alike. False (nothing found) otherwise, and
  // for domains the quick test does not apply to; the caller then scans the plain text.
  template <class Found>
  bool scanEntry(std::u16string_view entry, Found&& found) const {
    if (!m_rawWalk) return false;
    if (m_skipLength > 0) {
      if (holdsBoldTag(entry)) return false;
      skipScan(entry, found);
      return true;
    }
    thread_local std::vector<std::uint32_t> words;
    words.clear();
    std::uint32_t state = 0;
    const std::size_t n = entry.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char16_t c = entry[i];
      const std::uint16_t symbol = m_symbols[c];
      if (symbol == 0) {
        // No domain holds "<" (the quick test applies to all), so a tag's start sends the walk
        // back to the start: only here can a bold tag begin.
        if (c == u'<' && boldTagAt(entry, i)) return false;
        state = 0;
        continue;
      }
      state = move(state, symbol);
      report(state, [](std::uint32_t word) { words.push_back(word); });
    }
    for (const std::uint32_t word : words) found(word);
    return true;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::size_t kMaxTableCells = std::size_t{1} << 20;
  // The skip search needs its shortest domain this long to pass over anything, and keeps its
  // moves in a table of symbol pairs, so lists of more symbols than this keep the walk.
  static constexpr std::size_t kMinSkipLength = 4;
  static constexpr std::size_t kMaxSkipLength = 255;
  static constexpr std::size_t kMaxSkipSymbols = 255;

  // Whether ENTRY holds "<b>" or "</b>" (any case).
  static bool holdsBoldTag(std::u16string_view entry) {
    std::size_t at = 0;
#if defined(__SSE2__)
    // Candidates are the "<" followed by "b", "B" or "/", eight places at a time.
    const __m128i open = _mm_set1_epi16(u'<');
    const __m128i bold = _mm_set1_epi16(u'b');
    const __m128i slash = _mm_set1_epi16(u'/');
    const __m128i caseBit = _mm_set1_epi16(0x20);
    for (; at + 9 <= entry.size(); at += 8) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.data() + at));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.data() + at + 1));
      const __m128i hits =
          _mm_and_si128(_mm_cmpeq_epi16(here, open),
                        _mm_or_si128(_mm_cmpeq_epi16(_mm_or_si128(next, caseBit), bold),
                                     _mm_cmpeq_epi16(next, slash)));
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
           mask &= mask - 1) {
        if ((__builtin_ctz(mask) & 1) != 0) continue;  // the high byte of a unit
        if (boldTagAt(entry, at + static_cast<std::size_t>(__builtin_ctz(mask)) / 2)) return true;
      }
    }
#endif
    for (; at < entry.size(); ++at)
      if (entry[at] == u'<' && boldTagAt(entry, at)) return true;
    return false;
  }

  // The other way over an entry's text (a search after Wu and Manber): a domain standing at
  // START has its first M characters (M: the shortest domain's length) end at START + M - 1, so
  // the search looks at the two characters ending there and moves on by as much as those two
  // allow. A pair that stands nowhere in the first M characters of a domain moves it on by
  // M - 1 unread characters, which is most of a page's markup and text; where a pair ends the
  // first M characters of some domains, the domains that begin with the stretch are compared in
  // full.
  void buildSkips(const std::vector<SoughtDomain>& domains) {
    // Every domain counts that may be sought (a Chinese one of one character too); an empty one
    // never is.
    std::size_t shortest = kMaxSkipLength + 1;
    for (const SoughtDomain& domain : domains)
      if (!domain.low.empty()) shortest = std::min(shortest, domain.low.size());
    if (shortest < kMinSkipLength || shortest > kMaxSkipLength || m_symbolCount > kMaxSkipSymbols)
      return;
    m_skipLength = shortest;
    m_pairWidth = static_cast<std::size_t>(m_symbolCount) + 1;
    m_skips.assign(m_pairWidth * m_pairWidth, static_cast<std::uint8_t>(shortest - 1));
    for (std::uint32_t i = 0; i < domains.size(); ++i) {
      const std::u16string& low = domains[i].low;
      m_low.push_back(low);
      if (low.empty()) continue;
      for (std::size_t q = 1; q < shortest; ++q) {
        const std::size_t pair = pairOf(low[q - 1], low[q]);
        m_skips[pair] = std::min(m_skips[pair], static_cast<std::uint8_t>(shortest - 1 - q));
      }
      m_starts.emplace_back(startHash(low), i);
    }
    std::sort(m_starts.begin(), m_starts.end());
  }

  // A hash of the first m_skipLength characters of TEXT (lower-cased): the domains a stretch may
  // begin are those whose first characters hash alike, so that a list of domains that all end
  // their first characters alike ("...st") still compares one or two in full, not all.
  std::uint64_t startHash(std::u16string_view text) const {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t k = 0; k < m_skipLength; ++k)
      hash = (hash ^ lowerAscii(text[k])) * 0x100000001b3u;
    return hash;
  }

  std::size_t pairOf(char16_t a, char16_t b) const {
    return m_symbols[a] * m_pairWidth + m_symbols[b];
  }

  template <class Found>
  void skipScan(std::u16string_view text, Found&& found) const {
    const std::size_t length = m_skipLength;
    const std::size_t n = text.size();
    for (std::size_t end = length - 1; end < n;) {
      const std::size_t pair = pairOf(text[end - 1], text[end]);
      if (const std::uint8_t skip = m_skips[pair]; skip > 0) {
        end += skip;
        continue;
      }
      const std::size_t start = end + 1 - length;
      const std::uint64_t hash = startHash(text.substr(start));
      auto at = std::lower_bound(m_starts.begin(), m_starts.end(),
                                 std::pair<std::uint64_t, std::uint32_t>(hash, 0));
      for (; at != m_starts.end() && at->first == hash; ++at) {
        const std::u16string& low = m_low[at->second];
        if (start + low.size() > n) continue;
        std::size_t t = 0;
        while (t < low.size() && lowerAscii(text[start + t]) == low[t]) ++t;
        if (t == low.size()) found(at->second);
      }
      ++end;
    }
  }

  struct Node {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> children;  // by symbol
    std::uint32_t fail = 0;
    std::uint32_t output = kNone;      // the nearest fall-back that ends a domain
    std::vector<std::uint32_t> words;  // the domains that end here
  };

  template <class Found>
  void report(std::uint32_t state, Found&& found) const {
    for (std::uint32_t at = m_report[state]; at != kNone; at = m_nodes[at].output)
      for (const std::uint32_t word : m_nodes[at].words) found(word);
  }

  std::uint32_t move(std::uint32_t state, std::uint16_t symbol) const {
    return m_moves.empty() ? step(state, symbol) : m_moves[state * m_width + symbol];
  }

  std::uint32_t child(std::uint32_t node, std::uint16_t symbol) const {
    const auto& children = m_nodes[node].children;
    const auto it = std::lower_bound(
        children.begin(), children.end(), std::pair<std::uint16_t, std::uint32_t>(symbol, 0),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    return it != children.end() && it->first == symbol ? it->second : kNone;
  }
  std::uint32_t step(std::uint32_t state, std::uint16_t symbol) const {
    for (;;) {
      if (state == 0) return m_start[symbol];
      const std::uint32_t next = child(state, symbol);
      if (next != kNone) return next;
      state = m_nodes[state].fail;
    }
  }

  std::vector<std::uint16_t> m_symbols;  // by character: 0 when no domain holds it
  std::uint16_t m_symbolCount = 0;
  bool m_rawWalk = true;  // every domain holds none of "</>"
  std::vector<std::uint32_t> m_start;
  std::vector<Node> m_nodes;
  std::vector<std::uint32_t> m_report;  // per node: the first node of its output chain, or none
  std::size_t m_width = 0;              // symbols + 1
  std::vector<std::uint32_t> m_moves;   // per node and symbol: the next node; empty: walk
  // The skip search, when m_skipLength is not 0.
  std::size_t m_skipLength = 0;       // the shortest domain's length
  std::size_t m_pairWidth = 0;        // symbols + 1
  std::vector<std::uint8_t> m_skips;  // per pair of symbols: how far the search moves on
  // (startHash, domain) for every domain, in order
  std::vector<std::pair<std::uint64_t, std::uint32_t>> m_starts;
  std::vector<std::u16string> m_low;  // the domains, lower-cased, compared in full
};

// Up to this many domains are each tested on their own (the quick test is faster for a few).
constexpr std::size_t kDomainsTestedAlone = 8;

// For each domain of OPEN (indexes into DOMAINS), the first of ENTRIES that holds it: calls
// FOUND(domain, entry) and takes the domain out of OPEN. AUTOMATON, when given, is over DOMAINS.
template <class Found>
void findFirstEntries(const std::vector<std::u16string_view>& entries,
                      const std::vector<SoughtDomain>& domains, const DomainAutomaton* automaton,
                      std::vector<std::size_t>& open, Found&& found) {
  if (!automaton) {
    std::erase_if(open, [&](std::size_t i) {
      for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!wideEntryHoldsDomain(entries[k], domains[i])) continue;
        found(i, k);
        return true;
      }
      return false;
    });
    return;
  }
  std::vector<bool> sought(domains.size(), false);
  for (const std::size_t i : open) sought[i] = true;
  std::size_t left = open.size();
  thread_local std::u16string plain;
  for (std::size_t k = 0; k < entries.size() && left > 0; ++k) {
    const auto take = [&](std::size_t i) {
      if (!sought[i]) return;
      sought[i] = false;
      --left;
      found(i, k);
    };
    if (!automaton->scanEntry(entries[k], take))
      automaton->scan(plainEntry(entries[k], plain), take);
  }
  std::erase_if(open, [&](std::size_t i) { return !sought[i]; });
}

}  // namespace

std::vector<std::u16string_view> wideEntries(std::u16string_view page,
                                             std::string_view entryPattern) {
  if (page.empty()) return {};
  return entryExpression(entryPattern).Matches(page);
}

std::vector<std::string> rankEntries(std::string_view page, std::string_view entryPattern) {
  std::vector<std::string> entries;
  const std::u16string wide = widen(page);
  for (const auto entry : wideEntries(wide, entryPattern)) entries.push_back(narrow(entry));
  return entries;
}

std::vector<std::size_t> firstEntriesHolding(const std::vector<std::string>& entries,
                                             const std::vector<std::string>& domains) {
  std::vector<SoughtDomain> sought;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < domains.size(); ++i) {
    sought.emplace_back(domains[i]);
    if (domains[i].size() >= 2) open.push_back(i);
  }
  std::vector<std::u16string> wide;
  for (const std::string& entry : entries) wide.push_back(widen(entry));
  const std::vector<std::u16string_view> views(wide.begin(), wide.end());
  std::unique_ptr<DomainAutomaton> automaton;
  if (open.size() > kDomainsTestedAlone) automaton = std::make_unique<DomainAutomaton>(sought);
  std::vector<std::size_t> first(domains.size(), 0);
  findFirstEntries(views, sought, automaton.get(), open,
                   [&](std::size_t i, std::size_t k) { first[i] = k + 1; });
  return first;
}

bool entryHoldsDomain(std::string_view entry, std::string_view domain) {
  // A one-byte text removed from an entry takes out one byte per occurrence; the rule counts only
  // a removal of more than one byte, which a single byte must never reach by occurring twice.
  if (domain.size() < 2) return false;
  return wideEntryHoldsDomain(widen(entry), SoughtDomain(domain));
}

std::string notAmongResults(std::size_t results) {
  return gbk("不在前") + std::to_string(results) + gbk("名");
}

Outcome rankOutcome(const PageFetcher& fetcher, std::string_view domain, const Lookup& first,
                    const Lookup* second, const LookupInput& input, std::string* address) {
  const std::string only(domain);
  return RankPageCache(std::span(&only, 1)).rank(fetcher, domain, first, second, input, address);
}

struct RankPageCache::Domains {
  std::vector<SoughtDomain> sought;
  std::unique_ptr<DomainAutomaton> automaton;  // for more than a few
};

// What the pages of one request gave each domain of the run. A search ends in one of a few ways
// (found on a page, or the outcome of the page it stopped at), each with the requests made up to
// there; a domain keeps its position and the index of its way.
struct RankPageCache::Ranked {
  struct Ending {
    Outcome outcome;  // for a found domain: a Value of the page's lookup, its value left empty
    RequestOutcome trail;
  };
  std::vector<Ending> endings;
  std::vector<std::uint32_t> positions;  // per domain: 1-based over both pages, 0 when not found
  std::vector<std::uint8_t> ending;      // per domain: index into endings
  std::vector<std::string> addresses;    // per domain: the address its entry shows, if any

  Outcome outcome(std::size_t domain) const {
    Outcome out = endings[ending[domain]].outcome;
    if (positions[domain] > 0) out.value = std::to_string(positions[domain]);
    return out;
  }
};

RankPageCache::RankPageCache(std::span<const std::string> domains)
    : m_domains(std::make_unique<Domains>()) {
  for (const std::string& domain : domains) {
    if (domain.size() < 2 || m_index.contains(domain)) continue;
    m_index.emplace(domain, m_domains->sought.size());
    m_domains->sought.emplace_back(domain);
  }
  if (m_domains->sought.size() > kDomainsTestedAlone)
    m_domains->automaton = std::make_unique<DomainAutomaton>(m_domains->sought);
}

RankPageCache::~RankPageCache() = default;

Outcome RankPageCache::rank(const PageFetcher& fetcher, std::string_view domain,
                            const Lookup& first, const Lookup* second, const LookupInput& input,
                            std::string* address) {
  if (address) address->clear();
  // No entry can hold such a domain: the pages are not asked for.
  if (domain.size() < 2) return Outcome::none(first.name());
  const auto at = m_index.find(domain);
  if (at == m_index.end()) return rankOutcome(fetcher, domain, first, second, input, address);

  // The request decides the pages: rows whose requests are the same read the same pages. A
  // request that does not name the domain is keyed by the lookup and the rest of the input, the
  // same for every domain of a keyword, without building it. Every row of a run looks its pages
  // up here: the key is made in a buffer kept for the run.
  std::string& key = m_key;
  key.clear();
  const auto appendKey = [&key, &input](const Lookup* lookup) {
    if (!lookup) {
      key += '\0';
      return;
    }
    if (!lookup->asksForDomain()) {
      key.append(lookup->name()).push_back('\1');
      for (const std::string* part : {&lookup->base(), &input.keyword, &input.offset, &input.id,
                                      &input.password, &input.code})
        key.append(*part).push_back('\0');
      return;
    }
    const LookupRequest r = lookup->request(input);
    for (const std::string* part : {&lookup->name(), &r.method, &r.url, &r.body})
      key.append(*part).push_back('\0');
  };
  appendKey(&first);
  appendKey(second);
  auto found = m_ranked.find(std::string_view(key));
  if (found == m_ranked.end()) {
    auto ranked = std::make_unique<Ranked>(rankAll(fetcher, first, second, input));
    const std::atomic<bool>* cancel = fetcher.cancelFlag();
    if (cancel && cancel->load()) {
      // Pages cut by a stop say nothing; the next run asks them again.
      RequestTrail::restore(ranked->endings[ranked->ending[at->second]].trail);
      return ranked->outcome(at->second);
    }
    found = m_ranked.emplace(key, std::move(ranked)).first;
  }
  const Ranked& ranked = *found->second;
  RequestTrail::restore(ranked.endings[ranked.ending[at->second]].trail);
  if (address && ranked.positions[at->second] > 0) *address = ranked.addresses[at->second];
  return ranked.outcome(at->second);
}

// rankOutcome for every domain of the run at once, in the same steps: each page is asked when a
// domain still unfound needs it, and read once for all of them.
RankPageCache::Ranked RankPageCache::rankAll(const PageFetcher& fetcher, const Lookup& first,
                                             const Lookup* second, const LookupInput& input) {
  const std::size_t count = m_domains->sought.size();
  Ranked ranked;
  ranked.positions.assign(count, 0);
  ranked.ending.assign(count, 0);
  ranked.addresses.assign(count, {});
  std::vector<std::size_t> open(count);
  for (std::size_t i = 0; i < open.size(); ++i) open[i] = i;
  const auto endOpen = [&](Outcome outcome) {
    const auto index = static_cast<std::uint8_t>(ranked.endings.size());
    ranked.endings.push_back({std::move(outcome), RequestTrail::current()});
    for (std::size_t i : open) ranked.ending[i] = index;
    open.clear();
  };

  // Only this search's requests explain what it finds.
  RequestTrail::reset();
  std::size_t before = 0;
  for (const Lookup* lookup : {&first, second}) {
    if (!lookup || open.empty()) break;
    LookupReply had;
    if (std::optional<Outcome> failed = lookup->fetch(fetcher, input, had)) {
      endOpen(std::move(*failed));
      break;
    }
    if (!lookup->entry()) {
      endOpen(lookup->settle(fetcher, had, input));
      break;
    }
    thread_local std::u16string wide;
    widenInto(had.page, wide);
    const std::vector<std::u16string_view> entries = wideEntries(wide, lookup->entry()->pattern);
    const auto foundHere = static_cast<std::uint8_t>(ranked.endings.size());
    ranked.endings.push_back(
        {Outcome::ofValue(lookup->name(), std::string()), RequestTrail::current()});
    findFirstEntries(entries, m_domains->sought, m_domains->automaton.get(), open,
                     [&](std::size_t i, std::size_t k) {
                       ranked.positions[i] = static_cast<std::uint32_t>(before + k + 1);
                       ranked.ending[i] = foundHere;
                       // Only the entries that rank a domain are read for their address.
                       ranked.addresses[i] =
                           lookup->field(narrow(entries[k]), "address", input).value_or("");
                     });
    if (entries.empty()) {
      // No entries: the service's "no result" page or a normal empty page ends the search; any
      // other page says nothing of the rank.
      Outcome page = lookup->settle(fetcher, had, input);
      if (page.kind != Outcome::Kind::Value) {
        endOpen(std::move(page));
        break;
      }
    }
    before += entries.size();
  }
  if (!open.empty()) {
    // What was read: the domain is not among the entries the pages held.
    Outcome notAmong = Outcome::none(first.name());
    notAmong.cause = notAmongResults(before);
    endOpen(std::move(notAmong));
  }
  return ranked;
}

}  // namespace veltor
