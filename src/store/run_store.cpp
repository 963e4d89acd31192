#include "store/run_store.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "store/alerts.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store_reader.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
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

void RunStore::openDatabase() {
  m_db = std::make_unique<store::Database>();
  const auto tryOpen = [&](std::string& error) {
    const int code = m_db->open(m_file, false);
    if (code != SQLITE_OK) {
      error = sqlite3_errstr(code);
      return store::isCorruption(code) ? store::MigrateResult::Corrupt
                                       : store::MigrateResult::Failed;
    }
    sqlite3_busy_timeout(m_db->handle(), static_cast<int>(m_options.busyTimeout.count()));
    // The journal mode is read before anything else is, so a file that is no database shows
    // here too.
    if (m_db->exec("PRAGMA journal_mode = WAL") != SQLITE_OK) {
      error = m_db->lastError();
      const int failed = sqlite3_extended_errcode(m_db->handle());
      return store::isCorruption(failed) ? store::MigrateResult::Corrupt
                                         : store::MigrateResult::Failed;
    }
    // A commit in WAL mode is safe against a killed process with NORMAL; only a power cut may
    // lose the last commits, never the file.
    m_db->exec("PRAGMA synchronous = NORMAL");
    // A statement of many rows that may replace some keeps a journal of its own while it runs;
    // on disk that was a file in /var/tmp written and dropped for every statement, megabytes a
    // ranking run. It is small, and kept in memory.
    m_db->exec("PRAGMA temp_store = MEMORY");
    return store::migrate(*m_db, m_folder / "History.dat", error);
  };

  std::string error;
  store::MigrateResult result = tryOpen(error);
  if (result == store::MigrateResult::Corrupt) {
    m_db->close();
    const fs::path aside = brokenName(m_file, nowSeconds());
    std::error_code moved;
    fs::rename(m_file, aside, moved);
    if (!moved) {
      // The journal of a damaged file belongs to it: it goes along, so the new file starts clean.
      for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        const fs::path part = m_file.string() + suffix;
        if (fs::exists(part, ignored)) fs::rename(part, aside.string() + suffix, ignored);
      }
      notice(gbk("数据库 ") + utf8ToNarrow(m_file.string()) + gbk(" 已损坏，已移到 ") +
                 utf8ToNarrow(aside.string()) + gbk("，并建立了新的数据库"),
             true);
      result = tryOpen(error);
    } else {
      error = moved.message();
    }
  }

  std::lock_guard lock(m_mutex);
  switch (result) {
    case store::MigrateResult::Done:
      m_status = Status::Open;
      break;
    case store::MigrateResult::Newer:
      m_status = Status::Newer;
      m_problem = gbk("数据库 ") + utf8ToNarrow(m_file.string()) +
                  gbk(" 来自更新版本的程序，本次运行的结果不写入数据库（其他文件照常保存）");
      break;
    case store::MigrateResult::Corrupt:
    case store::MigrateResult::Failed:
      m_status = Status::Unavailable;
      m_problem = gbk("无法打开数据库 ") + utf8ToNarrow(m_file.string()) + gbk("：") +
                  utf8ToNarrow(error) + gbk("（其他文件照常保存）");
      break;
  }
  if (m_status != Status::Open) {
    m_writer.reset();
    m_db.reset();
  }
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
    if (m_queue.empty()) return;  // stopped with nothing left
    std::vector<Item> batch;
    batch.swap(m_queue);
    m_urgent = false;
    lock.unlock();
    const bool written = !m_db || write(batch);
    lock.lock();
    last = m_options.steadyNow();
    refused = !written;
    if (written) {
      if (m_db) ++m_commits;
      m_settled += batch.size();
    } else if (m_stop) {
      // The program goes and the database still refuses: what is left is given up.
      m_settled += batch.size();
    } else {
      // Kept, in order, for the next commit.
      m_queue.insert(m_queue.begin(), std::make_move_iterator(batch.begin()),
                     std::make_move_iterator(batch.end()));
    }
    m_done.notify_all();
  }
}

bool RunStore::write(const std::vector<Item>& batch) {
  if (!m_writer) m_writer = std::make_unique<store::ValueWriter>(*m_db);
  store::ValueWriter* writer = m_writer.get();
  const auto runIds = m_runIds;
  int code = m_db->exec("BEGIN IMMEDIATE");
  bool ok = code == SQLITE_OK;
  for (const Item& item : batch) {
    if (!ok) break;
    switch (item.kind) {
      case Item::Kind::Begin: {
        const std::int64_t id = writer->addRun(item.feature, m_options.source, item.time);
        ok = id != 0;
        m_runIds[item.run] = id;
        break;
      }
      case Item::Kind::Value: {
        const auto run = m_runIds.find(item.run);
        if (run == m_runIds.end()) break;
        const StoredValue& v = item.value;
        ok = writer->addValue(run->second, narrowToUtf8(v.domain), narrowToUtf8(v.keyword),
                              v.lookup, narrowToUtf8(v.shown), storedNumber(v.shown),
                              narrowToUtf8(v.reason), narrowToUtf8(v.address));
        break;
      }
      case Item::Kind::Finish: {
        const auto run = m_runIds.find(item.run);
        if (run != m_runIds.end()) ok = writer->finishRun(run->second, item.time, item.stopped);
        break;
      }
    }
  }
  if (ok) ok = writer->flushValues();
  if (ok) {
    code = m_db->exec("COMMIT");
    ok = code == SQLITE_OK;
  }
  if (!ok) {
    const std::string error = m_db->lastError();
    m_db->exec("ROLLBACK");
    writer->forget();
    m_runIds = runIds;
    if (!m_writeFailing) {
      m_writeFailing = true;
      notice(gbk("数据库 ") + utf8ToNarrow(m_file.string()) + gbk(" 无法写入：") +
                 utf8ToNarrow(error) + gbk("；运行照常进行，结果稍后再写入"),
             false);
    }
    return false;
  }
  if (m_writeFailing) m_writeFailing = false;
  // A finished run's key is not met again.
  for (const Item& item : batch) {
    if (item.kind != Item::Kind::Finish) continue;
    const auto run = m_runIds.find(item.run);
    if (run == m_runIds.end()) continue;
    checkAlerts(run->second, item.time);
    m_runIds.erase(run);
  }
  return true;
}

void RunStore::checkAlerts(std::int64_t run, std::int64_t finished) {
  const std::vector<AlertRule> rules = store::readRules(*m_db);
  if (std::none_of(rules.begin(), rules.end(), [](const AlertRule& r) { return r.enabled; }))
    return;
  std::vector<Alert> alerts;
  {
    StoreReader reader(m_file);
    alerts =
        evaluateAlerts(rules, configGroups(m_folder), reader.changes(run), reader.stillAbsent(run));
  }
  if (alerts.empty()) return;
  for (Alert& alert : alerts) {
    alert.run = run;
    alert.time = finished;
  }
  // The run's values are kept whatever becomes of its alerts; alerts that cannot be written are
  // still shown.
  const bool kept = m_db->exec("BEGIN IMMEDIATE") == SQLITE_OK &&
                    store::saveAlerts(*m_db, alerts) && m_db->exec("COMMIT") == SQLITE_OK;
  if (!kept) {
    m_db->exec("ROLLBACK");
    for (Alert& alert : alerts) alert.id = 0;
  } else {
    std::erase_if(alerts, [](const Alert& alert) { return alert.id == 0; });  // raised before
  }
  if (!alerts.empty() && m_options.alerted) m_options.alerted(alerts);
}

}  // namespace veltor
