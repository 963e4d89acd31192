// The import of History.dat into a new run database over a hostile file: it goes through, and the
// database then holds what the INI store reads from the file — for each domain's first section and
// each day's first record, the record's non-empty cells, each a value of the site query's run of
// that day. Input: the text of History.dat.

#include "core/history_record.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "store/run_store.h"
#include "store/schema.h"

#include "fuzz_support.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace veltor;
using namespace veltor::store;

// The lookups History.dat's 16 fields are recorded as: names of the database, which no later
// version may change.
const std::array<std::string_view, kHistoryFieldCount> kFieldLookups = {
    "s_bd", "sl_bd", "s_gg", "sl_gg", "s_yh", "sl_yh", "s_sg",      "sl_sg",
    "s_ss", "sl_ss", "s_by", "sl_by", "s_yd", "sl_yd", "out_alexa", "out_bdcache"};

// Local midnight of a day key "yyyy-M-d" from 1970 on.
std::optional<std::int64_t> dayOf(const std::string& key) {
  int year = 0, month = 0, day = 0;
  char tail = 0;
  if (std::sscanf(key.c_str(), "%d-%d-%d%c", &year, &month, &day, &tail) != 3) return std::nullopt;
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

// domain, lookup, shown, number, day
using Value =
    std::tuple<std::string, std::string, std::string, std::optional<std::int64_t>, std::int64_t>;

// libsqlite3 is built without the sanitizers, so nothing is checked inside its memory; its many
// small allocations go to the C library's allocator straight, which spares each the sanitizer's
// bookkeeping (most of the time of an input otherwise). Each block keeps its size ahead of it.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void __libc_free(void* block);

constexpr std::size_t kHead = 16;

void* sqliteMalloc(int size) {
  auto* block = static_cast<unsigned char*>(__libc_malloc(static_cast<std::size_t>(size) + kHead));
  if (!block) return nullptr;
  *reinterpret_cast<int*>(block) = size;
  return block + kHead;
}
void sqliteFree(void* memory) {
  if (memory) __libc_free(static_cast<unsigned char*>(memory) - kHead);
}
void* sqliteRealloc(void* memory, int size) {
  auto* block = static_cast<unsigned char*>(__libc_realloc(
      static_cast<unsigned char*>(memory) - kHead, static_cast<std::size_t>(size) + kHead));
  if (!block) return nullptr;
  *reinterpret_cast<int*>(block) = size;
  return block + kHead;
}
int sqliteSize(void* memory) {
  return memory ? *reinterpret_cast<int*>(static_cast<unsigned char*>(memory) - kHead) : 0;
}
int sqliteRoundup(int size) { return (size + 7) & ~7; }
int sqliteInit(void*) { return SQLITE_OK; }
void sqliteShutdown(void*) {}

Database& database() {
  static Database db;
  static const bool made = [] {
    static const sqlite3_mem_methods methods = {sqliteMalloc,   sqliteFree,    sqliteRealloc,
                                                sqliteSize,     sqliteRoundup, sqliteInit,
                                                sqliteShutdown, nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) fuzz::fail("no allocator");
    std::string error;
    return db.open(":memory:", false) == SQLITE_OK &&
           migrate(db, fuzz::scratchFolder() / "none", error) == MigrateResult::Done;
  }();
  if (!made) fuzz::fail("no database");
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::writeScratch("History.dat", fuzz::asText(data, size));
  Database& db = database();
  if (db.exec("BEGIN") != SQLITE_OK) fuzz::fail("no transaction");
  std::string error;
  if (!importHistory(db, file, error)) fuzz::fail("the import failed");

  std::multiset<Value> imported;
  {
    Statement rows(db,
                   "SELECT s.domain, l.name, v.shown, v.number, r.started FROM vals v "
                   "JOIN subjects s ON s.id = v.subject JOIN lookups l ON l.id = v.lookup "
                   "JOIN runs r ON r.id = v.run");
    while (rows.step() == SQLITE_ROW) {
      imported.emplace(rows.text(0), rows.text(1), rows.text(2),
                       rows.isNull(3) ? std::nullopt : std::optional(rows.number(3)),
                       rows.number(4));
    }
  }

  // What the INI store reads: the first section of each name, the first record of each key.
  const IniFile ini(file);
  std::multiset<Value> expected;
  for (const std::string& section : ini.readSections()) {
    const std::string domain = narrowToUtf8(asciiLower(section));
    for (const auto& [key, value] : ini.readSectionValues(section)) {
      const std::optional<std::int64_t> day = dayOf(key);
      if (!day) continue;
      const HistoryRow row = historyRow({}, value);
      for (std::size_t i = 0; i < kFieldLookups.size() && i < row.cells.size(); ++i) {
        if (row.cells[i].empty()) continue;
        expected.emplace(domain, std::string(kFieldLookups[i]), narrowToUtf8(row.cells[i]),
                         storedNumber(row.cells[i]), *day);
      }
    }
  }
  if (imported != expected) fuzz::fail("the database holds otherwise than the file");
  if (db.exec("ROLLBACK") != SQLITE_OK) fuzz::fail("no rollback");
  return 0;
}
