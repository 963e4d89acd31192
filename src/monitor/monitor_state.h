#pragma once

// What 监控中心 shows, without Qt: the figures of the tracked sites and keywords (the default site
// group and keyword group) with their latest runs, how each moved since the run before, the
// alerts in the window's words, when a schedule runs next and what became of its last run, and
// how a run's source is said. Times are seconds since the epoch; texts are UTF-8.

#include "store/alerts.h"
#include "store/run_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::monitor {

// The runs a tracked figure's small line shows.
inline constexpr int kRecentRuns = 30;
// At most this many subjects are read at once (a keyword group of many domains × keywords).
inline constexpr std::size_t kMostSubjects = 400;

// What is tracked: the default site group's domains and the default keyword group's domains and
// keywords (as Config.ini holds them; a keyword group without domains tracks every domain that
// ranked for its keywords).
struct Tracked {
  std::vector<std::string> domains;
  std::vector<std::string> keywordDomains;
  std::vector<std::string> keywords;
};

// One figure of one subject over its latest runs.
struct TrackedFigure {
  std::string domain;
  std::string keyword;
  std::string lookup;
  std::string caption;
  bool position = false;
  std::vector<FigureValue> recent;  // oldest first, at most kRecentRuns
};

// The tracked figures in order: each domain's, then each domain × keyword pair's; a figure whose
// recent values are all "--" (its engine switched off) or empty is left out.
std::vector<TrackedFigure> trackedFigures(RunDatabase& database, const Tracked& tracked);

// How a figure moved from its run before to its latest. WAY is Up for a count that grew or a
// position that went up the list (for the better), Down for the opposite; TEXT is the difference
// ("+250", "-3": places for a position), "X" for a value now absent, "新" for a first number.
struct FigureMove {
  enum class Way { None, Up, Down } way = Way::None;
  std::string text;
};
FigureMove figureMove(const TrackedFigure& figure);

// A domain as groups and runs may write it: lower case, without "http://" and a closing "/".
std::string plainDomain(std::string_view text);

// The next start of a schedule at WHEN ("hourly", "daily 07:30", "weekly Mon 07:30", as
// veltor-cli schedule list says it) after NOW, in local time; nullopt for a time not of that form.
std::optional<std::int64_t> nextStart(std::string_view when, std::int64_t now);

// A run's end in words: "完成：12 项数值，其中 2 项为 X", "已停止", "未结束"; "没有运行记录" for
// none.
std::string outcomeText(const std::optional<RunOutcome>& run);

// A run's source as the window says it: "窗口", "命令行", "定时（NAME）".
std::string sourceText(std::string_view source);
// A run's feature as the navigation names it: "网站综合查询", "关键词排名".
std::string featureText(std::string_view feature);
// A run as the changes view lists it: "网站综合查询  a.test、b.test 等 5 个域名  定时（morning）";
// DOMAINS are the domains it holds values of (RunDatabase::runDomains).
std::string runText(const RunSummary& run, const std::vector<std::string>& domains);
// The source of the runs of schedule NAME.
std::string scheduleSource(std::string_view name);

// A tracked domain's recorded expiry (kExpiryLookup) as 监控中心 lists it.
struct ExpiryRow {
  std::string domain;
  std::string shown;                 // the recorded value: the moment in UTC, or "X"
  std::string reason;                // why it is "X"
  std::optional<std::int64_t> days;  // days left (daysLeft); none for "X"
  int window = 0;                    // the days within which it is near (see trackedExpiries)
  std::int64_t checked = 0;          // when the run that recorded it started
  bool near() const { return days && expiresWithin(*days, window); }
};

// Days of a domain's expiry that are near when no rule watches the domain.
inline constexpr int kNearExpiryDays = 30;

// The newest recorded expiry of each tracked domain (the default site group) that has one, the
// nearest first and the "X" after them; each near within the largest window of the enabled
// Expires RULES whose group (GROUPS) holds it, else within kNearExpiryDays. NOW: seconds.
std::vector<ExpiryRow> trackedExpiries(RunDatabase& database, const Tracked& tracked,
                                       const std::vector<AlertRule>& rules,
                                       const GroupReader& groups, std::int64_t now);

// An expiry row's date and days as a person reads them: "2025-03-11", "还剩 10 天", "已到期".
std::string expiryDate(const ExpiryRow& row);
std::string daysLeftText(const ExpiryRow& row);

// What an alert says moved, in the window's words: "百度收录：1,234 → 987".
std::string alertMoveText(const Alert& alert);

// The alerts newer than SEEN (the id of the newest alert the user saw).
int unseenCount(const std::vector<Alert>& alerts, std::int64_t seen);

}  // namespace veltor::monitor
