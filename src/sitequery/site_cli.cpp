// veltor-cli's commands of the site query: one domain, the batch over the default site group, and
// the inclusion history of a domain.

#include "sitequery/site_cli.h"

#include "cli/shard.h"
#include "core/current_domain.h"
#include "core/domain_check.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "sitequery/batch_cache.h"
#include "sitequery/endpoints.h"
#include "sitequery/history.h"
#include "sitequery/site_query.h"
#include "sitequery/site_records.h"

#include <string>
#include <vector>

namespace veltor {
namespace {

// Long help of the site command, passed to it in cliCommands. It describes the NAME/VALUE records
// that runSite writes and the cases that end in context.fail.
constexpr const char* kLabelHelp =
    "prints one line per result label: NAME<TAB>VALUE (JSON: {\"name\":…,\"value\":…}, with\n"
    "\"number\": the value as a number when it is a count or a rank).\n"
    "NAME is the label of the window:\n"
    "  s_bd s_gg s_yh s_sg s_ss s_by s_yd   pages indexed by Baidu, Google, Yahoo, Sogou, Soso,\n"
    "                                       Bing, Youdao\n"
    "  sl_bd sl_gg sl_yh sl_sg sl_ss sl_by sl_yd\n"
    "                                       pages linking to the domain on each engine\n"
    "  out_bdcache                          date of Baidu's snapshot of the home page\n"
    "  bdsite                               whether the home page is Baidu's first site: result\n"
    "  bdr bdz bdy                          pages Baidu indexed in the last day, week, month\n"
    "  out_pr                               PageRank\n"
    "  out_sgrank                           Sogou rank\n"
    "  out_alexa                            Alexa rank\n"
    "Values: \"--\" the engine is switched off in Config.ini, \"X\" the page held no value.\n"
    "Exit 1 when no value could be had (every request failed, or met a verification page or a\n"
    "page without the values; --save then writes no record) or --save was refused.\n";

// The JSON keys of the history grid's columns after the date.
const std::vector<std::string>& historyKeys() {
  // Built once on the first call and shared after that. runHistory names cell i after keys[i]. Any
  // cell past these sixteen is named by its 1-based position, so a seventeenth cell gets the key
  // "17".
  static const std::vector<std::string> keys = {
      "baidu",  "baidu_links",  "google", "google_links",  "yahoo", "yahoo_links",
      "sogou",  "sogou_links",  "soso",   "soso_links",    "bing",  "bing_links",
      "youdao", "youdao_links", "alexa",  "baidu_snapshot"};
  return keys;
}

// Runs one SiteQuery synchronously and prints its labels. front() relies on the count of exactly
// one positional argument, declared for site in cliCommands.
int runSite(cli::Context& context, const cli::Args& args) {
  // The domain is typed text: arguments arrive in UTF-8 and the program works in GBK.
  const std::string typed = utf8ToNarrow(args.positional().front());
  // An empty result is a usage error before DomainFault is asked. DomainFault's text is GBK, so it
  // is converted back to UTF-8 for the message.
  const std::string normalised = normaliseDomain(typed);
  if (normalised.empty()) return context.usage("no domain to query");
  if (const std::string fault = DomainFault(normalised); !fault.empty())
    return context.usage(narrowToUtf8(fault));
  // SiteQuery keeps a reference to this object. Declaring it before the query means it is
  // destroyed after the query.
  CurrentDomain domain;
  // The catalogue is parsed while the HTTP client is set up.
  Endpoints::readAhead(context.hosts());
  HttpClient& http = context.http();
  SiteQuery query(http, Endpoints::build(context.hosts()), domain, context.ui(), context.dataDir());
  // Lets the recorder's entries, added in recordValues, reach the run store.
  query.recorder().setStore(&context.store());
  applySiteSettings(query, context.settings());
  // Must come after applySiteSettings, which would otherwise turn saving back on from isslSave.
  // With saving off, the workers never write History.dat; the only write is the explicit one under
  // --save below.
  query.setSaveHistory(false);
  // start checks the domain again and can refuse it, or refuse because the run cannot be taken.
  // tellRefusal shows the reason before the failure.
  if (const StartResult started = query.start(SiteRequest{typed}); !started) {
    tellRefusal(context.ui(), started);
    return context.fail("the query could not start");
  }
  // Polls in one-second slices with no overall timeout. SiteWorkerDone sets Idle once the last of
  // the eight workers has finished.
  while (!query.waitIdle(1000)) {
  }
  int status = cli::kOk;
  const bool learned = query.learnedAnything();
  if (args.flag("--save")) {
    // As in the window: a record of nothing but "X" would stand in the history as a day's
    // figures.
    if (!learned) {
      // Nothing is written, but status stays unchanged here. The failure comes from the !learned
      // branch below.
      context.err() << "veltor-cli: nothing was learned of " << narrowToUtf8(domain.get())
                    << "; no record was written to "
                    << (context.dataDir() / kHistoryFileName).string() << "\n";
    } else if (!query.SaveHistoryRecord()) {
      status = context.fail("the record could not be written to " +
                            (context.dataDir() / kHistoryFileName).string());
    }
  }
  // One record per label in siteRecords order. The fourth element is "number" only where
  // RecordedRun::numeric accepts the label.
  for (const RecordedLookup& label : siteRecords().lookups) {
    const std::string name(label.name);
    context.out().record({{"name", name},
                          {"value", query.values().get(name), query.values().reason(name),
                           RecordedRun::numeric(label) ? "number" : ""}});
  }
  // Checked after printing, so the values are shown even on failure. A total failure is reported
  // in place of the "no value" failure, and either one replaces a status set by the --save branch.
  if (context.http().tally().allFailed()) {
    status = context.fail("every request failed");
  } else if (!learned) {
    // Verification pages and pages without the values are replies, yet nothing was learned.
    status = context.fail("no value could be had for " + narrowToUtf8(domain.get()));
  }
  return status;
}

// Filters the default site group, shards it, and runs one batch. Each finished domain is printed
// through the callback set below.
int runBatch(cli::Context& context, const cli::Args& args) {
  std::optional<cli::Shard> shard;
  // When readShard returns false, the status it filled in is the command's result.
  if (int status = 0; !cli::readShard(context, args, shard, status)) return status;
  const LoadedSettings& settings = context.settings();
  // Group entries that cannot be host names are left out, each with a message.
  std::vector<std::string> domains;
  // Entries are checked in normalised form but kept as typed, so the batch receives the raw text.
  for (const std::string& entry : settings.domains) {
    if (const std::string fault = DomainFault(normaliseDomain(entry)); !fault.empty())
      context.err() << "veltor-cli: " << narrowToUtf8(fault) << "\n";
    else
      domains.push_back(entry);
  }
  // The window offers no batch over a list of one domain or none.
  if (domains.size() < 2) {
    // Counted over the whole valid group before sharding. A part can therefore end up with one
    // domain or none.
    return context.fail("the default site group of " + (context.dataDir() / "Config.ini").string() +
                        " holds fewer than two domains");
  }
  domains = cli::itemsOf(shard, std::move(domains));
  // A part that holds no domain (more machines than domains) has nothing to do.
  if (domains.empty()) return cli::kOk;
  // As in runSite, this object must outlive the query declared after it.
  CurrentDomain domain;
  // The catalogue is parsed while the HTTP client is set up.
  Endpoints::readAhead(context.hosts());
  HttpClient& http = context.http();
  SiteQuery query(http, Endpoints::build(context.hosts()), domain, context.ui(), context.dataDir());
  query.recorder().setStore(&context.store());
  // Unlike runSite, isslSave is left as configured, so the batch may write History.dat.
  applySiteSettings(query, settings);
  cli::ProgressLine progress(context, query.progress());
  const std::vector<std::string>& labels = cacheFieldLabels();
  // Pairs the cached record's cells with the labels by position. A missing cell or reason becomes
  // empty: a record of 20 cells leaves the last two labels empty.
  query.batch().setDomainFinished([&](const BatchDomainDone& done) {
    const std::vector<std::string> cells = splitCacheRecord(done.record);
    std::vector<cli::Field> fields{{"domain", done.domain}};
    for (std::size_t i = 0; i < labels.size(); ++i)
      fields.push_back({labels[i], i < cells.size() ? cells[i] : std::string(),
                        i < done.reasons.size() ? done.reasons[i] : std::string()});
    context.out().record(fields);
  });
  if (!query.start(SiteBatchRequest{domains})) return context.fail("the batch could not start");
  while (!query.waitIdle(1000)) {
  }
  // When a file write was refused, the message lists every unsaved domain in UTF-8, for example
  // "…; domains not saved: a.com b.com".
  if (const auto refused = query.batch().lastWriteRefused()) {
    std::string text = refused->message();
    const std::vector<std::string> unsaved = query.batch().unsavedDomains();
    if (!unsaved.empty()) text += "; domains not saved:";
    for (const std::string& domain : unsaved) text += " " + narrowToUtf8(domain);
    return context.fail(text);
  }
  // Domains that learned nothing do not fail the batch. Only a run in which every request failed
  // does.
  if (context.http().tally().allFailed()) return context.fail("every request failed");
  return cli::kOk;
}

// Prints the History.dat rows of one domain.
int runHistory(cli::Context& context, const cli::Args& args) {
  // Lower-cased because SiteQuery saves each record under asciiLower of the domain.
  const std::string section = asciiLower(utf8ToNarrow(args.positional().front()));
  const auto file = context.dataDir() / kHistoryFileName;
  const auto rows = readDomainHistory(file, section);
  if (rows.empty()) {
    // The message shows the argument as typed, not the converted section name.
    return context.fail("no records of " + args.positional().front() + " in " + file.string());
  }
  cli::Output& out = context.out();
  const std::vector<std::string>& keys = historyKeys();
  // The header record, with empty keys, is written only for text output; JSON output has none.
  if (!out.json()) {
    std::vector<cli::Field> header;
    for (const std::string& text : historyHeader()) header.push_back({"", text});
    out.record(header);
  }
  for (const auto& row : rows) {
    std::vector<cli::Field> fields{{"date", row.date}};
    for (std::size_t i = 0; i < row.cells.size(); ++i)
      fields.push_back({i < keys.size() ? keys[i] : std::to_string(i + 1), row.cells[i]});
    out.record(fields);
  }
  return cli::kOk;
}

}  // namespace

// The site and history entries declare 1 and 1 where batch declares 0 and 0, matching the handlers
// that read positional().front().
std::vector<cli::Command> sitequery::cliCommands() {
  std::vector<cli::Command> commands;
  commands.push_back({"site",
                      "DOMAIN [--save]",
                      "query DOMAIN on every service switched on in Config.ini",
                      kLabelHelp,
                      {{"--save", "", "append the record to History.dat as the window does"}},
                      1,
                      1,
                      true,
                      runSite});
  commands.push_back(
      {"batch",
       "[--shard K/N]",
       "query every domain of the default site group as the window's batch does",
       "prints one line per finished domain: the domain, then the 22 cached fields in this\n"
       "order (JSON keys domain and the label names):\n"
       "  out_bdcache out_alexa out_pr out_sgrank s_bd sl_bd s_gg sl_gg s_yh sl_yh s_sg sl_sg\n"
       "  s_ss sl_ss s_by sl_by s_yd sl_yd bdsite bdr bdz bdy\n"
       "See 'veltor-cli site --help' for what each label means. SLCache.dat and, with\n"
       "isslSave, History.dat are written as by the window.\n"
       "Exit 1 when the group holds fewer than two domains, a file write was refused or every\n"
       "request failed.\n",
       {{"--shard", "K/N", cli::kShardHelp}},
       0,
       0,
       true,
       runBatch});
  commands.push_back(
      {"history",
       "DOMAIN",
       "print the inclusion history of DOMAIN, newest first",
       "prints the grid's header line, then one line per day: the date and 16 columns (Baidu,\n"
       "its links, Google, links, Yahoo, links, Sogou, links, Soso, links, Bing, links, Youdao,\n"
       "links, Alexa, Baidu snapshot). JSON keys: date baidu baidu_links google google_links\n"
       "yahoo yahoo_links sogou sogou_links soso soso_links bing bing_links youdao youdao_links\n"
       "alexa baidu_snapshot (no header record).\n"
       "Exit 1 when History.dat holds no record of DOMAIN.\n",
       {},
       1,
       1,
       true,
       runHistory});
  return commands;
}

}  // namespace veltor
