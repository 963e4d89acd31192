// 监控中心 has no command of its own: veltor-cli reaches the same records through trend, changes,
// alerts, schedule and services check.

#include "cli/cli.h"

namespace veltor::monitor {
std::vector<cli::Command> cliCommands() { return {}; }
}  // namespace veltor::monitor
