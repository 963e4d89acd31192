// veltor-cli's Whois lookup of one domain, or of every domain of the default site group with
// each expiry recorded in the store of runs.

#include "whois/whois_cli.h"

#include "cli/shard.h"
#include "core/current_domain.h"
#include "core/progress.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "store/alerts.h"
#include "store/run_store.h"
#include "whois/whois_lookup.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltor {
namespace {

// The long help registered with the command. It restates how WhoisLookup, jsonRecord, expiryOf and
// runWhoisGroup behave, so a change to any of them needs a matching change here.
constexpr const char* kWhoisHelp =
    "DOMAIN may be a web address: \"http://\" and the path go, and the host is reduced to its\n"
    "registrable domain (two labels, three under com/net/org/co and the Chinese government,\n"
    "academic and province-level second levels). A domain whose top-level domain the RDAP\n"
    "bootstrap file names (Services.ini RdapBootstrap, default https://data.iana.org/rdap; the\n"
    "file is kept in the data folder as RdapBootstrap.json and fetched again after 7 days) is\n"
    "asked over RDAP, following the registry's link to the registrar's RDAP once. Any other\n"
    "domain, and one whose RDAP request failed, is asked of a Whois web page: a domain\n"
    "containing \".cn\" of the registrar's Whois page, any other of the general Whois service.\n"
    "\n"
    "prints the record as the window shows it, in UTF-8. From RDAP one field a line: 域名,\n"
    "注册商 (name and IANA ID), 注册时间, 到期时间, 更新时间 (UTC), 状态 (one line per EPP\n"
    "status, in Chinese with its EPP name), 域名服务器 (one line each), DNSSEC, 来源 (the RDAP\n"
    "addresses that answered). From a web page: mark-up removed, and for domains containing .com\n"
    "or .net the usual field labels in Chinese; after a failed RDAP request a last line 来源 "
    "names\n"
    "the web service and why RDAP did not answer. A registry without the domain prints\n"
    "\"Not Found!\". Input that names no registrable domain prints one line saying so and asks\n"
    "nothing.\n"
    "JSON: one object {\"domain\": the domain asked (or the reduced input), \"registrar\",\n"
    "\"registrar_id\" (IANA ID), \"registered\", \"expires\", \"updated\" (RFC 3339 in UTC,\n"
    "\"2025-09-14T04:00:00Z\"), \"status\": [EPP names], \"nameservers\": [names], \"dnssec\":\n"
    "true/false, \"source\": which source answered (\"RDAP https://…\" or \"Whois 网页服务 …\"),\n"
    "\"whois\": the text as printed}. Fields RDAP did not give (and all of them after a web page)\n"
    "are null ([] for the lists); \"reasons\" says why the record or a date is missing.\n"
    "Exit 1 when no record was found (no registrable domain, the service answered without a\n"
    "record, or the request failed).\n"
    "\n"
    "With --group every domain of the default site group is asked instead, one after another\n"
    "(each host's [Pacing] rule applies), and each domain's expiry is recorded in the store of\n"
    "runs (Veltor.db, or the --store server) as the value whois.expires of the run kind\n"
    "'whois', where the expiry alert rules (alerts add-rule --expires-within) and 监控中心 read\n"
    "it. Prints the header line (域名, 到期时间, 注册商, 来源), then one line per domain with\n"
    "4 tab-separated fields:\n"
    "  域名      the domain as the group holds it (lower case, without \"http://\")\n"
    "  到期时间  the expiry in UTC (\"2025-09-14T04:00:00Z\"), as recorded; X when it could not\n"
    "            be had: the request failed, no record, or the answer came from a Whois web\n"
    "            page, whose text gives no date to rely on\n"
    "  注册商    the registrar RDAP named; empty otherwise\n"
    "  来源      which source answered, as in the record's 来源 line\n"
    "JSON: one object per domain with the keys domain, expires, registrar, source (no header\n"
    "record), and \"reasons\": {\"expires\": why} for an X.\n"
    "Exit 1 with --group when the default site group holds no domain, or no domain's Whois\n"
    "could be had (every lookup failed or found nothing). A part of --shard that holds no domain\n"
    "prints the header alone and exits 0.\n";

// UTF8 with every line end (CR LF, a lone CR) a line feed.
std::string lineFeedsOnly(std::string_view utf8) {
  // Each CR becomes an LF, and an LF right after it is skipped, so "a\r\nb\rc\n" gives
  // "a\nb\nc\n"; a lone LF passes through unchanged.
  std::string text;
  text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      text += '\n';
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      text += utf8[i];
    }
  }
  return text;
}

// The text as a terminal shows it: one line end per line.
std::string displayText(std::string_view narrowText) {
  // A final LF is added only when it is missing, so an empty text prints as one empty line.
  std::string text = lineFeedsOnly(narrowToUtf8(narrowText));
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

// An empty string becomes JSON null rather than "", which matches the nulls of fields RDAP did not
// give.
std::string jsonText(const std::string& utf8) {
  return utf8.empty() ? std::string("null") : cli::jsonString(utf8);
}

// An empty vector gives "[]".
std::string jsonList(const std::vector<std::string>& utf8) {
  std::string out = "[";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (i > 0) out += ',';
    out += cli::jsonString(utf8[i]);
  }
  return out + "]";
}

// The JSON record: the fields of an RDAP record, or nulls after a web page, with the text.
std::string jsonRecord(WhoisLookup& lookup, const std::string& asked, const std::string& text) {
  // The record is read once, as a copy taken under the lookup's mutex, so every field comes from
  // the same record.
  const std::optional<RdapDomain> record = lookup.rdapRecord();
  std::vector<std::pair<std::string, std::string>> reasons;
  // A date with a parsed time is written as UTC text. A date whose text did not parse is null and
  // also adds an entry to reasons under its key. A missing record or an empty date gives a bare
  // null.
  const auto date = [&](const char* key, const RdapDate* value) {
    if (!value) return std::string("null");
    if (value->time) return cli::jsonString(value->utc());
    if (value->present()) reasons.emplace_back(key, "日期无法识别：" + value->text);
    return std::string("null");
  };
  std::vector<std::string> status;
  if (record) {
    for (const std::string& s : record->status) status.push_back(eppStatus(s));
  }
  std::string line = "{\"domain\":" + cli::jsonString(narrowToUtf8(asked));
  line += ",\"registrar\":" + jsonText(record ? record->registrar : std::string());
  line += ",\"registrar_id\":" + jsonText(record ? record->registrarId : std::string());
  line += ",\"registered\":" + date("registered", record ? &record->registered : nullptr);
  line += ",\"expires\":" + date("expires", record ? &record->expires : nullptr);
  line += ",\"updated\":" + date("updated", record ? &record->updated : nullptr);
  line += ",\"status\":" + jsonList(status);
  line += ",\"nameservers\":" + jsonList(record ? record->nameservers : std::vector<std::string>{});
  line += ",\"dnssec\":";
  // dnssec has three values: null when there is no record or when the record gives none.
  line += record && record->dnssec ? (*record->dnssec ? "true" : "false") : "null";
  line += ",\"source\":" + jsonText(lookup.source());
  line += ",\"whois\":" + cli::jsonString(lineFeedsOnly(narrowToUtf8(text)));
  // The reason stored beside out_whois wins over the lookup's failure text; whichever is used goes
  // first in reasons under "whois", ahead of the date reasons.
  std::string why = lookup.values().reason("out_whois");
  if (why.empty()) why = lookup.failure();
  if (!why.empty()) reasons.emplace(reasons.begin(), "whois", narrowToUtf8(why));
  if (!reasons.empty()) {
    line += ",\"reasons\":{";
    for (std::size_t i = 0; i < reasons.size(); ++i) {
      if (i > 0) line += ',';
      line += cli::jsonString(reasons[i].first) + ":" + cli::jsonString(reasons[i].second);
    }
    line += '}';
  }
  return line + "}\n";
}

// The typed argument is converted to the narrow charset the lookup works in, and the lookup then
// runs on its worker thread.
int runWhois(cli::Context& context, const cli::Args& args) {
  const std::string typed = utf8ToNarrow(args.positional().front());
  CurrentDomain domain;
  WhoisLookup lookup(context.http(), WhoisEndpoints::build(context.hosts(), context.dataDir()),
                     domain, context.ui());
  if (!lookup.start({typed})) return context.fail("the lookup could not start");
  // waitIdle returns false on timeout, so this empty loop waits without any limit, checking once a
  // second.
  while (!lookup.waitIdle(1000)) {
  }
  // in_whois holds the reduced domain once one was found, and the cleaned input otherwise;
  // out_whois holds the text to show.
  const std::string asked = lookup.values().get("in_whois");
  const std::string text = lookup.values().get("out_whois");
  if (context.out().json())
    context.out().raw(jsonRecord(lookup, asked, text));
  else
    context.out().raw(displayText(text));
  // The output is printed before the exit status is chosen, so a failing run still shows its
  // message or record. CurrentDomain stays empty only when the input named no registrable domain,
  // because the worker sets it before asking anything.
  if (domain.get().empty())
    return context.fail("'" + args.positional().front() + "' names no registrable domain");
  // The failure is checked before found, so a failed request exits with its reason rather than
  // with "no record".
  if (const std::string failure = lookup.failure(); !failure.empty())
    return context.fail("the Whois service of " + narrowToUtf8(asked) +
                        " failed: " + narrowToUtf8(failure));
  if (!lookup.found())
    return context.fail("no Whois record of " + narrowToUtf8(asked) + " was found");
  return cli::kOk;
}

// A domain as the group holds it, as the store's subjects and 监控中心 name it: lower case,
// without "http://" and a closing "/".
std::string groupSubject(std::string_view entry) {
  std::string domain = asciiLower(entry);
  if (domain.starts_with("http://")) domain.erase(0, 7);
  while (!domain.empty() && domain.back() == '/') domain.pop_back();
  return domain;
}

// What the last lookup of LOOKUP gives as the expiry: the moment in UTC, or "X" with REASON
// (narrow).
std::string expiryOf(WhoisLookup& lookup, const std::string& domain, std::string& reason) {
  // The order of the checks decides the reason: no domain, then a request failure, then no RDAP
  // record (a web-page answer or no record at all), then an expiry that is unreadable or missing.
  if (domain.empty()) {
    reason = utf8ToNarrow("不是可注册的域名");
    return "X";
  }
  if (const std::string failure = lookup.failure(); !failure.empty()) {
    reason = failure;
    return "X";
  }
  const std::optional<RdapDomain> record = lookup.rdapRecord();
  if (!record) {
    reason = utf8ToNarrow(lookup.found() ? "到期时间只从 RDAP 读取，本次由 Whois 网页服务回答"
                                         : "没有该域名的注册记录");
    return "X";
  }
  if (record->expires.time) return record->expires.utc();
  reason = utf8ToNarrow(record->expires.present() ? "日期无法识别：" + record->expires.text
                                                  : "RDAP 记录中没有到期时间");
  return "X";
}

int runWhoisGroup(cli::Context& context, const cli::Args& args) {
  std::optional<cli::Shard> shard;
  if (int status = 0; !cli::readShard(context, args, shard, status)) return status;
  const LoadedSettings& settings = context.settings();
  // An empty group fails before the header is printed, while an empty shard of a non-empty group
  // prints the header and succeeds.
  if (settings.domains.empty()) return context.fail("the default site group holds no domain");
  const std::vector<std::string> domains = cli::itemsOf(shard, settings.domains);
  cli::Output& out = context.out();
  if (!out.json()) {
    std::vector<cli::Field> header;
    for (const char* caption : {"域名", "到期时间", "注册商", "来源"})
      header.push_back({"", utf8ToNarrow(caption)});
    out.record(header);
  }
  // A part that holds no domain (more machines than domains) has nothing to do.
  if (domains.empty()) return cli::kOk;
  // mayRun is asked with the number of lookups this part will make; if it refuses, the command
  // exits with kFailed without asking about any domain.
  if (!context.mayRun(static_cast<long>(domains.size()))) return cli::kFailed;

  // One lookup and one CurrentDomain serve every domain. current is cleared before each start, so
  // a domain the normaliser rejects reads as empty instead of keeping the previous domain.
  CurrentDomain current;
  WhoisLookup lookup(context.http(), WhoisEndpoints::build(context.hosts(), context.dataDir()),
                     current, context.ui());
  // The run kind whois is opened here and closed by finish after the loop; a start that fails
  // returns before finish is reached.
  RunRecorder recorder;
  recorder.setStore(&context.store());
  recorder.begin("whois");
  Progress progress;
  cli::ProgressLine line(context, progress);
  progress.begin(static_cast<int>(domains.size()), domains.front());
  int answered = 0;
  for (std::size_t i = 0; i < domains.size(); ++i) {
    const std::string subject = groupSubject(domains[i]);
    current.set({});
    if (!lookup.start({subject})) return context.fail("the lookup could not start");
    while (!lookup.waitIdle(1000)) {
    }
    std::string reason;
    const std::string expires = expiryOf(lookup, current.get(), reason);
    // answered counts every record found, including web-page answers whose expiry is X, so the run
    // exits 0 as long as any domain had a record.
    if (lookup.found()) ++answered;
    recorder.add({std::string(kExpiryLookup), subject, {}, expires, reason, {}});
    const std::optional<RdapDomain> record = lookup.rdapRecord();
    out.record({{"domain", subject},
                {"expires", expires, reason},
                {"registrar", record ? utf8ToNarrow(record->registrar) : std::string()},
                {"source", utf8ToNarrow(lookup.source())}});
    // The progress line names the next domain, or nothing after the last one.
    progress.step(i + 1 < domains.size() ? domains[i + 1] : std::string());
  }
  recorder.finish();
  progress.end();
  if (answered == 0) return context.fail("no domain's Whois record could be had");
  return cli::kOk;
}

int runWhoisCommand(cli::Context& context, const cli::Args& args) {
  const bool group = args.flag("--group");
  // Exactly one of --group and a DOMAIN must be given; both, or neither, is a usage error.
  if (group == !args.positional().empty())
    return context.usage(group ? "--group takes no DOMAIN" : "no DOMAIN to look up");
  // --shard is accepted only together with --group.
  if (!group && args.value("--shard")) return context.usage("--shard goes with --group");
  return group ? runWhoisGroup(context, args) : runWhois(context, args);
}

}  // namespace

std::vector<cli::Command> whois::cliCommands() {
  std::vector<cli::Command> commands;
  // runWhoisCommand checks the combination of the group flag, the DOMAIN and --shard before any
  // lookup runs.
  commands.push_back({"whois",
                      "DOMAIN | --group [--shard K/N]",
                      "print the Whois record of DOMAIN, or record the expiry of every site",
                      kWhoisHelp,
                      {{"--group", "", "ask every domain of the default site group"},
                       {"--shard", "K/N", cli::kShardHelp}},
                      0,
                      1,
                      true,
                      runWhoisCommand});
  return commands;
}

}  // namespace veltor
