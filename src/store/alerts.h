#pragma once

// Alerts on a run's moves. A rule watches a site group or a keyword group of Config.ini (or every
// domain or keyword when it names none) for one kind of move: a position that moved by at least N
// places within the top M, a count that fell by at least P %, a value that is "X" on two runs
// in a row (a service failing), or a domain whose recorded expiry comes within N days. Rules and
// the alerts they raised are kept in Veltor.db; the store checks them when a run's values are
// committed. Texts are UTF-8.

#include "store/run_records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

enum class AlertScope { SiteGroup, KeywordGroup };
enum class AlertKind { Moved, Fell, Failing, Expires };

// The lookup whose value is a domain's registration expiry, as the Whois lookup recorded it: the
// moment in UTC ("2025-09-14T04:00:00Z"), or "X" with its reason.
inline constexpr std::string_view kExpiryLookup = "whois.expires";

struct AlertRule {
  std::int64_t id = 0;
  std::string name;
  AlertScope scope = AlertScope::SiteGroup;
  std::string group;  // the group's name in Config.ini; empty: every domain (or keyword)
  AlertKind kind = AlertKind::Moved;
  int amount = 0;  // Moved: places; Fell: percent; Expires: days
  int within = 0;  // Moved: the top places watched (0: any)
  bool enabled = true;
};

struct Alert {
  std::int64_t id = 0;
  std::int64_t rule = 0;
  std::int64_t run = 0;
  std::int64_t time = 0;  // the run's start, seconds since the epoch
  std::string ruleName;
  std::string domain;
  std::string keyword;
  std::string lookup;
  std::string before;
  std::string after;
  std::string reason;   // why "after" is "X"
  std::string message;  // one line for a notification
};

// What a group holds; empty lists hold everything.
struct GroupMembers {
  std::vector<std::string> domains;
  std::vector<std::string> keywords;
};
// The members of the group of a rule; nullopt when the group is not there (the rule then matches
// nothing).
using GroupReader = std::function<std::optional<GroupMembers>(AlertScope, const std::string&)>;
// The groups of Config.ini in FOLDER ([Domain] and [Keyword] sections).
GroupReader configGroups(const std::filesystem::path& folder);

// The text of a kind and a rule's condition, as the window and veltor-cli show them.
std::string alertKindName(AlertKind kind);                 // "moved" "fell" "failing" "expires"
std::optional<AlertKind> alertKindFrom(std::string_view);  // the reverse
std::string ruleCondition(const AlertRule& rule);  // "排名变动 ≥ 5 位（前 10 名内）"

// The expiry a value of kExpiryLookup names, in seconds since the epoch; nullopt for "X" or any
// text not of the form "YYYY-MM-DDTHH:MM:SSZ".
std::optional<std::int64_t> expiryTime(std::string_view shown);
// Whole days from NOW to EXPIRY, both in seconds, a part of a day counted as a day (an expiry 36
// hours ahead is 2 days away); 0 or less once it has passed.
std::int64_t daysLeft(std::int64_t expiry, std::int64_t now);
// Whether a domain whose expiry is DAYS away falls within an Expires rule of WINDOW days (a
// domain already expired does).
inline bool expiresWithin(std::int64_t days, int window) { return days <= window; }

// The alerts RULES raise for a run: MOVES are its changes (RunDatabase::changes), STILLABSENT
// its values that are "X" as they were in the run before (RunDatabase::stillAbsent) and EXPIRIES
// its values of kExpiryLookup (RunDatabase::latestValues), measured against NOW (the run's end,
// seconds). An expiry alert's "after" is the expiry: the store keeps one per rule, domain and
// expiry, so a later run does not raise it again until the date changes.
std::vector<Alert> evaluateAlerts(const std::vector<AlertRule>& rules, const GroupReader& groups,
                                  const std::vector<Move>& moves,
                                  const std::vector<Move>& stillAbsent,
                                  const std::vector<DomainValue>& expiries = {},
                                  std::int64_t now = 0);

// What ALERT is about in the captions a user sees: "百度收录", or for one service's outage,
// whose lookup lists its figures, "百度的 5 项数值".
std::string alertFigure(const Alert& alert);

// Why RULE cannot be kept (English, as veltor-cli says it); nullopt when it can: a name, at
// least one place moved, a fall of 1 to 100 percent, a top of no fewer places than not at all,
// an expiry within 1 to kMostExpiryDays days.
std::optional<std::string> ruleRefusal(const AlertRule& rule);
inline constexpr int kMostExpiryDays = 3650;

// Why RULE cannot watch its group: "分组不存在：站点分组「NAME」" when GROUPS has no such group;
// nullopt when it is there or RULE names none (every domain or keyword).
std::optional<std::string> groupRefusal(const AlertRule& rule, const GroupReader& groups);

}  // namespace veltor
