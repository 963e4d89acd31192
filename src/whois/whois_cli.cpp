// veltor-cli's Whois lookup of one domain.

#include "whois/whois_cli.h"

#include "core/current_domain.h"
#include "platform/charset.h"
#include "whois/whois_lookup.h"

#include <string>
#include <vector>

namespace veltor {
namespace {

constexpr const char* kWhoisHelp =
    "DOMAIN may be a web address: \"http://\" and the path go, and the host is reduced to its\n"
    "registrable domain (two labels, three under com/net/org/co and the Chinese government,\n"
    "academic and province-level second levels). A domain containing \".cn\" is asked of the\n"
    "registrar's Whois page, any other of the general Whois service.\n"
    "\n"
    "prints the record as the window shows it, in UTF-8: mark-up removed, and for domains\n"
    "containing .com or .net the usual field labels in Chinese. Input that names no registrable\n"
    "domain prints one line saying so and asks nothing.\n"
    "JSON: one object {\"domain\": the domain asked (or the reduced input), \"whois\": the text}.\n"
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

int runWhois(cli::Context& context, const cli::Args& args) {
  const std::string typed = utf8ToNarrow(args.positional().front());
  CurrentDomain domain;
  WhoisLookup lookup(context.http(), WhoisEndpoints::build(context.hosts()), domain, context.ui());
  if (!lookup.start({typed})) return context.fail("the lookup could not start");
  while (!lookup.waitIdle(1000)) {
  }
  const std::string asked = lookup.values().get("in_whois");
  const std::string text = lookup.values().get("out_whois");
  if (context.out().json())
    context.out().record({{"domain", asked},
                          {"whois", utf8ToNarrow(lineFeedsOnly(narrowToUtf8(text))),
                           lookup.values().reason("out_whois")}});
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
