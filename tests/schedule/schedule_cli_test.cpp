// veltor-cli schedule against a fake systemctl and a fake crontab on PATH: the units and the
// crontab it writes, the commands it calls, list and remove, and the refusals. Hostile arguments
// go through a real shell the way cron hands them to it and must arrive as themselves.

#include "app/features.h"
#include "cli_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using testing::runCli;
using testing::tabFields;

// Tests run the CLI's schedule command in the same process, with PATH pointing first at
// shell-script fakes of systemctl and crontab. Each fake writes one line per call to a calls file
// in the per-test temp folder. Marker files in that folder change what a fake does: no-systemd,
// fail-enable and crontab-broken. The fixture builds the folder and swaps PATH, HOME and
// XDG_CONFIG_HOME, then puts them back in TearDown. The tests check the unit files and crontab
// text written, the order of the fakes' calls, the list output and the refusals; cronCommand
// copies cron's '%' handling so a crontab line can be replayed through /bin/sh.
std::string readFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the file is complete before a later
// line reads it or a fake script is run.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What cron hands the shell (as cron does): "\%" becomes '%', an unescaped '%' ends the command.
std::string cronCommand(const std::string& text) {
  std::string out;
  bool escaped = false;
  // Walks the line once; an escaped flag carries a backslash over to the next character. "a\%b"
  // gives "a%b", "\n" keeps both characters, and "100%" gives "100".
  for (char c : text) {
    if (escaped) {
      if (c == '%') {
        // The backslash was already appended on the previous pass, so it is overwritten with '%'
        // rather than kept beside it.
        out.back() = '%';
      } else {
        out += c;
      }
      escaped = false;
      continue;
    }
    if (c == '%') break;
    // The backslash is still appended, so a backslash before anything other than '%' reaches the
    // shell unchanged.
    if (c == '\\') escaped = true;
    out += c;
  }
  return out;
}

class ScheduleCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the string's own buffer must be writable; it gets
    // the folder's real name.
    std::string pattern = (fs::temp_directory_path() / "veltor-schedule-XXXXXX").string();
    // An ASSERT in SetUp ends the test before any environment variable has been changed, so
    // TearDown has nothing to restore.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    fs::create_directories(m_dir / "bin");
    fs::create_directories(m_dir / "data");
    fs::create_directories(m_dir / "home");
    // Succeeds silently by default. With no-systemd every call fails the way it does without a
    // user bus. With fail-enable only calls whose second argument is enable fail, e.g. "--user
    // enable --now x.timer".
    writeScript("systemctl", R"(
if [ -e "$D/no-systemd" ]; then
  echo 'Failed to connect to bus: No medium found' >&2; exit 1
fi
if [ -e "$D/fail-enable" ] && [ "$2" = enable ]; then
  echo 'Failed to enable unit: Access denied' >&2; exit 1
fi
)");
    // "-l" prints crontab.txt. It fails with "no crontab" when that file is absent, or with a
    // spool error when crontab-broken exists. "-" stores standard input as the new crontab; any
    // other argument is only logged.
    writeScript("crontab", R"(
case "$1" in
-l)
  if [ -e "$D/crontab-broken" ]; then echo 'crontab: cannot open spool' >&2; exit 1; fi
  if [ -e "$D/crontab.txt" ]; then cat "$D/crontab.txt"
  else echo 'no crontab for tester' >&2; exit 1; fi;;
-) cat > "$D/crontab.txt";;
esac
)");
    // Unset variables are saved as nullopt so TearDown can unset them again instead of setting
    // them to an empty value.
    for (const char* name : {"PATH", "HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("PATH", (m_dir / "bin").string().append(":/usr/bin:/bin").c_str(), 1);
    ::setenv("HOME", (m_dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
  }

  void TearDown() override {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // Removes the fakes, units, crontab and calls file together, so no test sees another's files.
    fs::remove_all(m_dir);
  }

  // A fake PROGRAM: each call is one line of the calls file (the program, then each argument in
  // brackets), then BODY, with D the test's folder.
  void writeScript(const std::string& program, const std::string& body) {
    // Logging comes before BODY, so a call that then fails is still recorded. A call gives a line
    // like "systemctl[--user][enable][--now][veltor-morning.timer]".
    const fs::path path = m_dir / "bin" / program;
    writeFile(path, "#!/bin/sh\nD='" + m_dir.string() + "'\nprintf '" + program +
                        "' >> \"$D/calls\"\n"
                        "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$D/calls\"; done\n"
                        "echo >> \"$D/calls\"\n" +
                        body);
    // owner_all sets the mode to rwx for the owner alone, which makes the script executable.
    fs::permissions(path, fs::perms::owner_all);
  }

  // Every run gets the same --data-dir, which is why head() expects it in each scheduled command
  // line.
  testing::CliResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data-dir", (m_dir / "data").string()});
    return runCli(app::cliCommands(), args);
  }

  // A missing calls file reads as empty, giving no lines; tests that need "never called" check
  // that the file does not exist.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream stream(readFile(m_dir / "calls"));
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  // Follows the XDG_CONFIG_HOME set in SetUp; a test that unsets it looks under HOME instead.
  fs::path unitDir() const { return m_dir / "config" / "systemd" / "user"; }
  std::string crontab() const { return readFile(m_dir / "crontab.txt"); }
  // An empty marker is enough; the fake only tests that the file exists.
  void noSystemd() const { writeFile(m_dir / "no-systemd", ""); }

  // The head every scheduled command line starts with: this program and the data folder.
  std::vector<std::string> head() const {
    // /proc/self/exe is the running test binary, because runCli runs the CLI in this process. This
    // path works on Linux only.
    return {fs::read_symlink("/proc/self/exe").string(), "--data-dir", (m_dir / "data").string()};
  }

  fs::path m_dir;
  // Each pair holds a variable's name and its value before SetUp, or nullopt if it was unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(ScheduleCliTest, AddWritesTheUnitsAndEnablesTheTimer) {
  const auto added = cli(
      {"schedule", "add", "morning", "--daily", "07:30", "--", "site", "example.com", "--save"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "morning\tdaily 07:30\tsite example.com --save\tsystemd\n");

  // Each word of the head and the command is double-quoted and followed by one space, and the line
  // ends after the last quoted word.
  std::string exec = "ExecStart=";
  for (const std::string& word : head()) exec += "\"" + word + "\" ";
  exec += "\"site\" \"example.com\" \"--save\"\n";
  const std::string service = readFile(unitDir() / "veltor-morning.service");
  EXPECT_NE(service.find("[Service]\nType=oneshot\n" + exec), std::string::npos) << service;
  const std::string timer = readFile(unitDir() / "veltor-morning.timer");
  EXPECT_NE(timer.find("[Timer]\nOnCalendar=*-*-* 07:30:00\nPersistent=true\n"), std::string::npos)
      << timer;
  EXPECT_NE(timer.find("[Install]\nWantedBy=timers.target\n"), std::string::npos) << timer;

  // First a show-environment probe, then a crontab read, then daemon-reload after the units are
  // written, then enable. The crontab is read but never written.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "systemctl[--user][show-environment]",
                         "crontab[-l]",
                         "systemctl[--user][daemon-reload]",
                         "systemctl[--user][enable][--now][veltor-morning.timer]",
                     }));
  EXPECT_FALSE(fs::exists(m_dir / "crontab.txt"));

  const auto list = cli({"--json", "schedule", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "{\"name\":\"morning\",\"when\":\"daily 07:30\",\"command\":\"site example.com "
            "--save\",\"kind\":\"systemd\"}\n");
}

TEST_F(ScheduleCliTest, UnitsGoUnderHomeWithoutXdgConfigHome) {
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(cli({"schedule", "add", "n", "--hourly", "--", "site", "a.com"}).status, 0);
  EXPECT_TRUE(fs::exists(m_dir / "home/.config/systemd/user/veltor-n.timer"));
  EXPECT_TRUE(fs::exists(m_dir / "home/.config/systemd/user/veltor-n.service"));
}

TEST_F(ScheduleCliTest, EachTimeBecomesItsCalendarAndItsCronFields) {
  struct Case {
    std::vector<std::string> when;
    std::string text;
    std::string calendar;
    std::string cron;
  };
  // Times are normalized before display. "7:05" becomes "daily 07:05", and cron puts the minute
  // first ("5 7 * * *"). Day names are taken in any case, spelled out, or joined with the time in
  // one argument ("Monday 06:00"). Sunday is 0 in cron.
  const std::vector<Case> cases = {
      {{"--hourly"}, "hourly", "*-*-* *:00:00", "0 * * * *"},
      {{"--daily", "7:05"}, "daily 07:05", "*-*-* 07:05:00", "5 7 * * *"},
      {{"--daily", "00:00"}, "daily 00:00", "*-*-* 00:00:00", "0 0 * * *"},
      {{"--weekly", "sun", "23:59"}, "weekly Sun 23:59", "Sun *-*-* 23:59:00", "59 23 * * 0"},
      {{"--weekly", "Monday 06:00"}, "weekly Mon 06:00", "Mon *-*-* 06:00:00", "0 6 * * 1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "s" + std::to_string(++n);
    std::vector<std::string> args{"schedule", "add", name};
    args.insert(args.end(), c.when.begin(), c.when.end());
    args.insert(args.end(), {"--", "site", "a.com"});
    const auto added = cli(args);
    ASSERT_EQ(added.status, 0) << c.text << ": " << added.err;
    EXPECT_NE(readFile(unitDir() / ("veltor-" + name + ".timer"))
                  .find("\nOnCalendar=" + c.calendar + "\n"),
              std::string::npos)
        << c.text;
  }
  // From here on every systemctl call fails, so the same cases, named c1 to c5, go to the crontab.
  noSystemd();
  n = 0;
  for (const Case& c : cases) {
    const std::string name = "c" + std::to_string(++n);
    std::vector<std::string> args{"schedule", "add", name};
    args.insert(args.end(), c.when.begin(), c.when.end());
    args.insert(args.end(), {"--", "site", "a.com"});
    ASSERT_EQ(cli(args).status, 0) << c.text;
    // After the five time fields comes the schedule's mark, then the command's first word opened
    // by a single quote.
    EXPECT_NE(crontab().find(c.cron + " VELTOR_SCHEDULE=" + name + " '"), std::string::npos)
        << c.text << "\n"
        << crontab();
  }
  const auto list = cli({"schedule", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // Every systemd schedule is listed before every cron one, each group in the order the schedules
  // were added.
  ASSERT_EQ(list.lines().size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(tabFields(list.lines()[i]),
              (std::vector<std::string>{"s" + std::to_string(i + 1), cases[i].text, "site a.com",
                                        "systemd"}));
    EXPECT_EQ(tabFields(list.lines()[cases.size() + i]),
              (std::vector<std::string>{"c" + std::to_string(i + 1), cases[i].text, "site a.com",
                                        "cron"}));
  }
}

// The timer runs from the home folder: the files a schedule names as typed (relative to where it
// was added), and the --cookies file of the add, are written down as absolute paths. Other
// values, and "-" for standard input, stay as typed.
TEST_F(ScheduleCliTest, FileArgumentsAndTheCookieFileBecomeAbsolute) {
  const fs::path work = m_dir / "work";
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  fs::current_path(work);
  // --cookies comes before "schedule", so it is a global option of the add; it is stored in front
  // of the command as an absolute path.
  const auto added =
      cli({"--cookies", "c.txt", "schedule", "add", "r1", "--daily", "07:30", "--", "rank",
           "--domains", "domains.txt", "--keywords=../kw.txt", "--engines", "bd"});
  const auto pr = cli({"schedule", "add", "p1", "--hourly", "--", "pr", "lists/pr.txt",
                       "--no-truth", "--cookies", "other.txt"});
  const auto site = cli({"schedule", "add", "s1", "--hourly", "--", "site", "example.com"});
  // Restored before any ASSERT can return early, so the process never keeps a working folder that
  // TearDown deletes.
  fs::current_path(before);
  ASSERT_EQ(added.status, 0) << added.err;
  ASSERT_EQ(pr.status, 0) << pr.err;
  ASSERT_EQ(site.status, 0) << site.err;

  const auto execOf = [&](const std::string& name) {
    const std::string service = readFile(unitDir() / ("veltor-" + name + ".service"));
    const std::size_t exec = service.find("ExecStart=");
    // Returns the ExecStart line without its newline, so a whole line can be compared with
    // EXPECT_EQ.
    return service.substr(exec, service.find('\n', exec) - exec);
  };
  std::string exec = "ExecStart=";
  for (const std::string& word : head()) exec += "\"" + word + "\" ";
  // "../kw.txt" inside "--keywords=" is resolved and normalized to m_dir/kw.txt. "bd" and
  // "example.com" are not files and stay as typed.
  EXPECT_EQ(execOf("r1"), exec + "\"--cookies\" \"" + (work / "c.txt").string() +
                              "\" \"rank\" \"--domains\" \"" + (work / "domains.txt").string() +
                              "\" \"--keywords=" + (m_dir / "kw.txt").string() +
                              "\" \"--engines\" \"bd\"");
  EXPECT_EQ(execOf("p1"), exec + "\"pr\" \"" + (work / "lists/pr.txt").string() +
                              "\" \"--no-truth\" \"--cookies\" \"" + (work / "other.txt").string() +
                              "\"");
  EXPECT_EQ(execOf("s1"), exec + "\"site\" \"example.com\"");
  // The add's own output already shows the absolute paths, not the words as typed.
  EXPECT_NE(added.out.find("--cookies " + (work / "c.txt").string() + " rank --domains " +
                           (work / "domains.txt").string()),
            std::string::npos)
      << added.out;
}

TEST_F(ScheduleCliTest, RefusesBadInputWithoutTouchingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // One character over the 1-to-64 limit that the message names.
  const std::string tooLong(65, 'a');
  const std::vector<Case> cases = {
      {{"add", "a/b", "--daily", "07:00", "--", "site", "a.com"}, "may hold only letters"},
      {{"add", "..", "--daily", "07:00", "--", "site", "a.com"}, "may hold only letters"},
      {{"add", tooLong, "--daily", "07:00", "--", "site", "a.com"}, "1 to 64"},
      {{"add", "n", "--daily", "24:00", "--", "site", "a.com"}, "--daily takes a time HH:MM"},
      {{"add", "n", "--daily", "7:5", "--", "site", "a.com"}, "not '7:5'"},
      {{"add", "n", "--daily", "07:60", "--", "site", "a.com"}, "not '07:60'"},
      {{"add", "n", "--weekly", "Someday", "07:00", "--", "site", "a.com"}, "takes a day"},
      {{"add", "n", "--weekly", "Mon", "--", "site", "a.com"}, "--weekly DAY takes a time"},
      {{"add", "n", "--", "site", "a.com"}, "one of --daily"},
      {{"add", "n", "--hourly", "--daily", "07:00", "--", "site"}, "one of --daily"},
      {{"add", "n", "--hourly"}, "needs the command"},
      {{"add", "n", "--hourly", "--", "rm", "-rf"}, "'rm' is no command of veltor-cli"},
      {{"add", "n", "--hourly", "--", "schedule", "list"}, "no command of veltor-cli"},
      {{"add", "n", "--hourly", "--", "site", "--data-dir", "/x"}, "give --data-dir before"},
      // What the command itself would refuse at its first run.
      {{"add", "n", "--hourly", "--", "site", "--group"},
       "would not run: command 'site' takes no option '--group' (veltor-cli site DOMAIN"},
      {{"add", "n", "--hourly", "--", "site"}, "would not run: too few arguments"},
      {{"add", "n", "--hourly", "--", "site", "a.com", "b.com"}, "too many arguments"},
      {{"add", "n", "--hourly", "--", "rank", "--domains"}, "option '--domains' needs FILE"},
      {{"add", "n", "--hourly", "--", "site", "a.com", "--save=1"}, "'--save' takes no value"},
      {{"add", "n", "--hourly", "--", "site", "a.com\nb.com"}, "argument 2 of the command holds"},
      {{"add", "n", "--hourly", "--", "site", "a\rb"}, "control character"},
      {{"add", "n", "--hourly", "--", "site", "\xff"}, "not UTF-8"},
      {{"remove", "a;b"}, "may hold only letters"},
      {{"list", "--hourly"}, "belong to schedule add"},
      {{"move", "n"}, "'add', 'list' or 'remove'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"schedule"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = cli(args);
    // Bad input exits with 2, unlike failures at run time, which exit with 1, and prints nothing
    // on standard output.
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
  // No fake ever ran, so the calls file was never created; refusals happen before any probe.
  EXPECT_FALSE(fs::exists(m_dir / "calls"));
  EXPECT_FALSE(fs::exists(unitDir()));
}

TEST_F(ScheduleCliTest, HostileArgumentsArriveAsThemselves) {
  // Holds shell and systemd specials, an empty word, "-", non-ASCII text and a literal
  // backslash-n.
  const std::vector<std::string> hostile = {
      "a.com; rm -rf ~", "$HOME",  "${HOME}", "$$",   "100%",  "%%d",   "it's",
      "say \"hi\"",      "back\\", "a\\%b",   "`id`", "$(id)", "# not", ";",
      "two  blanks ",    "关键词", "\\\"%'$", "*",    "",      "-",     "\\n"};
  // Words a command takes as they are: the kept pages' names of services reparse.
  std::vector<std::string> args{"schedule", "add", "evil",     "--daily",
                                "03:00",    "--",  "services", "reparse"};
  args.insert(args.end(), hostile.begin(), hostile.end());
  std::vector<std::string> expected = head();
  expected.insert(expected.end(), {"services", "reparse"});
  expected.insert(expected.end(), hostile.begin(), hostile.end());

  // systemd: each word quoted, '%' and '$' doubled, '"' and '\' escaped.
  ASSERT_EQ(cli(args).status, 0);
  std::string service = readFile(unitDir() / "veltor-evil.service");
  const std::size_t exec = service.find("\nExecStart=");
  // Cut from "\nExecStart=" to the next newline, with a space added, so each quoted word, the last
  // one too, can be searched with a blank on each side.
  service = service.substr(exec, service.find('\n', exec + 1) - exec) + " ";
  // Worked values: "100%" becomes "100%%", "$$" becomes "$$$$", and "a\%b" becomes "a\\%%b". "\"\"
  // \"-\"" checks that the empty word is kept ahead of "-".
  for (const char* word :
       {"\"a.com; rm -rf ~\"", "\"$$HOME\"", "\"$${HOME}\"", "\"$$$$\"", "\"100%%\"", "\"%%%%d\"",
        "\"it's\"", "\"say \\\"hi\\\"\"", "\"back\\\\\"", "\"a\\\\%%b\"", "\";\"",
        "\"\\\\\\\"%%'$$\"", "\"\" \"-\"", "\"\\\\n\""})
    EXPECT_NE(service.find(" " + std::string(word) + " "), std::string::npos) << word;
  // Kept to be compared later with what the cron schedule of the same arguments lists.
  const auto systemdList = cli({"--json", "schedule", "list"});
  ASSERT_EQ(systemdList.status, 0) << systemdList.err;
  // Frees the name, since an add under a name that exists is refused.
  ASSERT_EQ(cli({"schedule", "remove", "evil"}).status, 0);

  // cron: the line through cron's '%' rule and a real shell gives back every argument.
  noSystemd();
  ASSERT_EQ(cli(args).status, 0);
  std::string line = crontab();
  // rfind with position 0 tests only whether the text starts with the prefix.
  ASSERT_EQ(line.rfind("0 3 * * * ", 0), 0u) << line;
  line = line.substr(std::string("0 3 * * * ").size());
  // The run's mark of its schedule, then the command.
  ASSERT_EQ(line.rfind("VELTOR_SCHEDULE=evil ", 0), 0u) << line;
  line = line.substr(std::string("VELTOR_SCHEDULE=evil ").size());
  ASSERT_EQ(line.back(), '\n');
  line.pop_back();
  // "set --" lets the shell split the text into positional parameters the way cron's shell would;
  // printf ends each one with NUL, so empty words and blanks stay apart.
  writeFile(m_dir / "run.sh", "set -- " + cronCommand(line) + "\nprintf '%s\\0' \"$@\"\n");
  FILE* shell = ::popen(("/bin/sh " + (m_dir / "run.sh").string()).c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string printed;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
    printed.append(buffer, got);
  // A status of 0 means the shell parsed the line without a syntax error.
  ASSERT_EQ(::pclose(shell), 0);
  std::vector<std::string> arrived;
  // Every word ends with a NUL, so the split yields no extra empty word at the end.
  for (std::size_t start = 0, end; (end = printed.find('\0', start)) != std::string::npos;
       start = end + 1)
    arrived.push_back(printed.substr(start, end - start));
  EXPECT_EQ(arrived, expected);

  // Both kinds read back the same command.
  const auto cronList = cli({"--json", "schedule", "list"});
  ASSERT_EQ(cronList.status, 0) << cronList.err;
  // Only "kind" differs between the two listings; name, time and command must match character for
  // character.
  EXPECT_EQ(cronList.out.substr(0, cronList.out.find("\"kind\"")),
            systemdList.out.substr(0, systemdList.out.find("\"kind\"")));
  // In text output, words that need quoting are shown in single quotes.
  EXPECT_NE(cronList.out.find("'a.com; rm -rf ~' '$HOME'"), std::string::npos) << cronList.out;
}

TEST_F(ScheduleCliTest, WithoutUserSystemdACrontabLineKeepsTheUsersLines) {
  // The user's lines include a MAILTO setting, a comment and a '%' so a rewrite that changes any
  // of them shows.
  const std::string own = "MAILTO=me@example.com\n# my backup\n15 2 * * * /usr/bin/backup %x\n";
  writeFile(m_dir / "crontab.txt", own);
  ASSERT_EQ(cli({"schedule", "add", "sys", "--daily", "06:00", "--", "site", "a.com"}).status, 0);
  noSystemd();
  const auto added = cli({"schedule", "add", "night", "--daily", "23:15", "--", "site", "b.com"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "night\tdaily 23:15\tsite b.com\tcron\n");
  // The line is built from the five fields, the schedule mark, each word single-quoted, and a
  // trailing "# veltor-schedule:NAME" comment.
  std::string line = "15 23 * * * VELTOR_SCHEDULE=night";
  for (const std::string& word : head()) line += " '" + word + "'";
  line += " 'site' 'b.com' # veltor-schedule:night\n";
  EXPECT_EQ(crontab(), own + line);

  const auto list = cli({"schedule", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "sys\tdaily 06:00\tsite a.com\tsystemd\nnight\tdaily 23:15\tsite b.com\tcron\n");

  // A name taken by either kind is refused.
  for (const char* name : {"sys", "night"}) {
    const auto again = cli({"schedule", "add", name, "--hourly", "--", "site", "c.com"});
    // A name taken is a failure of status 1 at run time, not a bad-input status of 2, whichever
    // kind holds the name.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists; remove it first"), std::string::npos) << again.err;
  }

  fs::remove(m_dir / "calls");
  ASSERT_EQ(cli({"schedule", "remove", "night"}).status, 0);
  // Removing the cron schedule drops only its own line; the user's text stays byte for byte.
  EXPECT_EQ(crontab(), own);
  // Without a user systemd the units' files still go.
  ASSERT_EQ(cli({"schedule", "remove", "sys"}).status, 0);
  EXPECT_FALSE(fs::exists(unitDir() / "veltor-sys.timer"));
  EXPECT_FALSE(fs::exists(unitDir() / "veltor-sys.service"));
  EXPECT_EQ(crontab(), own);

  // A name no longer held by either kind fails with status 1.
  const auto gone = cli({"schedule", "remove", "night"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("no schedule named night"), std::string::npos) << gone.err;
}

TEST_F(ScheduleCliTest, RemoveDisablesTheTimerAndDropsItsFiles) {
  ASSERT_EQ(cli({"schedule", "add", "n", "--hourly", "--", "site", "a.com"}).status, 0);
  // The fake systemctl creates no wants link, so the link enable would leave is made by hand; the
  // check below shows remove deletes it.
  fs::create_directories(unitDir() / "timers.target.wants");
  fs::create_symlink(unitDir() / "veltor-n.timer",
                     unitDir() / "timers.target.wants/veltor-n.timer");
  // Clears the log so only the calls made by remove are compared.
  fs::remove(m_dir / "calls");
  const auto removed = cli({"schedule", "remove", "n"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  // The timer is disabled before its files go, and daemon-reload follows the deletion; the crontab
  // is read last.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "systemctl[--user][show-environment]",
                         "systemctl[--user][disable][--now][veltor-n.timer]",
                         "systemctl[--user][daemon-reload]",
                         "crontab[-l]",
                     }));
  EXPECT_TRUE(fs::is_empty(unitDir() / "timers.target.wants"));
  EXPECT_FALSE(fs::exists(unitDir() / "veltor-n.timer"));
  EXPECT_FALSE(fs::exists(unitDir() / "veltor-n.service"));
  // With both unit files gone, nothing is listed and the output is empty.
  EXPECT_EQ(cli({"schedule", "list"}).out, "");
}

TEST_F(ScheduleCliTest, FailuresOfSystemctlAndCrontabLeaveNothingHalfDone) {
  // A timer that cannot be enabled leaves no units behind.
  writeFile(m_dir / "fail-enable", "");
  const auto refused = cli({"schedule", "add", "n", "--hourly", "--", "site", "a.com"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("systemctl --user enable --now veltor-n.timer failed: Failed to "
                             "enable unit: Access denied"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(refused.out.empty());
  EXPECT_FALSE(fs::exists(unitDir() / "veltor-n.timer"));
  EXPECT_FALSE(fs::exists(unitDir() / "veltor-n.service"));
  // After a failed enable, the units are deleted and systemd is reloaded once more, so the last
  // call is daemon-reload.
  EXPECT_EQ(calls().back(), "systemctl[--user][daemon-reload]");

  // A crontab that cannot be read is not taken for an empty one: writing would lose the user's
  // lines.
  noSystemd();
  writeFile(m_dir / "crontab.txt", "0 1 * * * keep-me\n");
  writeFile(m_dir / "crontab-broken", "");
  const auto unread = cli({"schedule", "add", "n", "--hourly", "--", "site", "a.com"});
  EXPECT_EQ(unread.status, 1);
  EXPECT_NE(unread.err.find("the crontab could not be read: crontab: cannot open spool"),
            std::string::npos)
      << unread.err;
  EXPECT_EQ(crontab(), "0 1 * * * keep-me\n");
  // List fails too while the crontab cannot be read, instead of showing an empty result.
  EXPECT_EQ(cli({"schedule", "list"}).status, 1);
}

}  // namespace
}  // namespace veltor
