/*
 * Builds chart series from the values the run database returns for a subject. subjectChart fetches
 * all its lines' lookups in one subjectRuns call, then fill picks out each line's lookup.
 * competitorChart calls subjectRuns once per domain with a single lookup. In both, a series that
 * ends up with no point is dropped, so a chart can hold fewer series than asked. tabSeparated
 * merges all series onto one list of times for copying.
 */
#include "store/trend_series.h"

#include "store/run_store.h"

#include <map>

namespace veltor {
namespace {

// A cell without a number becomes a gap point that still carries its shown text and reason.
SeriesPoint pointOf(std::int64_t time, const RecordedCell& cell) {
  SeriesPoint point;
  point.time = time;
  if (cell.number) point.value = static_cast<double>(*cell.number);
  point.shown = cell.shown;
  point.reason = cell.reason;
  return point;
}

// Appends the points of LOOKUP in RUNS to SERIES; false when it has none.
bool fill(TrendSeries& series, const std::vector<RunValues>& runs) {
  for (const RunValues& run : runs) {
    const auto it = run.values.find(series.lookup);
    if (it != run.values.end()) series.points.push_back(pointOf(run.time, it->second));
  }
  return !series.points.empty();
}

}  // namespace

bool TrendChart::empty() const {
  for (const TrendSeries& line : series)
    if (!line.points.empty()) return false;
  return true;
}

std::string TrendChart::tabSeparated() const {
  std::string text = "time";
  for (const TrendSeries& line : series) text += '\t' + line.name;
  text += '\n';
  // The map orders rows by time and merges points of different series taken at the same time into
  // one row.
  std::map<std::int64_t, std::vector<const std::string*>> rows;
  for (std::size_t i = 0; i < series.size(); ++i) {
    for (const SeriesPoint& point : series[i].points) {
      auto& row = rows[point.time];
      // Every row is sized to the series count, and nullptr marks a series with no point at that
      // time. If series A has points at t1 and t2 and B only at t2, the t1 line ends with an empty
      // field for B.
      row.resize(series.size(), nullptr);
      row[i] = &point.shown;
    }
  }
  for (const auto& [time, row] : rows) {
    text += isoLocalTime(time);
    for (const std::string* shown : row) {
      text += '\t';
      if (shown) text += *shown;
    }
    text += '\n';
  }
  return text;
}

TrendChart subjectChart(RunDatabase& reader, const std::string& domain, const std::string& keyword,
                        const std::vector<SeriesOf>& lines, bool positions,
                        std::optional<std::int64_t> since) {
  TrendChart chart;
  chart.title = keyword.empty() ? domain : domain + " × " + keyword;
  chart.positions = positions;
  std::vector<std::string> lookups;
  for (const SeriesOf& line : lines) lookups.push_back(line.lookup);
  const std::vector<RunValues> runs = reader.subjectRuns(domain, keyword, lookups, since);
  for (const SeriesOf& line : lines) {
    TrendSeries series{line.name, line.lookup, {}};
    // fill reports whether the lookup had any point; a line with none gets no series at all.
    if (fill(series, runs)) chart.series.push_back(std::move(series));
  }
  return chart;
}

TrendChart competitorChart(RunDatabase& reader, const std::string& keyword,
                           const std::string& lookup, const std::vector<std::string>& domains,
                           std::optional<std::int64_t> since) {
  TrendChart chart;
  chart.title = keyword;
  chart.positions = true;
  for (const std::string& domain : domains) {
    TrendSeries series{domain, lookup, {}};
    // Each domain needs its own read, because subjectRuns reads one domain × keyword at a time.
    if (fill(series, reader.subjectRuns(domain, keyword, {lookup}, since)))
      chart.series.push_back(std::move(series));
  }
  return chart;
}

}  // namespace veltor
