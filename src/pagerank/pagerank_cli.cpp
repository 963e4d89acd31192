// veltor-cli's command of the PageRank batch: the PageRank (and its genuineness) of every line of
// a list, printed as the grid holds it when the run ends.

#include "pagerank/pagerank_cli.h"

#include "cli/shard.h"
#include "core/current_domain.h"
#include "platform/charset.h"
#include "platform/http_client.h"

namespace veltor::pagerank {
namespace {

constexpr const char* kPrHelp =
    "FILE holds one domain per line (\"-\" reads standard input); \"http://\" is removed,\n"
    "surrounding blanks are trimmed and empty lines skipped, as the window does. A line with a\n"
    "control character, or a FILE that is not UTF-8 text, is refused with its line number. The\n"
    "service is asked at most once per 600 ms by each of two workers.\n"
    "Prints the grid when the run ends: the header line, then one line per domain with 4\n"
    "tab-separated fields:\n"
    "  序号   the domain's number, from 1\n"
    "  域名   the line without \"http://\"\n"
    "  PR值   the PageRank 0-10, or X when the reply held none or the request failed\n"
    "  真伪   the genuineness verdict: 真实 (Google's info: search cites the domain itself),\n"
    "         可能劫持了SITE的PR (it cites SITE), 谷歌服务器中无该域名数据 (no citation);\n"
    "         empty with --no-truth\n"
    "JSON: one object per line with the keys number, domain, pr, verdict (no header record), and\n"
    "pr_number, the PageRank as a number, when there is one.\n"
    "Lists above 10000 lines also write \"PR查询结果.txt\" in the data folder, row by row in\n"
    "the order the rows finish.\n"
    "Exit 1 when FILE cannot be read, the result file could not be written or every request\n"
    "failed.\n";

// Reads the list, narrows it to the shard's part if one is given, runs the batch to the end, then
// prints every grid row. The exit status reflects a failed read, a refused result file or requests
// that all failed.
int runPr(PageRankPauses pauses, cli::Context& context, const cli::Args& args) {
  const std::string file = args.positional().front();
  std::optional<std::string> input = cli::readText(context, file);
  if (!input) return cli::kFailed;
  std::optional<cli::Shard> shard;
  // readShard returns false on a bad --shard and leaves in STATUS the code to return.
  if (int status = 0; !cli::readShard(context, args, shard, status)) return status;
  if (shard) {
    // The part's lines only, one a line as the batch reads them.
    std::string kept;
    // The part's items are joined with line feeds so that the batch's own listItems splits them
    // again; a part with no items ends at once with success and prints nothing.
    for (const std::string& line : cli::itemsOf(shard, listItems(*input))) kept += line + "\n";
    if (kept.empty()) return cli::kOk;
    input = std::move(kept);
  }
  const long lines = static_cast<long>(listItems(*input).size());
  // The budget counts requests: one rank lookup per line, plus one info: search per line unless
  // --no-truth, so 50 lines ask for 100.
  if (!context.mayRun(args.flag("--no-truth") ? lines : 2 * lines)) return cli::kFailed;
  CurrentDomain domain;
  PageRankBatch batch(context.http(), PageRankAddresses::fromHosts(context.hosts()), domain,
                      context.ui(), context.dataDir(), pauses);
  // The store is set before start, as the recorder must only be set while idle.
  batch.recorder().setStore(&context.store());
  cli::ProgressLine progress(context, batch.progress());
  // The batch takes its input in the narrow encoding its grid texts use, so the UTF-8 file is
  // converted first.
  if (!batch.start({utf8ToNarrow(*input), !args.flag("--no-truth")}))
    return context.fail("the run could not start");
  // Waits in one-second slices with no overall limit, until the last row worker has set the state
  // idle.
  while (!batch.waitIdle(1000)) {
  }
  cli::Output& out = context.out();
  const ResultTable& grid = batch.grid();
  // Only text output gets the header line; JSON has no header record.
  if (!out.json()) {
    std::vector<cli::Field> header;
    for (const std::string& text : PageRankBatch::header()) header.push_back({"", text});
    out.record(header);
  }
  for (int row = 0; row < grid.rowCount(); ++row) {
    const std::vector<std::string> cells = grid.row(row);
    // The pr field also carries the cell's reason and asks for a numeric pr_number key.
    out.record({{"number", cells[PrNumber]},
                {"domain", cells[PrDomain]},
                {"pr", cells[PrRank], grid.reason(row, PrRank), "pr_number"},
                {"verdict", cells[PrVerdict], grid.reason(row, PrVerdict)}});
  }
  // The refusal is checked after printing, so the grid still reaches the output.
  if (const auto refused = batch.lastWriteRefused())
    return context.fail("could not write " + refused->string());
  if (context.http().tally().allFailed()) return context.fail("every request failed");
  return cli::kOk;
}

}  // namespace

// The pauses are captured by value in the handler, so each run of the command uses them.
std::vector<cli::Command> cliCommandsWith(PageRankPauses pauses) {
  std::vector<cli::Command> commands;
  commands.push_back(
      {"pr",
       "FILE [--no-truth] [--shard K/N]",
       "query the PageRank of every line of FILE, with its genuineness",
       kPrHelp,
       {{"--no-truth", "", "skip the genuineness check"}, {"--shard", "K/N", cli::kShardHelp}},
       1,
       1,
       true,
       [pauses](cli::Context& context, const cli::Args& args) {
         return runPr(pauses, context, args);
       }});
  return commands;
}

// Default pauses: 600 ms after each row and a 1000 ms stagger for the second worker.
std::vector<cli::Command> cliCommands() { return cliCommandsWith(PageRankPauses{}); }

}  // namespace veltor::pagerank
