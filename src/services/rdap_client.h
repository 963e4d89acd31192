#pragma once

// Registration data over HTTP: where the bootstrap file is asked (Services.ini), the copy of it
// kept in the program folder and fetched again when a week old, and the query of one domain at
// the service the file names, with at most one hop to the registrar's own service that a thin
// registry links. Every request goes through the program's HTTP client, so pacing, proxies and the
// request log apply as to every lookup. Reasons are narrow (GBK) text like every other reason.

#include "services/rdap.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class HttpClient;

// The address of the bootstrap file: Services.ini [Services] RdapBootstrap, a base address that
// may carry a path (IANA's is "https://data.iana.org/rdap"); the file is "/dns.json" under it.
struct RdapBootstrapAddress {
  static constexpr std::string_view kKey = "RdapBootstrap";
  static constexpr std::string_view kPublicBase = "https://data.iana.org/rdap";
  static constexpr std::string_view kFile = "/dns.json";

  std::string base = std::string(kPublicBase);  // without a trailing slash
  std::string problem;  // UTF-8: the Services.ini value is no http(s) address; nothing is asked

  // The file's address; an address the HTTP client refuses when the value was invalid.
  std::string url() const;
  // The public base, or the value of FILE's [Services] RdapBootstrap (its key in any letter case).
  static RdapBootstrapAddress fromServicesIni(const std::filesystem::path& file);
};

// The bootstrap file the lookups go by. Kept in KEPTFILE (written whole or not at all) with the
// address it came from and the time it was fetched; a copy a week old, or one from another
// address, is fetched again, and a fetch that fails keeps the copy in use (and is not tried again
// for an hour). Lookups of several threads may ask at once; one fetch runs at a time.
class RdapBootstrapKeeper final {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::chrono::hours kMaxAge{24 * 7};
  static constexpr std::chrono::hours kRetryAfter{1};

  // CLOCK: now (tests move it); the system clock when empty.
  RdapBootstrapKeeper(std::string url, std::filesystem::path keptFile, Clock clock = {});

  struct Current {
    std::shared_ptr<const RdapBootstrap> bootstrap;  // null: no file to go by
    std::string problem;  // narrow: why the file could not be fetched (the kept copy, if any, used)
  };
  Current current(HttpClient& http, const std::atomic<bool>* cancel);

  const std::string& url() const { return m_url; }
  const std::filesystem::path& keptFile() const { return m_keptFile; }

 private:
  std::chrono::system_clock::time_point now() const;
  void loadKept();

  const std::string m_url;
  const std::filesystem::path m_keptFile;
  const Clock m_clock;
  std::mutex m_mutex;
  bool m_triedKept = false;
  std::shared_ptr<const RdapBootstrap> m_bootstrap;
  std::chrono::sys_seconds m_fetched{};
  std::optional<std::chrono::system_clock::time_point> m_failedAt;
  std::string m_failure;
};

// The answer about one domain.
struct RdapAnswer {
  enum class Kind {
    Record,    // a domain object: record
    NoRecord,  // 404: the registry has no such domain
    Changed,   // a reply that is not a domain object
    Failed,    // no reply, or an error status: reason
  };
  Kind kind = Kind::Failed;
  RdapDomain record;
  std::vector<std::string> sources;  // the addresses whose answers make the record
  std::string reason;                // narrow: Changed and Failed
  bool cancelled = false;            // Failed because the caller's cancel flag was set
};

// The lookup name a changed reply is noted under ("页面结构已变化：rdap").
inline constexpr std::string_view kRdapLookupName = "rdap";

// Asks SERVICE (a bootstrap URL, ending in "/") for DOMAIN (ASCII form), and the registrar's
// service once when the answer links it.
RdapAnswer askRdapDomain(HttpClient& http, std::string_view service, std::string_view domain,
                         const std::atomic<bool>* cancel);

}  // namespace veltor
