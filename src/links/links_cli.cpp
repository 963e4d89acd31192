// veltor-cli's command of the friendly link check: the outbound links of one home page, or of every
// site of the default site group, with the state of each linked site, printed as the grid holds it
// when the run ends, then the problem list.

#include "links/links_cli.h"

#include "cli/shard.h"
#include "config/config_store.h"
#include "core/current_domain.h"
#include "links/link_problems.h"
#include "platform/charset.h"

#include <string>

namespace veltor::links {
namespace {

// Printed as the command's long help; it documents the field order that the grid columns and
// jsonKeys follow.
constexpr const char* kLinksHelp =
    "DOMAIN is a home page address (\"http://\" is added when missing; a path may follow the\n"
    "host). With --group every site of the default site group is read in order instead; a site\n"
    "whose home page cannot be read is marked and the others are still checked.\n"
    "The checks asked follow section LinkCheck of Config.ini (baidu_Checked, baidukey_Checked,\n"
    "pagerank_Checked, alexa_Checked, google_Checked; all on when absent).\n"
    "Prints the grid when the run ends: the header line, then one line per row with 11\n"
    "tab-separated fields. A site row (empty first field) stands above the links of its site.\n"
    "  序号       the link's number within its site, from 1; empty on a site row\n"
    "  友情链接   the address: lower-case scheme and host (the site's address on a site row)\n"
    "  链接文字   the link's text without tags and blanks, or 图片链接\n"
    "  友链情况   有链接|TEXT (the linked site links back, TEXT its link's text), 有交叉链接|TEXT\n"
    "             (it links to another host of the same domain), 无链接, or\n"
    "             查询超时,可能无法访问! (the request timed out), or the reason the page could\n"
    "             not be read (请求失败：连接被拒绝, 请求失败：连接被关闭，没有回复, …)\n"
    "  百度收录   pages Baidu indexed, X when none was read; empty with baidu_Checked off\n"
    "  百度快照   Baidu's snapshot date (yyyy-m-d), X when none\n"
    "  首页site   第一 when the home page is Baidu's first site: result, otherwise 不在第一\n"
    "  PR         PageRank 0-9, X otherwise; empty with pagerank_Checked off\n"
    "  谷歌收录   pages Google indexed; - when google_Checked is off\n"
    "  Alexa      Alexa rank; - when alexa_Checked is off\n"
    "  百度排名   Baidu position of the address for its link text, X beyond two pages; - when\n"
    "             baidukey_Checked is off\n"
    "The last three are empty when all three of their options are off.\n"
    "Then one empty line and the problem list: one line per address with a problem, the address,\n"
    "a space and notes HEADER：VALUE； (later columns first), or 目前为止，你的友情链接都很正常。\n"
    "Problems: 不在第一, 无链接, 查询超时,可能无法访问! or another reason a page could not be\n"
    "read, a count of 1, a snapshot older than three days.\n"
    "JSON: one object per row with the keys number, link, text, backlink, baidu, snapshot, home,\n"
    "pr, google, alexa, rank (no header record), then one object {\"problem\": LINE} per line of\n"
    "the problem list.\n"
    "Exit 1 when the home page of DOMAIN cannot be read (the message on standard error).\n";

// One key per grid column, in column order; a row field takes the key at its column's index.
const std::vector<std::string>& jsonKeys() {
  static const std::vector<std::string> keys = {"number", "link",     "text", "backlink",
                                                "baidu",  "snapshot", "home", "pr",
                                                "google", "alexa",    "rank"};
  return keys;
}

// Runs one check to the end on this thread, then prints the grid snapshot and the problem list,
// and returns the exit status.
int runLinks(LinkPauses pauses, cli::Context& context, const cli::Args& args) {
  const bool group = args.flag("--group");
  // Exactly one of --group and a DOMAIN is required: both given makes the test true (true ==
  // true), and so does neither (false == false).
  if (group == !args.positional().empty())
    return context.usage(group ? "--group takes no DOMAIN" : "no DOMAIN to check");
  std::optional<cli::Shard> shard;
  // On false, STATUS holds the exit status to return.
  if (int status = 0; !cli::readShard(context, args, shard, status)) return status;
  if (shard && !group) return context.usage("--shard goes with --group");
  const LoadedSettings& settings = context.settings();
  // With --group the site list comes from the default site group, cut to this shard's part when
  // one is given; a single DOMAIN goes in as the typed text instead.
  const std::vector<std::string> sites =
      group ? cli::itemsOf(shard, settings.domains) : std::vector<std::string>{};
  // A part that holds no site (more machines than sites) has nothing to do.
  if (group && shard && sites.empty()) return cli::kOk;
  CurrentDomain domain;
  // The check gets CurrentDomain state local to this command, and its options from Config.ini and
  // its result store are set before start.
  LinkCheck check(context.http(), LinkAddresses::fromHosts(context.hosts()), domain, context.ui(),
                  pauses);
  check.setOptions(linkOptionsFrom(settings));
  check.recorder().setStore(&context.store());
  cli::ProgressLine progress(context, check.progress());
  // The typed argument is converted from UTF-8 to the narrow text the check works in.
  const std::string typed = group ? std::string() : utf8ToNarrow(args.positional().front());
  // A start that is refused is reported as a failure, not as a usage error.
  if (!check.start({typed, group, sites})) return context.fail("the check could not start");
  // Polls in one-second waits until the check is idle again.
  while (!check.waitIdle(1000)) {
  }
  // The console UI has printed the message already.
  if (check.outcome() == LinkOutcome::NoInput || check.outcome() == LinkOutcome::Unreachable)
    return cli::kFailed;

  cli::Output& out = context.out();
  // One snapshot feeds both the printed rows and the problem list, so both show the same state.
  const std::vector<std::vector<std::string>> rows = check.grid().snapshot();
  // Only text output gets a header record; JSON has none.
  if (!out.json()) {
    std::vector<cli::Field> header;
    for (const std::string& text : LinkCheck::header()) header.push_back({"", text});
    out.record(header);
  }
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::vector<cli::Field> fields;
    // A row shorter than the 11 keys is padded with empty fields; each field also carries the
    // grid's reason for that cell.
    for (std::size_t c = 0; c < jsonKeys().size(); ++c)
      fields.push_back({jsonKeys()[c], c < rows[row].size() ? rows[row][c] : std::string(),
                        check.grid().reason(static_cast<int>(row), static_cast<int>(c))});
    out.record(fields);
  }
  // Text output separates the grid from the problem list by one empty line.
  if (!out.json()) out.raw("\n");
  // The marks come from the grid itself, so the list names the same cells the grid marks.
  for (const std::string& line :
       problemList(check.grid().header(), rows,
                   [&check](int row, int column) { return check.grid().marked(row, column); }))
    out.record({{"problem", line}});
  // Reached even when some sites could not be read; only NoInput and Unreachable end with failure.
  return cli::kOk;
}

}  // namespace

// Registers the single links command; the pauses are captured by value, so each run gets the same
// worker stagger.
std::vector<cli::Command> cliCommandsWith(LinkPauses pauses) {
  std::vector<cli::Command> commands;
  commands.push_back({"links",
                      "DOMAIN | --group [--shard K/N]",
                      "check the outbound links of a home page: link backs and their strength",
                      kLinksHelp,
                      {{"--group", "", "check every site of the default site group"},
                       {"--shard", "K/N", cli::kShardHelp}},
                      0,
                      1,
                      true,
                      [pauses](cli::Context& context, const cli::Args& args) {
                        return runLinks(pauses, context, args);
                      }});
  return commands;
}

// The normal command uses the default pauses.
std::vector<cli::Command> cliCommands() { return cliCommandsWith(LinkPauses{}); }

}  // namespace veltor::links
