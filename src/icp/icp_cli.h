#pragma once

// veltor-cli's command of the ICP filing query: icp.

#include "cli/cli.h"

#include <vector>

namespace veltor {

namespace icp {
std::vector<cli::Command> cliCommands();
}

}  // namespace veltor
