#pragma once

// The database of runs, Veltor.db in the program folder: every finished value of every run of the
// window and of veltor-cli, with its run, so that figures can be followed over time. Values arrive
// from worker threads into a queue and one writer thread of the store puts them into the
// database in batched transactions: at most one commit per period while runs go on (sooner when
// many values wait), and one at once when a run ends. Several processes may write at the same
// time (WAL, a busy time-out, and a batch kept for the next commit when the lock stays taken), and
// nothing a run does waits for the disk. The program's older files are written as before; the
// database is an addition, and a database that cannot be used (newer schema, refused writes) never
// stops a run. Values the database refuses (a full disk, a file that cannot be opened) go to a
// journal beside it (Veltor.db-pending) and are recorded by the next commit that can write; a
// damaged file is moved aside and a new one made.

#include "store/run_database.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltor {

class UiBridge;
struct Alert;

namespace store {
class Database;
class ValueWriter;
enum class MigrateResult;
}  // namespace store

inline constexpr std::string_view kStoreFileName = "Veltor.db";
// The schema this program writes; each earlier version has its numbered migration.
inline constexpr int kStoreSchemaVersion = 5;

// One finished value. Texts are narrow, as the features hold them; the store keeps UTF-8.
struct StoredValue {
  std::string lookup;   // what was asked: a label of the site query ("s_bd"), "rank.bd", …
  std::string domain;   // the subject
  std::string keyword;  // the second half of a domain × keyword subject; empty otherwise
  std::string shown;    // the value as shown ("1,234", "X", "--", a date)
  std::string reason;   // why an absent value is absent
  std::string address;  // the address that ranked, for positions; empty when not known
};

// SHOWN as a number when it is a count or a rank: digits, possibly grouped by commas.
std::optional<std::int64_t> storedNumber(std::string_view shown);

class RunStore;

// One run being recorded. Shared by the run's workers; add() only queues, so it costs a worker a
// lock and a move. Values added after finish() are dropped.
class RunRecording final {
 public:
  void add(StoredValue value);
  // The run ended (STOPPED: by the user or the close): its values are committed at once.
  void finish(bool stopped = false);

  RunRecording(RunStore& store, std::uint64_t key) : m_store(store), m_key(key) {}

 private:
  RunStore& m_store;
  const std::uint64_t m_key;
  std::mutex m_mutex;
  bool m_finished = false;
};

class RunStore final {
 public:
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
  using WallNow = std::function<std::chrono::system_clock::time_point()>;

  struct Options {
    std::string source = "window";  // what made the runs: "window" or "cli"
    // The run group the runs belong to (--run-group): the shards of one scheduled run, which are
    // compared as one run. Empty: each run is a group of its own.
    std::string group;
    std::chrono::milliseconds commitPeriod{1000};
    // A commit is made before its period is out once this many values wait: a fast run's values
    // go in while it goes on instead of all at its end.
    std::size_t commitAfter = 1024;
    // How long a commit waits for another process's write before it is tried again later. Long
    // enough for another process's first-start import.
    std::chrono::milliseconds busyTimeout{30000};
    SteadyNow steadyNow = [] { return std::chrono::steady_clock::now(); };
    WallNow wallNow = [] { return std::chrono::system_clock::now(); };
    // Told, on the store's thread, of the alerts a finished run raised (after they are kept).
    std::function<void(const std::vector<Alert>&)> alerted;
    // The most pages the file may have (0: no bound); a file at its bound refuses writes as a
    // full disk does. For tests.
    std::int64_t maxPages = 0;
    // Where the runs go (chooseStoreLocation); none: Veltor.db in the folder.
    std::optional<StoreLocation> location;
    // Why the store address asked for cannot be used (English): nothing is opened, and the runs'
    // values wait in the journal.
    std::string locationProblem;
  };

  enum class Status {
    Open,         // runs are recorded
    Newer,        // the file is of a newer program: left untouched, nothing recorded
    Unavailable,  // the file could not be opened or made
  };

  // Opens the store (FOLDER/Veltor.db, or the server of Options::location) on the store's own
  // thread (a first open imports History.dat, which may take seconds): runs may begin at once. UI
  // hears of a database moved aside, refused, not reached or not written. The journal of values
  // that wait is FOLDER/Veltor.db-pending whichever the store.
  RunStore(std::filesystem::path folder, UiBridge& ui, Options options);
  RunStore(std::filesystem::path folder, UiBridge& ui);
  // Commits what waits and closes.
  ~RunStore();
  RunStore(const RunStore&) = delete;
  RunStore& operator=(const RunStore&) = delete;

  const std::filesystem::path& file() const { return m_file; }
  // Where the runs are kept, for opening a RunDatabase on them.
  const StoreLocation& location() const { return m_location; }
  // Waits for the opening to end.
  Status status();
  // Whether the store is open now, without waiting for the opening.
  bool isOpen() const;
  // Why the store is not open (narrow); empty when it is.
  std::string problem();

  // FEATURE names the feature ("site", "rank", …).
  std::shared_ptr<RunRecording> beginRun(std::string feature);

  // Waits until everything queued so far is committed or given up (veltor-cli's end, tests).
  void flush();
  // The clock moved (tests with their own clock): the writer looks again whether a commit is due.
  void wake();
  // Commits made so far, failed ones left out.
  std::uint64_t commits() const;
  // After flush(): why values of this store's runs are not in the database (narrow, naming the
  // database, the cause and whether they wait in the journal or were lost); empty when all went
  // in. A file of a newer program is no failure: it is said at the opening.
  std::string unrecorded() const;
  const std::filesystem::path& journal() const { return m_journal; }

 private:
  friend class RunRecording;
  struct Item {
    enum class Kind { Begin, Value, Finish } kind;
    std::uint64_t run;
    std::string feature;    // Begin
    std::int64_t time = 0;  // Begin, Finish: seconds since the epoch
    bool stopped = false;   // Finish
    StoredValue value;      // Value
  };
  // A run as the writer knows it. Its row is made with its first values, never before.
  struct RunState {
    std::string token;
    std::string feature;
    std::int64_t started = 0;
    std::int64_t id = 0;  // runs.id in the open file; 0 before its row is made
  };
  enum class Written { Done, Busy, Refused };

  void enqueue(Item item);
  std::int64_t nowSeconds() const;
  void run();
  void openDatabase();
  void openLocalFile();
  // Connects to the server and brings its schema up to date; sets the status and the problem.
  bool connectServer();
  // Opens the file (checked first when CHECK), moving a damaged one aside for a new one; sets the
  // status and the problem.
  store::MigrateResult openFile(bool check, std::string& error);
  // Moves the file and its -wal and -shm aside as FILE.broken-DATE, and says so.
  bool moveAside();
  Written write(const std::vector<Item>& batch, std::string& error);
  Written writeOnce(const std::vector<Item>& batch, std::string& error, int& code);
  // Keeps the values of BATCH in the journal; false (ERROR set) when it refused them too.
  bool keep(const std::vector<Item>& batch, std::string& error);
  // Checks the alert rules against the run RUN (a database id) that finished at FINISHED.
  // The status and the problem told after an opening (of the file, or of the connection to the
  // server) ended in RESULT; CANNOT begins the message of a failure. Caller holds m_mutex.
  void settleOpening(store::MigrateResult result, const char* cannot, const std::string& error);
  void checkAlerts(std::int64_t run, std::int64_t finished);
  // Takes out of ALERTS the outages another run of RUN's group raised already.
  void dropRaisedInGroup(std::int64_t run, const std::vector<AlertRule>& rules,
                         std::vector<Alert>& alerts);
  void notice(const std::string& narrow, bool box);

  const std::filesystem::path m_folder;
  const std::filesystem::path m_file;
  const StoreLocation m_location;
  const std::filesystem::path m_journal;
  UiBridge& m_ui;
  const Options m_options;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::vector<Item> m_queue;  // taken whole by the writer
  bool m_urgent = false;      // a run ended: commit without waiting for the period
  bool m_stop = false;
  bool m_opened = false;
  Status m_status = Status::Unavailable;
  std::string m_problem;
  std::uint64_t m_nextKey = 1;
  std::uint64_t m_enqueued = 0;  // items queued so far
  std::uint64_t m_settled = 0;   // items committed or given up
  std::uint64_t m_commits = 0;
  std::string m_unrecorded;  // see unrecorded()
  bool m_lost = false;       // some values went nowhere: said to the end

  // The writer thread's own.
  std::unique_ptr<store::Database> m_db;
  std::unique_ptr<store::ValueWriter> m_writer;  // declared after m_db: finalized first
  std::map<std::uint64_t, RunState> m_runs;      // recording key → run
  bool m_writeFailing = false;                   // told once per stretch of failed commits
  std::string m_openError;                       // why the file could not be opened (UTF-8)
  bool m_journalUnread = false;                  // a journal that could not be read was told
  int m_marker = -1;                             // FILE-open, see openDatabase()
  bool m_alone = false;                          // no other process had the file open
  std::uint64_t m_device = 0, m_inode = 0;       // of the file the connection opened

  std::thread m_thread;  // last: started when everything else is ready
};

// A feature's hold on its current run: the one place its finished values pass. Without a store
// (tests, a database that could not be opened) every call does nothing. Safe on any thread.
class RunRecorder final {
 public:
  // Set while idle.
  void setStore(RunStore* store);
  // A new run of FEATURE; a run still open is finished first.
  void begin(std::string feature);
  void add(StoredValue value);
  void finish(bool stopped = false);

 private:
  std::mutex m_mutex;
  RunStore* m_store = nullptr;
  std::shared_ptr<RunRecording> m_run;
};

// The ISO 8601 form of SECONDS since the epoch in local time, with the offset
// ("2026-12-13T09:30:00+08:00").
std::string isoLocalTime(std::int64_t seconds);

}  // namespace veltor
