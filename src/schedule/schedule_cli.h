#pragma once

// veltor-cli's schedule command: runs of veltor-cli itself at set times, through a systemd user
// timer or, where no user systemd answers, a crontab line.

#include "cli/cli.h"

#include <string>
#include <vector>

namespace veltor::schedule {

// COMMANDS are the names of the commands a schedule may run.
std::vector<cli::Command> cliCommands(std::vector<std::string> commands);

}  // namespace veltor::schedule
