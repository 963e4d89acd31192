#pragma once

// veltor-cli's commands of the Baidu weight query: weight.

#include "cli/cli.h"

#include <vector>

namespace veltor::weight {
std::vector<cli::Command> cliCommands();
}
