/*
 * Declares the Whois feature's single recorded run, "whois", which stores each domain's expiry as
 * text.
 */
#include "whois/whois_records.h"

#include "store/alerts.h"

namespace veltor::whois {

const RecordedRun& whoisRecords() {
  static const RecordedRun run = {
      "whois", {{kExpiryLookup, "the registration's expiry, RFC 3339 in UTC", RecordedKind::Text}}};
  return run;
}

RecordedRuns recordedRuns() { return {whoisRecords()}; }

}  // namespace veltor::whois
