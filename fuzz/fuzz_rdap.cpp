// The readers of registration data over HTTP: a domain object (read, then shown as the Whois
// record shows it), the bootstrap file (and the service it names for the typed domain), the kept
// copy of it, and a date. Input: JSON, then after a NUL a domain or a date.

#include "services/rdap.h"
#include "whois/whois_lookup.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const auto [json, typed] = fuzz::splitAtNul(fuzz::asText(data, size));

  const RdapDomainRead read = readRdapDomain(json);
  if (read.domain) {
    for (const std::string& status : read.domain->status)
      (void)eppStatusInChinese(eppStatus(status));
    (void)read.domain->expires.utc();
    (void)WhoisLookup::RdapRecordText(*read.domain, "RDAP https://rdap.example/domain/a.com");
    RdapDomain merged = *read.domain;
    merged.fillFrom(*read.domain);
  }
  if (const auto bootstrap = RdapBootstrap::parse(json)) (void)bootstrap->serviceFor(typed);
  if (const auto kept = RdapKeptBootstrap::read(json)) (void)RdapBootstrap::parse(kept->file);
  (void)parseRfc3339(typed);
  return 0;
}
