#include "store/run_store.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "store/alert_table.h"
#include "store/schema.h"
#include "store/sql.h"

#include "platform/safe_file.h"
#include "store/pending_journal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <system_error>
#include <utility>

namespace veltor {
namespace {

namespace fs = std::filesystem;

// SECONDS (since the epoch) in local time, by strftime's FORMAT.
std::string localText(std::int64_t seconds, const char* format) {
  const auto at = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&at, &local);
  char text[40];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// A free name FILE.broken-DATE (with "-2", "-3", … when that day already has one).
fs::path brokenName(const fs::path& file, std::int64_t now) {
  const std::string base = file.string() + ".broken-" + localText(now, "%Y-%m-%d");
  fs::path name = base;
  std::error_code error;
  for (int n = 2; fs::exists(name, error) || fs::is_symlink(name, error); ++n)
    name = base + "-" + std::to_string(n);
  return name;
}

// A run's own name: 128 random bits, so that runs of any process, then or later, differ.
std::string newToken() {
  static thread_local std::random_device device;
  char text[33];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", device(), device(), device(), device());
  return text;
}

// FILE-open tells whether the last process to use FILE closed it: it holds "open" from the first
// user's opening to the last user's clean close, and each user holds a lock on it, shared while
// it uses the file. A process that finds "open" and no other user knows the last one was stopped
// in its work (a crash of the system, a power cut) and has the file checked. ALONE: no other
// user; UNCLEAN: the marker said open. The descriptor, or -1 where the marker cannot be kept
// (the file is then used unchecked).
int takeMarker(const fs::path& marker, bool& alone, bool& unclean) {
  alone = false;
  unclean = false;
  const int fd =
      ::open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    alone = true;
    char mark = 0;
    unclean = ::pread(fd, &mark, 1, 0) == 1;
    return fd;
  }
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

// The file is in use: said durably before anything is written to it, then the lock shared.
void markOpen(int fd, bool alone) {
  if (fd < 0) return;
  char mark = 0;
  if (alone && ::pread(fd, &mark, 1, 0) != 1 && ::pwrite(fd, "open\n", 5, 0) == 5) ::fdatasync(fd);
  ::flock(fd, LOCK_SH);
}

// Closed cleanly: the last user says so.
void releaseMarker(int fd) {
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) (void)::ftruncate(fd, 0);
  ::close(fd);
}

}  // namespace

std::optional<std::int64_t> storedNumber(std::string_view shown) {
  std::int64_t number = 0;
  int digits = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    if (c == ',' && i > 0 && i + 1 < shown.size()) continue;
    if (c < '0' || c > '9' || digits >= 18) return std::nullopt;
    number = number * 10 + (c - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return number;
}

std::string isoLocalTime(std::int64_t seconds) {
  std::string iso = localText(seconds, "%Y-%m-%dT%H:%M:%S%z");
  // "+0800" → "+08:00"
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

void RunRecording::add(StoredValue value) {
  {
    std::lock_guard lock(m_mutex);
    if (m_finished) return;
  }
  RunStore::Item item{RunStore::Item::Kind::Value, m_key, {}, 0, false, std::move(value)};
  m_store.enqueue(std::move(item));
}

void RunRecording::finish(bool stopped) {
  {
    std::lock_guard lock(m_mutex);
    if (m_finished) return;
    m_finished = true;
  }
  m_store.enqueue({RunStore::Item::Kind::Finish, m_key, {}, m_store.nowSeconds(), stopped, {}});
}

void RunRecorder::setStore(RunStore* store) {
  std::lock_guard lock(m_mutex);
  m_store = store;
}

void RunRecorder::begin(std::string feature) {
  std::shared_ptr<RunRecording> previous;
  {
    std::lock_guard lock(m_mutex);
    previous = std::exchange(m_run, m_store ? m_store->beginRun(std::move(feature)) : nullptr);
  }
  if (previous) previous->finish(true);
}

void RunRecorder::add(StoredValue value) {
  std::shared_ptr<RunRecording> run;
  {
    std::lock_guard lock(m_mutex);
    run = m_run;
  }
  if (run) run->add(std::move(value));
}

void RunRecorder::finish(bool stopped) {
  std::shared_ptr<RunRecording> run;
  {
    std::lock_guard lock(m_mutex);
    run = std::exchange(m_run, nullptr);
  }
  if (run) run->finish(stopped);
}

RunStore::RunStore(fs::path folder, UiBridge& ui) : RunStore(std::move(folder), ui, Options{}) {}

RunStore::RunStore(fs::path folder, UiBridge& ui, Options options)
    : m_folder(std::move(folder)),
      m_file(m_folder / kStoreFileName),
      m_location(options.location ? *options.location : StoreLocation::sqliteFile(m_file)),
      m_journal(pendingJournalOf(m_file)),
      m_ui(ui),
      m_options(std::move(options)),
      m_thread([this] { run(); }) {}

RunStore::~RunStore() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

std::int64_t RunStore::nowSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(m_options.wallNow().time_since_epoch())
      .count();
}

RunStore::Status RunStore::status() {
  std::unique_lock lock(m_mutex);
  m_done.wait(lock, [this] { return m_opened; });
  return m_status;
}

bool RunStore::isOpen() const {
  std::lock_guard lock(m_mutex);
  return m_opened && m_status == Status::Open;
}

std::string RunStore::problem() {
  status();
  std::lock_guard lock(m_mutex);
  return m_problem;
}

std::shared_ptr<RunRecording> RunStore::beginRun(std::string feature) {
  std::uint64_t key = 0;
  {
    std::lock_guard lock(m_mutex);
    key = m_nextKey++;
  }
  enqueue({Item::Kind::Begin, key, std::move(feature), nowSeconds(), false, {}});
  return std::make_shared<RunRecording>(*this, key);
}

void RunStore::enqueue(Item item) {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    if (item.kind == Item::Kind::Finish) m_urgent = true;
    m_queue.push_back(std::move(item));
    wake = m_queue.size() == 1 || m_urgent || m_queue.size() == m_options.commitAfter;
    ++m_enqueued;
  }
  if (wake) m_wake.notify_all();
}

void RunStore::flush() {
  std::unique_lock lock(m_mutex);
  const std::uint64_t target = m_enqueued;
  // Only what still waits in the queue needs hurrying: a batch the writer has taken settles on its
  // own, and an urgency left behind would commit the next values at once, out of their period.
  if (!m_queue.empty()) {
    m_urgent = true;
    m_wake.notify_all();
  }
  m_done.wait(lock, [&] { return m_settled >= target; });
}

void RunStore::wake() {
  { std::lock_guard lock(m_mutex); }
  m_wake.notify_all();
}

std::uint64_t RunStore::commits() const {
  std::lock_guard lock(m_mutex);
  return m_commits;
}

void RunStore::notice(const std::string& narrow, bool box) {
  if (box)
    m_ui.messageBox(narrow, gbk("提示"));
  else
    m_ui.showTip(narrow);
}

std::string RunStore::unrecorded() const {
  std::lock_guard lock(m_mutex);
  return m_unrecorded;
}

store::MigrateResult RunStore::openFile(bool check, std::string& error) {
  const auto tryOpen = [&](bool checkIntegrity) {
    m_writer.reset();
    m_db = std::make_unique<store::Database>();
    const int code = m_db->open(m_file, false);
    if (code != SQLITE_OK) {
      error = sqlite3_errstr(code);
      return store::isCorruption(code) ? store::MigrateResult::Corrupt
                                       : store::MigrateResult::Failed;
    }
    struct stat info {};
    if (::stat(m_file.c_str(), &info) == 0) {
      m_device = static_cast<std::uint64_t>(info.st_dev);
      m_inode = static_cast<std::uint64_t>(info.st_ino);
    }
    sqlite3_busy_timeout(m_db->handle(), static_cast<int>(m_options.busyTimeout.count()));
    const auto failed = [&] {
      error = m_db->lastError();
      return store::isCorruption(sqlite3_extended_errcode(m_db->handle()))
                 ? store::MigrateResult::Corrupt
                 : store::MigrateResult::Failed;
    };
    // The journal mode is read before anything else is, so a file that is no database shows
    // here too.
    if (m_db->exec("PRAGMA journal_mode = WAL") != SQLITE_OK) return failed();
    // A commit in WAL mode is safe against a killed process with NORMAL; only a power cut may
    // lose the last commits, never the file.
    m_db->exec("PRAGMA synchronous = NORMAL");
    // A statement of many rows that may replace some keeps a journal of its own while it runs;
    // on disk that was a file in /var/tmp written and dropped for every statement, megabytes a
    // ranking run. It is small, and kept in memory.
    m_db->exec("PRAGMA temp_store = MEMORY");
    if (m_options.maxPages > 0)
      m_db->exec("PRAGMA max_page_count = " + std::to_string(m_options.maxPages));
    if (checkIntegrity) {
      // The last user did not close the file: a power cut or a crash of the system may have
      // left pages half-written that no write would meet for months.
      store::Statement integrity(*m_db, "PRAGMA integrity_check(1)");
      if (!integrity.valid() || integrity.step() != SQLITE_ROW) return failed();
      if (integrity.text(0) != "ok") {
        error = integrity.text(0);
        return store::MigrateResult::Corrupt;
      }
    }
    return store::migrate(*m_db, m_folder / "History.dat", error);
  };

  store::MigrateResult result = tryOpen(check);
  if (result == store::MigrateResult::Corrupt) {
    if (moveAside()) {
      result = tryOpen(false);
    } else {
      error = "无法移走损坏的文件";
      result = store::MigrateResult::Failed;
    }
  }
  if (result != store::MigrateResult::Done) {
    m_writer.reset();
    m_db.reset();
  }
  std::lock_guard lock(m_mutex);
  settleOpening(result, "无法打开数据库 ", error);
  return result;
}

void RunStore::settleOpening(store::MigrateResult result, const char* cannot,
                             const std::string& error) {
  switch (result) {
    case store::MigrateResult::Done:
      m_status = Status::Open;
      m_problem.clear();
      break;
    case store::MigrateResult::Newer:
      m_status = Status::Newer;
      m_problem = gbk("数据库 ") + utf8ToNarrow(m_location.shown()) +
                  gbk(" 来自更新版本的程序，本次运行的结果不写入数据库（其他文件照常保存）");
      break;
    case store::MigrateResult::Corrupt:
    case store::MigrateResult::Failed:
      m_status = Status::Unavailable;
      m_problem = gbk(cannot) + utf8ToNarrow(m_location.shown()) + gbk("：") + utf8ToNarrow(error) +
                  gbk("（本次运行的结果暂存在 ") + utf8ToNarrow(m_journal.string()) +
                  gbk("，数据库可用时补记；其他文件照常保存）");
      break;
  }
}

bool RunStore::moveAside() {
  m_writer.reset();
  if (m_db) m_db->close();
  const fs::path aside = brokenName(m_file, nowSeconds());
  std::error_code moved;
  fs::rename(m_file, aside, moved);
  if (moved) return false;
  // The journal of a damaged file belongs to it: it goes along, so the new file starts clean.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    const fs::path part = m_file.string() + suffix;
    if (fs::exists(part, ignored)) fs::rename(part, aside.string() + suffix, ignored);
  }
  notice(gbk("数据库 ") + utf8ToNarrow(m_location.shown()) + gbk(" 已损坏，已移到 ") +
             utf8ToNarrow(aside.string()) + gbk("，并建立了新的数据库"),
         true);
  return true;
}

bool RunStore::connectServer() {
  m_writer.reset();
  m_db = std::make_unique<store::Database>();
  std::string error;
  store::MigrateResult result = store::MigrateResult::Failed;
  if (m_db->connect(m_location.conninfo(), m_location.passwordSource()) != SQLITE_OK) {
    error = m_db->lastError();
  } else {
    result = store::migrate(*m_db, m_folder / "History.dat", error);
  }
  if (result != store::MigrateResult::Done) m_db.reset();
  std::lock_guard lock(m_mutex);
  settleOpening(result, "无法连接数据库 ", error);
  if (result == store::MigrateResult::Done)
    m_openError.clear();
  else if (result != store::MigrateResult::Newer)
    m_openError = error;
  return result == store::MigrateResult::Done;
}

void RunStore::openDatabase() {
  if (!m_options.locationProblem.empty()) {
    // A store address that cannot be used: the runs go on and their values wait in the journal
    // until the address is put right, never into another store than the one asked for.
    std::lock_guard lock(m_mutex);
    m_status = Status::Unavailable;
    m_openError = m_options.locationProblem;
    m_problem = gbk("数据库地址无效：") + utf8ToNarrow(m_options.locationProblem) +
                gbk("（本次运行的结果暂存在 ") + utf8ToNarrow(m_journal.string()) +
                gbk("，数据库可用时补记；其他文件照常保存）");
    m_writeFailing = true;
    return;
  }
  if (m_location.isServer()) {
    connectServer();
  } else {
    openLocalFile();
  }
  // A store that could not be opened was said in a box; its values go to the journal unsaid.
  m_writeFailing = !m_db;
  // What earlier runs could not record goes in now, before anyone reads the store, rather than
  // with this program's first values.
  struct stat journal {};
  if (m_db && ::lstat(m_journal.c_str(), &journal) == 0 && journal.st_size > 0) {
    std::string ignored;
    write({}, ignored);
  }
}

void RunStore::openLocalFile() {
  bool unclean = false;
  m_marker = takeMarker(m_file.string() + "-open", m_alone, unclean);
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(m_file, error))) {
    // Named as what it is: the library's "unable to open database file" would send the user
    // looking for a missing file.
    std::lock_guard lock(m_mutex);
    m_status = Status::Unavailable;
    m_problem = gbk("数据库 ") + utf8ToNarrow(m_location.shown()) +
                gbk(" 是一个文件夹，不是数据库文件；本次运行的结果暂存在 ") +
                utf8ToNarrow(m_journal.string()) + gbk("，数据库可用时补记（其他文件照常保存）");
    m_openError = "是一个文件夹";
  } else {
    openFile(unclean, m_openError);
  }
  markOpen(m_marker, m_alone);
}

void RunStore::run() {
  openDatabase();
  std::unique_lock lock(m_mutex);
  m_opened = true;
  const std::string problem = m_problem;
  m_done.notify_all();
  if (!problem.empty()) {
    lock.unlock();
    notice(problem, true);
    lock.lock();
  }
  std::optional<std::chrono::steady_clock::time_point> last;
  bool refused = false;  // the last commit was refused: the next waits for its period
  for (;;) {
    const auto due = [&] {
      return m_urgent || m_stop || !last || (!refused && m_queue.size() >= m_options.commitAfter) ||
             m_options.steadyNow() >= *last + m_options.commitPeriod;
    };
    while (!(m_stop && m_queue.empty()) && !(!m_queue.empty() && due())) {
      if (m_queue.empty() || !last)
        m_wake.wait(lock);
      else
        m_wake.wait_for(lock, *last + m_options.commitPeriod - m_options.steadyNow());
    }
    if (m_queue.empty()) break;  // stopped with nothing left
    std::vector<Item> batch;
    batch.swap(m_queue);
    m_urgent = false;
    const bool stopping = m_stop;
    const Status status = m_status;
    lock.unlock();

    for (const Item& item : batch) {
      if (item.kind == Item::Kind::Begin && !m_runs.contains(item.run))
        m_runs[item.run] = {newToken(), item.feature, item.time, 0};
    }
    std::string error;
    Written written = Written::Done;
    // A server that went away (or never answered) is asked again at each commit; the journal's
    // values go in with the first that it takes.
    if (m_location.isServer() && m_options.locationProblem.empty() &&
        (!m_db || !m_db->connected()) && status != Status::Newer) {
      connectServer();
    }
    if (m_db) {
      written = write(batch, error);
      if (m_location.isServer() && !m_db->connected()) {
        std::lock_guard lock(m_mutex);
        m_status = Status::Unavailable;
      }
    } else if (status != Status::Newer) {
      written = Written::Refused;
      error = m_openError;
    }
    // Values the file refused wait in the journal; a file taken by another writer gets them at
    // the next commit, unless the program goes now.
    bool settled = written == Written::Done;
    bool kept = false;
    std::string lost;
    if (written == Written::Refused || (written == Written::Busy && stopping)) {
      std::string keptError;
      kept = keep(batch, keptError);
      settled = kept || stopping;
      if (!kept) {
        lost = gbk("数据库 ") + utf8ToNarrow(m_location.shown()) + gbk(" 无法写入：") +
               utf8ToNarrow(error) + gbk("；暂存文件 ") + utf8ToNarrow(m_journal.string()) +
               gbk(" 也无法写入：") + utf8ToNarrow(keptError);
        if (stopping) lost += gbk("。本次运行的部分结果未能保存");
      }
    }
    if (!lost.empty()) {
      if (stopping || !m_writeFailing) notice(lost, false);
      m_writeFailing = true;
    } else if (kept) {
      if (!m_writeFailing) {
        notice(gbk("数据库 ") + utf8ToNarrow(m_location.shown()) + gbk(" 无法写入：") +
                   utf8ToNarrow(error) + gbk("；结果暂存在 ") + utf8ToNarrow(m_journal.string()) +
                   gbk("，数据库能写入时补记"),
               false);
      }
      m_writeFailing = true;
    } else if (written == Written::Busy) {
      if (!m_writeFailing) {
        notice(gbk("数据库 ") + utf8ToNarrow(m_location.shown()) + gbk(" 无法写入：") +
                   utf8ToNarrow(error) + gbk("；运行照常进行，结果稍后再写入"),
               false);
      }
      m_writeFailing = true;
    } else {
      m_writeFailing = false;
    }
    if (settled) {
      // A finished run's key is not met again.
      for (const Item& item : batch)
        if (item.kind == Item::Kind::Finish) m_runs.erase(item.run);
    }

    lock.lock();
    last = m_options.steadyNow();
    refused = written != Written::Done;
    if (kept) {
      m_unrecorded = gbk("数据库 ") + utf8ToNarrow(m_location.shown()) + gbk(" 无法写入：") +
                     utf8ToNarrow(error) + gbk("；本次运行的结果暂存在 ") +
                     utf8ToNarrow(m_journal.string()) + gbk("，数据库能写入时补记");
    }
    if (!lost.empty() && stopping) {
      m_lost = true;
      m_unrecorded = lost;
    }
    if (settled) {
      m_settled += batch.size();
    } else {
      // Kept, in order, for the next commit.
      m_queue.insert(m_queue.begin(), std::make_move_iterator(batch.begin()),
                     std::make_move_iterator(batch.end()));
    }
    m_done.notify_all();
  }
  lock.unlock();
  m_writer.reset();
  m_db.reset();
  releaseMarker(m_marker);
}

bool RunStore::keep(const std::vector<Item>& batch, std::string& error) {
  std::vector<PendingRun> runs;
  std::map<std::uint64_t, std::size_t> index;  // recording key → runs
  for (const Item& item : batch) {
    if (item.kind == Item::Kind::Begin) continue;
    const auto state = m_runs.find(item.run);
    if (state == m_runs.end()) continue;
    auto [at, added] = index.emplace(item.run, runs.size());
    if (added) {
      const RunState& r = state->second;
      runs.push_back({r.token,
                      r.feature,
                      m_options.source,
                      r.started,
                      {},
                      std::nullopt,
                      false,
                      m_options.group});
    }
    PendingRun& run = runs[at->second];
    if (item.kind == Item::Kind::Finish) {
      run.finished = item.time;
      run.stopped = item.stopped;
    } else {
      const StoredValue& v = item.value;
      run.values.push_back({v.lookup, narrowToUtf8(v.domain), narrowToUtf8(v.keyword),
                            narrowToUtf8(v.shown), narrowToUtf8(v.reason),
                            narrowToUtf8(v.address)});
    }
  }
  if (runs.empty()) return true;
  const int refused = appendPending(m_journal, runs);
  if (refused == 0) return true;
  error = writeRefusalReason(refused);
  return false;
}

RunStore::Written RunStore::write(const std::vector<Item>& batch, std::string& error) {
  int code = 0;
  Written written = writeOnce(batch, error, code);
  if (written != Written::Refused || !store::isCorruption(code)) return written;
  // The file is damaged: it goes aside (unless another writer moved it already) and the batch
  // goes into a new one.
  m_writer.reset();
  m_db->close();
  struct stat info {};
  const bool same = ::stat(m_file.c_str(), &info) == 0 &&
                    static_cast<std::uint64_t>(info.st_dev) == m_device &&
                    static_cast<std::uint64_t>(info.st_ino) == m_inode;
  if (same && !moveAside()) return written;
  std::string why;
  if (openFile(false, why) != store::MigrateResult::Done) {
    error = m_openError = why;
    std::string problem;
    {
      std::lock_guard lock(m_mutex);
      problem = m_problem;
    }
    notice(problem, true);
    return Written::Refused;
  }
  // No run of this program has a row in the new file.
  for (auto& [key, run] : m_runs) run.id = 0;
  return writeOnce(batch, error, code);
}

RunStore::Written RunStore::writeOnce(const std::vector<Item>& batch, std::string& error,
                                      int& code) {
  const auto busy = [](int failed) {
    const int primary = failed & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  };
  code = m_db->begin();
  if (code != SQLITE_OK) {
    error = m_db->lastError();
    return busy(code) ? Written::Busy : Written::Refused;
  }
  if (!m_writer) m_writer = std::make_unique<store::ValueWriter>(*m_db);
  store::ValueWriter& writer = *m_writer;
  const auto runs = m_runs;
  bool ok = true;
  // A run's row: found by its token (made by an earlier commit or an earlier replay), else made
  // now, with the first of its values.
  const auto rowOf = [&](const std::string& token, const std::string& feature,
                         std::string_view source, std::int64_t started, std::string_view group,
                         bool make) -> std::int64_t {
    const std::optional<std::int64_t> found = writer.findRun(token);
    if (!found) {
      ok = false;
      return 0;
    }
    if (*found != 0 || !make) return *found;
    const std::int64_t id = writer.addRun(feature, source, started, token, group);
    ok = id != 0;
    return id;
  };

  // What earlier commits could not record goes in first, in this transaction: the journal is
  // emptied only once this commit holds it. Its lock is taken after the database's, and no
  // writer of the journal waits for the database while it holds it.
  PendingJournal journal(m_journal);
  if (journal.error() != 0 && !m_journalUnread) {
    m_journalUnread = true;
    notice(gbk("暂存文件 ") + utf8ToNarrow(m_journal.string()) + gbk(" 无法读取：") +
               utf8ToNarrow(writeRefusalReason(journal.error())),
           false);
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> finished;  // run, time: alerts after
  for (const PendingRun& run : journal.runs()) {
    if (!ok) break;
    const std::int64_t id =
        rowOf(run.token, run.feature, run.source, run.started, run.group, !run.values.empty());
    if (id == 0) continue;
    for (const StoredValue& v : run.values) {
      ok = ok && writer.addValue(id, v.domain, v.keyword, v.lookup, v.shown, storedNumber(v.shown),
                                 v.reason, v.address);
    }
    if (ok && run.finished) {
      ok = writer.finishRun(id, *run.finished, run.stopped);
      finished.emplace_back(id, *run.finished);
    }
  }
  for (const Item& item : batch) {
    if (!ok) break;
    if (item.kind == Item::Kind::Begin) continue;
    const auto state = m_runs.find(item.run);
    if (state == m_runs.end()) continue;
    RunState& run = state->second;
    if (run.id == 0) {
      run.id = rowOf(run.token, run.feature, m_options.source, run.started, m_options.group,
                     item.kind == Item::Kind::Value);
    }
    if (!ok || run.id == 0) continue;  // a run that ends without a value has no row
    if (item.kind == Item::Kind::Value) {
      const StoredValue& v = item.value;
      ok = writer.addValue(run.id, narrowToUtf8(v.domain), narrowToUtf8(v.keyword), v.lookup,
                           narrowToUtf8(v.shown), storedNumber(v.shown), narrowToUtf8(v.reason),
                           narrowToUtf8(v.address));
    } else {
      ok = writer.finishRun(run.id, item.time, item.stopped);
      finished.emplace_back(run.id, item.time);
    }
  }
  if (ok) ok = writer.flushValues();
  code = ok ? SQLITE_OK : writer.lastCode();
  if (ok) {
    code = m_db->exec("COMMIT");
    ok = code == SQLITE_OK;
  }
  if (!ok) {
    error = m_db->lastError();
    if (code == SQLITE_OK) code = sqlite3_extended_errcode(m_db->handle());
    m_db->exec("ROLLBACK");
    writer.forget();
    m_runs = runs;
    return busy(code) ? Written::Busy : Written::Refused;
  }
  {
    std::lock_guard lock(m_mutex);
    ++m_commits;
    // This program's values that waited are in now, with everyone's.
    if (!journal.runs().empty() && !m_lost) m_unrecorded.clear();
  }
  // Should emptying fail, the next replay finds the runs by their tokens and records nothing
  // twice.
  journal.clear();
  for (const auto& [run, time] : finished) checkAlerts(run, time);
  return Written::Done;
}

void RunStore::dropRaisedInGroup(std::int64_t run, const std::vector<AlertRule>& rules,
                                 std::vector<Alert>& alerts) {
  // One outage of a service is one alert for the group: the shards that ask a domain's other
  // keywords see the same outage. An outage alert another shard raised for the rule, the domain
  // and one of the same lookups stands for this one. (Moves are of a shard's own figures.)
  const auto outage = [&rules](const Alert& alert) {
    return std::any_of(rules.begin(), rules.end(), [&alert](const AlertRule& rule) {
      return rule.id == alert.rule && rule.kind == AlertKind::Failing;
    });
  };
  if (std::none_of(alerts.begin(), alerts.end(), outage)) return;
  store::Statement raised(*m_db,
                          "SELECT a.lookup FROM alerts a JOIN runs r ON r.id = a.run "
                          "WHERE a.rule = ?1 AND a.domain = ?2 AND a.run <> ?3 "
                          "AND r.grp = (SELECT o.grp FROM runs o WHERE o.id = ?3)");
  if (!raised.valid()) return;
  const auto figuresOf = [](const std::string& lookups) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= lookups.size();) {
      const std::size_t comma = std::min(lookups.find(',', at), lookups.size());
      names.push_back(lookups.substr(at, comma - at));
      at = comma + 1;
    }
    return names;
  };
  std::erase_if(alerts, [&](const Alert& alert) {
    if (!outage(alert)) return false;
    const std::vector<std::string> mine = figuresOf(alert.lookup);
    raised.bind(1, alert.rule).bind(2, alert.domain).bind(3, run);
    bool shared = false;
    while (!shared && raised.step() == SQLITE_ROW) {
      for (const std::string& figure : figuresOf(raised.text(0)))
        shared = shared || std::find(mine.begin(), mine.end(), figure) != mine.end();
    }
    raised.reset();
    return shared;
  });
}

void RunStore::checkAlerts(std::int64_t run, std::int64_t finished) {
  const std::vector<AlertRule> rules = store::readRules(*m_db);
  if (std::none_of(rules.begin(), rules.end(), [](const AlertRule& r) { return r.enabled; }))
    return;
  std::vector<Alert> alerts;
  {
    const auto reader = openRunDatabase(m_location, RunDatabase::Use::Read);
    const bool expiries = std::any_of(rules.begin(), rules.end(), [](const AlertRule& r) {
      return r.enabled && r.kind == AlertKind::Expires;
    });
    // The run's own moves: each shard of a group raises the alerts of its own figures.
    alerts = evaluateAlerts(
        rules, configGroups(m_folder), reader->changes(run, RunDatabase::Reach::Run),
        reader->stillAbsent(run, RunDatabase::Reach::Run),
        expiries ? reader->latestValues(kExpiryLookup, run) : std::vector<DomainValue>{}, finished);
  }
  dropRaisedInGroup(run, rules, alerts);
  if (alerts.empty()) return;
  for (Alert& alert : alerts) {
    alert.run = run;
    alert.time = finished;
  }
  // The run's values are kept whatever becomes of its alerts; alerts that cannot be written are
  // still shown.
  const bool kept = m_db->begin() == SQLITE_OK && store::saveAlerts(*m_db, alerts) &&
                    m_db->exec("COMMIT") == SQLITE_OK;
  if (!kept) {
    m_db->exec("ROLLBACK");
    for (Alert& alert : alerts) alert.id = 0;
  } else {
    std::erase_if(alerts, [](const Alert& alert) { return alert.id == 0; });  // raised before
  }
  if (!alerts.empty() && m_options.alerted) m_options.alerted(alerts);
}

}  // namespace veltor
