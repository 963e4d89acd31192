/*
 * Reads the recorded runs, their values and the alert tables from a store that is either a
 * libsqlite3 file or a PostgreSQL server, with the store's SQL run unchanged on both through
 * Statement. The constructor picks the way in: a server goes through connect(), the Rules use
 * through openRules(), and every other use opens the file read-only and reads its user_version.
 * m_groups, set from that version, decides whether groupOfRun() widens a run to its whole run
 * group; several queries splice that fragment in and bind ?1 to the run. Every read returns an
 * empty result or nullopt when the store is not open, and most failed queries leave their text in
 * m_error.
 */
#include "store/sql_run_database.h"

#include "store/alert_table.h"
#include "store/run_store.h"
#include "store/schema.h"

#include <sqlite3.h>

#include <algorithm>

namespace veltor::store {
namespace {

// "(?FIRST, ?FIRST+1, …)" for COUNT parameters; "(NULL)" for none, which matches nothing.
std::string parameterList(int first, std::size_t count) {
  // IN (NULL) is never true, so an empty list matches no row where "()" would not parse. Example:
  // FIRST 4, COUNT 3 gives "(?4, ?5, ?6)".
  if (count == 0) return "(NULL)";
  std::string list = "(";
  for (std::size_t i = 0; i < count; ++i)
    list += (i ? ", ?" : "?") + std::to_string(first + static_cast<int>(i));
  return list + ")";
}

// Binds in the numbering parameterList() wrote, so both must be given the same FIRST.
void bindAll(Statement& query, int first, const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) query.bind(first + static_cast<int>(i), texts[i]);
}

// Reads four columns from FIRST in the order every query selects them: shown, number, reason,
// address. A NULL number stays empty, so it stays apart from 0.
RecordedCell cellAt(const Statement& row, int first) {
  RecordedCell cell;
  cell.shown = row.text(first);
  if (!row.isNull(first + 1)) cell.number = row.number(first + 1);
  cell.reason = row.text(first + 2);
  cell.address = row.text(first + 3);
  return cell;
}

}  // namespace

SqlRunDatabase::SqlRunDatabase(const StoreLocation& location, Use use, int busyMilliseconds) {
  if (location.isServer()) {
    connect(location, use);
    return;
  }
  const std::filesystem::path& file = location.file();
  // openRules() opens the file and sets m_status and m_error itself.
  if (use == Use::Rules) {
    m_status = openRules(m_db, file, busyMilliseconds, m_error);
    return;
  }
  // Opened read-only, so the file is never created or written here.
  const int code = m_db.open(file, true);
  if (code != SQLITE_OK) {
    m_error = sqlite3_errstr(code);
    return;
  }
  // A reader waits up to BUSYMILLISECONDS for a writer's lock instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(m_db.handle(), busyMilliseconds);
  // A file that is no database is not read.
  const std::optional<std::int64_t> version = m_db.scalar("PRAGMA user_version");
  // Closing leaves isOpen() false, so every later read returns an empty result.
  if (!version) {
    m_error = m_db.lastError();
    m_db.close();
    return;
  }
  // From version 4 the runs table has grp; m_groups decides whether queries may name it.
  m_groups = *version >= 4;
  m_status = Status::Ready;
}

void SqlRunDatabase::connect(const StoreLocation& location, Use use) {
  if (m_db.connect(location.conninfo(), location.passwordSource()) != SQLITE_OK) {
    m_error = m_db.lastError();
    return;
  }
  // On a reading connection the server refuses every write of this session.
  if (use == Use::Read) m_db.exec("SET default_transaction_read_only = on");
  const std::optional<std::int64_t> version = schemaVersion(m_db);
  if (!version) {
    m_error = m_db.lastError();
  } else if (*version == 0) {
    m_status = Status::Missing;
    m_error = "no run has been recorded in " + location.shown() + " yet";
  } else if (*version == kStoreSchemaVersion ||
             (use == Use::Read && *version < kStoreSchemaVersion)) {
    m_groups = *version >= 4;
    m_status = Status::Ready;
    return;
  } else {
    m_status = *version > kStoreSchemaVersion ? Status::Newer : Status::NotReady;
  }
  // A reader also takes a newer schema and counts on grp being there.
  if (use == Use::Read && m_status == Status::Newer) {
    m_groups = true;
    m_status = Status::Ready;
    return;
  }
  // Every case that is not Ready ends here, so the connection never stays open in that state.
  m_db.close();
}

// An IN list over ?1: with groups, the run and every run sharing its grp; without, the run alone.
// A run whose grp is NULL matches no other run, since grp = NULL is never true. Each use of ?1 is
// the same parameter, so one bind serves both.
const char* SqlRunDatabase::groupOfRun() const {
  return m_groups ? "(SELECT g.id FROM runs g WHERE g.id = ?1 OR g.grp = "
                    "(SELECT o.grp FROM runs o WHERE o.id = ?1))"
                  : "(?1)";
}

std::vector<std::int64_t> SqlRunDatabase::groupRuns(std::int64_t run) {
  std::vector<std::int64_t> runs;
  if (!isOpen()) return runs;
  Statement query(m_db,
                  std::string("SELECT id FROM runs WHERE id IN ") + groupOfRun() + " ORDER BY id");
  if (query.valid()) {
    query.bind(1, run);
    while (query.step() == SQLITE_ROW) runs.push_back(query.number(0));
  }
  // When the run is unknown or the query failed the run itself is still given, so the list is
  // never empty.
  if (runs.empty()) runs.push_back(run);
  return runs;
}

std::vector<RunValues> SqlRunDatabase::subjectRuns(std::string_view domain,
                                                   std::string_view keyword,
                                                   const std::vector<std::string>& lookups,
                                                   std::optional<std::int64_t> since) {
  std::vector<RunValues> runs;
  if (!isOpen()) return runs;
  // Only the rows of LOOKUPS are read: a chart of one engine reads a seventh of a pair's values.
  Statement query(m_db,
                  "SELECT v.run, r.started, l.name, v.shown, v.number, v.reason, v.address "
                  "FROM subjects s JOIN vals v ON v.subject = s.id "
                  "JOIN lookups l ON l.id = v.lookup JOIN runs r ON r.id = v.run "
                  "WHERE s.domain = ?1 AND s.keyword = ?2 AND r.started >= ?3 "
                  "AND l.name IN " +
                      parameterList(4, lookups.size()) + " ORDER BY r.started, v.run");
  if (!query.valid()) {
    m_error = m_db.lastError();
    return runs;
  }
  // With no SINCE, INT64_MIN makes r.started >= ?3 hold for every run.
  query.bind(1, domain).bind(2, keyword).bind(3, since.value_or(INT64_MIN));
  bindAll(query, 4, lookups);
  while (query.step() == SQLITE_ROW) {
    const std::string lookup = query.text(2);
    const std::int64_t run = query.number(0);
    // Rows come ordered by started and then run, so all rows of one run are adjacent and a new
    // entry starts when the run id changes.
    if (runs.empty() || runs.back().run != run) runs.push_back({run, query.number(1), {}});
    runs.back().values.emplace(lookup, cellAt(query, 3));
  }
  return runs;
}

std::vector<std::string> SqlRunDatabase::rankedDomains(std::string_view keyword,
                                                       const std::vector<std::string>& lookups) {
  std::vector<std::string> domains;
  if (!isOpen()) return domains;
  // Each lookup's range of a subject is read up to its first number only.
  Statement query(m_db,
                  "SELECT s.domain FROM subjects s CROSS JOIN lookups l "
                  "WHERE s.keyword = ?1 AND l.name IN " +
                      parameterList(2, lookups.size()) +
                      " AND EXISTS(SELECT 1 FROM vals v WHERE v.subject = s.id AND "
                      "v.lookup = l.id AND v.number IS NOT NULL) ORDER BY s.domain");
  if (!query.valid()) {
    m_error = m_db.lastError();
    return domains;
  }
  query.bind(1, keyword);
  bindAll(query, 2, lookups);
  while (query.step() == SQLITE_ROW) {
    std::string domain = query.text(0);
    // The cross join gives a domain one row for each of LOOKUPS that has a number for it; the
    // ordering makes those rows adjacent, so only the first is kept.
    if (domains.empty() || domains.back() != domain) domains.push_back(std::move(domain));
  }
  return domains;
}

std::optional<std::int64_t> SqlRunDatabase::latestRun() {
  if (!isOpen()) return std::nullopt;
  // max() over an empty table gives NULL, which turns into nullopt; runs without values are never
  // named.
  Statement query(m_db, "SELECT max(run) FROM vals");
  if (query.step() != SQLITE_ROW || query.isNull(0)) return std::nullopt;
  return query.number(0);
}

std::vector<RunSummary> SqlRunDatabase::recentRuns(int limit) {
  std::vector<RunSummary> runs;
  if (!isOpen()) return runs;
  // A run group is one entry, its newest run; a few more rows are read so that shards still
  // leave LIMIT entries.
  Statement query(m_db, std::string("SELECT id, feature, source, started, ") +
                            (m_groups ? "grp" : "NULL") +
                            " FROM runs r WHERE EXISTS(SELECT 1 FROM vals v WHERE v.run = r.id) "
                            "ORDER BY id DESC LIMIT ?1");
  // Example: LIMIT 10 reads at most 80 runs and stops once 10 entries are made.
  query.bind(1, std::int64_t{limit} * 8);
  std::vector<std::string> groups;
  // Runs come newest first, so the first row seen of a group is its newest and later rows of that
  // group are skipped; a run with no group (empty text, NULL included) is always an entry of its
  // own.
  while (query.step() == SQLITE_ROW && runs.size() < static_cast<std::size_t>(limit)) {
    std::string group = query.text(4);
    if (!group.empty()) {
      if (std::find(groups.begin(), groups.end(), group) != groups.end()) continue;
      groups.push_back(group);
    }
    runs.push_back(
        {query.number(0), query.text(1), query.text(2), query.number(3), std::move(group)});
  }
  return runs;
}

std::vector<FigureHistory> SqlRunDatabase::figures(std::string_view domain,
                                                   std::string_view keyword, int runs) {
  std::vector<FigureHistory> figures;
  if (!isOpen()) return figures;
  // The subject's range of the clustered key, numbered back from each lookup's newest run.
  Statement query(m_db,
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
  // back is 1 for a lookup's newest run, so RUNS 3 keeps each lookup's three newest runs, given
  // back in ascending run order.
  query.bind(1, domain).bind(2, keyword).bind(3, std::int64_t{runs});
  while (query.step() == SQLITE_ROW) {
    std::string lookup = query.text(0);
    // Rows are ordered by lookup name, so each lookup's values are adjacent.
    if (figures.empty() || figures.back().lookup != lookup)
      figures.push_back({std::move(lookup), {}});
    figures.back().values.push_back({query.number(1), query.number(2), cellAt(query, 3)});
  }
  return figures;
}

std::optional<RunOutcome> SqlRunDatabase::latestRunOf(std::string_view source) {
  if (!isOpen()) return std::nullopt;
  // The newest run of SOURCE by id, with the count of its values and of those whose shown text is
  // X; a run without values gives two zeros.
  Statement query(m_db,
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
  // A NULL finished column leaves finished empty.
  if (!query.isNull(4)) run.finished = query.number(4);
  run.stopped = query.number(5) != 0;
  run.values = query.number(6);
  run.absent = query.number(7);
  return run;
}

std::vector<DomainValue> SqlRunDatabase::latestValues(std::string_view lookup,
                                                      std::optional<std::int64_t> run) {
  std::vector<DomainValue> values;
  if (!isOpen()) return values;
  // Each subject's newest run of the lookup is the last of its range of the clustered key.
  Statement query(m_db,
                  "SELECT s.domain, v.run, r.started, v.shown, v.number, v.reason, v.address "
                  "FROM vals v JOIN subjects s ON s.id = v.subject JOIN runs r ON r.id = v.run "
                  "WHERE v.lookup = (SELECT id FROM lookups WHERE name = ?1) AND s.keyword = '' "
                  "AND v.run = " +
                      std::string(run ? "?2"
                                      : "(SELECT max(q.run) FROM vals q WHERE q.subject = "
                                        "v.subject AND q.lookup = v.lookup)") +
                      " ORDER BY s.domain");
  if (!query.valid()) {
    m_error = m_db.lastError();
    return values;
  }
  query.bind(1, lookup);
  // ?2 is in the text only when RUN is given; binding it otherwise would name a parameter the
  // statement lacks.
  if (run) query.bind(2, *run);
  while (query.step() == SQLITE_ROW)
    values.push_back({query.text(0), {query.number(1), query.number(2), cellAt(query, 3)}});
  return values;
}

std::vector<std::string> SqlRunDatabase::runDomains(std::int64_t run) {
  std::vector<std::string> domains;
  if (!isOpen()) return domains;
  Statement query(m_db,
                  std::string("SELECT DISTINCT s.domain FROM vals v JOIN subjects s ON s.id = "
                              "v.subject WHERE v.run IN ") +
                      groupOfRun() + " ORDER BY s.domain");
  if (!query.valid()) return domains;
  query.bind(1, run);
  while (query.step() == SQLITE_ROW) domains.push_back(query.text(0));
  return domains;
}

std::vector<std::string> SqlRunDatabase::firstRunDomains(std::int64_t run) {
  std::vector<std::string> domains;
  if (!isOpen()) return domains;
  // The fragment appears twice, both times over ?1, so one bind covers it.
  const std::string group = groupOfRun();
  // A domain counts when any of its subjects, under any keyword, has a value in the run's group
  // and none has a value in an earlier run outside that group.
  Statement query(m_db,
                  "SELECT DISTINCT s.domain FROM vals v JOIN subjects s ON s.id = v.subject "
                  "WHERE v.run IN " +
                      group +
                      " AND NOT EXISTS (SELECT 1 FROM subjects t JOIN vals e ON e.subject = t.id "
                      "WHERE t.domain = s.domain AND e.run < v.run AND e.run NOT IN " +
                      group + ") ORDER BY s.domain");
  if (!query.valid()) return domains;
  query.bind(1, run);
  while (query.step() == SQLITE_ROW) domains.push_back(query.text(0));
  return domains;
}

bool SqlRunDatabase::runExists(std::int64_t run) {
  if (!isOpen()) return false;
  Statement query(m_db, "SELECT 1 FROM runs WHERE id = ?1");
  query.bind(1, run);
  // Any row means the run is there; a failed query reads as absent.
  return query.step() == SQLITE_ROW;
}

std::vector<Move> SqlRunDatabase::pairs(std::int64_t run) {
  std::vector<Move> pairs;
  if (!isOpen()) return pairs;
  // Each value of the run beside the same figure's value in the newest earlier run that had it
  // (the clustered key finds that one with a single step back).
  Statement query(
      m_db,
      "SELECT s.domain, s.keyword, l.name, v.shown, v.number, v.reason, v.address, "
      "p.shown, p.number, p.reason, p.address, p.run "
      "FROM vals v JOIN subjects s ON s.id = v.subject JOIN lookups l ON l.id = v.lookup "
      "JOIN vals p ON p.subject = v.subject AND p.lookup = v.lookup AND p.run = "
      "(SELECT max(q.run) FROM vals q WHERE q.subject = v.subject AND q.lookup = v.lookup "
      "AND q.run < v.run AND q.run NOT IN " +
          std::string(groupOfRun()) +
          ") "
          "WHERE v.run = ?1 ORDER BY s.domain, s.keyword, l.name");
  if (!query.valid()) {
    m_error = m_db.lastError();
    return pairs;
  }
  query.bind(1, run);
  while (query.step() == SQLITE_ROW) {
    Move move;
    move.domain = query.text(0);
    move.keyword = query.text(1);
    move.lookup = query.text(2);
    move.after = cellAt(query, 3);
    move.before = cellAt(query, 7);
    move.previousRun = query.number(11);
    pairs.push_back(std::move(move));
  }
  return pairs;
}

std::vector<AlertRule> SqlRunDatabase::readRules() {
  // The rule and alert reads hand m_db to the alert table functions and give an empty result when
  // the store is not open.
  if (!isOpen()) return {};
  return store::readRules(m_db);
}

std::int64_t SqlRunDatabase::addRule(const AlertRule& rule) {
  if (!isOpen()) return 0;
  const std::int64_t id = store::addRule(m_db, rule);
  // 0 means the rule was not added; the engine's message is kept for the caller.
  if (id == 0) m_error = m_db.lastError();
  return id;
}

std::optional<bool> SqlRunDatabase::removeRule(std::int64_t id) {
  if (!isOpen()) return std::nullopt;
  const std::optional<bool> removed = store::removeRule(m_db, id);
  // nullopt means the removal failed rather than finding no such rule, and keeps the engine's
  // message.
  if (!removed) m_error = m_db.lastError();
  return removed;
}

std::vector<Alert> SqlRunDatabase::readAlerts(std::optional<std::int64_t> since) {
  if (!isOpen()) return {};
  return store::readAlerts(m_db, since);
}

std::vector<Alert> SqlRunDatabase::readAlertsAfter(std::int64_t after) {
  if (!isOpen()) return {};
  return store::readAlertsAfter(m_db, after);
}

std::vector<Alert> SqlRunDatabase::recentAlerts(int limit) {
  if (!isOpen()) return {};
  return store::recentAlerts(m_db, limit);
}

std::optional<std::int64_t> SqlRunDatabase::latestAlertId() {
  if (!isOpen()) return std::nullopt;
  return store::latestAlertId(m_db);
}

}  // namespace veltor::store
