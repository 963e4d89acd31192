#pragma once

// The series the window's charts draw, built from Veltor.db without Qt: a domain's counts per
// engine over time, a domain × keyword pair's positions per engine, and several domains' positions
// for one keyword (competitors). A point without a number (an "X", a position outside the pages
// read) is a gap, and keeps what was shown and why.

#include "store/run_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltor {

struct SeriesPoint {
  std::int64_t time = 0;        // the run's start, seconds since the epoch
  std::optional<double> value;  // none: a gap
  std::string shown;            // as recorded (UTF-8)
  std::string reason;           // why a gap has no value
};

struct TrendSeries {
  std::string name;                 // what the legend says (UTF-8): an engine code, a domain
  std::string lookup;               // the lookup the points are of
  std::vector<SeriesPoint> points;  // oldest first
};

struct TrendChart {
  std::string title;  // UTF-8
  // Positions: 1 is drawn at the top.
  bool positions = false;
  std::vector<TrendSeries> series;

  bool empty() const;
  // The series as tab-separated text: a header "time" and each series' name, then one line per
  // time any series has a point, the time in ISO 8601 and each series' value as shown (empty where
  // that series has none).
  std::string tabSeparated() const;
};

// One line of a chart: its legend name (UTF-8) and the lookup it draws.
struct SeriesOf {
  std::string name;
  std::string lookup;
};

// The figures of DOMAIN × KEYWORD (KEYWORD empty: the domain's own), one series per entry of
// LINES that has a value, from SINCE on.
TrendChart subjectChart(RunDatabase& reader, const std::string& domain, const std::string& keyword,
                        const std::vector<SeriesOf>& lines, bool positions,
                        std::optional<std::int64_t> since = std::nullopt);

// The positions of each of DOMAINS for KEYWORD under LOOKUP ("rank.bd"), one series per domain
// that has any, named after it.
TrendChart competitorChart(RunDatabase& reader, const std::string& keyword,
                           const std::string& lookup, const std::vector<std::string>& domains,
                           std::optional<std::int64_t> since = std::nullopt);

}  // namespace veltor
