#pragma once

// The keyword ranking: for every pair of a domain and a keyword, the position of the domain in the
// result list of up to seven engines. A start fills one grid row per pair (domain-major); two
// workers walk all rows side by side, each asking its own engines and writing only their columns.
// Switches are read afresh for every row, a stop takes effect at the next engine check, and the
// worker that brings the shared count to zero restores the idle state. Plain C++: the panel and
// veltor-cli drive the same object.

#include "core/progress.h"
#include "core/result_table.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/worker_group.h"
#include "rank/rank_profiles.h"
#include "store/run_store.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class ConfigValues;
class HttpClient;
class ServiceHosts;
struct LoadedSettings;

// The two lists as the memos hold them, one item per line, exactly as typed (an empty line is an
// item too).
struct RankRequest {
  std::vector<std::string> domains;
  std::vector<std::string> keywords;
  // The pairs asked (veltor-cli's --shard); none: every pair.
  std::function<bool(const std::string& domain, const std::string& keyword)> keep = {};
};

class KeywordRank final {
 public:
  // UI is not asked: a refused start is the caller's to tell.
  KeywordRank(HttpClient& http, const ServiceHosts& hosts);
  ~KeywordRank();
  KeywordRank(const KeywordRank&) = delete;
  KeywordRank& operator=(const KeywordRank&) = delete;

  // KwpGrid: one data row per pair.
  ResultTable& table() { return m_table; }
  const ResultTable& table() const { return m_table; }
  SharedRunState& state() { return m_state; }
  // Rows passed by both workers of the running (or last) run.
  Progress& progress() { return m_progress; }
  // The engines' catalogue lookups, indexed by RankEngine.
  const std::array<RankLookups, kRankEngineCount>& lookups() const { return m_lookups; }
  // Where every run's positions go besides the grid (Veltor.db); set while idle.
  RunRecorder& recorder() { return m_record; }

  // The engine switches; workers read them before every engine of every row.
  void setSwitch(RankEngine engine, bool on);
  bool switchOn(RankEngine engine) const;
  void setSwitches(const RankSwitches& switches);
  RankSwitches switches() const;

  // Fills the grid and starts the two workers. Refused while a run goes, and for an empty list
  // ("请输入查询的域名！", "请输入查询的关键词！").
  StartResult start(const RankRequest& request);
  // Running becomes stopping, every request in flight returns at once. True while stopping too
  // (nothing more to do); false when idle.
  bool requestStop();
  // Ends running workers now (before the window goes): their fetches return at once and no
  // further cell is written.
  void shutdown();
  // Blocks until the run state is idle, at most TIMEOUTMS; true when idle.
  bool waitIdle(int timeoutMs) const;

  // Called on a worker's thread, in grid order, once both workers have passed a row; rows a stop
  // left behind follow when the run ends. Set it while idle.
  void setRowFinished(std::function<void(int row)> callback);

  // The address a double click on data row ROW's cell in COLUMN opens: the domain's site, or the
  // engine's result page for the row's keyword (its catalogue entry's "browse" page); empty for
  // the keyword column and outside the data rows (-1: the header or the trailing empty row).
  std::string resultPageUrl(int row, int column) const;

 private:
  void RankWorker(int worker);
  void RankWorkerDone();
  void rowPassed(int row);
  void flushRows(bool all);
  void rowFinished(int row);

  HttpClient& m_http;
  const std::array<RankLookups, kRankEngineCount> m_lookups;
  ResultTable m_table;
  SharedRunState m_state;
  Progress m_progress;
  Countdown m_countdown;
  std::array<std::atomic<bool>, kRankEngineCount> m_switches;
  std::vector<std::string> m_runDomains;  // the domains of the run, set before its workers start

  std::mutex m_rowMutex;
  std::vector<int> m_rowPasses;  // per row: workers that passed it
  // Per row and engine: the address that ranked, recorded with the position.
  std::vector<std::array<std::string, kRankEngineCount>> m_addresses;
  int m_nextRow = 0;  // the next row to report
  std::function<void(int)> m_rowFinished;
  RunRecorder m_record;

  WorkerGroup m_workers;  // last member: joined first on destruction
};

// KwpGrid's header row and column widths.
const std::vector<std::string>& rankHeader();
const std::vector<int>& rankColumnWidths();

// Label14Click's notice, with line feed then carriage return between its lines.
const std::string& rankNotice();

// The switches of cmdkwRestClick (Baidu and Google only) and of kwp_ALLClick.
RankSwitches resetSwitches();
RankSwitches allSwitches(bool on);

// The seven switches of section KeywordRank, and back into the values of the save at close.
RankSwitches readRankSwitches(const ConfigValues& values);
void storeRankSwitches(ConfigValues& values, const RankSwitches& switches);
// What LoadSettings gives the keyword ranking: its switches (the two lists are the panel's, from
// settings.keywordDomains and settings.keywords).
void applyRankSettings(KeywordRank& rank, const LoadedSettings& settings);

}  // namespace veltor
