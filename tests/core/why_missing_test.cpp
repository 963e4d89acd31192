// Why a value is missing: the trail of a worker's requests, the reason its stores keep next to an
// absent value, and the request log's one run per worker group.

#include "core/result_table.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace veltor {
namespace {

HttpReply reply(HttpError error, long status = 200) {
  HttpReply r;
  r.error = error;
  r.status = error == HttpError::None ? status : 0;
  return r;
}

// Runs WORK as one task of GROUP and waits for it (and the group's end of the run).
void runTask(WorkerGroup& group, std::function<void()> work) {
  group.spawn(std::move(work));
  group.joinAll();
}

TEST(MissingReason, TellsFailureVerificationPageAndAbsentValueApart) {
  struct Case {
    std::vector<HttpReply> replies;
    bool blocked;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{}, false, ""},  // nothing fetched: nothing to explain
      {{reply(HttpError::None)}, false, gbk("页面中没有该数据")},
      {{reply(HttpError::Timeout)}, false, gbk("请求失败：连接超时")},
      {{reply(HttpError::Network)}, false, gbk("请求失败：无法连接服务器")},
      {{reply(HttpError::Refused)}, false, gbk("请求失败：连接被拒绝")},
      {{reply(HttpError::NoReply)}, false, gbk("请求失败：连接被关闭，没有回复")},
      {{reply(HttpError::TooLarge)}, false, gbk("请求失败：页面过大")},
      {{reply(HttpError::None, 503)}, false, gbk("请求失败：服务返回错误 503")},
      {{reply(HttpError::None)}, true, gbk("服务返回了验证页面")},
      // The first failure of several requests explains the value, ahead of a verification page.
      {{reply(HttpError::None), reply(HttpError::None, 404), reply(HttpError::Timeout)},
       true,
       gbk("请求失败：服务返回错误 404")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    RequestTrail::reset();
    for (const HttpReply& r : cases[i].replies) RequestTrail::noteReply(r);
    if (cases[i].blocked) RequestTrail::noteBlocked();
    EXPECT_EQ(missingReason(RequestTrail::current()), cases[i].reason) << "case " << i;
  }
}

TEST(MissingReason, StoresKeepTheReasonOfAbsentValuesWrittenByWorkers) {
  ValueBoard board;
  ResultTable table(3);
  table.setSize(1, 3);
  WorkerGroup group;
  runTask(group, [&] {
    RequestTrail::noteReply(reply(HttpError::Timeout));
    board.set("a", "X");
    // A second value cut from the same request shares its outcome.
    table.setCell(0, 1, "X");
    table.setCell(0, 2, "17");
    // The next request starts a new trail.
    RequestTrail::noteReply(reply(HttpError::None));
    board.set("b", "Not Found!");
    table.appendRow({"d.com", "X", "5"});
  });
  EXPECT_EQ(board.reason("a"), gbk("请求失败：连接超时"));
  EXPECT_EQ(board.reason("b"), gbk("页面中没有该数据"));
  EXPECT_EQ(table.reason(0, 1), gbk("请求失败：连接超时"));
  EXPECT_EQ(table.reason(0, 2), "");
  EXPECT_EQ(table.reason(1, 1), gbk("页面中没有该数据"));
  EXPECT_EQ(table.reason(1, 0), "");

  // A present value, a write outside a worker, and a cleared grid forget the reason.
  runTask(group, [&] {
    RequestTrail::noteReply(reply(HttpError::None));
    board.set("a", "12");
  });
  EXPECT_EQ(board.reason("a"), "");
  board.set("b", "X");
  EXPECT_EQ(board.reason("b"), "");
  table.clearRows();
  EXPECT_EQ(table.reason(0, 1), "");

  // A task begins with no trail: what an earlier task of the thread fetched explains nothing.
  runTask(group, [&] { RequestTrail::noteReply(reply(HttpError::Network)); });
  runTask(group, [&] { board.set("c", "X"); });
  EXPECT_EQ(board.reason("c"), "");
}

TEST(RequestLog, KeepsTheLastRunsWithTheirSubjectsAndTheLatestOutside) {
  HttpClient http;
  RequestLog& log = http.requestLog();
  // Times one second apart, in the order recorded.
  std::chrono::system_clock::time_point when{};
  const auto failure = [&when](std::string url) {
    when += std::chrono::seconds(1);
    return FailedRequest{std::move(url), "r", when, {}, RequestSubject::current()};
  };
  const auto urls = [&] {
    std::vector<std::string> out;
    for (const FailedRequest& entry : log.entries()) out.push_back(entry.url);
    return out;
  };
  WorkerGroup first;
  WorkerGroup second;
  runTask(first, [&] {
    const RequestSubject subject("a.com");
    log.record(currentRunTag(), failure("first/1"));
    {
      const RequestSubject keyword(gbk("关键词"));
      log.record(currentRunTag(), failure("first/2"));
    }
    log.record(currentRunTag(), failure("first/3"));
  });
  log.record(currentRunTag(), failure("outside/1"));
  // Workers that start workers stay in their run.
  runTask(second, [&] {
    log.record(currentRunTag(), failure("second/1"));
    second.spawn([&] { log.record(currentRunTag(), failure("second/2")); });
  });
  EXPECT_EQ(urls(), (std::vector<std::string>{"first/1", "first/2", "first/3", "outside/1",
                                              "second/1", "second/2"}));
  std::vector<std::string> subjects;
  for (const FailedRequest& entry : log.entries()) subjects.push_back(entry.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"a.com", gbk("关键词"), "a.com", "", "", ""}));
  EXPECT_EQ(RequestSubject::current(), "");

  // A later run that fails nothing keeps the earlier runs' failures; later runs with failures
  // push the oldest runs out, the failures outside any run staying.
  runTask(first, [] {});
  EXPECT_EQ(log.size(), 6u);
  for (std::size_t i = 0; i + 2 < RequestLog::kRunsKept; ++i)
    runTask(first, [&] { log.record(currentRunTag(), failure("later/" + std::to_string(i))); });
  EXPECT_EQ(log.size(), 6u + RequestLog::kRunsKept - 2);
  runTask(second, [&] { log.record(currentRunTag(), failure("last")); });
  const std::vector<std::string> kept = urls();
  EXPECT_EQ(kept.size(), 2u + RequestLog::kRunsKept);
  EXPECT_EQ(kept.front(), "outside/1");
  EXPECT_EQ(kept[1], "second/1");
  EXPECT_EQ(kept.back(), "last");

  log.clear();
  EXPECT_TRUE(log.entries().empty());
}

TEST(RequestLog, BoundsARunAndCountsWhatItLeftOut) {
  RequestLog log;
  const RunTag tag{&log, nextRunNumber()};
  for (std::size_t i = 0; i < RequestLog::kMaxPerRun + 5; ++i)
    log.record(tag, FailedRequest{std::to_string(i), "r", std::chrono::system_clock::now()});
  EXPECT_EQ(log.entries().size(), RequestLog::kMaxPerRun);
  EXPECT_EQ(log.entries().front().url, "0");
  EXPECT_EQ(log.dropped(), 5u);

  // Outside a run the latest failures are kept, the oldest going first.
  RequestLog outside;
  for (std::size_t i = 0; i < RequestLog::kMaxPerRun + 5; ++i)
    outside.record(RunTag{},
                   FailedRequest{std::to_string(i), "r", std::chrono::system_clock::now()});
  EXPECT_EQ(outside.entries().size(), RequestLog::kMaxPerRun);
  EXPECT_EQ(outside.entries().front().url, "5");
  EXPECT_EQ(outside.entries().back().url, std::to_string(RequestLog::kMaxPerRun + 4));
  EXPECT_EQ(outside.dropped(), 5u);
}

TEST(RequestLog, ClientLogsFailedRequestsOfTheCallingRun) {
  HttpClient http;
  WorkerGroup group;
  // Nothing listens on port 9 of the loopback: the connection is refused at once.
  runTask(group, [&] {
    const HttpReply r = http.get("http://127.0.0.1:9/x?wd=a");
    EXPECT_EQ(r.error, HttpError::Refused);
    EXPECT_TRUE(RequestTrail::current().failed);
  });
  const auto entries = http.requestLog().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, "http://127.0.0.1:9/x?wd=a");
  EXPECT_EQ(entries[0].reason, gbk("请求失败：连接被拒绝"));
}

}  // namespace
}  // namespace veltor
