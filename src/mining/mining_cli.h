#pragma once

// veltor-cli's command of long-tail mining: mine.

#include "cli/cli.h"

#include <vector>

namespace veltor::mining {
std::vector<cli::Command> cliCommands();
}
