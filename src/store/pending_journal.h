#pragma once

// The values the database of runs did not take (a full disk, a damaged or unusable file), kept in
// a small file beside it until a writer can record them: Veltor.db-pending. It holds values, not
// statements of any database: whatever keeps the runs replays it.
//
// The file is a sequence of records, each "VJ1 LENGTH CHECKSUM\n" and LENGTH bytes of lines, one
// record per refused commit. A record is written whole and synced under the file's lock; one a
// killed writer left half-written is the last and is cut off by the next writer, so a record is
// there whole or not at all. The file is emptied only after the commit that holds its values.

#include "store/run_store.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

// A run's values that wait. Texts are UTF-8.
struct PendingRun {
  std::string token;  // the run's own name, the same in the database and in every record
  std::string feature;
  std::string source;
  std::int64_t started = 0;
  std::vector<StoredValue> values;
  std::optional<std::int64_t> finished;  // the run ended (seconds since the epoch)
  bool stopped = false;
  std::string group = {};  // the run group; empty: none
};

// FILE-pending beside the database FILE.
std::filesystem::path pendingJournalOf(const std::filesystem::path& file);

// One record holding RUNS.
std::string encodePendingRecord(const std::vector<PendingRun>& runs);
// The runs of the whole records at the start of BYTES, in their order; VALIDLENGTH receives the
// length of those records (what follows is a record a writer did not finish, or damage).
std::vector<PendingRun> decodePendingRecords(std::string_view bytes, std::size_t& validLength);

// Appends RUNS to JOURNAL (made, mode 0600, when missing; never through a symlink) as one record
// and syncs it. 0, or the errno of the refusal (nothing appended then).
int appendPending(const std::filesystem::path& journal, const std::vector<PendingRun>& runs);

// A journal held for its replay: its runs read under its lock, which is kept until the object
// goes, so no writer appends between the read and clear().
class PendingJournal final {
 public:
  // Nothing is opened when JOURNAL is missing or empty.
  explicit PendingJournal(const std::filesystem::path& journal);
  ~PendingJournal();
  PendingJournal(const PendingJournal&) = delete;
  PendingJournal& operator=(const PendingJournal&) = delete;

  const std::vector<PendingRun>& runs() const { return m_runs; }
  // The errno of a journal that exists and could not be read (a symlink, too large, …); 0.
  int error() const { return m_error; }
  // The runs are recorded: the journal is emptied. What followed its whole records (a damaged
  // record, and any behind it) is first kept aside as JOURNAL.unread-SECONDS (with -N when that
  // name is taken). 0, or the errno of the refusal (the journal is then left as it was).
  int clear();

 private:
  int m_fd = -1;
  int m_error = 0;
  std::vector<PendingRun> m_runs;
  std::filesystem::path m_journal;
  std::string m_unread;  // the bytes after the whole records
};

}  // namespace veltor
