#pragma once

// The traffic statistics monitor: the six figures of one site (single-site view) and the grid of
// every stored site (batch view), fetched on a worker. One fetch or batch runs at a time; a
// refresh asked for while one runs is refused. A site whose fetch fails in a batch shows
// "获取失败" in its row. Plain C++: the panel and veltor-cli drive the same object.

#include "core/progress.h"
#include "core/result_table.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "stats/stat_fetch.h"
#include "stats/stat_site.h"
#include "store/run_store.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace veltor {

class HttpClient;
class SecretStore;
class UiBridge;

// Columns of statGrid.
enum StatColumn {
  kStatSite,
  kStatPvToday,
  kStatPvYesterday,
  kStatUvToday,
  kStatUvYesterday,
  kStatIpToday,
  kStatIpYesterday,
  kStatColumnCount
};

// The single-site view: the figures of one site into the labels.
struct StatFiguresRequest {
  StatRecord record;
};
// The batch view: the grid filled with the sites' names, then each fetched in turn.
struct StatBatchRequest {
  std::vector<std::pair<std::string, StatRecord>> sites;
};

class StatMonitor final {
 public:
  // The view passwords kept in SECRETS are read on the thread that starts a fetch, never on the
  // worker.
  StatMonitor(HttpClient& http, StatEndpoints endpoints, UiBridge& ui, std::filesystem::path folder,
              SecretStore& secrets);
  ~StatMonitor();
  StatMonitor(const StatMonitor&) = delete;
  StatMonitor& operator=(const StatMonitor&) = delete;

  // The labels statPVTD, statUVTD, statIPTD, statPVYD, statUVYD, statIPYD, and "statList": the
  // site a batch works on (the panel selects it).
  ValueBoard& values() { return m_values; }
  // statGrid: one data row per site of the last batch.
  ResultTable& grid() { return m_grid; }
  Progress& progress() { return m_progress; }
  StatSites& sites() { return m_sites; }
  // Where every batch's figures go besides the grid (Veltor.db); set while idle.
  RunRecorder& recorder() { return m_record; }
  const StatEndpoints& endpoints() const { return m_endpoints; }

  // The label names in grid column order (columns 1 to 6).
  static const std::vector<std::string>& figureLabels();
  // "获取失败": a failed site's cells.
  static const std::string& failedText();
  // The figures' tip, and the tip of a run, when the service refused the view password.
  static const std::string& passwordRefusedText();
  // Another site is in front: the figures of the one before go ("-" each).
  void clearFigures();

  // Both refused, with nothing started, while a fetch runs.
  StartResult start(const StatFiguresRequest& request);
  StartResult start(const StatBatchRequest& request);
  // The batch of the stored sites NAMES, their records (and view passwords) read here.
  StatBatchRequest batchRequest(const std::vector<std::string>& names);
  // Running becomes stopping: the request in flight returns at once and no later site of a batch
  // is asked. False when no fetch runs.
  bool requestStop();

  SharedRunState& state() { return m_state; }
  bool running() const;
  // Blocks until no fetch runs, at most TIMEOUTMS; true when idle.
  bool waitIdle(int timeoutMs) const;
  // Ends a running fetch now (the window goes) and waits for it.
  void shutdown();

 private:
  bool begin();
  void StatFetchWorker(StatRecord record);
  void StatBatchWorker(std::vector<StatRecord> records);
  StatOutcome fetchInto(const StatRecord& record);

  HttpClient& m_http;
  const StatEndpoints m_endpoints;
  UiBridge& m_ui;
  StatSites m_sites;
  ValueBoard m_values;
  ResultTable m_grid;
  Progress m_progress;
  SharedRunState m_state;
  RunRecorder m_record;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

}  // namespace veltor
