#include "store/schema.h"

#include "core/history_record.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "store/run_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <set>
#include <unordered_map>
#include <vector>

namespace veltor::store {
namespace {

// Step N brings a file of version N to N + 1. A released step is never changed: a new one is
// added.
const std::array<const char*, kStoreSchemaVersion> kSteps = {
    // 0 → 1: the first schema. Values are clustered by subject and lookup, so the history of one
    // figure is one range of the file; a second index finds a run's values.
    R"(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  feature TEXT NOT NULL,
  source TEXT NOT NULL,
  started INTEGER NOT NULL,
  finished INTEGER,
  stopped INTEGER NOT NULL DEFAULT 0);
CREATE TABLE lookups(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE subjects(
  id INTEGER PRIMARY KEY,
  domain TEXT NOT NULL,
  keyword TEXT NOT NULL,
  UNIQUE(domain, keyword));
CREATE TABLE vals(
  subject INTEGER NOT NULL,
  lookup INTEGER NOT NULL,
  run INTEGER NOT NULL,
  shown TEXT NOT NULL,
  number INTEGER,
  reason TEXT,
  address TEXT,
  PRIMARY KEY(subject, lookup, run)) WITHOUT ROWID;
CREATE INDEX vals_of_run ON vals(run);
)",
    // 1 → 2: alert rules and the alerts they raised (each once per rule, run and figure).
    R"(
CREATE TABLE alert_rules(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  scope TEXT NOT NULL,
  grp TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL,
  amount INTEGER NOT NULL DEFAULT 0,
  within INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1);
CREATE TABLE alerts(
  id INTEGER PRIMARY KEY,
  rule INTEGER NOT NULL,
  rule_name TEXT NOT NULL,
  run INTEGER NOT NULL,
  time INTEGER NOT NULL,
  domain TEXT NOT NULL,
  keyword TEXT NOT NULL,
  lookup TEXT NOT NULL,
  before TEXT NOT NULL,
  after TEXT NOT NULL,
  reason TEXT NOT NULL,
  message TEXT NOT NULL,
  UNIQUE(rule, run, domain, keyword, lookup));
CREATE INDEX alerts_by_time ON alerts(time);
)",
    // 2 → 3: each run's own name, so that values kept aside while the file refused them find
    // their run again, and a replay cut short is not recorded twice.
    R"(
ALTER TABLE runs ADD COLUMN token TEXT;
CREATE UNIQUE INDEX runs_by_token ON runs(token);
)",
};

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Local midnight of a History.dat key "yyyy-M-d"; nullopt for a key of another form.
std::optional<std::int64_t> dayStart(std::string_view key) {
  int year = 0, month = 0, day = 0;
  char tail = 0;
  if (std::sscanf(std::string(key).c_str(), "%d-%d-%d%c", &year, &month, &day, &tail) != 3)
    return std::nullopt;
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(at);
}

// "HEAD VALUES ROW,ROW,…" with ROWS rows: one statement that adds many rows shares the cost of
// running a statement among them.
std::string rowsAtOnce(std::string_view head, std::string_view row, std::size_t rows) {
  std::string sql(head);
  sql += " VALUES";
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ',';
    sql += row;
  }
  return sql;
}

}  // namespace

ValueWriter::ValueWriter(Database& db)
    : m_db(db),
      m_insertRun(db,
                  "INSERT INTO runs(feature, source, started, token) "
                  "VALUES(?1, ?2, ?3, NULLIF(?4, ''))"),
      m_findRun(db, "SELECT id FROM runs WHERE token = ?1"),
      m_finishRun(db, "UPDATE runs SET finished = ?2, stopped = ?3 WHERE id = ?1"),
      m_findLookup(db, "SELECT id FROM lookups WHERE name = ?1"),
      m_insertLookup(db, "INSERT INTO lookups(name) VALUES(?1)"),
      m_findSubject(db, "SELECT id FROM subjects WHERE domain = ?1 AND keyword = ?2"),
      m_insertSubject(db, "INSERT INTO subjects(domain, keyword) VALUES(?1, ?2)"),
      // A pair asked twice in one run (a keyword typed twice) keeps its last value.
      m_insertValue(db,
                    "INSERT OR REPLACE INTO vals(subject, lookup, run, shown, number, reason, "
                    "address) VALUES(?1, ?2, ?3, ?4, ?5, NULLIF(?6, ''), NULLIF(?7, ''))"),
      m_insertValues(db,
                     rowsAtOnce("INSERT OR REPLACE INTO vals(subject, lookup, run, shown, number, "
                                "reason, address)",
                                "(?,?,?,?,?,NULLIF(?,''),NULLIF(?,''))", kValuesAtOnce)) {
  m_pending.reserve(kValuesAtOnce);
}

bool ValueWriter::done(Statement& statement) {
  if (!statement.valid()) {
    // A statement a damaged file would not prepare: its code tells the damage.
    m_code = statement.prepareCode();
    return false;
  }
  const int code = statement.step();
  statement.reset();
  if (code == SQLITE_DONE || code == SQLITE_ROW) return true;
  m_code = code;
  return false;
}

std::int64_t ValueWriter::addRun(std::string_view feature, std::string_view source,
                                 std::int64_t started, std::string_view token) {
  m_insertRun.bind(1, feature).bind(2, source).bind(3, started).bind(4, token);
  return done(m_insertRun) ? m_db.lastInsertId() : 0;
}

std::optional<std::int64_t> ValueWriter::findRun(std::string_view token) {
  if (!m_findRun.valid()) {
    m_code = m_findRun.prepareCode();
    return std::nullopt;
  }
  m_findRun.bind(1, token);
  const int code = m_findRun.step();
  const std::int64_t id = code == SQLITE_ROW ? m_findRun.number(0) : 0;
  m_findRun.reset();
  if (code != SQLITE_ROW && code != SQLITE_DONE) {
    m_code = code;
    return std::nullopt;
  }
  return id;
}

bool ValueWriter::finishRun(std::int64_t run, std::int64_t finished, bool stopped) {
  m_finishRun.bind(1, run).bind(2, finished).bind(3, std::int64_t{stopped ? 1 : 0});
  return done(m_finishRun);
}

template <typename Bind>
std::int64_t ValueWriter::findOrInsert(Statement& find, Statement& insert, const Bind& bind) {
  std::int64_t id = 0;
  if (!find.valid()) {
    m_code = find.prepareCode();
    return 0;
  }
  bind(find);
  const int code = find.step();
  if (code == SQLITE_ROW) id = find.number(0);
  find.reset();
  if (code != SQLITE_ROW && code != SQLITE_DONE) {
    m_code = code;
    return 0;
  }
  if (id != 0) return id;
  bind(insert);
  return done(insert) ? m_db.lastInsertId() : 0;
}

std::int64_t ValueWriter::lookupId(std::string_view name) {
  if (auto it = m_lookups.find(name); it != m_lookups.end()) return it->second;
  const std::int64_t id = findOrInsert(m_findLookup, m_insertLookup,
                                       [&](Statement& statement) { statement.bind(1, name); });
  if (id != 0) m_lookups.emplace(std::string(name), id);
  return id;
}

std::int64_t ValueWriter::subjectId(std::string_view domain, std::string_view keyword) {
  std::pair<std::string, std::string> key{std::string(domain), std::string(keyword)};
  if (auto it = m_subjects.find(key); it != m_subjects.end()) return it->second;
  const std::int64_t id = findOrInsert(m_findSubject, m_insertSubject, [&](Statement& statement) {
    statement.bind(1, domain).bind(2, keyword);
  });
  if (id != 0) m_subjects.emplace(std::move(key), id);
  return id;
}

bool ValueWriter::addValue(std::int64_t run, std::string_view domain, std::string_view keyword,
                           std::string_view lookup, std::string_view shown,
                           std::optional<std::int64_t> number, std::string_view reason,
                           std::string_view address) {
  const std::int64_t subject = subjectId(domain, keyword);
  const std::int64_t lookupKey = subject ? lookupId(lookup) : 0;
  if (!lookupKey) return false;
  m_pending.push_back({subject, lookupKey, run, std::string(shown), number, std::string(reason),
                       std::string(address)});
  if (m_pending.size() < kValuesAtOnce) return true;
  // A pair given twice keeps its last value: the rows of one statement go in in order.
  int at = 0;
  for (const PendingValue& v : m_pending) {
    m_insertValues.bind(at + 1, v.subject).bind(at + 2, v.lookup).bind(at + 3, v.run);
    m_insertValues.bind(at + 4, v.shown).bind(at + 5, v.number);
    m_insertValues.bind(at + 6, v.reason).bind(at + 7, v.address);
    at += 7;
  }
  m_pending.clear();
  return done(m_insertValues);
}

bool ValueWriter::flushValues() {
  bool ok = true;
  for (const PendingValue& v : m_pending) {
    ok = insertValue(v.subject, v.lookup, v.run, v.shown, v.number, v.reason, v.address);
    if (!ok) break;
  }
  m_pending.clear();
  return ok;
}

bool ValueWriter::insertValue(std::int64_t subject, std::int64_t lookup, std::int64_t run,
                              std::string_view shown, std::optional<std::int64_t> number,
                              std::string_view reason, std::string_view address) {
  m_insertValue.bind(1, subject).bind(2, lookup).bind(3, run).bind(4, shown);
  m_insertValue.bind(5, number).bind(6, reason).bind(7, address);
  return done(m_insertValue);
}

void ValueWriter::forget() {
  m_pending.clear();
  m_lookups.clear();
  m_subjects.clear();
}

bool importHistory(Database& db, const std::filesystem::path& historyFile, std::string& error) {
  // Years of records are millions of values: the run index is built once at the end instead of
  // row by row, and the pages of the new file stay in memory until the commit.
  if (db.exec("DROP INDEX vals_of_run; PRAGMA cache_size = -131072") != SQLITE_OK) {
    error = db.lastError();
    return false;
  }
  ValueWriter writer(db);
  // Each day and domain once (the file's repeats are passed over before; two names that read
  // the same keep the first), with neither reason nor address, kRowsAtOnce rows a statement so
  // that the cost of running a statement is shared.
  constexpr std::size_t kRowsAtOnce = 64;
  const auto insertOf = [](std::size_t rows) {
    return rowsAtOnce("INSERT OR IGNORE INTO vals(subject, lookup, run, shown, number)",
                      "(?,?,?,?,?)", rows);
  };
  Statement insertMany(db, insertOf(kRowsAtOnce));
  Statement insertOne(db, insertOf(1));
  std::array<std::int64_t, kHistoryFieldCount> lookups{};
  for (std::size_t i = 0; i < lookups.size(); ++i)
    lookups[i] = writer.lookupId(historyFieldLookups()[i]);
  bool failed = std::find(lookups.begin(), lookups.end(), 0) != lookups.end();
  // Each day key's run; a key of another form maps to 0 and is passed over.
  std::unordered_map<std::string, std::int64_t> runOfDay;
  // The first section of a name and the first key of a section count, as for every reader of
  // the file. A key is its run (one per key), so a section's keys are told apart by the serial of
  // the section that last had each run.
  std::set<std::string, std::less<>> sectionsDone;
  std::vector<std::uint32_t> sectionOfRun;
  std::uint32_t sectionSerial = 0;
  std::string section;
  bool skipSection = false;
  std::int64_t subject = 0;
  // A section's values, put in key order (lookup, run) before they go in: each insert is then an
  // append to the end of the table, the cheapest there is. One list per field, in the order of
  // the fields' lookup ids; a list is in run order already unless the file's days go back.
  struct Pending {
    std::int64_t run;
    std::string shown;
    std::optional<std::int64_t> number;
  };
  std::array<std::vector<Pending>, kHistoryFieldCount> pending;
  std::array<std::size_t, kHistoryFieldCount> fieldOrder{};
  for (std::size_t i = 0; i < fieldOrder.size(); ++i) fieldOrder[i] = i;
  std::sort(fieldOrder.begin(), fieldOrder.end(),
            [&](std::size_t a, std::size_t b) { return lookups[a] < lookups[b]; });
  // Rows go to insertMany as they come, across sections (each row names its subject); the rows
  // bound since its last run are kept too, for the one-by-one insert of the last few.
  struct Row {
    std::int64_t subject = 0;
    std::int64_t lookup = 0;
    Pending value;
  };
  std::array<Row, kRowsAtOnce> bound;
  std::size_t boundCount = 0;
  const auto addRow = [&](std::int64_t lookup, const Pending& p) {
    const int first = static_cast<int>(boundCount * 5);
    insertMany.bind(first + 1, subject).bind(first + 2, lookup).bind(first + 3, p.run);
    insertMany.bind(first + 4, p.shown).bind(first + 5, p.number);
    Row& row = bound[boundCount];
    row.subject = subject;
    row.lookup = lookup;
    row.value.run = p.run;
    row.value.shown.assign(p.shown);
    row.value.number = p.number;
    if (++boundCount < kRowsAtOnce) return;
    boundCount = 0;
    const int code = insertMany.step();
    insertMany.reset();
    failed = failed || code != SQLITE_DONE;
  };
  const auto flushSection = [&] {
    const auto byRun = [](const Pending& a, const Pending& b) { return a.run < b.run; };
    for (const std::size_t field : fieldOrder) {
      std::vector<Pending>& rows = pending[field];
      if (!std::is_sorted(rows.begin(), rows.end(), byRun))
        std::stable_sort(rows.begin(), rows.end(), byRun);
      for (const Pending& p : rows) addRow(lookups[field], p);
      rows.clear();
    }
  };
  const auto insertLast = [&] {
    for (std::size_t i = 0; i < boundCount && !failed; ++i) {
      const Row& row = bound[i];
      insertOne.bind(1, row.subject).bind(2, row.lookup).bind(3, row.value.run);
      insertOne.bind(4, row.value.shown).bind(5, row.value.number);
      failed = insertOne.step() != SQLITE_DONE;
      insertOne.reset();
    }
    boundCount = 0;
  };
  std::string dayKey;
  // A section begins at its header, so that one right after another of its name, or after an
  // empty first one, is passed over as the readers pass it over; its subject is made at its first
  // record.
  const auto enterSection = [&](std::string_view name) {
    if (failed) return;
    if (subject != 0) flushSection();
    subject = 0;
    section.assign(name);
    ++sectionSerial;
    skipSection = !sectionsDone.insert(asciiLower(name)).second;
  };
  (void)IniFile(historyFile)
      .scanAllValues(
          [&](std::string_view, std::string_view key, std::string_view value) {
            if (skipSection || failed) return;
            if (subject == 0) {
              subject = writer.subjectId(narrowToUtf8(asciiLower(section)), "");
              if (subject == 0) {
                failed = true;
                return;
              }
            }
            dayKey.assign(key);
            auto run = runOfDay.find(dayKey);
            if (run == runOfDay.end()) {
              std::int64_t id = 0;
              // Local midnight is worked out once per day, not once per record of it.
              if (const std::optional<std::int64_t> day = dayStart(key)) {
                id = writer.addRun("site", "History.dat", *day);
                if (!id || !writer.finishRun(id, *day, false)) {
                  failed = true;
                  return;
                }
              }
              run = runOfDay.emplace(dayKey, id).first;
            }
            const std::int64_t runId = run->second;
            if (runId == 0) return;
            const auto slot = static_cast<std::size_t>(runId);
            if (slot >= sectionOfRun.size()) sectionOfRun.resize(slot + 1024, 0);
            if (sectionOfRun[slot] == sectionSerial) return;  // a key again in this section
            sectionOfRun[slot] = sectionSerial;
            HistoryRow row = historyRow({}, value);
            for (std::size_t i = 0; i < lookups.size() && i < row.cells.size(); ++i) {
              std::string& cell = row.cells[i];
              if (cell.empty()) continue;
              const std::optional<std::int64_t> number = storedNumber(cell);
              pending[i].push_back(
                  {runId, isAscii(cell) ? std::move(cell) : narrowToUtf8(cell), number});
            }
          },
          enterSection);
  if (subject != 0 && !failed) flushSection();
  if (!failed) insertLast();
  // The index's sort may use a second core.
  db.exec("PRAGMA threads = 2");
  if (!failed) failed = db.exec("CREATE INDEX vals_of_run ON vals(run)") != SQLITE_OK;
  db.exec("PRAGMA threads = 0");
  db.exec("PRAGMA cache_size = -2000");
  if (failed) error = db.lastError();
  return !failed;
}

MigrateResult migrate(Database& db, const std::filesystem::path& historyFile, std::string& error) {
  const auto fail = [&](int code) {
    error = db.lastError();
    db.exec("ROLLBACK");
    return isCorruption(code) ? MigrateResult::Corrupt : MigrateResult::Failed;
  };
  std::optional<std::int64_t> version = db.scalar("PRAGMA user_version");
  if (!version) {
    error = db.lastError();
    const int code = sqlite3_errcode(db.handle());
    return isCorruption(code) ? MigrateResult::Corrupt : MigrateResult::Failed;
  }
  if (*version > kStoreSchemaVersion) return MigrateResult::Newer;
  if (*version == kStoreSchemaVersion) return MigrateResult::Done;
  // Taken for writing at once: two processes opening a new file make it once.
  if (const int code = db.exec("BEGIN IMMEDIATE"); code != SQLITE_OK) return fail(code);
  version = db.scalar("PRAGMA user_version");
  if (!version) return fail(sqlite3_errcode(db.handle()));
  if (*version > kStoreSchemaVersion) {
    db.exec("ROLLBACK");
    return MigrateResult::Newer;
  }
  const bool fresh = *version == 0;
  for (auto step = *version; step < kStoreSchemaVersion; ++step) {
    if (const int code = db.exec(kSteps[static_cast<std::size_t>(step)]); code != SQLITE_OK)
      return fail(code);
  }
  if (fresh && !importHistory(db, historyFile, error)) {
    db.exec("ROLLBACK");
    return MigrateResult::Failed;
  }
  if (const int code = db.exec("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion));
      code != SQLITE_OK)
    return fail(code);
  if (const int code = db.exec("COMMIT"); code != SQLITE_OK) return fail(code);
  return MigrateResult::Done;
}

}  // namespace veltor::store
