#include "core/result_table.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/text_list.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "core/write_pacer.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"
#include "recording_ui.h"
#include "services/service_hosts.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <latch>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <thread>
#include <vector>

namespace veltor {
namespace {

TEST(TextList, ItemsTrimAndSkipBlanksLinesKeepEverything) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* text;
    Lines items;
    Lines lines;
  } cases[] = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\r\n\r\nb\n", {"a", "b"}, {"a", "", "b"}},
      {"a\rb", {"a", "b"}, {"a", "b"}},
      {"\n", {}, {""}},
      {" a \t\n\n  b", {"a", "b"}, {" a \t", "", "  b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listItems(c.text), c.items) << c.text;
    EXPECT_EQ(textLines(c.text), c.lines) << c.text;
  }
  EXPECT_EQ(joinLines({"a", "", "b"}), "a\n\nb");
  EXPECT_EQ(textLines(joinLines({"a", "", "b"})), (Lines{"a", "", "b"}));
}

TEST(ValueBoard, KeepsEveryWriteInOrderAndNotifiesOncePerBatch) {
  ValueBoard board;
  std::atomic<int> notices{0};
  board.setNotifier([&] { ++notices; });
  board.set("a", "1");
  board.set("b", "2");
  board.set("a", "3", 0x80);
  EXPECT_EQ(notices.load(), 1);
  auto changes = board.takeChanges();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].name, "a");
  EXPECT_EQ(changes[0].text, "1");
  EXPECT_EQ(changes[2].text, "3");
  EXPECT_EQ(changes[2].color, 0x80u);
  EXPECT_EQ(board.get("a"), "3");
  EXPECT_EQ(board.color("a"), 0x80u);
  EXPECT_EQ(board.get("missing"), "");

  board.set("b", "4");
  EXPECT_EQ(notices.load(), 2);
  EXPECT_EQ(board.takeChanges().size(), 1u);
  EXPECT_TRUE(board.takeChanges().empty());
}

TEST(ValueBoard, WithoutListenerOnlyCurrentValuesAreKept) {
  ValueBoard board;
  for (int i = 0; i < 1000; ++i) board.set("a", std::to_string(i));
  EXPECT_TRUE(board.takeChanges().empty());
  EXPECT_EQ(board.get("a"), "999");
}

TEST(ValueBoard, ConcurrentWritersLoseNothing) {
  ValueBoard board;
  board.setNotifier([] {});
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&board, t] {
      for (int i = 0; i < 1000; ++i) board.set("w" + std::to_string(t), std::to_string(i));
    });
  }
  std::size_t drained = 0;
  std::vector<int> last(8, -1);
  bool ordered = true;
  auto drain = [&] {
    for (const auto& change : board.takeChanges()) {
      ++drained;
      const int writer = std::stoi(change.name.substr(1));
      const int value = std::stoi(change.text);
      if (value != last[static_cast<std::size_t>(writer)] + 1) ordered = false;
      last[static_cast<std::size_t>(writer)] = value;
    }
  };
  for (int i = 0; i < 50; ++i) drain();
  for (auto& w : writers) w.join();
  drain();
  EXPECT_EQ(drained, 8000u);
  EXPECT_TRUE(ordered) << "each writer's values arrive in the order written";
}

TEST(RunState, CompareAndSetAndWait) {
  SharedRunState state;
  int notices = 0;
  state.setNotifier([&] { ++notices; });
  EXPECT_FALSE(state.compareAndSet(RunState::Running, RunState::Stopping));
  EXPECT_TRUE(state.compareAndSet(RunState::Idle, RunState::Running));
  EXPECT_TRUE(state.is(RunState::Running));
  EXPECT_EQ(notices, 1);
  std::thread finisher([&] { state.set(RunState::Idle); });
  EXPECT_TRUE(state.waitFor(RunState::Idle, 5000));
  finisher.join();
  EXPECT_FALSE(state.waitFor(RunState::Paused, 10));
}

// A refusal with a title is a message box, one without a tip; a start and a silent refusal tell
// nothing.
TEST(StartResult, TellRefusalPicksBoxOrTip) {
  testing::RecordingUi ui;
  tellRefusal(ui, StartResult::started());
  tellRefusal(ui, StartResult::refused());
  EXPECT_TRUE(ui.notices().empty());
  const StartResult box = StartResult::refused("no list", "title", "in_list");
  EXPECT_FALSE(box.ok());
  EXPECT_EQ(box.focus(), "in_list");
  tellRefusal(ui, box);
  tellRefusal(ui, StartResult::refused("bad domain", ""));
  EXPECT_EQ(ui.notices(), (std::vector<std::string>{"no list", "bad domain"}));
  EXPECT_EQ(ui.tips(), std::vector<std::string>{"bad domain"});
}

TEST(ResultTable, HoldsDataRowsOnlyAndClaimsEachRowOnce) {
  ResultTable table(3);
  table.setHeader({"a", "b", "c"});
  EXPECT_EQ(table.rowCount(), 0);
  EXPECT_EQ(table.header(), (std::vector<std::string>{"a", "b", "c"}));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(table.appendRow({std::to_string(i)}), i);
  EXPECT_EQ(table.rowCount(), 100);
  EXPECT_EQ(table.cell(0, 0), "0");
  EXPECT_EQ(table.cell(99, 0), "99");
  EXPECT_EQ(table.row(0), (std::vector<std::string>{"0", "", ""}));
  EXPECT_EQ(table.cell(100, 0), "");  // outside: empty, no crash
  EXPECT_EQ(table.cell(-1, 0), "");
  table.setCell(500, 0, "ignored");
  table.setCell(-1, 0, "ignored");
  EXPECT_EQ(table.rowCount(), 100);
  const auto rows = table.snapshot();
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front().front(), "0");  // the first data row, not the header
  EXPECT_EQ(rows.back().front(), "99");

  std::mutex mutex;
  std::multiset<int> claimed;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int row = table.claimRow(); row != -1; row = table.claimRow()) {
        table.setCell(row, 1, "done");
        std::lock_guard lock(mutex);
        claimed.insert(row);
      }
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_EQ(claimed.size(), 100u);
  EXPECT_EQ(std::set<int>(claimed.begin(), claimed.end()).size(), 100u);
  EXPECT_EQ(*claimed.begin(), 0);
  EXPECT_EQ(*claimed.rbegin(), 99);
  EXPECT_EQ(table.claimRow(), -1);
  table.resetClaims();
  EXPECT_EQ(table.claimRow(), 0);

  auto changes = table.takeChanges();
  EXPECT_TRUE(changes.reshaped);
  table.clearRows();
  EXPECT_EQ(table.rowCount(), 0);
  EXPECT_TRUE(table.snapshot().empty());
  EXPECT_EQ(table.header(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(table.claimRow(), -1);
  EXPECT_EQ(table.appendRow({"again"}), 0);
  EXPECT_EQ(table.claimRow(), 0) << "a clear starts the claims again";
}

TEST(ResultTable, SizesDataRowsAndKeepsTheHeader) {
  ResultTable table(2);
  table.setHeader({"a", "b"});
  table.appendRow({"x", "y"});
  table.setSize(3, 4);
  EXPECT_EQ(table.rowCount(), 3);
  EXPECT_EQ(table.columnCount(), 4);
  EXPECT_EQ(table.header(), (std::vector<std::string>{"a", "b", "", ""}));
  EXPECT_EQ(table.row(0), (std::vector<std::string>{"x", "y", "", ""}));
  EXPECT_EQ(table.row(2), std::vector<std::string>(4));
  for (int expected = 0; expected < 3; ++expected) EXPECT_EQ(table.claimRow(), expected);
  EXPECT_EQ(table.claimRow(), -1);
  table.setSize(0, 1);
  EXPECT_EQ(table.rowCount(), 0);
  EXPECT_EQ(table.header(), std::vector<std::string>{"a"});
}

TEST(ResultTable, ChangesNameDataRowsAndTheHeaderApart) {
  ResultTable table(2);
  int notified = 0;
  table.setNotifier([&] { ++notified; });
  table.setHeader({"a", "b"});
  TableChanges changes = table.takeChanges();
  EXPECT_TRUE(changes.header);
  EXPECT_FALSE(changes.reshaped);
  EXPECT_EQ(changes.firstRow, -1) << "the header is no data row";

  table.appendRow({"p"});
  table.appendRow({"q"});
  changes = table.takeChanges();
  EXPECT_TRUE(changes.reshaped);
  EXPECT_TRUE(changes.appendedOnly);
  EXPECT_FALSE(changes.header);
  EXPECT_EQ(changes.firstRow, 0);
  EXPECT_EQ(changes.lastRow, 1);

  table.setCell(1, 1, "v");
  table.setAbsent(0, 1, "why");
  changes = table.takeChanges();
  EXPECT_FALSE(changes.reshaped);
  EXPECT_EQ(changes.firstRow, 0);
  EXPECT_EQ(changes.lastRow, 1);
  EXPECT_EQ(table.reason(0, 1), "why");

  table.clearRows();
  changes = table.takeChanges();
  EXPECT_TRUE(changes.reshaped);
  EXPECT_FALSE(changes.appendedOnly);
  EXPECT_EQ(changes.firstRow, -1);
  EXPECT_EQ(table.reason(0, 1), "");
  EXPECT_EQ(notified, 4) << "one notice per batch of changes";
}

TEST(WorkerGroup, WorkersStartWorkersAndAllAreJoined) {
  std::atomic<int> ran{0};
  {
    WorkerGroup group;
    // A chain where each worker starts the next, as a batch goes on from its last worker.
    std::function<void(int)> step = [&](int left) {
      ++ran;
      if (left > 0) group.spawn([&step, left] { step(left - 1); });
    };
    group.spawn([&] { step(20); });
    group.spawn([&] { ++ran; });
    // Destruction waits for the whole chain.
    while (ran.load() < 22) std::this_thread::yield();
  }
  EXPECT_EQ(ran.load(), 22);
}

// Runs of eight side-by-side workers, one after the other, reuse the threads of the first run;
// stop and join behave as for threads of their own.
TEST(WorkerGroup, RunsReuseThePoolsThreads) {
  WorkerGroup group;
  std::set<std::thread::id> threads;
  std::mutex mutex;
  for (int run = 0; run < 30; ++run) {
    std::latch allStarted(8);
    std::atomic<int> finished{0};
    for (int i = 0; i < 8; ++i) {
      group.spawn([&] {
        allStarted.arrive_and_wait();  // the eight run side by side
        {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        ++finished;
      });
    }
    while (finished.load() < 8 || group.idleCount() < group.threadCount())
      std::this_thread::yield();
  }
  EXPECT_EQ(threads.size(), 8u);
  EXPECT_EQ(group.threadCount(), 8u);

  // After the stop the flag stays set; the join waits for work queued meanwhile.
  group.requestStop();
  std::atomic<bool> sawStop{false};
  group.spawn([&] { group.spawn([&] { sawStop = group.cancelFlag()->load(); }); });
  group.joinAll();
  EXPECT_TRUE(sawStop.load());
  EXPECT_EQ(group.threadCount(), 0u);
}

TEST(Countdown, ExactlyOneFinisherOverManyRuns) {
  for (int run = 0; run < 200; ++run) {
    Countdown countdown;
    countdown.reset(8);
    std::atomic<int> finishers{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
      workers.emplace_back([&] {
        if (countdown.finishOne()) ++finishers;
      });
    for (auto& w : workers) w.join();
    ASSERT_EQ(finishers.load(), 1) << "run " << run;
  }
}

// The pacer on a clock of its own. The clock starts at its epoch, as a steady clock does on a
// machine booted moments ago: the first write is due whatever the clock reads.
TEST(WritePacer, FirstWriteIsDueThenOnePerPeriod) {
  using namespace std::chrono_literals;
  using Clock = WritePacer::Clock;
  // Read by the pacer's thread too.
  std::atomic<Clock::rep> ticks{0};
  const auto advance = [&](Clock::duration by) { ticks += by.count(); };
  WritePacer pacer(
      1h, [] {}, [&] { return Clock::time_point(Clock::duration(ticks.load())); });
  EXPECT_TRUE(pacer.due());
  pacer.started();
  advance(59min);
  EXPECT_FALSE(pacer.due()) << "a write within the period waits";
  advance(1min);
  EXPECT_TRUE(pacer.due());
  pacer.started();
  pacer.stop();
  EXPECT_TRUE(pacer.due()) << "after the stop everything is the owner's to write at once";
}

// The period stretches with the cost of a write and with the length of the run, on a clock of the
// test's own: a write waits ten times the last write's cost, and a sixth of the run so far.
TEST(WritePacer, PeriodGrowsWithTheWritesCostAndTheRun) {
  using namespace std::chrono_literals;
  using Clock = WritePacer::Clock;
  std::atomic<Clock::rep> ticks{0};
  const auto advance = [&](Clock::duration by) { ticks += by.count(); };
  WritePacer pacer(
      1s, [] {}, [&] { return Clock::time_point(Clock::duration(ticks.load())); });
  advance(5h);
  pacer.begin();
  // Ten times a write of 300 ms, counted from its start.
  ASSERT_TRUE(pacer.due());
  pacer.started();
  advance(300ms);
  pacer.finished();
  advance(2699ms);
  EXPECT_FALSE(pacer.due());
  advance(1ms);
  EXPECT_TRUE(pacer.due());
  // A cheap write early in the run: the period itself.
  pacer.started();
  pacer.finished();
  advance(999ms);
  EXPECT_FALSE(pacer.due());
  advance(1ms);
  EXPECT_TRUE(pacer.due());
  // A minute into the run, a sixth of it.
  advance(56s);
  pacer.started();
  pacer.finished();
  advance(9999ms);
  EXPECT_FALSE(pacer.due());
  advance(1ms);
  EXPECT_TRUE(pacer.due());
  // A new run starts short again (the last write's period still holds); a period of zero writes
  // everything as it comes.
  pacer.begin();
  EXPECT_TRUE(pacer.due());
  pacer.started();
  pacer.finished();
  advance(999ms);
  EXPECT_FALSE(pacer.due());
  pacer.setPeriod(0ms);
  advance(1h);
  pacer.started();
  advance(1s);
  pacer.finished();
  EXPECT_TRUE(pacer.due());
  pacer.stop();
}

// An entry that is not an http(s) base address makes its service unavailable: a typo must never
// send queries (or a password) to the public host.
TEST(ServiceHosts, ValidEntriesOverrideAndInvalidOnesMakeTheServiceUnavailable) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("veltor-hosts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "Services.ini");
    out << "[services]\r\nbaidusearch=http://127.0.0.1:8765/\r\n"
           "GoogleSearch=file:///etc/passwd\r\nPageRank=http://host:80/path\r\n"
           "YahooSearch=https://[::1]:9000\r\n";
  }
  const ServiceHosts hosts = ServiceHosts::load(dir / "Services.ini");
  EXPECT_EQ(hosts.base("BaiduSearch"), "http://127.0.0.1:8765");
  for (const char* kind : {"GoogleSearch", "PageRank"}) {
    EXPECT_TRUE(hosts.unavailable(kind)) << kind;
    EXPECT_NE(hosts.base(kind), ServiceHosts().base(kind)) << kind;
    HttpClient http;
    const HttpReply reply = http.get(hosts.base(kind) + "/search?q=x");
    EXPECT_EQ(reply.error, HttpError::Unavailable) << kind;
    EXPECT_EQ(failureReason(reply.error, 0), gbk("Services.ini 中的地址无效"));
  }
  ASSERT_EQ(hosts.problems().size(), 2u);
  EXPECT_NE(hosts.problems()[0].find("GoogleSearch=file:///etc/passwd"), std::string::npos);
  EXPECT_EQ(hosts.base("YahooSearch"), "https://[::1]:9000");
  EXPECT_EQ(hosts.base("NoSuchKind"), "");
  EXPECT_EQ(ServiceHosts::load(dir / "missing.ini").base("BaiduSearch"), "http://www.baidu.com");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltor
