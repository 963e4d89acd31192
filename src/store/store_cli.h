#pragma once

// veltor-cli's commands over Veltor.db: trend and changes.

#include "cli/cli.h"

#include <vector>

namespace veltor::store {

std::vector<cli::Command> cliCommands();

}  // namespace veltor::store
