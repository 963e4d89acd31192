/*
 * Builds the texts that hold a schedule and reads them back. whenText names a When; onCalendar and
 * whenFromOnCalendar carry it in a systemd timer, and cronLine and whenFromCronFields carry it as
 * cron's five fields. Arguments go out through execStartLine or cronWord and come back through
 * parseExecStart or cronWords, so entryFromUnits and entryFromCronLine rebuild an Entry with the
 * same words. A time that does not read back as hourly, daily or weekly is kept as its raw text.
 * displayCommand is only for showing; nothing parses it.
 */
#include "schedule/schedule.h"

#include "platform/utf8.h"

#include <array>
#include <cstdio>
#include <sstream>

namespace veltor::schedule {
namespace {

// Indexed by When::weekday, 0 Monday. whenText and onCalendar write the short names, and
// parseWeekday matches them lower-cased.
constexpr std::array<const char*, 7> kDayShort = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> kDayLong = {"monday", "tuesday",  "wednesday", "thursday",
                                                 "friday", "saturday", "sunday"};

// Only ASCII letters change; every other byte, UTF-8 included, passes as it is.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string twoDigits(int value) {
  char text[8];
  // Pads to two digits, so 7 becomes "07", which onCalendar and whenFromOnCalendar need.
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The value of KEY= in the text of a unit (the last one wins, as systemd reads it).
std::optional<std::string> unitValue(std::string_view unit, std::string_view key) {
  std::optional<std::string> value;
  std::istringstream lines{std::string(unit)};
  for (std::string line; std::getline(lines, line);) {
    // A file with CRLF line ends still matches, because the carriage return is dropped before the
    // comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The key must start the line and be followed at once by '='; a blank before the '=' does not
    // match, and "KEY=" with nothing after it yields an empty value.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == '=')
      value = line.substr(key.size() + 1);
  }
  return value;
}

// Letters, digits, the listed punctuation and every byte of 0x80 or more count as plain, so UTF-8
// words show unquoted; an empty word is never plain, so displayCommand shows it as ''.
bool plainWord(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_./:=,+@").find(c) != std::string_view::npos ||
                       static_cast<unsigned char>(c) >= 0x80;
    if (!plain) return false;
  }
  return true;
}

// A shell word in single quotes. A '%' leaves the quotes as "\%": cron turns an unescaped '%'
// into a line end, takes "\%" for a '%' and the shell does the same with a cron that does not.
std::string cronWord(std::string_view word) {
  // Example: it's 50% becomes 'it'\''s 50'\%''. Each quote or percent closes the quoted part, adds
  // its escaped character and opens a new quoted part.
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '%') {
      out += "'\\%'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// The words of the shell text cronWord makes (quotes and backslashes; "\%" is '%' as cron gives
// it to the shell), up to a comment. nullopt for an open quote.
std::optional<std::vector<std::string>> cronWords(std::string_view text) {
  // A blank ends a word only outside quotes, and a '#' starts a comment only between words, so the
  // tag that cronLine appends is cut off here.
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else if (c == '\'') {
      // Inside single quotes no character is special; the quoted part ends at the next quote.
      const std::size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(text.substr(i + 1, end - i - 1));
      // inWord is set even for an empty '' pair, so an empty argument survives as an empty word.
      inWord = true;
      i = end;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Reads back only the three shapes cronLine writes: "0 * * * *", "M H * * *" and "M H * * D". Any
// other line, with ranges, steps, lists or a day of month, gives nullopt.
std::optional<When> whenFromCronFields(const std::vector<std::string>& fields) {
  const auto number = [](const std::string& text, int low, int high) -> std::optional<int> {
    // One or two digits only, so "007", "+5" and "" all fail.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
  };
  if (fields.size() != 5 || fields[2] != "*" || fields[3] != "*") return std::nullopt;
  const auto minute = number(fields[0], 0, 59);
  if (!minute) return std::nullopt;
  if (fields[1] == "*") {
    if (*minute != 0 || fields[4] != "*") return std::nullopt;
    return When{When::Every::Hour, 0, 0, 0};
  }
  const auto hour = number(fields[1], 0, 23);
  if (!hour) return std::nullopt;
  if (fields[4] == "*") return When{When::Every::Day, 0, *hour, *minute};
  const auto day = number(fields[4], 0, 7);
  if (!day) return std::nullopt;
  // cron takes both 0 and 7 for Sunday; (day + 6) % 7 maps 1 (Monday) to 0, and both 0 and 7 to 6.
  return When{When::Every::Week, (*day + 6) % 7, *hour, *minute};
}

}  // namespace

bool validName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::pair<int, int>> parseClock(std::string_view text) {
  const std::size_t colon = text.find(':');
  // The colon must sit at index 1 or 2, with exactly two characters after it: "7:30" and "07:30"
  // pass, while ":30", "7:5" and "007:30" fail.
  if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3)
    return std::nullopt;
  int hour = 0;
  int minute = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == colon) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int& part = i < colon ? hour : minute;
    part = part * 10 + (text[i] - '0');
  }
  if (hour > 23 || minute > 59) return std::nullopt;
  return std::pair{hour, minute};
}

std::optional<int> parseWeekday(std::string_view text) {
  const std::string day = lower(text);
  for (int i = 0; i < 7; ++i)
    if (day == lower(kDayShort[i]) || day == kDayLong[i]) return i;
  return std::nullopt;
}

std::string whenText(const When& when) {
  const std::string clock = twoDigits(when.hour) + ":" + twoDigits(when.minute);
  switch (when.every) {
    case When::Every::Hour:
      return "hourly";
    case When::Every::Day:
      return "daily " + clock;
    case When::Every::Week:
      // weekday must be 0 to 6 here; every When built in this file keeps it in that range.
      return std::string("weekly ") + kDayShort[when.weekday] + " " + clock;
  }
  return {};
}

// Walks the text one UTF-8 sequence at a time. Control bytes are tested first, so a tab or a line
// end gets its own message; DEL counts among them.
std::string argumentFault(std::string_view arg) {
  for (std::size_t at = 0; at < arg.size();) {
    const auto b = static_cast<unsigned char>(arg[at]);
    if (b < 0x20 || b == 0x7F) return "holds a control character (a line end, a tab, …)";
    const std::size_t length = utf8SequenceLength(arg, at);
    if (length == 0) return "is not UTF-8 text";
    at += length;
  }
  return {};
}

std::string unitName(std::string_view name) { return "veltor-" + std::string(name); }

std::string execStartLine(const std::vector<std::string>& args) {
  // Every word in double quotes, so a lone ';' is no command separator and blanks stay inside;
  // '%' would name a specifier and '$' a variable, so both are doubled.
  std::string line;
  // Example: {"/bin/x", "a b", "5%$"} gives "/bin/x" "a b" "5%%$$", which parseExecStart reads
  // back as the same three words.
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    line += '"';
    for (char c : arg) {
      switch (c) {
        case '"':
          line += "\\\"";
          break;
        case '\\':
          line += "\\\\";
          break;
        case '%':
          line += "%%";
          break;
        case '$':
          line += "$$";
          break;
        default:
          line += c;
      }
    }
    line += '"';
  }
  return line;
}

// Undoes execStartLine and also reads other forms: a word may be bare or in single or double
// quotes; \n, \t and \s stand for a line end, a tab and a blank; any other escaped character
// stands for itself; a doubled % or $ gives one.
std::optional<std::vector<std::string>> parseExecStart(std::string_view value) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ' || value[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    // Only a quote that opens a word starts a quoted word; a quote inside a bare word is kept as
    // text.
    const char quote = value[i] == '"' || value[i] == '\'' ? value[i] : '\0';
    if (quote) ++i;
    for (; i < value.size(); ++i) {
      const char c = value[i];
      if (quote ? c == quote : (c == ' ' || c == '\t')) break;
      if (c == '\\' && i + 1 < value.size()) {
        const char next = value[++i];
        word += next == 'n' ? '\n' : next == 't' ? '\t' : next == 's' ? ' ' : next;
      } else if ((c == '%' || c == '$') && i + 1 < value.size() && value[i + 1] == c) {
        word += c;
        ++i;
      } else {
        word += c;
      }
    }
    if (quote) {
      // A quote still open at the end makes the whole value unreadable, and so does a value with
      // no word at all.
      if (i >= value.size()) return std::nullopt;
      ++i;
    }
    words.push_back(std::move(word));
  }
  if (words.empty()) return std::nullopt;
  return words;
}

std::string onCalendar(const When& when) {
  // The seconds are always ":00", which whenFromOnCalendar requires when it reads the value back.
  const std::string clock = twoDigits(when.hour) + ":" + twoDigits(when.minute) + ":00";
  switch (when.every) {
    case When::Every::Hour:
      return "*-*-* *:00:00";
    case When::Every::Day:
      return "*-*-* " + clock;
    case When::Every::Week:
      // Example: a weekly When with weekday 2 at 7:30 gives "Wed *-*-* 07:30:00".
      return std::string(kDayShort[when.weekday]) + " *-*-* " + clock;
  }
  return {};
}

std::optional<When> whenFromOnCalendar(std::string_view value) {
  std::istringstream stream{std::string(value)};
  std::vector<std::string> parts;
  // Splitting on whitespace accepts any number of blanks between the parts.
  for (std::string part; stream >> part;) parts.push_back(part);
  std::optional<int> weekday;
  // Three parts means a leading weekday, and it must parse. A weekday together with "*:00:00" is
  // refused below, since an hourly When carries no day.
  if (parts.size() == 3) {
    weekday = parseWeekday(parts.front());
    if (!weekday) return std::nullopt;
    parts.erase(parts.begin());
  }
  if (parts.size() != 2 || parts[0] != "*-*-*") return std::nullopt;
  if (parts[1] == "*:00:00") {
    if (weekday) return std::nullopt;
    return When{When::Every::Hour, 0, 0, 0};
  }
  // Only an eight-character "HH:MM:00" passes, so "7:30:00" fails; parseClock then checks the
  // first five characters.
  if (parts[1].size() != 8 || parts[1].compare(5, 3, ":00") != 0) return std::nullopt;
  const auto clock = parseClock(std::string_view(parts[1]).substr(0, 5));
  if (!clock) return std::nullopt;
  if (weekday) return When{When::Every::Week, *weekday, clock->first, clock->second};
  return When{When::Every::Day, 0, clock->first, clock->second};
}

// Both units start with the same comment line; Environment gives the run the schedule's name in
// kScheduleVariable, just as cronLine's assignment does.
std::string serviceUnit(std::string_view name, const std::vector<std::string>& args) {
  const std::string unit = unitName(name);
  return "# Made by veltor-cli schedule add " + std::string(name) +
         "; veltor-cli schedule remove " + std::string(name) +
         " takes it away.\n"
         "[Unit]\n"
         "Description=Veltor scheduled run " +
         std::string(name) +
         "\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=" +
         execStartLine(args) + "\n" + "Environment=" + std::string(kScheduleVariable) + "=" +
         std::string(name) + "\n";
}

std::string timerUnit(std::string_view name, const When& when) {
  return "# Made by veltor-cli schedule add " + std::string(name) +
         "; veltor-cli schedule remove " + std::string(name) +
         " takes it away.\n"
         "[Unit]\n"
         "Description=Veltor scheduled run " +
         std::string(name) + " (" + whenText(when) +
         ")\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=" +
         onCalendar(when) +
         "\n"
         // A run missed while the machine was off runs at the next start. On time to the second,
         // so the machines that run parts of one schedule start in the same minute, which names
         // their run group.
         "Persistent=true\n"
         "AccuracySec=1s\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

// An OnCalendar that whenFromOnCalendar cannot read is kept as its raw text. A missing OnCalendar
// leaves when empty, and an ExecStart that does not parse leaves args empty; neither fails the
// entry.
Entry entryFromUnits(std::string_view name, std::string_view service, std::string_view timer) {
  Entry entry;
  entry.name = std::string(name);
  if (const auto calendar = unitValue(timer, "OnCalendar")) {
    const auto when = whenFromOnCalendar(*calendar);
    entry.when = when ? whenText(*when) : *calendar;
  }
  if (const auto exec = unitValue(service, "ExecStart")) {
    if (const auto args = parseExecStart(*exec)) entry.args = *args;
  }
  return entry;
}

std::string cronLine(std::string_view name, const When& when,
                     const std::vector<std::string>& args) {
  std::string line;
  switch (when.every) {
    case When::Every::Hour:
      line = "0 * * * *";
      break;
    case When::Every::Day:
      // to_string does not pad, so 07:05 daily becomes "5 7 * * *"; the reader's number takes one
      // or two digits.
      line = std::to_string(when.minute) + " " + std::to_string(when.hour) + " * * *";
      break;
    case When::Every::Week:
      line = std::to_string(when.minute) + " " + std::to_string(when.hour) + " * * " +
             std::to_string((when.weekday + 1) % 7);
      break;
  }
  // Example: nightly, hourly, with args {"/bin/x"}, gives "0 * * * * VELTOR_SCHEDULE=nightly
  // '/bin/x' # veltor-schedule:nightly". The blank before the tag is what entryFromCronLine
  // requires.
  line += " " + std::string(kScheduleVariable) + "=" + std::string(name);
  for (const std::string& arg : args) line += " " + cronWord(arg);
  line += " ";
  line += kCronTag;
  line += name;
  return line;
}

std::optional<Entry> entryFromCronLine(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t tag = line.rfind(kCronTag);
  // The last occurrence of the tag is taken, and it must follow a blank; a name that validName
  // rejects makes the line no schedule.
  if (tag == std::string_view::npos || tag == 0 || line[tag - 1] != ' ') return std::nullopt;
  const std::string_view name = line.substr(tag + kCronTag.size());
  if (!validName(name)) return std::nullopt;
  Entry entry;
  entry.name = std::string(name);
  std::string_view rest = line.substr(0, tag);
  std::vector<std::string> fields;
  // Each of the five fields must end in a blank or a tab. The text before the tag always ends in a
  // blank, so only a line with fewer than five fields gives nullopt here.
  while (fields.size() < 5) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    const std::size_t end = rest.find_first_of(" \t");
    if (end == std::string_view::npos) return std::nullopt;
    fields.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (const auto when = whenFromCronFields(fields)) {
    entry.when = whenText(*when);
  } else {
    // A time in none of the three forms is kept as the five fields joined by single blanks.
    entry.when = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4];
  }
  // An open quote leaves args empty but still returns the entry, so the line is listed and
  // runRemove still matches it by name.
  if (auto words = cronWords(rest)) {
    // The run's mark of its schedule is no word of the command.
    if (!words->empty() && words->front().starts_with(std::string(kScheduleVariable) + "="))
      words->erase(words->begin());
    entry.args = std::move(*words);
  }
  return entry;
}

// Unlike cronWord, there is no '%' escape, because this text is only read. Any word that is not
// plain goes in single quotes, with each quote inside written as '\''.
std::string displayCommand(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += ' ';
    if (plainWord(arg)) {
      text += arg;
      continue;
    }
    text += '\'';
    for (char c : arg) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += '\'';
  }
  return text;
}

}  // namespace veltor::schedule
