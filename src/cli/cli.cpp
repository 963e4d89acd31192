/*
 * Parses veltor-cli's command line against a table of Command entries, checks the data folder and
 * the cookie file, and runs the chosen command with a Context. The Context makes its HTTP client,
 * service hosts, settings, run store and console UI only on first use. runCommandLine reads the
 * global options, the command name, and then the command's own options and positional arguments in
 * one left-to-right pass; a help request is answered once the whole pass has succeeded. After the
 * command returns, cookies are saved and the store is finished whatever the command's result.
 * Output writes each record as a tab-separated line or as a JSON object.
 */
#include "cli/cli.h"

#include "config/app_version.h"
#include "config/config_store.h"
#include "core/progress.h"
#include "core/text_list.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/program_folder.h"
#include "platform/utf8.h"
#include "services/pacing.h"
#include "services/proxy_settings.h"
#include "services/verification_words.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

namespace veltor::cli {
namespace {

// Tips and messages go to standard error, in UTF-8; an address to open is printed instead.
class ConsoleUi final : public UiBridge {
 public:
  explicit ConsoleUi(std::ostream& err) : m_err(err) {}
  void messageBox(std::string_view text, std::string_view title) override {
    // The mutex serialises the writes, so messages from callers writing at the same time do not
    // interleave within a line.
    std::lock_guard lock(m_mutex);
    m_err << narrowToUtf8(title) << ": " << narrowToUtf8(text) << '\n';
  }
  void showTip(std::string_view text) override {
    std::lock_guard lock(m_mutex);
    m_err << narrowToUtf8(text) << '\n';
  }
  void openUrl(std::string_view url) override {
    std::lock_guard lock(m_mutex);
    m_err << narrowToUtf8(url) << '\n';
  }

 private:
  std::mutex m_mutex;
  std::ostream& m_err;
};

// The name and synopsis are joined with a space only when there is a synopsis: for a command x
// with synopsis FILE this gives "veltor-cli x FILE", and with none just "veltor-cli x".
std::string usageLine(const Command& command) {
  return "veltor-cli " + command.name + (command.synopsis.empty() ? "" : " " + command.synopsis);
}

void printCommandList(std::span<const Command> commands, std::ostream& out) {
  out << "usage: veltor-cli [--data-dir DIR] [--cookies FILE] [--json] COMMAND [ARGS]\n"
         "       veltor-cli --help | --version | COMMAND --help\n\n"
         "commands:\n";
  // Every name is padded to the longest name plus two spaces, so the summaries line up in one
  // column; with names of 4 and 7 characters, the padding is 5 and 2 spaces.
  std::size_t width = 0;
  for (const Command& command : commands) width = std::max(width, command.name.size());
  for (const Command& command : commands) {
    out << "  " << command.name << std::string(width - command.name.size() + 2, ' ')
        << command.summary << '\n';
  }
  out << "\noptions of every command:\n"
         "  --data-dir DIR  the folder of Config.ini, Services.ini and the result files\n"
         "                  (default: the program folder)\n"
         "  --cookies FILE  read the services' cookies from FILE (the Netscape format curl and\n"
         "                  browsers' cookie exporters write) before the run and write them\n"
         "                  back after it (mode 0600), so a verification page solved in a\n"
         "                  browser lets the run go on; a missing FILE is created\n"
         "  --json          one JSON object per record instead of tab-separated fields; an\n"
         "                  absent value (\"X\") whose cause is known adds \"reasons\": {key:\n"
         "                  why}, e.g. \"请求失败：连接超时\", \"页面中没有该数据\" or\n"
         "                  \"服务返回了验证页面\"\n"
         "  --yes           start a run of more than 10000 requests without asking (only a\n"
         "                  terminal is asked)\n"
         "  --store URL     where runs are recorded and read: 'sqlite' (Veltor.db in the data\n"
         "                  folder) or postgresql://user@host:port/database (the password\n"
         "                  from ~/.pgpass, PGPASSFILE or PGPASSWORD, never in URL); default:\n"
         "                  VELTOR_STORE, else [Store] Url= of Config.ini, else 'sqlite'\n"
         "  --run-group NAME\n"
         "                  the run group of this part of a run (--shard): changes and\n"
         "                  alerts take the parts of one group as one run; default: the\n"
         "                  schedule's name and start minute for a scheduled run, else none\n"
         "\nexit status: 0 done, 1 the run could not do its work, 2 wrong usage\n";
}

void printCommandHelp(const Command& command, std::ostream& out) {
  out << "usage: " << usageLine(command) << "\n\n" << command.summary << '\n';
  if (!command.options.empty()) {
    out << "\noptions:\n";
    for (const Option& option : command.options) {
      std::string head = option.name + (option.valueName.empty() ? "" : " " + option.valueName);
      out << "  " << head;
      // Heads shorter than 20 characters are padded so the help starts at column 22 (a 2-space
      // indent plus 20). Longer heads put the help on the next line, indented 22 spaces, so help
      // texts align either way.
      if (head.size() < 20)
        out << std::string(20 - head.size(), ' ');
      else
        out << "\n" << std::string(22, ' ');
      out << option.help << '\n';
    }
  }
  // The global options are listed for every command. --json is listed only when the command prints
  // data, which matches the check that runCommandLine makes.
  out << "  --data-dir DIR      the folder of Config.ini and the result files\n";
  out << "  --cookies FILE      the services' cookies, read before and written after the run\n";
  out << "  --store URL         the store of runs: 'sqlite' or postgresql://user@host/database\n";
  out << "  --run-group NAME    the run group of this part of a run (--shard)\n";
  if (command.printsData) out << "  --json              one JSON object per record\n";
  if (!command.help.empty()) out << '\n' << command.help;
  // Ends the output with exactly one newline, whether or not the command's help text carried one.
  if (!command.help.empty() && command.help.back() != '\n') out << '\n';
}

// Searches linearly by exact name, dashes included, and returns null when the command declares no
// such option.
const Option* findOption(const Command& command, std::string_view name) {
  for (const Option& option : command.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string trimmed(std::string_view text) { return std::string(trimBlanks(text)); }

}  // namespace

// Returns the value stored for this option name, or nullopt when the option was not given.
std::optional<std::string> Args::value(std::string_view name) const {
  auto it = m_values.find(std::string(name));
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

namespace {

// The escapes a TSV field and a JSON string have in common; false for any other character.
bool appendCommonEscape(std::string& out, char c) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      return false;
  }
}

}  // namespace

// Backslash-escapes the text so a field never holds a raw tab or line break that would split the
// TSV record; a tab inside "a<TAB>b" becomes the two characters backslash and t. Other bytes,
// UTF-8 sequences included, pass unchanged.
std::string escapeField(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8)
    if (!appendCommonEscape(out, c)) out += c;
  return out;
}

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (appendCommonEscape(out, c)) continue;
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (byte < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
      out += buffer;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// Returns the digits unchanged, to be written as a bare JSON number. Nothing is returned for empty
// text, a sign, a separator or more than 18 digits. "0" alone passes; "007" does not.
std::optional<std::string> jsonNumber(std::string_view text) {
  // Leading zeros are no JSON number, and a count of twenty digits no exact one.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text.front() == '0')) return {};
  for (char c : text)
    if (c < '0' || c > '9') return {};
  return std::string(text);
}

// In JSON mode, each field gives key:text as strings, followed by numberKey:digits when the field
// has a numberKey and its text is a plain number; text "1234" with numberKey "n" adds "n":1234.
// Keys are written as given, while texts and reasons are converted to UTF-8 first. TSV mode writes
// only the texts, tab-separated, in field order.
void Output::record(const std::vector<Field>& fields) {
  std::string line;
  if (m_json) {
    line = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += ',';
      line += jsonString(fields[i].key);
      line += ':';
      line += jsonString(narrowToUtf8(fields[i].text));
      if (fields[i].numberKey.empty()) continue;
      if (const auto number = jsonNumber(fields[i].text)) {
        line += ',';
        line += jsonString(fields[i].numberKey);
        line += ':';
        line += *number;
      }
    }
    // The reasons object is opened at the first field that has a reason, so a record with no
    // reasons carries no empty object.
    bool anyReason = false;
    for (const Field& field : fields) {
      if (field.reason.empty()) continue;
      line += anyReason ? "," : ",\"reasons\":{";
      anyReason = true;
      line += jsonString(field.key);
      line += ':';
      line += jsonString(narrowToUtf8(field.reason));
    }
    if (anyReason) line += '}';
    line += '}';
  } else {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += '\t';
      line += escapeField(narrowToUtf8(fields[i].text));
    }
  }
  // The whole record goes to the stream in one write and is flushed, so a reader on a pipe sees
  // each record as soon as it is complete.
  line += '\n';
  m_out << line;
  m_out.flush();
}

void Output::raw(std::string_view utf8) {
  m_out << utf8;
  m_out.flush();
}

// Only stores the folder, streams and references. The HTTP client, hosts, settings, store and UI
// are made later, by their accessors, on first use.
Context::Context(std::filesystem::path dataDir, Output& out, std::istream& in, std::ostream& err,
                 SecretStore* secrets, HostKeys declaredHosts)
    : m_dataDir(std::move(dataDir)),
      m_out(out),
      m_in(in),
      m_err(err),
      m_secrets(secrets),
      m_declaredHosts(declaredHosts) {}

Context::~Context() = default;

// Built on the first call from Config.ini's pacing and proxies and from the cookies of the cookie
// file. useCookieFile must therefore come before this first call: cookies given later never reach
// the client.
HttpClient& Context::http() {
  if (!m_http) {
    m_http = std::make_unique<HttpClient>();
    // Config.ini's pacing holds for scripted runs as for the window's.
    const PacingSettings pacing = readPacing(m_dataDir / "Config.ini", m_declaredHosts);
    for (const std::string& problem : pacing.problems) m_err << "veltor-cli: " << problem << '\n';
    // Calling hosts() here loads Services.ini, and reports its problems, before pacing and
    // verification words are applied to its hosts.
    applyPacing(*m_http, hosts(), pacing);
    useCatalogueVerificationWords(*m_http, hosts());
    // So does its proxy list; the secret store is asked for passwords only when proxies are used.
    ProxySettings proxies = readProxySettings(m_dataDir / "Config.ini", m_declaredHosts);
    if (proxies.use != ProxyUse::None)
      readProxyPasswords(proxies, m_dataDir / "Config.ini", secrets());
    for (const std::string& problem : proxies.problems) m_err << "veltor-cli: " << problem << '\n';
    applyProxies(*m_http, hosts(), proxies);
    for (const Cookie& cookie : m_cookies) m_http->addCookieLine(cookieLine(cookie));
  }
  return *m_http;
}

// Only records the file and its cookies. They reach the client when http() first builds it, and
// the file is rewritten by saveCookies.
void Context::useCookieFile(std::filesystem::path file, std::vector<Cookie> cookies) {
  m_cookieFile = std::move(file);
  m_cookies = std::move(cookies);
}

// Returns true without writing when no cookie file was given. With a client, the file gets the
// client's current cookies, except those already expired; expires 0 marks a session cookie, which
// is kept. Without a client, because the command made no request, the cookies read from the file
// are written back as they were.
bool Context::saveCookies() {
  if (!m_cookieFile) return true;
  std::vector<Cookie> cookies;
  if (m_http) {
    // What the services set during the run, and what the file brought; the store forgets
    // nothing but what expired.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    for (const Cookie& cookie : parseCookieFile(m_http->cookieLines()).cookies)
      if (cookie.expires == 0 || cookie.expires > now) cookies.push_back(cookie);
  } else {
    cookies = m_cookies;
  }
  std::string error;
  // A write failure is reported on standard error and returns false, which runCommandLine turns
  // into a failed exit status.
  if (writeCookieFile(*m_cookieFile, cookies, error)) return true;
  m_err << "veltor-cli: " << error << '\n';
  return false;
}

// The console UI is made once and then shared by every caller of this context, including the run
// store.
UiBridge& Context::ui() {
  if (!m_ui) m_ui = std::make_unique<ConsoleUi>(m_err);
  return *m_ui;
}

// Names where a run came from: "cli" when VELTOR_SCHEDULE is unset or is not a plain name,
// otherwise "schedule:" followed by the name. "nightly" gives "schedule:nightly", while "a b" or a
// 65-character name gives "cli".
std::string runSource(const char* schedule) {
  if (!schedule) return "cli";
  const std::string_view name(schedule);
  // Only a schedule's own name: anything else set in the environment is no schedule of ours.
  const bool valid =
      !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
      });
  return valid ? "schedule:" + std::string(name) : "cli";
}

// An empty optional means the name is accepted. A refusal quotes at most the first 64 characters
// of the rejected text.
std::optional<std::string> runGroupRefusal(std::string_view text) {
  const bool valid =
      !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("_-.:@/").find(c) != std::string_view::npos;
      });
  if (valid) return std::nullopt;
  return "a run group is 1 to 128 letters, digits and _-.:@/, not '" +
         std::string(text.substr(0, 64)) + "'";
}

// An explicit --run-group always wins. Otherwise only a scheduled run gets a group: its schedule
// name followed by the start time, rounded to the minute, in UTC. Schedule "nightly" started at
// 01:59:50 UTC gives "nightly@", then the date, then "T02:00Z".
std::string runGroup(const std::optional<std::string>& option, const char* schedule,
                     std::chrono::system_clock::time_point started) {
  if (option) return *option;
  const std::string source = runSource(schedule);
  // A run that is neither scheduled nor given --run-group belongs to no group, shown by an empty
  // string.
  if (!source.starts_with("schedule:")) return {};
  // To the nearest minute: a machine whose clock is a little behind still names the minute the
  // timers were set for.
  const auto minute = std::chrono::round<std::chrono::minutes>(started);
  const std::time_t at = std::chrono::system_clock::to_time_t(minute);
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof text, "@%Y-%m-%dT%H:%MZ", &utc);
  return source.substr(std::string_view("schedule:").size()) + text;
}

// Made on first use from the run's source, its group and its store location. A location that
// cannot be chosen does not fail here; it is handed to the RunStore as locationProblem.
RunStore& Context::store() {
  if (!m_store) {
    RunStore::Options options;
    options.source = runSource(std::getenv("VELTOR_SCHEDULE"));
    options.group = runGroup(m_runGroupOption, std::getenv("VELTOR_SCHEDULE"),
                             std::chrono::system_clock::now());
    std::string problem;
    options.location = storeLocation(problem);
    if (!options.location) options.locationProblem = problem;
    m_store = std::make_unique<RunStore>(m_dataDir, ui(), std::move(options));
  }
  return *m_store;
}

std::optional<StoreLocation> Context::storeLocation(std::string& problem) {
  return chooseStoreLocation(m_dataDir, m_storeOption, problem, &secrets());
}

// A run that never opened the store has nothing to flush. Otherwise, runs the store could not
// record make the exit status a failure, with the store's message on standard error.
int Context::finishStore() {
  if (!m_store) return kOk;
  m_store->flush();
  const std::string unrecorded = m_store->unrecorded();
  return unrecorded.empty() ? kOk : fail(narrowToUtf8(unrecorded));
}

// Config.ini is read once per context, and every later call returns the same settings.
const LoadedSettings& Context::settings() {
  if (!m_settings) m_settings = ConfigStore(m_dataDir, AppVersion()).read();
  return *m_settings;
}

// Loaded once per context, with the API keys attached, and every later call returns the same hosts
// object.
const ServiceHosts& Context::hosts() {
  if (!m_hosts) {
    m_hosts = ServiceHosts::loadKeepingPages(m_dataDir / "Services.ini", m_declaredHosts);
    m_hosts->useApiKeys(std::make_shared<ApiKeys>(m_dataDir, secrets()));
    // A refused entry is said once, on standard error; the run goes on without it.
    for (const std::string& problem : m_hosts->problems())
      m_err << "veltor-cli: " << problem << '\n';
  }
  return *m_hosts;
}

// Reports the reason on standard error and returns kFailed, so a command can write return
// context.fail(...).
int Context::fail(std::string_view reason) {
  m_err << "veltor-cli: " << reason << '\n';
  return kFailed;
}

// Adds the command's usage line, which runCommandLine sets through setUsageLine before the command
// runs.
int Context::usage(std::string_view reason) {
  m_err << "veltor-cli: " << reason << "\nusage: " << m_usageLine << '\n';
  return kUsage;
}

// Only "y" or "yes", in any letter case and with blanks around it, counts as yes. An empty line,
// any other answer, or the end of input counts as no.
bool askToGoOn(std::istream& in, std::ostream& err, long requests) {
  err << "veltor-cli: this run makes " << requests << " requests; go on? [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return false;
  answer = trimmed(answer);
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return answer == "y" || answer == "yes";
}

// A run of at most kLargeRun requests, or any run given --yes, goes ahead without a question.
bool Context::mayRun(long requests) {
  if (requests <= kLargeRun || m_assumeYes) return true;
  // Only a person at a terminal can answer; a script's run goes ahead.
  if (&m_in != &std::cin || ::isatty(STDIN_FILENO) == 0) return true;
  if (askToGoOn(m_in, m_err, requests)) return true;
  m_err << "veltor-cli: not started\n";
  return false;
}

// Draws a progress line only when standard error is a terminal. The notifier redraws the line in
// place: \r goes back to its start and ESC[K clears it. It then shows done/total and the current
// item, leaving out the total while it is 0. An inactive state leaves the line empty.
ProgressLine::ProgressLine(Context& context, Progress& progress) : m_progress(progress) {
  if (::isatty(STDERR_FILENO) == 0) return;
  m_shown = true;
  std::ostream& err = context.err();
  m_progress.setNotifier([this, &err] {
    const ProgressState state = m_progress.get();
    m_progress.acknowledge();
    std::string line = "\r\033[K";
    if (state.active) {
      line += std::to_string(state.done);
      if (state.total > 0) line += "/" + std::to_string(state.total);
      if (!state.what.empty()) line += "  " + narrowToUtf8(state.what);
    }
    err << line << std::flush;
  });
}

// The notifier captures this object, so it is removed before the object goes away; when the line
// was never shown, no notifier was set.
ProgressLine::~ProgressLine() {
  if (m_shown) m_progress.setNotifier(nullptr);
}

namespace {

// Arguments are read once, left to right. The first word that is not an option names the command,
// and later such words are positional arguments. Global options may come before or after the
// command, but a command's own options are recognised only after its name.
int runCommandLine(std::span<const Command> commands, int argc, const char* const* argv,
                   std::ostream& out, std::ostream& err, std::istream& in, SecretStore* secrets,
                   HostKeys hosts) {
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> cookieFile;
  std::optional<std::string> store;
  std::optional<std::string> runGroupName;
  bool json = false;
  bool yes = false;
  bool help = false;
  const Command* command = nullptr;
  Args args;

  auto usageError = [&](const std::string& reason) {
    err << "veltor-cli: " << reason << '\n';
    if (command) {
      err << "usage: " << usageLine(*command) << '\n';
    } else {
      err << "usage: veltor-cli [--data-dir DIR] [--cookies FILE] [--json] COMMAND [ARGS]\n"
             "try 'veltor-cli --help' for the commands\n";
    }
    return kUsage;
  };

  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Any word that does not start with a dash is a positional word, and so is a lone "-" and
    // everything after "--".
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      if (!command) {
        auto it = std::find_if(commands.begin(), commands.end(),
                               [&](const Command& c) { return c.name == arg; });
        if (it == commands.end()) return usageError("unknown command '" + arg + "'");
        command = &*it;
      } else {
        args.addPositional(arg);
      }
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    // --version is answered at once, with nothing after it checked, but only when it comes before
    // the command.
    if (arg == "--version") {
      if (command) return usageError("option '--version' goes before the command");
      out << "veltor-cli " << AppVersion() << '\n';
      return kOk;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only long options split at '=': "--store=sqlite" gives the name "--store" and the value
    // "sqlite". A short option keeps the '=' as part of its name.
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    // Uses the inline value when there is one. Otherwise it takes the next argument and advances i
    // past it, or returns nothing at the end of the list.
    auto takeValue = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (name == "--data-dir") {
      auto value = takeValue();
      if (!value || value->empty()) return usageError("option '--data-dir' needs a folder");
      dataDir = *value;
      continue;
    }
    if (name == "--cookies") {
      auto value = takeValue();
      if (!value || value->empty()) return usageError("option '--cookies' needs a file");
      cookieFile = std::filesystem::u8path(*value);
      continue;
    }
    if (name == "--store") {
      auto value = takeValue();
      if (!value || value->empty()) return usageError("option '--store' needs a URL or 'sqlite'");
      std::string refused;
      if (!StoreLocation::parse(*value, {}, refused)) return usageError("--store: " + refused);
      store = *value;
      continue;
    }
    if (name == "--run-group") {
      auto value = takeValue();
      // Unlike the other value options, an empty name is not refused here; runGroupRefusal refuses
      // it, with its own message.
      if (!value) return usageError("option '--run-group' needs a name");
      if (const auto refused = runGroupRefusal(*value))
        return usageError("--run-group: " + *refused);
      runGroupName = *value;
      continue;
    }
    if (name == "--json") {
      json = true;
      continue;
    }
    if (name == "--yes") {
      yes = true;
      continue;
    }
    // Before the command is known, no command option can match, so such an option is reported as
    // unknown.
    const Option* option = command ? findOption(*command, name) : nullptr;
    if (!option) {
      return usageError(command ? "command '" + command->name + "' takes no option '" + name + "'"
                                : "unknown option '" + name + "'");
    }
    if (option->valueName.empty()) {
      if (inlineValue) return usageError("option '" + name + "' takes no value");
      args.setFlag(name);
    } else {
      auto value = takeValue();
      if (!value) return usageError("option '" + name + "' needs " + option->valueName);
      args.setValue(name, *value);
    }
  }

  // Help is answered only after every argument has been parsed without an error, and before the
  // check that a command was given.
  if (help) {
    if (command) {
      printCommandHelp(*command, out);
    } else {
      printCommandList(commands, out);
    }
    return kOk;
  }
  if (!command) return usageError("no command given");
  if (json && !command->printsData)
    return usageError("command '" + command->name + "' prints no data to give as JSON");
  // The count of positional arguments must lie within the command's minArgs..maxArgs, both ends
  // included.
  const int count = static_cast<int>(args.positional().size());
  if (count < command->minArgs || count > command->maxArgs) {
    return usageError(count < command->minArgs ? "too few arguments" : "too many arguments");
  }

  std::filesystem::path folder = dataDir ? *dataDir : programFolder();
  if (folder.empty()) {
    err << "veltor-cli: no data folder: there is no home folder (HOME is unset and the user has "
           "none in the password database); give one with --data-dir DIR\n";
    return kFailed;
  }
  std::error_code error;
  // A missing folder and an unreadable one both end here. The error_code overload of is_directory
  // keeps it from throwing.
  if (!std::filesystem::is_directory(folder, error)) {
    err << "veltor-cli: the data folder " << folder.string() << " does not exist\n";
    return kFailed;
  }
  if (!dataDir) {
    // A copy taken as installed reads another folder than the files beside it: said once, on
    // standard error, so a script's output stays as it was.
    const std::vector<std::string> unused = filesBesideNotUsed(executableFolder(), folder);
    if (!unused.empty()) {
      err << "veltor-cli: note: ";
      for (std::size_t i = 0; i < unused.size(); ++i) err << (i ? ", " : "") << unused[i];
      err << " beside the program " << (unused.size() == 1 ? "is" : "are")
          << " not used; the program folder is " << folder.string()
          << " (give --data-dir to use another)\n";
    }
  }
  removeTemporariesOfKilledWriters(folder);
  Output output(out, json);
  Context context(std::move(folder), output, in, err, secrets, hosts);
  context.setUsageLine(usageLine(*command));
  context.setAssumeYes(yes);
  context.setStoreOption(store);
  context.setRunGroupOption(runGroupName);
  if (cookieFile) {
    // Read before the run and written after it, whatever became of the run: what the services
    // set stays for the next one. A file that cannot be read or written stops the run before it
    // asks anything.
    std::string error;
    bool missing = false;
    std::optional<std::vector<Cookie>> cookies = readCookieFile(*cookieFile, error, &missing);
    if (!cookies) return context.fail(error);
    // A missing cookie file is created empty now, so a file that cannot be written is found before
    // the run rather than after it.
    if (missing && !writeCookieFile(*cookieFile, {}, error)) return context.fail(error);
    context.useCookieFile(*cookieFile, std::move(*cookies));
  }
  // Cookies are saved and the store finished even when the command failed. A failed cookie save
  // fails the run. Otherwise the command's own failure wins, and a successful command returns the
  // store's status.
  const int result = command->run(context, args);
  const bool cookiesSaved = context.saveCookies();
  const int recorded = context.finishStore();
  if (!cookiesSaved) return kFailed;
  return result == kOk ? recorded : result;
}

// Why TEXT is no list a user typed, naming the line; empty when it is one.
std::string textFault(std::string_view text) {
  // Lines are counted from 1, one per newline. Tab and CR are allowed, so tab-separated and CRLF
  // files pass, while other control bytes and DEL are refused. A sequence length of 0 marks bytes
  // that are no valid UTF-8.
  long line = 1;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '\n') {
      ++line;
      ++at;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t' && c != '\r') || b == 0x7F)
      return "line " + std::to_string(line) + " holds a control character";
    const std::size_t length = utf8SequenceLength(text, at);
    if (length == 0) return "line " + std::to_string(line) + " is not UTF-8 text";
    at += length;
  }
  return {};
}

}  // namespace

int run(std::span<const Command> commands, int argc, const char* const* argv, std::ostream& out,
        std::ostream& err, std::istream& in, SecretStore* secrets, HostKeys hosts) {
  // No command may end the program with an uncaught exception: whatever a run throws (a stream
  // that failed, memory that ran out) is told as a failed run.
  try {
    return runCommandLine(commands, argc, argv, out, err, in, secrets, hosts);
  } catch (const std::exception& error) {
    err << "veltor-cli: " << error.what() << '\n';
  } catch (...) {
    err << "veltor-cli: the run failed\n";
  }
  return kFailed;
}

std::string argumentsFault(const Command& command, std::span<const std::string> args) {
  // The runner's rules for what follows the command's name (runCommandLine), without running it.
  bool onlyPositional = false;
  int positional = 0;
  // Every argument goes through the runner's checks, but nothing is stored; only the count of
  // positional arguments is kept, for the range check at the end.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      ++positional;
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    // A help request ends the check with no fault, leaving the rest of the arguments unchecked.
    if (arg == "--help" || arg == "-h") return {};
    if (arg == "--version") return "option '--version' goes before the command";
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const auto takeValue = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    // These global options need a non-empty value, and only the value of --store is checked any
    // further.
    if (name == "--data-dir" || name == "--cookies" || name == "--store") {
      const auto value = takeValue();
      if (!value || value->empty()) return "option '" + name + "' needs a value";
      std::string refused;
      if (name == "--store" && !StoreLocation::parse(*value, {}, refused))
        return "--store: " + refused;
      continue;
    }
    if (name == "--json") {
      if (!command.printsData)
        return "command '" + command.name + "' prints no data to give as JSON";
      continue;
    }
    if (name == "--yes") continue;
    const Option* option = findOption(command, name);
    if (!option) return "command '" + command.name + "' takes no option '" + name + "'";
    if (option->valueName.empty()) {
      if (inlineValue) return "option '" + name + "' takes no value";
    } else if (!takeValue()) {
      return "option '" + name + "' needs " + option->valueName;
    }
  }
  if (positional < command.minArgs) return "too few arguments";
  if (positional > command.maxArgs) return "too many arguments";
  return {};
}

// "-" reads all of standard input, and any other name is read as a binary file. Either way, the
// text must pass textFault, so a control character or invalid UTF-8 fails with its line number.
// Every failure is reported through context.fail and returns nullopt.
std::optional<std::string> readText(Context& context, const std::string& file) {
  const std::string name = file == "-" ? std::string("standard input") : file;
  std::string text;
  if (file == "-") {
    std::ostringstream buffer;
    buffer << context.in().rdbuf();
    text = buffer.str();
  } else {
    const std::filesystem::path path = std::filesystem::u8path(file);
    std::error_code error;
    // Checked before opening, so that a folder gets its own message rather than a read error.
    if (std::filesystem::is_directory(path, error)) {
      context.fail(file + " is a folder, not a list file");
      return std::nullopt;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
      context.fail("cannot read " + file + ": " + std::strerror(errno));
      return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    if (stream.bad()) {
      context.fail("cannot read " + file);
      return std::nullopt;
    }
    text = buffer.str();
  }
  if (const std::string fault = textFault(text); !fault.empty()) {
    context.fail(name + ": " + fault);
    return std::nullopt;
  }
  return text;
}

// Splits the checked UTF-8 text into items with listItems, then converts each item to the
// program's narrow encoding. It fails whenever readText fails.
std::optional<std::vector<std::string>> readList(Context& context, const std::string& file) {
  const std::optional<std::string> text = readText(context, file);
  if (!text) return std::nullopt;
  std::vector<std::string> items = listItems(*text);
  for (std::string& item : items) item = utf8ToNarrow(item);
  return items;
}

}  // namespace veltor::cli
