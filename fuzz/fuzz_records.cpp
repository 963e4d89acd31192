// The record readers of History.dat and SLCache.dat over hostile files and values: every history
// row has its 16 cells, every row of the cached-results table its 23 columns.

#include "sitequery/batch_cache.h"
#include "sitequery/history.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const std::string_view text = fuzz::asText(data, size);

  const auto [content, name] = fuzz::splitAtNul(text);
  const auto file = fuzz::writeScratch("records.dat", content);
  for (const std::string_view section : {name, std::string_view("example.com")}) {
    for (const HistoryRow& row : readDomainHistory(file, section)) {
      if (row.cells.size() != static_cast<std::size_t>(kHistoryFieldCount))
        fuzz::fail("history row without its 16 cells");
    }
  }
  if (historyRow("2020-1-1", text).cells.size() != static_cast<std::size_t>(kHistoryFieldCount))
    fuzz::fail("history row of a value");

  const SiteCache cache(file);
  const std::vector<std::string> domains = cache.domains();
  const CachedResultsTable table = cachedResultsTable(domains, cache.readAll(domains));
  for (const auto& row : table.rows) {
    if (row.size() != table.header.size()) fuzz::fail("cached row without its columns");
  }
  // A cleaned value never adds a field to a record.
  if (splitCacheRecord(cleanStoredValue(text, "|")).size() != 1) fuzz::fail("cleaned value split");
  if (splitHistoryRecord(cleanStoredValue(text, "/|")).size() != 1)
    fuzz::fail("history value split");
  return 0;
}
