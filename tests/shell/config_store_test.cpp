// Config.ini: first start, the defaults of every table, number and switch parsing, the default
// groups, the save at close, and the start housekeeping of the history file.

#include "config/config_store.h"
#include "config/app_version.h"
#include "config/config_layout.h"
#include "links/link_keys.h"
#include "mining/mining_keys.h"
#include "pagerank/pagerank_keys.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "rank/rank_keys.h"
#include "sitequery/site_keys.h"
#include "stats/stat_keys.h"
#include "written.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The keys the program's features declare, in the order of their list.
const ConfigKeys kFeatureKeys[] = {kSiteQueryKeys, kRankKeys,   kLinkKeys,
                                   kPageRankKeys,  kMiningKeys, kStatKeys};

// Every key of the program: the frame's, then the features'.
std::vector<const ConfigEntry*> programKeys() {
  // The frame's keys come first, then each feature group in kFeatureKeys order.
  // MissingKeysGiveTheDefaultsOfEveryTable compares the count of this list with kExpectedDefaults,
  // so a key added to the layout without a row there fails that test.
  std::vector<const ConfigEntry*> keys(frameConfigKeys().begin(), frameConfigKeys().end());
  for (ConfigKeys group : kFeatureKeys) keys.insert(keys.end(), group.begin(), group.end());
  return keys;
}

// The save order comes from saveAtCloseOrder over the same feature groups.
// SaveAtCloseWritesTheListedKeysInOrder pins the exact sequence, which differs from the table
// order; in Digword, for example, keyin is written before filter.
std::vector<const ConfigEntry*> programSaveOrder() { return saveAtCloseOrder(kFeatureKeys); }

// Each test gets its own fresh temporary folder, which is removed afterwards.
class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, hence the writable std::string buffer. A null
    // return means no folder was made, and the test stops there.
    std::string pattern = (fs::temp_directory_path() / "config_store_test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // Binary mode writes the \r\n line ends of the test texts exactly as given, with no newline
  // translation.
  void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  // Returns the whole file byte for byte, so tests can compare exact text, CRLF line ends
  // included.
  std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  fs::path configPath() const { return m_dir / "Config.ini"; }

  fs::path m_dir;
};

TEST_F(ConfigStoreTest, FirstStartWritesOnlyTheVersion) {
  // ensureExists returns an empty optional on success and a refusal when the write fails; see
  // RefusedWritesComeBackWithThePath.
  ConfigStore store(m_dir, "2.8.4");
  ASSERT_FALSE(fs::exists(configPath()));
  EXPECT_FALSE(store.ensureExists().has_value());
  EXPECT_EQ(readFile(configPath()), "[Default]\r\nVersion=2.8.4\r\n");

  // Reading does not write, and a second check leaves the existing file alone.
  const LoadedSettings settings = store.read();
  // The file already exists, so this second call must leave it as it is; the contents are compared
  // again to prove it.
  EXPECT_FALSE(store.ensureExists().has_value());
  EXPECT_EQ(readFile(configPath()), "[Default]\r\nVersion=2.8.4\r\n");
  // A file holding only Version reads as the table defaults: isslSave is off, DigSpeed is "188",
  // each engine switch is on and BSpeed is 200.
  EXPECT_FALSE(settings.values.flag(SiteQueryKeys::IsslSave));
  EXPECT_EQ(settings.values.text(MiningKeys::DigSpeed), "188");
  for (const ConfigEntry* key : kEngineSwitchKeys) EXPECT_TRUE(settings.values.flag(*key));
  EXPECT_EQ(settings.values.number(ConfigKey::BSpeed), 200);
  // There is no Domain or Keyword group, so all three lists are empty.
  EXPECT_THAT(settings.domains, IsEmpty());
  EXPECT_THAT(settings.keywordDomains, IsEmpty());
  EXPECT_THAT(settings.keywords, IsEmpty());
}

// The tables of Config.ini, written out independently of the layout in code.
struct ExpectedDefault {
  // Section and key are matched exactly against the layout's entries.
  const char* section;
  const char* key;
  const char* value;  // UTF-8 text, the decimal integer, or "1"/"0"; nullptr: no fixed default
};

// The rows follow the file's tables. A nullptr value marks a key whose default kind must not be
// Fixed and which has no value when it is missing, as MissingKeysGiveTheDefaultsOfEveryTable
// checks for FTop and FLeft.
const ExpectedDefault kExpectedDefaults[] = {
    {"Default", "Version", nullptr},
    {"Default", "Domain", "Domain"},
    {"Default", "Keyword", "默认"},
    {"Default", "MyStat", ""},
    {"Default", "Close_Mode", "0"},
    {"Default", "Close_Mode_Rem", "0"},
    {"Indexed", "isslSave_Checked", "0"},
    {"Indexed", "Se_Baidu", "1"},
    {"Indexed", "Se_Google", "1"},
    {"Indexed", "Se_Yahoo", "1"},
    {"Indexed", "Se_Sogou", "1"},
    {"Indexed", "Se_Soso", "1"},
    {"Indexed", "Se_Bing", "1"},
    {"Indexed", "Se_Youdao", "1"},
    {"Indexed", "Se_Alexa", "1"},
    {"Indexed", "BSpeed", "200"},
    {"KeywordRank", "kwp_bd_Checked", "1"},
    {"KeywordRank", "kwp_gg_Checked", "1"},
    {"KeywordRank", "kwp_yh_Checked", "0"},
    {"KeywordRank", "kwp_sg_Checked", "0"},
    {"KeywordRank", "kwp_ss_Checked", "0"},
    {"KeywordRank", "kwp_by_Checked", "0"},
    {"KeywordRank", "kwp_yd_Checked", "0"},
    {"PageRank", "truth_Checked", "0"},
    {"Digword", "filter_Checked", "0"},
    {"Digword", "keyin_Checked", "0"},
    {"Digword", "keyin2_Checked", "0"},
    {"Digword", "sbd_Checked", "1"},
    {"Digword", "sgg_Checked", "0"},
    {"Digword", "ssg_Checked", "0"},
    {"Digword", "sss_Checked", "0"},
    {"Digword", "stb_Checked", "0"},
    {"Digword", "speed", "188"},
    {"LinkCheck", "baidu_Checked", "1"},
    {"LinkCheck", "baidukey_Checked", "1"},
    {"LinkCheck", "google_Checked", "1"},
    {"LinkCheck", "pagerank_Checked", "1"},
    {"LinkCheck", "alexa_Checked", "1"},
    {"StatMon", "Run", "1"},
    {"StatMon", "Interval", "2"},
    {"StatMon", "FTop", nullptr},
    {"StatMon", "FLeft", nullptr},
};

// Renders a value the way the table writes it: Text is converted from the narrow encoding to
// UTF-8, Integer becomes decimal and Bool becomes "1" or "0". BSpeed gives "200" and Se_Baidu
// gives "1". The final return is reached only for a type outside the three cases.
std::string shownValue(const ConfigValues& values, const ConfigEntry& entry) {
  switch (entry.type) {
    case ConfigType::Text:
      return narrowToUtf8(values.text(entry));
    case ConfigType::Integer:
      return std::to_string(values.number(entry));
    case ConfigType::Bool:
      return values.flag(entry) ? "1" : "0";
  }
  return {};
}

TEST_F(ConfigStoreTest, MissingKeysGiveTheDefaultsOfEveryTable) {
  // An unrelated key keeps the file from being empty; every key of the tables is missing.
  writeFile(configPath(), "[Default]\r\nVersion=1.0.0\r\n[Other]\r\nx=1\r\n");
  // Reads through ConfigValues::read on an IniFile rather than through ConfigStore, so the
  // defaults come from the layout alone.
  const ConfigValues values = ConfigValues::read(IniFile(configPath()));
  const std::vector<const ConfigEntry*> layout = programKeys();
  // With equal sizes, and each expected row found in the layout below, every layout key is covered
  // by exactly the table.
  ASSERT_EQ(layout.size(), std::size(kExpectedDefaults));
  for (const ExpectedDefault& expected : kExpectedDefaults) {
    SCOPED_TRACE(std::string(expected.section) + "/" + expected.key);
    const ConfigEntry* entry = nullptr;
    // A linear search by exact section and key; if two entries matched, the last one would win.
    for (const ConfigEntry* candidate : layout) {
      if (candidate->section == expected.section && candidate->key == expected.key)
        entry = candidate;
    }
    ASSERT_NE(entry, nullptr);
    // A key without a fixed default is only checked for its default kind.
    if (expected.value == nullptr) {
      EXPECT_NE(entry->defaultKind, ConfigDefault::Fixed);
      continue;
    }
    // A missing key with a fixed default still reports has() as true, because the default counts
    // as a value.
    EXPECT_TRUE(values.has(*entry));
    EXPECT_EQ(shownValue(values, *entry), expected.value);
  }
  // Version is present in the file, so it reads back as written.
  EXPECT_EQ(values.text(ConfigKey::Version), "1.0.0");
  EXPECT_FALSE(values.has(StatKeys::FTop));
  EXPECT_FALSE(values.has(StatKeys::FLeft));
}

TEST_F(ConfigStoreTest, NumbersAndSwitchesFollowTheIniRules) {
  struct Case {
    const char* bspeed;
    long long interval;
    const char* google;
    bool googleOn;
  };
  // Worked rules: "abc" and "12ms" fall back to 200, "0x10" and "$10" read as hex 16, and " 75 "
  // is trimmed to 75. For the switch, "0" and "0x0" are off, while "2", "-1", "x" and the empty
  // value are on.
  const Case cases[] = {
      {"abc", 200, "2", true},  {"0x10", 16, "0", false}, {"$10", 16, "", true},
      {"350", 350, "-1", true}, {"12ms", 200, "x", true}, {" 75 ", 75, "0x0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("BSpeed=") + c.bspeed + " Se_Google=" + c.google);
    writeFile(configPath(), std::string("[Indexed]\r\nBSpeed=") + c.bspeed +
                                "\r\nSe_Google=" + c.google + "\r\n");
    // A new store and a new read in each iteration, so each case sees only the file just written.
    const LoadedSettings settings = ConfigStore(m_dir, "2.8.4").read();
    EXPECT_EQ(settings.values.number(ConfigKey::BSpeed), c.interval);
    EXPECT_EQ(settings.values.flag(ConfigKey::SeGoogle), c.googleOn);
    // Se_Baidu is absent in every case and keeps its default, on.
    EXPECT_TRUE(settings.values.flag(ConfigKey::SeBaidu));
  }
}

// Values are the file as it was read, found as IniFile finds them: names without regard to case,
// the first of a repeated section or key; a later change of the file does not reach them.
TEST_F(ConfigStoreTest, ValuesAreTheFileAsItWasRead) {
  // The file has a lowercase [indexed] section with two spellings of se_google, a [Digword]
  // section followed by [DIGWORD], and an FLeft that is not a number.
  writeFile(configPath(),
            "[indexed]\r\nse_google=0\r\nSe_Google=1\r\n[Digword]\r\nspeed=300\r\n"
            "[DIGWORD]\r\nspeed=400\r\n[StatMon]\r\nFTop=12\r\nFLeft=x\r\n");
  const ConfigValues values = ConfigStore(m_dir, "2.8.4").read().values;
  // The file is rewritten after the read, to show that the values already read do not follow it.
  writeFile(configPath(), "[Indexed]\r\nSe_Google=1\r\n[Digword]\r\nspeed=500\r\n");
  // se_google=0 comes first, so Google is off although the later Se_Google is 1.
  EXPECT_FALSE(values.flag(ConfigKey::SeGoogle));
  // The first Digword section wins: 300, not 400 and not the 500 written after the read.
  EXPECT_EQ(values.text(MiningKeys::DigSpeed), "300");
  EXPECT_EQ(values.number(StatKeys::FTop), 12);
  // A place that is no number is no place.
  EXPECT_FALSE(values.has(StatKeys::FLeft));
  // This file has no Version key, so has() is false for it.
  EXPECT_FALSE(values.has(ConfigKey::Version));
}

TEST_F(ConfigStoreTest, DefaultGroupsFillTheDomainListAndKeywordMemos) {
  struct Case {
    const char* keywordValue;  // nullptr: the group is missing
    std::vector<std::string> domains;
    std::vector<std::string> keywords;
  };
  // The Keyword value splits at its first "|". Before it are comma-separated domains and after it
  // are keywords; with no "|", everything is keywords. Quotes are stripped, and "a.com|b|c" shows
  // that only the first "|" splits. A missing group leaves both lists empty.
  const Case cases[] = {
      {"a.com,b.com|seo,\"long tail\"", {"a.com", "b.com"}, {"seo", "long tail"}},
      {"seo,tools", {}, {"seo", "tools"}},
      {"|only,words", {}, {"only", "words"}},
      {"x.com|", {"x.com"}, {}},
      {"a.com|b|c", {"a.com"}, {"b|c"}},
      {nullptr, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywordValue ? c.keywordValue : "(missing)");
    // [Default] names the Domain group "My Sites" and the Keyword group 主站, in GBK. The [Domain]
    // section stores the key as "my sites", so the group lookup must ignore case.
    std::string content = "[Default]\r\nDomain=My Sites\r\nKeyword=" + gbk("主站") +
                          "\r\n[Domain]\r\n" +
                          "my sites=example.com,\"with space.com\",test.cn\r\n[Keyword]\r\n";
    // Only the Keyword entry changes between cases; the Domain group is identical each time, so
    // settings.domains is always the same three items.
    if (c.keywordValue) content += gbk("主站") + "=" + c.keywordValue + "\r\n";
    writeFile(configPath(), content);
    const LoadedSettings settings = ConfigStore(m_dir, "2.8.4").read();
    // The group named "My Sites" is stored as "my sites": one key.
    EXPECT_THAT(settings.domains, ElementsAre("example.com", "with space.com", "test.cn"));
    EXPECT_EQ(settings.keywordDomains, c.domains);
    EXPECT_EQ(settings.keywords, c.keywords);
  }
}

TEST_F(ConfigStoreTest, GroupNamesDifferingInCaseAreOneKey) {
  IniFile ini(configPath());
  // Writing the same key under differently cased section and key names updates one entry. The
  // section keeps its first spelling, "Sites", and holds the value of the second write.
  testing::written(ini.writeString("Domain", "Sites", "a.com"));
  testing::written(ini.writeString("domain", "SITES", "b.com,c.com"));
  EXPECT_THAT(ini.readSection("Domain"), ElementsAre("Sites"));
  // The Default Domain value, in yet another case, still finds that group.
  testing::written(ini.writeString("Default", "Domain", "sItEs"));
  EXPECT_THAT(ConfigStore(m_dir, "2.8.4").read().domains, ElementsAre("b.com", "c.com"));
}

TEST_F(ConfigStoreTest, SaveAtCloseWritesTheListedKeysInOrder) {
  ConfigStore store(m_dir, "2.8.4");
  // The save starts from a file that holds only Version.
  ASSERT_FALSE(store.ensureExists().has_value());
  ConfigValues values = store.read().values;
  values.setFlag(SiteQueryKeys::IsslSave, true);
  values.setFlag(RankKeys::KwpYd, true);
  values.setFlag(MiningKeys::DigFilter, true);
  values.setText(MiningKeys::DigSpeed, "300");
  values.setText(StatKeys::MyStat, gbk("我的站"));
  values.setNumber(StatKeys::FTop, 700);
  values.setNumber(StatKeys::FLeft, 1100);
  // Keys written by their features are not part of the save at close.
  values.setFlag(ConfigKey::SeBing, false);
  values.setNumber(ConfigKey::BSpeed, 999);
  // An empty optional means the save succeeded.
  ASSERT_FALSE(store.saveAtClose(values, programSaveOrder()).has_value());

  // New sections go to the end of the file after a blank line.
  const std::string expected =
      "[Default]\r\nVersion=2.8.4\r\nMyStat=" + gbk("我的站") +
      "\r\n"
      "\r\n[Indexed]\r\nisslSave_Checked=1\r\n"
      "\r\n[KeywordRank]\r\nkwp_bd_Checked=1\r\nkwp_gg_Checked=1\r\nkwp_yh_Checked=0\r\n"
      "kwp_sg_Checked=0\r\nkwp_ss_Checked=0\r\nkwp_by_Checked=0\r\nkwp_yd_Checked=1\r\n"
      "\r\n[PageRank]\r\ntruth_Checked=0\r\n"
      "\r\n[Digword]\r\nkeyin_Checked=0\r\nkeyin2_Checked=0\r\nsbd_Checked=1\r\n"
      "sgg_Checked=0\r\nsss_Checked=0\r\nssg_Checked=0\r\nstb_Checked=0\r\n"
      "filter_Checked=1\r\nspeed=300\r\n"
      "\r\n[LinkCheck]\r\nbaidu_Checked=1\r\nbaidukey_Checked=1\r\ngoogle_Checked=1\r\n"
      "pagerank_Checked=1\r\nalexa_Checked=1\r\n"
      "\r\n[StatMon]\r\nFTop=700\r\nFLeft=1100\r\n";
  // MyStat is appended to the existing [Default] section. The new sections follow in save order,
  // each after a blank line, and unchanged defaults such as kwp_bd_Checked=1 are written too.
  // Se_Bing and BSpeed do not appear.
  EXPECT_EQ(readFile(configPath()), expected);
}

TEST_F(ConfigStoreTest, SaveAtCloseKeepsEveryOtherValueAndReplacesInPlace) {
  // The existing values differ from the defaults: BSpeed is in hex, there is an unrelated [MyStat]
  // section, and FLeft is present without FTop.
  const std::string before =
      "[Default]\r\nVersion=2.0.1\r\nDomain=G\r\nClose_Mode=1\r\n"
      "[Domain]\r\nG=a.com,b.com\r\n"
      "[Indexed]\r\nSe_Bing=0\r\nBSpeed=0x20\r\nisslSave_Checked=1\r\n"
      "[MyStat]\r\nsite=scrambled\r\n"
      "[StatMon]\r\nRun=0\r\nFLeft=12\r\n";
  writeFile(configPath(), before);
  ConfigStore store(m_dir, "2.8.4");
  const ConfigValues values = store.read().values;
  EXPECT_FALSE(values.has(StatKeys::FTop));
  // Values read unchanged are saved straight back.
  ASSERT_FALSE(store.saveAtClose(values, programSaveOrder()).has_value());

  IniFile ini(configPath());
  // Only Version changes, to the store's version. BSpeed keeps its text "0x20" because it is not
  // in the save order, and the other listed keys are written back with the values read.
  EXPECT_EQ(ini.readString("Default", "Version", ""), "2.8.4");
  EXPECT_EQ(ini.readString("Default", "Close_Mode", ""), "1");
  EXPECT_EQ(ini.readString("Domain", "G", ""), "a.com,b.com");
  EXPECT_EQ(ini.readString("Indexed", "Se_Bing", ""), "0");
  EXPECT_EQ(ini.readString("Indexed", "BSpeed", ""), "0x20");
  EXPECT_EQ(ini.readString("Indexed", "isslSave_Checked", ""), "1");
  EXPECT_EQ(ini.readString("MyStat", "site", ""), "scrambled");
  EXPECT_EQ(ini.readString("StatMon", "Run", ""), "0");
  EXPECT_EQ(ini.readString("StatMon", "FLeft", ""), "12");
  // No place was known for FTop, so none was invented.
  EXPECT_FALSE(ini.valueExists("StatMon", "FTop"));
  // Replacing in place keeps the keys of Indexed in their original order, with nothing moved to
  // the end.
  EXPECT_THAT(ini.readSection("Indexed"), ElementsAre("Se_Bing", "BSpeed", "isslSave_Checked"));
}

TEST_F(ConfigStoreTest, RefusedWritesComeBackWithThePath) {
  const fs::path missing = m_dir / "gone";
  // The folder does not exist, so every write to Config.ini inside it fails.
  ConfigStore store(missing, "2.8.4");
  const auto refused = store.ensureExists();
  ASSERT_TRUE(refused.has_value());
  // The refusal message names the full file path, followed by the reason.
  EXPECT_EQ(refused->message(),
            "Unable to write to " + (missing / "Config.ini").string() + ": 文件夹不存在");
  // Called with default ConfigValues and no order argument; the refusal carries the file's path.
  const auto refusedSave = store.saveAtClose(ConfigValues());
  ASSERT_TRUE(refusedSave.has_value());
  EXPECT_EQ(refusedSave->path, missing / "Config.ini");
}

TEST_F(ConfigStoreTest, OldHistoryMovesOnlyWhenTheNewNameIsFree) {
  const fs::path txt = m_dir / "History.txt";
  const fs::path dat = m_dir / "History.dat";

  // History.txt alone: it is moved to History.dat with its content.
  writeFile(txt, "[old.com]\r\n");
  moveOldHistory(m_dir);
  EXPECT_FALSE(fs::exists(txt));
  EXPECT_EQ(readFile(dat), "[old.com]\r\n");

  // Both names exist, so nothing moves and neither file changes.
  writeFile(txt, "[older.com]\r\n");
  moveOldHistory(m_dir);
  EXPECT_EQ(readFile(txt), "[older.com]\r\n");
  EXPECT_EQ(readFile(dat), "[old.com]\r\n");

  // Without History.txt the call does nothing, and History.dat stays as it was.
  fs::remove(txt);
  moveOldHistory(m_dir);
  EXPECT_FALSE(fs::exists(txt));
  EXPECT_EQ(readFile(dat), "[old.com]\r\n");
}

TEST(AppVersionTest, VersionTextIsMajorMinorRelease) {
  const std::pair<const char*, const char*> cases[] = {
      {"2.8.4.0", "2.8.4"},   {"2.8.4.17", "2.8.4"},      {"10.0.65535.1", "10.0.65535"},
      {"", "0.0.0.0"},        {"2.8.4", "0.0.0.0"},       {"2.8.4.0.1", "0.0.0.0"},
      {"2.x.4.0", "0.0.0.0"}, {"2.8.65536.0", "0.0.0.0"},
  };
  for (const auto& [file, text] : cases) EXPECT_EQ(versionText(file), text) << file;
  EXPECT_EQ(AppVersion(), "2.8.4");
}

TEST(AppVersionTest, MakerPagesCarryTheVersion) {
  // Each address is the base, then the page's path, then ?ver= with the given version.
  const MakerPages pages("http://127.0.0.1:18724", "2.8.4");
  EXPECT_EQ(pages.toolbox(), "http://127.0.0.1:18724/app/toolbox/?ver=2.8.4");
  EXPECT_EQ(pages.update(), "http://127.0.0.1:18724/app/update/?ver=2.8.4");
  EXPECT_EQ(pages.feedback(), "http://127.0.0.1:18724/soft/feedback/?ver=2.8.4");
  EXPECT_EQ(pages.homePage(), "http://127.0.0.1:18724/?ver=2.8.4");
  EXPECT_EQ(pages.topBanner(), "http://127.0.0.1:18724/app/banner/?ver=2.8.4");
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// Config.ini holds the statistics view passwords: a new one is its owner's alone.
TEST_F(ConfigStoreTest, ANewConfigFileIsReadableByItsOwnerAlone) {
  ConfigStore store(m_dir, "2.8.4");
  ASSERT_FALSE(store.ensureExists().has_value());
  // Only the owner's read and write bits are set; group and others get nothing.
  EXPECT_EQ(fs::status(m_dir / "Config.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace veltor
