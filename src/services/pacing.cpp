/*
 * Reads per-host-key pace rules from the pacing section of an INI file, formats them back as
 * "K,T,S,B", and installs them into an HttpClient's pacer. readPacing keeps only keys that
 * ServiceHosts::kindNamed resolves and values that parsePaceRule accepts, and records each
 * rejected entry as a UTF-8 problem line. applyPacing maps each kind to its origin and merges
 * kinds sharing one origin into a single rule before replacing all of the pacer's rules.
 */
#include "services/pacing.h"

#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "services/service_hosts.h"

#include <algorithm>

namespace veltor {
namespace {

// The smaller of two limits where 0 is "no limit".
template <typename T>
T tighter(T a, T b) {
  // Example: tighter(0, 5) is 5 and tighter(3, 5) is 3. A plain min would turn any "no limit" into
  // 0.
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

}  // namespace

PacingSettings readPacing(const std::filesystem::path& configFile, HostKeys declared) {
  PacingSettings settings;
  IniFile ini(configFile);
  if (!ini.exists()) return settings;
  for (const auto& [key, value] : ini.readSectionValues(kPacingSection)) {
    const std::string shown = configFile.filename().string() + " [" + kPacingSection + "] " +
                              narrowToUtf8(key) + "=" + narrowToUtf8(value);
    const std::optional<std::string> kind = ServiceHosts::kindNamed(key, declared);
    if (!kind) {
      settings.problems.push_back(shown + "：没有这个服务，已忽略");
      continue;
    }
    const auto rule = parsePaceRule(value);
    if (!rule) {
      settings.problems.push_back(shown + "：应为 K,T,S,B 四个非负整数（S 不大于 100），已忽略");
      continue;
    }
    settings.rules[*kind] = *rule;
  }
  return settings;
}

std::string formatPaceRule(const PaceRule& rule) {
  return std::to_string(rule.atOnce) + "," + std::to_string(rule.interval.count()) + "," +
         std::to_string(rule.spreadPercent) + "," + std::to_string(rule.dailyBudget);
}

std::string originOfKind(const ServiceHosts& hosts, std::string_view kind) {
  if (hosts.unavailable(kind)) return {};
  const std::string base = hosts.base(kind);
  return base.empty() ? std::string() : HttpClient::originOf(HttpClient::wireUrl(base));
}

void applyPacing(HttpClient& http, const ServiceHosts& hosts, const PacingSettings& settings) {
  std::map<std::string, PaceRule> byOrigin;
  for (const auto& [kind, rule] : settings.rules) {
    const std::string origin = originOfKind(hosts, kind);
    if (origin.empty()) continue;
    const auto [it, fresh] = byOrigin.emplace(origin, rule);
    if (fresh) continue;
    PaceRule& shared = it->second;
    shared.atOnce = tighter(shared.atOnce, rule.atOnce);
    // A longer interval is the stricter one, so max is used here. For example, 200 ms and 500 ms
    // on one origin give 500 ms.
    shared.interval = std::max(shared.interval, rule.interval);
    shared.spreadPercent = std::max(shared.spreadPercent, rule.spreadPercent);
    shared.dailyBudget = tighter(shared.dailyBudget, rule.dailyBudget);
  }
  // Clearing first drops rules for origins no longer configured, so any origin absent from
  // byOrigin ends up unpaced.
  http.pacer().clearRules();
  for (const auto& [origin, rule] : byOrigin) http.pacer().setRule(origin, rule);
}

}  // namespace veltor
