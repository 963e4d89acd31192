#include "store/sql.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace veltor::store {

Database::~Database() { close(); }

int Database::open(const std::filesystem::path& file, bool readOnly, bool create) {
  // The library's count of memory in use takes a process-wide lock at every allocation: a
  // tenth of the time of a bulk insert. Set before the library starts; refused harmlessly after.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  close();
  const int write = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  const int flags =
      (readOnly ? SQLITE_OPEN_READONLY : write) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int code = sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr);
  if (code != SQLITE_OK) {
    close();
    return code;
  }
  sqlite3_extended_result_codes(m_db, 1);
  // The last connection to close would fold the journal into the file and sync both, and the
  // next process to write would start a new journal and sync it again: a dozen milliseconds of
  // every short run spent waiting on the disk. The journal stays instead and is folded in when it
  // has grown (every thousand pages, within some commit), which keeps the file as safe as a
  // commit already is: a killed process loses nothing, a power cut at most the last commits.
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return code;
}

namespace {

// A message of the server (a NOTICE that a table is there already) is no error: libpq would
// print it on standard error.
void quietNotices(void*, const char*) {}

}  // namespace

int Database::connect(const std::string& conninfo, const PasswordSource& password) {
  close();
  // Given before the caller's address so that it may say otherwise: a server that does not
  // answer is given up after a while instead of holding a run's commit for minutes.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"10", "veltor", conninfo.c_str(), nullptr};
  m_pg = PQconnectdbParams(keys, values, 1);
  std::string problem;
  // libpq's own places first (PGPASSWORD, the password file); the kept password only when the
  // server asked for one and those gave none. It goes to libpq in memory and nowhere else.
  if (m_pg && PQstatus(m_pg) != CONNECTION_OK && PQconnectionNeedsPassword(m_pg) && password) {
    KeptPassword kept = password();
    if (kept.password) {
      PQfinish(m_pg);
      const char* withKeys[] = {"connect_timeout", "application_name", "password", "dbname",
                                nullptr};
      const char* withValues[] = {"10", "veltor", kept.password->c_str(), conninfo.c_str(),
                                  nullptr};
      m_pg = PQconnectdbParams(withKeys, withValues, 1);
    } else {
      problem = std::move(kept.problem);
    }
  }
  if (!m_pg) {
    m_pgError = "out of memory";
    return SQLITE_NOMEM;
  }
  if (PQstatus(m_pg) != CONNECTION_OK) {
    m_pgError = PQerrorMessage(m_pg);
    while (!m_pgError.empty() && (m_pgError.back() == '\n' || m_pgError.back() == ' '))
      m_pgError.pop_back();
    if (!problem.empty()) m_pgError += "; " + problem;
    PQfinish(m_pg);
    m_pg = nullptr;
    return SQLITE_CANTOPEN;
  }
  PQsetNoticeProcessor(m_pg, quietNotices, nullptr);
  m_pgError.clear();
  return SQLITE_OK;
}

bool Database::connected() const { return !m_pg || PQstatus(m_pg) == CONNECTION_OK; }

void Database::close() {
  if (m_db) sqlite3_close_v2(m_db);
  m_db = nullptr;
  if (m_pg) PQfinish(m_pg);
  m_pg = nullptr;
}

int Database::noteResult(pg_result* result) {
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    const char* tuples = result ? PQcmdTuples(result) : "";
    m_pgChanges = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
    return SQLITE_OK;
  }
  m_pgError = result ? PQresultErrorMessage(result) : PQerrorMessage(m_pg);
  if (m_pgError.empty()) m_pgError = PQerrorMessage(m_pg);
  while (!m_pgError.empty() && (m_pgError.back() == '\n' || m_pgError.back() == ' '))
    m_pgError.pop_back();
  if (PQstatus(m_pg) != CONNECTION_OK) return SQLITE_IOERR;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string_view code = state ? state : "";
  // Another writer holds what this one needs: tried again later, as a busy file is.
  if (code == "40001" || code == "40P01" || code == "55P03") return SQLITE_BUSY;
  if (code.starts_with("08") || code.starts_with("57P") || code.starts_with("58"))
    return SQLITE_IOERR;
  if (code.starts_with("53")) return SQLITE_FULL;
  if (code == "25006") return SQLITE_READONLY;
  if (code == "42501") return SQLITE_PERM;
  return SQLITE_ERROR;
}

int Database::exec(std::string_view sql) {
  if (m_pg) {
    pg_result* result = PQexec(m_pg, std::string(sql).c_str());
    const int code = noteResult(result);
    PQclear(result);
    return code;
  }
  return sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, nullptr);
}

int Database::begin() { return exec(m_pg ? "BEGIN" : "BEGIN IMMEDIATE"); }

std::optional<std::int64_t> Database::scalar(std::string_view sql) {
  Statement statement(*this, sql);
  if (!statement.valid() || statement.step() != SQLITE_ROW) return std::nullopt;
  return statement.number(0);
}

std::string Database::lastError() const {
  if (m_pg || !m_pgError.empty()) return m_pgError;
  return m_db ? sqlite3_errmsg(m_db) : "the database is not open";
}

std::int64_t Database::lastInsertId() {
  if (m_pg) return scalar("SELECT lastval()").value_or(0);
  return sqlite3_last_insert_rowid(m_db);
}

std::int64_t Database::changes() const { return m_pg ? m_pgChanges : sqlite3_changes64(m_db); }

std::string postgresParameters(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int highest = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'') quoted = !quoted;
    if (quoted || c != '?') {
      out += c;
      continue;
    }
    std::size_t end = i + 1;
    while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
    // A bare ? is the one after the highest so far, as libsqlite3 numbers it.
    const int number =
        end > i + 1 ? std::atoi(std::string(sql.substr(i + 1, end - i - 1)).c_str()) : highest + 1;
    if (number > highest) highest = number;
    out += '$';
    out += std::to_string(number);
    i = end - 1;
  }
  return out;
}

Statement::Statement(Database& db, std::string_view sql) : m_db(db) {
  if (db.server()) {
    m_pgSql = postgresParameters(sql);
    m_pgValid = PQstatus(db.server()) == CONNECTION_OK;
    m_prepareCode = m_pgValid ? SQLITE_OK : SQLITE_IOERR;
    return;
  }
  m_prepareCode =
      sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
}

Statement::~Statement() {
  sqlite3_finalize(m_stmt);
  if (m_result) PQclear(m_result);
}

void Statement::setParameter(int index, std::optional<std::string> value) {
  if (index < 1) return;
  const auto at = static_cast<std::size_t>(index - 1);
  if (m_params.size() <= at) m_params.resize(at + 1);
  m_params[at] = std::move(value);
}

Statement& Statement::bind(int index, std::string_view text) {
  if (m_pgValid) {
    setParameter(index, std::string(text));
    return *this;
  }
  sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  if (m_pgValid) {
    setParameter(index, std::to_string(number));
    return *this;
  }
  sqlite3_bind_int64(m_stmt, index, number);
  return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> number) {
  return number ? bind(index, *number) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
  if (m_pgValid) {
    setParameter(index, std::nullopt);
    return *this;
  }
  sqlite3_bind_null(m_stmt, index);
  return *this;
}

int Statement::step() {
  if (!m_pgValid) return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
  if (m_row < 0) {
    if (m_result) PQclear(m_result);
    std::vector<const char*> values;
    values.reserve(m_params.size());
    for (const auto& parameter : m_params)
      values.push_back(parameter ? parameter->c_str() : nullptr);
    m_result = PQexecParams(m_db.server(), m_pgSql.c_str(), static_cast<int>(values.size()),
                            nullptr, values.data(), nullptr, nullptr, 0);
    const int code = m_db.noteResult(m_result);
    if (code != SQLITE_OK) return code;
    m_row = 0;
  } else {
    ++m_row;
  }
  return m_row < PQntuples(m_result) ? SQLITE_ROW : SQLITE_DONE;
}

void Statement::reset() {
  if (m_pgValid) {
    if (m_result) PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    m_params.clear();
    return;
  }
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

std::string Statement::text(int column) const {
  if (m_pgValid) {
    if (!m_result || m_row < 0 || m_row >= PQntuples(m_result) || column >= PQnfields(m_result))
      return {};
    return std::string(PQgetvalue(m_result, m_row, column),
                       static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
  }
  const auto* bytes = sqlite3_column_text(m_stmt, column);
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::int64_t Statement::number(int column) const {
  if (m_pgValid) return std::strtoll(text(column).c_str(), nullptr, 10);
  return sqlite3_column_int64(m_stmt, column);
}

bool Statement::isNull(int column) const {
  if (m_pgValid) {
    return !m_result || m_row < 0 || m_row >= PQntuples(m_result) ||
           column >= PQnfields(m_result) || PQgetisnull(m_result, m_row, column);
  }
  return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool isCorruption(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool isRefusedWrite(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_IOERR ||
         primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

}  // namespace veltor::store
