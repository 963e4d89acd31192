// The settings dialog without its window: the group rules, its share of Config.ini and the
// reading of a page's keywords tag.

#include "shell/settings_groups.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "shell/meta_keywords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using Groups = std::vector<GroupList::Group>;
using Outcome = GroupList::Outcome;

GroupList threeGroups(std::string_view defaultName = "a") {
  GroupList list;
  list.load({{"a", "a.com"}, {"b", "b.com"}, {"c", "c.com"}}, "Domain", defaultName);
  return list;
}

std::vector<std::string> names(const GroupList& list) {
  std::vector<std::string> out;
  for (const auto& group : list.groups()) out.push_back(group.first);
  return out;
}

// Default names are matched ignoring case, so "B" finds group b at index 1. That group becomes
// both the shown group and the default.
TEST(GroupList, LoadPicksTheDefaultByNameIgnoringCaseAndFallsBackToOneGroup) {
  GroupList list = threeGroups("B");
  EXPECT_EQ(list.current(), 1);
  EXPECT_EQ(list.defaultIndex(), 1);

  // A default name that matches no group leaves current and default at -1. Saving then falls back
  // to the first group's name.
  GroupList unnamed = threeGroups("nowhere");
  EXPECT_EQ(unnamed.current(), -1);
  EXPECT_EQ(unnamed.defaultIndex(), -1);
  EXPECT_EQ(unnamed.defaultName(), "a");  // saved as the first group

  GroupList empty;
  // With nothing to load, the list still holds one group, named by the fallback, with an empty
  // value. That group is shown, so the list is never empty.
  empty.load({}, "Domain", "Domain");
  EXPECT_EQ(names(empty), (std::vector<std::string>{"Domain"}));
  EXPECT_EQ(empty.value(0), "");
  EXPECT_EQ(empty.current(), 0);
}

TEST(GroupList, SelectStoresTheShownTextIntoTheGroupItLeaves) {
  GroupList list = threeGroups();
  // Select writes the shown text into the group being left, which is group 0, and returns the
  // value of the group now shown. Here that is c's "c.com".
  EXPECT_EQ(list.select(2, "edited.com"), "c.com");
  EXPECT_EQ(list.value(0), "edited.com");
  EXPECT_EQ(list.current(), 2);
}

TEST(GroupList, DeleteShowsTheGroupBeforeOrTheNewFirst) {
  struct Case {
    int removed;
    std::vector<std::string> left;
    int shown;
  };
  // Each case is the removed index, the names left and the index then shown. Removing 0 shows the
  // new first group. Removing 1 shows a, the group before. Removing 2 shows b at 1.
  const Case cases[] = {{0, {"b", "c"}, 0}, {1, {"a", "c"}, 0}, {2, {"a", "b"}, 1}};
  for (const Case& c : cases) {
    GroupList list = threeGroups();
    // Passing the group's own value back makes the select change only which group is shown.
    list.select(c.removed, list.value(static_cast<std::size_t>(c.removed)));
    ASSERT_TRUE(list.removeCurrent());
    EXPECT_EQ(names(list), c.left) << c.removed;
    EXPECT_EQ(list.current(), c.shown) << c.removed;
  }
  // The shown value is the surviving group's own: deleting the first shows b's domains.
  GroupList list = threeGroups();
  list.removeCurrent();
  EXPECT_EQ(list.value(static_cast<std::size_t>(list.current())), "b.com");
}

TEST(GroupList, DeletingTheDefaultMakesTheFirstRemainingTheDefault) {
  // Default b is also the shown group, so removeCurrent deletes the default. The first remaining
  // group, a, takes its place.
  GroupList list = threeGroups("b");
  ASSERT_TRUE(list.removeCurrent());
  EXPECT_EQ(list.defaultName(), "a");

  // A default after the deleted group keeps pointing at the same group.
  GroupList later = threeGroups("c");
  // After a is removed, c moves from index 2 to 1, yet the default is still found under the name
  // c.
  later.select(0, "a.com");
  later.removeCurrent();
  EXPECT_EQ(later.defaultName(), "c");
}

TEST(GroupList, TheOnlyGroupIsNotDeleted) {
  GroupList list;
  list.load({{"solo", "x.com"}}, "Domain", "solo");
  EXPECT_FALSE(list.removeCurrent());
  EXPECT_EQ(list.size(), 1u);
}

TEST(GroupList, RenameAndAddRefuseTakenNames) {
  GroupList list = threeGroups();
  // Renaming a group to its own name or to nothing is Unchanged. "C" clashes with c because names
  // compare ignoring case.
  EXPECT_EQ(list.rename("a"), Outcome::Unchanged);  // its own name
  EXPECT_EQ(list.rename(""), Outcome::Unchanged);
  EXPECT_EQ(list.rename("b"), Outcome::Exists);
  EXPECT_EQ(list.rename("C"), Outcome::Exists);  // one key in Config.ini
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c"}));

  // Rename keeps the group's value and its place, and a renamed default stays the default under
  // the new name.
  EXPECT_EQ(list.rename("z"), Outcome::Done);
  EXPECT_EQ(list.name(0), "z");
  EXPECT_EQ(list.value(0), "a.com");
  EXPECT_EQ(list.defaultName(), "z");

  // A refused add stores none of the given text. The later EXPECT on value(0) shows a.com
  // untouched.
  EXPECT_EQ(list.add("", "ignored"), Outcome::Unchanged);
  EXPECT_EQ(list.add("B", "ignored"), Outcome::Exists);
  EXPECT_EQ(list.value(0), "a.com");
  // A successful add first stores the text into the shown group. It then appends an empty group at
  // the end and shows it.
  EXPECT_EQ(list.add("d", "typed.com"), Outcome::Done);
  EXPECT_EQ(list.value(0), "typed.com");  // the text boxes went to the group shown before
  EXPECT_EQ(list.current(), 3);
  EXPECT_EQ(list.value(3), "");
}

class DialogSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named from the process id and the test name, so parallel runs and separate
    // tests never share a Config.ini. Clearing it first removes leftovers from an earlier crash.
    m_dir = fs::temp_directory_path() /
            ("settings_groups_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void writeConfig(const std::string& text) {
    // Binary mode writes the "\r\n" line ends exactly as given.
    std::ofstream(m_dir / "Config.ini", std::ios::binary) << text;
  }
  IniFile ini() const { return IniFile(m_dir / "Config.ini"); }

  fs::path m_dir;
};

TEST_F(DialogSettingsTest, NoConfigFileGivesNothing) {
  EXPECT_FALSE(DialogSettings::read(ini()).has_value());
}

TEST_F(DialogSettingsTest, NoGroupSectionsSaveTheFallbackGroups) {
  // With no group sections, read still succeeds and supplies the fallback groups and a batch pause
  // of "200".
  writeConfig("[Default]\r\nVersion=2.8.4\r\n");
  std::optional<DialogSettings> settings = DialogSettings::read(ini());
  ASSERT_TRUE(settings);
  EXPECT_EQ(names(settings->sites), (std::vector<std::string>{"Domain"}));
  EXPECT_EQ(names(settings->keywords), (std::vector<std::string>{gbk("默认")}));
  EXPECT_EQ(settings->batchSpeed, "200");
  // Committing two empty keyword lists stores a value that saves as "|".
  settings->keywords.commit(keywordGroupValue({}, {}));

  IniFile file = ini();
  // Save returns nothing on success and returns a WriteRefused when a write fails.
  ASSERT_FALSE(settings->save(file));
  EXPECT_EQ(file.readSections(),
            (std::vector<std::string>{"Default", "Domain", "Keyword", "Indexed"}));
  EXPECT_TRUE(file.valueExists("Domain", "Domain"));
  // The "?" fallback proves the key exists and was written with an empty value.
  EXPECT_EQ(file.readString("Domain", "Domain", "?"), "");
  EXPECT_EQ(file.readString("Default", "Domain", ""), "Domain");
  EXPECT_EQ(file.readString("Keyword", gbk("默认"), ""), "|");
  EXPECT_EQ(file.readString("Default", "Keyword", ""), gbk("默认"));
  EXPECT_EQ(file.readString("Default", "Version", ""), "2.8.4");
  EXPECT_EQ(file.readString("Indexed", "BSpeed", ""), "200");
}

TEST_F(DialogSettingsTest, SaveReplacesTheGroupSectionsAndKeepsOtherKeys) {
  writeConfig(
      "[Default]\r\nDomain=old\r\n[Domain]\r\nold=x.com\r\ngone=y.com\r\n[Indexed]\r\n"
      "isslSave_Checked=1\r\nSe_Alexa=0\r\nBSpeed=750\r\n");
  std::optional<DialogSettings> settings = DialogSettings::read(ini());
  ASSERT_TRUE(settings);
  // Se_Alexa=0 clears engine 7. Engine 0 has no key here and reads as on.
  EXPECT_FALSE(settings->engines[7]);
  EXPECT_TRUE(settings->engines[0]);
  EXPECT_EQ(settings->batchSpeed, "750");
  EXPECT_EQ(settings->sites.current(), 0);

  // Select stores "x.com,z.com" into old and shows gone, so removeCurrent then deletes gone.
  settings->sites.select(1, "x.com,z.com");
  ASSERT_TRUE(settings->sites.removeCurrent());  // "gone"
  settings->batchSpeed.clear();
  settings->engines = {false, false, false, false, false, false, false, true};
  IniFile file = ini();
  ASSERT_FALSE(settings->save(file));

  // Save replaces the Domain section whole, so gone's key is absent rather than left behind.
  EXPECT_EQ(file.readSection("Domain"), (std::vector<std::string>{"old"}));
  EXPECT_EQ(file.readString("Domain", "old", ""), "x.com,z.com");
  EXPECT_EQ(file.readString("Default", "Domain", ""), "old");
  EXPECT_EQ(file.readString("Indexed", "BSpeed", ""), "200");  // an empty pause
  EXPECT_TRUE(file.readBool("Indexed", "isslSave_Checked", false));
  EXPECT_EQ(file.readString("Indexed", "Se_Baidu", ""), "0");
  EXPECT_EQ(file.readString("Indexed", "Se_Alexa", ""), "1");
  // Reading the saved file back gives Se_Baidu=0 as engine 0 off.
  EXPECT_FALSE(DialogSettings::read(file)->engines[0]);
}

TEST_F(DialogSettingsTest, RefusedWriteNamesTheFile) {
  // Read still returns settings here. Save then reports the path and the reason for the failure.
  fs::create_directory(m_dir / "Config.ini");  // not a file: every write is refused
  std::optional<DialogSettings> settings = DialogSettings::read(ini());
  ASSERT_TRUE(settings);
  IniFile file = ini();
  const std::optional<WriteRefused> refused = settings->save(file);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(),
            "Unable to write to " + (m_dir / "Config.ini").string() + ": 路径是一个文件夹");
}

TEST(MetaKeywords, ReadsTheFirstKeywordsTagAsCommaText) {
  struct Case {
    const char* page;  // UTF-8
    std::vector<std::string> keywords;
  };
  // Items split on ASCII commas only, and empty items stay. A full-width comma stays inside an
  // item. Without an ASCII comma inside a quoted value, spaces split items too.
  const Case cases[] = {
      {"<head>\n<meta name=\"description\" content=\"x y\">\n"
       "<meta name=\"keywords\" content=\"站长工具,SEO查询, 网站收录,,PR值，Alexa排名\" />\n",
       {"站长工具", "SEO查询", "网站收录", "", "PR值，Alexa排名"}},
      {"<META NAME=\"KeyWords\" CONTENT=\"seo tools,site rank\">",
       {"seo", "tools", "site", "rank"}},
      {"<meta name=keywords content=a,b,>", {"a", "b", ""}},
      {"<meta name=\"keywords\" content=\"\">", {}},
      // The tag's own words and signs go wherever they stand, also inside the keywords.
      {"<meta name=\"keywords\" content=\"seo/sem, metadata\">", {"seosem", "data"}},
      // The first match wins, even a tag that only mentions the word.
      {"<a href=\"/keywords/\">list</a>\n<meta name=\"keywords\" content=\"late\">", {"a", "href"}},
  };
  for (const Case& c : cases) {
    // The page goes in as wide text. The expected items are converted to the narrow charset that
    // the results use.
    const std::optional<std::vector<std::string>> got = MetaKeywords(utf8ToWide(c.page));
    ASSERT_TRUE(got) << c.page;
    std::vector<std::string> expected;
    for (const std::string& item : c.keywords) expected.push_back(utf8ToNarrow(item));
    EXPECT_EQ(*got, expected) << c.page;
  }
}

TEST(MetaKeywords, NoTagMeansNoKeywords) {
  // An empty page has no tag.
  EXPECT_FALSE(MetaKeywords(u""));
  // The tag must lie on one line.
  EXPECT_FALSE(
      MetaKeywords(u"<html><head><title>Home</title></head>\n"
                   u"<meta name=\"keywords\"\ncontent=\"split over lines\">"));
}

TEST(MetaKeywords, AddressNeedsMoreThanTheScheme) {
  // Surrounding whitespace is trimmed. An address must carry a scheme followed by at least one
  // more character.
  EXPECT_FALSE(keywordPageAddress("http://"));
  EXPECT_FALSE(keywordPageAddress("  http://  "));
  EXPECT_FALSE(keywordPageAddress("a.cn"));
  EXPECT_EQ(keywordPageAddress(" http://a \t"), std::optional<std::string>("http://a"));
}

}  // namespace
}  // namespace veltor
