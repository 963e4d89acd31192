#pragma once

// The health check of the catalogue: each lookup asked its known-answer query (the "check" of its
// entry), and what came back. veltor-cli's "services check" and the window's 服务状态 dialog
// run the same.

#include "services/lookup.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class HttpClient;
class ServiceHosts;

struct CheckResult {
  std::string lookup;
  std::string url;  // the request as built
  Outcome outcome;
  std::chrono::milliseconds took{0};
  std::vector<std::string> missing;  // Changed: the markers the page lacks (narrow)
  std::string summary;               // ok: what the lookup made of the page (Lookup::summary)
  // ok, of an entry with several "value" pairs: the pair that answered ("START … END"), since the
  // known answer proves that one alone.
  std::string answered;

  bool ok() const { return outcome.kind == Outcome::Kind::Value; }
  // ok, or the service's refusal of the picture code or password a known-answer query cannot
  // carry (no password is written into the catalogue; a picture code needs a person): the address,
  // the form and the refusal notice are as the entry says.
  bool passed() const { return ok() || outcome.kind == Outcome::Kind::Refused; }
  // "ok", "changed", "verification", "no reply", "refused", or "none" (the known answer was not
  // there).
  std::string_view status() const { return Outcome::kindName(outcome.kind); }
  // Narrow text: the value (or what the lookup made of a page) for ok, with the pair of markers
  // that answered; the missing markers for changed; the fetch error for no reply.
  std::string detail() const;
};

// The lookups named (every one when NAMES is empty), in catalogue order; unknown names are put in
// UNKNOWN.
std::vector<std::string> lookupsToCheck(const ServiceHosts& hosts,
                                        const std::vector<std::string>& names,
                                        std::vector<std::string>* unknown);

// Runs the known-answer query of each of NAMES, up to four at a time; ONEDONE (when set) is called
// after each, from the thread that ran it, with the number done so far. CANCEL ends the run early
// (the results of the lookups not run say so). The results are in the order of NAMES.
std::vector<CheckResult> checkLookups(HttpClient& http, const ServiceHosts& hosts,
                                      const std::vector<std::string>& names,
                                      const std::atomic<bool>* cancel = nullptr,
                                      const std::function<void(std::size_t)>& oneDone = {});

}  // namespace veltor
