#include "icp/icp_query.h"

#include "core/text_list.h"
#include "figures.h"
#include "icp_figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"
#include "recording_ui.h"
#include "services/service_hosts.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

namespace veltor {
namespace {

using standin::Service;
using testing::RecordingUi;

// The no-record notice and the error text, as the GBK cell values the query writes.
const std::string& noRecord() { return gbk("没有符合条件的记录"); }
const std::string& queryError() { return gbk("查询出错！"); }

TEST(IcpLines, normaliseLine) {
  const struct {
    std::string typed;
    std::string sent;
  } cases[] = {
      {"HTTP://WWW.Example.COM", "example.com"},
      {"  http://www.a.com  ", "a.com"},
      {"www.www.a.com", "www.a.com"},
      {"Http://mail.A.cn", "mail.a.cn"},
      {"http://http://b.com", "b.com"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(IcpQuery::normaliseLine(c.typed), c.sent) << c.typed;
}

// The license flag picks the field name: siteDomain for a domain, mainLicense for a filing number.
// Both values are percent-encoded, so "1+2" is sent as "1%2B2" and an '&' in the line cannot start
// a new field.
TEST(IcpLines, RequestBody) {
  const struct {
    std::string line;
    bool license;
    std::string code;
    std::string body;
  } cases[] = {
      {"example.com", false, "12", "siteDomain=example.com&verifyCode=12"},
      // Filing numbers go upper-cased, their GBK bytes as %XX.
      {gbk("京icp备12345678号"), true, "7",
       "mainLicense=%BE%A9ICP%B1%B812345678%BA%C5&verifyCode=7"},
      // What would split or change the form's fields stays inside its own value.
      {"a&verifyCode=1.com", false, "1+2", "siteDomain=a%26verifyCode%3D1.com&verifyCode=1%2B2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IcpQuery::requestBody(c.line, c.license, c.code), c.body) << c.line;
}

TEST(IcpLines, CodeKeys) {
  // char32_t{8} is backspace, accepted along with digits, '.', '+' and '-'. Letters, '&', '=',
  // space, CR and non-ASCII text are refused.
  for (char32_t key : {U'0', U'9', U'.', U'+', U'-', char32_t{8}})
    EXPECT_TRUE(IcpQuery::acceptsCodeKey(key));
  for (char32_t key : {U'a', U'&', U'=', U' ', U'\r', U'中'})
    EXPECT_FALSE(IcpQuery::acceptsCodeKey(key));
}

class IcpQueryTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_folder = freshFolder("icp");
    ASSERT_TRUE(s_server->writeServicesIni(m_folder / "Services.ini"));
    m_endpoints = IcpEndpoints::build(ServiceHosts::load(m_folder / "Services.ini"));
    m_query = makeQuery(m_http);
  }
  void TearDown() override {
    // The query, and any worker it runs, is destroyed before its folder is removed.
    m_query.reset();
    std::filesystem::remove_all(m_folder);
  }

  std::unique_ptr<IcpQuery> makeQuery(HttpClient& http) {
    return std::make_unique<IcpQuery>(http, m_endpoints, m_ui, std::chrono::milliseconds(0));
  }

  // Loads a picture through the start button and answers it as a person would.
  static void answerPicture(IcpQuery& query) {
    // With no code set, a start refuses, moves focus to the code box and shows that box. The
    // picture loads in the background, so waitPicture() is needed before the answer is read.
    const StartResult needCode = query.start(IcpRequest{});
    ASSERT_FALSE(needCode.ok());
    ASSERT_EQ(needCode.focus(), "icpVCode");
    ASSERT_EQ(query.values().get("icpCodeBox"), "1");
    ASSERT_TRUE(query.waitPicture(10000));
    ASSERT_FALSE(query.picture().failed);
    query.setCode(s_server->icpLatestAnswer());
  }

  static void runToEnd(IcpQuery& query) {
    // codeConfirmed lets the start go ahead with the code already set. waitIdle() then waits up to
    // 10 s for the whole list.
    ASSERT_TRUE(query.start(IcpRequest{.codeConfirmed = true}).ok());
    ASSERT_TRUE(query.waitIdle(10000));
  }

  // The data rows of the grid.
  static std::vector<std::vector<std::string>> rows(IcpQuery& query) {
    return query.grid().snapshot();
  }

  std::filesystem::path m_folder;
  IcpEndpoints m_endpoints;
  HttpClient m_http;
  RecordingUi m_ui;
  std::unique_ptr<IcpQuery> m_query;
};

TEST_F(IcpQueryTest, DomainsGiveTheirRecordsNumberedOverTheRun) {
  IcpQuery& query = *m_query;
  // Four lines with CRLF ends, one of them blank. The blank line stays in lines() and the memo but
  // produces no row.
  query.setLines(
      textLines("Http://WWW.tworec.example.test\r\nnorecord.example.test\r\n\r\none.test"));
  answerPicture(query);
  EXPECT_EQ(query.values().get("icpCodeBox"), "1");
  runToEnd(query);
  // A run that is accepted hides the code box again.
  EXPECT_EQ(query.values().get("icpCodeBox"), "");
  EXPECT_FALSE(query.rejected());

  EXPECT_EQ(query.lines(), (std::vector<std::string>{"tworec.example.test", "norecord.example.test",
                                                     "", "one.test"}));
  EXPECT_EQ(query.values().get("icpMemo"),
            "tworec.example.test\r\nnorecord.example.test\r\n\r\none.test");
  EXPECT_EQ(query.grid().header()[IcpColumn::Item], gbk("域名"));

  const auto two = standin::icpRecords("tworec.example.test", false);
  const auto one = standin::icpRecords("one.test", false);
  ASSERT_EQ(two.size(), 2u);
  // Numbers run over the whole run, not per domain. tworec.example.test gives rows 1 and 2, and
  // the next domains continue at 3 and 4.
  const std::vector<std::vector<std::string>> expected = {
      {"1", "tworec.example.test", two[0].sponsor, two[0].nature, two[0].license, two[0].siteName,
       two[0].homePage, two[0].approved, two[0].id},
      {"2", "tworec.example.test", two[1].sponsor, two[1].nature, two[1].license, two[1].siteName,
       two[1].homePage, two[1].approved, two[1].id},
      {"3", "norecord.example.test", "", "", noRecord(), "", "", "", ""},
      {"4", "one.test", one[0].sponsor, one[0].nature, one[0].license, one[0].siteName,
       one[0].homePage, one[0].approved, one[0].id},
  };
  EXPECT_EQ(rows(query), expected);
  // "3" is the zero-based index of the fourth and last data row.
  EXPECT_EQ(query.values().get("icpGridRow"), "3");  // the last data row
  EXPECT_TRUE(query.state().is(RunState::Idle));
}

// A reply of neither form (records, the no-record notice, the code's rejection) is the error row,
// and the request log says the page changed, never that the domain has no record.
TEST_F(IcpQueryTest, AChangedResultPageIsAnErrorRowAndNamesItsLookup) {
  IcpQuery& query = *m_query;
  query.setLines({"one.test"});
  answerPicture(query);
  s_server->setChangedService(Service::IcpInfo);
  runToEnd(query);
  s_server->setChangedService(Service::Count);
  EXPECT_FALSE(query.rejected());
  const auto got = rows(query);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][IcpColumn::License], gbk("查询出错！"));
  const auto log = m_http.requestLog().entries();
  ASSERT_FALSE(log.empty());
  // The log names the lookup whose page changed, instead of reporting no record.
  EXPECT_EQ(log.back().reason, gbk("页面结构已变化：icp.domain"));
}

TEST_F(IcpQueryTest, FilingNumbersTravelAsGbkBytes) {
  IcpQuery& query = *m_query;
  // In license mode the lines are filing numbers, and the grid's item column takes another header.
  query.setLicense(true);
  query.setLines({gbk("京icp备12345678号")});
  answerPicture(query);
  runToEnd(query);
  EXPECT_EQ(query.grid().header()[IcpColumn::Item], gbk("备案号"));
  const auto found = rows(query);
  ASSERT_EQ(found.size(), 1u);
  // The service names the number it was asked for: the upper-cased GBK text came through whole.
  EXPECT_EQ(found[0][IcpColumn::License], gbk("京ICP备12345678号"));
  EXPECT_EQ(found[0][IcpColumn::Item], gbk("京icp备12345678号"));
}

TEST_F(IcpQueryTest, TheAnswerCountsOnlyWithThePicturesCookie) {
  m_query->setLines({"one.test"});
  answerPicture(*m_query);
  const std::string answer = m_query->code();
  // The right answer sent by a client that never saw the picture is refused.
  HttpClient stranger;
  // A second client with its own HttpClient never fetched the picture, so it lacks the picture's
  // cookie.
  auto other = makeQuery(stranger);
  other->setLines({"one.test"});
  other->setCode(answer);
  // With a code already set, a plain start runs at once instead of asking for a picture.
  ASSERT_TRUE(other->start(IcpRequest{}).ok());
  ASSERT_TRUE(other->waitIdle(10000));
  EXPECT_TRUE(other->rejected());
  EXPECT_TRUE(rows(*other).empty());
}

TEST_F(IcpQueryTest, ARejectedCodeKeepsTheRowsAndStartsAgainFromTheFirstLine) {
  IcpQuery& query = *m_query;
  query.setLines({"first.test", std::string(standin::kIcpExpireDomain), "last.test"});
  answerPicture(query);
  // The generation is noted so that the picture loaded after the rejection can be told apart from
  // this one.
  const int generation = query.picture().generation;
  runToEnd(query);
  ASSERT_TRUE(query.waitPicture(10000));

  EXPECT_TRUE(query.rejected());
  EXPECT_TRUE(query.state().is(RunState::Idle));
  EXPECT_EQ(query.code(), "");
  EXPECT_EQ(query.values().get("icpVCode"), "");
  EXPECT_EQ(query.values().get("icpCodeBox"), "1");
  EXPECT_GT(query.picture().generation, generation) << "a fresh picture came with the box";
  auto kept = rows(query);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0][IcpColumn::Item], "first.test");

  // The new code restarts the list from its first line on a cleared grid.
  query.setLines({"first.test", "last.test"});
  query.setCode(s_server->icpLatestAnswer());
  runToEnd(query);
  EXPECT_FALSE(query.rejected());
  const auto again = rows(query);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0][IcpColumn::Number], "1");
  EXPECT_EQ(again[0][IcpColumn::Item], "first.test");
  EXPECT_EQ(again[1][IcpColumn::Item], "last.test");
}

TEST_F(IcpQueryTest, AWrongCodeIsRejectedBeforeAnyRow) {
  IcpQuery& query = *m_query;
  query.setLines({"one.test"});
  answerPicture(query);
  // Appending a digit makes the answer differ, so the very first request is rejected.
  query.setCode(s_server->icpLatestAnswer() + "1");
  runToEnd(query);
  EXPECT_TRUE(query.rejected());
  EXPECT_TRUE(rows(query).empty());
}

TEST_F(IcpQueryTest, FailedOrUnexpectedRepliesGiveErrorRowsAndTheRunGoesOn) {
  IcpQuery& query = *m_query;
  query.setLines({"reset.fault.test", "nomarker.fault.test", "notfound.fault.test", "one.test"});
  answerPicture(query);
  runToEnd(query);
  const auto found = rows(query);
  ASSERT_EQ(found.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(found[i][IcpColumn::Number], std::to_string(i + 1));
    EXPECT_EQ(found[i][IcpColumn::License], queryError()) << found[i][IcpColumn::Item];
  }
  EXPECT_EQ(found[3][IcpColumn::License], standin::icpRecords("one.test", false)[0].license);
}

TEST_F(IcpQueryTest, SwitchingTheChannelEmptiesTheCodeAndAsksTheOtherHost) {
  IcpQuery& query = *m_query;
  query.setLines({"one.test"});
  query.setCode("5");
  // Switching the channel empties both the stored code and the code field, since a code belongs to
  // one host's picture.
  query.chooseChannel(true);
  EXPECT_EQ(query.code(), "");
  EXPECT_EQ(query.values().get("icpVCode"), "");

  const long info = s_server->requestCount(Service::IcpInfo);
  const long main = s_server->requestCount(Service::IcpMain);
  answerPicture(query);
  runToEnd(query);
  EXPECT_EQ(s_server->requestCount(Service::IcpInfo), info);
  // Only the main host is asked, twice: once for the picture and once for the query.
  EXPECT_EQ(s_server->requestCount(Service::IcpMain), main + 2);  // the picture and the query
  EXPECT_EQ(rows(query).size(), 1u);
}

// Two starts at once (two threads of a caller, a double click) find the query idle together: one
// run goes, the other is refused, round after round. The replies are held, so the run that went
// is still going when the second start is decided.
TEST_F(IcpQueryTest, OfTwoStartsAtOnceOneRuns) {
  m_query->setLines({std::string(standin::kHeldDomain)});
  answerPicture(*m_query);
  // Held replies keep the first run going while the second start is decided.
  s_server->holdReplies();
  for (int round = 0; round < 40; ++round) {
    // The latch releases both threads together, so both call start() on an idle query at the same
    // moment.
    std::latch together(2);
    std::atomic<int> started{0};
    const auto tryStart = [&] {
      together.arrive_and_wait();
      if (m_query->start(IcpRequest{}).ok()) ++started;
    };
    std::thread first(tryStart);
    std::thread second(tryStart);
    first.join();
    second.join();
    EXPECT_EQ(started.load(), 1) << "round " << round;
    m_query->requestStop();
    ASSERT_TRUE(m_query->waitIdle(10000));
    // Stops after the first failing round instead of reporting up to 40.
    if (started.load() != 1) break;
  }
  s_server->releaseReplies();
}

TEST_F(IcpQueryTest, NoLinesIsNoInputAndTheVisitLinkOpensTheMainHost) {
  m_query->setLines({});
  // Empty input is refused before any picture is requested.
  const long pictures = s_server->requestCount(Service::IcpInfo);
  const StartResult noInput = m_query->start(IcpRequest{});
  EXPECT_FALSE(noInput.ok());
  EXPECT_EQ(noInput.message(), gbk("请输入需要查询的域名或备案号！"));
  EXPECT_EQ(s_server->requestCount(Service::IcpInfo), pictures);

  m_query->openQueryWebsite();
  EXPECT_EQ(m_ui.opened(), std::vector<std::string>{s_server->baseUrl(Service::IcpMain) +
                                                    "/publish/query/indexFirst.action"});
}

TEST_F(IcpQueryTest, AStopEndsTheRunBeforeTheNextLine) {
  IcpQuery& query = *m_query;
  query.setLines({"a.test", "b.test", "c.test"});
  answerPicture(query);
  // The stop is asked the moment the first line's row is selected.
  std::atomic<bool> asked{false};
  query.values().setNotifier([&] {
    // takeChanges() drains the pending changes. The exchange() makes sure the stop is asked only
    // once, on the first row selection, so exactly one row is written.
    for (const auto& change : query.values().takeChanges()) {
      if (change.name == "icpGridRow" && !asked.exchange(true)) {
        EXPECT_TRUE(query.requestStop());
      }
    }
  });
  runToEnd(query);
  query.values().setNotifier(nullptr);
  EXPECT_TRUE(asked.load());
  EXPECT_EQ(rows(query).size(), 1u);
}

// A stop cuts the held filing request at once; the cut line writes no row. The run goes through
// stopping to idle when its worker has ended, refusing a start meanwhile.
TEST_F(IcpQueryTest, AStopCutsAHeldRequest) {
  IcpQuery& query = *m_query;
  query.setLines({std::string(standin::kHeldDomain), "b.test"});
  answerPicture(query);
  std::mutex mutex;
  std::vector<RunState> states;
  // Starts true, so the check below also fails if the Stopping branch never ran.
  bool startedWhileStopping = true;
  query.state().setNotifier([&] {
    const RunState state = query.state().get();
    if (state == RunState::Stopping)
      startedWhileStopping = query.start(IcpRequest{.codeConfirmed = true}).ok();
    // The notifier may run on the worker's thread, so the list is guarded.
    std::lock_guard lock(mutex);
    states.push_back(state);
  });
  s_server->holdReplies();
  ASSERT_TRUE(query.start(IcpRequest{.codeConfirmed = true}).ok());
  ASSERT_TRUE(s_server->waitForHeld(1));
  EXPECT_TRUE(query.requestStop());
  EXPECT_TRUE(query.requestStop()) << "a second click while stopping changes nothing";
  EXPECT_TRUE(query.waitIdle(30000));
  EXPECT_GT(s_server->heldReplies(), 0) << "idle came from the stop, not from a reply";
  s_server->releaseReplies();
  // shutdown() waits for the worker, so no notice can arrive after the notifier is cleared.
  query.shutdown();  // the worker, and its last notice, have ended
  query.state().setNotifier({});
  EXPECT_FALSE(startedWhileStopping);
  EXPECT_EQ(states, (std::vector<RunState>{RunState::Running, RunState::Stopping, RunState::Idle}));
  // Once idle, a stop has nothing to end and returns false.
  EXPECT_FALSE(query.requestStop());
  EXPECT_TRUE(rows(query).empty());
}

// The grid's own rules: the click, the red cell and the export, over a filled grid.
TEST_F(IcpQueryTest, GridClickColourAndExport) {
  IcpQuery& query = *m_query;
  ResultTable& grid = query.grid();
  // Rows are appended directly, with no run, so the grid's rules are tested on known cells.
  grid.appendRow({"1", "a.test", "A", "B", gbk("京ICP备1号"), "S", "www.a.test", "2010-1-1", "9"});
  grid.appendRow({"2", "b.test", "", "", noRecord(), "", "", "", ""});
  grid.appendRow({"3", "c.test", "", "", queryError(), "", "", "", ""});

  const struct {
    int row;
    std::optional<std::string> copy;
  } clicks[] = {{-1, std::nullopt}, {1, noRecord()}, {3, std::nullopt}, {9, std::nullopt}};
  for (const auto& c : clicks) {
    const IcpRowCopy result = query.copyRow(c.row);
    EXPECT_EQ(result.copy, c.copy) << c.row;
    if (c.copy) {
      EXPECT_EQ(result.tip, "[" + *c.copy + gbk("]复制成功！"));
    }
  }
  query.state().set(RunState::Running);
  EXPECT_FALSE(query.copyRow(0).copy) << "no copy while a query runs";
  query.state().set(RunState::Idle);

  // A no-record cell gets a colour value; an error cell gets none.
  EXPECT_EQ(IcpQuery::cellColor(noRecord()), 255u);
  EXPECT_FALSE(IcpQuery::cellColor(queryError()));

  // Without the filter: the header and three data rows, then a blank row, all cut to the first 8
  // of the 9 columns.
  const auto all = query.exportTable(false);
  ASSERT_EQ(all.size(), 5u);
  const auto header = IcpQuery::header();
  EXPECT_EQ(all[0], std::vector<std::string>(header.begin(), header.begin() + 8));
  EXPECT_EQ(all[1][4], gbk("京ICP备1号"));
  EXPECT_EQ(all.back(), std::vector<std::string>(8));
  for (const auto& row : all) EXPECT_EQ(row.size(), 8u);

  // The filter drops the no-record row only, giving the header, a.test, c.test and the blank row.
  const auto registered = query.exportTable(true);
  ASSERT_EQ(registered.size(), 4u);
  EXPECT_EQ(registered[1][1], "a.test");
  EXPECT_EQ(registered[2][4], queryError()) << "error rows are still exported";
}

}  // namespace
}  // namespace veltor
