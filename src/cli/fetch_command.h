#pragma once

// veltor-cli fetch: a page decoded as the program decodes it.

#include "cli/cli.h"

#include <vector>

namespace veltor::cli {

std::vector<Command> fetchCommands();

}  // namespace veltor::cli
