#pragma once

// veltor-cli's command of the keyword ranking: rank.

#include "cli/cli.h"

#include <vector>

namespace veltor::rank {
std::vector<cli::Command> cliCommands();
}  // namespace veltor::rank
