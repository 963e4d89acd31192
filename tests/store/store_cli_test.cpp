// veltor-cli over Veltor.db against the stand-in: what `site` and `rank` recorded comes back from
// `trend` exactly as they printed it, `changes` lists the moves, and the commands keep the
// conventions of every command.

#include "app/features.h"
#include "cli_run.h"
#include "memory_secret_store.h"
#include "pagerank/pagerank_cli.h"
#include "platform/charset.h"
#include "recording_ui.h"
#include "standin_test.h"
#include "store/run_database.h"
#include "store/run_store.h"
#include "store/store_passwords.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using testing::runCli;
using testing::tabFields;

class StoreCliTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-store-cli");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  }
  // Removing the whole folder keeps one test's Veltor.db and Veltor.db-pending from being read by
  // the next test.
  void TearDown() override { fs::remove_all(m_dir); }

  // ARGS is taken by value, so putting --data-dir in front leaves the caller's list unchanged.
  // --data-dir goes before the command word, as a global option.
  testing::CliResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data-dir", m_dir.string()});
    return runCli(app::cliCommands(), args);
  }

  fs::path m_dir;
};

// regex_match must cover the whole field: a local time with a numeric offset, such as
// 2024-06-01T12:00:00+08:00. A trailing Z or fractional seconds would not match.
const std::regex kIsoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");

TEST_F(StoreCliTest, TrendSiteGivesBackWhatEachSiteRunPrinted) {
  std::vector<std::vector<std::string>> printed;  // per run: the values in label order
  for (int run = 0; run < 2; ++run) {
    const auto site = cli({"site", "ok.test"});
    ASSERT_EQ(site.status, 0) << site.err;
    std::vector<std::string> values;
    // at(1) throws on a line with fewer than two fields, so a malformed site line fails the test
    // instead of reading past the fields.
    for (const std::string& line : site.lines()) values.push_back(tabFields(line).at(1));
    printed.push_back(values);
  }
  // The upper-case spelling still finds the runs recorded under ok.test. Each trend line is the
  // run's time followed by the values in the order site printed them.
  const auto trend = cli({"trend", "site", "OK.test"});
  ASSERT_EQ(trend.status, 0) << trend.err;
  ASSERT_EQ(trend.lines().size(), 2u);
  for (std::size_t run = 0; run < 2; ++run) {
    std::vector<std::string> fields = tabFields(trend.lines()[run]);
    EXPECT_TRUE(std::regex_match(fields.front(), kIsoTime)) << fields.front();
    fields.erase(fields.begin());
    EXPECT_EQ(fields, printed[run]);
  }

  // With --json and --engine gg, the object keeps the gg count and the engine-independent out_pr,
  // and leaves out the bd count.
  const auto baidu = cli({"--json", "trend", "site", "ok.test", "--engine", "gg"});
  ASSERT_EQ(baidu.status, 0) << baidu.err;
  ASSERT_EQ(baidu.lines().size(), 2u);
  EXPECT_NE(baidu.lines()[0].find("\"s_gg\":"), std::string::npos);
  EXPECT_NE(baidu.lines()[0].find("\"out_pr\":"), std::string::npos);
  EXPECT_EQ(baidu.lines()[0].find("\"s_bd\":"), std::string::npos);

  // Nothing moved between two runs of the same figures.
  const auto changes = cli({"changes"});
  // With no --run, changes compares the newest run with the one before it. Two runs of identical
  // figures give empty output and still status 0.
  EXPECT_EQ(changes.status, 0) << changes.err;
  EXPECT_EQ(changes.out, "");
}

TEST_F(StoreCliTest, TrendRankGivesEachEnginesPositionPerRun) {
  std::ofstream(m_dir / "domains.txt") << "ok.test\n";
  std::ofstream(m_dir / "keywords.txt") << "alpha\n";
  const auto rank = cli({"rank", "--domains", (m_dir / "domains.txt").string(), "--keywords",
                         (m_dir / "keywords.txt").string(), "--engines", "bd,gg"});
  ASSERT_EQ(rank.status, 0) << rank.err;
  // The rank row holds the domain, the keyword, then one position per engine in the order
  // --engines gave (bd, gg).
  const std::vector<std::string> row = tabFields(rank.lines().at(0));  // domain keyword bd gg …

  const auto trend = cli({"trend", "rank", "ok.test", "alpha"});
  ASSERT_EQ(trend.status, 0) << trend.err;
  // One rank run and two engines give one trend line per engine, bd first. Each line is four
  // fields: time, engine, position, address.
  ASSERT_EQ(trend.lines().size(), 2u);
  const auto bd = tabFields(trend.lines()[0]);
  const auto gg = tabFields(trend.lines()[1]);
  ASSERT_EQ(bd.size(), 4u);
  EXPECT_TRUE(std::regex_match(bd[0], kIsoTime));
  EXPECT_EQ(bd[1], "bd");
  EXPECT_EQ(bd[2], row.at(2));
  EXPECT_EQ(gg[1], "gg");
  EXPECT_EQ(gg[2], row.at(3));

  // --engine narrows the same query to that engine's single line.
  const auto one = cli({"trend", "rank", "ok.test", "alpha", "--engine", "gg"});
  ASSERT_EQ(one.lines().size(), 1u);
  EXPECT_EQ(tabFields(one.lines()[0])[1], "gg");
}

// Each engine's entry shows the ranked address in its own mark-up (the keyword in bold within
// it); the second page's entries too. A domain not found has no address.
TEST_F(StoreCliTest, TrendRankGivesTheAddressThatRanked) {
  std::ofstream(m_dir / "domains.txt") << "at3.rank.test\nat12.rank.test\n";
  std::ofstream(m_dir / "keywords.txt") << "rank\n";
  const auto rank = cli({"rank", "--domains", (m_dir / "domains.txt").string(), "--keywords",
                         (m_dir / "keywords.txt").string(), "--engines", "bd,gg,yh,sg,ss,by,yd"});
  ASSERT_EQ(rank.status, 0) << rank.err;
  // These are the addresses each engine's own mark-up shows for the third result. The entries for
  // ss and by have no trailing slash, and the test expects exactly what each engine showed.
  const std::map<std::string, std::string> third = {
      {"bd", "at3.rank.test/"}, {"gg", "at3.rank.test/"}, {"yh", "at3.rank.test/"},
      {"sg", "at3.rank.test/"}, {"ss", "at3.rank.test"},  {"by", "at3.rank.test"},
      {"yd", "at3.rank.test/"}};
  const auto trend = cli({"trend", "rank", "at3.rank.test", "rank"});
  // The count must equal the map's size, so each of the seven engines has exactly one line for
  // this keyword.
  ASSERT_EQ(trend.lines().size(), third.size()) << trend.out;
  for (const std::string& line : trend.lines()) {
    const auto fields = tabFields(line);
    EXPECT_EQ(fields.at(2), "3") << line;
    EXPECT_EQ(fields.at(3), third.at(fields.at(1))) << line;
  }
  // Twelfth: on the second page where an engine shows ten a page; Bing shows one page only.
  for (const std::string& line : cli({"trend", "rank", "at12.rank.test", "rank"}).lines()) {
    const auto fields = tabFields(line);
    const bool bing = fields.at(1) == "by";
    EXPECT_EQ(fields.at(2), bing ? "X" : "12") << line;
    // The expected twelfth address comes from the third. For example "at3.rank.test/".substr(3) is
    // ".rank.test/", so the expected address is "at12.rank.test/". by shows one page only, so it
    // has position X and an empty address.
    EXPECT_EQ(fields.at(3), bing ? "" : "at12" + third.at(fields.at(1)).substr(3)) << line;
  }
}

// The PageRank batch and the Baidu weight record each figure as their output shows it.
TEST_F(StoreCliTest, PageRankAndWeightFiguresAreRecorded) {
  std::ofstream(m_dir / "list.txt") << "ok.test\n";
  // The PageRank batch has its own command set, so it goes straight to runCli with --data-dir
  // written out by hand. It records into the same Veltor.db as the weight command.
  const auto pr =
      runCli(pagerank::cliCommandsWith({}),
             {"--data-dir", m_dir.string(), "pr", (m_dir / "list.txt").string(), "--no-truth"});
  ASSERT_EQ(pr.status, 0) << pr.err;
  const auto weight = cli({"weight", (m_dir / "list.txt").string()});
  ASSERT_EQ(weight.status, 0) << weight.err;
  // back() takes the last output line, which is the row for ok.test. Its third field is the
  // PageRank figure as printed.
  const std::vector<std::string> prRow = tabFields(pr.lines().back());  // number domain pr …
  const std::vector<std::string> weightRow = tabFields(weight.lines().back());  // domain az cz la

  const auto reader =
      openRunDatabase(StoreLocation::sqliteFile(m_dir / "Veltor.db"), RunDatabase::Use::Read);
  // The subject has an empty keyword because these are per-domain figures. Two runs come back in
  // recorded order: the pr run holds only "pagerank", and the weight run holds the three weight
  // lookups.
  const auto runs = reader->subjectRuns(
      "ok.test", "", {"pagerank", "weight.aizhan", "weight.chinaz", "weight.51la"}, std::nullopt);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].values.at("pagerank").shown, prRow.at(2));
  EXPECT_EQ(runs[1].values.at("weight.aizhan").shown, weightRow.at(1));
  EXPECT_EQ(runs[1].values.at("weight.chinaz").shown, weightRow.at(2));
  EXPECT_EQ(runs[1].values.at("weight.51la").shown, weightRow.at(3));
}

TEST_F(StoreCliTest, ChangesListsTheMovesOfTheNewestRun) {
  {
    testing::RecordingUi ui;
    RunStore store(m_dir, ui);
    for (const char* shown : {"5", "2"}) {
      auto run = store.beginRun("rank");
      run->add({"rank.bd", "a.test", "kw", shown, {}, {}});
      run->add({"s_bd", "a.test", {}, shown == std::string("5") ? "400" : "100", {}, {}});
      run->finish();
    }
  }
  const auto changes = cli({"changes"});
  ASSERT_EQ(changes.status, 0) << changes.err;
  // Columns are domain, keyword, lookup, before, after, move, share and reason. Position 5→2 is
  // +3, so moving up counts as positive. The count 400→100 is -300, and -300/400 is -75.0%. A
  // position has no share, and neither line has a reason.
  EXPECT_EQ(changes.lines(),
            (std::vector<std::string>{"a.test\tkw\trank.bd\t5\t2\t+3\t\t",
                                      "a.test\t\ts_bd\t400\t100\t-300\t-75.0%\t"}));
  // Run 1 has no run before it, so there is nothing to compare: empty output, status 0.
  const auto first = cli({"--json", "changes", "--run", "1"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");  // nothing before the first run
}

TEST_F(StoreCliTest, BadUseAndMissingRecordsFollowTheConventions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* mentions;  // on standard error
  };
  // Status 2 marks bad use, such as a missing argument, unknown engine, bad date or run 0. Status
  // 1 marks records that are absent from an otherwise valid store.
  const Case cases[] = {
      {{"trend", "site"}, 2, "too few arguments"},
      {{"trend", "week", "a.test"}, 2, "'week'"},
      {{"trend", "site", "a.test", "--engine", "zz"}, 2, "unknown engine 'zz'"},
      {{"trend", "rank", "a.test", "kw", "--engine", "alexa"}, 2, "unknown engine 'alexa'"},
      {{"trend", "site", "a.test", "--since", "2024-13-01"}, 2, "--since"},
      {{"trend", "site", "a.test", "--since", "yesterday"}, 2, "--since"},
      {{"changes", "--run", "0"}, 2, "--run"},
      {{"trend", "site", "a.test"}, 1, "no runs of a.test"},
      {{"trend", "rank", "a.test", "kw"}, 1, "no positions of a.test"},
      {{"changes"}, 1, "no run in"},
      {{"changes", "--run", "7"}, 1, "no run 7"},
  };
  for (const Case& c : cases) {
    const auto result = cli(c.args);
    // The last argument is distinct enough to tell each case apart in a failure message.
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(result.status, c.status);
    // Every failure keeps standard output empty. Only standard error carries the message.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
  }
  const auto help = cli({"trend", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* column : {"out_alexa", "position", "address", "--engine", "--since"})
    EXPECT_NE(help.out.find(column), std::string::npos) << column;
  const auto changesHelp = cli({"changes", "--help"});
  for (const char* column :
       {"domain", "keyword", "lookup", "before", "after", "move", "share", "reason"})
    EXPECT_NE(changesHelp.out.find(column), std::string::npos) << column;
}

// A run whose values the database could not take fails, naming the database and the journal
// they wait in; they are there for the next command that opens the database. A read of a
// database that is a folder fails naming it.
TEST_F(StoreCliTest, RunWhoseValuesCouldNotBeRecordedFailsAndTheyComeLater) {
  // A folder sitting where the database file belongs makes opening Veltor.db fail, for writing and
  // for reading alike.
  fs::create_directory(m_dir / "Veltor.db");
  const auto site = cli({"site", "ok.test"});
  EXPECT_EQ(site.status, 1);
  // The fetched values reach standard output even though recording failed and the exit status is
  // 1.
  EXPECT_FALSE(site.lines().empty());  // the values were still printed
  const std::string db = (m_dir / "Veltor.db").string();
  EXPECT_NE(site.err.find(db + " 是一个文件夹"), std::string::npos) << site.err;
  EXPECT_NE(site.err.find("veltor-cli: "), std::string::npos) << site.err;
  EXPECT_NE(site.err.find(db + "-pending"), std::string::npos) << site.err;
  const auto read = cli({"trend", "site", "ok.test"});
  EXPECT_EQ(read.status, 1);
  EXPECT_NE(read.err.find(db + " 是一个文件夹"), std::string::npos) << read.err;

  fs::remove(m_dir / "Veltor.db");
  // Once the folder is gone, opening the database takes the journaled run, so trend shows one run.
  // The journal file remains, but empty; file_size would throw if it had been deleted.
  const auto trend = cli({"trend", "site", "ok.test"});
  ASSERT_EQ(trend.status, 0) << trend.err;
  ASSERT_EQ(trend.lines().size(), 1u);
  EXPECT_EQ(fs::file_size(m_dir / "Veltor.db-pending"), 0u);
}

// A rule added from the command line raises on the second failing run of the window's or the
// command line's site query, and the alert is listed with its reason.
TEST_F(StoreCliTest, AlertRulesAndTheAlertsTheyRaise) {
  const auto added = cli({"alerts", "add-rule", "服务失败", "--failing"});
  ASSERT_EQ(added.status, 0) << added.err;
  // add-rule prints the new rule's id, and the first rule is 1. The rules line reads: id, name,
  // scope, group (empty here), kind, amount, then a last field.
  EXPECT_EQ(added.lines(), std::vector<std::string>{"1"});
  const auto rules = cli({"alerts", "rules"});
  ASSERT_EQ(rules.lines().size(), 1u);
  EXPECT_EQ(rules.lines()[0], "1\t服务失败\tsites\t\tfailing\t0\t0");

  EXPECT_EQ(cli({"site", "captcha.fault.test"}).status, 1);  // its values are "X"
  // One failing run raises nothing. The rule fires on the second consecutive failing run of the
  // same service.
  EXPECT_TRUE(cli({"alerts"}).lines().empty());              // once is no failing service
  EXPECT_EQ(cli({"site", "captcha.fault.test"}).status, 1);  // its values are "X"
  const auto alerts = cli({"alerts"});
  ASSERT_EQ(alerts.status, 0) << alerts.err;
  ASSERT_FALSE(alerts.lines().empty());
  const auto first = tabFields(alerts.lines()[0]);
  // An alert line has eight fields: time, rule, domain, further fields, then the before and after
  // values (both X here).
  ASSERT_EQ(first.size(), 8u);
  EXPECT_TRUE(std::regex_match(first[0], kIsoTime));
  EXPECT_EQ(first[1], "服务失败");
  EXPECT_EQ(first[2], "captcha.fault.test");
  EXPECT_EQ(first[5], "X");
  EXPECT_EQ(first[6], "X");
  const auto json = cli({"alerts", "--json"});
  EXPECT_NE(json.out.find("\"reasons\""), std::string::npos) << json.out;
  EXPECT_TRUE(cli({"alerts", "--since", "2999-01-01"}).lines().empty());

  struct Bad {
    std::vector<std::string> args;
    int status;
  };
  // Invalid arguments give status 2. A missing rule id or an unknown site or keyword group gives
  // 1. In every case standard output stays empty.
  const Bad bad[] = {
      {{"alerts", "add-rule", "x"}, 2},
      {{"alerts", "add-rule", " ", "--failing"}, 2},
      {{"alerts", "add-rule", "x", "--moved", "0"}, 2},
      {{"alerts", "add-rule", "x", "--moved", "3", "--fell", "4"}, 2},
      {{"alerts", "add-rule", "x", "--fell", "101"}, 2},
      {{"alerts", "add-rule", "x", "--failing", "--within", "3"}, 2},
      {{"alerts", "add-rule", "x", "--failing", "--site-group", "a", "--keyword-group", "b"}, 2},
      {{"alerts", "remove-rule", "abc"}, 2},
      {{"alerts", "--since", "yesterday"}, 2},
      {{"alerts", "nonsense"}, 2},
      {{"alerts", "remove-rule", "99"}, 1},
      {{"alerts", "add-rule", "x", "--failing", "--site-group", "nowhere"}, 1},
      {{"alerts", "add-rule", "x", "--fell", "5", "--keyword-group", "nowhere"}, 1},
      {{"alerts", "add-rule", "x", "--expires-within", "0"}, 2},
      {{"alerts", "add-rule", "x", "--expires-within", "3651"}, 2},
      {{"alerts", "add-rule", "x", "--expires-within", "7", "--failing"}, 2},
      {{"alerts", "add-rule", "x", "--expires-within", "7", "--within", "3"}, 2},
      {{"alerts", "add-rule", "x", "--expires-within", "7", "--keyword-group", "k"}, 2},
  };
  for (const Bad& b : bad) {
    const auto result = cli(b.args);
    EXPECT_EQ(result.status, b.status) << b.args.back();
    EXPECT_TRUE(result.out.empty()) << b.args.back();
  }
  EXPECT_NE(cli({"alerts", "add-rule", "x", "--failing", "--site-group", "nowhere"})
                .err.find("分组不存在：站点分组「nowhere」"),
            std::string::npos);
  // The [Domain] section defines the site group mine, so rules naming it are now accepted. The
  // failing rule takes id 2 and the expiry rule id 3.
  std::ofstream(m_dir / "Config.ini") << "[Domain]\nmine=a.test\n";
  EXPECT_EQ(cli({"alerts", "add-rule", "x", "--failing", "--site-group", "mine"}).status, 0);
  EXPECT_EQ(
      cli({"alerts", "add-rule", "到期", "--site-group", "mine", "--expires-within", "30"}).lines(),
      std::vector<std::string>{"3"});
  // The expected line uses literal tab characters; its fields are id, name, scope sites, group
  // mine, kind expires and amount 30.
  EXPECT_EQ(cli({"alerts", "rules"}).lines().back(), "3	到期	sites	mine	expires	30	0");
  // Removing all three rules leaves an empty rules list.
  EXPECT_EQ(cli({"alerts", "remove-rule", "3"}).status, 0);
  EXPECT_EQ(cli({"alerts", "remove-rule", "2"}).status, 0);
  EXPECT_EQ(cli({"alerts", "remove-rule", "1"}).status, 0);
  EXPECT_TRUE(cli({"alerts", "rules"}).lines().empty());
}

TEST_F(StoreCliTest, SinceLeavesOutEarlierRuns) {
  // Two History.dat days for a.test are imported when the store is created, which happens on the
  // first command. Each day's counts are either 1 or 2, so the second field tells the days apart.
  std::ofstream(m_dir / "History.dat") << "[a.test]\n2020-1-1=1/1|1/1|1/1|1/1|1/1|1/1|1/1|1|1\n"
                                       << "2024-6-1=2/2|2/2|2/2|2/2|2/2|2/2|2/2|2|2\n";
  const auto all = cli({"trend", "site", "a.test", "--engine", "bd"});
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(all.lines().size(), 2u);
  // Imported records hold the 16 fields of History.dat: the day's counts and snapshot.
  EXPECT_EQ(tabFields(all.lines()[0]).size(), 8u);
  EXPECT_EQ(tabFields(all.lines()[0])[1], "1");
  // --since 2024-01-01 drops the 2020 day and keeps only the 2024-6-1 one.
  const auto since = cli({"trend", "site", "a.test", "--engine", "bd", "--since", "2024-01-01"});
  ASSERT_EQ(since.lines().size(), 1u);
  EXPECT_EQ(tabFields(since.lines()[0])[1], "2");
}

// store password keeps the line of standard input for the account of the store in use, in the
// secret store, and prints it nowhere; --clear forgets it.
TEST_F(StoreCliTest, StorePasswordIsKeptForTheStoreInUse) {
  std::ofstream(m_dir / "Config.ini") << "[Store]\nUrl=postgresql://veltor@db.test:5433/runs\n";
  // The account is the store URL without its scheme: user@host:port/database.
  const std::string account = "veltor@db.test:5433/runs";
  const std::string key = StorePasswords::secretKey(m_dir, account);
  testing::MemorySecretStore secrets;
  // run() feeds INPUT as standard input and uses the in-memory secret store instead of the
  // system's.
  const auto run = [&](std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--data-dir", m_dir.string()});
    return runCli(app::cliCommands(), args, input, &secrets);
  };

  // Only the first line is kept, with its \r stripped. The text after it is ignored.
  const auto set = run({"store", "password"}, "S3cret pw\r\nnext line\n");
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(secrets.entries(), (std::map<std::string, std::string>{{key, "S3cret pw"}}));
  const auto shown = run({"store"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // store prints the URL, the account, and where the password is kept.
  EXPECT_EQ(tabFields(shown.lines().at(0)),
            (std::vector<std::string>{"postgresql://veltor@db.test:5433/runs", account,
                                      "系统密钥环"}));
  for (const auto& result : {set, shown})
    EXPECT_EQ((result.out + result.err).find("S3cret"), std::string::npos);

  // --store names another account; --clear forgets the one in use only.
  ASSERT_EQ(run({"--store", "postgresql://other@db.test/runs", "store", "password"}, "x\n").status,
            0);
  EXPECT_EQ(secrets.entries().size(), 2u);
  ASSERT_EQ(run({"store", "password", "--clear"}).status, 0);
  EXPECT_EQ(secrets.entries().count(key), 0u);
  EXPECT_EQ(secrets.entries().size(), 1u);

  // Refused: an empty line, the file as the store, a word that is no subcommand.
  EXPECT_EQ(run({"store", "password"}, "\n").status, 1);
  // The sqlite store has no account to keep a password for, so the command is refused with status
  // 1. An unknown subcommand is refused with 2. Neither changes the stored entries.
  EXPECT_EQ(run({"--store", "sqlite", "store", "password"}, "pw\n").status, 1);
  EXPECT_EQ(run({"store", "secret"}).status, 2);
  EXPECT_EQ(secrets.entries().size(), 1u);
}

}  // namespace
}  // namespace veltor
