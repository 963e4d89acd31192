// The made-up feature's logic: its service host, what it records and its veltor-cli command, which
// prints its key's value and its host's base address.

#include "featurekit.h"

#include "cli/cli.h"
#include "services/service_hosts.h"
#include "store/recorded.h"

#include <array>
#include <vector>

namespace veltor::featurekit {
namespace {

constexpr std::array<HostKey, 1> kHosts = {{{"FeaturekitHost", "http://featurekit.invalid"}}};

int runKit(cli::Context& context, const cli::Args&) {
  context.out().record({{"label", context.settings().values.text(Keys::Label)},
                        {"base", context.hosts().base("FeaturekitHost")}});
  return cli::kOk;
}

}  // namespace

HostKeys hostKeys() { return kHosts; }

RecordedRuns recordedRuns() {
  return {{"featurekit", {{"kit.count", "its count", RecordedKind::Count, "kit"}}}};
}

std::vector<cli::Command> cliCommands() {
  cli::Command kit;
  kit.name = "featurekit";
  kit.summary = "the made-up feature of a test build";
  kit.help =
      "Prints one line with 2 tab-separated fields: its label, its service's base.\n"
      "JSON: label, base.\n";
  kit.run = runKit;
  return {kit};
}

}  // namespace veltor::featurekit
