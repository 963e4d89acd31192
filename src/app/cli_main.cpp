// veltor-cli: the features' workers without a window, for people who script their checks. Same
// workers, same files and the same locking as the desktop program, so a scheduled run and an open
// window never spoil each other's files.

#include "app/features.h"
#include "cli/cli.h"
#include "platform/page_memory.h"
#include "platform/program_folder.h"
#include "platform/secret_store.h"

#include <iostream>

int main(int argc, char** argv) {
  veltor::keepFreedPageMemory();
  const std::vector<veltor::cli::Command> commands = veltor::app::cliCommands();
  // Loaded only by a command that asks for a secret.
  veltor::ModuleSecretStore secrets(veltor::executableFolder());
  return veltor::cli::run(commands, argc, argv, std::cout, std::cerr, std::cin, &secrets,
                          veltor::app::hostKeys());
}
