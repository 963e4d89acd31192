#pragma once

// One site's visitor figures from its statistics service, through the lookups 51la.stat and
// cnzz.stat: the form POST of the site identifier and view password to the service's report page,
// and today's and yesterday's PV, UV and IP read out of the reply by the entry's fields. Plain C++,
// used by the statistics panel, the floating window and veltor-cli alike.

#include "stats/stat_site.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace veltor {

class Catalogue;
class HttpClient;
class PageKeeper;
class ServiceHosts;

// The hosts the lookups ask, and the catalogue they come from.
struct StatEndpoints {
  std::string la51;                                 // the 51La statistics host
  std::string cnzz;                                 // the CNZZ statistics host
  std::string cnzzHome;                             // the CNZZ home page
  std::shared_ptr<const Catalogue> catalogue = {};  // null: the shipped entries
  std::shared_ptr<PageKeeper> keeper = {};          // where changed pages are kept; may be null

  static StatEndpoints build(const ServiceHosts& hosts);
};

// The six figures as the labels show them: the number with its separators removed, or "X" when
// the reply did not hold it.
struct StatFigures {
  std::string pvToday;
  std::string uvToday;
  std::string ipToday;
  std::string pvYesterday;
  std::string uvYesterday;
  std::string ipYesterday;
};

enum class StatOutcome {
  Done,        // the service answered; the figures are what its reply held
  Failed,      // the request or the decoding failed
  Refused,     // the service answered with its login form: it refused the view password
  NoProvider,  // the record names no service: nothing was asked
  NoPassword,  // the view password could not be had (StatRecord::passwordUnreadable): nothing
               // was asked
};

struct StatFetch {
  StatOutcome outcome = StatOutcome::NoProvider;
  StatFigures figures;
};

// TEXT as a form value: every byte but letters, digits and "-._~" as %XX, so "&", "=" and "+"
// in a password stay inside their field.
std::string formValue(std::string_view text);

// The address and the form body of RECORD's request; empty for no provider.
std::string statRequestUrl(const StatEndpoints& endpoints, const StatRecord& record);
std::string statRequestBody(const StatRecord& record);

// The figures of a decoded reply of each service, read as the shipped entries say.
StatFigures cut51LaFigures(std::string_view page);
StatFigures cutCnzzFigures(std::string_view page);

// Asks RECORD's service for its figures. CANCEL, when given, ends the request at once. A reply of
// no form the entry knows (a changed page, a verification page) is Done with every figure "X",
// whose reason the request log holds.
StatFetch FetchStatFigures(HttpClient& http, const StatEndpoints& endpoints,
                           const StatRecord& record, const std::atomic<bool>* cancel = nullptr);

// The page the details button opens: the 51La report of the site, the CNZZ home page; empty
// for no provider.
std::string statDetailUrl(const StatEndpoints& endpoints, const StatRecord& record);

}  // namespace veltor
