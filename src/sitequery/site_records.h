#pragma once

// What the site query records in Veltor.db: its labels, in the order of its output, each with
// what it is, its kind and its engine. Its commands, the window and the store's commands read
// this one list.

#include "store/recorded.h"

namespace veltor {

const RecordedRun& siteRecords();

namespace sitequery {
// The feature's declaration for the app (app::recordedRuns()).
RecordedRuns recordedRuns();
}  // namespace sitequery

}  // namespace veltor
