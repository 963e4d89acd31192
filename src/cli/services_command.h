#pragma once

// veltor-cli's "services": the catalogue's lookups, their health check and the re-reading of kept
// pages.

#include "cli/cli.h"

#include <vector>

namespace veltor::cli {

std::vector<Command> servicesCommands();

}  // namespace veltor::cli
