// The short replies and typed lists around the result pages: the keyword analysis' addresses, the
// PageRank batch's list, genuineness verdict and server replies, the link check's PageRank cell;
// and a ranking page's search for a list of domains, which finds each domain in the entry where
// the one-domain test finds it. Input: a text, then after a NUL the domain (and the list of
// domains looked for).

#include "analysis/keyword_analysis.h"
#include "core/text_list.h"
#include "links/link_check.h"
#include "pagerank/pagerank_batch.h"

#include "result_pages.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const auto [page, domain] = fuzz::splitAtNul(fuzz::asText(data, size));

  (void)IsHomePage(page);
  const std::string site = SiteOf(page);
  if (page.substr(0, site.size()) != site) fuzz::fail("a site that is not the address's start");

  const std::vector<std::string> lines = textLines(page);
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos) fuzz::fail("a list line with a line break");
  }
  // The lines, and the whole text with its line breaks, stand for a ranking page's entries (any
  // text a pattern may match), at most the hundred a page has.
  std::vector<std::string> entries(lines.begin(),
                                   lines.begin() + std::min<std::size_t>(lines.size(), 99));
  entries.emplace_back(page);
  fuzz::findDomainsAtOnce(entries, domain);

  (void)PageRankBatch::stripHttp(page);
  (void)PageRankBatch::Verdict(domain, page);
  const std::string server = PageRankBatch::serverValue(page);
  if (server != "X" && server.size() > 2) fuzz::fail("a server value of more than two characters");
  const std::string cell = LinkCheck::pageRankCell(page);
  if (cell != "X" && (cell.size() != 1 || !fuzz::digitsOnly(cell))) fuzz::fail("a PageRank cell");
  return 0;
}
