#pragma once

// The one list of features. A feature is a folder of src/ with the same name, whose CMakeLists
// declares it with veltor_feature(); it offers
//   veltor::NAME::cliCommands()       its veltor-cli commands (logic library, no Qt Widgets)
//   veltor::NAME::hostKeys()          the service hosts it alone uses (logic library; generated
//                                     empty unless veltor_feature() is given HOST_KEYS)
//   veltor::NAME::recordedRuns()      what it records in Veltor.db (logic library; generated
//                                     empty unless veltor_feature() is given RECORDS)
//   veltor::NAME::createFeature(ctx)  its panels, with their navigation rows and domain boxes, and
//                                     its settings piece with its keys (panel library)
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
  X(stats) \
  X(monitor)
// clang-format on

// A test build may add features of its own after these (veltor_app_with() in
// cmake/VeltorFeature.cmake): its copy of the app libraries finds a header that defines
// VELTOR_EXTRA_FEATURES. The program's own libraries never see one.
#if __has_include("veltor_extra_features.h")
#include "veltor_extra_features.h"
#endif
#ifndef VELTOR_EXTRA_FEATURES
#define VELTOR_EXTRA_FEATURES(X)
#endif
#define VELTOR_ALL_FEATURES(X) VELTOR_FEATURES(X) VELTOR_EXTRA_FEATURES(X)

#include "services/service_hosts.h"
#include "store/recorded.h"

#include <vector>

namespace veltor::cli {
struct Command;
}

namespace veltor::app {
// Every feature's commands in the order of the list, then the page fetcher's.
std::vector<cli::Command> cliCommands();
// The service hosts the features declare, in the order of the list.
HostKeys hostKeys();
// What the features record in Veltor.db, in the order of the list.
RecordedRuns recordedRuns();
}  // namespace veltor::app
