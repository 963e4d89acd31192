#pragma once

// The one list of features. A feature is a folder of src/ with the same name, whose CMakeLists
// declares it with veltor_feature(); it offers
//   veltor::NAME::cliCommands()       its veltor-cli commands (logic library, no Qt Widgets)
//   veltor::NAME::createFeature(ctx)  its panels and settings piece (panel library)
// Adding a feature is adding its folder and one line here; the build reads this list too.

// clang-format off
#define VELTOR_FEATURES(X) \
  X(sitequery) \
  X(rank) \
  X(links) \
  X(pagerank) \
  X(weight) \
  X(extlinks) \
  X(icp) \
  X(whois) \
  X(mining) \
  X(analysis) \
  X(stats)
// clang-format on

#include <vector>

namespace veltor::cli {
struct Command;
}

namespace veltor::app {
// Every feature's commands in the order of the list, then the page fetcher's.
std::vector<cli::Command> cliCommands();
}  // namespace veltor::app
