#pragma once

// A thin owner of a libsqlite3 connection and its prepared statements: closes what it opens, and
// turns a result code into the text a user is shown. Only the store uses it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace veltor::store {

class Statement;

class Database final {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (READONLY: without creating or writing; CREATE: making it when it is not there) FILE;
  // the result code of libsqlite3.
  int open(const std::filesystem::path& file, bool readOnly, bool create = true);
  void close();
  bool isOpen() const { return m_db != nullptr; }
  sqlite3* handle() const { return m_db; }

  // Runs SQL (one or more statements without parameters); the result code.
  int exec(std::string_view sql);
  // The first column of the first row of SQL as a number; nullopt on an error or no row.
  std::optional<std::int64_t> scalar(std::string_view sql);
  // The connection's last error, in English as libsqlite3 words it.
  std::string lastError() const;
  std::int64_t lastInsertId() const;

 private:
  sqlite3* m_db = nullptr;
};

class Statement final {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool valid() const { return m_stmt != nullptr; }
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
  sqlite3_stmt* m_stmt = nullptr;
  int m_prepareCode = 0;
};

// Whether CODE (a primary or extended result code) says the file is no database or a damaged one.
bool isCorruption(int code);
// Whether CODE says the disk or the file refused the write (full, read-only, I/O).
bool isRefusedWrite(int code);

}  // namespace veltor::store
