#pragma once

// The Whois lookup: reduces a typed domain or web address to the registrable domain and asks for
// its record. A domain whose top-level domain the RDAP bootstrap file names is asked over RDAP
// (services/rdap_client.h) and its record shown field by field; any other, and one whose RDAP
// request failed, goes to one of two Whois web services (one for the ".cn" name space, one for all
// others), whose reply has its mark-up stripped and, for .com and .net, its field labels
// translated. Plain C++: the panel and veltor-cli drive the same object.

#include "core/current_domain.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "services/lookup.h"
#include "services/rdap_client.h"

#include <atomic>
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
class ServiceHosts;
class UiBridge;

struct WhoisEndpoints {
  Lookup general;  // every domain outside ".cn"
  Lookup cn;       // the registrar's page for ".cn" domains
  // Asked first for the top-level domains its bootstrap file names; null: the web services alone.
  std::shared_ptr<RdapBootstrapKeeper> rdap;

  // The web services alone.
  static WhoisEndpoints build(const ServiceHosts& hosts);
  // RDAP first, its bootstrap address read from FOLDER's Services.ini and its copy kept in FOLDER
  // (kRdapKeptFile). CLOCK: now, for the age of the kept copy (tests); the system clock when empty.
  static WhoisEndpoints build(const ServiceHosts& hosts, const std::filesystem::path& folder,
                              RdapBootstrapKeeper::Clock clock = {});
};

// The kept copy of the RDAP bootstrap file in the program folder.
inline constexpr std::string_view kRdapKeptFile = "RdapBootstrap.json";

// The typed text on its way to a domain.
struct WhoisInput {
  std::string shown;   // what in_whois shows after the scheme and the path went
  std::string domain;  // the registrable domain; empty when the text holds none
};

enum class WhoisService { General, Cn };

struct WhoisRequest {
  std::string typed;  // the text of in_whois
};

class WhoisLookup final {
 public:
  WhoisLookup(HttpClient& http, WhoisEndpoints endpoints, CurrentDomain& domain, UiBridge& ui);
  ~WhoisLookup();
  WhoisLookup(const WhoisLookup&) = delete;
  WhoisLookup& operator=(const WhoisLookup&) = delete;

  // in_whois (the normalised text, written as the lookup goes) and out_whois (the record).
  ValueBoard& values() { return m_values; }
  SharedRunState& state() { return m_state; }
  CurrentDomain& currentDomain() { return m_domain; }

  // Starts the lookup of the typed text on a worker; refused while one runs (the button is
  // disabled then).
  StartResult start(const WhoisRequest& request);
  // Running becomes stopping: the request in flight returns at once and the record reads "X".
  // False when no lookup runs.
  bool requestStop();
  // Hands the text of out_whois to TOCLIPBOARD, then shows "查询结果已复制到剪切板！".
  void copyRecord(const std::function<void(const std::string&)>& toClipboard);

  // True when the last lookup found a record (its service answered with the record's markers).
  bool found() const;
  // Why the last lookup's service could not be had (narrow: "请求失败：连接超时", …); empty when
  // it answered. out_whois then reads "X", with this reason kept beside it.
  std::string failure() const;
  // The record of the last lookup as RDAP gave it; nullopt when a web service answered, or none.
  std::optional<RdapDomain> rdapRecord() const;
  // Which source answered the last lookup (UTF-8): "RDAP https://…" (with " → " and the
  // registrar's address when its answer was read too) or "Whois 网页服务 http://…", with why RDAP
  // was not used when it failed; empty when nothing was asked.
  std::string source() const;

  // Blocks until no lookup runs, at most TIMEOUTMS; true when idle.
  bool waitIdle(int timeoutMs) const;
  // Ends a running lookup now (the window goes) and waits for it.
  void shutdown();

  // The typed text reduced to its registrable domain.
  static WhoisInput normaliseWhoisInput(std::string_view typed);
  static WhoisService serviceFor(std::string_view domain);
  // The address asked for DOMAIN.
  std::string whoisUrl(std::string_view domain) const;
  // Line breaks for the break tags, entities decoded, the remaining layout tags removed.
  static std::string cleanWhoisText(std::string_view text);
  // The usual field labels in Chinese (applied to .com and .net records).
  static std::string translateWhoisLabels(std::string_view text);
  static bool translates(std::string_view domain);
  // The record RDAP gave, one field a line as out_whois shows it (narrow, CR LF line ends),
  // ending with "来源：" and SOURCE (UTF-8).
  static std::string RdapRecordText(const RdapDomain& record, std::string_view source);

 private:
  void WhoisWorker(std::string typed);
  // What RDAP gives for DOMAIN: true when that is the lookup's end; false to ask the web service,
  // with FALLBACKNOTE (narrow) saying why RDAP did not answer when it failed.
  bool askRdap(const std::string& domain, std::string& fallbackNote);
  void finish(std::string text, bool found, std::string failure, std::string source,
              std::optional<RdapDomain> record = std::nullopt);

  HttpClient& m_http;
  const WhoisEndpoints m_endpoints;
  CurrentDomain& m_domain;
  UiBridge& m_ui;
  ValueBoard m_values;
  SharedRunState m_state;
  std::atomic<bool> m_found{false};
  mutable std::mutex m_failureMutex;  // the last lookup's failure, source and record
  std::string m_failure;
  std::string m_source;
  std::optional<RdapDomain> m_record;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

// Every occurrence of NEEDLE in TEXT replaced by WITH, ASCII letters compared without regard to
// case; a match never starts on the second byte of a GBK character.
std::string replaceAllNoCase(std::string_view text, std::string_view needle, std::string_view with);

}  // namespace veltor
