// The result pages of the search, ranking and toolbar services: every lookup of the shipped
// catalogue reading a page (the values of the site query, the ranking entries, the toolbar
// rank, the keyword analysis' lists, the weight services' pages) with the fields of the page and
// of each entry, and the PageRank batch's list, genuineness verdict and server replies. Input: a
// page (narrow text), then after a NUL the domain, which is also the keyword.

#include "analysis/keyword_analysis.h"
#include "core/text_list.h"
#include "links/link_check.h"
#include "pagerank/pagerank_batch.h"
#include "services/lookup.h"
#include "services/result_position.h"
#include "services/service_hosts.h"

#include "fuzz_support.h"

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

  for (const Lookup& lookup : lookups()) {
    const Outcome outcome = lookup.readPage(page, page, input);
    const ReadKind kind = lookup.entry()->read;
    // A number read from a short reply is a number, never a piece of the reply.
    if (outcome.has() && (kind == ReadKind::PrefixedNumber || kind == ReadKind::ToolbarRank) &&
        !digitsOnly(outcome.value))
      fuzz::fail("a rank that is not a number");
    if (!outcome.has() && !outcome.value.empty()) fuzz::fail("a value beside no value");
    for (const std::string& entry : lookup.entries(page)) {
      (void)entryHoldsDomain(entry, domain);
      for (const FieldEntry& field : lookup.entry()->fields)
        (void)lookup.field(entry, field.name, input);
    }
    for (const FieldEntry& field : lookup.entry()->fields)
      (void)lookup.field(page, field.name, input);
    (void)lookup.section(page);
    (void)lookup.missingMarkers(page, input);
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
