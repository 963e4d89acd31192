// The store of runs on a PostgreSQL server: recording and reading back, the moves and alerts of
// a run, the first-start import of History.dat once when several processes open a new store, two
// processes recording at once, a server that cannot be reached and one stopped in the middle of a
// run. The test starts a throw-away cluster of its own with pg_virtualenv (postgresql-common) and
// runs inside it, so it needs nothing set up beforehand.

#include "memory_secret_store.h"
#include "platform/charset.h"
#include "recording_ui.h"
#include "run_group_cases.h"
#include "scoped_env.h"
#include "store/run_database.h"
#include "store/run_store.h"
#include "store/sql.h"
#include "store/store_passwords.h"
#include "store/trend_series.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veltor {
namespace {

namespace fs = std::filesystem;

// Runs ARGV (found on PATH) with ENVIRONMENT added; its exit status, -1 when it did not end.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText(environment);
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The cluster pg_virtualenv made, stopped or started by the test.
bool cluster(const char* action) {
  const char* version = std::getenv("PGVERSION");
  return version && runProgram({"pg_ctlcluster", version, "regress", action}, {}) == 0;
}

class PgStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    const std::string name =
        "veltor_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    store::Database admin;
    ASSERT_EQ(admin.connect("postgresql:///postgres"), 0) << admin.lastError();
    ASSERT_EQ(admin.exec("CREATE DATABASE " + name), 0) << admin.lastError();
    m_uri = "postgresql:///" + name;
    m_dir = fs::temp_directory_path() / ("veltor-pg-" + name);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  StoreLocation location() const {
    std::string error;
    return *StoreLocation::parse(m_uri, m_dir, error);
  }
  RunStore::Options options() const {
    RunStore::Options options;
    options.location = location();
    return options;
  }
  std::int64_t count(const std::string& sql) {
    store::Database db;
    if (db.connect(m_uri) != 0) return -1;
    return db.scalar(sql).value_or(-1);
  }
  static void record(RunStore& store, const std::string& keyword, const char* rank,
                     const char* pages) {
    auto run = store.beginRun("rank");
    run->add({"rank.bd", "a.test", keyword, rank, {}, "http://a.test/"});
    run->add({"s_bd", "a.test", {}, pages, {}, {}});
    run->finish();
  }

  std::string m_uri;
  fs::path m_dir;
  testing::RecordingUi m_ui;
};

TEST_F(PgStoreTest, RecordsReadsMovesAndAlerts) {
  std::vector<Alert> raised;
  std::mutex raisedMutex;
  {
    RunStore::Options opts = options();
    opts.alerted = [&](const std::vector<Alert>& alerts) {
      std::lock_guard lock(raisedMutex);
      raised.insert(raised.end(), alerts.begin(), alerts.end());
    };
    RunStore store(m_dir, m_ui, opts);
    ASSERT_EQ(store.status(), RunStore::Status::Open) << store.problem();
    EXPECT_TRUE(store.location().isServer());
    record(store, "kw", "5", "1,200");
    store.flush();
    {
      const auto rules = openRunDatabase(store.location(), RunDatabase::Use::Rules);
      ASSERT_TRUE(rules->isOpen()) << rules->error();
      AlertRule fell;
      fell.name = "收录下降";
      fell.kind = AlertKind::Fell;
      fell.amount = 20;
      EXPECT_NE(rules->addRule(fell), 0);
      ASSERT_EQ(rules->readRules().size(), 1u);
    }
    record(store, "kw", "2", "900");
    store.flush();
    EXPECT_EQ(store.unrecorded(), "");
  }
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].lookup, "s_bd");

  const auto reader = openRunDatabase(location(), RunDatabase::Use::Read);
  ASSERT_TRUE(reader->isOpen()) << reader->error();
  const auto runs = reader->subjectRuns("a.test", "kw", {"rank.bd"}, std::nullopt);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].values.at("rank.bd").number, 5);
  EXPECT_EQ(runs[1].values.at("rank.bd").address, "http://a.test/");
  EXPECT_EQ(reader->rankedDomains("kw", {"rank.bd"}), std::vector<std::string>{"a.test"});
  const std::vector<Move> moves = reader->changes(*reader->latestRun());
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].kind, MoveKind::Position);
  EXPECT_EQ(moves[0].amount, 3);
  EXPECT_EQ(moves[1].kind, MoveKind::Count);
  EXPECT_EQ(shareText(moves[1]), "-25.0%");
  EXPECT_EQ(reader->recentRuns(10).size(), 2u);
  const TrendChart chart = subjectChart(*reader, "a.test", "kw", {{"百度", "rank.bd"}}, true);
  ASSERT_EQ(chart.series.size(), 1u);
  EXPECT_EQ(chart.series[0].points.size(), 2u);
  EXPECT_EQ(reader->readAlerts(std::nullopt).size(), 1u);
  // A read-only connection refuses to change the rules.
  EXPECT_FALSE(reader->removeRule(1));

  const auto rules = openRunDatabase(location(), RunDatabase::Use::Rules);
  EXPECT_EQ(rules->removeRule(rules->readRules().at(0).id), std::optional<bool>(true));
  EXPECT_EQ(rules->removeRule(12345), std::optional<bool>(false));
}

TEST_F(PgStoreTest, PartsOfOneRunGroupAreComparedAsOneRun) {
  testing::checkRunGroups(m_dir, m_ui, location());
}

// A domain's expiry on the server: the newest value of each domain read back, and its alert
// raised once per date whichever run finds it, again for a renewed domain's new date.
TEST_F(PgStoreTest, ExpiryAlertsOncePerDate) {
  std::ofstream(m_dir / "Config.ini") << "[Domain]\nmine=a.test\n";
  constexpr std::int64_t start = 1740787200;  // 2025-03-01T00:00:00Z
  std::atomic<std::int64_t> now{start};
  std::vector<Alert> raised;
  std::mutex raisedMutex;
  RunStore::Options opts = options();
  opts.wallNow = [&] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); };
  opts.alerted = [&](const std::vector<Alert>& alerts) {
    std::lock_guard lock(raisedMutex);
    raised.insert(raised.end(), alerts.begin(), alerts.end());
  };
  RunStore store(m_dir, m_ui, opts);
  ASSERT_EQ(store.status(), RunStore::Status::Open) << store.problem();
  {
    const auto rules = openRunDatabase(store.location(), RunDatabase::Use::Rules);
    ASSERT_TRUE(rules->isOpen()) << rules->error();
    EXPECT_NE(
        rules->addRule({0, "到期", AlertScope::SiteGroup, "mine", AlertKind::Expires, 14, 0, true}),
        0);
  }
  const auto check = [&](std::int64_t day, const char* expires) {
    now = start + day * 86400;
    auto run = store.beginRun("whois");
    run->add({"whois.expires", "a.test", {}, expires, {}, {}});
    run->add({"whois.expires", "b.test", {}, "2025-03-02T00:00:00Z", {}, {}});  // not watched
    run->finish();
    store.flush();
  };
  check(0, "2025-03-11T00:00:00Z");
  check(1, "2025-03-11T00:00:00Z");
  check(2, "2026-03-11T00:00:00Z");
  check(367, "2026-03-11T00:00:00Z");
  EXPECT_EQ(store.unrecorded(), "");
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[0].after, "2025-03-11T00:00:00Z");
  EXPECT_EQ(raised[1].message, "a.test 域名到期时间：2026-03-11，还剩 8 天");

  const auto reader = openRunDatabase(location(), RunDatabase::Use::Read);
  ASSERT_TRUE(reader->isOpen()) << reader->error();
  EXPECT_EQ(reader->readAlerts(std::nullopt).size(), 2u);
  const std::vector<DomainValue> latest = reader->latestValues("whois.expires", std::nullopt);
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest[0].domain, "a.test");
  EXPECT_EQ(latest[0].value.cell.shown, "2026-03-11T00:00:00Z");
  EXPECT_EQ(latest[0].value.time, start + 367 * 86400);
}

TEST_F(PgStoreTest, NewStoreImportsHistoryOnceWhenOpenedByManyAtOnce) {
  std::ofstream(m_dir / "History.dat")
      << "[a.test]\r\n"
      << "2024-1-5=100/20|30/4|--/--|5/6|7/8|9/10|11/12|345|--\r\n"
      << "2024-1-6=110/X|--/--|--/--|--/--|--/--|--/--|--/--|--|--\r\n";
  std::vector<std::thread> openers;
  std::atomic<int> open{0};
  for (int i = 0; i < 4; ++i) {
    openers.emplace_back([&] {
      testing::RecordingUi ui;
      RunStore store(m_dir, ui, options());
      if (store.status() == RunStore::Status::Open) ++open;
    });
  }
  for (std::thread& opener : openers) opener.join();
  EXPECT_EQ(open, 4);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE source = 'History.dat'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM vals WHERE shown = '110'"), 1);
  // A store that holds runs already takes no History.dat again, whoever opens it.
  const fs::path other = m_dir / "other";
  fs::create_directories(other);
  fs::copy_file(m_dir / "History.dat", other / "History.dat");
  RunStore again(other, m_ui, options());
  ASSERT_EQ(again.status(), RunStore::Status::Open);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE source = 'History.dat'"), 2);
}

TEST_F(PgStoreTest, TwoProcessesRecordAtOnce) {
  constexpr int kRuns = 40;
  std::vector<std::thread> writers;
  std::atomic<int> clean{0};
  for (const char* name : {"one", "two"}) {
    writers.emplace_back([&, name] {
      if (runProgram({VELTOR_STORE_WRITER, m_dir.string(), name, std::to_string(kRuns)},
                     {"VELTOR_STORE=" + m_uri}) == 0)
        ++clean;
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(clean, 2);
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 2 * kRuns * 3);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE finished IS NOT NULL"), 2 * kRuns);
  EXPECT_EQ(count("SELECT count(*) FROM subjects"), 2 * kRuns);
  EXPECT_EQ(count("SELECT count(*) FROM lookups WHERE name IN ('s_bd', 's_gg', 's_yh')"), 3);
}

TEST_F(PgStoreTest, UnreachableServerKeepsTheValuesUntilItAnswers) {
  RunStore::Options unreachable;
  std::string error;
  // Nothing listens on port 1: the connection is refused at once.
  unreachable.location = StoreLocation::parse("postgresql://127.0.0.1:1/none", m_dir, error);
  ASSERT_TRUE(unreachable.location);
  {
    RunStore store(m_dir, m_ui, unreachable);
    EXPECT_EQ(store.status(), RunStore::Status::Unavailable);
    EXPECT_NE(store.problem().find("127.0.0.1:1"), std::string::npos);
    record(store, "kw", "5", "1,200");
    store.flush();
    EXPECT_NE(store.unrecorded().find("Veltor.db-pending"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(m_dir / "Veltor.db-pending"));
  // The next program that reaches the server records them, once.
  for (int open = 0; open < 2; ++open) {
    RunStore store(m_dir, m_ui, options());
    ASSERT_EQ(store.status(), RunStore::Status::Open);
  }
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE finished IS NOT NULL"), 1);
}

TEST_F(PgStoreTest, ServerStoppedInTheMiddleOfARun) {
  RunStore store(m_dir, m_ui, options());
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  auto run = store.beginRun("rank");
  run->add({"rank.bd", "a.test", "k1", "3", {}, {}});
  store.flush();
  ASSERT_EQ(count("SELECT count(*) FROM vals"), 1);

  ASSERT_TRUE(cluster("stop"));
  run->add({"rank.bd", "a.test", "k2", "4", {}, {}});
  run->finish();
  store.flush();
  const bool started = cluster("start");
  EXPECT_FALSE(store.isOpen());
  EXPECT_NE(store.unrecorded().find("Veltor.db-pending"), std::string::npos);
  ASSERT_TRUE(started);

  // The next commit reaches the server again and takes the journal's values with its own.
  record(store, "k3", "1", "10");
  store.flush();
  EXPECT_TRUE(store.isOpen());
  EXPECT_EQ(store.unrecorded(), "");
  EXPECT_EQ(count("SELECT count(*) FROM vals"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE finished IS NOT NULL"), 2);
}

// A role whose password the server asks for (the cluster's TCP lines want one): the kept password
// reaches it only where libpq's own places give none, and no message names it.
TEST_F(PgStoreTest, KeptPasswordReachesTheServerWhenLibpqHasNone) {
  const std::string role = "veltor_pw_" + std::to_string(::getpid());
  const std::string right = "R1ght-kept-pw";
  const std::string database = m_uri.substr(std::string("postgresql:///").size());
  {
    store::Database admin;
    ASSERT_EQ(admin.connect(m_uri), 0) << admin.lastError();
    ASSERT_EQ(admin.exec("CREATE ROLE " + role + " LOGIN PASSWORD '" + right + "'"), 0)
        << admin.lastError();
    ASSERT_EQ(admin.exec("ALTER DATABASE " + database + " OWNER TO " + role), 0)
        << admin.lastError();
  }
  const char* port = std::getenv("PGPORT");
  ASSERT_NE(port, nullptr);
  const std::string uri = "postgresql://" + role + "@127.0.0.1:" + port + "/" + database;
  testing::ScopedEnv password("PGPASSWORD", nullptr);
  testing::ScopedEnv passfile("PGPASSFILE", (m_dir / "no-pgpass").c_str());

  testing::MemorySecretStore secrets;
  std::string error;
  const std::optional<StoreLocation> location = chooseStoreLocation(m_dir, uri, error, &secrets);
  ASSERT_TRUE(location) << error;
  ASSERT_EQ(location->account(), role + "@127.0.0.1:" + port + "/" + database);
  StorePasswords kept(m_dir, secrets);
  const auto opened = [&] {
    return openRunDatabase(*location, RunDatabase::Use::Read)->status() !=
           RunDatabase::Status::Failed;
  };

  // Nothing anywhere: refused, and the message says none is kept either.
  {
    const auto db = openRunDatabase(*location, RunDatabase::Use::Read);
    EXPECT_EQ(db->status(), RunDatabase::Status::Failed);
    EXPECT_NE(db->error().find("none is kept for " + location->account()), std::string::npos)
        << db->error();
  }
  // A wrong kept password is sent, and refused without being named.
  ASSERT_FALSE(kept.set(location->account(), "Wr0ng-kept-pw"));
  {
    const auto db = openRunDatabase(*location, RunDatabase::Use::Read);
    EXPECT_EQ(db->status(), RunDatabase::Status::Failed);
    EXPECT_NE(db->error().find("password authentication failed"), std::string::npos) << db->error();
    EXPECT_EQ(db->error().find("Wr0ng"), std::string::npos);
  }

  // The right one: the store is made, a run recorded and read back over that connection.
  ASSERT_FALSE(kept.set(location->account(), right));
  {
    RunStore::Options opts;
    opts.location = location;
    RunStore store(m_dir, m_ui, opts);
    ASSERT_EQ(store.status(), RunStore::Status::Open) << store.problem();
    record(store, "kw", "5", "1,200");
    store.flush();
    EXPECT_EQ(store.unrecorded(), "");
    const auto reader = openRunDatabase(store.location(), RunDatabase::Use::Read);
    ASSERT_TRUE(reader->isOpen()) << reader->error();
    EXPECT_EQ(reader->rankedDomains("kw", {"rank.bd"}), std::vector<std::string>{"a.test"});
    EXPECT_EQ(store.location().shown().find(right), std::string::npos);
  }
  for (const std::string& message : m_ui.notices())
    EXPECT_EQ(message.find(right), std::string::npos) << message;

  // libpq's own places come first, as libpq orders them: a wrong PGPASSWORD is what the server
  // gets, and a password file that matches is used without asking the secret store.
  const int asked = secrets.calls();
  ::setenv("PGPASSWORD", "not-it", 1);
  EXPECT_FALSE(opened());
  ::unsetenv("PGPASSWORD");
  ASSERT_FALSE(kept.set(location->account(), "Wr0ng-kept-pw"));
  const fs::path pgpass = m_dir / "pgpass";
  std::ofstream(pgpass) << "127.0.0.1:" << port << ":" << database << ":" << role << ":" << right
                        << "\n";
  fs::permissions(pgpass, fs::perms::owner_read | fs::perms::owner_write);
  ::setenv("PGPASSFILE", pgpass.c_str(), 1);
  EXPECT_TRUE(opened());
  EXPECT_EQ(secrets.calls(), asked + 1);  // the set above, nothing read
}

}  // namespace
}  // namespace veltor

// Outside a cluster of its own, the test starts one with pg_virtualenv and runs in it; the cluster
// goes when the test ends.
int main(int argc, char** argv) {
  if (!std::getenv("VELTOR_PG_CLUSTER")) {
    std::vector<char*> args = {const_cast<char*>("pg_virtualenv"), const_cast<char*>("env"),
                               const_cast<char*>("VELTOR_PG_CLUSTER=1")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("pg_virtualenv", args.data());
    std::perror("pg_virtualenv (scripts/install-deps.sh installs postgresql-common)");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
