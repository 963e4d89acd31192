#pragma once

// veltor-cli's "proxies": each proxy of Config.ini's list tried with a known-answer lookup of the
// catalogue.

#include "cli/cli.h"

#include <vector>

namespace veltor::cli {

std::vector<Command> proxiesCommands();

}  // namespace veltor::cli
