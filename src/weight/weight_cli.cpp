// veltor-cli's command of the Baidu weight query: the weight of every line of a list from the
// services asked, printed as the grid holds it when the run ends.

#include "weight/weight_cli.h"

#include "cli/shard.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "weight/baidu_weight.h"

#include <algorithm>

namespace veltor::weight {
namespace {

// Help text printed for the weight command.
constexpr const char* kWeightHelp =
    "FILE holds one domain per line (\"-\" reads standard input); surrounding blanks are trimmed\n"
    "and empty lines skipped, as the window does. A line with a control character, or a FILE\n"
    "that is not UTF-8 text, is refused with its line number.\n"
    "--services takes a comma-separated list of az (爱站), cz (Chinaz) and la (51La); all three\n"
    "by default.\n"
    "Prints the grid when the run ends: the header line (域名, 爱站, Chinaz, 51La), then one\n"
    "line per domain with 4 tab-separated fields: the domain, then the weight from each\n"
    "service; X when its page held no figure (also after a failed request), empty when the\n"
    "service was not asked.\n"
    "JSON: one object per line with the keys domain, aizhan, chinaz, 51la (no header record),\n"
    "and aizhan_number, chinaz_number, 51la_number, each weight as a number, when there is one.\n"
    "Exit 1 when FILE cannot be read or every request failed.\n";

int runWeight(cli::Context& context, const cli::Args& args) {
  WeightSwitches switches{true, true, true};
  // With --services only the listed services are on: "az,la" gives {true, false, true}, and naming
  // a service twice is harmless.
  if (const auto list = args.value("--services")) {
    switches = {false, false, false};
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = list->find(',', start);
      // When no comma is left, comma is npos and substr takes the rest. An empty name, as in
      // "az,", is unknown and ends with a usage error.
      const std::string name = list->substr(start, comma - start);
      if (name == "az")
        switches[0] = true;
      else if (name == "cz")
        switches[1] = true;
      else if (name == "la")
        switches[2] = true;
      else
        return context.usage("unknown service '" + name + "' (az, cz, la)");
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  const std::string file = args.positional().front();
  const std::optional<std::string> input = cli::readText(context, file);
  // readText has already reported why the file could not be read.
  if (!input) return cli::kFailed;
  std::optional<cli::Shard> shard;
  if (int status = 0; !cli::readShard(context, args, shard, status)) return status;
  // The listed domains are cut down to this shard's share, if a shard was given.
  const std::vector<std::string> domains = cli::itemsOf(shard, listItems(utf8ToNarrow(*input)));
  // A part that holds no line (more machines than lines) has nothing to do.
  if (domains.empty() && shard) return cli::kOk;
  // The number of requests is domains × services asked: 10 domains with two services give 20.
  const long services = std::count(switches.begin(), switches.end(), true);
  if (!context.mayRun(static_cast<long>(domains.size()) * services)) return cli::kFailed;

  BaiduWeight weight(context.http(), BaiduWeight::endpointsFrom(context.hosts()));
  weight.recorder().setStore(&context.store());
  for (std::size_t i = 0; i < kWeightServiceCount; ++i)
    weight.setEnabled(static_cast<WeightService>(i), switches[i]);
  cli::ProgressLine progress(context, weight.progress());
  if (!weight.start({domains})) return context.fail("the query could not start");
  // Polls in one-second slices with no overall timeout, so the command waits as long as the run
  // takes.
  while (!weight.waitIdle(1000)) {
  }
  cli::Output& out = context.out();
  // The header line is printed only in text output; JSON has no header record.
  if (!out.json()) {
    std::vector<cli::Field> header;
    for (const std::string& text : BaiduWeight::header()) header.push_back({"", text});
    out.record(header);
  }
  const ResultTable& grid = weight.grid();
  for (int row = 0; row < grid.rowCount(); ++row) {
    const std::vector<std::string> cells = grid.row(row);
    // Each weight field carries its cell's reason and the key under which its number is added in
    // JSON.
    out.record({{"domain", cells[WeightDomain]},
                {"aizhan", cells[WeightAizhan], grid.reason(row, WeightAizhan), "aizhan_number"},
                {"chinaz", cells[WeightChinaz], grid.reason(row, WeightChinaz), "chinaz_number"},
                {"51la", cells[Weight51La], grid.reason(row, Weight51La), "51la_number"}});
  }
  // Checked after printing, so the grid is printed even when the exit status reports failure.
  if (context.http().tally().allFailed()) return context.fail("every request failed");
  return cli::kOk;
}

}  // namespace

std::vector<cli::Command> cliCommands() {
  std::vector<cli::Command> commands;
  commands.push_back({"weight",
                      "FILE [--services az,cz,la] [--shard K/N]",
                      "query the Baidu weight of every line of FILE from three services",
                      kWeightHelp,
                      {{"--services", "LIST", "the services to ask: az, cz, la (default all)"},
                       {"--shard", "K/N", cli::kShardHelp}},
                      1,
                      1,
                      true,
                      runWeight});
  return commands;
}

}  // namespace veltor::weight
