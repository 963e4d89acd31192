/*
 * Turns a run's moves, its values still "X" and its recorded expiries into alerts, and keeps rules
 * and alerts in the store. evaluateAlerts takes each enabled rule and asks the GroupReader for its
 * group. Expires rules go to expiryAlerts. For the other kinds, each move in the group is passed
 * to hit, which builds the message. A Failing rule's hits are then merged by oneAlertPerOutage.
 * The store functions read and write the alert_rules and alerts tables through Database and
 * Statement; openRules leaves the database open only when it answers Ready.
 */
#include "store/alert_table.h"

#include "config/config_layout.h"
#include "config/config_store.h"
#include "platform/charset.h"
#include "platform/comma_text.h"
#include "platform/ini_file.h"
#include "store/figure_captions.h"
#include "store/run_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace veltor {
namespace {

// A domain as groups and runs may write it: lower case, without "http://" and a closing "/".
std::string plainDomain(std::string_view text) {
  std::string domain = asciiLower(text);
  if (domain.starts_with("http://")) domain.erase(0, 7);
  while (!domain.empty() && domain.back() == '/') domain.pop_back();
  return domain;
}

bool holds(const std::vector<std::string>& list, const std::string& item, bool domains) {
  if (list.empty()) return true;
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    return domains ? plainDomain(entry) == plainDomain(item) : entry == item;
  });
}

// Moved rules fire only on figures whose lookup begins with "rank.".
bool isPosition(const Move& move) { return move.lookup.starts_with("rank."); }

// Shows the size of a share with one decimal and no sign: -0.253 gives "25.3%".
std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", std::fabs(share) * 100.0);
  return text;
}

// A domain alone, or a domain followed by its keyword in corner brackets when the move has one.
std::string subjectText(const Move& move) {
  return move.keyword.empty() ? move.domain : move.domain + "「" + move.keyword + "」";
}

// The message of a rule's hit, or nothing when MOVE does not meet RULE.
std::optional<std::string> hit(const AlertRule& rule, const Move& move) {
  // In the captions a user sees; the lookup stays the alert's machine key.
  const std::string figure = subjectText(move) + " " + figureCaption(move.lookup) + "：";
  // Each case first checks the move's kind, because a rule of one kind must ignore moves of the
  // others.
  switch (rule.kind) {
    case AlertKind::Moved: {
      if (move.kind != MoveKind::Position || !isPosition(move)) return std::nullopt;
      // The amount is signed (positive is a rise, as the message shows), so the threshold is
      // compared with its absolute value.
      if (std::llabs(move.amount) < rule.amount) return std::nullopt;
      // The better of the two places, which is the smaller number. This assumes a Position move
      // carries both numbers. Rule 5 places within 10, and a move from 12 to 6 with amount +6:
      // best is 6, which is at most 10, so the message reads "12 → 6，上升 6 位".
      const std::int64_t best = std::min(*move.before.number, *move.after.number);
      // A within of 0 means any place.
      if (rule.within > 0 && best > rule.within) return std::nullopt;
      return figure + move.before.shown + " → " + move.after.shown +
             (move.amount > 0 ? "，上升 " : "，下降 ") + std::to_string(std::llabs(move.amount)) +
             " 位";
    }
    case AlertKind::Fell: {
      // Needs a share for the message and a positive before count. Zero or negative counts never
      // raise a Fell alert.
      if (move.kind != MoveKind::Count || !move.share || *move.before.number <= 0)
        return std::nullopt;
      // In whole numbers, so a fall of exactly P % is one.
      if (move.amount * 100 > -std::int64_t{rule.amount} * *move.before.number) return std::nullopt;
      return figure + move.before.shown + " → " + move.after.shown + "，减少 " +
             percent(*move.share);
    }
    case AlertKind::Failing:
      // The value became absent and was already "X" before, so it is "X" on two runs in a row.
      if (move.kind != MoveKind::BecameAbsent || move.before.shown != "X") return std::nullopt;
      return figure + "连续两次为 X" +
             (move.after.reason.empty() ? "" : "（" + move.after.reason + "）");
    case AlertKind::Expires:
      break;  // not a move: see expiryAlerts
  }
  // Reached only by Expires or a kind the switch does not name.
  return std::nullopt;
}

// The Expires RULE's alerts: each domain of its group whose recorded expiry is within its days.
std::vector<Alert> expiryAlerts(const AlertRule& rule, const GroupMembers& members,
                                const std::vector<DomainValue>& expiries, std::int64_t now) {
  // Domains outside the group, and expiry texts expiryTime cannot read (such as "X"), are skipped
  // without an alert.
  std::vector<Alert> alerts;
  for (const DomainValue& value : expiries) {
    if (!holds(members.domains, value.domain, true)) continue;
    const std::optional<std::int64_t> expiry = expiryTime(value.value.cell.shown);
    if (!expiry) continue;
    const std::int64_t days = daysLeft(*expiry, now);
    // An expiry already past gives days of 0 or less, which always falls within the window.
    if (!expiresWithin(days, rule.amount)) continue;
    // The first ten characters are the date part, "YYYY-MM-DD", of the fixed form expiryTime
    // accepts.
    const std::string date = value.value.cell.shown.substr(0, 10);
    Alert alert;
    alert.rule = rule.id;
    alert.ruleName = rule.name;
    alert.domain = value.domain;
    alert.lookup = std::string(kExpiryLookup);
    // The full expiry text, not the date, so the store's one alert per rule, domain and expiry
    // also tells apart two expiries on the same day.
    alert.after = value.value.cell.shown;
    alert.message = value.domain + " " + figureCaption(kExpiryLookup) + "：" + date +
                    (days > 0 ? "，还剩 " + std::to_string(days) + " 天" : "，已到期");
    alerts.push_back(std::move(alert));
  }
  return alerts;
}

// A service that fails fails for every figure of a domain read from its pages (up to 21 of the
// site query's, one a keyword of the ranking): those become one alert per domain and service,
// whose lookup lists the figures' lookups (comma-separated, the machine key) and whose message
// counts them. A figure not tied to one service stays an alert of its own.
std::vector<Alert> oneAlertPerOutage(std::vector<Alert> raised,
                                     const std::vector<std::string>& services) {
  // SERVICES runs parallel to RAISED, one entry per alert. Taken marks alerts already merged into
  // an earlier one, so each alert is output once. The order follows the first member of each
  // merged set.
  std::vector<Alert> alerts;
  std::vector<bool> taken(raised.size(), false);
  for (std::size_t i = 0; i < raised.size(); ++i) {
    if (taken[i]) continue;
    std::vector<std::size_t> members{i};
    // An alert with no service is never merged with another.
    if (!services[i].empty()) {
      for (std::size_t j = i + 1; j < raised.size(); ++j) {
        // Later alerts join the first only when both the service and the domain match. The keyword
        // may differ.
        if (!taken[j] && services[j] == services[i] && raised[j].domain == raised[i].domain)
          members.push_back(j);
      }
    }
    if (members.size() == 1) {
      // A single alert keeps its own lookup and message from hit.
      alerts.push_back(std::move(raised[i]));
      continue;
    }
    // The first member gives the rule, the domain and the before and after values. The lookup,
    // reason, keyword and message are rebuilt below.
    Alert alert = raised[i];
    std::vector<std::string> reasons;
    alert.lookup.clear();
    for (std::size_t member : members) {
      taken[member] = true;
      const Alert& one = raised[member];
      if (!alert.lookup.empty()) alert.lookup += ",";
      alert.lookup += one.lookup;
      // Reasons are kept in first-seen order without repeats, then joined with "；".
      if (!one.reason.empty() &&
          std::find(reasons.begin(), reasons.end(), one.reason) == reasons.end())
        reasons.push_back(one.reason);
    }
    alert.reason.clear();
    for (const std::string& reason : reasons)
      alert.reason += (alert.reason.empty() ? "" : "；") + reason;
    // Figures of several keywords: the keyword of the first one is not the alert's.
    bool oneKeyword = true;
    // The keyword is kept only when every member shares it; otherwise the alert speaks for the
    // domain.
    for (std::size_t member : members) oneKeyword &= raised[member].keyword == raised[i].keyword;
    alert.keyword = oneKeyword ? raised[i].keyword : std::string();
    const std::string subject =
        alert.keyword.empty() ? alert.domain : alert.domain + "「" + alert.keyword + "」";
    // Three X figures from 百度 for one domain give lookup "s_bd,bdr,bdz" and a message ending in
    // "百度的 3 项数值连续两次为 X".
    alert.message = subject + "：" + services[i] + "的 " + std::to_string(members.size()) +
                    " 项数值连续两次为 X" +
                    (alert.reason.empty() ? "" : "（" + alert.reason + "）");
    alerts.push_back(std::move(alert));
  }
  return alerts;
}

// The column indexes follow readRules' SELECT. A scope other than "keywords" reads as SiteGroup,
// and a kind name alertKindFrom does not know reads as Moved.
AlertRule ruleAt(const store::Statement& row) {
  AlertRule rule;
  rule.id = row.number(0);
  rule.name = row.text(1);
  rule.scope = row.text(2) == "keywords" ? AlertScope::KeywordGroup : AlertScope::SiteGroup;
  rule.group = row.text(3);
  rule.kind = alertKindFrom(row.text(4)).value_or(AlertKind::Moved);
  rule.amount = static_cast<int>(row.number(5));
  rule.within = static_cast<int>(row.number(6));
  rule.enabled = row.number(7) != 0;
  return rule;
}

}  // namespace

GroupReader configGroups(const std::filesystem::path& folder) {
  // The lambda reads the config file again on each call, so a group edited between calls is seen.
  return [file = folder / kConfigFileName](
             AlertScope scope, const std::string& group) -> std::optional<GroupMembers> {
    // An empty group name gives empty lists, which hold every domain and keyword.
    if (group.empty()) return GroupMembers{};
    // Group names are UTF-8 here, but the ini file is read in the narrow charset. Names are
    // converted on the way in, and members back on the way out.
    const std::string name = utf8ToNarrow(group);
    const IniFile ini(file);
    // The default passed to readString, so a key that is absent can be told apart from one whose
    // value is present.
    constexpr std::string_view kMissing = "\x01";
    GroupMembers members;
    if (scope == AlertScope::SiteGroup) {
      const std::string value(ini.readString(kDomainGroupsSection, name, std::string(kMissing)));
      if (value == kMissing) return std::nullopt;
      members.domains = splitCommaText(value);
    } else {
      const std::string value(ini.readString(kKeywordGroupsSection, name, std::string(kMissing)));
      if (value == kMissing) return std::nullopt;
      // A keyword group's value yields both its domains and its keywords.
      splitKeywordGroup(value, members.domains, members.keywords);
    }
    for (std::string& item : members.domains) item = narrowToUtf8(item);
    for (std::string& item : members.keywords) item = narrowToUtf8(item);
    return members;
  };
}

// These names are what addRule writes to the kind column and what ruleAt reads back.
std::string alertKindName(AlertKind kind) {
  switch (kind) {
    case AlertKind::Moved:
      return "moved";
    case AlertKind::Fell:
      return "fell";
    case AlertKind::Failing:
      return "failing";
    case AlertKind::Expires:
      return "expires";
  }
  return {};
}

// Tries each kind's name in turn. Text matching none gives nullopt.
std::optional<AlertKind> alertKindFrom(std::string_view text) {
  for (AlertKind kind : {AlertKind::Moved, AlertKind::Fell, AlertKind::Failing, AlertKind::Expires})
    if (alertKindName(kind) == text) return kind;
  return std::nullopt;
}

std::string ruleCondition(const AlertRule& rule) {
  switch (rule.kind) {
    case AlertKind::Moved:
      // Amount 5 and within 10 give "排名变动 ≥ 5 位（前 10 名内）". A within of 0 leaves out the bracket.
      return "排名变动 ≥ " + std::to_string(rule.amount) + " 位" +
             (rule.within > 0 ? "（前 " + std::to_string(rule.within) + " 名内）" : "");
    case AlertKind::Fell:
      return "数量下降 ≥ " + std::to_string(rule.amount) + "%";
    case AlertKind::Failing:
      return "连续两次为 X";
    case AlertKind::Expires:
      return "域名将在 " + std::to_string(rule.amount) + " 天内到期";
  }
  return {};
}

std::optional<std::int64_t> expiryTime(std::string_view shown) {
  // The one form the Whois lookup records: "YYYY-MM-DDTHH:MM:SSZ".
  if (shown.size() != 20 || shown[4] != '-' || shown[7] != '-' || shown[10] != 'T' ||
      shown[13] != ':' || shown[16] != ':' || shown[19] != 'Z')
    return std::nullopt;
  // Reads COUNT characters from AT as a decimal number. Any character that is not a digit refuses
  // the whole text.
  const auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (shown[i] < '0' || shown[i] > '9') return std::nullopt;
      value = value * 10 + (shown[i] - '0');
    }
    return value;
  };
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // date.ok() refuses a month of 13 or a day past the month's end. A second of 60 is allowed for a
  // leap second.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  // Days since the epoch from the civil date, converted to seconds. The time of day is then added;
  // there is no zone offset, since the text ends in "Z".
  const auto days = std::chrono::sys_days(date).time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(days).count() +
         std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second;
}

std::int64_t daysLeft(std::int64_t expiry, std::int64_t now) {
  constexpr std::int64_t kDay = 86400;
  const std::int64_t left = expiry - now;
  // When the expiry has passed, the division truncates toward zero: 36 hours past gives -1, and
  // less than a day past gives 0.
  if (left <= 0) return -(-left / kDay);
  // Rounds up, so an expiry one second ahead is 1 day away.
  return (left + kDay - 1) / kDay;
}

std::vector<Alert> evaluateAlerts(const std::vector<AlertRule>& rules, const GroupReader& groups,
                                  const std::vector<Move>& moves,
                                  const std::vector<Move>& stillAbsent,
                                  const std::vector<DomainValue>& expiries, std::int64_t now) {
  std::vector<Alert> alerts;
  // Alerts come out grouped by rule, in the order of RULES.
  for (const AlertRule& rule : rules) {
    if (!rule.enabled) continue;
    const std::optional<GroupMembers> members = groups(rule.scope, rule.group);
    // A rule whose group is not there raises nothing.
    if (!members) continue;
    if (rule.kind == AlertKind::Expires) {
      for (Alert& alert : expiryAlerts(rule, *members, expiries, now))
        alerts.push_back(std::move(alert));
      continue;
    }
    const auto inGroup = [&](const Move& move) {
      // A keyword-group rule ignores moves of a domain's own figures, which have no keyword.
      if (rule.scope == AlertScope::KeywordGroup && move.keyword.empty()) return false;
      return holds(members->domains, move.domain, true) &&
             holds(members->keywords, move.keyword, false);
    };
    // Failing rules look at the values that stayed "X"; the other kinds look at the run's changes.
    const std::vector<Move>& list = rule.kind == AlertKind::Failing ? stillAbsent : moves;
    std::vector<Alert> raised;
    std::vector<std::string> services;
    for (const Move& move : list) {
      if (!inGroup(move)) continue;
      std::optional<std::string> message = hit(rule, move);
      if (!message) continue;
      Alert alert;
      alert.rule = rule.id;
      alert.ruleName = rule.name;
      alert.domain = move.domain;
      alert.keyword = move.keyword;
      alert.lookup = move.lookup;
      alert.before = move.before.shown;
      alert.after = move.after.shown;
      alert.reason = move.after.reason;
      alert.message = std::move(*message);
      raised.push_back(std::move(alert));
      // Kept parallel to RAISED for oneAlertPerOutage.
      services.push_back(figureService(move.lookup));
    }
    if (rule.kind == AlertKind::Failing) raised = oneAlertPerOutage(std::move(raised), services);
    for (Alert& alert : raised) alerts.push_back(std::move(alert));
  }
  return alerts;
}

std::string alertFigure(const Alert& alert) {
  // A merged outage alert holds several lookups separated by commas. "s_bd,bdr" counts 2 and gives
  // "百度的 2 项数值", using the service of the first lookup.
  const std::size_t figures = std::count(alert.lookup.begin(), alert.lookup.end(), ',') + 1;
  if (figures == 1) return figureCaption(alert.lookup);
  const std::string first = alert.lookup.substr(0, alert.lookup.find(','));
  return figureService(first) + "的 " + std::to_string(figures) + " 项数值";
}

std::optional<std::string> ruleRefusal(const AlertRule& rule) {
  // True for an empty name as well as one of only spaces and tabs.
  const bool blank =
      std::all_of(rule.name.begin(), rule.name.end(), [](char c) { return c == ' ' || c == '\t'; });
  if (blank) return "a rule needs a name";
  switch (rule.kind) {
    case AlertKind::Moved:
      if (rule.amount < 1) return "--moved takes a number of places";
      if (rule.within < 0) return "--within takes a number of places";
      break;
    case AlertKind::Fell:
      if (rule.amount < 1 || rule.amount > 100) return "--fell takes a percentage from 1 to 100";
      break;
    case AlertKind::Failing:
      break;
    case AlertKind::Expires:
      if (rule.amount < 1 || rule.amount > kMostExpiryDays)
        return "--expires-within takes a number of days from 1 to " +
               std::to_string(kMostExpiryDays);
      if (rule.scope != AlertScope::SiteGroup) return "--expires-within watches a site group";
      break;
  }
  // Only Moved uses within, so any other kind must keep it at 0.
  if (rule.kind != AlertKind::Moved && rule.within != 0) return "--within goes with --moved";
  return std::nullopt;
}

std::optional<std::string> groupRefusal(const AlertRule& rule, const GroupReader& groups) {
  // Checks for the group only when the rule names one. The reader's answer is used only as present
  // or absent.
  if (rule.group.empty() || groups(rule.scope, rule.group)) return std::nullopt;
  return std::string("分组不存在：") +
         (rule.scope == AlertScope::KeywordGroup ? "关键词分组" : "站点分组") + "「" + rule.group +
         "」";
}

namespace store {

RulesAccess openRules(Database& db, const std::filesystem::path& file, int busyMilliseconds,
                      std::string& error) {
  std::error_code missing;
  // The error_code overload does not throw. A file that cannot be checked counts as Missing.
  if (!std::filesystem::exists(file, missing)) return RulesAccess::Missing;
  if (const int code = db.open(file, false, false); code != SQLITE_OK) {
    error = sqlite3_errstr(code);
    return RulesAccess::Failed;
  }
  sqlite3_busy_timeout(db.handle(), busyMilliseconds);
  // The schema version decides whether the rules can be used. A failed read closes the database.
  const std::optional<std::int64_t> version = db.scalar("PRAGMA user_version");
  if (!version) {
    error = db.lastError();
    db.close();
    return RulesAccess::Failed;
  }
  // Equal means Ready, higher means Newer, lower means NotReady. The database is left open only
  // for Ready.
  const RulesAccess access = *version == kStoreSchemaVersion  ? RulesAccess::Ready
                             : *version > kStoreSchemaVersion ? RulesAccess::Newer
                                                              : RulesAccess::NotReady;
  if (access != RulesAccess::Ready) db.close();
  return access;
}

std::vector<AlertRule> readRules(Database& db) {
  std::vector<AlertRule> rules;
  // Ordered by id, so rules come out in the order they were added.
  Statement query(db,
                  "SELECT id, name, scope, grp, kind, amount, within, enabled FROM alert_rules "
                  "ORDER BY id");
  while (query.step() == SQLITE_ROW) rules.push_back(ruleAt(query));
  return rules;
}

std::int64_t addRule(Database& db, const AlertRule& rule) {
  Statement insert(db,
                   "INSERT INTO alert_rules(name, scope, grp, kind, amount, within, enabled) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  insert.bind(1, rule.name)
      .bind(2, rule.scope == AlertScope::KeywordGroup ? "keywords" : "sites")
      .bind(3, rule.group)
      .bind(4, alertKindName(rule.kind))
      .bind(5, std::int64_t{rule.amount})
      .bind(6, std::int64_t{rule.within})
      .bind(7, std::int64_t{rule.enabled ? 1 : 0});
  // Gives the new row's id, or 0 when the insert did not finish.
  return insert.step() == SQLITE_DONE ? db.lastInsertId() : 0;
}

std::optional<bool> removeRule(Database& db, std::int64_t id) {
  Statement remove(db, "DELETE FROM alert_rules WHERE id = ?1");
  remove.bind(1, id);
  if (remove.step() != SQLITE_DONE) return std::nullopt;
  // nullopt when the delete failed; false when no rule had that id.
  return db.changes() > 0;
}

bool saveAlerts(Database& db, std::vector<Alert>& alerts) {
  // A duplicate row is skipped rather than failing: SQLite takes "INSERT OR IGNORE", PostgreSQL
  // "ON CONFLICT DO NOTHING".
  Statement insert(db, std::string(db.isPostgres() ? "INSERT" : "INSERT OR IGNORE") +
                           " INTO alerts(rule, rule_name, run, time, domain, keyword, "
                           "lookup, before, after, reason, message) "
                           "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)" +
                           (db.isPostgres() ? " ON CONFLICT DO NOTHING" : ""));
  for (Alert& alert : alerts) {
    insert.bind(1, alert.rule).bind(2, alert.ruleName).bind(3, alert.run).bind(4, alert.time);
    insert.bind(5, alert.domain).bind(6, alert.keyword).bind(7, alert.lookup);
    insert.bind(8, alert.before).bind(9, alert.after).bind(10, alert.reason);
    insert.bind(11, alert.message);
    const int code = insert.step();
    // Reset before the next alert, so one prepared statement serves every alert.
    insert.reset();
    // Stops at the first failing insert. Alerts before it keep the ids already set.
    if (code != SQLITE_DONE) return false;
    // A skipped duplicate changes no row, so its id is 0 rather than the id of an earlier insert.
    alert.id = db.changes() > 0 ? db.lastInsertId() : 0;
  }
  return true;
}

namespace {

// The column order matches the indexes alertRows reads. The trailing space lets a clause be
// appended.
constexpr const char* kAlertColumns =
    "SELECT id, rule, rule_name, run, time, domain, keyword, lookup, before, after, reason, "
    "message FROM alerts ";

std::vector<Alert> alertRows(Statement& query) {
  std::vector<Alert> alerts;
  while (query.step() == SQLITE_ROW) {
    Alert alert;
    alert.id = query.number(0);
    alert.rule = query.number(1);
    alert.ruleName = query.text(2);
    alert.run = query.number(3);
    alert.time = query.number(4);
    alert.domain = query.text(5);
    alert.keyword = query.text(6);
    alert.lookup = query.text(7);
    alert.before = query.text(8);
    alert.after = query.text(9);
    alert.reason = query.text(10);
    alert.message = query.text(11);
    alerts.push_back(std::move(alert));
  }
  return alerts;
}

}  // namespace

std::vector<Alert> readAlerts(Database& db, std::optional<std::int64_t> since) {
  Statement query(db, std::string(kAlertColumns) + "WHERE time >= ?1 ORDER BY time, id");
  // With no SINCE, INT64_MIN lets every alert through.
  query.bind(1, since.value_or(INT64_MIN));
  return alertRows(query);
}

std::vector<Alert> readAlertsAfter(Database& db, std::int64_t after) {
  // Ids grow with each insert, so this gives the alerts saved after the alert with id AFTER.
  Statement query(db, std::string(kAlertColumns) + "WHERE id > ?1 ORDER BY id");
  query.bind(1, after);
  return alertRows(query);
}

std::vector<Alert> recentAlerts(Database& db, int limit) {
  // A store of the first schema has no alerts table yet: it holds no alerts.
  Statement query(db, std::string(kAlertColumns) + "ORDER BY id DESC LIMIT ?1");
  // The statement cannot be prepared when the table is missing, and that is read as no alerts.
  if (!query.valid()) return {};
  query.bind(1, std::int64_t{limit});
  return alertRows(query);
}

std::optional<std::int64_t> latestAlertId(Database& db) {
  // coalesce gives 0 for an empty table. nullopt means the table is missing or the query failed.
  Statement query(db, "SELECT coalesce(max(id), 0) FROM alerts");
  if (!query.valid() || query.step() != SQLITE_ROW) return std::nullopt;
  return query.number(0);
}

}  // namespace store
}  // namespace veltor
