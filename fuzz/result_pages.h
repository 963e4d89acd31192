#pragma once

// What the result-page targets check of each lookup of the shipped catalogue reading a page.

#include "fetch/extract.h"
#include "platform/comma_text.h"
#include "services/lookup.h"
#include "services/result_position.h"
#include "services/service_hosts.h"

#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// VALUE, read as KIND (with MAX the largest count, -1 for none), is of its kind: a count is its
// digits alone, a date one the date reader takes as it is.
inline void checkKind(ReadKind kind, const std::string& value, int max) {
  if (kind == ReadKind::Count && (!digitsOnly(value) || CountValue(value, max) != value))
    fail("a count that is not one");
  if (kind == ReadKind::Date && DateValue(value) != value) fail("a date that is not one");
}

// The fields of TEXT (the page or one of its entries), each of its kind.
inline void readFields(const Lookup& lookup, std::string_view text, const LookupInput& input) {
  for (const FieldEntry& field : lookup.entry()->fields) {
    if (const std::optional<std::string> value = lookup.field(text, field.name, input))
      checkKind(field.read, *value, -1);
  }
}

// A page read whole never has its value without a field the entry requires: on the page, or on
// one of its entries when it has any.
inline void checkRequiredFields(const Lookup& lookup, std::string_view page,
                                const LookupInput& input) {
  const LookupEntry& entry = *lookup.entry();
  const std::vector<std::string> entries = lookup.entries(page);
  if (!entry.pattern.empty() && entries.empty()) return;
  for (const FieldEntry& field : entry.fields) {
    if (field.optional) continue;
    bool found = false;
    if (entry.pattern.empty()) {
      found = lookup.field(page, field.name, input).has_value();
    } else {
      for (std::size_t i = 0; i < entries.size() && !found; ++i)
        found = lookup.field(entries[i], field.name, input).has_value();
    }
    if (!found) fail("a page read whole without a field it requires");
  }
}

// LOOKUP reading PAGE for INPUT: its value (of its kind) and its summary, or the markers the page
// lacks; the fields of the page and of each entry, its section.
inline void readWithLookup(const Lookup& lookup, std::string_view page, const LookupInput& input) {
  const Outcome outcome = lookup.readPage(page, page, input);
  const LookupEntry& entry = *lookup.entry();
  if (outcome.has()) {
    // A number read from a short reply is a number, never a piece of the reply.
    if ((entry.read == ReadKind::PrefixedNumber || entry.read == ReadKind::ToolbarRank) &&
        !digitsOnly(outcome.value))
      fail("a rank that is not a number");
    checkKind(entry.read, outcome.value, entry.maxNumber);
    // The value of a page read whole is the page as read (without the entry's strip texts).
    if (entry.read == ReadKind::Page) checkRequiredFields(lookup, outcome.value, input);
    (void)lookup.summary(outcome.value, input);
  } else {
    if (!outcome.value.empty()) fail("a value beside no value");
    (void)lookup.missingMarkers(page, input);
  }
  for (const std::string& item : lookup.entries(page)) {
    (void)entryHoldsDomain(item, input.domain);
    readFields(lookup, item, input);
  }
  readFields(lookup, page, input);
  (void)lookup.section(page);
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
