// veltor-cli's Whois lookup of one domain.

#include "whois/whois_cli.h"

#include "core/current_domain.h"
#include "platform/charset.h"
#include "whois/whois_lookup.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltor {
namespace {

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
    "record, or the request failed).\n";

// UTF8 with every line end (CR LF, a lone CR) a line feed.
std::string lineFeedsOnly(std::string_view utf8) {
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
  std::string text = lineFeedsOnly(narrowToUtf8(narrowText));
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

std::string jsonText(const std::string& utf8) {
  return utf8.empty() ? std::string("null") : cli::jsonString(utf8);
}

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
  const std::optional<RdapDomain> record = lookup.rdapRecord();
  std::vector<std::pair<std::string, std::string>> reasons;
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
  line += record && record->dnssec ? (*record->dnssec ? "true" : "false") : "null";
  line += ",\"source\":" + jsonText(lookup.source());
  line += ",\"whois\":" + cli::jsonString(lineFeedsOnly(narrowToUtf8(text)));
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

int runWhois(cli::Context& context, const cli::Args& args) {
  const std::string typed = utf8ToNarrow(args.positional().front());
  CurrentDomain domain;
  WhoisLookup lookup(context.http(), WhoisEndpoints::build(context.hosts(), context.dataDir()),
                     domain, context.ui());
  if (!lookup.start({typed})) return context.fail("the lookup could not start");
  while (!lookup.waitIdle(1000)) {
  }
  const std::string asked = lookup.values().get("in_whois");
  const std::string text = lookup.values().get("out_whois");
  if (context.out().json())
    context.out().raw(jsonRecord(lookup, asked, text));
  else
    context.out().raw(displayText(text));
  if (domain.get().empty())
    return context.fail("'" + args.positional().front() + "' names no registrable domain");
  if (const std::string failure = lookup.failure(); !failure.empty())
    return context.fail("the Whois service of " + narrowToUtf8(asked) +
                        " failed: " + narrowToUtf8(failure));
  if (!lookup.found())
    return context.fail("no Whois record of " + narrowToUtf8(asked) + " was found");
  return cli::kOk;
}

}  // namespace

std::vector<cli::Command> whois::cliCommands() {
  std::vector<cli::Command> commands;
  commands.push_back({"whois",
                      "DOMAIN",
                      "print the Whois record of DOMAIN",
                      kWhoisHelp,
                      {},
                      1,
                      1,
                      true,
                      runWhois});
  return commands;
}

}  // namespace veltor
