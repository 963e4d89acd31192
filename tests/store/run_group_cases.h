#pragma once

// The parts of one run (--shard, --run-group) on either store: a group is compared with the group
// before it, never a part with another part or with an earlier try of itself; a service's outage
// seen by two parts is one alert; the group is one entry of the run list.

#include "core/ui_bridge.h"
#include "store/run_database.h"
#include "store/run_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace veltor::testing {

inline void checkRunGroups(const std::filesystem::path& folder, UiBridge& ui,
                           std::optional<StoreLocation> location) {
  std::vector<Alert> raised;
  std::mutex raisedMutex;
  // One part of a run of GROUP: KEYWORD's position on rank.gg, and an outage of rank.bd.
  const auto part = [&](const std::string& group, const std::string& keyword, const char* position,
                        const char* baidu) {
    RunStore::Options options;
    options.location = location;
    options.group = group;
    options.alerted = [&](const std::vector<Alert>& alerts) {
      std::lock_guard lock(raisedMutex);
      raised.insert(raised.end(), alerts.begin(), alerts.end());
    };
    RunStore store(folder, ui, options);
    ASSERT_EQ(store.status(), RunStore::Status::Open) << store.problem();
    auto run = store.beginRun("rank");
    run->add({"rank.gg", "a.test", keyword, position, {}, {}});
    run->add({"rank.bd", "a.test", keyword, baidu, "请求失败：连接被拒绝", {}});
    run->finish();
    store.flush();
  };

  part("g1", "k1", "5", "X");
  part("g1", "k2", "7", "X");
  {
    RunStore::Options options;
    options.location = location;
    RunStore store(folder, ui, options);
    ASSERT_EQ(store.status(), RunStore::Status::Open);
    const auto rules = openRunDatabase(store.location(), RunDatabase::Use::Rules);
    ASSERT_TRUE(rules->isOpen()) << rules->error();
    AlertRule moved;
    moved.name = "排名变动";
    moved.kind = AlertKind::Moved;
    moved.amount = 1;
    ASSERT_NE(rules->addRule(moved), 0);
    AlertRule failing;
    failing.name = "服务故障";
    failing.kind = AlertKind::Failing;
    ASSERT_NE(rules->addRule(failing), 0);
  }
  part("g2", "k1", "9", "X");  // an attempt that a restart replaced
  part("g2", "k2", "4", "X");
  part("g2", "k1", "3", "X");

  RunStore::Options options;
  options.location = location;
  RunStore store(folder, ui, options);
  ASSERT_EQ(store.status(), RunStore::Status::Open);
  const auto reader = openRunDatabase(store.location(), RunDatabase::Use::Read);
  ASSERT_TRUE(reader->isOpen()) << reader->error();
  const std::int64_t latest = *reader->latestRun();
  EXPECT_EQ(reader->groupRuns(latest).size(), 3u);

  // The group's moves, each against the group before: k1 5 → 3 (its restarted part's 9 is
  // neither the value before nor a second move), k2 7 → 4.
  std::vector<std::string> moves;
  for (const Move& move : reader->changes(latest))
    moves.push_back(move.keyword + " " + move.before.shown + "→" + move.after.shown);
  std::sort(moves.begin(), moves.end());
  EXPECT_EQ(moves, (std::vector<std::string>{"k1 5→3", "k2 7→4"}));
  EXPECT_EQ(reader->changes(latest, RunDatabase::Reach::Run).size(), 1u);
  EXPECT_EQ(reader->stillAbsent(latest).size(), 2u);

  // g1 is the domain's first group, though its second part is not the domain's first run.
  const std::int64_t secondOfFirst =
      reader->groupRuns(reader->groupRuns(latest).front() - 1).back();
  EXPECT_EQ(reader->firstRunDomains(secondOfFirst), std::vector<std::string>{"a.test"});
  EXPECT_TRUE(reader->firstRunDomains(latest).empty());
  EXPECT_EQ(reader->runDomains(latest), std::vector<std::string>{"a.test"});

  const std::vector<RunSummary> runs = reader->recentRuns(10);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].group, "g2");
  EXPECT_EQ(runs[1].group, "g1");

  // Each part raises the moves of its own figures; the outage both parts saw is one alert.
  int movedAlerts = 0;
  int failingAlerts = 0;
  for (const Alert& alert : reader->readAlerts(std::nullopt))
    (alert.ruleName == "服务故障" ? failingAlerts : movedAlerts) += 1;
  EXPECT_EQ(failingAlerts, 1);
  EXPECT_EQ(movedAlerts, 3);  // k1 5 → 9 and 9 → 3 as each part ended, k2 7 → 4
  std::lock_guard lock(raisedMutex);
  EXPECT_EQ(raised.size(), 4u);
}

}  // namespace veltor::testing
