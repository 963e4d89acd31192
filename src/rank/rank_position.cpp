#include "rank/rank_position.h"

#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/regexp.h"

namespace veltor {

std::vector<std::string> rankEntries(std::string_view page, std::string_view entryPattern) {
  std::vector<std::string> entries;
  if (page.empty()) return entries;
  // One expression per call: the routine keeps nothing between calls and shares nothing between
  // threads.
  TRegExp expression;
  expression.Pattern = widen(entryPattern);
  expression.IgnoreCase = true;
  expression.Global = true;
  const std::vector<std::u16string> matches = expression.Execute(widen(page));
  entries.reserve(matches.size());
  for (const auto& match : matches) entries.push_back(narrow(match));
  return entries;
}

bool entryHoldsDomain(std::string_view entry, std::string_view domain) {
  // Removing a one-byte text shortens an entry by one byte per occurrence; the rule counts only a
  // removal of more than one byte, which a single byte must never reach by occurring twice.
  if (domain.size() < 2) return false;
  const std::string plain = removeAllNoCase(removeAllNoCase(entry, "<b>"), "</b>");
  const std::string removed = removeAllNoCase(plain, domain);
  return plain.size() - removed.size() > 1;
}

namespace {

// The 1-based index of the first entry of PAGE holding DOMAIN, or 0; COUNT gets the number of
// entries.
std::size_t findInPage(std::string_view page, std::string_view domain,
                       std::string_view entryPattern, std::size_t& count) {
  const std::vector<std::string> entries = rankEntries(page, entryPattern);
  count = entries.size();
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (entryHoldsDomain(entries[k], domain)) return k + 1;
  return 0;
}

}  // namespace

std::string RankPosition(const PageFetcher& fetcher, std::string_view domain,
                         std::string_view firstPageUrl, std::string_view secondPageUrl,
                         std::string_view entryPattern, std::string_view charset) {
  static const std::string kNotFound = "X";
  // No entry can hold such a domain: the pages are not asked for.
  if (domain.size() < 2) return kNotFound;
  std::size_t firstCount = 0;
  const std::size_t first =
      findInPage(fetcher.FetchPage(charset, firstPageUrl), domain, entryPattern, firstCount);
  if (first > 0) return std::to_string(first);
  if (secondPageUrl.empty()) return kNotFound;
  std::size_t secondCount = 0;
  const std::size_t second =
      findInPage(fetcher.FetchPage(charset, secondPageUrl), domain, entryPattern, secondCount);
  if (second > 0) return std::to_string(firstCount + second);
  return kNotFound;
}

}  // namespace veltor
