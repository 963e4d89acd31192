// The readers of schedules over hostile unit and crontab text (a file another program or the user
// edited), and the quoting of what a schedule runs: every command line written into a unit or a
// crontab line reads back as the same words, every time as the same time. Input: the text read as
// ExecStart, OnCalendar and a crontab line; its lines are also the words of a command.

#include "schedule/schedule.h"

#include "fuzz_support.h"

#include <string>
#include <vector>

namespace {

using namespace veltor;
using namespace veltor::schedule;

// A time out of the first bytes, so the fuzzer walks every kind, weekday and clock.
When whenOf(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  When when;
  when.every = static_cast<When::Every>(byte(0) % 3);
  if (when.every == When::Every::Hour) return when;
  when.hour = static_cast<int>(byte(1) % 24);
  when.minute = static_cast<int>(byte(2) % 60);
  if (when.every == When::Every::Week) when.weekday = static_cast<int>(byte(3) % 7);
  return when;
}

std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  while (true) {
    const std::size_t end = text.find('\n');
    words.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return words;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);

  // Whatever a unit or a crontab holds is read without harm; a time read is one of ours and
  // writes back as the text it was read from.
  (void)parseExecStart(text);
  if (const std::optional<When> when = whenFromOnCalendar(text)) {
    if (whenFromOnCalendar(onCalendar(*when)) != when) fuzz::fail("a calendar time read back");
  }
  if (const std::optional<Entry> entry = entryFromCronLine(text)) {
    if (!validName(entry->name)) fuzz::fail("a crontab line's name that is no schedule name");
  }
  (void)entryFromUnits("fuzz", text, text);
  (void)displayCommand(wordsOf(text));

  // A command of words each a unit and a crontab can carry arrives word for word, at its time.
  const std::vector<std::string> args = wordsOf(text);
  for (const std::string& arg : args) {
    if (!argumentFault(arg).empty()) return 0;
  }
  const When when = whenOf(text);
  if (parseExecStart(execStartLine(args)) != args) fuzz::fail("ExecStart read back");
  const Entry units = entryFromUnits("fuzz", serviceUnit("fuzz", args), timerUnit("fuzz", when));
  if (units.args != args || units.when != whenText(when)) fuzz::fail("units read back");
  const std::optional<Entry> cron = entryFromCronLine(cronLine("fuzz", when, args));
  if (!cron || cron->name != "fuzz" || cron->args != args || cron->when != whenText(when))
    fuzz::fail("crontab line read back");
  return 0;
}
