// The database of runs: opening (new, empty, earlier, newer and damaged files), the first-start
// import of History.dat, the paced commits, a refused write that loses nothing, two processes
// writing at once, and the moves of a run.

#include "memory_secret_store.h"
#include "platform/charset.h"
#include "recording_ui.h"
#include "run_group_cases.h"
#include "store/alert_table.h"
#include "store/alerts.h"
#include "store/pending_journal.h"
#include "store/run_database.h"
#include "store/run_store.h"
#include "store/sql.h"
#include "store/store_passwords.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

extern char** environ;

namespace veltor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("veltor-store-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path db() const { return m_dir / "Veltor.db"; }
  fs::path journal() const { return m_dir / "Veltor.db-pending"; }

  std::vector<fs::path> brokenFiles() const {
    std::vector<fs::path> broken;
    for (const auto& entry : fs::directory_iterator(m_dir))
      if (const std::string name = entry.path().filename().string();
          name.starts_with("Veltor.db.broken-") && !name.ends_with("-wal") &&
          !name.ends_with("-shm"))
        broken.push_back(entry.path());
    return broken;
  }

  // A second connection, as another program would have.
  std::int64_t count(const std::string& sql) const {
    store::Database other;
    EXPECT_EQ(other.open(db(), true), SQLITE_OK);
    return other.scalar(sql).value_or(-1);
  }

  // A second connection in the middle of a write, as another program would be; a store that
  // waits for it only briefly.
  void holdWrites(store::Database& holder) const {
    ASSERT_EQ(holder.open(db(), false), SQLITE_OK);
    ASSERT_EQ(holder.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  }
  // The store's commit was refused while HOLDER wrote (it says so, and nothing was committed);
  // then the hold ends and what was kept goes in.
  void refusedThenReleased(RunStore& store, store::Database& holder) {
    while (m_ui.tips().empty()) std::this_thread::yield();
    EXPECT_EQ(store.commits(), 0u);
    ASSERT_EQ(holder.exec("COMMIT"), SQLITE_OK);
    store.wake();
    store.flush();
  }
  static RunStore::Options briefWait() {
    RunStore::Options options;
    options.busyTimeout = 10ms;
    return options;
  }

  static StoredValue value(std::string lookup, std::string domain, std::string shown,
                           std::string keyword = {}, std::string reason = {}) {
    return {std::move(lookup), std::move(domain), std::move(keyword),
            std::move(shown),  std::move(reason), {}};
  }

  fs::path m_dir;
  testing::RecordingUi m_ui;
};

TEST_F(StoreTest, NewFileIsMadeInWalModeAtTheCurrentVersion) {
  {
    RunStore store(m_dir, m_ui);
    ASSERT_EQ(store.status(), RunStore::Status::Open);
  }
  EXPECT_EQ(count("PRAGMA user_version"), kStoreSchemaVersion);
  store::Database other;
  ASSERT_EQ(other.open(db(), true), SQLITE_OK);
  store::Statement mode(other, "PRAGMA journal_mode");
  ASSERT_EQ(mode.step(), SQLITE_ROW);
  EXPECT_EQ(mode.text(0), "wal");
  EXPECT_TRUE(m_ui.notices().empty());
}

// Every earlier file a user may have: none at all, an empty file, and each released version.
TEST_F(StoreTest, EarlierFilesAreBroughtUpToDateKeepingTheirRuns) {
  for (int version = -1; version < kStoreSchemaVersion; ++version) {
    SCOPED_TRACE(version);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    if (version == -1) std::ofstream(db()).flush();  // an empty file
    if (version >= 1) {
      // A file as that version left it, with one run in it: made now, then the later steps'
      // tables taken out again.
      {
        RunStore old(m_dir, m_ui);
        auto run = old.beginRun("site");
        run->add(value("s_bd", "a.test", "12"));
        run->finish();
      }
      store::Database file;
      ASSERT_EQ(file.open(db(), false), SQLITE_OK);
      if (version < 4) {
        ASSERT_EQ(file.exec("DROP INDEX runs_by_group; ALTER TABLE runs DROP COLUMN grp"),
                  SQLITE_OK);
      }
      if (version < 5) {
        ASSERT_EQ(file.exec("DROP INDEX alerts_once_per_expiry"), SQLITE_OK);
      }
      if (version < 3) {
        ASSERT_EQ(file.exec("DROP INDEX runs_by_token; ALTER TABLE runs DROP COLUMN token"),
                  SQLITE_OK);
      }
      if (version < 2) {
        ASSERT_EQ(file.exec("DROP TABLE alerts; DROP TABLE alert_rules"), SQLITE_OK);
      }
      ASSERT_EQ(file.exec("PRAGMA user_version = " + std::to_string(version)), SQLITE_OK);
    }
    {
      RunStore store(m_dir, m_ui);
      ASSERT_EQ(store.status(), RunStore::Status::Open) << store.problem();
    }
    EXPECT_EQ(count("PRAGMA user_version"), kStoreSchemaVersion);
    EXPECT_EQ(count("SELECT count(*) FROM vals"), version >= 1 ? 1 : 0);
  }
}

TEST_F(StoreTest, NewerFileIsLeftUntouchedAndRunsGoOn) {
  {
    store::Database newer;
    ASSERT_EQ(newer.open(db(), false), SQLITE_OK);
    ASSERT_EQ(newer.exec("CREATE TABLE later(x); PRAGMA user_version = 99"), SQLITE_OK);
  }
  const auto before = fs::file_size(db());
  {
    RunStore store(m_dir, m_ui);
    EXPECT_EQ(store.status(), RunStore::Status::Newer);
    auto run = store.beginRun("site");
    run->add(value("s_bd", "a.test", "12"));
    run->finish();
    store.flush();
  }
  EXPECT_EQ(count("PRAGMA user_version"), 99);
  EXPECT_EQ(fs::file_size(db()), before);
  ASSERT_EQ(m_ui.notices().size(), 1u);
  EXPECT_NE(m_ui.notices()[0].find(gbk("更新版本")), std::string::npos);
}

TEST_F(StoreTest, DamagedFileIsMovedAsideAndANewOneStarted) {
  std::ofstream(db()) << std::string(8192, 'x');
  {
    RunStore store(m_dir, m_ui);
    ASSERT_EQ(store.status(), RunStore::Status::Open);
    auto run = store.beginRun("site");
    run->add(value("s_bd", "a.test", "12"));
    run->finish();
  }
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 1);
  std::vector<fs::path> broken;
  for (const auto& entry : fs::directory_iterator(m_dir))
    if (entry.path().filename().string().starts_with("Veltor.db.broken-"))
      broken.push_back(entry.path());
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(fs::file_size(broken[0]), 8192u);
  ASSERT_EQ(m_ui.notices().size(), 1u);
  EXPECT_NE(m_ui.notices()[0].find(utf8ToNarrow(broken[0].string())), std::string::npos);
}

TEST_F(StoreTest, FirstOpenImportsHistoryOnce) {
  // Two domains, a record of an older version (8 fields), a second section of the same name
  // (hidden behind the first, as for every reader), a key that is no date.
  std::ofstream(m_dir / "History.dat")
      << "[a.test]\r\n"
      << "2024-1-5=100/20|30/4|--/--|5/6|7/8|9/10|11/12|345|2024-1-4\r\n"
      << "2024-1-6=1,100/X|--/--|--/--|--/--|--/--|--/--|--/--|--|--\r\n"
      << "note=1\r\n"
      << "[B.test]\r\n"
      << "2024-1-5=1/2/3/4/5/6/7/8\r\n"
      << "[a.test]\r\n"
      << "2024-1-7=9/9|9/9|9/9|9/9|9/9|9/9|9/9|9|9\r\n";
  for (int open = 0; open < 2; ++open) {
    RunStore store(m_dir, m_ui);
    ASSERT_EQ(store.status(), RunStore::Status::Open);
  }
  const auto reader = openRunDatabase(StoreLocation::sqliteFile(db()), RunDatabase::Use::Read);
  const std::vector<std::string> labels = {"s_bd", "sl_bd", "s_gg", "out_alexa", "out_bdcache"};
  const auto a = reader->subjectRuns("a.test", "", labels, std::nullopt);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].values.at("s_bd").number, 100);
  EXPECT_EQ(a[0].values.at("out_alexa").shown, "345");
  EXPECT_EQ(a[0].values.at("out_bdcache").shown, "2024-1-4");
  EXPECT_EQ(a[1].values.at("s_bd").number, 1100);
  EXPECT_EQ(a[1].values.at("sl_bd").shown, "X");
  EXPECT_FALSE(a[1].values.at("sl_bd").number);
  EXPECT_LT(a[0].time, a[1].time);
  // The 8-field record: each count followed by "--", the Alexa rank last.
  const auto b = reader->subjectRuns("b.test", "", labels, std::nullopt);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].values.at("s_bd").shown, "1");
  EXPECT_EQ(b[0].values.at("sl_bd").shown, "--");
  EXPECT_EQ(b[0].values.at("s_gg").shown, "2");
  EXPECT_EQ(b[0].values.at("out_alexa").shown, "8");
  // Both domains' records of one day are one run; imported once.
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 2);
}

TEST_F(StoreTest, ImportPassesOverASectionAgainRightAfterItsFirstOrAfterAnEmptyFirst) {
  // Every reader takes the first section of a name: also when the next one of that name follows
  // it at once, and when the first holds no record.
  std::ofstream(m_dir / "History.dat") << "[a.test]\r\n"
                                       << "2024-1-5=100/20\r\n"
                                       << "[A.test]\r\n"
                                       << "2024-1-6=5/5\r\n"
                                       << "[c.test]\r\n"
                                       << "; nothing yet\r\n"
                                       << "[c.test]\r\n"
                                       << "2024-1-7=7/7\r\n";
  RunStore store(m_dir, m_ui);
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  const auto reader = openRunDatabase(StoreLocation::sqliteFile(db()), RunDatabase::Use::Read);
  const auto a = reader->subjectRuns("a.test", "", {"s_bd"}, std::nullopt);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].values.at("s_bd").number, 100);
  EXPECT_TRUE(reader->subjectRuns("c.test", "", {"s_bd"}, std::nullopt).empty());
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 16);  // one record's 16 cells
}

TEST_F(StoreTest, ImportKeepsEveryValueOfALongHistoryWhateverTheOrderOfItsDays) {
  // Days going back (each a new run, so the runs come in falling order) and more values than
  // one insert holds, then a day again (the first record counts).
  {
    std::ofstream out(m_dir / "History.dat");
    out << "[c.test]\r\n";
    for (int day = 10; day >= 1; --day) {
      out << "2024-2-" << day << "=" << day * 10;
      for (int field = 1; field < 16; ++field) out << (field % 2 ? "/" : "|") << field;
      out << "\r\n";
    }
    out << "2024-2-5=999/1|2/3|4/5|6/7|8/9|10/11|12/13|14|15\r\n";
  }
  RunStore store(m_dir, m_ui);
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 160);
  const auto reader = openRunDatabase(StoreLocation::sqliteFile(db()), RunDatabase::Use::Read);
  const auto runs = reader->subjectRuns("c.test", "", {"s_bd", "out_bdcache"}, std::nullopt);
  ASSERT_EQ(runs.size(), 10u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].values.at("s_bd").number, static_cast<std::int64_t>(i + 1) * 10);
    EXPECT_EQ(runs[i].values.at("out_bdcache").shown, "15");
  }
}

TEST_F(StoreTest, CommitsArePacedWhileRunsGoOnAndMadeAtOnceWhenOneEnds) {
  std::atomic<std::int64_t> ticks{0};
  RunStore::Options options;
  options.steadyNow = [&] { return std::chrono::steady_clock::time_point(ticks.load() * 1ms); };
  options.commitPeriod = 1000ms;
  RunStore store(m_dir, m_ui, options);
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  const std::int64_t start = ticks = 1'000'000;

  auto run = store.beginRun("rank");
  run->add(value("rank.bd", "a.test", "3", "k1"));
  store.flush();
  const std::uint64_t first = store.commits();
  ASSERT_GE(first, 1u);
  for (int i = 0; i < 50; ++i) run->add(value("rank.bd", "a.test", "4", "k" + std::to_string(i)));
  // Within the period nothing more is committed, however often the writer looks.
  for (int i = 0; i < 20; ++i) {
    ticks = start + 999;
    store.wake();
  }
  EXPECT_EQ(store.commits(), first);
  ticks = start + 1000;
  store.wake();
  while (store.commits() < first + 1) std::this_thread::yield();
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 50);  // "k1" was written over
  // The end of the run is committed at once, whatever the clock says.
  run->add(value("rank.bd", "a.test", "9", "last"));
  run->finish(true);
  while (store.commits() < first + 2) std::this_thread::yield();
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 51);
  EXPECT_EQ(count("SELECT stopped FROM runs"), 1);
}

// A fast run does not keep its values to its end: once enough wait, they are committed before the
// period is out.
TEST_F(StoreTest, ManyWaitingValuesAreCommittedBeforeThePeriodIsOut) {
  RunStore::Options options;
  options.steadyNow = [] { return std::chrono::steady_clock::time_point(1h); };  // never moves
  options.commitAfter = 10;
  RunStore store(m_dir, m_ui, options);
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  auto run = store.beginRun("rank");
  store.flush();
  const std::uint64_t first = store.commits();
  for (int i = 0; i < 9; ++i) run->add(value("rank.bd", "a.test", "4", "k" + std::to_string(i)));
  store.wake();
  EXPECT_EQ(store.commits(), first);
  run->add(value("rank.bd", "a.test", "4", "k9"));
  while (store.commits() < first + 1) std::this_thread::yield();
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 10);
  run->finish();
  store.flush();
}

TEST_F(StoreTest, RefusedCommitKeepsItsValuesAndSaysSo) {
  RunStore store(m_dir, m_ui, briefWait());
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  store::Database holder;
  ASSERT_NO_FATAL_FAILURE(holdWrites(holder));

  auto run = store.beginRun("site");
  run->add(value("s_bd", "a.test", "12"));
  run->finish();
  ASSERT_NO_FATAL_FAILURE(refusedThenReleased(store, holder));
  EXPECT_NE(m_ui.tips()[0].find(gbk("无法写入")), std::string::npos);
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE finished IS NOT NULL"), 1);
}

// Values go in many rows a statement: a pair given again later in the same commit keeps its last
// value wherever the rows fall, and a refused commit of many values loses none of them.
TEST_F(StoreTest, ManyValuesOfOneCommitKeepTheLastOfARepeatedPair) {
  RunStore store(m_dir, m_ui, briefWait());
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  store::Database holder;
  ASSERT_NO_FATAL_FAILURE(holdWrites(holder));

  auto run = store.beginRun("rank");
  for (int i = 0; i < 100; ++i) {
    const bool repeat = i == 3 || i == 31 || i == 32 || i == 70;
    run->add(
        value("rank.bd", "a.test", std::to_string(i), repeat ? "again" : "k" + std::to_string(i)));
  }
  run->finish();
  ASSERT_NO_FATAL_FAILURE(refusedThenReleased(store, holder));
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 97);
  EXPECT_EQ(count("SELECT v.shown FROM vals v JOIN subjects s ON s.id = v.subject "
                  "WHERE s.keyword = 'again'"),
            70);
  EXPECT_EQ(count("SELECT sum(shown) FROM vals"), 4950 - 3 - 31 - 32);
}

TEST_F(StoreTest, TwoProcessesWriteAtOnceWithoutLosingAValue) {
  { RunStore made(m_dir, m_ui); }
  constexpr int kRuns = 200;
  std::vector<pid_t> writers;
  for (const char* name : {"one", "two"}) {
    const std::string dir = m_dir.string();
    const std::string runs = std::to_string(kRuns);
    const char* argv[] = {VELTOR_STORE_WRITER, dir.c_str(), name, runs.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VELTOR_STORE_WRITER, nullptr, nullptr,
                          const_cast<char* const*>(argv), environ),
              0);
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 2 * kRuns * 3);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE finished IS NOT NULL"), 2 * kRuns);
}

// A writer killed in the middle of its commits loses at most the commit under way, never the file.
TEST_F(StoreTest, KilledWriterLeavesWholeRunsAndAUsableFile) {
  { RunStore made(m_dir, m_ui); }
  const std::string dir = m_dir.string();
  const char* argv[] = {VELTOR_STORE_WRITER, dir.c_str(), "killed", "1000000", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, VELTOR_STORE_WRITER, nullptr, nullptr, const_cast<char* const*>(argv),
                        environ),
            0);
  // Killed once it has committed some runs.
  while (count("SELECT count(*) FROM runs WHERE finished IS NOT NULL") < 20)
    std::this_thread::yield();
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));

  RunStore store(m_dir, m_ui);
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  EXPECT_TRUE(m_ui.notices().empty());
  // Every finished run has its three values: a commit is whole or absent.
  EXPECT_EQ(count("SELECT count(*) FROM runs r WHERE finished IS NOT NULL AND "
                  "(SELECT count(*) FROM vals v WHERE v.run = r.id) != 3"),
            0);
  auto run = store.beginRun("site");
  run->add(value("s_bd", "after.test", "1"));
  run->finish();
  store.flush();
  EXPECT_EQ(count("SELECT count(*) FROM vals v JOIN subjects s ON s.id = v.subject "
                  "WHERE s.domain = 'after.test'"),
            1);
}

// The disk fills in the middle of a run (the file is held to a few more pages than it has): what
// was committed stays, the rest waits in the journal, the run is said to have failed (once), and
// the next program that can write records every value under the one run.
TEST_F(StoreTest, FullDiskKeepsTheRestInTheJournalUntilTheNextProgramCanWrite) {
  { RunStore made(m_dir, m_ui); }
  RunStore::Options full;
  full.maxPages = count("PRAGMA page_count") + 2;
  full.steadyNow = [] { return std::chrono::steady_clock::time_point(1h); };  // only flushes
  int added = 0;
  int committed = 0;
  std::int64_t sum = 0;
  const auto addSome = [&](RunRecording& run) {
    for (int i = 0; i < 20; ++i, ++added) {
      run.add(
          value("rank.bd", "full.test", std::to_string(added), "keyword " + std::to_string(added)));
      sum += added;
    }
  };
  {
    RunStore store(m_dir, m_ui, full);
    ASSERT_EQ(store.status(), RunStore::Status::Open);
    auto run = store.beginRun("rank");
    while (store.unrecorded().empty() && added < 20000) {
      addSome(*run);
      store.flush();
      if (store.unrecorded().empty()) committed = added;
    }
    addSome(*run);
    run->finish();
    store.flush();
    ASSERT_GT(committed, 0);
    EXPECT_EQ(count("SELECT count(*) FROM vals"), committed);
    const std::string why = store.unrecorded();
    EXPECT_NE(why.find(utf8ToNarrow(db().string())), std::string::npos) << why;
    EXPECT_NE(why.find(utf8ToNarrow(journal().string())), std::string::npos) << why;
    EXPECT_NE(why.find("full"), std::string::npos) << why;  // libsqlite3's cause
    ASSERT_EQ(m_ui.tips().size(), 1u);
    EXPECT_NE(m_ui.tips()[0].find(utf8ToNarrow(journal().string())), std::string::npos);
  }
  ASSERT_GT(fs::file_size(journal()), 0u);

  RunStore store(m_dir, m_ui);
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  EXPECT_EQ(count("SELECT count(*) FROM vals"), added);
  EXPECT_EQ(count("SELECT sum(number) FROM vals"), sum);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE finished IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);
  EXPECT_EQ(fs::file_size(journal()), 0u);
  EXPECT_TRUE(store.unrecorded().empty());
}

// A run whose every value is refused leaves no row behind; a journal replayed by a program killed
// before it could empty it is replayed again without a second run.
TEST_F(StoreTest, RefusedRunLeavesNoRowAndAReplayCutShortRecordsNothingTwice) {
  { RunStore made(m_dir, m_ui); }
  RunStore::Options full;
  full.maxPages = count("PRAGMA page_count");
  {
    RunStore store(m_dir, m_ui, full);
    auto run = store.beginRun("site");
    for (int i = 0; i < 2000; ++i)
      run->add(value("s_bd", "domain-number-" + std::to_string(i) + ".test", std::to_string(i)));
    run->finish();
    store.flush();
    ASSERT_FALSE(store.unrecorded().empty());
  }
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 0);
  std::string kept;
  {
    std::ifstream in(journal(), std::ios::binary);
    kept.assign(std::istreambuf_iterator<char>(in), {});
  }
  { RunStore replayed(m_dir, m_ui); }
  std::ofstream(journal(), std::ios::binary) << kept;
  { RunStore again(m_dir, m_ui); }
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 2000);
  EXPECT_EQ(fs::file_size(journal()), 0u);
}

// Random bytes over every page but the first and the last of a real file: found by the first
// write after a clean close, and at the opening after one that was not clean. Either way the
// file goes aside with its journal and the run's values go into a new one.
TEST_F(StoreTest, DamagedPagesSendTheFileAsideAndTheRunIntoANewOne) {
  for (const bool cleanClose : {true, false}) {
    SCOPED_TRACE(cleanClose);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    testing::RecordingUi ui;
    {
      RunStore made(m_dir, ui);
      auto run = made.beginRun("site");
      for (int i = 0; i < 400; ++i)
        run->add(value("s_bd", "d" + std::to_string(i) + ".test", std::to_string(i)));
      run->finish();
    }
    {
      store::Database file;
      ASSERT_EQ(file.open(db(), false), SQLITE_OK);
      ASSERT_EQ(file.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    }
    constexpr std::size_t kPage = 4096;
    const std::size_t pages = fs::file_size(db()) / kPage;
    ASSERT_GT(pages, 4u);
    {
      std::fstream file(db(), std::ios::in | std::ios::out | std::ios::binary);
      std::mt19937 random(7);
      std::string noise(kPage * (pages - 2), '\0');
      for (char& c : noise) c = static_cast<char>(random());
      file.seekp(kPage);
      file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    if (!cleanClose) std::ofstream(m_dir / "Veltor.db-open") << "open\n";

    RunStore store(m_dir, ui);
    ASSERT_EQ(store.status(), RunStore::Status::Open) << store.problem();
    // After an unclean close the damage is found before anything is written.
    EXPECT_EQ(brokenFiles().size(), cleanClose ? 0u : 1u);
    auto run = store.beginRun("site");
    run->add(value("s_bd", "d1.test", "77"));
    run->finish();
    store.flush();
    EXPECT_TRUE(store.unrecorded().empty()) << store.unrecorded();
    const std::vector<fs::path> broken = brokenFiles();
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(fs::file_size(broken[0]), pages * kPage);
    EXPECT_EQ(count("SELECT count(*) FROM vals"), 1);
    {
      store::Database file;
      ASSERT_EQ(file.open(db(), true), SQLITE_OK);
      store::Statement check(file, "PRAGMA integrity_check");
      ASSERT_EQ(check.step(), SQLITE_ROW);
      EXPECT_EQ(check.text(0), "ok");
    }
    ASSERT_EQ(ui.notices().size(), 1u);
    EXPECT_NE(ui.notices()[0].find(utf8ToNarrow(broken[0].string())), std::string::npos);
  }
}

TEST_F(StoreTest, FolderInPlaceOfTheFileIsNamedAndItsValuesWait) {
  fs::create_directory(db());
  {
    RunStore store(m_dir, m_ui);
    EXPECT_EQ(store.status(), RunStore::Status::Unavailable);
    EXPECT_NE(store.problem().find(gbk("是一个文件夹")), std::string::npos) << store.problem();
    EXPECT_NE(store.problem().find(utf8ToNarrow(db().string())), std::string::npos);
    auto run = store.beginRun("site");
    run->add(value("s_bd", "a.test", "12"));
    run->finish();
    store.flush();
    EXPECT_NE(store.unrecorded().find(utf8ToNarrow(journal().string())), std::string::npos);
    EXPECT_EQ(m_ui.notices().size(), 1u);  // said once
  }
  EXPECT_TRUE(fs::is_directory(db()));
  fs::remove(db());
  RunStore store(m_dir, m_ui);
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 1);
}

TEST_F(StoreTest, PartsOfOneRunGroupAreComparedAsOneRun) {
  testing::checkRunGroups(m_dir, m_ui, std::nullopt);
}

// A record is in the journal whole or not at all: what a killed writer left of one is not read
// and is cut off by the next writer; texts come back as they went in; a symlink at the journal's
// name is never written through.
TEST_F(StoreTest, JournalRecordsAreWholeAndNeverFollowASymlink) {
  const auto pending = [](std::string token, std::string shown) {
    return PendingRun{std::move(token),
                      "rank",
                      "cli",
                      100,
                      {{"rank.bd", "a.test", "key\tword\n\\", std::move(shown), "", ""}},
                      200,
                      true};
  };
  ASSERT_EQ(appendPending(journal(), {pending("t1", "1")}), 0);
  const std::string torn = encodePendingRecord({pending("t2", "2")});
  std::ofstream(journal(), std::ios::app | std::ios::binary) << torn.substr(0, torn.size() - 3);
  EXPECT_EQ(PendingJournal(journal()).runs().size(), 1u);
  ASSERT_EQ(appendPending(journal(), {pending("t3", "3")}), 0);
  {
    PendingJournal read(journal());
    ASSERT_EQ(read.runs().size(), 2u);
    EXPECT_EQ(read.runs()[1].token, "t3");
    EXPECT_EQ(read.runs()[1].values.at(0).keyword, "key\tword\n\\");
    EXPECT_EQ(read.runs()[1].finished, 200);
    EXPECT_TRUE(read.runs()[1].stopped);
    EXPECT_EQ(read.runs()[1].group, "");
    EXPECT_EQ(read.clear(), 0);
  }
  {
    // A run group is kept with its run; a record of a run without one has no field for it.
    PendingRun grouped = pending("t4", "4");
    grouped.group = "daily@2026-12-14T06:30Z";
    ASSERT_EQ(appendPending(journal(), {grouped}), 0);
    PendingJournal read(journal());
    ASSERT_EQ(read.runs().size(), 1u);
    EXPECT_EQ(read.runs()[0].group, "daily@2026-12-14T06:30Z");
    EXPECT_EQ(read.clear(), 0);
  }
  EXPECT_EQ(fs::file_size(journal()), 0u);

  // A changed byte in the first of three records: the writer appends behind it, the reader stops
  // at it, and what it could not read goes aside when the journal is emptied, never away.
  ASSERT_EQ(appendPending(journal(), {pending("t5", "5")}), 0);
  ASSERT_EQ(appendPending(journal(), {pending("t6", "6")}), 0);
  {
    std::fstream damage(journal(), std::ios::in | std::ios::out | std::ios::binary);
    const std::string head = encodePendingRecord({pending("t5", "5")});
    damage.seekp(static_cast<std::streamoff>(head.size() - 4));
    damage.put('#');
  }
  ASSERT_EQ(appendPending(journal(), {pending("t7", "7")}), 0);
  const auto unread = [this] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(m_dir))
      if (entry.path().filename().string().find("-pending.unread-") != std::string::npos)
        found.push_back(entry.path());
    return found;
  };
  {
    PendingJournal read(journal());
    EXPECT_TRUE(read.runs().empty());
    EXPECT_EQ(read.clear(), 0);
  }
  EXPECT_EQ(fs::file_size(journal()), 0u);
  ASSERT_EQ(unread().size(), 1u);
  std::ifstream asideFile(unread().front(), std::ios::binary);
  const std::string aside((std::istreambuf_iterator<char>(asideFile)), {});
  std::size_t valid = 0;
  const std::vector<PendingRun> behind =
      decodePendingRecords(aside.substr(encodePendingRecord({pending("t5", "5")}).size()), valid);
  ASSERT_EQ(behind.size(), 2u);
  EXPECT_EQ(behind[1].token, "t7");

  const fs::path elsewhere = m_dir / "elsewhere";
  std::ofstream(elsewhere) << "x";
  fs::remove(journal());
  fs::create_symlink(elsewhere, journal());
  EXPECT_EQ(appendPending(journal(), {pending("t4", "4")}), ELOOP);
  EXPECT_EQ(fs::file_size(elsewhere), 1u);
}

// One figure before and after, and what the changes say of it.
TEST_F(StoreTest, ChangesOfARunAgainstTheValuesBefore) {
  struct Case {
    const char* lookup;
    const char* before;
    const char* after;
    std::optional<MoveKind> kind;
    std::int64_t amount;
    std::optional<double> share;
  };
  const Case cases[] = {
      {"rank.bd", "5", "2", MoveKind::Position, 3, std::nullopt},
      {"rank.gg", "2", "10", MoveKind::Position, -8, std::nullopt},
      {"rank.yh", "4", "X", MoveKind::BecameAbsent, 0, std::nullopt},
      {"rank.sg", "X", "7", MoveKind::Appeared, 0, std::nullopt},
      {"rank.by", "3", "3", std::nullopt, 0, std::nullopt},
      {"s_bd", "1,000", "1,250", MoveKind::Count, 250, 0.25},
      {"s_gg", "400", "100", MoveKind::Count, -300, -0.75},
      {"s_yh", "0", "5", MoveKind::Count, 5, std::nullopt},
      {"s_sg", "--", "5", MoveKind::Appeared, 0, std::nullopt},
      {"s_ss", "5", "--", std::nullopt, 0, std::nullopt},
      {"bdsite", "a", "b", MoveKind::Changed, 0, std::nullopt},
  };
  {
    RunStore store(m_dir, m_ui);
    for (int side = 0; side < 2; ++side) {
      auto run = store.beginRun("mixed");
      for (const Case& c : cases) {
        const bool position = std::string_view(c.lookup).starts_with("rank.");
        run->add(value(c.lookup, "a.test", side == 0 ? c.before : c.after, position ? "kw" : "",
                       side == 1 && std::string_view(c.after) == "X" ? "timed out" : ""));
      }
      run->finish();
    }
    // A run in between that asked for nothing of these: the value before is still found.
    auto other = store.beginRun("site");
    other->add(value("s_bd", "b.test", "1"));
    other->finish();
  }
  const auto reader = openRunDatabase(StoreLocation::sqliteFile(db()), RunDatabase::Use::Read);
  const std::vector<Move> moves = reader->changes(2);
  std::map<std::string, Move> byLookup;
  for (const Move& move : moves) byLookup[move.lookup] = move;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookup);
    const auto it = byLookup.find(c.lookup);
    ASSERT_EQ(it != byLookup.end(), c.kind.has_value());
    if (!c.kind) continue;
    EXPECT_EQ(it->second.kind, *c.kind);
    EXPECT_EQ(it->second.amount, c.amount);
    EXPECT_EQ(it->second.share.has_value(), c.share.has_value());
    if (c.share) {
      EXPECT_DOUBLE_EQ(*it->second.share, *c.share);
    }
    EXPECT_EQ(it->second.before.shown, c.before);
  }
  EXPECT_EQ(byLookup["rank.yh"].after.reason, "timed out");
  // "X" first, then positions by places, counts by share (from 0 first), new, changed.
  std::vector<std::string> order;
  for (const Move& move : moves) order.push_back(move.lookup);
  EXPECT_EQ(order, (std::vector<std::string>{"rank.yh", "rank.gg", "rank.bd", "s_yh", "s_gg",
                                             "s_bd", "s_sg", "rank.sg", "bdsite"}));
  EXPECT_EQ(reader->latestRun(), 3);
  EXPECT_TRUE(reader->changes(3).empty());
}

// Each rule against a run before and a run after: which figures it raises an alert for.
TEST_F(StoreTest, AlertRulesRaiseOnTheirMovesOnly) {
  std::ofstream(m_dir / "Config.ini")
      << "[Domain]\nmine=a.test,http://b.test/\n[Keyword]\nwatched=a.test|kw1,kw2\n";
  struct Case {
    const char* name;
    AlertRule rule;
    std::vector<std::string> alerted;  // "domain keyword lookup" of each alert, in order
  };
  const auto rule = [](AlertScope scope, const char* group, AlertKind kind, int amount,
                       int within) {
    return AlertRule{0, "r", scope, group, kind, amount, within, true};
  };
  using enum AlertKind;
  const AlertScope sites = AlertScope::SiteGroup;
  const AlertScope keywords = AlertScope::KeywordGroup;
  const Case cases[] = {
      // a.test kw1 bd 5 → 12, kw2 bd 40 → 30, c.test kw1 bd 3 → 9
      {"moved 5 within 10",
       rule(sites, "", Moved, 5, 10),
       {"a.test kw1 rank.bd", "c.test kw1 rank.bd"}},
      {"moved 7 anywhere",
       rule(sites, "", Moved, 7, 0),
       {"a.test kw1 rank.bd", "a.test kw2 rank.bd"}},
      {"moved within the group", rule(sites, "mine", Moved, 5, 10), {"a.test kw1 rank.bd"}},
      {"keyword group",
       rule(keywords, "watched", Moved, 1, 0),
       {"a.test kw1 rank.bd", "a.test kw2 rank.bd"}},
      // b.test s_bd 1,000 → 700 (-30 %), a.test s_bd 100 → 90 (-10 %), b.test s_gg 10 → 20
      {"fell 25 %", rule(sites, "mine", Fell, 25, 0), {"b.test  s_bd"}},
      {"fell 10 %", rule(sites, "", Fell, 10, 0), {"a.test  s_bd", "b.test  s_bd"}},
      // a.test s_yh X → X, a.test s_sg 5 → X
      {"failing twice", rule(sites, "mine", Failing, 0, 0), {"a.test  s_yh"}},
      {"a group not in Config.ini", rule(sites, "gone", Failing, 0, 0), {}},
      {"site figures are no keyword's", rule(keywords, "", Fell, 1, 0), {}},
  };
  const std::vector<std::array<const char*, 5>> figures = {
      // lookup, domain, keyword, before, after
      {"rank.bd", "a.test", "kw1", "5", "12"}, {"rank.bd", "a.test", "kw2", "40", "30"},
      {"rank.bd", "c.test", "kw1", "3", "9"},  {"s_bd", "b.test", "", "1,000", "700"},
      {"s_bd", "a.test", "", "100", "90"},     {"s_gg", "b.test", "", "10", "20"},
      {"s_yh", "a.test", "", "X", "X"},        {"s_sg", "a.test", "", "5", "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db().string() + suffix);
    std::vector<Alert> told;
    RunStore::Options options;
    std::mutex mutex;
    options.alerted = [&](const std::vector<Alert>& alerts) {
      std::lock_guard lock(mutex);
      told.insert(told.end(), alerts.begin(), alerts.end());
    };
    {
      RunStore store(m_dir, m_ui, options);
      ASSERT_EQ(store.status(), RunStore::Status::Open);
      {
        store::Database file;
        ASSERT_EQ(file.open(db(), false), SQLITE_OK);
        ASSERT_NE(store::addRule(file, c.rule), 0);
      }
      for (int side = 0; side < 2; ++side) {
        auto run = store.beginRun("mixed");
        for (const auto& f : figures)
          run->add(value(f[0], f[1], side == 0 ? f[3] : f[4], f[2],
                         std::string_view(side == 0 ? f[3] : f[4]) == "X" ? "timed out" : ""));
        run->finish();
      }
      store.flush();
    }
    std::vector<std::string> raised;
    for (const Alert& alert : told)
      raised.push_back(alert.domain + " " + alert.keyword + " " + alert.lookup);
    std::sort(raised.begin(), raised.end());
    EXPECT_EQ(raised, c.alerted);
    // Kept in the database as they were told.
    store::Database file;
    ASSERT_EQ(file.open(db(), true), SQLITE_OK);
    EXPECT_EQ(store::readAlerts(file, std::nullopt).size(), told.size());
  }
}

TEST_F(StoreTest, AlertMessagesSayWhatMoved) {
  Move moved;
  moved.kind = MoveKind::Position;
  moved.domain = "a.test";
  moved.keyword = "kw";
  moved.lookup = "rank.bd";
  moved.before = {"5", 5, "", ""};
  moved.after = {"12", 12, "", ""};
  moved.amount = -7;
  Move absent;
  absent.kind = MoveKind::BecameAbsent;
  absent.domain = "a.test";
  absent.lookup = "s_bd";
  absent.before = {"X", std::nullopt, "refused", ""};
  absent.after = {"X", std::nullopt, "请求失败：连接超时", ""};
  const GroupReader groups = [](AlertScope, const std::string&) {
    return std::optional<GroupMembers>(GroupMembers{});
  };
  const auto alerts =
      evaluateAlerts({{1, "排名", AlertScope::SiteGroup, "", AlertKind::Moved, 5, 10, true},
                      {2, "失败", AlertScope::SiteGroup, "", AlertKind::Failing, 0, 0, true},
                      {3, "off", AlertScope::SiteGroup, "", AlertKind::Failing, 0, 0, false}},
                     groups, {moved}, {absent});
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].message, "a.test「kw」 关键词排名（百度）：5 → 12，下降 7 位");
  EXPECT_EQ(alerts[1].message, "a.test 百度收录：连续两次为 X（请求失败：连接超时）");
  EXPECT_EQ(alerts[1].lookup, "s_bd");
  EXPECT_EQ(alerts[1].ruleName, "失败");
  EXPECT_EQ(alertFigure(alerts[1]), "百度收录");
}

// One service's outage is one alert per domain and run, however many figures its pages gave; a
// figure of another service, of another domain or of no one service stays an alert of its own.
TEST_F(StoreTest, AnOutageIsOneAlertPerDomainAndService) {
  const auto absent = [](const char* domain, const char* lookup, const char* keyword,
                         const char* reason) {
    Move move;
    move.kind = MoveKind::BecameAbsent;
    move.domain = domain;
    move.keyword = keyword;
    move.lookup = lookup;
    move.before = {"X", std::nullopt, reason, ""};
    move.after = {"X", std::nullopt, reason, ""};
    return move;
  };
  const char* refused = "请求失败：连接被拒绝";
  const std::vector<Move> stillAbsent = {
      absent("example.com", "s_bd", "", refused),  absent("example.com", "sl_bd", "", refused),
      absent("example.com", "bdr", "", refused),   absent("example.com", "s_gg", "", refused),
      absent("example.com", "bdz", "", "验证页"),  absent("example.com", "bdy", "", refused),
      absent("other.test", "s_bd", "", refused),   absent("example.com", "link.back", "", refused),
      absent("example.com", "rank.bd", "kw1", ""), absent("example.com", "rank.bd", "kw2", ""),
  };
  const GroupReader groups = [](AlertScope, const std::string&) {
    return std::optional<GroupMembers>(GroupMembers{});
  };
  const auto alerts =
      evaluateAlerts({{2, "失败", AlertScope::SiteGroup, "", AlertKind::Failing, 0, 0, true}},
                     groups, {}, stillAbsent);
  std::vector<std::string> raised;
  for (const Alert& alert : alerts) raised.push_back(alert.lookup + " | " + alert.message);
  EXPECT_EQ(raised, (std::vector<std::string>{
                        "s_bd,sl_bd,bdr,bdz,bdy,rank.bd,rank.bd | example.com：百度的 7 项数值连续"
                        "两次为 X（请求失败：连接被拒绝；验证页）",
                        "s_gg | example.com 谷歌收录：连续两次为 X（请求失败：连接被拒绝）",
                        "s_bd | other.test 百度收录：连续两次为 X（请求失败：连接被拒绝）",
                        "link.back | example.com 友链情况：连续两次为 X（请求失败：连接被拒绝）"}));
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts[0].keyword, "");
  EXPECT_EQ(alerts[0].before, "X");
  EXPECT_EQ(alertFigure(alerts[0]), "百度的 7 项数值");
}

TEST(ExpiryTest, RecordedMomentsAndDaysLeft) {
  EXPECT_EQ(expiryTime("2025-03-11T00:00:00Z"), 1741651200);
  EXPECT_EQ(expiryTime("1970-01-01T00:00:01Z"), 1);
  for (const char* text : {"X", "", "2025-03-11", "2025-03-11 00:00:00Z", "2025-02-30T00:00:00Z",
                           "2025-03-11T24:00:00Z", "2025-03-11T00:00:00+08:00"})
    EXPECT_EQ(expiryTime(text), std::nullopt) << text;
  constexpr std::int64_t day = 86400;
  const struct {
    std::int64_t left;  // expiry - now, seconds
    std::int64_t days;
  } cases[] = {{10 * day, 10}, {9 * day + 1, 10}, {1, 1}, {0, 0}, {-1, 0}, {-3 * day, -3}};
  for (const auto& c : cases)
    EXPECT_EQ(daysLeft(1741651200 + c.left, 1741651200), c.days) << c.left;
}

// An expiry rule raises one alert per domain of its group whose recorded expiry is within its
// days of the run's end: not again on the next runs for the same date, again once a renewed
// domain's new date comes near.
TEST_F(StoreTest, ExpiryAlertsOncePerDomainAndDate) {
  std::ofstream(m_dir / "Config.ini") << "[Domain]\nmine=a.test,http://b.test/,x.test\n";
  constexpr std::int64_t day = 86400;
  constexpr std::int64_t start = 1740787200;  // 2025-03-01T00:00:00Z
  std::atomic<std::int64_t> now{start};
  std::vector<Alert> told;
  std::mutex mutex;
  RunStore::Options options;
  options.wallNow = [&] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(now));
  };
  options.alerted = [&](const std::vector<Alert>& alerts) {
    std::lock_guard lock(mutex);
    told.insert(told.end(), alerts.begin(), alerts.end());
  };
  const auto at = [](std::int64_t seconds) {  // midnights only
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(seconds / day))};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT00:00:00Z", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return std::string(text);
  };
  RunStore store(m_dir, m_ui, options);
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  {
    store::Database file;
    ASSERT_EQ(file.open(db(), false), SQLITE_OK);
    ASSERT_NE(store::addRule(file, {0, "到期", AlertScope::SiteGroup, "mine", AlertKind::Expires,
                                    14, 0, true}),
              0);
  }
  const auto check = [&](std::int64_t when, std::int64_t aExpires) {
    now = when;
    auto run = store.beginRun("whois");
    run->add(value("whois.expires", "a.test", at(aExpires)));
    run->add(value("whois.expires", "b.test", at(start + 20 * day)));
    run->add(value("whois.expires", "c.test", at(start + day)));  // not in the group
    run->add(value("whois.expires", "x.test", "X", {}, utf8ToNarrow("请求失败：连接超时")));
    run->finish();
    store.flush();
    std::lock_guard lock(mutex);
    std::vector<std::string> raised;
    for (const Alert& alert : told) raised.push_back(alert.domain + " " + alert.after);
    told.clear();
    return raised;
  };
  using Raised = std::vector<std::string>;
  const std::int64_t aFirst = start + 10 * day;
  EXPECT_EQ(check(start, aFirst), Raised{"a.test " + at(aFirst)});
  EXPECT_EQ(check(start + day, aFirst), Raised{});  // the same date: said once
  EXPECT_EQ(check(start + 8 * day, aFirst), Raised{"b.test " + at(start + 20 * day)});
  const std::int64_t aRenewed = aFirst + 365 * day;
  EXPECT_EQ(check(start + 9 * day, aRenewed), Raised{});  // renewed: far again
  EXPECT_EQ(check(aRenewed - 3 * day, aRenewed), Raised{"a.test " + at(aRenewed)});

  const auto reader = openRunDatabase(store.location(), RunDatabase::Use::Read);
  const std::vector<Alert> kept = reader->readAlerts(std::nullopt);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].lookup, "whois.expires");
  EXPECT_EQ(kept[0].message, "a.test 域名到期时间：2025-03-11，还剩 10 天");
  EXPECT_EQ(kept[2].message, "a.test 域名到期时间：2026-03-11，还剩 3 天");
  // The newest value of each domain, read back through the store's door.
  const std::vector<DomainValue> latest = reader->latestValues("whois.expires", std::nullopt);
  ASSERT_EQ(latest.size(), 4u);
  EXPECT_EQ(latest[0].domain, "a.test");
  EXPECT_EQ(latest[0].value.cell.shown, at(aRenewed));
  EXPECT_EQ(latest[3].value.cell.reason, "请求失败：连接超时");
}

TEST(StoredNumber, CountsAndRanksOnly) {
  EXPECT_EQ(storedNumber("0"), 0);
  EXPECT_EQ(storedNumber("1,234,567"), 1234567);
  for (const char* text :
       {"", "X", "--", "...", ",1", "1,", "12a", "-3", "2024-1-4", "1234567890123456789"})
    EXPECT_FALSE(storedNumber(text)) << text;
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// The addresses a store may be given: the local file, a server's URI, and what is refused (a
// password in the address, where Config.ini, a process list or a log would show it).
TEST(StoreLocationTest, AddressesAndRefusals) {
  const std::filesystem::path folder = "/data";
  struct Case {
    const char* text;
    bool server;
    bool refused;
    const char* account = "";  // what a kept password is filed under
  };
  const Case cases[] = {
      {"sqlite", false, false},
      {"postgresql://veltor@db.example:5432/runs?sslmode=require", true, false,
       "veltor@db.example:5432/runs"},
      {"postgres:///runs", true, false, "/runs"},
      {"postgresql://db.example/runs?user=v%40x&port=6432", true, false, "v@x@db.example:6432/runs"},
      {"postgresql://veltor:secret@db.example/runs", false, true},
      {"postgresql://db.example/runs?sslmode=require&password=secret", false, true},
      {"postgresql://db.example/runs?pass%77ord=secret", false, true},
      {"mysql://db.example/runs", false, true},
      {"Veltor.db", false, true},
      {"postgresql://db.example/runs x", false, true},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<StoreLocation> location = StoreLocation::parse(c.text, folder, error);
    EXPECT_EQ(!location, c.refused) << c.text;
    if (c.refused) {
      EXPECT_FALSE(error.empty()) << c.text;
      EXPECT_EQ(error.find("secret"), std::string::npos) << c.text;
      continue;
    }
    EXPECT_EQ(location->isServer(), c.server) << c.text;
    EXPECT_EQ(location->shown(), c.server ? std::string(c.text) : "/data/Veltor.db");
    EXPECT_EQ(location->account(), c.account) << c.text;
  }
}

// A server's password goes to the secret store, scrambled into Config.ini (0600) only while the
// store does not take it, and never in the clear; the file's copy goes once the store takes one.
TEST(StorePasswordsTest, KeptInTheSecretStoreElseScrambled) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("veltor-store-pw-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto config = [&] {
    std::ifstream in(folder / "Config.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string account = "veltor@db.example:5432/runs";
  testing::MemorySecretStore secrets;
  StorePasswords passwords(folder, secrets);

  ASSERT_FALSE(passwords.set(account, "Fir5t-pw"));
  EXPECT_EQ(secrets.entries().at(StorePasswords::secretKey(folder, account)), "Fir5t-pw");
  EXPECT_EQ(config().find("Fir5t"), std::string::npos);
  EXPECT_EQ(passwords.whereKept(account), "系统密钥环");

  secrets.setAnswering(false);
  std::string note;
  ASSERT_FALSE(passwords.set(account, "Sec0nd-pw", &note));
  EXPECT_NE(note.find("Config.ini"), std::string::npos);
  EXPECT_NE(config().find("Passwords="), std::string::npos);
  EXPECT_EQ(config().find("Sec0nd"), std::string::npos);
  EXPECT_EQ(fs::status(folder / "Config.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(passwords.read(account).password, "Sec0nd-pw");  // the file's, newer than the store's
  EXPECT_EQ(passwords.whereKept(account), "Config.ini（已混淆）");
  EXPECT_NE(passwords.read("other@db.example/runs").problem.find("could not be read"),
            std::string::npos);

  secrets.setAnswering(true);
  ASSERT_FALSE(passwords.set(account, "Th1rd-pw"));
  EXPECT_EQ(config().find("Passwords="), std::string::npos);
  EXPECT_EQ(passwords.read(account).password, "Th1rd-pw");

  ASSERT_FALSE(passwords.clear(account));
  EXPECT_TRUE(secrets.entries().empty());
  EXPECT_EQ(passwords.read(account).password, std::nullopt);
  EXPECT_NE(passwords.read(account).problem.find("none is kept"), std::string::npos);
  EXPECT_EQ(passwords.whereKept(account), std::nullopt);
  EXPECT_TRUE(passwords.set(account, "two\nlines"));
  fs::remove_all(folder);
}

// --store first, then VELTOR_STORE, then Config.ini's [Store] Url=, then the folder's file.
TEST(StoreLocationTest, ChosenInOrder) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("veltor-location-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Config.ini") << "[Store]\r\nUrl=postgresql://config@db/runs\r\n";
  std::string error;
  ::unsetenv("VELTOR_STORE");
  EXPECT_EQ(chooseStoreLocation(folder, std::nullopt, error)->conninfo(),
            "postgresql://config@db/runs");
  ::setenv("VELTOR_STORE", "postgresql://environment@db/runs", 1);
  EXPECT_EQ(chooseStoreLocation(folder, std::nullopt, error)->conninfo(),
            "postgresql://environment@db/runs");
  EXPECT_FALSE(chooseStoreLocation(folder, std::string("sqlite"), error)->isServer());
  ::setenv("VELTOR_STORE", "postgresql://u:pw@db/runs", 1);
  EXPECT_FALSE(chooseStoreLocation(folder, std::nullopt, error));
  EXPECT_NE(error.find("VELTOR_STORE"), std::string::npos);
  ::unsetenv("VELTOR_STORE");
  std::filesystem::remove(folder / "Config.ini");
  EXPECT_EQ(chooseStoreLocation(folder, std::nullopt, error)->file(), folder / "Veltor.db");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace veltor
