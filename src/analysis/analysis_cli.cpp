// veltor-cli's analyse: the window's keyword analysis, printed as its labels and grid show it.

#include "analysis/analysis_cli.h"

#include "analysis/keyword_analysis.h"
#include "core/value_board.h"
#include "platform/charset.h"
#include "platform/http_client.h"

#include <string>

namespace veltor {
namespace {

// Long help for the analyse command, handed to the command entry built in cliCommands; the keys
// and column order it describes must stay in step with entryKeys, numberKeys and the grid that
// runAnalyse prints.
constexpr const char* kAnalyseHelp =
    "Reads the first result page of 100 entries of Baidu (bd) or Google (gg) for KEYWORD and\n"
    "measures the site of every entry.\n"
    "Prints the three figure lines as the window's labels show them:\n"
    "  搜索结果数：N   the engine's result count for KEYWORD\n"
    "  首页数目：N     entries that are home pages (the only \"/\" ends the address)\n"
    "  百度数目：N     entries on the engine's own sites (谷歌数目： with --engine gg)\n"
    "then one empty line, then the grid: its header line and one line per entry, 9 tab-separated\n"
    "fields: 序号 number, 网址 displayed address, 标题 title, 描述 description, 百度收录 Baidu\n"
    "index count of the site, 百度快照 Baidu snapshot date, 谷歌收录 Google index count, 谷歌PR\n"
    "PageRank, Alexa rank. The site is the address up to its first \"/\". A measure left out of\n"
    "--measures shows \"--\", a value the page did not hold \"X\" (\"Not Found!\" for text).\n"
    "With --json: one object with the keys kwa_total (the result count alone, and as a number\n"
    "in kwa_total_number), kwa_rcount, kwa_scount (the label texts), then one object per entry\n"
    "with the keys number address title description baidu_index baidu_snapshot google_index\n"
    "pagerank alexa, and baidu_index_number, google_index_number, pagerank_number,\n"
    "alexa_number for those that are numbers.\n"
    "A result list that could not be read (a failed request, a verification page, a changed\n"
    "page) counts nothing: the three figures show \"X\", and standard error says why, one line\n"
    "per figure (\"搜索结果数：X（页面结构已变化：baidu.analysis）\"); with --json a record\n"
    "with an \"X\" carries \"reasons\": {key: why}.\n"
    "Exit 1 when every request failed or the result list could not be read.\n";

// One JSON key per grid column, in column order: runAnalyse pairs column c with entryKeys()[c], so
// adding or moving a column needs the same change here and in numberKeys.
const std::vector<std::string>& entryKeys() {
  static const std::vector<std::string> keys = {"number",       "address",     "title",
                                                "description",  "baidu_index", "baidu_snapshot",
                                                "google_index", "pagerank",    "alexa"};
  return keys;
}

// The JSON keys of the counts and ranks as numbers; empty for a text column.
const std::vector<std::string>& numberKeys() {
  // Runs index by index beside entryKeys; an empty key means the column gets no numeric copy. For
  // example, column 4 (baidu_index) also yields baidu_index_number.
  static const std::vector<std::string> keys = {"",
                                                "",
                                                "",
                                                "",
                                                "baidu_index_number",
                                                "",
                                                "google_index_number",
                                                "pagerank_number",
                                                "alexa_number"};
  return keys;
}

// Builds the request from the options, runs the analysis to completion, prints the figures and the
// grid, and then picks the exit code.
int runAnalyse(cli::Context& context, const cli::Args& args) {
  AnalysisRequest request;
  // The analysis works on narrow text, so the UTF-8 keyword is converted before use.
  request.keyword = utf8ToNarrow(args.positional().front());
  // Without --engine, the request keeps its default engine.
  if (const auto engine = args.value("--engine")) {
    if (*engine == "bd")
      request.engine = AnalysisEngine::Baidu;
    else if (*engine == "gg")
      request.engine = AnalysisEngine::Google;
    else
      return context.usage("--engine takes bd or gg");
  }
  if (const auto measures = args.value("--measures")) {
    // Once --measures is given, all four measures start off and only the listed codes turn back
    // on, so an empty list takes no measures.
    request.baiduIndex = request.googleIndex = request.pageRank = request.alexa = false;
    std::size_t start = 0;
    // Using <= lets the piece after the last comma be read. Tracing "bd,,pr" (size 6): "bd" at 0,
    // "" at 3 (skipped), "pr" at 4, then start becomes 7 and the loop stops.
    while (start <= measures->size()) {
      // find gives npos when no comma is left; the min clamps it to the size, so substr takes the
      // rest of the text.
      const std::size_t comma = std::min(measures->find(',', start), measures->size());
      const std::string code = measures->substr(start, comma - start);
      if (code == "bd")
        request.baiduIndex = true;
      else if (code == "gg")
        request.googleIndex = true;
      else if (code == "pr")
        request.pageRank = true;
      else if (code == "ax")
        request.alexa = true;
      else if (!code.empty())
        return context.usage("--measures takes a list of bd, gg, pr, ax");
      start = comma + 1;
    }
  }

  KeywordAnalysis analysis(context.http(), AnalysisEndpoints::build(context.hosts()));
  {
    // The enclosing block ends the progress line before any output is written.
    cli::ProgressLine progress(context, analysis.progress());
    if (!analysis.start(request)) return context.fail("the analysis could not start");
    // The loop polls in one-second waits until the analysis is idle; its body stays empty on
    // purpose.
    while (!analysis.waitIdle(1000)) {
    }
  }

  cli::Output& out = context.out();
  // The rows are copied once, while the reasons are read afterwards from the grid by row and
  // column index.
  const std::vector<std::vector<std::string>> rows = analysis.grid().snapshot();
  const ValueBoard& values = analysis.values();
  // A figure the list page could not give: what it shows and why.
  for (const std::string& name : KeywordAnalysis::labelNames()) {
    // Only figures that carry a reason are reported on standard error: the shown value, then the
    // reason in full-width parentheses.
    if (const std::string why = values.reason(name); !why.empty())
      context.err() << narrowToUtf8(values.get(name)) << "（" << narrowToUtf8(why) << "）\n";
  }
  if (out.json()) {
    std::vector<cli::Field> figures;
    for (const std::string& name : KeywordAnalysis::labelNames()) {
      std::string text = values.get(name);
      // The result count alone, without the label's caption, so a script can read it.
      if (name == "kwa_total") {
        // The stored values are narrow text, so the caption is compared in GBK; stripping it
        // leaves only the count, and the fourth field asks for a numeric copy of it.
        const std::string& caption = gbk("搜索结果数：");
        if (text.starts_with(caption)) text.erase(0, caption.size());
        figures.push_back({name, text, values.reason(name), "kwa_total_number"});
        continue;
      }
      figures.push_back({name, text, values.reason(name)});
    }
    out.record(figures);
  } else {
    // Text mode prints the three label lines, an empty line, and then the header record, before
    // the rows.
    for (const std::string& name : KeywordAnalysis::labelNames())
      out.raw(narrowToUtf8(analysis.values().get(name)) + "\n");
    out.raw("\n");
    std::vector<cli::Field> header;
    for (const std::string& text : KeywordAnalysis::header()) header.push_back({"", text});
    out.record(header);
  }
  // Rows are printed in both modes; a row shorter than entryKeys gets empty strings for its
  // missing columns.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<cli::Field> fields;
    for (std::size_t c = 0; c < entryKeys().size(); ++c)
      fields.push_back({entryKeys()[c], c < rows[r].size() ? rows[r][c] : std::string(),
                        analysis.grid().reason(static_cast<int>(r), static_cast<int>(c)),
                        numberKeys()[c]});
    out.record(fields);
  }
  // Both exit checks run only after everything is printed. A non-empty grid still exits with kOk
  // even if kwa_total has a reason.
  if (context.http().tally().allFailed()) return context.fail("every request failed");
  if (rows.empty() && !values.reason("kwa_total").empty())
    return context.fail("the result list could not be read");
  return cli::kOk;
}

}  // namespace

// Registers analyse as the only command of this module, with its usage line, summary, help text,
// options and runAnalyse as the handler.
std::vector<cli::Command> analysis::cliCommands() {
  std::vector<cli::Command> commands;
  commands.push_back(
      {"analyse",
       "KEYWORD [--engine bd|gg] [--measures LIST]",
       "list the top 100 results of KEYWORD with each site's index counts and ranks",
       kAnalyseHelp,
       {{"--engine", "bd|gg", "the engine whose result page is read (default bd)"},
        {"--measures", "LIST",
         "measures to take, comma-separated: bd Baidu index, gg Google index, pr PageRank, "
         "ax Alexa (default all; empty: none)"}},
       1,
       1,
       true,
       runAnalyse});
  return commands;
}

}  // namespace veltor
