#pragma once

// A thin owner of a connection to the engine that holds the runs — a libsqlite3 file or a
// PostgreSQL server through libpq — and its statements: closes what it opens, and turns a result
// into the text a user is shown. The store's SQL is written once with numbered parameters (?1);
// a statement on PostgreSQL has them as $1. Result codes are libsqlite3's; a PostgreSQL failure
// gets the code of its kind (a lost server: SQLITE_IOERR, a lock or a conflict with another
// writer: SQLITE_BUSY), so the writer decides the same way on both. Only the store uses it.

#include "store/run_database.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;
struct pg_result;

namespace veltor::store {

class Statement;

class Database final {
 public:
  enum class Engine { Sqlite, Postgres };

  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (READONLY: without creating or writing; CREATE: making it when it is not there) FILE;
  // the result code of libsqlite3.
  int open(const std::filesystem::path& file, bool readOnly, bool create = true);
  // Connects to the PostgreSQL server CONNINFO names (a libpq URI); the password comes from
  // libpq's own conventions, else from PASSWORD when the server asks for one. SQLITE_OK, or
  // SQLITE_CANTOPEN with lastError() saying why.
  int connect(const std::string& conninfo, const PasswordSource& password = {});
  void close();
  bool isOpen() const { return m_db != nullptr || m_pg != nullptr; }
  Engine engine() const { return m_pg ? Engine::Postgres : Engine::Sqlite; }
  bool isPostgres() const { return m_pg != nullptr; }
  // Whether the server connection is still there (always true on SQLite).
  bool connected() const;
  sqlite3* handle() const { return m_db; }
  pg_conn* server() const { return m_pg; }

  // Runs SQL (one or more statements without parameters); the result code.
  int exec(std::string_view sql);
  // Begins a transaction that writes: on SQLite it takes the file's write lock at once.
  int begin();
  // The first column of the first row of SQL as a number; nullopt on an error or no row.
  std::optional<std::int64_t> scalar(std::string_view sql);
  // The connection's last error, in English as the engine words it.
  std::string lastError() const;
  // The id the last insert into a table of ids made.
  std::int64_t lastInsertId();
  // Rows the last statement changed.
  std::int64_t changes() const;

 private:
  friend class Statement;
  // Keeps what a PostgreSQL RESULT says of the last statement; its result code.
  int noteResult(pg_result* result);

  sqlite3* m_db = nullptr;
  pg_conn* m_pg = nullptr;
  std::string m_pgError;
  std::int64_t m_pgChanges = 0;
};

class Statement final {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool valid() const { return m_stmt != nullptr || m_pgValid; }
  int prepareCode() const { return m_prepareCode; }

  // Parameters are numbered from 1; an empty optional binds NULL.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t number);
  Statement& bind(int index, std::optional<std::int64_t> number);
  Statement& bindNull(int index);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Ready for the next binding and step.
  void reset();

  std::string text(int column) const;
  std::int64_t number(int column) const;
  bool isNull(int column) const;

 private:
  void setParameter(int index, std::optional<std::string> value);

  Database& m_db;
  sqlite3_stmt* m_stmt = nullptr;
  int m_prepareCode = 0;
  // PostgreSQL: the text with $N, its parameters as text, and the rows of the last run.
  bool m_pgValid = false;
  std::string m_pgSql;
  std::vector<std::optional<std::string>> m_params;
  pg_result* m_result = nullptr;
  int m_row = -1;  // the row step() gave last; -1 before the statement ran
};

// SQL with its ?N and ? parameters as PostgreSQL's $N (nothing inside quotes changes).
std::string postgresParameters(std::string_view sql);

// Whether CODE (a primary or extended result code) says the file is no database or a damaged one.
bool isCorruption(int code);
// Whether CODE says the disk or the file refused the write (full, read-only, I/O).
bool isRefusedWrite(int code);

}  // namespace veltor::store
