// The ranking pages: a lookup of the shipped catalogue that reads result entries reading a page,
// with the fields of the page and of each entry (fuzz_result_lines finds a list of domains among
// entries). Input: a page (narrow text), then after a NUL the domain, which is also the keyword,
// then after a NUL the name of the lookup (one lookup an input keeps the target fast; any other
// text picks one).

#include "result_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  static const std::vector<Lookup> lookups = fuzz::shippedLookups(
      [](const LookupEntry& entry) { return entry.read == ReadKind::Entries; });
  const fuzz::ResultInput in = fuzz::resultInput(data, size);
  const LookupInput input{std::string(in.domain), std::string(in.domain)};
  fuzz::readWithLookup(fuzz::lookupNamed(lookups, in.lookup), in.page, input);
  return 0;
}
