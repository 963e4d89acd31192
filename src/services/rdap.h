#pragma once

// Readers of the two JSON documents of registration data over HTTP: the bootstrap file that names
// each top-level domain's service (RFC 9224, IANA's dns.json), and a registry's or registrar's
// domain object (RFC 9083). Plain C++ over UTF-8 text; neither throws. Every text read is stripped
// of control characters, so a reply can neither break a shown line nor steer a terminal.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

// The largest reply either reader parses (that of services/json_reply.h): a domain object is a few
// kilobytes and IANA's file some tens of them.
inline constexpr std::size_t kMaxRdapJson = 1024u * 1024u;

// The bootstrap file: which service URLs answer for which domain labels.
class RdapBootstrap final {
 public:
  // The file in JSON, or nullopt with PROBLEM (UTF-8) saying what is wrong with it.
  static std::optional<RdapBootstrap> parse(std::string_view json, std::string* problem = nullptr);

  // The base URL (ending in "/") of the service for DOMAIN (ASCII form): the entry of its longest
  // matching label suffix, an https URL before an http one; empty when the file names none.
  std::string serviceFor(std::string_view domain) const;
  // How many label suffixes the file names.
  std::size_t size() const { return m_services.size(); }

 private:
  std::map<std::string, std::string, std::less<>> m_services;  // lower-case suffix -> URL
};

// The bootstrap file as the program folder keeps it: the file as fetched, the address it came
// from (a copy fetched from another address is not used) and when it was fetched.
struct RdapKeptBootstrap {
  std::string source;
  std::chrono::sys_seconds fetched{};
  std::string file;

  std::string text() const;
  // Nullopt when TEXT is no kept copy (a damaged or foreign file).
  static std::optional<RdapKeptBootstrap> read(std::string_view text);
};

// A date of the record as the reply gave it, and the moment it names when it is an RFC 3339
// date-time.
struct RdapDate {
  std::string text;
  std::optional<std::chrono::sys_seconds> time;

  bool present() const { return !text.empty(); }
  // "2025-09-14T04:00:00Z"; empty when it did not parse.
  std::string utc() const;
};

// What a domain object says, as far as a Whois record shows it.
struct RdapDomain {
  std::string domain;       // the LDH name as given (the Unicode name when it has none)
  std::string registrar;    // the registrar entity's full name (its handle when it has none)
  std::string registrarId;  // its "IANA Registrar ID"
  RdapDate registered;      // event "registration"
  RdapDate expires;         // event "expiration"
  RdapDate updated;         // event "last changed"
  std::vector<std::string> status;  // as given: "client transfer prohibited", …
  std::vector<std::string> nameservers;
  std::optional<bool> dnssec;  // secureDNS.delegationSigned; nullopt when the reply says nothing
  std::string related;         // the first "related" RDAP link (an http(s) URL), if any

  // Each field this lacks taken from OTHER (the registrar's answer behind a registry's).
  void fillFrom(const RdapDomain& other);
};

struct RdapDomainRead {
  std::optional<RdapDomain> domain;  // nullopt: the reply is not a domain object
  std::string problem;               // UTF-8: why it is not
};

// Reads JSON as a domain object. A reply that is larger than kMaxRdapJson, is no JSON, or whose
// "objectClassName" is not "domain" is no domain object.
RdapDomainRead readRdapDomain(std::string_view json);

// The EPP name of an RDAP status ("client transfer prohibited" -> "clientTransferProhibited",
// "active" -> "ok"); a status of no EPP form in lower camel case all the same.
std::string eppStatus(std::string_view rdapStatus);
// The usual Chinese words for an EPP status (UTF-8, "禁止转移"); empty for one without.
std::string_view eppStatusInChinese(std::string_view epp);

// The moment an RFC 3339 date-time names ("1997-09-15T04:00:00Z", "…+08:00", fractions of a
// second allowed); nullopt when TEXT is not one.
std::optional<std::chrono::sys_seconds> parseRfc3339(std::string_view text);

}  // namespace veltor
