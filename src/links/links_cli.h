#pragma once

// veltor-cli's command of the friendly link check: links.

#include "cli/cli.h"
#include "links/link_check.h"

#include <vector>

namespace veltor::links {

std::vector<cli::Command> cliCommands();
// The same command with another stagger of the checking workers (tests shorten it).
std::vector<cli::Command> cliCommandsWith(LinkPauses pauses);

}  // namespace veltor::links
