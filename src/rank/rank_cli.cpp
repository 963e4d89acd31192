// veltor-cli rank: the keyword ranking's two workers over lists from files or standard input.

#include "rank/rank_cli.h"

#include "cli/shard.h"
#include "platform/http_client.h"
#include "rank/keyword_rank.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace veltor {
namespace {

// The text printed as the command's long help.
constexpr const char* kRankHelp =
    "prints one line per domain and keyword pair, in the grid's order (every keyword of the\n"
    "first domain, then of the next): DOMAIN<TAB>KEYWORD<TAB>then seven engine cells in the\n"
    "grid's column order: Baidu, Google, Yahoo, Sogou, Soso, Bing, Youdao.\n"
    "JSON keys: domain keyword bd gg yh sg ss by yd.\n"
    "A cell holds the position (1-based; Baidu, Google and Sogou search the first 200 results,\n"
    "Yahoo, Soso and Youdao the first 20, Bing its first page), \"X\" when the domain was not\n"
    "found there or the page could not be fetched, or nothing when the engine is switched off.\n"
    "FILE \"-\" reads standard input (for one of the two lists only); lists hold one item per\n"
    "line, blank lines are skipped. Without --engines the switches of section KeywordRank of\n"
    "Config.ini hold. --shard K/N asks only the K-th of N parts of the pairs (a stable hash of\n"
    "domain and keyword: the same parts on every machine; the N parts are the whole run).\n"
    "Exit 1 when a list cannot be read or is empty, or every request failed.\n";

// The switches named by a comma list of engine codes; nullopt (with BAD set) for an unknown code.
std::optional<RankSwitches> parseEngines(const std::string& list, std::string& bad) {
  // Walks the comma list one code at a time. "bd,gg" gives "bd" (0-2), then "gg" (3-5), then start
  // 6 ends the loop. Because start may equal the size, "bd," yields a third, empty code, and ""
  // yields one empty code; both are unknown. A repeated code just sets its switch again.
  RankSwitches switches{};
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string code = list.substr(start, end - start);
    bool known = false;
    for (const auto& profile : rankProfiles()) {
      if (profile.code == code) {
        switches[static_cast<std::size_t>(profile.engine)] = true;
        known = true;
      }
    }
    if (!known) {
      bad = code;
      return std::nullopt;
    }
    start = end + 1;
  }
  return switches;
}

int runRank(cli::Context& context, const cli::Args& args) {
  const std::optional<std::string> domainFile = args.value("--domains");
  const std::optional<std::string> keywordFile = args.value("--keywords");
  if (!domainFile) return context.usage("--domains FILE is required");
  if (!keywordFile) return context.usage("--keywords FILE is required");
  // Standard input can be read only once, so only one list may name it.
  if (*domainFile == "-" && *keywordFile == "-")
    return context.usage("only one of the two lists can come from standard input");

  // --engines replaces the configured switches as a whole; it does not add to them.
  RankSwitches switches = readRankSwitches(context.settings().values);
  if (const auto engines = args.value("--engines")) {
    std::string bad;
    const auto parsed = parseEngines(*engines, bad);
    if (!parsed) return context.usage("unknown engine '" + bad + "' (bd,gg,yh,sg,ss,by,yd)");
    switches = *parsed;
  }

  std::optional<cli::Shard> shard;
  if (const auto text = args.value("--shard")) {
    std::string error;
    shard = cli::Shard::parse(*text, error);
    if (!shard) return context.usage(error);
  }

  RankRequest request;
  // Reads both lists the same way: a read failure returns at once, and an empty list fails and
  // names the list and its file.
  for (const auto& [file, list, what] : {std::tuple{*domainFile, &request.domains, "domains"},
                                         std::tuple{*keywordFile, &request.keywords, "keywords"}}) {
    auto items = cli::readList(context, file);
    if (!items) return cli::kFailed;
    if (items->empty()) return context.fail(std::string("no ") + what + " in " + file);
    *list = std::move(*items);
  }
  // The number of pairs to be asked, for mayRun's size check. With a shard, every pair is tested
  // against it.
  long pairs = 0;
  if (shard) {
    // The optional shard is copied into the filter, which runs on the worker threads after this
    // frame's checks.
    request.keep = [shard](const std::string& domain, const std::string& keyword) {
      return shard->holds(domain, keyword);
    };
    for (const std::string& domain : request.domains)
      for (const std::string& keyword : request.keywords)
        pairs += request.keep(domain, keyword) ? 1 : 0;
    // A part that holds no pair (more machines than pairs) has nothing to do.
    if (pairs == 0) return cli::kOk;
  } else {
    pairs = static_cast<long>(request.domains.size()) * static_cast<long>(request.keywords.size());
  }
  // Each pair is asked once per switched-on engine: 3 domains, 4 keywords and 2 engines give
  // mayRun(24).
  const long engines = std::count(switches.begin(), switches.end(), true);
  if (!context.mayRun(pairs * engines)) return cli::kFailed;

  KeywordRank rank(context.http(), context.hosts());
  // The store and the callback are given while the ranking is still idle, as it requires.
  rank.recorder().setStore(&context.store());
  rank.setSwitches(switches);
  cli::ProgressLine progress(context, rank.progress());
  // Runs on a worker thread once a row is reported, so lines come out in grid order and not in the
  // order answers arrive.
  rank.setRowFinished([&](int row) {
    const std::vector<std::string> cells = rank.table().row(row);
    std::vector<cli::Field> fields;
    fields.reserve(RankColumnCount);
    fields.push_back({"domain", cells[DomainColumn]});
    fields.push_back({"keyword", cells[KeywordColumn]});
    // The grid's column order, which is also the order of the engine codes in the header.
    for (int column = BaiduColumn; column < RankColumnCount; ++column) {
      for (const auto& profile : rankProfiles())
        if (profile.column == column)
          fields.push_back({profile.code, cells[static_cast<std::size_t>(column)],
                            rank.table().reason(row, column)});
    }
    context.out().record(fields);
  });
  if (const StartResult started = rank.start(request); !started) {
    tellRefusal(context.ui(), started);
    return context.fail("the ranking could not start");
  }
  // Polls once a second until the run is idle, so every row callback has returned before the tally
  // is read.
  while (!rank.waitIdle(1000)) {
  }
  // A run in which every request failed ends with exit 1, even though it finished.
  if (context.http().tally().allFailed()) return context.fail("every request failed");
  return cli::kOk;
}

}  // namespace

// Registers the single "rank" command with its usage line, summary, long help and options, handled
// by runRank.
std::vector<cli::Command> rank::cliCommands() {
  std::vector<cli::Command> commands;
  commands.push_back(
      {"rank",
       "--domains FILE --keywords FILE [--engines LIST] [--shard K/N]",
       "find the position of every domain for every keyword on the search engines",
       kRankHelp,
       {{"--domains", "FILE", "the domains, one per line (\"-\": standard input)"},
        {"--keywords", "FILE", "the keywords, one per line (\"-\": standard input)"},
        {"--engines", "LIST",
         "comma list of engines to ask: bd Baidu, gg Google, yh Yahoo, sg Sogou, ss Soso, "
         "by Bing, yd Youdao"},
        {"--shard", "K/N", "ask only the K-th of N parts of the pairs (1 <= K <= N)"}},
       0,
       0,
       true,
       runRank});
  return commands;
}

}  // namespace veltor
