/*
 * Fetches one site's six visitor figures from the 51La or CNZZ statistics service and builds the
 * addresses and form body for that request. The provider number picks a catalogue lookup in one of
 * two ways. lookupFor binds it to the endpoint hosts and page keeper for live requests.
 * shippedLookup binds it to the shipped catalogue with no host, for reading pages and building
 * bodies. Every public function first rejects an unknown provider through lookupName.
 * FetchStatFigures maps the lookup's outcome onto a StatOutcome and reads the figures only from a
 * report page.
 */
#include "stats/stat_fetch.h"

#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "services/lookup.h"
#include "services/service_hosts.h"

namespace veltor {
namespace {

// Maps the two known providers to their catalogue entry names. A null result is how each public
// function below recognises "no provider" and returns before any lookup is built.
const char* lookupName(int provider) {
  switch (provider) {
    case kProvider51La:
      return "51la.stat";
    case kProviderCnzz:
      return "cnzz.stat";
    default:
      return nullptr;
  }
}

// A null catalogue in the endpoints means the shipped entries.
const Catalogue& catalogueOf(const StatEndpoints& endpoints) {
  return endpoints.catalogue ? *endpoints.catalogue : *Catalogue::shipped();
}

// RECORD's lookup on its host; a lookup without an entry for no provider.
Lookup lookupFor(const StatEndpoints& endpoints, const StatRecord& record) {
  switch (record.provider) {
    case kProvider51La:
      return Lookup(catalogueOf(endpoints), "51la.stat", endpoints.la51, endpoints.keeper);
    case kProviderCnzz:
      return Lookup(catalogueOf(endpoints), "cnzz.stat", endpoints.cnzz, endpoints.keeper);
    default:
      return {};
  }
}

// The shipped lookup of PROVIDER, for reading a page or building a request without a host.
const Lookup& shippedLookup(int provider) {
  // Each is built once, on first use, with an empty host. Any provider other than kProvider51La
  // gets the CNZZ lookup, so callers must reject unknown providers through lookupName first.
  static const Lookup la51(*Catalogue::shipped(), "51la.stat", "");
  static const Lookup cnzz(*Catalogue::shipped(), "cnzz.stat", "");
  return provider == kProvider51La ? la51 : cnzz;
}

LookupInput inputOf(const StatRecord& record) {
  LookupInput input;
  input.id = record.id;
  input.password = record.password;
  return input;
}

// The six figures of PAGE (as the lookup reads it: its strip texts taken out).
StatFigures readFigures(const Lookup& lookup, std::string_view page) {
  // Each field is read with an empty LookupInput, so only the page decides it. A field the page
  // does not yield becomes "X".
  auto figure = [&](std::string_view name) {
    return lookup.field(page, name, LookupInput{}).value_or("X");
  };
  StatFigures f;
  f.pvToday = figure("pv_today");
  f.uvToday = figure("uv_today");
  f.ipToday = figure("ip_today");
  f.pvYesterday = figure("pv_yesterday");
  f.uvYesterday = figure("uv_yesterday");
  f.ipYesterday = figure("ip_yesterday");
  return f;
}

}  // namespace

StatEndpoints StatEndpoints::build(const ServiceHosts& hosts) {
  const Catalogue& catalogue = hosts.catalogue();
  // Resolves an entry's host key, or its browse host key when BROWSE is set, through HOSTS. A name
  // missing from the catalogue gives an empty host rather than a failure.
  auto hostOf = [&](std::string_view name, bool browse) {
    const LookupEntry* e = catalogue.find(name);
    if (!e) return std::string();
    return hosts.base(browse ? e->browseHostKey : e->hostKey);
  };
  // The order follows the StatEndpoints fields: la51, cnzz, cnzzHome, catalogue, keeper. cnzzHome
  // is the browse host of the CNZZ entry.
  return {hostOf("51la.stat", false), hostOf("cnzz.stat", false), hostOf("cnzz.stat", true),
          hosts.sharedCatalogue(), hosts.keeper()};
}

std::string formValue(std::string_view text) { return FormValue(text); }

std::string statRequestUrl(const StatEndpoints& endpoints, const StatRecord& record) {
  if (!lookupName(record.provider)) return {};
  return lookupFor(endpoints, record).url(inputOf(record));
}

std::string statRequestBody(const StatRecord& record) {
  if (!lookupName(record.provider)) return {};
  // The body does not depend on a host, so the shipped lookup serves here.
  return shippedLookup(record.provider).request(inputOf(record)).body;
}

StatFigures cut51LaFigures(std::string_view page) {
  const Lookup& lookup = shippedLookup(kProvider51La);
  // The page is stripped before its fields are read, the same way for both services.
  return readFigures(lookup, lookup.stripped(page));
}

StatFigures cutCnzzFigures(std::string_view page) {
  const Lookup& lookup = shippedLookup(kProviderCnzz);
  return readFigures(lookup, lookup.stripped(page));
}

StatFetch FetchStatFigures(HttpClient& http, const StatEndpoints& endpoints,
                           const StatRecord& record, const std::atomic<bool>* cancel) {
  StatFetch result;
  // An unknown provider keeps the default NoProvider outcome with empty figures, and no request is
  // made.
  if (!lookupName(record.provider)) return result;
  // Checked before the lookup runs, so no request goes out without the password the store could
  // not give.
  if (!record.passwordUnreadable.empty()) {
    result.outcome = StatOutcome::NoPassword;
    return result;
  }
  const Lookup lookup = lookupFor(endpoints, record);
  // The cancel flag travels into the page fetcher, so a stop ends the request in flight.
  const Outcome outcome = lookup.run(PageFetcher(http, cancel), inputOf(record));
  switch (outcome.kind) {
    case Outcome::Kind::Failed:
      result.outcome = StatOutcome::Failed;
      return result;
    // Both services answer a wrong view password with their login form instead of the report.
    case Outcome::Kind::Refused:
      result.outcome = StatOutcome::Refused;
      return result;
    case Outcome::Kind::Value:
      result.outcome = StatOutcome::Done;
      // Figures are read only from a reply the lookup classed as a value.
      result.figures = readFigures(lookup, outcome.value);
      return result;
    case Outcome::Kind::None:
    case Outcome::Kind::Changed:
    case Outcome::Kind::Verification:
      break;
  }
  // No figure is read from a page of another form; the "X" keeps the page's reason.
  result.outcome = StatOutcome::Done;
  result.figures = {"X", "X", "X", "X", "X", "X"};
  return result;
}

std::string statDetailUrl(const StatEndpoints& endpoints, const StatRecord& record) {
  switch (record.provider) {
    case kProvider51La:
      return lookupFor(endpoints, record).browseUrl(inputOf(record), endpoints.la51);
    case kProviderCnzz:
      return lookupFor(endpoints, record).browseUrl(inputOf(record), endpoints.cnzzHome);
    default:
      return {};
  }
}

}  // namespace veltor
