#pragma once

// veltor-cli's commands of the external link analysis: backlinks.

#include "cli/cli.h"

#include <vector>

namespace veltor::extlinks {
std::vector<cli::Command> cliCommands();
}
