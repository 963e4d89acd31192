#pragma once

// The position of a domain among the result entries of one or two search result pages. Plain,
// stateless and safe on any thread: the keyword ranking runs it on its two workers and the
// friendly link check on its own, each with its own fetcher.

#include "services/outcome.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltor {

class Lookup;
class PageFetcher;
struct LookupInput;

// The entries ENTRYPATTERN (a regular expression, without regard to case) finds on PAGE, as views
// into it. Each pattern is compiled once per thread, as compiling costs more than a page's match.
std::vector<std::u16string_view> wideEntries(std::u16string_view page,
                                             std::string_view entryPattern);

// The position of DOMAIN on FIRST's result page for INPUT and, when that page does not hold it
// and SECOND is given, on SECOND's page, the count going on from the entries of the first. A value
// "N"; none when the pages were normal result pages without the domain; otherwise the outcome of
// the page that was no result page (a page without entries that is neither the service's "no
// result" page nor a normal empty page is a changed page, never "not found"). The second page is
// asked only after a first page read in full. ADDRESS, when given, receives the address the
// ranking entry shows (its lookup's "address" field; empty when not found or not read).
Outcome rankOutcome(const PageFetcher& fetcher, std::string_view domain, const Lookup& first,
                    const Lookup* second, const LookupInput& input, std::string* address = nullptr);

// The result pages of one run, each asked once. Many rows of a run ask the same pages (every
// domain of a list is looked for on the pages of the same keyword): the first row to need a page
// asks it and finds every domain of the run on it at once; the rows after it read what was found.
// Only the positions are kept, not the pages, so a run's memory grows with its rows, not with its
// pages. One per worker thread of a run, and dropped with the run.
class RankPageCache final {
 public:
  // DOMAINS: every domain the run will look for (repeats are fine).
  explicit RankPageCache(std::span<const std::string> domains);
  ~RankPageCache();
  RankPageCache(const RankPageCache&) = delete;
  RankPageCache& operator=(const RankPageCache&) = delete;

  // What rankOutcome(fetcher, domain, first, second, input) gives, asking the pages of that
  // request only when no earlier call of the run asked them. Afterwards the calling thread's
  // request trail is that of the pages the outcome came from, so an absent value written next
  // says why as if the row had asked them itself. A page cut by a stop is not kept. A domain
  // outside the run's list is ranked on its own.
  Outcome rank(const PageFetcher& fetcher, std::string_view domain, const Lookup& first,
               const Lookup* second, const LookupInput& input, std::string* address = nullptr);

 private:
  struct Ranked;
  Ranked rankAll(const PageFetcher& fetcher, const Lookup& first, const Lookup* second,
                 const LookupInput& input);

  struct Domains;
  // Looks a key up by its text without making a string of it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  template <class Value>
  using ByText = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

  std::unique_ptr<Domains> m_domains;
  ByText<std::size_t> m_index;               // domain text → m_domains
  ByText<std::unique_ptr<Ranked>> m_ranked;  // request → what was found
  std::string m_key;                         // the key of the request being looked up
};

// Why a ranking has no position when the pages were read and RESULTS entries held no such domain
// (narrow): "不在前100名". A ranking's None outcome carries it as its cause.
std::string notAmongResults(std::size_t results);

// The matched texts of ENTRYPATTERN in PAGE (narrow), in page order.
std::vector<std::string> rankEntries(std::string_view page, std::string_view entryPattern);

// For each of DOMAINS, the 1-based index of the first of ENTRIES (narrow) that holds it, as
// entryHoldsDomain tells; 0 when none does. The test the ranking runs over a page for every domain
// of its list at once.
std::vector<std::size_t> firstEntriesHolding(const std::vector<std::string>& entries,
                                             const std::vector<std::string>& domains);

// Whether ENTRY holds DOMAIN: with every "<b>" and "</b>" taken out (any letter case), removing
// each occurrence of DOMAIN (ASCII letters without regard to case) takes out more than one byte.
// A domain of one byte or none is therefore never held.
bool entryHoldsDomain(std::string_view entry, std::string_view domain);

}  // namespace veltor
