#pragma once

// veltor-cli's commands over Veltor.db: trend, changes and alerts. What each feature records comes
// from its declaration (store/recorded.h), which the app hands in.

#include "cli/cli.h"
#include "store/recorded.h"

#include <vector>

namespace veltor::cli {

std::vector<Command> storeCommands(RecordedRuns runs);

}  // namespace veltor::cli
