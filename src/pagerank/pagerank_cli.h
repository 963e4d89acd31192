#pragma once

// veltor-cli's commands of the PageRank batch: pr.

#include "cli/cli.h"
#include "pagerank/pagerank_batch.h"

#include <vector>

namespace veltor::pagerank {

std::vector<cli::Command> cliCommands();
// The same commands with other pauses toward the service (tests shorten them).
std::vector<cli::Command> cliCommandsWith(PageRankPauses pauses);

}  // namespace veltor::pagerank
