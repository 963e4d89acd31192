// veltor-cli's command of the external link analysis: analyse the pages linking to a site and
// print the linking domains, or print the links of one domain from the cache.

#include "extlinks/extlinks_cli.h"

#include "core/ui_bridge.h"
#include "extlinks/link_analysis.h"
#include "platform/charset.h"
#include "platform/http_client.h"

namespace veltor::extlinks {
namespace {

// Long help of the backlinks command. It states the output contract that runBacklinks and
// runLinksOf must keep: the header captions, the field order, the JSON keys and the cases that
// exit 1.
constexpr const char* kBacklinksHelp =
    "Reads the site explorer's first 1000 pages linking to DOMAIN (sent as typed, without\n"
    "\"http://\"), 100 a page, groups them by linking domain and writes LCache.dat in the data\n"
    "folder (replaced whole when the run ends; a run that read no page of the explorer's form -\n"
    "no reply, a verification page or a changed page - keeps the old one).\n"
    "Prints the domain list when the run ends: the header line (序号, 域名, 数量), then one line\n"
    "per linking domain in order of first appearance with 3 tab-separated fields: the number from\n"
    "1, \"http://\" and the domain, the count of its linking pages (a page reported twice counts\n"
    "twice). JSON keys: number, domain, count, list (\"current\", or \"previous\" when this run\n"
    "read no page and the list is the analysis before, with \"reasons\": {\"list\": why}; no\n"
    "header record). Standard error then names why and when the list shown was made.\n"
    "With --domain D nothing is fetched and DOMAIN may be left out: prints the link list of D\n"
    "(with or without \"http://\") from LCache.dat: the header line (序号, 链接), then one line\n"
    "per linking page with the number and the page address. JSON keys: number, link.\n"
    "Exit 1 when every request failed, no page of the explorer's form was read, LCache.dat could\n"
    "not be written, or with --domain when LCache.dat holds no links of D.\n";

// Opening addresses is the window's part; a command line has nothing to open.
class NoOpen final : public UiBridge {
 public:
  // Holds only a reference, so the wrapped bridge must outlive this object. Message boxes and tips
  // still reach the user; only openUrl is dropped, and LinkAnalysis::openEntry calls it for a row
  // of the link list.
  explicit NoOpen(UiBridge& ui) : m_ui(ui) {}
  void messageBox(std::string_view text, std::string_view title) override {
    m_ui.messageBox(text, title);
  }
  void showTip(std::string_view text) override { m_ui.showTip(text); }
  void openUrl(std::string_view) override {}

 private:
  UiBridge& m_ui;
};

// Emits the caption row as one record of unnamed fields, and only for text output: JSON output has
// no header record, and each data record names its own keys. TEXTS is taken by value so each
// caption can be moved into its field.
void printHeader(cli::Output& out, std::vector<std::string> texts) {
  if (out.json()) return;
  std::vector<cli::Field> header;
  for (std::string& text : texts) header.push_back({"", std::move(text)});
  out.record(header);
}

int runLinksOf(cli::Context& context, const std::string& typed) {
  std::string domain = utf8ToNarrow(typed);
  if (domain.rfind("http://", 0) == 0) domain.erase(0, 7);
  const auto file = context.dataDir() / kLinkCacheFileName;
  const std::vector<std::string> links = LinkAnalysis::cachedLinks(file, domain);
  // A missing file and a missing section both give an empty list, so both exit 1 with the same
  // message, which names the text as typed.
  if (links.empty()) return context.fail("no links of " + typed + " in " + file.string());
  printHeader(context.out(), {gbk("序号"), gbk("链接")});
  int number = 0;
  // The pre-increment numbers the rows from 1.
  for (const std::string& link : links)
    context.out().record({{"number", std::to_string(++number)}, {"link", link}});
  return cli::kOk;
}

// A given --domain wins over a positional DOMAIN. Otherwise start spawns the worker, and this
// thread waits for it, then prints the domain list that the worker rebuilt from LCache.dat when
// the run ended.
int runBacklinks(cli::Context& context, const cli::Args& args) {
  if (const auto domain = args.value("--domain")) return runLinksOf(context, *domain);
  // front() has an element here: the command's lambda refuses a call with neither --domain nor a
  // positional, and --domain has already returned above.
  const std::string site = utf8ToNarrow(args.positional().front());
  if (site.empty()) return context.usage("no domain to analyse");
  NoOpen ui(context.ui());
  LinkAnalysis analysis(context.http(), LinkAnalysis::inlinksFrom(context.hosts()), ui,
                        context.dataDir());
  // Shows the analysis's progress while the loop below waits.
  cli::ProgressLine progress(context, analysis.progress());
  if (!analysis.start({site})) return context.fail("the analysis could not start");
  // waitIdle returns true once the worker has cleared m_active. A timeout only starts another wait
  // of one second, so the loop ends only when the run does.
  while (!analysis.waitIdle(1000)) {
  }
  printHeader(context.out(), {gbk("序号"), gbk("域名"), gbk("数量")});
  const ResultTable& grid = analysis.grid();
  // A run that read nothing shows the analysis before: each record says so, and why.
  const bool previous = !analysis.lastRunRead();
  const std::string why = analysis.lastReason();
  // These rows are the domain list: the worker calls showDomainList before it goes idle.
  for (int row = 0; row < grid.rowCount(); ++row) {
    const std::vector<std::string> cells = grid.row(row);
    // Cells are indexed by ElaColumn, and the count field also carries the grid's reason for that
    // cell.
    std::vector<cli::Field> fields{{"number", cells[ElaNumber]},
                                   {"domain", cells[ElaEntry]},
                                   {"count", cells[ElaCount], grid.reason(row, ElaCount)}};
    // Only JSON records say which list this is; text output leaves that to the standard error
    // message below.
    if (context.out().json()) fields.push_back({"list", previous ? "previous" : "current", why});
    context.out().record(fields);
  }
  // Checked before the previous-list case, so a refused write is what gets reported even when the
  // grid still shows the old file.
  if (const auto refused = analysis.lastWriteRefused())
    return context.fail("could not write " + refused->string());
  // The list has already been printed, yet the run still exits 1. The message adds the reason,
  // converted back to UTF-8, and the CacheTime of the list that was shown.
  if (previous) {
    const std::string made = analysis.cacheTime();
    return context.fail("no page of the site explorer could be read" +
                        (why.empty() ? std::string() : " (" + narrowToUtf8(why) + ")") +
                        (made.empty() ? std::string("; there is no analysis before")
                                      : "; the list is the one of " + made));
  }
  // The last check, from the HTTP client's tally of requests.
  if (context.http().tally().allFailed()) return context.fail("every request failed");
  return cli::kOk;
}

}  // namespace

// Registers the single command, backlinks.
std::vector<cli::Command> cliCommands() {
  std::vector<cli::Command> commands;
  commands.push_back(
      {"backlinks",
       "DOMAIN | --domain D",
       "list the domains linking to DOMAIN, or the links of D from the last analysis",
       kBacklinksHelp,
       {{"--domain", "D", "print the link list of D from LCache.dat, without a fetch"}},
       0,
       1,
       true,
       [](cli::Context& context, const cli::Args& args) {
         // Rejected here so that runBacklinks can call positional().front() without testing for an
         // empty list.
         if (!args.value("--domain") && args.positional().empty())
           return context.usage("no domain to analyse");
         return runBacklinks(context, args);
       }});
  return commands;
}

}  // namespace veltor::extlinks
