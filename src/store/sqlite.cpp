#include "store/sqlite.h"

#include <sqlite3.h>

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

void Database::close() {
  if (m_db) sqlite3_close_v2(m_db);
  m_db = nullptr;
}

int Database::exec(std::string_view sql) {
  return sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, nullptr);
}

std::optional<std::int64_t> Database::scalar(std::string_view sql) {
  Statement statement(*this, sql);
  if (!statement.valid() || statement.step() != SQLITE_ROW) return std::nullopt;
  return statement.number(0);
}

std::string Database::lastError() const {
  return m_db ? sqlite3_errmsg(m_db) : "the database is not open";
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

Statement::Statement(Database& db, std::string_view sql) {
  m_prepareCode =
      sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

Statement& Statement::bind(int index, std::string_view text) {
  sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  sqlite3_bind_int64(m_stmt, index, number);
  return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> number) {
  return number ? bind(index, *number) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(m_stmt, index);
  return *this;
}

int Statement::step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }

void Statement::reset() {
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(m_stmt, column);
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::int64_t Statement::number(int column) const { return sqlite3_column_int64(m_stmt, column); }

bool Statement::isNull(int column) const {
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
