#pragma once

// RunDatabase over Veltor.db (libsqlite3). Reads take a read-only connection of their own, so a
// read never waits for a writer (WAL) and never changes the file; the rules take a writable one
// that never makes the file. Only the store uses it.

#include "store/run_database.h"
#include "store/sqlite.h"

namespace veltor::store {

class SqliteRunDatabase final : public RunDatabase {
 public:
  SqliteRunDatabase(const std::filesystem::path& file, Use use, int busyMilliseconds);

  std::vector<RunValues> subjectRuns(std::string_view domain, std::string_view keyword,
                                     const std::vector<std::string>& lookups,
                                     std::optional<std::int64_t> since) override;
  std::vector<std::string> rankedDomains(std::string_view keyword,
                                         const std::vector<std::string>& lookups) override;
  std::optional<std::int64_t> latestRun() override;
  bool runExists(std::int64_t run) override;
  std::vector<RunSummary> recentRuns(int limit) override;

  std::vector<AlertRule> readRules() override;
  std::int64_t addRule(const AlertRule& rule) override;
  std::optional<bool> removeRule(std::int64_t id) override;
  std::vector<Alert> readAlerts(std::optional<std::int64_t> since) override;
  std::vector<Alert> readAlertsAfter(std::int64_t after) override;
  std::optional<std::int64_t> latestAlertId() override;

 protected:
  std::vector<Move> pairs(std::int64_t run) override;

 private:
  Database m_db;
};

}  // namespace veltor::store
