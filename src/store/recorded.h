#pragma once

// What a feature records in Veltor.db, declared beside its logic as it declares its Config.ini
// keys: each lookup's name, what it is, its kind and the engine it goes with. The app collects the
// declarations (app::recordedRuns()) and hands them to the store's commands, which so know every
// feature's values without knowing a feature.

#include <string_view>
#include <vector>

namespace veltor {

enum class RecordedKind {
  Count,  // a number of pages or links
  Rank,   // a position or a rank
  Text,   // anything else (a date, a mark)
};

struct RecordedLookup {
  std::string_view name;     // "s_bd", "rank.bd": the lookup column of the database
  std::string_view caption;  // what it is (for help and lists)
  RecordedKind kind = RecordedKind::Count;
  std::string_view engine = {};  // the engine it goes with ("bd", "alexa"); empty: none
};

// The lookups one kind of run records, in the order its output shows them.
struct RecordedRun {
  std::string_view run;  // what RunRecorder::begin is told ("site", "rank")
  std::vector<RecordedLookup> lookups;

  // Counts and ranks: a value the output also gives as a number.
  static bool numeric(const RecordedLookup& lookup) { return lookup.kind != RecordedKind::Text; }
};

using RecordedRuns = std::vector<RecordedRun>;

// The declaration of the run kind RUN among RUNS; null when no feature declares it.
inline const RecordedRun* recordedRun(const RecordedRuns& runs, std::string_view run) {
  for (const RecordedRun& r : runs)
    if (r.run == run) return &r;
  return nullptr;
}

}  // namespace veltor
