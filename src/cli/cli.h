#pragma once

// veltor-cli's command table: each feature declares its commands (name, synopsis, options, run
// function) beside its logic, and one runner parses the arguments, sets up the shared context and
// applies the conventions every command keeps:
//   --data-dir DIR, --cookies FILE and --json before or after the command; --help, COMMAND --help
//   and --version to standard output with exit 0; an unknown command or option, or a wrong number
//   of arguments, named on standard error with the short usage, exit 2; a run that could not do its
//   work exits 1 with the reason on standard error; data only on standard output.

#include "config/config_store.h"
#include "core/text_list.h"
#include "core/ui_bridge.h"
#include "platform/cookie_file.h"
#include "platform/secret_store.h"
#include "services/service_hosts.h"
#include "store/run_store.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {
class HttpClient;
class Progress;
}  // namespace veltor

namespace veltor::cli {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct Option {
  std::string name;       // "--engines"
  std::string valueName;  // "LIST"; empty for a flag
  std::string help;
};

// The arguments of one command after the runner took the global options out.
class Args final {
 public:
  const std::vector<std::string>& positional() const { return m_positional; }
  bool flag(std::string_view name) const { return m_flags.count(std::string(name)) > 0; }
  std::optional<std::string> value(std::string_view name) const;

  void addPositional(std::string value) { m_positional.push_back(std::move(value)); }
  void setFlag(std::string name) { m_flags.insert(std::move(name)); }
  void setValue(std::string name, std::string value) {
    m_values[std::move(name)] = std::move(value);
  }

 private:
  std::vector<std::string> m_positional;
  std::set<std::string> m_flags;
  std::map<std::string, std::string> m_values;
};

// One field of a printed record: its JSON key, its text (narrow, GBK) and, for an absent value,
// why it is absent (narrow; see ResultTable::reason, ValueBoard::reason).
struct Field {
  std::string key;
  std::string text;
  std::string reason = {};
  // For a count or a rank: the JSON key that also gives the text as a number, when the text is
  // one (never for "X", "--" or an empty value). Empty for text fields.
  std::string numberKey = {};
};

// Standard output. A record is one line of tab-separated fields (UTF-8, with CR, LF, tab and
// backslash escaped so every value stays on its line), or with --json one JSON object per line
// whose keys are the fields' keys (a count or a rank also as a JSON number under its numberKey),
// followed by "reasons": {key: why, ...} when a field is absent for a known reason (the
// tab-separated form never carries reasons). Every record is flushed at once so a pipe sees it
// as it comes.
class Output final {
 public:
  Output(std::ostream& out, bool json) : m_out(out), m_json(json) {}
  bool json() const { return m_json; }
  void record(const std::vector<Field>& fields);
  // Text as it stands (UTF-8), for commands whose output is a document.
  void raw(std::string_view utf8);

 private:
  std::ostream& m_out;
  bool m_json;
};

// The escapes of a TSV field (UTF-8 in, UTF-8 out).
std::string escapeField(std::string_view utf8);
// A JSON string literal of UTF-8 text, quotes included.
std::string jsonString(std::string_view utf8);
// The text as a JSON number when it is a whole number of decimal digits ("56", "0"); nullopt
// otherwise.
std::optional<std::string> jsonNumber(std::string_view text);

// What every command shares: the data folder, one HTTP client, the console UI (notices to
// standard error), the settings of Config.ini read once, the service hosts, the output writer.
// What the runs of a veltor-cli process are recorded as in Veltor.db: "schedule:NAME" when the
// schedule NAME started it (SCHEDULE: the VELTOR_SCHEDULE variable, a schedule's name), else
// "cli".
std::string runSource(const char* schedule);
// The run group of a veltor-cli process's runs: OPTION (--run-group), else for a run the schedule
// SCHEDULE started "SCHEDULE@YYYY-MM-DDTHH:MMZ", its start (STARTED) to the nearest minute in UTC,
// which every machine running a part of the schedule agrees on; else none (empty).
std::string runGroup(const std::optional<std::string>& option, const char* schedule,
                     std::chrono::system_clock::time_point started);
// Why TEXT cannot name a run group (English); nullopt when it can: 1 to 128 letters, digits and
// "_-.:@/".
std::optional<std::string> runGroupRefusal(std::string_view text);

class Context final {
 public:
  // DECLAREDHOSTS: the features' own service hosts (constant data), beside the built-in ones.
  Context(std::filesystem::path dataDir, Output& out, std::istream& in, std::ostream& err,
          SecretStore* secrets = nullptr, HostKeys declaredHosts = {});
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const std::filesystem::path& dataDir() const { return m_dataDir; }
  HttpClient& http();
  UiBridge& ui();
  const LoadedSettings& settings();
  const ServiceHosts& hosts();
  // The features' own service hosts, known without loading the hosts.
  HostKeys declaredHosts() const { return m_declaredHosts; }
  // The store of runs (--store, VELTOR_STORE, Config.ini's [Store] Url=, else Veltor.db of the
  // data folder), opened at the first call; its writes end with the context.
  RunStore& store();
  // Where that store is, without opening it (nullopt, PROBLEM saying why, when the address given
  // cannot be used); a server's password kept in secrets() is its password source.
  std::optional<StoreLocation> storeLocation(std::string& problem);
  // --store URL, checked already.
  void setStoreOption(std::optional<std::string> url) { m_storeOption = std::move(url); }
  void setRunGroupOption(std::optional<std::string> group) { m_runGroupOption = std::move(group); }
  // Waits for the store's writes: kFailed, the cause told, when values of the run could not be
  // recorded (they wait in the journal beside the database, or were lost); kOk otherwise.
  int finishStore();
  // The desktop's secret store, or one that has none.
  SecretStore& secrets() { return m_secrets ? *m_secrets : m_noSecrets; }
  Output& out() { return m_out; }
  std::istream& in() { return m_in; }
  std::ostream& err() { return m_err; }

  // Prints REASON (UTF-8) to standard error; returns kFailed.
  int fail(std::string_view reason);
  // Prints REASON and the command's short usage to standard error; returns kUsage.
  int usage(std::string_view reason);

  // A run of REQUESTS requests may start: true below the limit, with --yes, when standard input
  // is not a terminal (a script) or when the user answers yes to the question on standard
  // error.
  bool mayRun(long requests);
  void setAssumeYes(bool yes) { m_assumeYes = yes; }

  void setUsageLine(std::string line) { m_usageLine = std::move(line); }

  // --cookies FILE: COOKIES (read from FILE) go into the HTTP client when it is made, and
  // saveCookies() writes the client's cookies back to FILE.
  void useCookieFile(std::filesystem::path file, std::vector<Cookie> cookies);
  // False, the user told why, when the cookie file could not be written.
  bool saveCookies();
  // The --cookies FILE of this call, as given.
  const std::optional<std::filesystem::path>& cookieFile() const { return m_cookieFile; }

 private:
  std::filesystem::path m_dataDir;
  Output& m_out;
  std::istream& m_in;
  std::ostream& m_err;
  std::string m_usageLine;
  bool m_assumeYes = false;
  SecretStore* m_secrets;
  HostKeys m_declaredHosts;
  NoSecretStore m_noSecrets;
  std::optional<std::filesystem::path> m_cookieFile;
  std::optional<std::string> m_storeOption;
  std::optional<std::string> m_runGroupOption;
  std::vector<Cookie> m_cookies;
  std::unique_ptr<HttpClient> m_http;
  std::unique_ptr<UiBridge> m_ui;
  std::optional<LoadedSettings> m_settings;
  std::optional<ServiceHosts> m_hosts;
  std::unique_ptr<RunStore> m_store;  // last: its pending writes end before the UI goes
};

// Shows a run's progress on one line of standard error while it lives, when standard error is a
// terminal (a script reading the output sees nothing of it).
class ProgressLine final {
 public:
  ProgressLine(Context& context, Progress& progress);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  Progress& m_progress;
  bool m_shown = false;
};

struct Command {
  std::string name;
  std::string synopsis;  // the arguments after the name: "DOMAIN [--save]"
  std::string summary;   // one line for the command list
  std::string help;      // what it prints (columns, JSON keys), exit codes beyond the usual
  std::vector<Option> options;
  int minArgs = 0;
  int maxArgs = 0;
  bool printsData = true;  // takes --json
  std::function<int(Context&, const Args&)> run;
};

// Runs the command line against COMMANDS; returns the exit code. SECRETS is the desktop's secret
// store; none (the tests) keeps every secret in the program folder's files. HOSTS: the service
// hosts the features declare (app::hostKeys()), beside the built-in ones.
int run(std::span<const Command> commands, int argc, const char* const* argv, std::ostream& out,
        std::ostream& err, std::istream& in, SecretStore* secrets = nullptr, HostKeys hosts = {});

// Why ARGS, the words after COMMAND's name on a command line, would not run it: what the runner
// would say (an unknown option, an option without its value, too few or too many arguments);
// empty when they would run. The options every command takes (--json, --cookies, …) count.
std::string argumentsFault(const Command& command, std::span<const std::string> args);

// Runs above this many requests ask first on a terminal.
inline constexpr long kLargeRun = 10000;
// The question of a large run: asked on ERR, answered by a line of IN; true for "y" or "yes".
bool askToGoOn(std::istream& in, std::ostream& err, long requests);

// The text of FILE ("-" is standard input), UTF-8 without control characters other than tab and
// line ends. nullopt after telling the user why on standard error: a folder, a file that cannot
// be read, bytes that are not UTF-8 or a control character, each with its line number.
std::optional<std::string> readText(Context& context, const std::string& file);

// A list as the window reads its memos: one item per line (UTF-8 in, narrow out), line ends of
// either kind, surrounding blanks trimmed, empty lines dropped. FILE "-" is standard input.
// nullopt, the user told why, when the input is refused (see readText).
std::optional<std::vector<std::string>> readList(Context& context, const std::string& file);

}  // namespace veltor::cli
