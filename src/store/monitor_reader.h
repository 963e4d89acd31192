#pragma once

// The reads of 监控中心: each figure of a subject with its latest values, the newest alerts, and
// what became of the newest run a source made (a schedule's last run). A read-only connection of
// its own, like StoreReader: it never waits for a writer and never changes the file. A file of an
// earlier schema (no alerts table yet) reads as holding no alerts. Texts are UTF-8.

#include "store/alerts.h"
#include "store/sqlite.h"
#include "store/store_reader.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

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

class MonitorReader final {
 public:
  explicit MonitorReader(const std::filesystem::path& file);

  bool isOpen() const { return m_db.isOpen(); }
  // Why the file could not be read (English, from libsqlite3).
  const std::string& error() const { return m_error; }

  // Every lookup recorded for DOMAIN × KEYWORD (KEYWORD empty: the domain's own), each with its
  // last RUNS values, by lookup name.
  std::vector<FigureHistory> figures(std::string_view domain, std::string_view keyword, int runs);
  // The newest LIMIT alerts, newest first.
  std::vector<Alert> recentAlerts(int limit);
  // The newest run SOURCE made ("window", "cli", "schedule:NAME").
  std::optional<RunOutcome> latestRunOf(std::string_view source);
  // The domains a run holds values of, in order.
  std::vector<std::string> runDomains(std::int64_t run);
  // The domains of RUN that no earlier run holds a value of: their figures have nothing to be
  // compared with.
  std::vector<std::string> firstRunDomains(std::int64_t run);

 private:
  store::Database m_db;
  std::string m_error;
};

}  // namespace veltor
