// The pages of the lookups that read one record or one row: the Whois services' records (cut out,
// cleaned of their mark-up, labels translated), the filing service's result rows and the
// statistics services' report pages; each read too by every lookup of the catalogue that reads
// such a page, its value of its kind. Input: a page (narrow text), then after a NUL what was typed
// (a domain, a filing line).

#include "icp/icp_query.h"
#include "services/service_hosts.h"
#include "stats/stat_fetch.h"
#include "whois/whois_lookup.h"

#include "result_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const auto [page, typed] = fuzz::splitAtNul(fuzz::asText(data, size));

  static const WhoisEndpoints whois = WhoisEndpoints::build(ServiceHosts());
  static const std::vector<Lookup> others = fuzz::shippedLookups([](const LookupEntry& entry) {
    return entry.name == "51la.stat" || entry.name == "cnzz.stat" || entry.name == "icp.domain" ||
           entry.name == "icp.license" || entry.name == "alexa.siteinfo";
  });
  if (others.size() != 5) fuzz::fail("an information page's lookup missing from the catalogue");
  const LookupInput asked{std::string(typed), std::string(typed)};
  for (const Lookup* lookup : {&whois.general, &whois.cn}) {
    const Outcome record = lookup->readPage(page, page, {std::string(typed)});
    if (record.has())
      (void)WhoisLookup::translateWhoisLabels(WhoisLookup::cleanWhoisText(record.value));
    fuzz::readWithLookup(*lookup, page, asked);
  }
  for (const Lookup& lookup : others) fuzz::readWithLookup(lookup, page, asked);
  (void)WhoisLookup::cleanWhoisText(page);
  const WhoisInput input = WhoisLookup::normaliseWhoisInput(typed);
  (void)WhoisLookup::serviceFor(input.domain);
  (void)WhoisLookup::translates(input.domain);
  (void)replaceAllNoCase(page, typed, "<>");

  // Every reply is the code's rejection, rows of records, the no-record row or the error row:
  // a queried line never vanishes from the grid.
  const IcpResultPage icp = IcpQuery::readResultPage(page);
  if (icp.rejected != icp.rows.empty()) fuzz::fail("a filing reply without rows");
  for (const auto& row : icp.rows) {
    if (row.size() != static_cast<std::size_t>(kIcpColumns)) fuzz::fail("a filing row's width");
  }
  (void)IcpQuery::normaliseLine(typed);
  (void)IcpQuery::requestBody(typed, true, page.substr(0, 8));

  for (const StatFigures& f : {cut51LaFigures(page), cutCnzzFigures(page)}) {
    for (const std::string* figure :
         {&f.pvToday, &f.uvToday, &f.ipToday, &f.pvYesterday, &f.uvYesterday, &f.ipYesterday}) {
      if (*figure != "X" && figure->size() > page.size())
        fuzz::fail("a figure longer than its page");
    }
  }
  return 0;
}
