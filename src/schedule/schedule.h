#pragma once

// Scheduled runs of veltor-cli: the times a schedule names, the texts of its systemd user units
// and of its crontab line (arguments quoted so that each arrives as itself), and the reading of
// both back. Plain C++ with no process or file of its own; schedule_cli puts them in place.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::schedule {

// When a schedule runs: every hour on the hour, every day, or one day of each week.
struct When {
  enum class Every { Hour, Day, Week };
  Every every = Every::Day;
  int weekday = 0;  // 0 Monday … 6 Sunday, for Week
  int hour = 0;
  int minute = 0;
  bool operator==(const When&) const = default;
};

// A schedule as it stands in a unit file or a crontab line. ARGS are the whole command line run,
// the program first.
struct Entry {
  std::string name;
  std::string when;  // whenText, or the unit's or line's own text when it is not one of ours
  std::vector<std::string> args;
};

// NAME is [A-Za-z0-9_-]{1,64}: it becomes a file name and a tag.
bool validName(std::string_view name);

// "HH:MM" (or "H:MM") from 00:00 to 23:59: {hour, minute}.
std::optional<std::pair<int, int>> parseClock(std::string_view text);
// "Mon" … "Sun" or the whole English name, in any case: 0 Monday … 6 Sunday.
std::optional<int> parseWeekday(std::string_view text);

// "hourly", "daily 07:30", "weekly Mon 07:30".
std::string whenText(const When& when);

// Why ARG cannot be carried by a unit file or a crontab line (a control character, bytes that are
// not UTF-8); empty when it can.
std::string argumentFault(std::string_view arg);

// The prefix of every unit of a schedule and the tag that ends its crontab line.
std::string unitName(std::string_view name);  // "veltor-NAME"
inline constexpr std::string_view kCronTag = "# veltor-schedule:";
// The variable a scheduled run is started with, holding its schedule's name: veltor-cli records
// the run's values as the schedule's (cli::Context::store), so 监控中心 tells each schedule's last
// run.
inline constexpr std::string_view kScheduleVariable = "VELTOR_SCHEDULE";

// systemd: ExecStart's value for ARGS (each argument a quoted word, with the escapes of specifiers
// and variables), the two units, and the reading of both back.
std::string execStartLine(const std::vector<std::string>& args);
std::optional<std::vector<std::string>> parseExecStart(std::string_view value);
std::string onCalendar(const When& when);
std::optional<When> whenFromOnCalendar(std::string_view value);
std::string serviceUnit(std::string_view name, const std::vector<std::string>& args);
std::string timerUnit(std::string_view name, const When& when);
// The entry of a schedule from the texts of its service and timer units.
Entry entryFromUnits(std::string_view name, std::string_view service, std::string_view timer);

// cron: the line that runs ARGS at WHEN, tagged with NAME; the schedule a line holds when it is
// tagged as one (nullopt for every other line).
std::string cronLine(std::string_view name, const When& when, const std::vector<std::string>& args);
std::optional<Entry> entryFromCronLine(std::string_view line);

// ARGS as a person would type them in a shell: plain words as they are, others in quotes.
std::string displayCommand(const std::vector<std::string>& args);

}  // namespace veltor::schedule
