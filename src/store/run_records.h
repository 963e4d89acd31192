#pragma once

// What the database of runs gives back: a subject's values run by run, the moves of a run
// against the runs before it, and the runs themselves. Texts are UTF-8.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltor {

struct RecordedCell {
  std::string shown;
  std::optional<std::int64_t> number;
  std::string reason;
  std::string address;
};

// One run's values of one subject, by lookup name.
struct RunValues {
  std::int64_t run = 0;
  std::int64_t time = 0;  // the run's start, seconds since the epoch
  std::map<std::string, RecordedCell, std::less<>> values;
};

// How a figure moved from one run to the next.
enum class MoveKind {
  BecameAbsent,  // now "X" (the reason says why) where a value was before
  Position,      // a position moved (positive: up the list)
  Count,         // a count changed
  Appeared,      // a number where there was none before
  Changed,       // a text value (a date, the home page's place) changed
};

struct Move {
  MoveKind kind = MoveKind::Count;
  std::string domain;
  std::string keyword;
  std::string lookup;
  RecordedCell before;
  RecordedCell after;
  std::int64_t amount = 0;      // Position: places up; Count: after - before
  std::optional<double> share;  // Count with a value before that is not 0: amount / before
  std::int64_t previousRun = 0;
};

// MOVE as veltor-cli and the changes view write it: "X", "new", "changed", or the places or the
// difference with its sign ("+3", "-250").
std::string moveText(const Move& move);
// A count's move as a share of the value before ("+12.5%"); empty for anything else.
std::string shareText(const Move& move);

// One value of a figure, with the run that holds it.
struct FigureValue {
  std::int64_t run = 0;
  std::int64_t time = 0;  // the run's start, seconds since the epoch
  RecordedCell cell;
};

// One lookup of one subject over its latest runs, oldest first.
struct FigureHistory {
  std::string lookup;
  std::vector<FigureValue> values;
};

// The newest value of one lookup of a domain (its own, no keyword).
struct DomainValue {
  std::string domain;
  FigureValue value;
};

// A run as it ended: its values, how many of them are "X", and whether it ended at all.
struct RunOutcome {
  std::int64_t id = 0;
  std::string feature;
  std::string source;
  std::int64_t started = 0;
  std::optional<std::int64_t> finished;  // none: still going, or killed before its end
  bool stopped = false;
  std::int64_t values = 0;
  std::int64_t absent = 0;
};

// A run as the changes view offers it.
struct RunSummary {
  std::int64_t id = 0;
  std::string feature;
  std::string source;
  std::int64_t started = 0;
  std::string group = {};  // its run group; empty: none
};

}  // namespace veltor
