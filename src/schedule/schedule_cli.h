#pragma once

// veltor-cli's schedule command: runs of veltor-cli itself at set times, through a systemd user
// timer or, where no user systemd answers, a crontab line.

#include "cli/cli.h"

#include <string>
#include <vector>

namespace veltor::schedule {

// COMMANDS are the commands a schedule may run: their options and synopses say which arguments
// name files, made absolute when a schedule is added.
std::vector<cli::Command> cliCommands(const std::vector<cli::Command>& commands);

}  // namespace veltor::schedule
