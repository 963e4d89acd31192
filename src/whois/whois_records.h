#pragma once

// What the Whois lookup records in Veltor.db: each domain's registration expiry, from a group
// run (veltor-cli whois --group), which the expiry alerts and 监控中心 read.

#include "store/recorded.h"

namespace veltor::whois {

const RecordedRun& whoisRecords();
// The feature's declaration for the app (app::recordedRuns()).
RecordedRuns recordedRuns();

}  // namespace veltor::whois
