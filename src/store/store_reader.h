#pragma once

// Reading Veltor.db: the values of a domain or a domain × keyword pair over time, and the moves
// of a run against the values before it. A read-only connection of its own, so a read never
// waits for a writer (WAL) and never changes the file. Texts are UTF-8.

#include "store/sqlite.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// A run as the changes view offers it.
struct RunSummary {
  std::int64_t id = 0;
  std::string feature;
  std::string source;
  std::int64_t started = 0;
};

class StoreReader final {
 public:
  explicit StoreReader(const std::filesystem::path& file);

  bool isOpen() const { return m_db.isOpen(); }
  // Why the file could not be read (English, from libsqlite3).
  const std::string& error() const { return m_error; }

  // The runs that hold values of DOMAIN (no keyword), oldest first, from SINCE (seconds) on,
  // each with the values of LOOKUPS it holds.
  std::vector<RunValues> subjectRuns(std::string_view domain, std::string_view keyword,
                                     const std::vector<std::string>& lookups,
                                     std::optional<std::int64_t> since);
  // The domains that ever had a position for KEYWORD under one of LOOKUPS, in order.
  std::vector<std::string> rankedDomains(std::string_view keyword,
                                         const std::vector<std::string>& lookups);
  // The newest run that holds values; nullopt when there is none.
  std::optional<std::int64_t> latestRun();
  bool runExists(std::int64_t run);
  // The newest LIMIT runs that hold values, newest first.
  std::vector<RunSummary> recentRuns(int limit);
  // The moves of RUN against each figure's value in the newest earlier run that had it, the
  // becoming "X" first, then positions, counts (by share), appearances and changed texts, each
  // by the size of the move.
  std::vector<Move> changes(std::int64_t run);
  // The values of RUN that are "X" as the figure's value before was (kind BecameAbsent).
  std::vector<Move> stillAbsent(std::int64_t run);

 private:
  // Each value of RUN beside the figure's value in the newest earlier run that had it.
  std::vector<Move> pairs(std::int64_t run);

  store::Database m_db;
  std::string m_error;
};

}  // namespace veltor
