#pragma once

// veltor-cli's command of keyword analysis: analyse.

#include "cli/cli.h"

#include <vector>

namespace veltor::analysis {
std::vector<cli::Command> cliCommands();
}
