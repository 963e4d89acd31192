#pragma once

// Alerts on a run's moves. A rule watches a site group or a keyword group of Config.ini (or every
// domain or keyword when it names none) for one kind of move: a position that moved by at least N
// places within the top M, a count that fell by at least P %, or a value that is "X" on two runs
// in a row (a service failing). Rules and the alerts they raised are kept in Veltor.db; the
// store checks them when a run's values are committed. Texts are UTF-8.

#include "store/sqlite.h"
#include "store/store_reader.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltor {

enum class AlertScope { SiteGroup, KeywordGroup };
enum class AlertKind { Moved, Fell, Failing };

struct AlertRule {
  std::int64_t id = 0;
  std::string name;
  AlertScope scope = AlertScope::SiteGroup;
  std::string group;  // the group's name in Config.ini; empty: every domain (or keyword)
  AlertKind kind = AlertKind::Moved;
  int amount = 0;  // Moved: places; Fell: percent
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
std::string alertKindName(AlertKind kind);                 // "moved" "fell" "failing"
std::optional<AlertKind> alertKindFrom(std::string_view);  // the reverse
std::string ruleCondition(const AlertRule& rule);  // "排名变动 ≥ 5 位（前 10 名内）"

// The alerts RULES raise for a run: MOVES are its changes (StoreReader::changes) and STILLABSENT
// its values that are "X" as they were in the run before (StoreReader::stillAbsent).
std::vector<Alert> evaluateAlerts(const std::vector<AlertRule>& rules, const GroupReader& groups,
                                  const std::vector<Move>& moves,
                                  const std::vector<Move>& stillAbsent);

// What ALERT is about in the captions a user sees: "百度收录", or for one service's outage,
// whose lookup lists its figures, "百度的 5 项数值".
std::string alertFigure(const Alert& alert);

// Why RULE cannot be kept (English, as veltor-cli says it); nullopt when it can: a name, at
// least one place moved, a fall of 1 to 100 percent, a top of no fewer places than not at all.
std::optional<std::string> ruleRefusal(const AlertRule& rule);

// Why RULE cannot watch its group: "分组不存在：站点分组「NAME」" when GROUPS has no such group;
// nullopt when it is there or RULE names none (every domain or keyword).
std::optional<std::string> groupRefusal(const AlertRule& rule, const GroupReader& groups);

// Rules and alerts in an open, writable database of the current schema.
namespace store {
enum class RulesAccess {
  Ready,     // open for reading and writing the rules
  Missing,   // no such file (the store was never opened)
  NotReady,  // a file of an earlier schema: the store has not brought it up to date yet
  Newer,     // a file of a newer program: left untouched
  Failed,    // not opened, or not a database (ERROR says why)
};
// Opens FILE for editing its rules, without making it, waiting at most BUSYMILLISECONDS for
// another writer. ERROR is libsqlite3's English where the result is Failed.
RulesAccess openRules(Database& db, const std::filesystem::path& file, int busyMilliseconds,
                      std::string& error);

std::vector<AlertRule> readRules(Database& db);
// The new rule's id; 0 when it could not be written.
std::int64_t addRule(Database& db, const AlertRule& rule);
// Whether rule ID was there and is gone; nullopt when the write was refused.
std::optional<bool> removeRule(Database& db, std::int64_t id);
// Writes ALERTS (each once per rule, run and figure) with their ids; false when refused.
bool saveAlerts(Database& db, std::vector<Alert>& alerts);
// The alerts from SINCE on, oldest first.
std::vector<Alert> readAlerts(Database& db, std::optional<std::int64_t> since);
// The alerts kept after the alert AFTER (by id), oldest first: what other processes raised since.
std::vector<Alert> readAlertsAfter(Database& db, std::int64_t after);
// The id of the newest alert; 0 when there is none, nullopt when DB holds no alerts table yet or
// cannot be read.
std::optional<std::int64_t> latestAlertId(Database& db);
}  // namespace store

}  // namespace veltor
