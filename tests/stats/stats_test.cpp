#include "stats/stat_monitor.h"
#include "written.h"

#include "cli_run.h"
#include "held_service.h"
#include "memory_secret_store.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/request_log.h"
#include "recording_ui.h"
#include "services/service_hosts.h"
#include "standin_test.h"
#include "stat_figures.h"
#include "stats/stats_cli.h"
#include "store/run_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace veltor {
namespace {

using standin::Service;

// Builds the 256 possible byte values in order, so a round trip covers every byte, including NUL
// and bytes above 0x7F.
std::string allBytes() {
  std::string text;
  for (int c = 0; c < 256; ++c) text.push_back(static_cast<char>(c));
  return text;
}

// Every input scrambles to two uppercase hexadecimal digits per byte. For example, the 9-byte
// "0,site,pw" becomes 18 digits, and the empty string stays empty.
TEST(ScrambleTest, RoundTripsEveryByteAndDoublesTheLength) {
  const ScrambleKey key = defaultScrambleKey();
  for (const std::string& plain :
       {std::string(), std::string("0,site,pw"), gbk("1,站点,密码"), allBytes()}) {
    const std::string scrambled = ScrambleText(plain, key);
    EXPECT_EQ(scrambled.size(), 2 * plain.size());
    EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(UnscrambleText(scrambled, key), plain);
    // An odd last character is ignored.
    EXPECT_EQ(UnscrambleText(scrambled + "7", key), plain);
  }
  // Another key gives another text that the default key does not read back.
  const ScrambleKey other = *parseScrambleKey("0011223344556677");
  EXPECT_NE(ScrambleText("0,site,pw", other), ScrambleText("0,site,pw", key));
  EXPECT_NE(UnscrambleText(ScrambleText("0,site,pw", other), key), "0,site,pw");
}

// Writes each key setting in turn into one Config.ini, or deletes it, and reads it back. Only
// exactly sixteen hexadecimal digits are accepted, in either case; any other length or any
// non-hexadecimal digit falls back to the default key.
TEST(ScrambleTest, KeySettingFallsBackWhenMissingOrMalformed) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("stats-key-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  IniFile ini(folder / "Config.ini");
  const struct {
    const char* value;  // nullptr: no key
    ScrambleKey expected;
  } cases[] = {
      {nullptr, defaultScrambleKey()},
      {"00112233445566ff", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF}},
      {"00112233445566F", defaultScrambleKey()},     // 15 digits
      {"00112233445566FG", defaultScrambleKey()},    // not hexadecimal
      {"00112233445566FF00", defaultScrambleKey()},  // 18 digits
  };
  for (const auto& c : cases) {
    // A null value means the case checks a missing key, so the key is deleted rather than written.
    if (c.value)
      testing::written(ini.writeString(kScrambleKeySection, kScrambleKeyName, c.value));
    else
      testing::written(ini.deleteKey(kScrambleKeySection, kScrambleKeyName));
    EXPECT_EQ(readScrambleKey(ini), c.expected) << (c.value ? c.value : "(none)");
  }
  std::filesystem::remove_all(folder);
}

TEST(StatRecordTest, ReadsBackByCommaTextRules) {
  const struct {
    std::string plain;
    StatRecord expected;
  } cases[] = {
      {"0,12345,secret", {0, "12345", "secret"}},
      {"1,abc,p&w=1", {1, "abc", "p&w=1"}},
      // A blank or a comma in the password cuts it.
      {"0,12345,my pass", {0, "12345", "my"}},
      {"1,12345,a,b", {1, "12345", "a"}},
      {"", {-1, "no", "no"}},
      {"   ", {-1, "no", "no"}},
      // Hand-edited records: a first item that names no provider, missing items.
      {"x,12345,secret", {-1, "12345", "secret"}},
      {"7,12345,secret", {-1, "12345", "secret"}},
      {"0,12345", {0, "12345", ""}},
  };
  // Parsing splits at commas and stops the password at the first blank or comma. A first item
  // other than 0 or 1 gives provider -1. A blank record gives the {-1, "no", "no"} record. A
  // missing password is empty.
  for (const auto& c : cases) EXPECT_EQ(parseStatRecord(c.plain), c.expected) << c.plain;
  // Writing a record joins its three items with commas as they are, so a blank stays in the text.
  EXPECT_EQ(statRecordText({1, "abc", "p w"}), "1,abc,p w");
}

// Each test gets its own folder, named by process id and test name, and clears it first so that
// files left by an earlier run cannot affect it.
class StatSitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() /
               ("stats-sites-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  std::filesystem::path m_folder;
  // With this store, passwords can only be saved scrambled in Config.ini.
  NoSecretStore m_noSecrets;
};

TEST_F(StatSitesTest, AddEditRenameAndDelete) {
  StatSites sites(m_folder, m_noSecrets);
  // A name never saved reads as a default record rather than failing.
  EXPECT_EQ(sites.read("a"), StatRecord{});
  testing::written(sites.save("a", {0, "1", "pa"}));
  testing::written(sites.save("b", {1, "2", "pb"}));
  testing::written(sites.save("c", {0, "3", "pc"}));
  // Names are listed in the order their records were saved.
  EXPECT_EQ(sites.names(), (std::vector<std::string>{"a", "b", "c"}));
  // The value is the scrambled record, never the password itself.
  const std::string stored = IniFile(m_folder / "Config.ini").readString("MyStat", "a", "");
  // Records are kept in the MyStat section, under the site name, scrambled with the key from
  // readScrambleKey.
  EXPECT_EQ(stored, ScrambleText("0,1,pa", defaultScrambleKey()));

  // Editing, with or without a new name, moves the record to the end.
  testing::written(sites.save("a", {0, "1", "new"}, "a"));
  EXPECT_EQ(sites.names(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(sites.read("a"), (StatRecord{0, "1", "new"}));
  // Editing "b" under the new name "b2" drops "b" and appends "b2".
  testing::written(sites.save("b2", {1, "2", "pb"}, "b"));
  EXPECT_EQ(sites.names(), (std::vector<std::string>{"c", "a", "b2"}));

  // Renaming onto another stored site merges the two.
  testing::written(sites.save("c", {1, "9", "pz"}, "a"));
  EXPECT_EQ(sites.names(), (std::vector<std::string>{"c", "b2"}));
  // Lookup ignores letter case, and find returns the name in its stored spelling.
  EXPECT_EQ(sites.read("C"), (StatRecord{1, "9", "pz"}));
  EXPECT_EQ(sites.find("B2"), std::optional<std::string>("b2"));

  testing::written(sites.remove("c"));
  testing::written(sites.remove("b2"));
  EXPECT_TRUE(sites.names().empty());
}

TEST_F(StatSitesTest, TheKeySettingScramblesNewRecords) {
  IniFile ini(m_folder / "Config.ini");
  // The StatMon/ScrambleKey setting is read when StatSites is built, so it must be written before
  // construction to take effect.
  testing::written(ini.writeString("StatMon", "ScrambleKey", "0102030405060708"));
  StatSites sites(m_folder, m_noSecrets);
  testing::written(sites.save("a", {1, "id", "pw"}));
  EXPECT_EQ(ini.readString("MyStat", "a", ""),
            ScrambleText("1,id,pw", *parseScrambleKey("0102030405060708")));
  EXPECT_EQ(sites.read("a"), (StatRecord{1, "id", "pw"}));
}

// What Config.ini holds for NAME, unscrambled.
std::string filedRecord(const std::filesystem::path& folder, std::string_view name) {
  const IniFile ini(folder / "Config.ini");
  return UnscrambleText(ini.readString("MyStat", name, ""), readScrambleKey(ini));
}

TEST_F(StatSitesTest, PasswordsLiveInTheSecretStoreAndMoveThereFromTheFile) {
  // Written where there was no store: the passwords are scrambled in the file.
  StatSites fileOnly(m_folder, m_noSecrets);
  testing::written(fileOnly.save("old", {0, "1", "pa"}));
  testing::written(fileOnly.save(gbk("旧站"), {1, "2", gbk("密码")}));
  EXPECT_EQ(filedRecord(m_folder, "old"), "0,1,pa");

  testing::MemorySecretStore store;
  StatSites sites(m_folder, store);
  // Read as they stand, until a save.
  EXPECT_EQ(sites.read("old"), (StatRecord{0, "1", "pa"}));
  EXPECT_TRUE(store.entries().empty());

  // A save puts the new password in the store and moves the old ones there, in their places.
  testing::written(sites.save("new", {1, "3", "p w,x"}));
  EXPECT_EQ(sites.names(), (std::vector<std::string>{"old", gbk("旧站"), "new"}));
  // No id or site name here contains "p", so any "p" left in the file record would be a password.
  for (const char* name : {"old", "旧站", "new"}) {
    const std::string filed = filedRecord(m_folder, gbk(name));
    EXPECT_EQ(filed.find("p"), std::string::npos) << name << ": " << filed;
    EXPECT_EQ(filed.find(gbk("密码")), std::string::npos) << name;
  }
  // Once the password is in the store, the file keeps only provider and id.
  EXPECT_EQ(filedRecord(m_folder, "new"), "1,3");
  // Store entries are keyed by statPasswordKey, which depends on both the program folder and the
  // site name.
  EXPECT_EQ(store.entries(), (std::map<std::string, std::string>{
                                 {statPasswordKey(m_folder, "old"), "pa"},
                                 {statPasswordKey(m_folder, gbk("旧站")), "密码"},
                                 {statPasswordKey(m_folder, "new"), "p w,x"},
                             }));
  // A password from the store is whole: blanks and commas no longer cut it.
  EXPECT_EQ(sites.read("NEW"), (StatRecord{1, "3", "p w,x"}));
  EXPECT_EQ(sites.read(gbk("旧站")), (StatRecord{1, "2", gbk("密码")}));

  // Renaming moves the entry; removing removes it.
  testing::written(sites.save("renamed", {0, "1", "pa2"}, "old"));
  EXPECT_EQ(store.entries().count(statPasswordKey(m_folder, "old")), 0u);
  EXPECT_EQ(sites.read("renamed"), (StatRecord{0, "1", "pa2"}));
  // Removal also matches the name without regard to case.
  testing::written(sites.remove("Renamed"));
  EXPECT_EQ(store.entries().count(statPasswordKey(m_folder, "renamed")), 0u);

  // The same site name in another program folder is another entry.
  EXPECT_NE(statPasswordKey(m_folder, "new"), statPasswordKey(m_folder / "other", "new"));
}

TEST_F(StatSitesTest, AStoreThatDoesNotAnswerKeepsThePasswordInTheFileOrSaysItIsMissing) {
  testing::MemorySecretStore store;
  StatSites sites(m_folder, store);
  testing::written(sites.save("kept", {0, "1", "pa"}));

  // From here the store fails every request, as a locked or absent keyring would.
  store.setAnswering(false);
  // Saving goes on with the scrambled form, which is read back without the store.
  testing::written(sites.save("filed", {1, "2", "pb"}));
  EXPECT_EQ(filedRecord(m_folder, "filed"), "1,2,pb");
  EXPECT_EQ(sites.read("filed"), (StatRecord{1, "2", "pb"}));
  // With the store silent, moving passwords does nothing, and the filed password stays in
  // Config.ini.
  EXPECT_EQ(sites.moveToSecretStore(), std::nullopt);
  EXPECT_EQ(filedRecord(m_folder, "filed"), "1,2,pb");

  // A password the store holds but does not give is missing, with the reason; never empty as if
  // the user had typed none.
  for (SecretStore* without :
       {static_cast<SecretStore*>(&store), static_cast<SecretStore*>(&m_noSecrets)}) {
    const StatRecord record = StatSites(m_folder, *without).read("kept");
    EXPECT_EQ(record.provider, 0);
    EXPECT_EQ(record.id, "1");
    EXPECT_EQ(record.password, "");
    EXPECT_NE(record.passwordUnreadable.find(gbk("查看密码保存在系统密钥环中")), std::string::npos)
        << record.passwordUnreadable;
  }
  // Such a record asks nothing.
  HttpClient http;
  // The record's unreadable password stops the fetch before any request, so the request log stays
  // empty.
  const StatFetch fetch = FetchStatFigures(http, {"http://127.0.0.1:9", "", ""},
                                           StatSites(m_folder, store).read("kept"));
  EXPECT_EQ(fetch.outcome, StatOutcome::NoPassword);
  EXPECT_TRUE(http.requestLog().entries().empty());

  // The store answers again: the entry is there, and the next save moves the filed password.
  store.setAnswering(true);
  EXPECT_EQ(sites.read("kept"), (StatRecord{0, "1", "pa"}));
  testing::written(sites.moveToSecretStore());
  EXPECT_EQ(filedRecord(m_folder, "filed"), "1,2");
  // After the move, the password comes from the store while the file keeps only "1,2".
  EXPECT_EQ(sites.read("filed"), (StatRecord{1, "2", "pb"}));
}

// Without a secret store the scrambled password is in Config.ini, whose scramble any copy of the
// program undoes: the file is made owner-only first, even one created 0644 by hand, and the
// panel is given the words to say so.
TEST_F(StatSitesTest, APasswordFiledInConfigIniMakesItOwnerOnlyAndIsTold) {
  // Creates Config.ini with a plain permission mode before any password is saved, to check that a
  // save tightens it.
  testing::written(IniFile(m_folder / "Config.ini").writeString("Default", "Version", "1"));
  std::filesystem::permissions(m_folder / "Config.ini", static_cast<std::filesystem::perms>(0644));
  StatSites sites(m_folder, m_noSecrets);
  testing::written(sites.save("a", {0, "1", "pa"}));
  EXPECT_EQ(
      std::filesystem::status(m_folder / "Config.ini").permissions() & std::filesystem::perms::all,
      static_cast<std::filesystem::perms>(0600));
  EXPECT_NE(sites.noSecretStoreNote().find(gbk("打乱后保存在 Config.ini 中")), std::string::npos)
      << sites.noSecretStoreNote();
  testing::MemorySecretStore store;
  // With a store that answers, there is no note to show.
  EXPECT_EQ(StatSites(m_folder, store).noSecretStoreNote(), "");
}

TEST(StatFetchTest, FormValuesKeepEveryByteInItsField) {
  // Letters, digits and "-._~" pass through unchanged.
  EXPECT_EQ(formValue("abc-._~09"), "abc-._~09");
  // Every other byte becomes %XX in uppercase: & to %26, = to %3D, blank to %20, + to %2B and % to
  // %25, so none can split or end a form field.
  EXPECT_EQ(formValue("p&w=1 +%"), "p%26w%3D1%20%2B%25");
  EXPECT_EQ(formValue("\xC3\xDC"), "%C3%DC");
  // Provider 0 sends id and lookpass with t=chalogin; provider 1 sends siteid and password with
  // t=login. Provider -1 gives no body.
  EXPECT_EQ(statRequestBody({0, "12", "a&b"}), "id=12&t=chalogin&lookpass=a%26b");
  EXPECT_EQ(statRequestBody({1, "12", "a=b"}), "t=login&siteid=12&password=a%3Db");
  EXPECT_EQ(statRequestBody({-1, "no", "no"}), "");
  const StatEndpoints endpoints{"http://la", "http://cnzz", "http://home"};
  // Provider 0's detail page is its report URL carrying the same query as the request body.
  // Provider 1 opens the third endpoint as it stands, and provider -1 has no page.
  EXPECT_EQ(statDetailUrl(endpoints, {0, "12", "a&b"}),
            "http://la/report/0_help.asp?id=12&t=chalogin&lookpass=a%26b");
  EXPECT_EQ(statDetailUrl(endpoints, {1, "12", "x"}), "http://home");
  EXPECT_EQ(statDetailUrl(endpoints, {-1, "no", "no"}), "");
}

class StatStandinTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_folder = freshFolder("stats");
    ASSERT_TRUE(s_server->writeServicesIni(m_folder / "Services.ini"));
    m_endpoints = StatEndpoints::build(ServiceHosts::load(m_folder / "Services.ini"));
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  static StatFigures expected(std::string_view id, std::string_view password, bool yesterday) {
    const standin::StatSiteFigures f = standin::statSiteFigures(id, password);
    const auto n = [](long long value) { return std::to_string(value); };
    if (!yesterday) return {n(f.pvToday), n(f.uvToday), n(f.ipToday), "X", "X", "X"};
    return {n(f.pvToday),     n(f.uvToday),     n(f.ipToday),
            n(f.pvYesterday), n(f.uvYesterday), n(f.ipYesterday)};
  }

  std::filesystem::path m_folder;
  StatEndpoints m_endpoints;
  HttpClient m_http;
  testing::RecordingUi m_ui;
  NoSecretStore m_noSecrets;
};

// Compares all six figure fields one by one.
bool sameFigures(const StatFigures& a, const StatFigures& b) {
  return a.pvToday == b.pvToday && a.uvToday == b.uvToday && a.ipToday == b.ipToday &&
         a.pvYesterday == b.pvYesterday && a.uvYesterday == b.uvYesterday &&
         a.ipYesterday == b.ipYesterday;
}

TEST_F(StatStandinTest, BothServicesTheirFaultsAndWholePasswords) {
  const struct {
    StatRecord record;
    StatOutcome outcome;
    StatFigures figures;
  } cases[] = {
      {{0, "1001", "secret"}, StatOutcome::Done, expected("1001", "secret", true)},
      {{1, "2002", "secret"}, StatOutcome::Done, expected("2002", "secret", true)},
      // The password reaches the service whole: its figures depend on all of it.
      {{0, "1001", "p&w=1 +"}, StatOutcome::Done, expected("1001", "p&w=1 +", true)},
      {{1, "2002", "p&password=x"}, StatOutcome::Done, expected("2002", "p&password=x", true)},
      {{0, "noyesterday", "pw"}, StatOutcome::Done, expected("noyesterday", "pw", false)},
      {{1, "noyesterday", "pw"}, StatOutcome::Done, expected("noyesterday", "pw", false)},
      // A wrong view password gets the login form: refused, not a page without figures.
      {{0, "1001", "wrong"}, StatOutcome::Refused, {}},
      {{1, "2002", "wrong"}, StatOutcome::Refused, {}},
      {{0, "fail", "pw"}, StatOutcome::Failed, {}},
      {{1, "fail", "pw"}, StatOutcome::Failed, {}},
      {{-1, "no", "no"}, StatOutcome::NoProvider, {}},
  };
  for (const auto& c : cases) {
    // Each case fetches on the same client, one after another.
    const StatFetch fetch = FetchStatFigures(m_http, m_endpoints, c.record);
    EXPECT_EQ(fetch.outcome, c.outcome) << c.record.provider << " " << c.record.id;
    EXPECT_TRUE(sameFigures(fetch.figures, c.figures))
        << c.record.provider << " " << c.record.id << " " << c.record.password << ": "
        << fetch.figures.pvToday << " " << fetch.figures.ipYesterday;
  }
}

// A report of no form the service's entry knows gives no figure, and the request log says the page
// changed and which lookup read it.
TEST_F(StatStandinTest, AChangedReportGivesNoFigureAndNamesItsLookup) {
  const struct {
    Service service;
    StatRecord record;
    const char* lookup;
  } cases[] = {{Service::Stat51La, {0, "1001", "pw"}, "51la.stat"},
               {Service::StatCnzz, {1, "2002", "pw"}, "cnzz.stat"}};
  for (const auto& c : cases) {
    s_server->setChangedService(c.service);
    const StatFetch fetch = FetchStatFigures(m_http, m_endpoints, c.record);
    s_server->setChangedService(Service::Count);
    // A changed page still counts as Done; every figure is "X".
    EXPECT_EQ(fetch.outcome, StatOutcome::Done) << c.lookup;
    EXPECT_TRUE(sameFigures(fetch.figures, {"X", "X", "X", "X", "X", "X"})) << c.lookup;
    const auto log = m_http.requestLog().entries();
    ASSERT_FALSE(log.empty()) << c.lookup;
    // The last request log entry's reason names the lookup that read the page.
    EXPECT_EQ(log.back().reason, gbk("页面结构已变化：") + c.lookup);
  }
}

TEST_F(StatStandinTest, BatchFillsOneRowPerSiteAndMarksFailures) {
  StatSites sites(m_folder, m_noSecrets);
  testing::written(sites.save("one", {0, "1001", "pw"}));
  testing::written(sites.save(gbk("二号"), {1, "fail", "pw"}));
  testing::written(sites.save("three", {1, "3003", "pw"}));
  // A site with no provider takes a row of "-" instead of being skipped.
  testing::written(sites.save("none", {-1, "no", "no"}));
  StatMonitor monitor(m_http, m_endpoints, m_ui, m_folder, m_noSecrets);

  // batchRequest takes the site names in their stored order, which fixes the row order checked
  // below.
  ASSERT_TRUE(monitor.start(monitor.batchRequest(sites.names())).ok());
  ASSERT_TRUE(monitor.waitIdle(10000));
  const ResultTable& grid = monitor.grid();
  ASSERT_EQ(grid.rowCount(), 4);
  EXPECT_EQ(grid.header()[kStatPvYesterday], gbk("昨天PV"));
  const StatFigures one = expected("1001", "pw", true);
  // A row is the site name followed by today's and yesterday's figures, paired as PV, UV and IP.
  EXPECT_EQ(grid.row(0), (std::vector<std::string>{"one", one.pvToday, one.pvYesterday, one.uvToday,
                                                   one.uvYesterday, one.ipToday, one.ipYesterday}));
  // The failed site shows the failure, not the figures of the site before it.
  for (int column = 1; column < kStatColumnCount; ++column)
    EXPECT_EQ(grid.cell(1, column), StatMonitor::failedText());
  EXPECT_EQ(grid.cell(2, kStatIpToday), expected("3003", "pw", true).ipToday);
  EXPECT_EQ(grid.cell(3, kStatPvToday), "-");
  // The labels and the selection follow the batch to its last site.
  EXPECT_EQ(monitor.values().get("statIPTD"), expected("3003", "pw", true).ipToday);
  EXPECT_EQ(monitor.values().get("statList"), "none");
  // Only the failed site gives a tip; the site without a provider adds none.
  EXPECT_EQ(m_ui.tips(), std::vector<std::string>{gbk("获取统计数据失败！")});

  // No site: no data row.
  ASSERT_TRUE(monitor.start(StatBatchRequest{}).ok());
  ASSERT_TRUE(monitor.waitIdle(10000));
  EXPECT_EQ(grid.rowCount(), 0);
}

TEST_F(StatStandinTest, SingleFetchFailureKeepsTheLabels) {
  StatMonitor monitor(m_http, m_endpoints, m_ui, m_folder, m_noSecrets);
  ASSERT_TRUE(monitor.start(StatFiguresRequest{{1, "2002", "pw"}}).ok());
  ASSERT_TRUE(monitor.waitIdle(10000));
  const std::string shown = monitor.values().get("statPVTD");
  EXPECT_EQ(shown, expected("2002", "pw", true).pvToday);
  // A failed fetch leaves the labels from the previous good fetch. Its single tip must not contain
  // the password.
  ASSERT_TRUE(monitor.start(StatFiguresRequest{{0, "fail", "secret-pw"}}).ok());
  ASSERT_TRUE(monitor.waitIdle(10000));
  EXPECT_EQ(monitor.values().get("statPVTD"), shown);
  ASSERT_EQ(m_ui.tips().size(), 1u);
  EXPECT_EQ(m_ui.tips().front().find("secret-pw"), std::string::npos);
}

// A stop cuts the held statistics request at once: no failure is told and the labels keep
// their figures; the fetch goes through stopping to idle when its worker has ended, refusing a
// start meanwhile.
TEST_F(StatStandinTest, AStopCutsAHeldRequest) {
  // The held service accepts the request and holds its reply until release, so the fetch is still
  // waiting when the stop comes.
  testing::HeldService held;
  StatEndpoints endpoints = m_endpoints;
  endpoints.la51 = held.baseUrl();
  StatMonitor monitor(m_http, endpoints, m_ui, m_folder, m_noSecrets);
  std::mutex mutex;
  std::vector<RunState> states;
  // Starts true, so that if the notifier never sees Stopping, the false expectation below fails.
  bool startedWhileStopping = true;
  // The notifier may run on the worker thread, so states is guarded by the mutex. A start is tried
  // while Stopping to check that it is refused.
  monitor.state().setNotifier([&] {
    const RunState state = monitor.state().get();
    if (state == RunState::Stopping)
      startedWhileStopping = monitor.start(StatFiguresRequest{{1, "2002", "pw"}}).ok();
    std::lock_guard lock(mutex);
    states.push_back(state);
  });

  ASSERT_TRUE(monitor.start(StatFiguresRequest{{0, "1001", "pw"}}).ok());
  ASSERT_TRUE(held.waitHolding(std::chrono::seconds(30)));
  EXPECT_TRUE(monitor.requestStop());
  EXPECT_TRUE(monitor.waitIdle(30000));
  // The held reply has not been released yet, so reaching idle shows that the stop, not a reply,
  // ended the wait.
  EXPECT_TRUE(held.holding()) << "idle came from the stop, not from a reply";
  held.release();
  monitor.shutdown();  // the worker, and its last notice, have ended
  // The notifier is cleared only after shutdown, because the worker may still send a last notice
  // that uses the captured locals.
  monitor.state().setNotifier({});
  EXPECT_FALSE(startedWhileStopping);
  EXPECT_EQ(states, (std::vector<RunState>{RunState::Running, RunState::Stopping, RunState::Idle}));
  // Once idle, there is nothing to stop, so requestStop returns false.
  EXPECT_FALSE(monitor.requestStop());
  EXPECT_TRUE(m_ui.tips().empty());
  // The fetch was cut before any figures came, so the labels keep "-".
  EXPECT_EQ(monitor.values().get("statPVTD"), "-");
}

TEST_F(StatStandinTest, RefusedPasswordSaysSo) {
  StatMonitor monitor(m_http, m_endpoints, m_ui, m_folder, m_noSecrets);
  ASSERT_TRUE(monitor.start(StatFiguresRequest{{0, "1001", "wrong"}}).ok());
  ASSERT_TRUE(monitor.waitIdle(10000));
  // A refused password puts "X" in each figure label and gives the refusal text as each label's
  // reason and as the one tip.
  for (const std::string& name : StatMonitor::figureLabels()) {
    EXPECT_EQ(monitor.values().get(name), "X") << name;
    EXPECT_EQ(monitor.values().reason(name), StatMonitor::passwordRefusedText()) << name;
  }
  EXPECT_EQ(m_ui.tips(), std::vector<std::string>{StatMonitor::passwordRefusedText()});
  // Another site in front: the figures of the one before go.
  monitor.clearFigures();
  EXPECT_EQ(monitor.values().get("statPVTD"), "-");
}

TEST_F(StatStandinTest, CliPrintsTheGridAndFailsOnAFailedSite) {
  const auto commands = stats::cliCommands();
  const std::string dir = m_folder.string();
  StatSites sites(m_folder, m_noSecrets);
  testing::written(sites.save("one", {0, "1001", "pw"}));
  testing::written(sites.save("Two", {1, "2002", "p&q"}));

  // The output is a header line and one tab-separated line per site, in stored order.
  auto result = testing::runCli(commands, {"stats", "--data-dir", dir});
  EXPECT_EQ(result.status, 0) << result.err;
  auto lines = result.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "网站\t今天PV\t昨天PV\t今天UV\t昨天UV\t今天IP\t昨天IP");
  const StatFigures two = expected("2002", "p&q", true);
  EXPECT_EQ(lines[2], "Two\t" + two.pvToday + "\t" + two.pvYesterday + "\t" + two.uvToday + "\t" +
                          two.uvYesterday + "\t" + two.ipToday + "\t" + two.ipYesterday);

  // A site argument matches "Two" regardless of case. With --json, one line is printed per site.
  result = testing::runCli(commands, {"stats", "two", "--json", "--data-dir", dir});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.lines().size(), 1u);
  EXPECT_NE(result.out.find("\"site\":\"Two\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"ip_yesterday\":\"" + two.ipYesterday + "\""), std::string::npos);
  {
    // Each batch's figures are recorded under the site's name.
    const auto reader =
        openRunDatabase(StoreLocation::sqliteFile(m_folder / "Veltor.db"), RunDatabase::Use::Read);
    const auto runs = reader->subjectRuns("Two", "", StatMonitor::figureLabels(), std::nullopt);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].values.at("statPVTD").shown, two.pvToday);
    EXPECT_EQ(runs[1].values.at("statIPYD").shown, two.ipYesterday);
  }

  testing::written(sites.save("broken", {0, "fail", "pw"}));
  result = testing::runCli(commands, {"stats", "--data-dir", dir});
  // Any failed site makes the exit status 1, while the other rows still print.
  EXPECT_EQ(result.status, 1);
  lines = result.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "broken\t获取失败\t获取失败\t获取失败\t获取失败\t获取失败\t获取失败");
  // The failure message on stderr must not contain the password.
  EXPECT_EQ(result.err.find("pw"), std::string::npos);

  // An unknown site name gives exit status 1 and prints nothing on stdout.
  result = testing::runCli(commands, {"stats", "missing", "--data-dir", dir});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.empty());
}

TEST_F(StatStandinTest, CliReadsThePasswordsFromTheSecretStoreAndNeverPrintsThem) {
  const auto commands = stats::cliCommands();
  const std::string dir = m_folder.string();
  testing::MemorySecretStore store;
  StatSites sites(m_folder, store);
  testing::written(sites.save("one", {0, "1001", "pw-one"}));
  testing::written(sites.save("two", {1, "2002", "pw-two"}));
  ASSERT_EQ(store.entries().size(), 2u);

  // The store is passed to the CLI so it can read the passwords that the saves put there.
  auto result = testing::runCli(commands, {"stats", "--data-dir", dir}, {}, &store);
  EXPECT_EQ(result.status, 0) << result.err;
  const StatFigures two = expected("2002", "pw-two", true);
  ASSERT_EQ(result.lines().size(), 3u);
  EXPECT_EQ(result.lines()[2], "two\t" + two.pvToday + "\t" + two.pvYesterday + "\t" + two.uvToday +
                                   "\t" + two.uvYesterday + "\t" + two.ipToday + "\t" +
                                   two.ipYesterday);

  // The store does not answer: those sites are "X" with the reason, nothing is asked, exit 1.
  store.setAnswering(false);
  result = testing::runCli(commands, {"stats", "--json", "--data-dir", dir}, {}, &store);
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.lines().size(), 2u);
  EXPECT_NE(result.lines()[0].find("\"pv_today\":\"X\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("查看密码保存在系统密钥环中"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("'two'"), std::string::npos) << result.err;
  for (const std::string& text : {result.out, result.err}) {
    EXPECT_EQ(text.find("pw-"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace veltor
