// veltor-cli schedule: add, list and remove runs of veltor-cli at set times. A schedule is a pair
// of systemd user units (veltor-NAME.timer and .service) where a user systemd answers, otherwise
// a tagged line of the user's crontab. systemctl and crontab are run with an argument vector,
// never through a shell, and the scheduled command is quoted for the unit file or the line so
// that every argument arrives as the user typed it.

#include "schedule/schedule_cli.h"

#include "platform/charset.h"
#include "platform/safe_file.h"
#include "schedule/schedule.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>

namespace veltor::schedule {
namespace {

namespace fs = std::filesystem;

// systemctl and crontab answer at once; one that hangs (a bus that does not reply) is given up.
constexpr std::chrono::seconds kProgramTimeout{60};

// PROGRAM's path on PATH; nullopt when no directory of PATH holds it.
std::optional<fs::path> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty() || dir.front() != '/') continue;  // a relative entry depends on where we are
    const fs::path candidate = fs::path(dir) / program;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

struct Ran {
  bool started = false;
  int status = -1;  // the exit status; -1 when killed or not started
  std::string out;
  std::string err;
  std::string problem;  // why it did not run to its end
};

// Runs PROGRAM with ARGS (no shell), INPUT on its standard input; what it printed and its status.
Ran runProgram(const fs::path& program, const std::vector<std::string>& args,
               std::string_view input = {}) {
  Ran ran;
  // Standard input from an anonymous file, so a program that does not read it costs no SIGPIPE.
  const int in = ::memfd_create("veltor-input", MFD_CLOEXEC);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  const auto closeAll = [&] {
    for (int fd : {in, out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
  };
  if (in < 0 || writeWhole(in, input) != 0 || ::lseek(in, 0, SEEK_SET) != 0 ||
      ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ran.problem =
        std::string("could not start ") + program.filename().string() + ": " + std::strerror(errno);
    closeAll();
    return ran;
  }
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ran.problem =
        std::string("could not start ") + program.filename().string() + ": " + std::strerror(errno);
    closeAll();
    return ran;
  }
  ran.started = true;
  ::close(in);
  ::close(out[1]);
  ::close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&ran.out, &ran.err};
  int open = 2;
  const auto deadline = std::chrono::steady_clock::now() + kProgramTimeout;
  bool timedOut = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        into[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  for (pollfd& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    ran.problem = program.filename().string() + " did not answer within " +
                  std::to_string(kProgramTimeout.count()) + " s";
  } else if (WIFEXITED(status)) {
    ran.status = WEXITSTATUS(status);
    if (ran.status == 127 && ran.out.empty() && ran.err.empty())
      ran.problem = "could not run " + program.string();
  } else {
    ran.problem =
        program.filename().string() + " ended by signal " + std::to_string(WTERMSIG(status));
  }
  return ran;
}

// What a program said of its failure, on one line.
std::string firstLine(const Ran& ran) {
  if (!ran.problem.empty()) return ran.problem;
  std::string text = ran.err.empty() ? ran.out : ran.err;
  text = text.substr(0, text.find('\n'));
  if (text.empty()) text = "exit status " + std::to_string(ran.status);
  return text;
}

// Where systemd reads a user's units: $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
std::optional<fs::path> unitFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return fs::path(config) / "systemd" / "user";
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') {
    const passwd* entry = ::getpwuid(::getuid());
    home = entry ? entry->pw_dir : nullptr;
  }
  if (!home || *home != '/') return std::nullopt;
  return fs::path(home) / ".config" / "systemd" / "user";
}

std::optional<std::string> readText(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// Writes TEXT to PATH whole or not at all; empty, or why it was refused.
std::string writeUnit(const fs::path& path, std::string_view text) {
  fs::path temporary;
  const int fd = createTemporaryBeside(path, temporary);
  if (fd < 0) return writeRefusalMessage(path, errno);
  if (const int error = writeWhole(fd, text); error != 0) {
    ::close(fd);
    fs::remove(temporary);
    return writeRefusalMessage(path, error);
  }
  if (const int error = replaceWithTemporary(fd, temporary, path); error != 0)
    return writeRefusalMessage(path, error);
  return {};
}

class Schedules final {
 public:
  explicit Schedules(cli::Context& context) : m_context(context) {}

  // Whether a user systemd runs: systemctl is on PATH and its user manager answers.
  bool systemdAnswers() {
    if (!m_systemdAnswers) {
      m_systemctl = findOnPath("systemctl");
      m_systemdAnswers =
          m_systemctl && runProgram(*m_systemctl, {"--user", "show-environment"}).status == 0;
    }
    return *m_systemdAnswers;
  }

  std::optional<fs::path> crontab() {
    if (!m_crontabLooked) {
      m_crontab = findOnPath("crontab");
      m_crontabLooked = true;
    }
    return m_crontab;
  }

  // The user's crontab, "" when there is none; nullopt after telling why it could not be read.
  std::optional<std::string> readCrontab() {
    const Ran ran = runProgram(*crontab(), {"-l"});
    if (ran.status == 0) return ran.out;
    // Every cron says so when the user has no table yet; any other failure must not be taken for
    // an empty table, or writing ours would wipe the user's lines.
    if (ran.problem.empty() && ran.err.find("no crontab") != std::string::npos) return "";
    m_context.fail("the crontab could not be read: " + firstLine(ran));
    return std::nullopt;
  }

  bool writeCrontab(const std::string& text) {
    const Ran ran = runProgram(*crontab(), {"-"}, text);
    if (ran.status == 0) return true;
    m_context.fail("the crontab could not be written: " + firstLine(ran));
    return false;
  }

  // The schedules of the unit folder, by name.
  std::vector<Entry> systemdEntries() {
    std::vector<Entry> entries;
    const auto folder = unitFolder();
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error)) return entries;
    for (const fs::directory_entry& file : fs::directory_iterator(*folder, error)) {
      const std::string filename = file.path().filename().string();
      const std::string prefix = "veltor-";
      const std::string suffix = ".timer";
      if (filename.size() <= prefix.size() + suffix.size() || filename.rfind(prefix, 0) != 0 ||
          filename.compare(filename.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string name =
          filename.substr(prefix.size(), filename.size() - prefix.size() - suffix.size());
      if (!validName(name)) continue;
      const std::string timer = readText(file.path()).value_or("");
      const std::string service = readText(*folder / (unitName(name) + ".service")).value_or("");
      entries.push_back(entryFromUnits(name, service, timer));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
  }

  static std::vector<Entry> cronEntries(const std::string& table) {
    std::vector<Entry> entries;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
      if (auto entry = entryFromCronLine(line)) entries.push_back(std::move(*entry));
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
  }

  bool hasUnits(const std::string& name) {
    const auto folder = unitFolder();
    if (!folder) return false;
    std::error_code error;
    return fs::exists(*folder / (unitName(name) + ".timer"), error) ||
           fs::exists(*folder / (unitName(name) + ".service"), error);
  }

  // Runs systemctl --user ARGS; false after telling why it failed.
  bool systemctl(std::vector<std::string> args) {
    args.insert(args.begin(), "--user");
    const Ran ran = runProgram(*m_systemctl, args);
    if (ran.status == 0) return true;
    std::string words = "systemctl";
    for (const std::string& arg : args) words += " " + arg;
    m_context.fail(words + " failed: " + firstLine(ran));
    return false;
  }

  cli::Context& context() { return m_context; }

 private:
  cli::Context& m_context;
  std::optional<bool> m_systemdAnswers;
  std::optional<fs::path> m_systemctl;
  std::optional<fs::path> m_crontab;
  bool m_crontabLooked = false;
};

// The user's part of a scheduled command line: what follows the program and its --data-dir.
std::vector<std::string> userCommand(const std::vector<std::string>& args) {
  std::size_t skip = args.empty() ? 0 : 1;
  if (args.size() >= 3 && args[1] == "--data-dir") skip = 3;
  return {args.begin() + static_cast<std::ptrdiff_t>(skip), args.end()};
}

void printEntry(cli::Context& context, const Entry& entry, const char* kind) {
  context.out().record({{"name", entry.name},
                        {"when", utf8ToNarrow(entry.when)},
                        {"command", utf8ToNarrow(displayCommand(userCommand(entry.args)))},
                        {"kind", kind}});
}

// Where a command's arguments name files: its options that take a FILE, and the places among its
// positional arguments of those its synopsis calls FILE ("FILE [--no-truth]").
struct FileArguments {
  std::set<std::string> fileOptions;
  std::set<std::string> valueOptions;  // every option that takes a value
  std::set<std::size_t> filePlaces;
};
// What the schedule knows of each command it may run.
struct Schedulable {
  cli::Command command;
  FileArguments files;
};
using Known = std::map<std::string, Schedulable>;

FileArguments fileArgumentsOf(const cli::Command& command) {
  FileArguments out;
  for (const cli::Option& option : command.options) {
    if (option.valueName.empty()) continue;
    out.valueOptions.insert(option.name);
    if (option.valueName == "FILE") out.fileOptions.insert(option.name);
  }
  // The synopsis's positional words outside brackets; one with alternatives ("DOMAIN | --group")
  // names no place for sure, and its arguments stay as typed.
  std::istringstream words(command.synopsis);
  int depth = 0;
  std::size_t place = 0;
  bool takesValue = false;
  for (std::string word; words >> word;) {
    const bool opens = word.front() == '[';
    depth += static_cast<int>(std::count(word.begin(), word.end(), '['));
    const int closes = static_cast<int>(std::count(word.begin(), word.end(), ']'));
    const bool inside = depth > 0 || opens;
    depth -= closes;
    if (inside) continue;
    if (word == "|") return {out.fileOptions, out.valueOptions, {}};
    if (word.starts_with("--")) {
      takesValue = out.valueOptions.count(word) > 0;
      continue;
    }
    if (takesValue) {
      takesValue = false;
      continue;
    }
    if (word == "FILE") out.filePlaces.insert(place);
    ++place;
  }
  return out;
}

// ARG as a path from the folder the schedule is added in, so the timer (which runs elsewhere)
// reads the file the user meant. "-" (standard input) stays.
std::string absoluteArgument(const std::string& arg) {
  if (arg.empty() || arg == "-") return arg;
  std::error_code error;
  const fs::path path = fs::absolute(fs::path(arg), error);
  return error ? arg : path.lexically_normal().string();
}

// Makes the file arguments of the scheduled command REST (global options, then the command at
// AT and its arguments) absolute.
void makeFilesAbsolute(std::vector<std::string>& rest, std::size_t at, const FileArguments& files) {
  std::size_t place = 0;
  bool onlyPositional = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    std::string& arg = rest[i];
    if (i == at) continue;
    if (!onlyPositional && arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      if (i > at && files.filePlaces.count(place)) arg = absoluteArgument(arg);
      if (i > at) ++place;
      continue;
    }
    const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, eq);
    const bool isFile = name == "--cookies" || files.fileOptions.count(name) > 0;
    const bool takesValue = isFile || files.valueOptions.count(name) > 0;
    if (!takesValue) continue;
    if (eq != std::string::npos) {
      if (isFile) arg = name + "=" + absoluteArgument(arg.substr(eq + 1));
    } else if (i + 1 < rest.size()) {
      ++i;
      if (isFile) rest[i] = absoluteArgument(rest[i]);
    }
  }
}

bool hasCookiesOption(const std::vector<std::string>& rest) {
  for (const std::string& arg : rest) {
    if (arg == "--") return false;
    if (arg == "--cookies" || arg.starts_with("--cookies=")) return true;
  }
  return false;
}

int runAdd(cli::Context& context, const cli::Args& args, const Known& known) {
  std::vector<std::string> rest(args.positional().begin() + 1, args.positional().end());
  if (rest.empty()) return context.usage("schedule add needs a NAME");
  const std::string name = rest.front();
  rest.erase(rest.begin());
  if (!validName(name)) {
    return context.usage("schedule name '" + name +
                         "' may hold only letters, digits, '_' and '-' (1 to 64 of them)");
  }

  const auto daily = args.value("--daily");
  const auto weekly = args.value("--weekly");
  const bool hourly = args.flag("--hourly");
  if (int(daily.has_value()) + int(weekly.has_value()) + int(hourly) != 1)
    return context.usage("schedule add takes one of --daily HH:MM, --hourly, --weekly DAY HH:MM");
  When when;
  const std::string clockUsage = " takes a time HH:MM from 00:00 to 23:59, not '";
  if (hourly) {
    when.every = When::Every::Hour;
  } else if (daily) {
    const auto clock = parseClock(*daily);
    if (!clock) return context.usage("--daily" + clockUsage + *daily + "'");
    when = {When::Every::Day, 0, clock->first, clock->second};
  } else {
    // "--weekly Mon 07:30": the option holds the day and the time follows it, or both in one.
    std::string day = *weekly;
    std::string time;
    if (const std::size_t blank = day.find(' '); blank != std::string::npos) {
      time = day.substr(blank + 1);
      day.resize(blank);
    } else if (!rest.empty()) {
      time = rest.front();
      rest.erase(rest.begin());
    }
    const auto weekday = parseWeekday(day);
    if (!weekday) {
      return context.usage(
          "--weekly takes a day Mon Tue Wed Thu Fri Sat Sun (or its whole "
          "name), not '" +
          day + "'");
    }
    const auto clock = parseClock(time);
    if (!clock) return context.usage("--weekly DAY" + clockUsage + time + "'");
    when = {When::Every::Week, *weekday, clock->first, clock->second};
  }

  // --json and --yes may come before the command, as on any command line.
  std::size_t at = 0;
  while (at < rest.size() && (rest[at] == "--json" || rest[at] == "--yes")) ++at;
  if (at == rest.size()) return context.usage("schedule add needs the command to run after --");
  const auto scheduled = known.find(rest[at]);
  if (scheduled == known.end() || rest[at] == "schedule")
    return context.usage("'" + rest[at] + "' is no command of veltor-cli to schedule");
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == "--data-dir" || rest[i].rfind("--data-dir=", 0) == 0) {
      return context.usage(
          "a scheduled run uses this call's data folder; give --data-dir "
          "before 'schedule'");
    }
  }
  // Caught now rather than at the first run, when nobody reads what it says. The --json and
  // --yes before the command are the command's too.
  std::vector<std::string> words(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(at));
  words.insert(words.end(), rest.begin() + static_cast<std::ptrdiff_t>(at) + 1, rest.end());
  if (const std::string fault = cli::argumentsFault(scheduled->second.command, words);
      !fault.empty()) {
    const cli::Command& command = scheduled->second.command;
    return context.usage("the command to schedule would not run: " + fault + " (veltor-cli " +
                         command.name + " " + command.synopsis + ")");
  }
  // The timer runs from another folder (the home folder, or /): the files named as typed are
  // found from the folder the schedule is added in, and so is the --cookies file of this call.
  makeFilesAbsolute(rest, at, scheduled->second.files);
  if (context.cookieFile() && !hasCookiesOption(rest)) {
    rest.insert(rest.begin(), {"--cookies", absoluteArgument(context.cookieFile()->string())});
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (const std::string fault = argumentFault(rest[i]); !fault.empty()) {
      return context.usage("argument " + std::to_string(i + 1) + " of the command " + fault +
                           "; a scheduled command cannot carry it");
    }
  }

  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return context.fail("the path of veltor-cli could not be read: " + error.message());
  const fs::path dataDir = fs::absolute(context.dataDir(), error).lexically_normal();
  std::vector<std::string> command{self.string(), "--data-dir", dataDir.string()};
  for (std::string& arg : rest) command.push_back(std::move(arg));
  for (const std::string& fixed : {command[0], command[2]}) {
    if (const std::string fault = argumentFault(fixed); !fault.empty())
      return context.fail("the path " + fixed + " " + fault + "; it cannot be scheduled");
  }

  Schedules schedules(context);
  const std::string unit = unitName(name);
  const bool useSystemd = schedules.systemdAnswers();
  if (!useSystemd && !schedules.crontab()) {
    return context.fail(
        "no user systemd answers (systemctl --user) and no crontab is on PATH: nothing can run "
        "a schedule");
  }
  if (schedules.hasUnits(name))
    return context.fail("a schedule named " + name + " exists; remove it first");
  std::optional<std::string> table;
  if (schedules.crontab()) {
    table = schedules.readCrontab();
    if (!table) return cli::kFailed;
    for (const Entry& entry : Schedules::cronEntries(*table))
      if (entry.name == name)
        return context.fail("a schedule named " + name + " exists; remove it first");
  }

  const Entry added{name, whenText(when), command};
  if (useSystemd) {
    // systemd puts variables into the arguments of ExecStart but never into its program's path.
    if (command[0].find('$') != std::string::npos)
      return context.fail("the path " + command[0] + " holds '$', which a systemd unit cannot run");
    const auto folder = unitFolder();
    if (!folder) return context.fail("no home folder to keep the systemd user units in");
    fs::create_directories(*folder, error);
    if (error) {
      return context.fail("the folder " + folder->string() +
                          " could not be made: " + error.message());
    }
    const fs::path service = *folder / (unit + ".service");
    const fs::path timer = *folder / (unit + ".timer");
    const auto undo = [&] {
      std::error_code ignored;
      fs::remove(timer, ignored);
      fs::remove(service, ignored);
      schedules.systemctl({"daemon-reload"});
      return cli::kFailed;
    };
    std::string refused = writeUnit(service, serviceUnit(name, command));
    if (refused.empty()) refused = writeUnit(timer, timerUnit(name, when));
    if (!refused.empty()) {
      context.fail(refused);
      return undo();
    }
    if (!schedules.systemctl({"daemon-reload"}) ||
        !schedules.systemctl({"enable", "--now", unit + ".timer"}))
      return undo();
    printEntry(context, added, "systemd");
    return cli::kOk;
  }

  std::string text = *table;
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += cronLine(name, when, command) + "\n";
  if (!schedules.writeCrontab(text)) return cli::kFailed;
  printEntry(context, added, "cron");
  return cli::kOk;
}

int runList(cli::Context& context) {
  Schedules schedules(context);
  for (const Entry& entry : schedules.systemdEntries()) printEntry(context, entry, "systemd");
  if (!schedules.crontab()) return cli::kOk;
  const auto table = schedules.readCrontab();
  if (!table) return cli::kFailed;
  for (const Entry& entry : Schedules::cronEntries(*table)) printEntry(context, entry, "cron");
  return cli::kOk;
}

int runRemove(cli::Context& context, const cli::Args& args) {
  if (args.positional().size() != 2) return context.usage("schedule remove takes one NAME");
  const std::string& name = args.positional()[1];
  if (!validName(name)) {
    return context.usage("schedule name '" + name +
                         "' may hold only letters, digits, '_' and '-' (1 to 64 of them)");
  }
  Schedules schedules(context);
  bool found = false;
  if (schedules.hasUnits(name)) {
    found = true;
    const std::string unit = unitName(name);
    const bool answers = schedules.systemdAnswers();
    // A timer that cannot be disabled keeps running from the units systemd loaded; its files
    // stay so the user can try again.
    if (answers && !schedules.systemctl({"disable", "--now", unit + ".timer"})) return cli::kFailed;
    const fs::path folder = *unitFolder();
    std::error_code error;
    for (const fs::path& file : {folder / (unit + ".timer"), folder / (unit + ".service"),
                                 folder / "timers.target.wants" / (unit + ".timer")}) {
      if (!fs::remove(file, error) && error)
        return context.fail("could not remove " + file.string() + ": " + error.message());
    }
    if (answers && !schedules.systemctl({"daemon-reload"})) return cli::kFailed;
  }
  if (schedules.crontab()) {
    const auto table = schedules.readCrontab();
    if (!table) return cli::kFailed;
    std::string kept;
    bool dropped = false;
    std::istringstream lines(*table);
    for (std::string line; std::getline(lines, line);) {
      const auto entry = entryFromCronLine(line);
      if (entry && entry->name == name) {
        dropped = true;
        continue;
      }
      kept += line + "\n";
    }
    if (dropped) {
      found = true;
      if (!schedules.writeCrontab(kept)) return cli::kFailed;
    }
  }
  if (!found) return context.fail("no schedule named " + name);
  return cli::kOk;
}

constexpr const char* kHelp =
    "schedule add NAME --daily HH:MM -- COMMAND [ARGS]   (or --hourly, or --weekly DAY HH:MM)\n"
    "runs 'veltor-cli COMMAND ARGS' at that time, with this call's data folder (--data-dir or\n"
    "the program folder), so every scheduled run writes the same files and Veltor.db. Where a\n"
    "user systemd runs (systemctl --user answers) it is a timer and a service,\n"
    "veltor-NAME.timer and veltor-NAME.service in $XDG_CONFIG_HOME/systemd/user (else\n"
    "~/.config/systemd/user), enabled at once; a run missed while the machine was off runs at\n"
    "the next start. Elsewhere it is a line of the user's crontab ending in\n"
    "'# veltor-schedule:NAME'. NAME holds letters, digits, '_' and '-' (1 to 64); DAY is Mon\n"
    "Tue Wed Thu Fri Sat Sun (or the whole name); --hourly runs on the hour. Arguments arrive\n"
    "as typed (blanks, quotes, ';', '$', '%' included); a line end or another control\n"
    "character is refused. add prints the new schedule as list does.\n"
    "\n"
    "schedule list prints one line per schedule, by name, systemd ones first:\n"
    "  name     the schedule's NAME\n"
    "  when     \"hourly\", \"daily HH:MM\" or \"weekly DAY HH:MM\" (a unit or line edited by "
    "hand:\n"
    "           its own calendar or cron fields)\n"
    "  command  the veltor-cli command and arguments it runs, quoted as for a shell\n"
    "  kind     systemd or cron\n"
    "JSON keys: name when command kind.\n"
    "\n"
    "schedule remove NAME disables and removes the timer and service, or the crontab line.\n"
    "Exit 1 when systemctl or crontab fails (with what it said), when a schedule NAME already\n"
    "exists (add) or none does (remove), or when neither a user systemd nor crontab is there.\n";

}  // namespace

std::vector<cli::Command> cliCommands(const std::vector<cli::Command>& commands) {
  Known files;
  for (const cli::Command& command : commands)
    files[command.name] = {command, fileArgumentsOf(command)};
  auto run = [known = std::move(files)](cli::Context& context, const cli::Args& args) {
    const std::string& what = args.positional().front();
    if (what != "add" && (args.value("--daily") || args.value("--weekly") || args.flag("--hourly")))
      return context.usage("--daily, --hourly and --weekly belong to schedule add");
    if (what == "add") return runAdd(context, args, known);
    if (what == "list") {
      if (args.positional().size() != 1) return context.usage("schedule list takes no arguments");
      return runList(context);
    }
    if (what == "remove") return runRemove(context, args);
    return context.usage("schedule does 'add', 'list' or 'remove', not '" + what + "'");
  };
  return {{"schedule",
           "add NAME (--daily HH:MM | --hourly | --weekly DAY HH:MM) -- COMMAND [ARGS] | list | "
           "remove NAME",
           "run a veltor-cli command at set times (systemd user timer or crontab)",
           kHelp,
           {{"--daily", "HH:MM", "every day at HH:MM"},
            {"--hourly", "", "every hour on the hour"},
            {"--weekly", "DAY", "every week on DAY (Mon … Sun) at the HH:MM that follows"}},
           1,
           1000,
           true,
           run}};
}

}  // namespace veltor::schedule
