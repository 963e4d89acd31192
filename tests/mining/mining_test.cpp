#include "figures.h"
#include "mining/keyword_miner.h"
#include "mining/mining_files.h"
#include "mining/mining_list.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/regexp.h"
#include "platform/request_log.h"
#include "recording_ui.h"
#include "services/service_hosts.h"
#include "standin_server.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using standin::Service;

std::tm fixedDay() {
  std::tm day{};
  day.tm_year = 2024 - 1900;
  day.tm_mon = 2;  // March
  day.tm_mday = 7;
  return day;
}

// The lines of a result file, without their CR LF ends.
std::vector<std::string> fileLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(MiningFileName, BuildsSafeNamesFromTypedWords) {
  struct Case {
    std::string keyword;
    std::string supplement;
    std::size_t lines;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"seo", "", 1, "seo-240307-1.txt"},
      {"seo", "abc", 99999, "seo+abc-240307-1.txt"},
      {"seo", "abc", 100000, "seo+abc-240307-2.txt"},
      {gbk("长尾词"), "", 250000, "长尾词-240307-3.txt"},
      {"../../etc/passwd", "", 1, "______etc_passwd-240307-1.txt"},
      {"..", "a/b", 1, "__+a_b-240307-1.txt"},
      {"a\\b:c*d?e\"f<g>h|i", "", 1, "a_b_c_d_e_f_g_h_i-240307-1.txt"},
      {std::string("x\ty\x01z\x7f\0", 7), "", 1, "x_y_z__-240307-1.txt"},
      {".hidden", "", 1, "_hidden-240307-1.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MiningFileName(c.keyword, c.supplement, fixedDay(), c.lines), c.name) << c.keyword;

  // A word longer than a file name may be is shortened on a character boundary.
  std::string longWord;
  for (int i = 0; i < 200; ++i) longWord += gbk("词");
  const std::string name = MiningFileName(longWord, "", fixedDay(), 1);
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with("-240307-1.txt"));
  EXPECT_EQ(narrowToUtf8(utf8ToNarrow(name)), name);  // still whole UTF-8 characters
}

TEST(MiningList, FilterAppliesItsThreeTestsInOrder) {
  struct Case {
    MiningFilter filter;
    std::string phrase;
    bool appended;
  };
  const std::string kw = "Seo";
  const auto filter = [&](bool key, bool sup, bool dup) {
    return MiningFilter{kw, gbk("工具"), key, sup, dup, 0};
  };
  const std::vector<Case> cases = {
      {filter(false, false, true), "Seo", false},                 // the source keyword itself
      {filter(false, false, true), "SEO", false},                 // same but for letter case
      {filter(false, false, true), "seo 2", false},               // an earlier line in other case
      {filter(false, false, false), "Seo", true},                 // duplicates kept when off
      {filter(true, false, false), "SEO " + gbk("工具"), false},  // keyword test is case-sensitive
      {filter(true, false, false), "my Seo", true},
      {filter(false, true, false), "Seo", false},
      {filter(false, true, false), gbk("好工具"), true},
      {filter(true, true, true), "Seo " + gbk("工具"), true},
  };
  for (const Case& c : cases) {
    MiningList list;
    list.reset(kw, c.filter);
    list.offer("Seo 2");
    const std::size_t before = list.size();
    EXPECT_EQ(list.offer(c.phrase) != 0, c.appended) << c.phrase;
    EXPECT_EQ(list.size(), before + (c.appended ? 1 : 0));
  }
}

TEST(MiningList, LimitAndTheWindowsBatches) {
  MiningList list;
  int notices = 0;
  list.setNotifier([&] { ++notices; });
  list.reset("a", MiningFilter{"a", "", false, false, true, 3});
  EXPECT_EQ(list.offer("b"), 2u);
  EXPECT_EQ(list.offer("c"), 3u);
  EXPECT_EQ(list.offer("d"), 0u);  // beyond the limit
  EXPECT_EQ(notices, 1);           // one notice until the window takes the batch
  const MiningListChanges changes = list.takeChanges();
  EXPECT_TRUE(changes.reset);
  EXPECT_EQ(changes.lines, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(list.takeChanges().lines.empty());
}

TEST(MiningSpeed, WholeNumberPartOfTheTypedText) {
  const std::map<std::string, std::optional<int>> cases = {
      {"", std::nullopt}, {"500", 500}, {"2.5", 2}, {".", 0}, {"0", 0}, {"99999999999", INT_MAX}};
  for (const auto& [text, ms] : cases) EXPECT_EQ(KeywordMiner::speedMs(text), ms) << text;
  EXPECT_TRUE(KeywordMiner::acceptsSpeedKey(u'7'));
  EXPECT_TRUE(KeywordMiner::acceptsSpeedKey(u'.'));
  EXPECT_TRUE(KeywordMiner::acceptsSpeedKey(u'\b'));
  EXPECT_FALSE(KeywordMiner::acceptsSpeedKey(u'a'));
  EXPECT_FALSE(KeywordMiner::acceptsSpeedKey(u'-'));
}

TEST(MiningSources, RepliesAreReadInTheirSearchedPartOnly) {
  struct Case {
    MiningSource source;
    std::size_t request;  // Baidu: 0 related searches, 1 suggestions
    GoogleLayout layout;
    std::string reply;
    std::vector<std::string> phrases;
  };
  const std::vector<Case> cases = {
      {MiningSource::Baidu,
       1,
       GoogleLayout::Styled,
       R"(window.baidu.sug({q:"a",p:false,s:["a b","a c"]});)",
       {"a b", "a c"}},
      {MiningSource::Baidu, 1, GoogleLayout::Styled, R"(window.baidu.sug({q:"a",s:[]});)", {}},
      {MiningSource::Baidu, 1, GoogleLayout::Styled, R"(q:"a",s:"none")", {}},
      {MiningSource::Baidu,
       0,
       GoogleLayout::Styled,
       R"(<TH><A HREF="/s?wd=x">x <em>y</em></a></th>)",
       {"x <em>y"}},
      {MiningSource::Sogou,
       0,
       GoogleLayout::Styled,
       R"(<a href="/o">out</a><table id="hint_container" class="hint"><a href="/w">in</a></table>)",
       {"in"}},
      {MiningSource::Sogou, 0, GoogleLayout::Styled, R"(<a href="/o">out</a>)", {}},
      {MiningSource::Google,
       0,
       GoogleLayout::Styled,
       R"(<p style="margin:4px 8px"><a href="/s?q=g">g</a></p><p style="margin:4px 8px">t</p>)",
       {"g", "Not Found!"}},
      {MiningSource::Google, 0, GoogleLayout::Plain, R"(<p><a href="/s?q=g" >g</a></p>)", {"g"}},
      {MiningSource::Soso,
       0,
       GoogleLayout::Styled,
       R"(<td valign="top"><a style="color:#00c;">s</a></td>)",
       {"s"}},
      {MiningSource::Taobao,
       0,
       GoogleLayout::Styled,
       R"({"result":[["t 1","12"],["t 2","3"]]})",
       {"t 1", "t 2"}},
  };
  const MiningEndpoints endpoints = MiningEndpoints::build(ServiceHosts());
  for (const Case& c : cases) {
    const auto lookups = sourceLookups(c.source, endpoints, c.layout);
    ASSERT_LT(c.request, lookups.size());
    EXPECT_EQ(PhrasesOf(*lookups[c.request], c.reply), c.phrases) << c.reply;
  }
  EXPECT_EQ(DetectGoogleLayout(endpoints, R"(<p style="margin:4px 8px">)"), GoogleLayout::Styled);
  EXPECT_EQ(DetectGoogleLayout(endpoints, "<p>"), GoogleLayout::Plain);
  EXPECT_EQ(usablePhrase("Not Found!"), "");
  EXPECT_EQ(usablePhrase(" \r\n "), "");
  EXPECT_EQ(usablePhrase("a\r\nb"), "a  b");
}

class MiningTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-mine");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    m_miner = std::make_unique<KeywordMiner>(
        m_http, MiningEndpoints::build(ServiceHosts::load(m_dir / "Services.ini")), m_ui, m_dir);
    m_miner->setToday(fixedDay);
    s_server->resetCounts();
  }
  void TearDown() override {
    m_miner.reset();
    fs::remove_all(m_dir);
  }

  static MiningRequest request(std::string keyword, MiningSources sources) {
    MiningRequest r;
    r.keyword = std::move(keyword);
    r.sources = sources;
    r.removeDuplicates = true;
    r.speed = "0";
    return r;
  }

  // Runs to the end; the list's lines.
  std::vector<std::string> run(const MiningRequest& r) {
    EXPECT_TRUE(m_miner->start(r).ok());
    EXPECT_TRUE(m_miner->waitIdle(60000));
    return m_miner->list().lines(0, m_miner->list().size());
  }

  std::vector<fs::path> resultFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_dir / "Keywords"))
      files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  static constexpr MiningSources kBaiduOnly{true, false, false, false, false};
  fs::path m_dir;
  HttpClient m_http;
  testing::RecordingUi m_ui;
  std::unique_ptr<KeywordMiner> m_miner;
};

TEST_F(MiningTest, ChunksAreWrittenAtEvery500LinesAndTheRestAtTheEnd) {
  for (const std::size_t total : {std::size_t{1200}, std::size_t{1000}}) {
    const std::string keyword = "n" + std::to_string(total);
    // What the file holds just after the list passed 500 and 1000 lines.
    std::map<std::size_t, std::size_t> fileAt;
    const fs::path file = m_dir / "Keywords" / (keyword + "-240307-1.txt");
    m_miner->list().setLineListener([&](std::size_t index, const std::string&) {
      if (index == 500 || index == 1000) fileAt[index] = fileLines(file).size();
    });
    const std::vector<std::string> lines = run(request(keyword, kBaiduOnly));
    ASSERT_EQ(lines.size(), total);
    EXPECT_EQ(fileAt[500], 501u) << keyword;  // header and lines 0 … 499
    if (total > 1000) {
      EXPECT_EQ(fileAt[1000], 1001u);
    }

    const std::vector<std::string> written = fileLines(file);
    ASSERT_EQ(written.size(), total + 1);
    EXPECT_EQ(written[0], "[" + keyword + gbk("]长尾词挖掘结果 By Veltor(") +
                              s_server->baseUrl(Service::Maker) + ")");
    for (std::size_t j = 1; j < total; ++j)
      ASSERT_EQ(written[j + 1], keyword + " " + std::to_string(j));
    EXPECT_EQ(resultFiles().size(), 1u);
    EXPECT_EQ(m_ui.notices().back(), KeywordMiner::completionText(total));
    EXPECT_EQ(m_miner->values().get("kwding"), KeywordMiner::completionText(total));
    fs::remove_all(m_dir / "Keywords");
  }
}

// A full disk in the middle of a chunk (here: a file size limit, which cuts a write short the same
// way): the file keeps whole chunks only, and the message says what was saved and what was not.
TEST_F(MiningTest, AChunkTheDiskRefusesIsLeftOutWholeAndTheMessageSaysSo) {
  const fs::path file = m_dir / "Keywords" / "n1200-240307-1.txt";
  std::uintmax_t firstChunkEnd = 0;
  m_miner->list().setLineListener([&](std::size_t index, const std::string&) {
    if (index != 500) return;
    firstChunkEnd = fs::file_size(file);
    // Room for a few lines more, not for the next chunk.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = firstChunkEnd + 100;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  const std::vector<std::string> lines = run(request("n1200", kBaiduOnly));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_EQ(lines.size(), 1200u);
  EXPECT_EQ(fs::file_size(file), firstChunkEnd);
  const std::vector<std::string> written = fileLines(file);
  ASSERT_EQ(written.size(), 501u);
  EXPECT_EQ(written.back(), "n1200 499");
  EXPECT_EQ(m_miner->unsavedLines(), 700u);
  const std::string text = KeywordMiner::completionText(1200, 700, EFBIG);
  EXPECT_NE(text.find(gbk("已保存500个，700个未能保存（文件过大）")), std::string::npos) << text;
  EXPECT_EQ(m_ui.notices().back(), text);
  ASSERT_EQ(m_ui.tips().size(), 1u);
  EXPECT_EQ(m_ui.tips().front(),
            utf8ToNarrow("Unable to write to " + file.string() + ": 文件过大"));
}

// The longest keyword whose file name fits the limit is still saved: its temporary name is cut
// to fit as well.
TEST_F(MiningTest, AKeywordAsLongAsTheNameLimitAllowsIsSaved) {
  for (const std::string& keyword : {std::string(250, 'k'), [] {
                                       std::string word;
                                       for (int i = 0; i < 90; ++i) word += gbk("词");
                                       return word;
                                     }()}) {
    run(request(keyword, MiningSources{}));
    EXPECT_FALSE(m_miner->lastWriteRefused().has_value()) << m_miner->lastWriteRefused()->message();
    ASSERT_EQ(resultFiles().size(), 1u);
    EXPECT_EQ(fileLines(resultFiles().front()),
              std::vector<std::string>({
                  "[" + keyword + gbk("]长尾词挖掘结果 By Veltor(") +
                      s_server->baseUrl(Service::Maker) + ")",
                  keyword,
              }));
    fs::remove_all(m_dir / "Keywords");
  }
}

TEST_F(MiningTest, NoSourceTickedWritesTheKeywordAlone) {
  const std::vector<std::string> lines = run(request("seo", MiningSources{}));
  EXPECT_EQ(lines, std::vector<std::string>{"seo"});
  EXPECT_EQ(fileLines(m_dir / "Keywords" / "seo-240307-1.txt").size(), 2u);
  EXPECT_EQ(m_ui.notices(), std::vector<std::string>{KeywordMiner::completionText(1)});
  EXPECT_TRUE(m_miner->state().is(RunState::Idle));
}

TEST_F(MiningTest, SupplementGoesIntoTheFirstQueryAndTheFileName) {
  MiningRequest r = request("seo", kBaiduOnly);
  r.supplement = "abc";
  r.mustHaveSupplement = true;
  const std::vector<std::string> lines = run(r);
  // Related searches for "seo+abc" (the plus reads as a blank) and suggestions for "seo+abc".
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "seo abc");
  EXPECT_TRUE(has(lines, "seo+abc " + gbk("价格")));
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_NE(lines[i].find("abc"), std::string::npos) << lines[i];
  EXPECT_EQ(resultFiles(), std::vector<fs::path>{m_dir / "Keywords" / "seo+abc-240307-1.txt"});

  // Without a supplement the box is unticked and the name has no "+".
  MiningRequest plain = request("seo", kBaiduOnly);
  plain.mustHaveSupplement = true;
  fs::remove_all(m_dir / "Keywords");
  EXPECT_FALSE(KeywordMiner::effectiveRequest(plain).mustHaveSupplement);
  ASSERT_TRUE(m_miner->start(plain).ok());
  ASSERT_TRUE(m_miner->waitIdle(60000));
  EXPECT_TRUE(has(m_miner->list().lines(0, 100), gbk("热门话题")));
  EXPECT_EQ(resultFiles(), std::vector<fs::path>{m_dir / "Keywords" / "seo-240307-1.txt"});
}

TEST_F(MiningTest, DuplicatesAndContainmentFiltersOverTheWholeRun) {
  const std::vector<std::string> deduped = run(request("seo", kBaiduOnly));
  EXPECT_EQ(std::count(deduped.begin(), deduped.end(), "seo"), 1);
  EXPECT_FALSE(has(deduped, "SEO"));  // differs from line 0 only in letter case
  EXPECT_TRUE(has(deduped, "SEO " + gbk("大全")));
  EXPECT_TRUE(has(deduped, gbk("热门话题")));

  MiningRequest keyed = request("seo", kBaiduOnly);
  keyed.mustHaveKeyword = true;
  const std::vector<std::string> lines = run(keyed);
  EXPECT_FALSE(has(lines, "SEO " + gbk("大全")));  // holds the keyword in another letter case
  EXPECT_FALSE(has(lines, gbk("热门话题")));
  for (const std::string& line : lines) EXPECT_NE(line.find("seo"), std::string::npos) << line;
  EXPECT_GT(lines.size(), 3u);
}

TEST_F(MiningTest, EverySourceAndLayoutContributesAndEmptyEntriesAreDropped) {
  struct Case {
    std::string keyword;
    MiningSources sources;
    std::string expected;  // a phrase that only this source offers
  };
  const std::vector<Case> cases = {
      {"gsx", {false, true, false, false, false}, "gsx " + gbk("优化")},  // styled layout
      {"gpx", {false, true, false, false, false}, "gpx " + gbk("优化")},  // plain layout
      {"kw", {false, false, true, false, false}, "kw " + gbk("软件")},
      {"kw", {false, false, false, true, false}, "kw " + gbk("技巧")},
      {"kw", {false, false, false, false, true}, "kw " + gbk("正品")},
      {gbk("中文"), {false, false, false, false, true}, gbk("中文 正品")},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = run(request(c.keyword, c.sources));
    EXPECT_TRUE(has(lines, c.expected)) << c.keyword;
    EXPECT_FALSE(has(lines, "Not Found!")) << c.keyword;
    EXPECT_FALSE(has(lines, gbk("站外链接"))) << c.keyword;  // outside Sogou's hint table
  }
}

TEST_F(MiningTest, HostileKeywordStaysInsideTheKeywordsFolder) {
  const std::string keyword = "../../escape/x";
  const std::vector<std::string> lines = run(request(keyword, MiningSources{}));
  const fs::path file = m_dir / "Keywords" / "______escape_x-240307-1.txt";
  ASSERT_EQ(resultFiles(), std::vector<fs::path>{file});
  // The header and the list keep the keyword as typed.
  const std::vector<std::string> written = fileLines(file);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(written[0].starts_with("[" + keyword + "]"));
  EXPECT_EQ(written[1], keyword);
  EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escape"));
}

TEST_F(MiningTest, StopCutsTheRunAndStartsNoLaterSource) {
  m_miner->list().setLineListener([this](std::size_t index, const std::string&) {
    if (index == 1) {
      EXPECT_TRUE(m_miner->requestStop());
    }
  });
  const std::vector<std::string> lines =
      run(request("seo", MiningSources{true, true, true, true, true}));
  // Baidu's first page was had; its second request and every later source are not asked.
  EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), 1);
  EXPECT_EQ(s_server->requestCount(Service::BaiduSuggest), 0);
  EXPECT_EQ(s_server->requestCount(Service::GoogleSearch), 0);
  EXPECT_EQ(s_server->requestCount(Service::SosoSearch), 0);
  EXPECT_EQ(s_server->requestCount(Service::SogouSearch), 0);
  EXPECT_EQ(s_server->requestCount(Service::TaobaoSuggest), 0);
  EXPECT_GT(lines.size(), 1u);  // the page in hand was read to its end
  // The run says it was stopped, not that it was done.
  EXPECT_EQ(m_ui.notices(), std::vector<std::string>{KeywordMiner::stoppedText(lines.size())});
  EXPECT_EQ(narrowToUtf8(m_miner->values().get("kwding")),
            narrowToUtf8(KeywordMiner::stoppedText(lines.size())));
  EXPECT_EQ(fileLines(m_dir / "Keywords" / "seo-240307-1.txt").size(), lines.size() + 1);
  EXPECT_TRUE(m_miner->state().is(RunState::Idle));
}

TEST_F(MiningTest, StopCutsAHeldRequest) {
  s_server->holdReplies();
  ASSERT_TRUE(m_miner->start(request(std::string(standin::kHeldDomain), kBaiduOnly)).ok());
  ASSERT_TRUE(s_server->waitForHeld(1));
  EXPECT_TRUE(m_miner->requestStop());
  EXPECT_TRUE(m_miner->waitIdle(30000));
  EXPECT_GT(s_server->heldReplies(), 0) << "idle came from the stop, not from a reply";
  s_server->releaseReplies();
  EXPECT_EQ(m_ui.notices(), std::vector<std::string>{KeywordMiner::stoppedText(1)});
}

// Without duplicate removal the pages offer the same phrases again and again; each is asked once
// per source, so the run still comes to its end.
TEST_F(MiningTest, RunWithoutDuplicateRemovalEnds) {
  MiningRequest r = request("seo", kBaiduOnly);
  r.removeDuplicates = false;
  const std::vector<std::string> lines = run(r);
  EXPECT_GT(std::count(lines.begin(), lines.end(), gbk("热门话题")), 1);
  EXPECT_EQ(m_ui.notices(), std::vector<std::string>{KeywordMiner::completionText(lines.size())});
}

TEST_F(MiningTest, FailingSourceGivesNothingAndTheChainGoesOn) {
  const std::vector<std::string> lines =
      run(request("failsrc", MiningSources{false, true, true, true, false}));
  EXPECT_TRUE(has(lines, "failsrc " + gbk("技巧")));  // Sogou still mined
  EXPECT_FALSE(has(lines, "failsrc " + gbk("优化")));
  EXPECT_GT(s_server->requestCount(Service::SosoSearch), 0);
  // The message, and the tip naming the two sources that gave nothing.
  EXPECT_EQ(m_ui.notices().size(), 2u);
  EXPECT_EQ(m_ui.tips().size(), 1u);
}

// A source's changed page offers no phrase (nothing of it reaches the list) and the request log
// names the lookup; the sources after it still run.
TEST_F(MiningTest, AChangedSourcePageOffersNothingAndSaysWhy) {
  struct Case {
    Service service;
    MiningSources sources;
    std::string lookup;
  };
  const std::vector<Case> cases = {
      // A page of neither layout is read as the plain one.
      {Service::GoogleSearch, {false, true, false, false, false}, "google.related_plain"},
      {Service::SosoSearch, {false, false, true, false, false}, "soso.related"},
      {Service::SogouSearch, {false, false, false, true, false}, "sogou.related"},
      {Service::TaobaoSuggest, {false, false, false, false, true}, "taobao.suggest"},
      {Service::BaiduSuggest, {true, false, false, false, false}, "baidu.suggest"},
  };
  for (const Case& c : cases) {
    s_server->setChangedService(c.service);
    const std::vector<std::string> lines = run(request("kw", c.sources));
    s_server->setChangedService(Service::Count);
    if (c.service == Service::BaiduSuggest) {
      EXPECT_TRUE(has(lines, "kw " + gbk("教程"))) << "the related searches still read";
      EXPECT_FALSE(has(lines, "kw " + gbk("价格"))) << "nothing of the changed suggestions";
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{"kw"}) << c.lookup;
    }
    bool named = false;
    for (const auto& entry : m_http.requestLog().entries())
      named = named || narrowToUtf8(entry.reason) == "页面结构已变化：" + c.lookup;
    EXPECT_TRUE(named) << c.lookup;
  }
}

// Every lookup whose requests gave no phrases is told at the end with what they gave, however
// the service failed: a changed page, an error page, an empty reply, random bytes, no reply.
TEST_F(MiningTest, TheEndTellsWhatEachSourceGaveBesidesPhrases) {
  struct Case {
    std::string keyword;
    MiningSources sources;
    Service changed;
    std::vector<std::string> report;  // UTF-8
    bool learnedNothing;
  };
  const std::vector<Case> cases = {
      {"kw",
       {false, false, false, false, true},
       Service::TaobaoSuggest,
       {"淘宝搜索框提示：页面结构已变化 1 次"},
       true},
      {"src404",
       {false, false, false, true, false},
       Service::Count,
       {"搜狗相关搜索：请求失败：服务返回错误 404 1 次"},
       true},
      {"srcempty",
       {false, false, true, false, false},
       Service::Count,
       {"搜搜相关搜索：页面结构已变化 1 次"},
       true},
      {"srcjunk",
       kBaiduOnly,
       Service::Count,
       {"百度相关搜索：页面结构已变化 1 次", "百度搜索框提示：页面结构已变化 1 次"},
       true},
      // Sogou still gives phrases: the run learned something, and Sogou is not named.
      {"failsrc",
       {false, true, false, true, false},
       Service::Count,
       {"谷歌相关搜索（简洁版）：请求失败：连接被关闭，没有回复 1 次"},
       false},
      // A changed suggestion reply beside related searches that still read (three lines asked).
      {"n3", kBaiduOnly, Service::BaiduSuggest, {"百度搜索框提示：页面结构已变化 3 次"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    const std::size_t tips = m_ui.tips().size();
    s_server->setChangedService(c.changed);
    run(request(c.keyword, c.sources));
    s_server->setChangedService(Service::Count);
    std::vector<std::string> report;
    for (const std::string& line : m_miner->outcomeReport()) report.push_back(narrowToUtf8(line));
    EXPECT_EQ(report, c.report);
    std::string tip;
    for (const std::string& line : c.report) tip += (tip.empty() ? "" : "\n") + line;
    ASSERT_EQ(m_ui.tips().size(), tips + 1);
    EXPECT_EQ(narrowToUtf8(m_ui.tips().back()), tip);
    EXPECT_EQ(m_miner->learnedNothing(), c.learnedNothing);
  }
  // A run whose every source gave phrases tells nothing more.
  const std::size_t tips = m_ui.tips().size();
  run(request("kw", MiningSources{true, true, true, true, true}));
  EXPECT_TRUE(m_miner->outcomeReport().empty()) << narrowToUtf8(m_miner->outcomeReport().front());
  EXPECT_EQ(m_ui.tips().size(), tips);
  EXPECT_FALSE(m_miner->learnedNothing());
}

TEST_F(MiningTest, ShutdownWritesEveryLineAndShowsNoMessage) {
  // A run far longer than the test: shut down once the list is past its first chunk.
  std::promise<void> pastChunk;
  m_miner->list().setLineListener([&](std::size_t index, const std::string&) {
    if (index == 600) pastChunk.set_value();
  });
  ASSERT_TRUE(m_miner->start(request("n100000", kBaiduOnly)).ok());
  ASSERT_EQ(pastChunk.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  m_miner->shutdown();
  const std::size_t count = m_miner->list().size();
  EXPECT_EQ(fileLines(m_dir / "Keywords" / "n100000-240307-1.txt").size(), count + 1);
  EXPECT_TRUE(m_ui.notices().empty());
  EXPECT_TRUE(m_miner->state().is(RunState::Idle));
}

TEST_F(MiningTest, RefusalsAndIgnoredClicks) {
  MiningRequest r = request("seo", kBaiduOnly);
  r.speed = "";
  const StartResult refused = m_miner->start(r);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), gbk("[挖掘速度]不能为空！"));
  EXPECT_EQ(refused.title(), gbk("提示"));
  const StartResult ignored = m_miner->start(request("", kBaiduOnly));
  EXPECT_FALSE(ignored.ok());
  EXPECT_TRUE(ignored.message().empty());
  EXPECT_FALSE(fs::exists(m_dir / "Keywords"));
  EXPECT_TRUE(m_miner->state().is(RunState::Idle));
}

// A symlink in place of the Keywords folder or of its append journal is never written through;
// the refusal names it (the one to remove), and once it is gone the next run saves again.
TEST_F(MiningTest, SymlinksInTheKeywordsFolderAreRefusedByName) {
  const fs::path elsewhere = m_dir / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_symlink(elsewhere, m_dir / "Keywords");
  run(request("seo", MiningSources{}));
  ASSERT_TRUE(m_miner->lastWriteRefused().has_value());
  EXPECT_EQ(m_miner->lastWriteRefused()->path, m_dir / "Keywords");
  EXPECT_EQ(m_miner->lastWriteRefused()->error, ELOOP);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  fs::remove(m_dir / "Keywords");
  fs::create_directory(m_dir / "Keywords");
  fs::create_symlink(elsewhere / "journal", m_dir / "Keywords" / ".append-journal");
  run(request("seo", MiningSources{}));
  ASSERT_TRUE(m_miner->lastWriteRefused().has_value());
  EXPECT_EQ(m_miner->lastWriteRefused()->message(),
            (m_dir / "Keywords" / ".append-journal").string().insert(0, "Unable to write to ") +
                ": 文件名是一个符号链接");
  EXPECT_TRUE(fs::is_empty(elsewhere));

  fs::remove(m_dir / "Keywords" / ".append-journal");
  run(request("seo", MiningSources{}));
  EXPECT_FALSE(m_miner->lastWriteRefused().has_value());
  EXPECT_EQ(fileLines(m_dir / "Keywords" / "seo-240307-1.txt").size(), 2u);
}

TEST_F(MiningTest, RefusedWriteIsReportedNotHidden) {
  // A file where the folder should be: nothing can be written.
  { std::ofstream(m_dir / "Keywords") << "x"; }
  run(request("seo", MiningSources{}));
  ASSERT_TRUE(m_miner->lastWriteRefused().has_value());
  EXPECT_EQ(m_ui.tips().size(), 1u);
}

}  // namespace
}  // namespace veltor
