#pragma once

// veltor-cli's command of the traffic statistics monitor: stats.

#include "cli/cli.h"

#include <vector>

namespace veltor {

namespace stats {
std::vector<cli::Command> cliCommands();
}

}  // namespace veltor
