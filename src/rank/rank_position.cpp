#include "rank/rank_position.h"

#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/regexp.h"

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
std::vector<std::u16string_view> wideEntries(const std::u16string& page,
                                             std::string_view entryPattern) {
  if (page.empty()) return {};
  return entryExpression(entryPattern).Matches(page);
}

// The test of entryHoldsDomain on wide text. Removing every occurrence of a domain of N bytes
// takes out N bytes per occurrence, so "more than one byte removed" is "found at least once" for
// a domain of two bytes or more. Comparing whole characters keeps a match from starting on the
// second byte of a double-byte character.
//
// ASCII letters compare without regard to case, so the entry is lower-cased as it is copied, with
// every "<b>" left out on the way; the "</b>" are then taken out of that copy in place, as the
// second removal over the first one's result. The domain is looked for in what is left.
bool wideEntryHoldsDomain(std::u16string_view entry, std::u16string_view domain) {
  if (domain.empty()) return false;
  thread_local std::u16string lowDomain, plain;
  lowDomain.assign(domain);
  for (char16_t& c : lowDomain) c = lowerAscii(c);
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

// The 1-based index of the first entry of PAGE holding DOMAIN, or 0; COUNT gets the number of
// entries.
std::size_t findInPage(std::string_view page, std::u16string_view domain,
                       std::string_view entryPattern, std::size_t& count) {
  const std::u16string wide = widen(page);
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
  return wideEntryHoldsDomain(widen(entry), widen(domain));
}

std::string RankPosition(const PageFetcher& fetcher, std::string_view domain,
                         std::string_view firstPageUrl, std::string_view secondPageUrl,
                         std::string_view entryPattern, std::string_view charset) {
  static const std::string kNotFound = "X";
  // No entry can hold such a domain: the pages are not asked for.
  if (domain.size() < 2) return kNotFound;
  std::size_t firstCount = 0;
  const std::u16string wideDomain = widen(domain);
  const std::size_t first =
      findInPage(fetcher.FetchPage(charset, firstPageUrl), wideDomain, entryPattern, firstCount);
  if (first > 0) return std::to_string(first);
  if (secondPageUrl.empty()) return kNotFound;
  std::size_t secondCount = 0;
  const std::size_t second =
      findInPage(fetcher.FetchPage(charset, secondPageUrl), wideDomain, entryPattern, secondCount);
  if (second > 0) return std::to_string(firstCount + second);
  return kNotFound;
}

}  // namespace veltor
