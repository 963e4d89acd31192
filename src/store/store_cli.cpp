// veltor-cli's commands over Veltor.db: a domain's figures over time, a pair's positions over
// time, and the moves of a run.

#include "store/store_cli.h"

#include "core/text_list.h"
#include "platform/charset.h"
#include "rank/rank_profiles.h"
#include "sitequery/site_query.h"
#include "store/run_store.h"
#include "store/store_reader.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace veltor {
namespace {

// The labels of each engine of the site query, for --engine.
struct EngineLabels {
  // The value --engine must equal for this entry to apply; compared by content against the
  // std::string given on the command line.
  const char* code;
  // Labels of this engine in any order: siteLabels keeps the order of SiteQuery::labelNames(), and
  // a label listed here but not there is dropped.
  std::vector<std::string> labels;
};

// Built on the first call as a function-local static and handed out by reference, so every later
// call shares the one table.
const std::vector<EngineLabels>& siteEngines() {
  static const std::vector<EngineLabels> engines = {
      {"bd", {"s_bd", "sl_bd", "out_bdcache", "bdsite", "bdr", "bdz", "bdy"}},
      {"gg", {"s_gg", "sl_gg", "out_pr"}},
      {"yh", {"s_yh", "sl_yh"}},
      {"sg", {"s_sg", "sl_sg", "out_sgrank"}},
      {"ss", {"s_ss", "sl_ss"}},
      {"by", {"s_by", "sl_by"}},
      {"yd", {"s_yd", "sl_yd"}},
      {"alexa", {"out_alexa"}},
  };
  return engines;
}

// The labels of ENGINE in the order of site's labels; every label without one. Empty for an
// unknown engine.
std::vector<std::string> siteLabels(const std::optional<std::string>& engine) {
  // Without --engine every label of site is shown, in site's own order.
  if (!engine) return SiteQuery::labelNames();
  for (const EngineLabels& entry : siteEngines()) {
    if (entry.code != *engine) continue;
    std::vector<std::string> labels;
    // Walking site's labels and keeping those the engine names, rather than walking the engine's
    // list, makes the column order match the full listing, e.g. gg gives s_gg sl_gg out_pr in
    // site's order.
    for (const std::string& label : SiteQuery::labelNames())
      if (std::find(entry.labels.begin(), entry.labels.end(), label) != entry.labels.end())
        labels.push_back(label);
    return labels;
  }
  // An unknown engine code gives an empty list, which runTrendSite reports as a usage error.
  return {};
}

// DATE as "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM[:SS]", local time; seconds since the epoch.
std::optional<std::int64_t> parseSince(const std::string& text) {
  // Zeroed so that a date without a time means midnight local time, with seconds 0.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int used = 0;
  const char* s = text.c_str();
  // %n gives the characters read, and requiring 10 rejects short fields: "2024-3-07" reads as
  // 2024, 3, 7 but uses only 9 characters, so it is refused.
  if (std::sscanf(s, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10)
    return std::nullopt;
  if (text.size() > 10) {
    int more = 0;
    // MORE counts from the T, so adding it to USED gives the offset in the whole text:
    // "2024-03-07T09:30" makes USED 16, the full length, and no seconds are read.
    if (std::sscanf(s + 10, "T%2d:%2d%n", &hour, &minute, &more) != 2) return std::nullopt;
    used += more;
    // Anything after HH:MM must be ":SS"; what is left after that makes the check below fail.
    if (static_cast<std::size_t>(used) < text.size()) {
      if (std::sscanf(s + used, ":%2d%n", &second, &more) != 1) return std::nullopt;
      used += more;
    }
    if (static_cast<std::size_t>(used) != text.size()) return std::nullopt;
  }
  // Day 31 passes for every month and mktime normalises it, so "2024-02-31" becomes a time early
  // in March; second 60 allows a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 leaves it to mktime to decide whether daylight saving time applies at that local time.
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  // mktime returns -1 when the time cannot be represented.
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(at);
}

// The store opened (made and brought up to date at the first use) and a reader over it; none
// after the store's own message when it cannot be read.
std::unique_ptr<StoreReader> openReader(cli::Context& context) {
  RunStore& store = context.store();
  // A store that is not open gives no reader, and the caller returns kFailed without adding a
  // message of its own here.
  if (store.status() != RunStore::Status::Open) return nullptr;
  auto reader = std::make_unique<StoreReader>(store.file());
  if (!reader->isOpen()) {
    context.fail("the database " + store.file().string() +
                 " could not be read: " + reader->error());
    return nullptr;
  }
  return reader;
}

// A missing cell gives an empty field; a present one carries its shown text, its reason and the
// key LABEL_number for the numeric form in JSON.
cli::Field valueField(const std::string& key, const RecordedCell* cell) {
  if (!cell) return {key, ""};
  return {key, utf8ToNarrow(cell->shown), utf8ToNarrow(cell->reason), key + "_number"};
}

int runTrendSite(cli::Context& context, const cli::Args& args) {
  // The first positional is "site" itself, so exactly one DOMAIN makes two.
  if (args.positional().size() != 2) return context.usage("trend site takes one DOMAIN");
  const std::optional<std::string> engine = args.value("--engine");
  const std::vector<std::string> labels = siteLabels(engine);
  if (labels.empty()) return context.usage("unknown engine '" + *engine + "'");
  std::optional<std::int64_t> since;
  if (const auto text = args.value("--since")) {
    since = parseSince(*text);
    if (!since) return context.usage("--since takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
  }
  // The domain is normalised by SiteQuery in the narrow encoding and turned back into UTF-8, the
  // encoding passed to the store.
  const std::string domain =
      narrowToUtf8(SiteQuery::NormaliseDomain(utf8ToNarrow(args.positional()[1])));
  if (domain.empty()) return context.usage("no domain given");
  const std::unique_ptr<StoreReader> reader = openReader(context);
  if (!reader) return cli::kFailed;
  // The empty keyword asks for site figures, which have no keyword.
  const std::vector<RunValues> runs = reader->subjectRuns(domain, "", labels, since);
  if (runs.empty())
    return context.fail("no runs of " + domain + " in " + context.store().file().string());
  // One record per run with a field for every label, so a value the run lacks still takes its
  // column, empty.
  for (const RunValues& run : runs) {
    std::vector<cli::Field> fields{{"time", isoLocalTime(run.time)}};
    for (const std::string& label : labels) {
      const auto it = run.values.find(label);
      fields.push_back(valueField(label, it == run.values.end() ? nullptr : &it->second));
    }
    context.out().record(fields);
  }
  return cli::kOk;
}

// The first positional is "rank", then DOMAIN and KEYWORD, making three.
int runTrendRank(cli::Context& context, const cli::Args& args) {
  if (args.positional().size() != 3) return context.usage("trend rank takes DOMAIN KEYWORD");
  std::vector<std::string> codes;
  for (const RankProfile& profile : rankProfiles()) codes.push_back(profile.code);
  // The grid's column order.
  std::sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
    const auto column = [](const std::string& code) {
      for (const RankProfile& profile : rankProfiles())
        if (profile.code == code) return profile.column;
      return 0;
    };
    return column(a) < column(b);
  });
  // --engine must be one of the profile codes and narrows the list to that one code.
  if (const auto engine = args.value("--engine")) {
    if (std::find(codes.begin(), codes.end(), *engine) == codes.end())
      return context.usage("unknown engine '" + *engine + "'");
    codes = {*engine};
  }
  std::vector<std::string> lookups;
  // LOOKUPS stays parallel to CODES, so index i of one names the same engine in the other in the
  // loop below.
  for (const std::string& code : codes) lookups.push_back("rank." + code);
  std::optional<std::int64_t> since;
  if (const auto text = args.value("--since")) {
    since = parseSince(*text);
    if (!since) return context.usage("--since takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
  }
  // The domain is only trimmed and lowercased here, not normalised through SiteQuery as trend site
  // does.
  const std::string domain = asciiLower(trimBlanks(args.positional()[1]));
  const std::string keyword(trimBlanks(args.positional()[2]));
  if (domain.empty() || keyword.empty())
    return context.usage("DOMAIN and KEYWORD may not be empty");
  const std::unique_ptr<StoreReader> reader = openReader(context);
  if (!reader) return cli::kFailed;
  const std::vector<RunValues> runs = reader->subjectRuns(domain, keyword, lookups, since);
  if (runs.empty()) {
    return context.fail("no positions of " + domain + " for " + keyword + " in " +
                        context.store().file().string());
  }
  for (const RunValues& run : runs) {
    // Unlike trend site, an engine without a value in the run gives no line at all rather than an
    // empty one.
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

int runTrend(cli::Context& context, const cli::Args& args) {
  // front() needs at least one positional; the minimum of 2 declared for trend in cliCommands
  // covers it.
  const std::string& what = args.positional().front();
  if (what == "site") return runTrendSite(context, args);
  if (what == "rank") return runTrendRank(context, args);
  return context.usage("trend shows 'site' or 'rank', not '" + what + "'");
}

int runChanges(cli::Context& context, const cli::Args& args) {
  std::optional<std::int64_t> run;
  if (const auto text = args.value("--run")) {
    char* end = nullptr;
    // The whole text must be a base-10 number above 0: "12x" stops at x and "0" fails the range,
    // both giving the usage message.
    const long long id = std::strtoll(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || id <= 0) return context.usage("--run takes a run number");
    run = id;
  }
  const std::unique_ptr<StoreReader> reader = openReader(context);
  if (!reader) return cli::kFailed;
  // Without --run the newest run is used; a given run is checked first so that an unknown run
  // fails instead of printing no moves.
  if (!run) {
    run = reader->latestRun();
    if (!run) return context.fail("no run in " + context.store().file().string());
  } else if (!reader->runExists(*run)) {
    return context.fail("no run " + std::to_string(*run) + " in " +
                        context.store().file().string());
  }
  // Moves come in the order StoreReader::changes gives them; the before field carries no reason,
  // only the after value's reason goes in its own column.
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

// Help for trend, shown with its command in cliCommands; the label list it names should follow
// siteEngines and SiteQuery::labelNames.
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

// Help for changes; it describes the move, share and ordering that moveText, shareText and
// StoreReader::changes produce.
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

// Each command pairs its name, synopsis, summary and help with its options and its handler; the
// numbers 2 and 3 match the positional counts that the trend handlers accept.
std::vector<cli::Command> store::cliCommands() {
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
       runTrend});
  // changes takes no positionals, only --run, which runChanges checks itself.
  commands.push_back({"changes",
                      "[--run ID]",
                      "print what moved in the newest run (or run ID) against the run before",
                      kChangesHelp,
                      {{"--run", "ID", "the run to look at"}},
                      0,
                      0,
                      true,
                      runChanges});
  // The caller gets both commands, trend first.
  return commands;
}

}  // namespace veltor
