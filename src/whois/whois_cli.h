#pragma once

// veltor-cli's command of the Whois lookup: whois.

#include "cli/cli.h"

#include <vector>

namespace veltor {

namespace whois {
std::vector<cli::Command> cliCommands();
}

}  // namespace veltor
