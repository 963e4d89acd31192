/*
 * Reads a store file for the monitoring views: a subject's recent figures, recent alerts, a
 * source's latest run and the domains of a run. The constructor opens the file and checks it can
 * be read. On failure it keeps the message in m_error and leaves the database closed. Each method
 * checks isOpen first and returns an empty list or nullopt when the file is not open or the query
 * cannot be prepared.
 */
#include "store/monitor_reader.h"

#include <sqlite3.h>

namespace veltor {

MonitorReader::MonitorReader(const std::filesystem::path& file) {
  const int code = m_db.open(file, true);
  if (code != SQLITE_OK) {
    m_error = sqlite3_errstr(code);
    return;
  }
  // Waits up to 5 seconds for a lock held by a writer before a query fails.
  sqlite3_busy_timeout(m_db.handle(), 5000);
  // Reading the schema version checks that the file is a database that can be read. On failure the
  // database is closed, so the methods return nothing.
  if (!m_db.scalar("PRAGMA user_version")) {
    m_error = m_db.lastError();
    m_db.close();
  }
}

std::vector<FigureHistory> MonitorReader::figures(std::string_view domain, std::string_view keyword,
                                                  int runs) {
  std::vector<FigureHistory> figures;
  // An empty result here, or from a query that cannot be prepared, says nothing about the subject
  // itself.
  if (!isOpen()) return figures;
  // The subject's range of the clustered key, numbered back from each lookup's newest run.
  store::Statement query(
      m_db,
      "SELECT l.name, v.run, r.started, v.shown, v.number, v.reason, v.address FROM "
      "(SELECT lookup, run, shown, number, reason, address, "
      "row_number() OVER (PARTITION BY lookup ORDER BY run DESC) AS back FROM vals "
      "WHERE subject = (SELECT id FROM subjects WHERE domain = ?1 AND keyword = ?2)) v "
      "JOIN lookups l ON l.id = v.lookup JOIN runs r ON r.id = v.run "
      "WHERE v.back <= ?3 ORDER BY l.name, v.run");
  if (!query.valid()) {
    m_error = m_db.lastError();
    return figures;
  }
  // A domain and keyword with no subject leave the subquery null, so nothing is returned. A RUNS
  // of 0 or less also returns nothing.
  query.bind(1, domain).bind(2, keyword).bind(3, std::int64_t{runs});
  while (query.step() == SQLITE_ROW) {
    std::string lookup = query.text(0);
    // Rows are ordered by lookup name, so each lookup's rows are contiguous, and a new
    // FigureHistory starts whenever the name changes.
    if (figures.empty() || figures.back().lookup != lookup)
      figures.push_back({std::move(lookup), {}});
    FigureValue value;
    value.run = query.number(1);
    value.time = query.number(2);
    value.cell.shown = query.text(3);
    // A null number leaves the cell without one.
    if (!query.isNull(4)) value.cell.number = query.number(4);
    value.cell.reason = query.text(5);
    value.cell.address = query.text(6);
    figures.back().values.push_back(std::move(value));
  }
  return figures;
}

std::vector<Alert> MonitorReader::recentAlerts(int limit) {
  std::vector<Alert> alerts;
  if (!isOpen()) return alerts;
  store::Statement query(m_db,
                         "SELECT id, rule, rule_name, run, time, domain, keyword, lookup, before, "
                         "after, reason, message FROM alerts ORDER BY id DESC LIMIT ?1");
  // Gives the newest LIMIT alerts first; with no alerts table, the list stays empty.
  if (!query.valid()) return alerts;  // a file of the first schema: no alerts yet
  query.bind(1, std::int64_t{limit});
  while (query.step() == SQLITE_ROW) {
    Alert alert;
    alert.id = query.number(0);
    alert.rule = query.number(1);
    alert.ruleName = query.text(2);
    alert.run = query.number(3);
    alert.time = query.number(4);
    alert.domain = query.text(5);
    alert.keyword = query.text(6);
    alert.lookup = query.text(7);
    alert.before = query.text(8);
    alert.after = query.text(9);
    alert.reason = query.text(10);
    alert.message = query.text(11);
    alerts.push_back(std::move(alert));
  }
  return alerts;
}

std::optional<RunOutcome> MonitorReader::latestRunOf(std::string_view source) {
  if (!isOpen()) return std::nullopt;
  // The newest run of SOURCE, with the count of its values and the count of those shown as "X".
  store::Statement query(m_db,
                         "SELECT r.id, r.feature, r.source, r.started, r.finished, r.stopped, "
                         "(SELECT count(*) FROM vals v WHERE v.run = r.id), "
                         "(SELECT count(*) FROM vals v WHERE v.run = r.id AND v.shown = 'X') "
                         "FROM runs r WHERE r.source = ?1 ORDER BY r.id DESC LIMIT 1");
  if (!query.valid()) return std::nullopt;
  query.bind(1, source);
  if (query.step() != SQLITE_ROW) return std::nullopt;
  RunOutcome run;
  run.id = query.number(0);
  run.feature = query.text(1);
  run.source = query.text(2);
  run.started = query.number(3);
  // A null finish time leaves finished unset.
  if (!query.isNull(4)) run.finished = query.number(4);
  run.stopped = query.number(5) != 0;
  run.values = query.number(6);
  run.absent = query.number(7);
  return run;
}

std::vector<std::string> MonitorReader::runDomains(std::int64_t run) {
  std::vector<std::string> domains;
  if (!isOpen()) return domains;
  // Each domain with at least one value in RUN, once, in alphabetical order.
  store::Statement query(m_db,
                         "SELECT DISTINCT s.domain FROM vals v JOIN subjects s ON s.id = v.subject "
                         "WHERE v.run = ?1 ORDER BY s.domain");
  if (!query.valid()) return domains;
  query.bind(1, run);
  while (query.step() == SQLITE_ROW) domains.push_back(query.text(0));
  return domains;
}

std::vector<std::string> MonitorReader::firstRunDomains(std::int64_t run) {
  std::vector<std::string> domains;
  if (!isOpen()) return domains;
  // A domain of RUN is kept only when no subject of that domain has a value from a run with a
  // smaller id, so its values appear first in RUN.
  store::Statement query(
      m_db,
      "SELECT DISTINCT s.domain FROM vals v JOIN subjects s ON s.id = v.subject "
      "WHERE v.run = ?1 AND NOT EXISTS (SELECT 1 FROM subjects t "
      "JOIN vals e ON e.subject = t.id WHERE t.domain = s.domain AND e.run < ?1) "
      "ORDER BY s.domain");
  if (!query.valid()) return domains;
  query.bind(1, run);
  while (query.step() == SQLITE_ROW) domains.push_back(query.text(0));
  return domains;
}

}  // namespace veltor
