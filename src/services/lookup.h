#pragma once

// A lookup bound to the host in use: builds its request from the catalogue entry, asks the
// service, and reads the reply into an Outcome. Cheap to copy; used from any thread.

#include "platform/http_client.h"
#include "services/catalogue.h"
#include "services/outcome.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class ApiKeys;
class JsonReply;
class PageFetcher;
class PageKeeper;
class ServiceHosts;

// The texts a template's placeholders take (narrow, as typed).
// {id}, {password} and {code} go in as form values (FormValue); the others as they are.
struct LookupInput {
  std::string domain;
  std::string keyword = {};
  std::string offset = {};    // a paged lookup: the number of the first result asked for
  std::string id = {};        // an account's identifier at the service (a statistics site)
  std::string password = {};  // its password: never in an address, a log or a kept page
  std::string code = {};      // the answer to the service's picture code
};

// A reply as a run had it: the raw reply and its decoded (narrow) page, for a second lookup that
// reads the same page or for keeping it.
struct LookupReply {
  HttpReply reply;
  std::string page;
};

// A request as it may be shown: the service's API key stands as "***" in it.
struct LookupRequest {
  std::string method;
  std::string url;
  std::string body;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;  // the entry's, Content-Type aside
};

class Lookup final {
 public:
  // The entry NAME of HOSTS' catalogue on the host its entry names. A name the catalogue lacks
  // gives a lookup whose every run fails with that reason.
  Lookup() = default;
  Lookup(const ServiceHosts& hosts, std::string_view name);
  // The entry NAME of CATALOGUE on the base address BASE (a feature handed its addresses), its
  // changed and verification pages kept by KEEPER when given.
  Lookup(const Catalogue& catalogue, std::string_view name, std::string base,
         std::shared_ptr<PageKeeper> keeper = {});

  const std::string& name() const { return m_name; }
  const LookupEntry* entry() const { return m_entry ? &*m_entry : nullptr; }
  // The base address the lookup asks ("http://host[:port]").
  const std::string& base() const { return m_base; }
  // Whether a request of this lookup names the domain (in its address, body or content type):
  // when not, the domains of one keyword share its pages.
  bool asksForDomain() const;

  // The request for INPUT (the address as built, before the wire encoding), the API key masked.
  LookupRequest request(const LookupInput& input) const;
  std::string url(const LookupInput& input) const { return request(input).url; }
  // The page the user opens in the browser for INPUT on BASE (the host of the entry's
  // browse_host); empty when the entry names none, or when the page would not be on BASE.
  std::string browseUrl(const LookupInput& input, std::string_view base) const;
  // PAGE (narrow) with the entry's "strip" texts taken out: what its markers are read in.
  std::string stripped(std::string_view page) const;

  // Asks the service and reads the reply. A verification or changed page is noted with the HTTP
  // client (and so explains the values published after it); HAD, when given, receives the reply.
  Outcome run(const PageFetcher& fetcher, const LookupInput& input,
              LookupReply* had = nullptr) const;
  // Reads the reply another lookup's run had (the same page read for another value), noting and
  // keeping a changed or verification page as run does.
  Outcome readAlso(const PageFetcher& fetcher, const LookupReply& had,
                   const LookupInput& input) const;
  // run in two steps, for a feature that reads the page itself first (a ranking page): the
  // request, with the reply in HAD (nullopt when a page came, else the failed request's outcome);
  // then settle, which reads HAD as run does.
  std::optional<Outcome> fetch(const PageFetcher& fetcher, const LookupInput& input,
                               LookupReply& had) const;
  Outcome settle(const PageFetcher& fetcher, const LookupReply& had,
                 const LookupInput& input) const {
    return readAlso(fetcher, had, input);
  }
  // Reads a reply to the request for INPUT already had, without noting anything.
  Outcome read(const HttpReply& reply, const LookupInput& input) const;
  // Reads a page already decoded (narrow) whose raw bytes were BODY.
  Outcome readPage(std::string_view page, std::string_view body, const LookupInput& input) const;

  // The part of PAGE (narrow) where the entries are: between the entry's section markers, or all
  // of it when it has none.
  std::string section(std::string_view page) const;
  // Entries: the matched result entries of PAGE's section (narrow), in page order, each without the
  // texts of the entry's "remove" (ASCII case ignored).
  std::vector<std::string> entries(std::string_view page) const;
  // The field NAME of TEXT (the page this lookup had, or one of its entries), read as the entry's
  // "fields" say; nullopt when its markers are not there or the entry has no such field.
  std::optional<std::string> field(std::string_view text, std::string_view name,
                                   const LookupInput& input) const;
  // The markers of this lookup that PAGE (narrow) lacks: its normal-page marker and, for a page
  // without a value, the markers of each alternative that are missing, or the pair whose text is
  // not of the value's kind; for a page read whole, the fields it lacks.
  std::vector<std::string> missingMarkers(std::string_view page, const LookupInput& input) const;
  // What this lookup made of VALUE (a Value outcome's value), in a line (narrow): a value read
  // between markers as it is; for a list its number of entries and the fields of the first; for
  // a page read whole its fields; for a picture its size.
  std::string summary(std::string_view value, const LookupInput& input) const;
  // The alternative of the entry's "value" pairs that gave PAGE's value (0 for the first), or -1
  // (no value, or a lookup that reads no pairs).
  int alternative(std::string_view page, const LookupInput& input) const;

 private:
  // What one value's marker pairs found: the value of the first pair that held one of the kind
  // asked for, else the first pair whose markers were there with what they held instead.
  struct Cut {
    std::optional<std::string> value;
    int pair = -1;
    std::string foundText;
  };
  Cut cut(ReadKind read, const std::vector<MarkerPair>& pairs,
          const std::vector<std::string>& remove, std::string_view page, const LookupInput& input,
          int nth, int max) const;
  void describePairs(ReadKind read, const std::vector<MarkerPair>& pairs,
                     const std::vector<std::string>& remove, std::string_view page,
                     const LookupInput& input, int nth, int max,
                     std::vector<std::string>& missing) const;
  // A page read whole: whether PAGE is the service's page with what the entry reads on it; what
  // it lacks goes to MISSING when given.
  bool pageRead(std::string_view page, const LookupInput& input,
                std::vector<std::string>* missing) const;
  static std::optional<std::string_view> fieldText(const FieldEntry& f, std::string_view text);
  std::optional<std::string> fieldOf(const FieldEntry& f, std::string_view text,
                                     const LookupInput& input) const;
  void describeField(const FieldEntry& f, std::string_view text, const LookupInput& input,
                     std::vector<std::string>& missing) const;
  // TMPL filled in; {api_key} becomes APIKEY, or "***" when it is empty.
  std::string fill(std::string_view tmpl, const LookupInput& input,
                   std::string_view apiKey = {}) const;
  // JSON: the value of the entry's pointer (the reply itself for an entry of fields alone) when
  // PAGE holds it and every field not called optional, each of its kind; what PAGE lacks goes to
  // MISSING when given.
  std::optional<std::string> jsonRead(std::string_view page,
                                      std::vector<std::string>* missing) const;
  // The service's key as read for this run; nullopt when the entry asks for none or has none.
  std::optional<std::string> apiKey(std::string* problem = nullptr) const;
  // An outcome for a reply whose status ends the lookup: a status the entry reads as "no result",
  // or a failed request.
  std::optional<Outcome> statusOutcome(const HttpReply& reply) const;
  std::optional<std::string> value(std::string_view page, const LookupInput& input) const;
  std::string decoded(const HttpReply& reply) const;
  Outcome readStripped(std::string_view page, std::string_view body,
                       const LookupInput& input) const;
  bool isVerification(std::string_view body) const;

  std::string m_name;
  std::optional<LookupEntry> m_entry;  // a copy: the lookup outlives the hosts it came from
  std::string m_base;
  std::string m_absentReason;  // when the entry is missing
  std::shared_ptr<PageKeeper> m_keeper;
  std::shared_ptr<ApiKeys> m_keys;
};

}  // namespace veltor
