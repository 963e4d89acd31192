#pragma once

// The pacing of each service host, as the user set it: section [Pacing] of Config.ini, one key per
// host key of Services.ini ("BaiduSearch"), value "K,T,S,B" — at most K requests at once, at least
// T ms between two (spread by ±S %), at most B a day; 0 is no limit. The window and veltor-cli
// read it the same way and hand it to the HTTP client's pacer.

#include "platform/host_pacer.h"
#include "services/service_hosts.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace veltor {

class HttpClient;
class ServiceHosts;

struct PacingSettings {
  std::map<std::string, PaceRule> rules;  // by host key, as Services.ini spells it
  // Entries not taken, one line each (UTF-8): a malformed value or an unknown host key.
  std::vector<std::string> problems;
};

inline constexpr const char* kPacingSection = "Pacing";

// The [Pacing] section of CONFIGFILE (nothing when the file or the section is missing).
PacingSettings readPacing(const std::filesystem::path& configFile, HostKeys declared = {});
// "K,T,S,B" of RULE, as the section holds it.
std::string formatPaceRule(const PaceRule& rule);

// The origin ("http://host:port") requests to KIND go to, as the HTTP client names it; empty for an
// unknown or unavailable kind.
std::string originOfKind(const ServiceHosts& hosts, std::string_view kind);

// Gives each rule of SETTINGS to HTTP's pacer under the origin of its host; a host without a rule
// is not paced. Hosts sharing an origin share the stricter rule.
void applyPacing(HttpClient& http, const ServiceHosts& hosts, const PacingSettings& settings);

}  // namespace veltor
