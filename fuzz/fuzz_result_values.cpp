// The result pages of the lookups that read one value or a whole page (site counts, toolbar and
// weight ranks, Whois and statistics pages): a lookup of the shipped catalogue reading a page,
// with the fields of the page. Input: a page (narrow text), then after a NUL the domain, which is
// also the keyword, then after a NUL the name of the lookup (one lookup an input keeps the target
// fast; any other text picks one).

#include "result_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  static const std::vector<Lookup> lookups = fuzz::shippedLookups(
      [](const LookupEntry& entry) { return entry.read != ReadKind::Entries; });
  const fuzz::ResultInput in = fuzz::resultInput(data, size);
  const LookupInput input{std::string(in.domain), std::string(in.domain)};
  fuzz::readWithLookup(fuzz::lookupNamed(lookups, in.lookup), in.page, input);
  return 0;
}
