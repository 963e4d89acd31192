#pragma once

// What the result-page targets check of each lookup of the shipped catalogue reading a page.

#include "platform/comma_text.h"
#include "services/lookup.h"
#include "services/result_position.h"
#include "services/service_hosts.h"

#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltor::fuzz {

inline const ServiceHosts& shippedHosts() {
  static const ServiceHosts shipped;
  return shipped;
}

// The lookups of the shipped catalogue that KEEP takes, made once for the process.
inline std::vector<Lookup> shippedLookups(const std::function<bool(const LookupEntry&)>& keep) {
  std::vector<Lookup> made;
  for (const LookupEntry& entry : shippedHosts().catalogue().entries())
    if (keep(entry)) made.emplace_back(shippedHosts(), entry.name);
  if (made.empty()) fail("no catalogue");
  return made;
}

// The lookup of LOOKUPS named NAME; for any other name one picked by its bytes, so that a change
// of the name walks the fuzzer through them all.
inline const Lookup& lookupNamed(const std::vector<Lookup>& lookups, std::string_view name) {
  std::size_t pick = 0;
  for (std::size_t i = 0; i < lookups.size(); ++i) {
    if (lookups[i].name() == name) return lookups[i];
  }
  for (const char c : name) pick = pick * 31 + static_cast<unsigned char>(c);
  return lookups[pick % lookups.size()];
}

// The parts of a result target's input: the page, then after a NUL the domain (also the keyword),
// then after another NUL the name of the lookup that reads the page.
struct ResultInput {
  std::string_view page;
  std::string_view domain;
  std::string_view lookup;
};

inline ResultInput resultInput(const std::uint8_t* data, std::size_t size) {
  const auto [page, rest] = splitAtNul(asText(data, size));
  const auto [domain, lookup] = splitAtNul(rest);
  return {page, domain, lookup};
}

inline bool digitsOnly(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// LOOKUP reading PAGE for INPUT: its value, the fields of the page and of each entry, its section
// and missing markers.
inline void readWithLookup(const Lookup& lookup, std::string_view page, const LookupInput& input) {
  const Outcome outcome = lookup.readPage(page, page, input);
  const ReadKind kind = lookup.entry()->read;
  // A number read from a short reply is a number, never a piece of the reply.
  if (outcome.has() && (kind == ReadKind::PrefixedNumber || kind == ReadKind::ToolbarRank) &&
      !digitsOnly(outcome.value))
    fail("a rank that is not a number");
  if (!outcome.has() && !outcome.value.empty()) fail("a value beside no value");
  for (const std::string& entry : lookup.entries(page)) {
    (void)entryHoldsDomain(entry, input.domain);
    for (const FieldEntry& field : lookup.entry()->fields)
      (void)lookup.field(entry, field.name, input);
  }
  for (const FieldEntry& field : lookup.entry()->fields)
    (void)lookup.field(page, field.name, input);
  (void)lookup.section(page);
  (void)lookup.missingMarkers(page, input);
}

// A list of domains looked for at once in ENTRIES finds each where the one-domain test does: the
// domains of LIST (a comma list), with hosts enough for the list to be searched as a whole (and,
// when the given ones are long enough, by skipping).
inline void findDomainsAtOnce(const std::vector<std::string>& entries, std::string_view list) {
  std::vector<std::string> domains = {"www.example.cn", "at101.rank.test", "news.sina.com.cn"};
  for (std::string& item : splitCommaText(list)) domains.push_back(std::move(item));
  while (domains.size() < 9) domains.push_back("host" + std::to_string(domains.size()) + ".cn");
  const std::vector<std::size_t> atOnce = firstEntriesHolding(entries, domains);
  for (std::size_t i = 0; i < domains.size(); ++i) {
    std::size_t alone = 0;
    for (std::size_t k = 0; k < entries.size() && alone == 0; ++k)
      if (entryHoldsDomain(entries[k], domains[i])) alone = k + 1;
    if (atOnce[i] != alone) fail("a list of domains found otherwise than each alone");
  }
}

}  // namespace veltor::fuzz
