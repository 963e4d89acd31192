#pragma once

// The schema of Veltor.db and the steps that bring an earlier file to it. A step runs in the
// transaction that raises user_version, so a process that opens the file meanwhile waits and then
// finds it done.

#include "store/sql.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltor::store {

// The statements that add runs and values inside a transaction the caller holds. The ids of
// lookups and subjects are kept between calls; a caller whose transaction was rolled back calls
// forget() so no id of it is used again.
class ValueWriter final {
 public:
  explicit ValueWriter(Database& db);

  // 0 when the write failed. TOKEN: the run's own name (none for imported runs); GROUP: its run
  // group (none: a group of its own).
  std::int64_t addRun(std::string_view feature, std::string_view source, std::int64_t started,
                      std::string_view token = {}, std::string_view group = {});
  // The run named TOKEN: its id, 0 when there is none, nullopt when the read failed.
  std::optional<std::int64_t> findRun(std::string_view token);
  bool finishRun(std::int64_t run, std::int64_t finished, bool stopped);
  // Texts are UTF-8. Values wait and go in kValuesAtOnce rows a statement (running a statement
  // costs more than the row it adds); flushValues() writes those still waiting and is called
  // before the transaction is committed. False when the subject or lookup could not be had or a
  // full set of waiting rows failed to go in.
  bool addValue(std::int64_t run, std::string_view domain, std::string_view keyword,
                std::string_view lookup, std::string_view shown, std::optional<std::int64_t> number,
                std::string_view reason, std::string_view address);
  // The same with the ids of the subject and the lookup known (0 when the write failed).
  std::int64_t lookupId(std::string_view name);
  std::int64_t subjectId(std::string_view domain, std::string_view keyword);
  bool insertValue(std::int64_t subject, std::int64_t lookup, std::int64_t run,
                   std::string_view shown, std::optional<std::int64_t> number,
                   std::string_view reason, std::string_view address);
  bool flushValues();
  // Forgets the ids and the waiting values.
  void forget();
  // The code of the last failed step.
  int lastCode() const { return m_code; }

 private:
  static constexpr std::size_t kValuesAtOnce = 32;
  struct PendingValue {
    std::int64_t subject = 0;
    std::int64_t lookup = 0;
    std::int64_t run = 0;
    std::string shown;
    std::optional<std::int64_t> number;
    std::string reason;
    std::string address;
  };

  bool done(Statement& statement);
  // The id INSERT (… RETURNING id) gave; 0 when it made no row (ON CONFLICT DO NOTHING), nullopt
  // when it failed.
  std::optional<std::int64_t> insertedId(Statement& insert);
  // Whether two waiting values are of one figure of one run.
  bool repeatsFigure() const;
  // The id FIND gives for the key BIND binds, or the row INSERT makes for it; 0 on a failure.
  template <typename Bind>
  std::int64_t findOrInsert(Statement& find, Statement& insert, const Bind& bind);

  Database& m_db;
  Statement m_insertRun;
  Statement m_findRun;
  Statement m_finishRun;
  Statement m_findLookup;
  Statement m_insertLookup;
  Statement m_findSubject;
  Statement m_insertSubject;
  Statement m_insertValue;
  Statement m_insertValues;  // kValuesAtOnce rows
  std::vector<PendingValue> m_pending;
  std::map<std::string, std::int64_t, std::less<>> m_lookups;
  std::map<std::pair<std::string, std::string>, std::int64_t> m_subjects;
  int m_code = 0;
};

enum class MigrateResult { Done, Newer, Corrupt, Failed };

// The schema version of DB (0: a store not made yet); nullopt when it cannot be read.
std::optional<std::int64_t> schemaVersion(Database& db);

// Brings DB to kStoreSchemaVersion. The step that makes a new store imports HISTORYFILE (the
// site query's History.dat) when it exists; on a server that happens once, under a lock that
// other processes opening the store wait for. ERROR tells what failed (English, from the
// engine).
MigrateResult migrate(Database& db, const std::filesystem::path& historyFile, std::string& error);

// Puts the records of History.dat into DB as runs of the site query (one per day), inside the
// caller's transaction. False, with ERROR, when a write failed.
bool importHistory(Database& db, const std::filesystem::path& historyFile, std::string& error);

}  // namespace veltor::store
