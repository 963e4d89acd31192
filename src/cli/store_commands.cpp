// veltor-cli's commands over Veltor.db: a domain's figures over time, a pair's positions over
// time, and the moves of a run.

#include "cli/store_commands.h"

#include "config/config_layout.h"
#include "core/domain_check.h"
#include "core/text_list.h"
#include "platform/charset.h"
#include "store/alerts.h"
#include "store/run_database.h"
#include "store/run_store.h"
#include "store/store_passwords.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace veltor {
namespace {

// The declared lookups of a run kind, only those of ENGINE with one. Empty for a kind no feature
// declares and for an engine none of its lookups goes with.
std::vector<RecordedLookup> declared(const RecordedRuns& runs, std::string_view run,
                                     const std::optional<std::string>& engine) {
  // Copies each matching lookup in the order the declaration lists them, so the labels and columns
  // of trend follow that order; with no --engine every lookup of the kind is kept.
  std::vector<RecordedLookup> lookups;
  if (const RecordedRun* declaration = recordedRun(runs, run)) {
    for (const RecordedLookup& lookup : declaration->lookups)
      if (!engine || lookup.engine == *engine) lookups.push_back(lookup);
  }
  return lookups;
}

// DATE as "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM[:SS]", local time; seconds since the epoch.
std::optional<std::int64_t> parseSince(const std::string& text) {
  // All parts start at zero, so a date alone means local midnight of that day.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int used = 0;
  const char* s = text.c_str();
  // %n stores how many characters the date took and is not counted in the return value; demanding
  // exactly 10 refuses short fields: "2024-1-05" stops at 9 and is refused, "2024-01-05" reaches
  // 10.
  if (std::sscanf(s, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10)
    return std::nullopt;
  if (text.size() > 10) {
    int more = 0;
    // The time must follow the date directly as "THH:MM"; for "2024-01-05T08:30" MORE is 6, so
    // USED becomes 16.
    if (std::sscanf(s + 10, "T%2d:%2d%n", &hour, &minute, &more) != 2) return std::nullopt;
    used += more;
    // Characters left after the minutes can only be ":SS": with "2024-01-05T08:30:15" it reads
    // ":15", MORE is 3 and USED reaches 19, the whole text.
    if (static_cast<std::size_t>(used) < text.size()) {
      if (std::sscanf(s + used, ":%2d%n", &second, &more) != 1) return std::nullopt;
      used += more;
    }
    // Anything else after the time, such as a zone or a fraction, makes the whole date fail.
    if (static_cast<std::size_t>(used) != text.size()) return std::nullopt;
  }
  // Coarse range checks only; mktime below gets the values as given. A second of 60 is accepted,
  // as struct tm allows one for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative tm_isdst lets mktime work out whether daylight saving was in force at that local
  // time, so summer and winter dates both map to the right instant.
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  // mktime gives -1 when the local time cannot be represented as a time_t; that is treated as a
  // bad date.
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(at);
}

// The store opened (made and brought up to date at the first use) and a reader over it; none
// after the store's own message when it cannot be read.
std::unique_ptr<RunDatabase> openReader(cli::Context& context) {
  RunStore& store = context.store();
  if (store.status() != RunStore::Status::Open) return nullptr;
  // The reader is a separate read-only connection on the store's location; its error text goes
  // into the message so the user sees why.
  auto reader = openRunDatabase(store.location(), RunDatabase::Use::Read);
  if (!reader->isOpen()) {
    context.fail("the database " + store.location().shown() +
                 " could not be read: " + reader->error());
    return nullptr;
  }
  return reader;
}

// One column of a trend line: a run without a value for KEY still gets the column, left empty, so
// every line has the same keys; otherwise the shown text travels with the cell's reason and the
// KEY_number name used for the number in JSON.
cli::Field valueField(const std::string& key, const RecordedCell* cell) {
  if (!cell) return {key, ""};
  return {key, utf8ToNarrow(cell->shown), utf8ToNarrow(cell->reason), key + "_number"};
}

// Prints one record per run of a domain's site figures. The first positional word is "site", so
// two words mean exactly one DOMAIN. Labels come from the declared "site" lookups, narrowed by
// --engine, and fix both the columns and what is asked of the database.
int runTrendSite(cli::Context& context, const cli::Args& args, const RecordedRuns& runs) {
  if (args.positional().size() != 2) return context.usage("trend site takes one DOMAIN");
  const std::optional<std::string> engine = args.value("--engine");
  std::vector<std::string> labels;
  for (const RecordedLookup& lookup : declared(runs, "site", engine))
    labels.emplace_back(lookup.name);
  // No label means --engine named no engine of the site lookups, or the kind is not declared at
  // all; without --engine the message then shows empty quotes.
  if (labels.empty()) return context.usage("unknown engine '" + engine.value_or("") + "'");
  std::optional<std::int64_t> since;
  if (const auto text = args.value("--since")) {
    since = parseSince(*text);
    if (!since) return context.usage("--since takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
  }
  // The domain is normalised in narrow text and turned back into UTF-8 for the query; text that
  // normalises to nothing is refused next.
  const std::string domain = narrowToUtf8(normaliseDomain(utf8ToNarrow(args.positional()[1])));
  if (domain.empty()) return context.usage("no domain given");
  const std::unique_ptr<RunDatabase> reader = openReader(context);
  if (!reader) return cli::kFailed;
  // An empty keyword asks for site values only; SINCE, when set, limits the runs to those from
  // that instant on.
  const std::vector<RunValues> had = reader->subjectRuns(domain, "", labels, since);
  if (had.empty())
    return context.fail("no runs of " + domain + " in " + context.store().location().shown());
  // Each run gives one record: its local ISO time, then one field per label in label order.
  for (const RunValues& run : had) {
    std::vector<cli::Field> fields{{"time", isoLocalTime(run.time)}};
    for (const std::string& label : labels) {
      const auto it = run.values.find(label);
      fields.push_back(valueField(label, it == run.values.end() ? nullptr : &it->second));
    }
    context.out().record(fields);
  }
  return cli::kOk;
}

// Prints one record per run and engine for a domain and keyword pair. CODES and LOOKUPS are filled
// together, so index i pairs an engine code with its lookup name in every run.
int runTrendRank(cli::Context& context, const cli::Args& args, const RecordedRuns& runs) {
  if (args.positional().size() != 3) return context.usage("trend rank takes DOMAIN KEYWORD");
  const std::optional<std::string> engine = args.value("--engine");
  std::vector<std::string> codes;
  std::vector<std::string> lookups;
  for (const RecordedLookup& lookup : declared(runs, "rank", engine)) {
    codes.emplace_back(lookup.engine);
    lookups.emplace_back(lookup.name);
  }
  if (codes.empty()) return context.usage("unknown engine '" + engine.value_or("") + "'");
  std::optional<std::int64_t> since;
  if (const auto text = args.value("--since")) {
    since = parseSince(*text);
    if (!since) return context.usage("--since takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
  }
  // Unlike trend site, the domain is only trimmed and lowercased in ASCII, not normalised, and the
  // keyword is kept as typed apart from blanks at its ends.
  const std::string domain = asciiLower(trimBlanks(args.positional()[1]));
  const std::string keyword(trimBlanks(args.positional()[2]));
  if (domain.empty() || keyword.empty())
    return context.usage("DOMAIN and KEYWORD may not be empty");
  const std::unique_ptr<RunDatabase> reader = openReader(context);
  if (!reader) return cli::kFailed;
  const std::vector<RunValues> had = reader->subjectRuns(domain, keyword, lookups, since);
  if (had.empty()) {
    return context.fail("no positions of " + domain + " for " + keyword + " in " +
                        context.store().location().shown());
  }
  // A run without a value for an engine gives no line for it rather than an empty one: a run that
  // asked only one engine prints a single line.
  for (const RunValues& run : had) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const auto it = run.values.find(lookups[i]);
      if (it == run.values.end()) continue;
      const RecordedCell& cell = it->second;
      context.out().record(
          {{"time", isoLocalTime(run.time)},
           {"engine", codes[i]},
           {"position", utf8ToNarrow(cell.shown), utf8ToNarrow(cell.reason), "position_number"},
           {"address", utf8ToNarrow(cell.address)}});
    }
  }
  return cli::kOk;
}

// Dispatches on the first positional word; the other words are checked by the chosen function.
int runTrend(cli::Context& context, const cli::Args& args, const RecordedRuns& runs) {
  const std::string& what = args.positional().front();
  if (what == "site") return runTrendSite(context, args, runs);
  if (what == "rank") return runTrendRank(context, args, runs);
  return context.usage("trend shows 'site' or 'rank', not '" + what + "'");
}

// Lists the moves recorded for one run, the newest unless --run names another.
int runChanges(cli::Context& context, const cli::Args& args) {
  std::optional<std::int64_t> run;
  if (const auto text = args.value("--run")) {
    char* end = nullptr;
    // The whole text must be a positive decimal number: "12x" leaves END at 'x', "0" and "-3" fail
    // the sign test, and an empty text leaves END on the terminator, hence the separate empty
    // check.
    const long long id = std::strtoll(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || id <= 0) return context.usage("--run takes a run number");
    run = id;
  }
  const std::unique_ptr<RunDatabase> reader = openReader(context);
  if (!reader) return cli::kFailed;
  // Without --run the newest run is taken, and an empty store is an error. A named run is first
  // checked to exist, so a wrong ID fails instead of printing nothing, which is what a run without
  // moves prints.
  if (!run) {
    run = reader->latestRun();
    if (!run) return context.fail("no run in " + context.store().location().shown());
  } else if (!reader->runExists(*run)) {
    return context.fail("no run " + std::to_string(*run) + " in " +
                        context.store().location().shown());
  }
  // Moves are printed in the order changes() gives them, one record each, with before and after
  // also as numbers in JSON.
  for (const Move& move : reader->changes(*run)) {
    context.out().record({{"domain", utf8ToNarrow(move.domain)},
                          {"keyword", utf8ToNarrow(move.keyword)},
                          {"lookup", move.lookup},
                          {"before", utf8ToNarrow(move.before.shown), {}, "before_number"},
                          {"after", utf8ToNarrow(move.after.shown), {}, "after_number"},
                          {"move", moveText(move)},
                          {"share", shareText(move)},
                          {"reason", utf8ToNarrow(move.after.reason)}});
  }
  return cli::kOk;
}

// A writable connection for the rules, after the store made or brought the file up to date; none
// after the message why when it cannot be had.
std::unique_ptr<RunDatabase> openForRules(cli::Context& context) {
  RunStore& store = context.store();
  if (store.status() != RunStore::Status::Open) return nullptr;
  auto db = openRunDatabase(store.location(), RunDatabase::Use::Rules, 30000);
  if (!db->isOpen()) {
    // Listing alerts and listing or changing rules all go through this connection; the error text
    // is added only when there is one, so the message never ends in a bare colon.
    context.fail("the database " + store.location().shown() + " could not be opened" +
                 (db->error().empty() ? "" : ": " + db->error()));
    return nullptr;
  }
  return db;
}

// Handles the rule subcommands; runAlerts calls it only with at least one positional word, so
// front() is the subcommand.
int runAlertRules(cli::Context& context, const cli::Args& args) {
  const std::vector<std::string>& words = args.positional();
  const std::string& what = words.front();
  if (what == "rules") {
    if (words.size() != 1) return context.usage("alerts rules takes no more arguments");
    const auto db = openForRules(context);
    if (!db) return cli::kFailed;
    // One record per rule; scope is written as "keywords" or "sites", and id, amount and within
    // also as numbers in JSON.
    for (const AlertRule& rule : db->readRules()) {
      context.out().record(
          {{"id", std::to_string(rule.id), {}, "id_number"},
           {"name", utf8ToNarrow(rule.name)},
           {"scope", rule.scope == AlertScope::KeywordGroup ? "keywords" : "sites"},
           {"group", utf8ToNarrow(rule.group)},
           {"kind", alertKindName(rule.kind)},
           {"amount", std::to_string(rule.amount), {}, "amount_number"},
           {"within", std::to_string(rule.within), {}, "within_number"}});
    }
    return cli::kOk;
  }
  if (what == "remove-rule") {
    if (words.size() != 2) return context.usage("alerts remove-rule takes one rule ID");
    char* end = nullptr;
    const long long id = std::strtoll(words[1].c_str(), &end, 10);
    if (words[1].empty() || *end != '\0' || id <= 0)
      return context.usage("alerts remove-rule takes a rule number");
    const auto db = openForRules(context);
    if (!db) return cli::kFailed;
    // removeRule gives three answers: nothing when the database failed (its error is shown), false
    // when no rule has that ID, true when one was removed.
    const std::optional<bool> removed = db->removeRule(id);
    if (!removed) return context.fail("the rule could not be removed: " + db->error());
    if (!*removed) return context.fail("no alert rule " + words[1]);
    return cli::kOk;
  }
  if (what != "add-rule") {
    return context.usage("alerts takes 'rules', 'add-rule NAME' or 'remove-rule ID', not '" + what +
                         "'");
  }
  if (words.size() != 2) return context.usage("alerts add-rule takes one NAME");
  // From here on the rule is built from the options and checked before the database is opened, so
  // a refused rule never touches Veltor.db.
  AlertRule rule;
  rule.name = words[1];
  const auto siteGroup = args.value("--site-group");
  const auto keywordGroup = args.value("--keyword-group");
  if (siteGroup && keywordGroup)
    return context.usage("a rule watches a site group or a keyword group, not both");
  // With neither group option the rule watches site group "", which the alerts help describes as
  // every domain without a group.
  rule.scope = keywordGroup ? AlertScope::KeywordGroup : AlertScope::SiteGroup;
  rule.group = keywordGroup ? *keywordGroup : siteGroup.value_or("");
  // Reads a positive count: only digits, at most six of them so atoi cannot overflow an int
  // (999999 at most). "0" gives 0 and is refused; "+5", "5 " and "1234567" are refused.
  const auto number = [](const std::optional<std::string>& text) -> std::optional<int> {
    if (!text || text->empty() || text->size() > 6) return std::nullopt;
    if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const int n = std::atoi(text->c_str());
    return n > 0 ? std::optional<int>(n) : std::nullopt;
  };
  // Exactly one kind must be given; --failing is a bare flag, the others carry a value. Two kinds,
  // or none, give 2 or 0 and a usage error.
  const int kinds = (args.value("--moved") ? 1 : 0) + (args.value("--fell") ? 1 : 0) +
                    (args.flag("--failing") ? 1 : 0) + (args.value("--expires-within") ? 1 : 0);
  if (kinds != 1) {
    return context.usage(
        "a rule takes one of --moved N, --fell P, --failing and --expires-within DAYS");
  }
  // An expiry rule watches domains only; with a keyword group it is refused.
  if (keywordGroup && args.value("--expires-within"))
    return context.usage("--expires-within watches a site group");
  // --within is read only together with --moved; given alone it would be dropped without a word,
  // so it is refused.
  if (args.value("--within") && !args.value("--moved"))
    return context.usage("--within goes with --moved");
  if (const auto moved = args.value("--moved")) {
    const auto places = number(moved);
    if (!places) return context.usage("--moved takes a number of places");
    rule.kind = AlertKind::Moved;
    rule.amount = *places;
    if (args.value("--within")) {
      const auto top = number(args.value("--within"));
      if (!top) return context.usage("--within takes a number of places");
      rule.within = *top;
    }
  } else if (const auto fell = args.value("--fell")) {
    const auto share = number(fell);
    // A percentage must lie in 1..100: "150" passes number() but is refused here.
    if (!share || *share > 100) return context.usage("--fell takes a percentage from 1 to 100");
    rule.kind = AlertKind::Fell;
    rule.amount = *share;
  } else if (const auto within = args.value("--expires-within")) {
    const auto days = number(within);
    // Days run from 1 to kMostExpiryDays, the bound also shown in the message.
    if (!days || *days > kMostExpiryDays) {
      return context.usage("--expires-within takes a number of days from 1 to " +
                           std::to_string(kMostExpiryDays));
    }
    rule.kind = AlertKind::Expires;
    rule.amount = *days;
  } else {
    // The only kind left after the count above is --failing, which takes no amount.
    rule.kind = AlertKind::Failing;
  }
  // ruleRefusal's message is reported as a usage error, a missing group below as a failure, which
  // the help text lists under exit 1.
  if (const auto refused = ruleRefusal(rule)) return context.usage(*refused);
  // A rule on a group that is not there would never raise anything, and say nothing of it.
  if (const auto refused = groupRefusal(rule, configGroups(context.dataDir()))) {
    return context.fail(*refused + " (no such group in " +
                        (context.dataDir() / kConfigFileName).string() + ")");
  }
  const auto db = openForRules(context);
  if (!db) return cli::kFailed;
  // addRule returns the new rule's id, 0 when nothing was written; the id is printed so the rule
  // can be removed later.
  const std::int64_t id = db->addRule(rule);
  if (id == 0) return context.fail("the rule could not be written: " + db->error());
  context.out().record({{"id", std::to_string(id), {}, "id_number"}});
  return cli::kOk;
}

// Any positional word means a rule subcommand; with none, prints the alerts already raised, from
// --since on when given, through the same rules connection.
int runAlerts(cli::Context& context, const cli::Args& args) {
  if (!args.positional().empty()) return runAlertRules(context, args);
  std::optional<std::int64_t> since;
  if (const auto text = args.value("--since")) {
    since = parseSince(*text);
    if (!since) return context.usage("--since takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
  }
  const auto db = openForRules(context);
  if (!db) return cli::kFailed;
  for (const Alert& alert : db->readAlerts(since)) {
    context.out().record({{"time", isoLocalTime(alert.time)},
                          {"rule", utf8ToNarrow(alert.ruleName)},
                          {"domain", utf8ToNarrow(alert.domain)},
                          {"keyword", utf8ToNarrow(alert.keyword)},
                          {"lookup", alert.lookup},
                          {"before", utf8ToNarrow(alert.before)},
                          {"after", utf8ToNarrow(alert.after), utf8ToNarrow(alert.reason)},
                          {"message", utf8ToNarrow(alert.message)}});
  }
  return cli::kOk;
}

// store: where the runs go and where its password is kept. store password [--clear]: the password
// is the first line of standard input, never an argument (a process list and the shell's history
// would show it), kept for the account of the store in use.
int runStore(cli::Context& context, const cli::Args& args) {
  // With no word, prints the store; with "password", keeps or forgets its password.
  const std::vector<std::string>& words = args.positional();
  if (!words.empty() && words.front() != "password")
    return context.usage("store takes nothing or 'password', not '" + words.front() + "'");
  // --clear alone would otherwise print the store and ignore the flag, so it is refused.
  if (words.empty() && args.flag("--clear")) return context.usage("--clear goes with 'password'");
  std::string problem;
  const std::optional<StoreLocation> location = context.storeLocation(problem);
  if (!location) return context.fail(problem);
  StorePasswords passwords(context.dataDir(), context.secrets());
  if (words.empty()) {
    // Only a server store has an account to keep a password for; a file store shows "-", as does
    // an account for which whereKept gives nothing.
    const std::optional<std::string> where =
        location->isServer() ? passwords.whereKept(location->account()) : std::nullopt;
    context.out().record({{"store", utf8ToNarrow(location->shown())},
                          {"account", location->account()},
                          {"password", where ? utf8ToNarrow(*where) : "-"}});
    return cli::kOk;
  }
  // Both setting and clearing need a server store; the file store takes neither.
  if (!location->isServer())
    return context.fail("the store is the file " + location->shown() + ", which takes no password");
  if (args.flag("--clear")) {
    // A WriteResult tests true when the write was refused, and then carries the message.
    if (const WriteResult refused = passwords.clear(location->account()))
      return context.fail(refused->message());
    return cli::kOk;
  }
  std::string password;
  std::getline(context.in(), password);
  // A line ended by CRLF, as from a Windows text file, keeps its '\r' after getline; it is dropped
  // so it does not become part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // A non-empty answer from storePasswordProblem refuses the password, with a fixed note appended
  // to the message.
  if (const std::string why = storePasswordProblem(password); !why.empty())
    return context.fail(why + "（从标准输入的第一行读取）");
  std::string note;
  // set may leave a NOTE even when it succeeds; it goes to standard error with the program's
  // prefix, keeping standard output for records.
  if (const WriteResult refused = passwords.set(location->account(), password, &note))
    return context.fail(refused->message());
  if (!note.empty()) context.err() << "veltor-cli: " << note << '\n';
  return cli::kOk;
}

// The help texts name the keys each command records; a field added to or renamed in a record must
// be changed in its help too.
constexpr const char* kStoreHelp =
    "store prints where the runs are kept, one line:\n"
    "  store     the file Veltor.db, or the PostgreSQL server's address (never a password)\n"
    "  account   the server's user@host:port/database as the address writes them; empty for\n"
    "            the file\n"
    "  password  where the password kept for that account is: 系统密钥环 (the desktop's secret\n"
    "            store), Config.ini（已混淆） (scrambled, where the desktop has no store), or -\n"
    "JSON keys: store account password.\n"
    "\n"
    "store password reads a password from the first line of standard input and keeps it for\n"
    "the account of the store in use (--store, VELTOR_STORE or [Store] Url=), in the desktop's\n"
    "secret store, else scrambled in Config.ini (mode 0600), never in the clear:\n"
    "  printf '%s\\n' \"$PW\" | veltor-cli --store postgresql://veltor@db.example/veltor store password\n"
    "store password --clear forgets it. The server is given it only when it asks for a password\n"
    "and libpq's own places give none: PGPASSWORD, then PGPASSFILE or ~/.pgpass come first.\n"
    "Exit 1 when the store is the file, the line is empty or Config.ini cannot be written.\n";

constexpr const char* kAlertsHelp =
    "prints the alerts raised so far (from DATE on with --since), oldest first, one per line:\n"
    "  time     when the run that raised it ended (ISO 8601, local time with its offset)\n"
    "  rule     the name of the rule\n"
    "  domain   the domain\n"
    "  keyword  the keyword of a position; empty for site figures\n"
    "  lookup   what was asked: a label of 'site' (s_bd, …), rank.ENGINE, …; a service that\n"
    "           failed for several figures of a domain raises one alert, whose lookup lists\n"
    "           theirs, comma-separated, one a figure (s_bd,sl_bd,bdr)\n"
    "  before   the value in the run before\n"
    "  after    the value of the run (\"X\" with its reason in JSON \"reasons\")\n"
    "  message  the alert in the window's words, as the desktop notification said it\n"
    "JSON keys: time rule domain keyword lookup before after message.\n"
    "\n"
    "Rules are kept in Veltor.db and checked whenever a run's values are saved (window or\n"
    "veltor-cli); each watches a site group or a keyword group of Config.ini (every domain or\n"
    "keyword without a group) for one kind of move:\n"
    "  alerts add-rule NAME [--site-group G | --keyword-group G] --moved N [--within M]\n"
    "      a position moved up or down by at least N places, within the top M\n"
    "  alerts add-rule NAME [...] --fell P     a count fell by at least P percent\n"
    "  alerts add-rule NAME [...] --failing    a value \"X\" on two runs in a row\n"
    "  alerts add-rule NAME [--site-group G] --expires-within DAYS\n"
    "      a domain's expiry, as 'whois --group' recorded it, is DAYS days away or fewer "
    "(域名将在\n"
    "      N 天内到期); raised once per domain and expiry date, again once a renewed domain's\n"
    "      new date comes near; its lookup is whois.expires, its after the expiry (UTC)\n"
    "add-rule prints the new rule's id. alerts rules prints one line per rule:\n"
    "  id name scope (sites or keywords) group kind (moved fell failing expires) amount\n"
    "  (places, percent or days) within\n"
    "alerts remove-rule ID removes one. Exit 1 when Veltor.db cannot be read or written, the\n"
    "rule is not there, or add-rule names a group Config.ini does not hold (分组不存在).\n";

// The label list here is written out by hand, while the columns come from the "site" declaration
// at run time, so the two must be kept in step.
constexpr const char* kTrendHelp =
    "trend site DOMAIN prints one line per run that holds values of DOMAIN, oldest first: the\n"
    "run's time (ISO 8601, local time with its offset), then the run's values in the order of\n"
    "'site' labels:\n"
    "  time s_bd s_gg s_yh s_sg s_ss s_by s_yd sl_bd sl_gg sl_yh sl_sg sl_ss sl_by sl_yd\n"
    "  out_bdcache bdsite bdr bdz bdy out_pr out_sgrank out_alexa\n"
    "(see 'veltor-cli site --help' for each label). A value the run did not have is empty.\n"
    "With --engine only that engine's labels: bd (s_bd sl_bd out_bdcache bdsite bdr bdz bdy),\n"
    "gg (s_gg sl_gg out_pr), yh, sg (with out_sgrank), ss, by, yd (pages and links), alexa\n"
    "(out_alexa). Runs imported from History.dat hold the 16 fields of that file.\n"
    "JSON keys: time and the labels, each count or rank also as LABEL_number.\n"
    "\n"
    "trend rank DOMAIN KEYWORD prints one line per run and engine that asked for the pair:\n"
    "  time     the run's time (ISO 8601)\n"
    "  engine   bd gg yh sg ss by yd\n"
    "  position the place in the result list (1 at the top), or \"X\" when the domain was not\n"
    "           in the pages read or the pages could not be had (JSON \"reasons\" says which)\n"
    "  address  the address that ranked, when it was recorded\n"
    "JSON keys: time engine position position_number address.\n"
    "\n"
    "Values are as the window showed them; \"X\" with its reason in JSON \"reasons\".\n"
    "Exit 1 when Veltor.db holds no run of the domain (or pair) or cannot be read.\n";

// The order of lines described here is that of changes(); runChanges prints the moves without
// sorting them.
constexpr const char* kChangesHelp =
    "prints the moves of a run (the newest without --run) against each figure's value in the\n"
    "newest earlier run that had it, one line per figure that moved:\n"
    "  domain   the domain\n"
    "  keyword  the keyword of a position; empty for site figures\n"
    "  lookup   what was asked: a label of 'site' (s_bd, sl_gg, …) or rank.ENGINE\n"
    "  before   the value before\n"
    "  after    the value of the run\n"
    "  move     \"X\" the value became \"X\"; for a position the places it moved up (+) or\n"
    "           down (-); for a count the difference; \"new\" a number where there was none;\n"
    "           \"changed\" another text (a date, the home page's place)\n"
    "  share    for a count, the difference as a share of the value before (\"+12.5%\");\n"
    "           empty for positions and where the value before was 0\n"
    "  reason   why the value became \"X\"\n"
    "Lines come in that order of moves (\"X\" first, then positions, counts, new, changed), each\n"
    "group by the size of the move (places; share for counts), largest first.\n"
    "JSON keys: domain keyword lookup before before_number after after_number move share\n"
    "reason.\n"
    "Exit 1 when Veltor.db holds no run (or no run ID) or cannot be read.\n";

}  // namespace

// Builds the four commands over the store. RUNS is moved into the trend handler's capture, so the
// declarations live as long as the command; the other handlers need none. The two numbers in each
// entry agree with the positional word counts the handlers accept: 2 or 3 for trend, none for
// changes, up to 2 for alerts, up to 1 for store.
std::vector<cli::Command> cli::storeCommands(RecordedRuns runs) {
  std::vector<cli::Command> commands;
  commands.push_back(
      {"trend",
       "site DOMAIN [--engine E] [--since DATE] | rank DOMAIN KEYWORD [--engine E]",
       "print a domain's figures, or a domain's position for a keyword, run by run",
       kTrendHelp,
       {{"--engine", "E", "only the values of engine E (bd gg yh sg ss by yd; alexa for site)"},
        {"--since", "DATE", "only runs from DATE on (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, local)"}},
       2,
       3,
       true,
       [runs = std::move(runs)](cli::Context& context, const cli::Args& args) {
         return runTrend(context, args, runs);
       }});
  commands.push_back({"changes",
                      "[--run ID]",
                      "print what moved in the newest run (or run ID) against the run before",
                      kChangesHelp,
                      {{"--run", "ID", "the run to look at"}},
                      0,
                      0,
                      true,
                      runChanges});
  commands.push_back(
      {"alerts",
       "[--since DATE] | rules | add-rule NAME [options] | remove-rule ID",
       "print the alerts raised by runs' moves, or list, add and remove the alert rules",
       kAlertsHelp,
       {{"--since", "DATE", "only alerts from DATE on (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, local)"},
        {"--site-group", "G", "add-rule: watch the domains of site group G"},
        {"--keyword-group", "G", "add-rule: watch the keywords of keyword group G"},
        {"--moved", "N", "add-rule: a position moved by at least N places"},
        {"--within", "M", "add-rule with --moved: only within the top M places"},
        {"--fell", "P", "add-rule: a count fell by at least P percent"},
        {"--failing", "", "add-rule: a value \"X\" on two runs in a row"},
        {"--expires-within", "DAYS", "add-rule: a domain's recorded expiry within DAYS days"}},
       0,
       2,
       true,
       runAlerts});
  commands.push_back({"store",
                      "[password [--clear]]",
                      "print where the runs are kept, or keep the store server's password",
                      kStoreHelp,
                      {{"--clear", "", "store password: forget the kept password"}},
                      0,
                      1,
                      true,
                      runStore});
  return commands;
}

}  // namespace veltor
