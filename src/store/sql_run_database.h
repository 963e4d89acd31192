#pragma once

// RunDatabase over Veltor.db (libsqlite3) or a PostgreSQL server (libpq). Reads take a read-only
// connection of their own, so a read never waits for a writer (WAL, or the server's snapshots) and
// never changes the store; the rules take a writable one that never makes the store. Only the
// store uses it.

#include "store/run_database.h"
#include "store/sql.h"

namespace veltor::store {

class SqlRunDatabase final : public RunDatabase {
 public:
  SqlRunDatabase(const StoreLocation& location, Use use, int busyMilliseconds);

  std::vector<RunValues> subjectRuns(std::string_view domain, std::string_view keyword,
                                     const std::vector<std::string>& lookups,
                                     std::optional<std::int64_t> since) override;
  std::vector<std::string> rankedDomains(std::string_view keyword,
                                         const std::vector<std::string>& lookups) override;
  std::optional<std::int64_t> latestRun() override;
  bool runExists(std::int64_t run) override;
  std::vector<RunSummary> recentRuns(int limit) override;
  std::vector<FigureHistory> figures(std::string_view domain, std::string_view keyword,
                                     int runs) override;
  std::optional<RunOutcome> latestRunOf(std::string_view source) override;
  std::vector<std::int64_t> groupRuns(std::int64_t run) override;
  std::vector<DomainValue> latestValues(std::string_view lookup,
                                        std::optional<std::int64_t> run) override;
  std::vector<std::string> runDomains(std::int64_t run) override;
  std::vector<std::string> firstRunDomains(std::int64_t run) override;

  std::vector<AlertRule> readRules() override;
  std::int64_t addRule(const AlertRule& rule) override;
  std::optional<bool> removeRule(std::int64_t id) override;
  std::vector<Alert> readAlerts(std::optional<std::int64_t> since) override;
  std::vector<Alert> readAlertsAfter(std::int64_t after) override;
  std::vector<Alert> recentAlerts(int limit) override;
  std::optional<std::int64_t> latestAlertId() override;

 protected:
  std::vector<Move> pairs(std::int64_t run) override;

 private:
  void connect(const StoreLocation& location, Use use);
  // The runs of the group of the run ?1, as an SQL set.
  const char* groupOfRun() const;

  Database m_db;
  bool m_groups = false;  // the store keeps run groups (a store of an earlier schema does not)
};

}  // namespace veltor::store
