// The result pages of the search, ranking and toolbar services: every lookup of the shipped
// catalogue reading a page (the values of the site query, the ranking entries, the toolbar
// rank, the keyword analysis' lists, the weight services' pages) with the fields of the page and
// of each entry, and the PageRank batch's list, genuineness verdict and server replies. Input: a
// page (narrow text), then after a NUL the domain, which is also the keyword.

#include "analysis/keyword_analysis.h"
#include "core/text_list.h"
#include "links/link_check.h"
#include "pagerank/pagerank_batch.h"
#include "platform/comma_text.h"
#include "services/lookup.h"
#include "services/result_position.h"
#include "services/service_hosts.h"

#include "fuzz_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace veltor;

const ServiceHosts& hosts() {
  static const ServiceHosts shipped;
  return shipped;
}

const std::vector<Lookup>& lookups() {
  static const std::vector<Lookup> all = [] {
    std::vector<Lookup> made;
    for (const LookupEntry& entry : hosts().catalogue().entries())
      made.emplace_back(hosts(), entry.name);
    if (made.empty()) fuzz::fail("no catalogue");
    return made;
  }();
  return all;
}

bool digitsOnly(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [page, domain] = fuzz::splitAtNul(fuzz::asText(data, size));
  const LookupInput input{std::string(domain), std::string(domain)};

  std::vector<std::string> allEntries;
  for (const Lookup& lookup : lookups()) {
    const Outcome outcome = lookup.readPage(page, page, input);
    const ReadKind kind = lookup.entry()->read;
    // A number read from a short reply is a number, never a piece of the reply.
    if (outcome.has() && (kind == ReadKind::PrefixedNumber || kind == ReadKind::ToolbarRank) &&
        !digitsOnly(outcome.value))
      fuzz::fail("a rank that is not a number");
    if (!outcome.has() && !outcome.value.empty()) fuzz::fail("a value beside no value");
    for (const std::string& entry : lookup.entries(page)) {
      allEntries.push_back(entry);
      (void)entryHoldsDomain(entry, domain);
      for (const FieldEntry& field : lookup.entry()->fields)
        (void)lookup.field(entry, field.name, input);
    }
    for (const FieldEntry& field : lookup.entry()->fields)
      (void)lookup.field(page, field.name, input);
    (void)lookup.section(page);
    (void)lookup.missingMarkers(page, input);
  }

  // A list of domains looked for at once finds each where the one-domain test does: the text
  // after the NUL as a comma list, with hosts enough for the list to be searched as a whole (and,
  // when the given ones are long enough, by skipping).
  std::vector<std::string> domains = {"www.example.cn", "at101.rank.test", "news.sina.com.cn"};
  for (std::string& item : splitCommaText(domain)) domains.push_back(std::move(item));
  while (domains.size() < 9) domains.push_back("host" + std::to_string(domains.size()) + ".cn");
  const std::vector<std::size_t> atOnce = firstEntriesHolding(allEntries, domains);
  for (std::size_t i = 0; i < domains.size(); ++i) {
    std::size_t alone = 0;
    for (std::size_t k = 0; k < allEntries.size() && alone == 0; ++k)
      if (entryHoldsDomain(allEntries[k], domains[i])) alone = k + 1;
    if (atOnce[i] != alone) fuzz::fail("a list of domains found otherwise than each alone");
  }

  (void)IsHomePage(page);
  const std::string site = SiteOf(page);
  if (page.substr(0, site.size()) != site) fuzz::fail("a site that is not the address's start");

  for (const std::string& line : textLines(page)) {
    if (line.find('\n') != std::string::npos) fuzz::fail("a list line with a line break");
  }
  (void)PageRankBatch::stripHttp(page);
  (void)PageRankBatch::Verdict(domain, page);
  const std::string server = PageRankBatch::ServerValue(page);
  if (server != "X" && server.size() > 2) fuzz::fail("a server value of more than two characters");
  const std::string cell = LinkCheck::PageRankCell(page);
  if (cell != "X" && (cell.size() != 1 || !digitsOnly(cell))) fuzz::fail("a PageRank cell");
  return 0;
}
