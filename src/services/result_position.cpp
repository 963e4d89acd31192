#include "services/result_position.h"

#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/regexp.h"
#include "platform/request_log.h"
#include "services/lookup.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The entries of PAGE as views into it.
std::vector<std::u16string_view> wideEntries(std::u16string_view page,
                                             std::string_view entryPattern) {
  if (page.empty()) return {};
  return entryExpression(entryPattern).Matches(page);
}

// The test of entryHoldsDomain on wide text, exactly. Removing every occurrence of a domain of N
// bytes takes out N bytes per occurrence, so "more than one byte removed" is "found at least once"
// for a domain of two bytes or more. Comparing whole characters keeps a match from starting on the
// second byte of a double-byte character.
//
// ASCII letters compare without regard to case, so the entry is lower-cased as it is copied, with
// every "<b>" left out on the way; the "</b>" are then taken out of that copy in place, as the
// second removal over the first one's result. The domain (lower-cased) is looked for in what is
// left.
bool plainEntryHoldsDomain(std::u16string_view entry, std::u16string_view lowDomain) {
  thread_local std::u16string plain;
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
  return std::u16string_view(plain.data(), kept).find(lowDomain) != std::u16string_view::npos;
}

bool isTagUnit(char16_t c) { return c == u'<' || c == u'/' || c == u'b' || c == u'B' || c == u'>'; }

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

// The 1-based index of the first entry of PAGE holding DOMAIN, or 0; COUNT gets the number of
// entries.
std::size_t findInPage(std::string_view page, const SoughtDomain& domain,
                       std::string_view entryPattern, std::size_t& count) {
  // Pages come one after another on a worker: one buffer per thread takes each in turn.
  thread_local std::u16string wide;
  widenInto(page, wide);
  const std::vector<std::u16string_view> entries = wideEntries(wide, entryPattern);
  count = entries.size();
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (wideEntryHoldsDomain(entries[k], domain)) return k + 1;
  return 0;
}

}  // namespace

std::vector<std::string> rankEntries(std::string_view page, std::string_view entryPattern) {
  std::vector<std::string> entries;
  const std::u16string wide = widen(page);
  for (const auto entry : wideEntries(wide, entryPattern)) entries.push_back(narrow(entry));
  return entries;
}

bool entryHoldsDomain(std::string_view entry, std::string_view domain) {
  // A one-byte text removed from an entry takes out one byte per occurrence; the rule counts only
  // a removal of more than one byte, which a single byte must never reach by occurring twice.
  if (domain.size() < 2) return false;
  return wideEntryHoldsDomain(widen(entry), SoughtDomain(domain));
}

Outcome rankOutcome(const PageFetcher& fetcher, std::string_view domain, const Lookup& first,
                    const Lookup* second, const LookupInput& input) {
  const std::string only(domain);
  return RankPageCache(std::span(&only, 1)).rank(fetcher, domain, first, second, input);
}

struct RankPageCache::Domain {
  std::string text;
  SoughtDomain sought;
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

  Outcome outcome(std::size_t domain) const {
    Outcome out = endings[ending[domain]].outcome;
    if (positions[domain] > 0) out.value = std::to_string(positions[domain]);
    return out;
  }
};

RankPageCache::RankPageCache(std::span<const std::string> domains) {
  for (const std::string& domain : domains) {
    if (domain.size() < 2 || m_index.contains(domain)) continue;
    m_index.emplace(domain, m_domains.size());
    m_domains.push_back(Domain{domain, SoughtDomain(domain)});
  }
}

RankPageCache::~RankPageCache() = default;

Outcome RankPageCache::rank(const PageFetcher& fetcher, std::string_view domain,
                            const Lookup& first, const Lookup* second, const LookupInput& input) {
  // No entry can hold such a domain: the pages are not asked for.
  if (domain.size() < 2) return Outcome::none(first.name());
  const auto at = m_index.find(std::string(domain));
  if (at == m_index.end()) return rankOutcome(fetcher, domain, first, second, input);

  // The request decides the pages: rows whose requests are the same read the same pages.
  const auto requestKey = [&input](const Lookup* lookup) {
    if (!lookup) return std::string(1, '\0');
    const LookupRequest r = lookup->request(input);
    return lookup->name() + '\0' + r.method + '\0' + r.url + '\0' + r.body + '\0';
  };
  std::string key = requestKey(&first) + requestKey(second);
  auto found = m_ranked.find(key);
  if (found == m_ranked.end()) {
    auto ranked = std::make_unique<Ranked>(rankAll(fetcher, first, second, input));
    const std::atomic<bool>* cancel = fetcher.cancelFlag();
    if (cancel && cancel->load()) {
      // Pages cut by a stop say nothing; the next run asks them again.
      RequestTrail::restore(ranked->endings[ranked->ending[at->second]].trail);
      return ranked->outcome(at->second);
    }
    found = m_ranked.emplace(std::move(key), std::move(ranked)).first;
  }
  const Ranked& ranked = *found->second;
  RequestTrail::restore(ranked.endings[ranked.ending[at->second]].trail);
  return ranked.outcome(at->second);
}

// rankOutcome for every domain of the run at once, in the same steps: each page is asked when a
// domain still unfound needs it, and read once for all of them.
RankPageCache::Ranked RankPageCache::rankAll(const PageFetcher& fetcher, const Lookup& first,
                                             const Lookup* second, const LookupInput& input) {
  Ranked ranked;
  ranked.positions.assign(m_domains.size(), 0);
  ranked.ending.assign(m_domains.size(), 0);
  std::vector<std::size_t> open(m_domains.size());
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
    std::erase_if(open, [&](std::size_t i) {
      for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!wideEntryHoldsDomain(entries[k], m_domains[i].sought)) continue;
        ranked.positions[i] = static_cast<std::uint32_t>(before + k + 1);
        ranked.ending[i] = foundHere;
        return true;
      }
      return false;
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
  if (!open.empty()) endOpen(Outcome::none(first.name()));
  return ranked;
}

std::string RankPosition(const PageFetcher& fetcher, std::string_view domain,
                         std::string_view firstPageUrl, std::string_view secondPageUrl,
                         std::string_view entryPattern, std::string_view charset) {
  static const std::string kNotFound = "X";
  // No entry can hold such a domain: the pages are not asked for.
  if (domain.size() < 2) return kNotFound;
  std::size_t firstCount = 0;
  const SoughtDomain sought(domain);
  const std::size_t first =
      findInPage(fetcher.FetchPage(charset, firstPageUrl), sought, entryPattern, firstCount);
  if (first > 0) return std::to_string(first);
  if (secondPageUrl.empty()) return kNotFound;
  std::size_t secondCount = 0;
  const std::size_t second =
      findInPage(fetcher.FetchPage(charset, secondPageUrl), sought, entryPattern, secondCount);
  if (second > 0) return std::to_string(firstCount + second);
  return kNotFound;
}

}  // namespace veltor
