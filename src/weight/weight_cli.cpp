// veltor-cli's command of the Baidu weight query: the weight of every line of a list from the
// services asked, printed as the grid holds it when the run ends.

#include "weight/weight_cli.h"

#include "platform/charset.h"
#include "platform/http_client.h"
#include "weight/baidu_weight.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace veltor::weight {
namespace {

constexpr const char* kWeightHelp =
    "FILE holds one domain per line (\"-\" reads standard input); every line is asked as it\n"
    "stands, empty lines included, as the window does.\n"
    "--services takes a comma-separated list of az (爱站), cz (Chinaz) and la (51La); all three\n"
    "by default.\n"
    "Prints the grid when the run ends: the header line (域名, 爱站, Chinaz, 51La), then one\n"
    "line per input line with 4 tab-separated fields: the line, then the weight from each\n"
    "service; X when its page held no figure (also after a failed request), empty when the\n"
    "service was not asked.\n"
    "JSON: one object per line with the keys domain, aizhan, chinaz, 51la (no header record).\n"
    "Exit 1 when FILE cannot be read or every request failed.\n";

std::optional<std::string> readInput(cli::Context& context, const std::string& file) {
  if (file == "-") {
    std::ostringstream text;
    text << context.in().rdbuf();
    return text.str();
  }
  std::ifstream stream(std::filesystem::u8path(file), std::ios::binary);
  if (!stream) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// The lines of a memo's text: empty lines kept, none after a final line break.
std::vector<std::string> memoLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

int runWeight(cli::Context& context, const cli::Args& args) {
  WeightSwitches switches{true, true, true};
  if (const auto list = args.value("--services")) {
    switches = {false, false, false};
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = list->find(',', start);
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
  const std::optional<std::string> input = readInput(context, file);
  if (!input) return context.fail("cannot read " + file);

  BaiduWeight weight(context.http(), BaiduWeight::endpointsFrom(context.hosts()));
  for (std::size_t i = 0; i < kWeightServiceCount; ++i)
    weight.setEnabled(static_cast<WeightService>(i), switches[i]);
  cli::ProgressLine progress(context, weight.progress());
  if (!weight.start(memoLines(utf8ToNarrow(*input))))
    return context.fail("the query could not start");
  while (!weight.waitIdle(1000)) {
  }
  cli::Output& out = context.out();
  if (!out.json()) {
    std::vector<cli::Field> header;
    for (const std::string& text : BaiduWeight::header()) header.push_back({"", text});
    out.record(header);
  }
  const ResultTable& grid = weight.grid();
  for (int row = 1; row <= grid.rowCount() - 2; ++row) {
    const std::vector<std::string> cells = grid.row(row);
    out.record({{"domain", cells[WeightDomain]},
                {"aizhan", cells[WeightAizhan], grid.reason(row, WeightAizhan)},
                {"chinaz", cells[WeightChinaz], grid.reason(row, WeightChinaz)},
                {"51la", cells[Weight51La], grid.reason(row, Weight51La)}});
  }
  if (context.http().tally().allFailed()) return context.fail("every request failed");
  return cli::kOk;
}

}  // namespace

std::vector<cli::Command> cliCommands() {
  std::vector<cli::Command> commands;
  commands.push_back({"weight",
                      "FILE [--services az,cz,la]",
                      "query the Baidu weight of every line of FILE from three services",
                      kWeightHelp,
                      {{"--services", "LIST", "the services to ask: az, cz, la (default all)"}},
                      1,
                      1,
                      true,
                      runWeight});
  return commands;
}

}  // namespace veltor::weight
