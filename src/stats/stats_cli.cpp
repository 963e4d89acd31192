// veltor-cli's traffic statistics: the figures of one stored site or of all of them.

#include "stats/stats_cli.h"

#include "platform/charset.h"
#include "stats/stat_monitor.h"

#include <string>
#include <vector>

namespace veltor {
namespace {

// The long help of the stats command, registered in cliCommands.
constexpr const char* kStatsHelp =
    "Asks the statistics service of each site stored in section MyStat of Config.ini (added in\n"
    "the window's traffic statistics panel) for its visitor figures, one site after the other;\n"
    "with NAME only the stored site of that name (letter case ignored).\n"
    "\n"
    "prints the batch grid of the window: a header line, then one tab-separated line per site:\n"
    "  网站 今天PV 昨天PV 今天UV 昨天UV 今天IP 昨天IP\n"
    "A figure is the number as the service gave it without separators, \"X\" when the reply did\n"
    "not hold it (a wrong view password, or no figures of yesterday), \"获取失败\" in every\n"
    "column when the request failed, and \"-\" when the site names no statistics service.\n"
    "Where the desktop has a secret store (the Secret Service or KWallet), the view passwords are\n"
    "kept there; a site whose password it does not give is \"X\" in every column, with the\n"
    "reason on standard error and in JSON's \"reasons\". The password is never printed.\n"
    "JSON: one object per site {\"site\", \"pv_today\", \"pv_yesterday\", \"uv_today\",\n"
    "\"uv_yesterday\", \"ip_today\", \"ip_yesterday\"}; no header.\n"
    "Exit 1 when NAME is not stored, when any site's request failed or when a password could not\n"
    "be read.\n";

// Builds its own monitor over the context's services, reads every record first so that unreadable
// passwords are reported before the fetch, runs one batch request and waits for it, then prints
// the monitor's grid and fails when any cell holds the failed text or any password was unreadable.
int runStats(cli::Context& context, const cli::Args& args) {
  StatMonitor monitor(context.http(), StatEndpoints::build(context.hosts()), context.ui(),
                      context.dataDir(), context.secrets());
  monitor.recorder().setStore(&context.store());
  std::vector<std::string> names;
  if (!args.positional().empty()) {
    // The argument is converted from UTF-8 to the narrow text the names are stored in; the error
    // message quotes it as typed.
    const std::string asked = utf8ToNarrow(args.positional().front());
    const auto stored = monitor.sites().find(asked);
    if (!stored)
      return context.fail("no statistics site named '" + args.positional().front() + "' is stored");
    // The stored spelling is used from here on, so "site" finds and prints "Site".
    names.push_back(*stored);
  } else {
    names = monitor.sites().names();
  }

  std::vector<std::pair<std::string, StatRecord>> sites;
  bool unreadable = false;
  for (const std::string& name : names) {
    StatRecord record = monitor.sites().read(name);
    // Such a site still goes into the batch; only this message and the exit status mark it here.
    if (!record.passwordUnreadable.empty()) {
      context.err() << "veltor-cli: the view password of '" << narrowToUtf8(name)
                    << "' could not be read: " << narrowToUtf8(record.passwordUnreadable) << '\n';
      unreadable = true;
    }
    sites.emplace_back(name, std::move(record));
  }

  {
    // The progress line lives only while the fetch runs; the block ends it before the grid is
    // printed.
    cli::ProgressLine progress(context, monitor.progress());
    if (!monitor.start(StatBatchRequest{std::move(sites)}))
      return context.fail("the fetch could not start");
    // Waits in one-second steps with no overall limit, so the command lasts as long as the batch.
    while (!monitor.waitIdle(1000)) {
    }
  }

  // One key per grid column, in column order; kStatColumnCount indexes this array, so it must not
  // exceed seven.
  static const char* const kKeys[] = {"site",         "pv_today", "pv_yesterday", "uv_today",
                                      "uv_yesterday", "ip_today", "ip_yesterday"};
  const ResultTable& grid = monitor.grid();
  bool failed = false;
  // The plain listing starts with the captions; JSON names its fields instead.
  if (!context.out().json()) {
    std::vector<std::string> header = grid.header();
    std::vector<cli::Field> fields;
    for (int column = 0; column < kStatColumnCount; ++column)
      fields.push_back({kKeys[column], std::move(header[static_cast<std::size_t>(column)]), {}});
    context.out().record(fields);
  }
  for (int row = 0; row < grid.rowCount(); ++row) {
    std::vector<cli::Field> fields;
    for (int column = 0; column < kStatColumnCount; ++column) {
      std::string text = grid.cell(row, column);
      // Only the failed text counts; "X" and "-" cells leave the exit status alone.
      if (text == StatMonitor::failedText()) failed = true;
      // Each cell's reason travels with its field, which is where JSON's "reasons" come from.
      fields.push_back({kKeys[column], std::move(text), grid.reason(row, column)});
    }
    context.out().record(fields);
  }
  if (failed || unreadable)
    return context.fail("the statistics of some sites could not be fetched");
  return cli::kOk;
}

}  // namespace

std::vector<cli::Command> stats::cliCommands() {
  std::vector<cli::Command> commands;
  // Registers stats with its usage "[NAME]", summary and long help, run by runStats.
  commands.push_back({"stats",
                      "[NAME]",
                      "print today's and yesterday's PV, UV and IP of the stored statistics sites",
                      kStatsHelp,
                      {},
                      0,
                      1,
                      true,
                      runStats});
  return commands;
}

}  // namespace veltor
