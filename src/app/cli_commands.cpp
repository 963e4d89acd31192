/*
 * Gathers the command-line commands and the recorded runs of every listed feature through the
 * feature X-macro. The macro first declares each feature's two functions, then calls them in list
 * order, and shared commands follow the features' own.
 */
#include "app/features.h"
#include "cli/cli.h"
#include "cli/fetch_command.h"
#include "cli/proxies_command.h"
#include "cli/services_command.h"
#include "cli/store_commands.h"
#include "schedule/schedule_cli.h"

namespace veltor {
#define VELTOR_DECLARE(name)               \
  namespace name {                         \
  std::vector<cli::Command> cliCommands(); \
  RecordedRuns recordedRuns();             \
  }
VELTOR_ALL_FEATURES(VELTOR_DECLARE)
#undef VELTOR_DECLARE

namespace app {

RecordedRuns recordedRuns() {
  RecordedRuns all;
  auto add = [&all](RecordedRuns more) {
    for (auto& run : more) all.push_back(std::move(run));
  };
#define VELTOR_ADD(name) add(name::recordedRuns());
  VELTOR_ALL_FEATURES(VELTOR_ADD)
#undef VELTOR_ADD
  return all;
}

std::vector<cli::Command> cliCommands() {
  std::vector<cli::Command> commands;
  auto add = [&](std::vector<cli::Command> more) {
    for (auto& command : more) commands.push_back(std::move(command));
  };
#define VELTOR_ADD(name) add(name::cliCommands());
  VELTOR_ALL_FEATURES(VELTOR_ADD)
#undef VELTOR_ADD
  add(cli::fetchCommands());
  add(cli::servicesCommands());
  add(cli::proxiesCommands());
  // The store commands receive the recorded runs of every feature, gathered in list order.
  add(cli::storeCommands(recordedRuns()));
  // The schedule commands are built last, from the commands gathered so far, so they receive every
  // other command but not their own.
  add(schedule::cliCommands(commands));
  return commands;
}

}  // namespace app
}  // namespace veltor
