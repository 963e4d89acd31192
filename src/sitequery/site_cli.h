#pragma once

// veltor-cli's commands of the site query: site, batch, history.

#include "cli/cli.h"

#include <vector>

namespace veltor {

namespace sitequery {
std::vector<cli::Command> cliCommands();
}

}  // namespace veltor
