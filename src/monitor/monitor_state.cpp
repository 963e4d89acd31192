/*
 * Turns what a RunDatabase holds into what the monitor pages show. trackedFigures gathers the
 * subjects: each site domain alone, then each keyword with its domains, either the configured ones
 * or the ones the database ranked for it. It keeps them in first-seen order without repeats, up to
 * kMostSubjects, then reads each subject's recent figure histories. trackedExpiries pairs each
 * tracked domain's latest expiry value with its warning window and puts the nearest first. The
 * rest are stateless helpers that take the time as an argument and turn runs, schedules, sources
 * and alerts into display text.
 */
#include "monitor/monitor_state.h"

#include "platform/charset.h"
#include "store/figure_captions.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

namespace veltor::monitor {
namespace {

// A value counts as off when it shows nothing or "--"; a history whose recent values are all off
// gives no row.
bool offOrEmpty(const FigureValue& value) {
  return value.cell.shown.empty() || value.cell.shown == "--";
}

// Reads up to kRecentRuns values per figure of the subject; histories are taken by reference so
// their lookup and values can be moved out.
void addSubject(RunDatabase& database, const std::string& domain, const std::string& keyword,
                std::vector<TrackedFigure>& figures) {
  for (FigureHistory& history : database.figures(domain, keyword, kRecentRuns)) {
    // The expiry has a list of its own, nearest first.
    if (history.lookup == kExpiryLookup) continue;
    if (std::all_of(history.values.begin(), history.values.end(), offOrEmpty)) continue;
    TrackedFigure figure;
    figure.domain = domain;
    figure.keyword = keyword;
    figure.caption = figureCaption(history.lookup);
    figure.position = isPositionFigure(history.lookup);
    // The lookup is moved only after the caption and position above have read it.
    figure.lookup = std::move(history.lookup);
    figure.recent = std::move(history.values);
    figures.push_back(std::move(figure));
  }
}

// The rank lookups used to find a keyword's domains when none are configured: "rank." plus each of
// seven codes.
std::vector<std::string> rankLookups() {
  std::vector<std::string> lookups;
  for (const char* code : {"bd", "gg", "yh", "sg", "ss", "by", "yd"})
    lookups.push_back(std::string("rank.") + code);
  return lookups;
}

// Inserts a comma every three digits from the right. For 1234567, commas go in at 4 and then at 1,
// giving "1,234,567"; -1500 gives "-1,500".
std::string groupedNumber(std::int64_t number) {
  std::string digits = std::to_string(number < 0 ? -number : number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return (number < 0 ? "-" : "") + digits;
}

}  // namespace

std::string plainDomain(std::string_view text) {
  std::string domain = asciiLower(text);
  if (domain.starts_with("http://")) domain.erase(0, 7);
  while (!domain.empty() && domain.back() == '/') domain.pop_back();
  return domain;
}

std::vector<TrackedFigure> trackedFigures(RunDatabase& database, const Tracked& tracked) {
  std::vector<TrackedFigure> figures;
  std::set<std::pair<std::string, std::string>> subjects;
  std::vector<std::pair<std::string, std::string>> order;
  // An empty domain is dropped, and once kMostSubjects distinct subjects exist every further one
  // is ignored. The set rejects repeats while the vector keeps the order.
  const auto add = [&](const std::string& domain, const std::string& keyword) {
    if (domain.empty() || subjects.size() >= kMostSubjects) return;
    if (subjects.insert({domain, keyword}).second) order.emplace_back(domain, keyword);
  };
  for (const std::string& domain : tracked.domains) add(plainDomain(domain), {});
  const std::vector<std::string> ranks = rankLookups();
  for (const std::string& keyword : tracked.keywords) {
    if (keyword.empty()) continue;
    // With no keyword domains configured, the domains come from the database, as those recorded
    // under the keyword for any rank lookup.
    if (tracked.keywordDomains.empty()) {
      for (const std::string& domain : database.rankedDomains(keyword, ranks)) add(domain, keyword);
    } else {
      for (const std::string& domain : tracked.keywordDomains) add(plainDomain(domain), keyword);
    }
  }
  // Histories are read only once every subject is known, in the order they were first added.
  for (const auto& [domain, keyword] : order) addSubject(database, domain, keyword, figures);
  return figures;
}

// With no values the move is empty. A last value of "X" shows "X" going down, even after a single
// run. A last value with no number, or a single run, gives no move. A number after a non-number
// shows "新".
FigureMove figureMove(const TrackedFigure& figure) {
  FigureMove move;
  if (figure.recent.size() < 1) return move;
  const RecordedCell& after = figure.recent.back().cell;
  if (after.shown == "X") {
    move.text = "X";
    move.way = FigureMove::Way::Down;
    return move;
  }
  if (figure.recent.size() < 2) return move;
  const RecordedCell& before = figure.recent[figure.recent.size() - 2].cell;
  if (!after.number) return move;
  if (!before.number) {
    move.text = "新";
    return move;
  }
  // Positions count places up the list; counts the difference.
  const std::int64_t amount =
      figure.position ? *before.number - *after.number : *after.number - *before.number;
  if (amount == 0) return move;
  move.way = amount > 0 ? FigureMove::Way::Up : FigureMove::Way::Down;
  move.text = (amount > 0 ? "+" : "") + groupedNumber(amount);
  return move;
}

// Accepts exactly "hourly", "daily HH:MM" or "weekly Ddd HH:MM" with an English three-letter day.
// %n makes any trailing text fail. The result is the next local start after NOW in epoch seconds,
// or nullopt for bad text or a failed mktime.
std::optional<std::int64_t> nextStart(std::string_view when, std::int64_t now) {
  int hour = 0, minute = 0, weekday = -1;
  char day[4] = {};
  const std::string text(when);
  enum { Hourly, Daily, Weekly } every;
  if (text == "hourly") {
    every = Hourly;
  } else if (int used = 0;
             std::sscanf(text.c_str(), "daily %2d:%2d%n", &hour, &minute, &used) == 2 &&
             static_cast<std::size_t>(used) == text.size()) {
    every = Daily;
  } else if (int used2 = 0;
             std::sscanf(text.c_str(), "weekly %3s %2d:%2d%n", day, &hour, &minute, &used2) == 3 &&
             static_cast<std::size_t>(used2) == text.size()) {
    every = Weekly;
    const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int i = 0; i < 7; ++i)
      if (std::string_view(day) == names[i]) weekday = i;
    if (weekday < 0) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59) return std::nullopt;
  const std::time_t at = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&at, &local);
  // Walk forward a day (or an hour) at a time through mktime, which keeps daylight saving right.
  std::tm candidate = local;
  candidate.tm_sec = 0;
  candidate.tm_isdst = -1;
  // mktime normalises hour 24 into the next day, so 23:40 gives 00:00 of the next day.
  if (every == Hourly) {
    candidate.tm_min = 0;
    candidate.tm_hour += 1;
    const std::time_t next = std::mktime(&candidate);
    return next == static_cast<std::time_t>(-1) ? std::nullopt : std::optional<std::int64_t>(next);
  }
  candidate.tm_hour = hour;
  candidate.tm_min = minute;
  // Probes today and the next eight days. A daily time gets today when it is still ahead, else
  // tomorrow. A weekly time needs its weekday, which the loop reaches within a week.
  for (int days = 0; days <= 8; ++days) {
    std::tm probe = candidate;
    probe.tm_mday += days;
    probe.tm_isdst = -1;
    const std::time_t next = std::mktime(&probe);
    if (next == static_cast<std::time_t>(-1)) return std::nullopt;
    // A start equal to NOW counts as passed, so a probe made in the start's own second moves on to
    // the next one.
    if (next <= at) continue;
    // tm_wday: 0 Sunday; WEEKDAY: 0 Monday.
    if (every == Weekly && (probe.tm_wday + 6) % 7 != weekday) continue;
    return next;
  }
  return std::nullopt;
}

// Being stopped is checked before being finished. The X count is added only when some values were
// absent.
std::string outcomeText(const std::optional<RunOutcome>& run) {
  if (!run) return "没有运行记录";
  if (run->stopped) return "已停止：" + std::to_string(run->values) + " 项数值";
  if (!run->finished) return "未结束";
  std::string text = "完成：" + std::to_string(run->values) + " 项数值";
  if (run->absent > 0) text += "，其中 " + std::to_string(run->absent) + " 项为 X";
  return text;
}

std::string sourceText(std::string_view source) {
  if (source == "window") return "窗口";
  if (source == "cli") return "命令行";
  // Cuts off the nine-character "schedule:" prefix that scheduleSource adds.
  if (source.starts_with("schedule:")) return "定时（" + std::string(source.substr(9)) + "）";
  return std::string(source);
}

std::string featureText(std::string_view feature) {
  struct Name {
    std::string_view feature;
    std::string_view caption;
  };
  static constexpr Name kNames[] = {
      {"site", "网站综合查询"},   {"rank", "关键词排名"},    {"pagerank", "PR批量查询"},
      {"weight", "百度权重查询"}, {"stats", "网站流量监控"}, {"links", "友情链接检查"},
  };
  // An unknown feature is shown under its own name.
  for (const Name& name : kNames)
    if (name.feature == feature) return std::string(name.caption);
  return std::string(feature);
}

std::string runText(const RunSummary& run, const std::vector<std::string>& domains) {
  // The names of a few; a batch of hundreds is told by its count.
  constexpr std::size_t kNamed = 3;
  std::string named;
  for (std::size_t i = 0; i < domains.size() && i < kNamed; ++i)
    named += (i == 0 ? "" : "、") + domains[i];
  // Four domains a, b, c and d read "a、b、c 等 4 个域名"; no domains reads "（无域名）".
  if (domains.size() > kNamed) named += " 等 " + std::to_string(domains.size()) + " 个域名";
  const std::string source =
      run.source == "History.dat" ? std::string("导入自 History.dat") : sourceText(run.source);
  // The parts of a run group are one entry, named by the group.
  const std::string group = run.group.empty() ? std::string() : "  运行组 " + run.group;
  return featureText(run.feature) + "  " + (named.empty() ? "（无域名）" : named) + "  " + source +
         group;
}

std::string scheduleSource(std::string_view name) { return "schedule:" + std::string(name); }

std::string alertMoveText(const Alert& alert) {
  // An expiry did not move: the alert names the date that came near.
  if (alert.lookup == kExpiryLookup) return alertFigure(alert) + "：" + alert.after.substr(0, 10);
  return alertFigure(alert) + "：" + alert.before + " → " + alert.after;
}

std::vector<ExpiryRow> trackedExpiries(RunDatabase& database, const Tracked& tracked,
                                       const std::vector<AlertRule>& rules,
                                       const GroupReader& groups, std::int64_t now) {
  std::vector<ExpiryRow> rows;
  if (tracked.domains.empty()) return rows;
  std::set<std::string> wanted;
  for (const std::string& domain : tracked.domains) wanted.insert(plainDomain(domain));
  // Each rule's group read once, not once per domain.
  std::vector<std::pair<int, std::set<std::string>>> windows;  // an empty set: every domain
  for (const AlertRule& rule : rules) {
    if (!rule.enabled || rule.kind != AlertKind::Expires) continue;
    const std::optional<GroupMembers> members = groups(rule.scope, rule.group);
    // A rule whose group cannot be read adds no window.
    if (!members) continue;
    std::set<std::string> domains;
    for (const std::string& domain : members->domains) domains.insert(plainDomain(domain));
    windows.emplace_back(rule.amount, std::move(domains));
  }
  for (DomainValue& value : database.latestValues(kExpiryLookup, std::nullopt)) {
    const std::string domain = plainDomain(value.domain);
    if (!wanted.count(domain)) continue;
    ExpiryRow row;
    // The row keeps the domain as the database spelled it; only the matching uses the plain form.
    row.domain = std::move(value.domain);
    row.shown = std::move(value.value.cell.shown);
    row.reason = std::move(value.value.cell.reason);
    row.checked = value.value.time;
    if (const std::optional<std::int64_t> expiry = expiryTime(row.shown))
      row.days = daysLeft(*expiry, now);
    int window = 0;
    // A domain gets the widest window among rules that cover it. When no covering rule gives a
    // positive window, it falls back to kNearExpiryDays.
    for (const auto& [days, domains] : windows)
      if (domains.empty() || domains.count(domain)) window = std::max(window, days);
    row.window = window > 0 ? window : kNearExpiryDays;
    rows.push_back(std::move(row));
  }
  // Rows with a day count come first, fewest days first. Rows without one follow in database
  // order, which the stable sort keeps.
  std::stable_sort(rows.begin(), rows.end(), [](const ExpiryRow& a, const ExpiryRow& b) {
    if (a.days.has_value() != b.days.has_value()) return a.days.has_value();
    return a.days && *a.days < *b.days;
  });
  return rows;
}

std::string expiryDate(const ExpiryRow& row) {
  // Only a value read as a date is cut to its first ten characters; any other text is shown whole.
  return row.days ? row.shown.substr(0, 10) : row.shown;
}

std::string daysLeftText(const ExpiryRow& row) {
  if (!row.days) return {};
  // Zero or fewer days reads as expired; no day count gives empty text.
  return *row.days > 0 ? "还剩 " + std::to_string(*row.days) + " 天" : "已到期";
}

// An alert is unseen when its id is above SEEN; with SEEN 0, every alert with a positive id
// counts.
int unseenCount(const std::vector<Alert>& alerts, std::int64_t seen) {
  return static_cast<int>(
      std::count_if(alerts.begin(), alerts.end(), [seen](const Alert& a) { return a.id > seen; }));
}

}  // namespace veltor::monitor
