#pragma once

// The once-per-suite set-up of a panel test that talks to the stand-in: the server started, its
// Services.ini written into the test's folder and a feature's endpoints built from it.

#include "services/service_hosts.h"
#include "standin_server.h"

#include <QTemporaryDir>

#include <filesystem>

namespace veltor::testing {

// ENDPOINTS from SERVER, started, through a Services.ini in DIR; false when the server does not
// start or the folder cannot be had.
template <class Endpoints>
[[nodiscard]] bool standinEndpoints(standin::StandinServer& server, const QTemporaryDir& dir,
                                    Endpoints& endpoints) {
  if (!server.start() || !dir.isValid()) return false;
  const std::filesystem::path folder = dir.path().toStdString();
  if (!server.writeServicesIni(folder / "Services.ini")) return false;
  endpoints = Endpoints::build(ServiceHosts::load(folder / "Services.ini"));
  return true;
}

}  // namespace veltor::testing
