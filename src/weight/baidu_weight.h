#pragma once

// The Baidu weight query: for every line of a list, the Baidu weight that each of three webmaster
// services (爱站, Chinaz, 51La) estimates, one service after another, each only while its switch
// is on (read anew for every line). One worker per run; a start while a run is going is refused,
// so the grid is never written by two runs. Plain C++: the panel and veltor-cli drive it.

#include "core/progress.h"
#include "core/result_table.h"
#include "core/run_control.h"
#include "core/worker_group.h"
#include "services/lookup.h"
#include "store/run_store.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class HttpClient;
class ServiceHosts;

// The services in the order of their grid columns.
enum class WeightService { Aizhan = 0, Chinaz = 1, La51 = 2 };
inline constexpr std::size_t kWeightServiceCount = 3;

// Columns of bdqzGrid.
enum WeightColumn { WeightDomain = 0, WeightAizhan = 1, WeightChinaz = 2, Weight51La = 3 };

// The lookup of each service, in the order of the grid's columns.
using WeightEndpoints = std::array<Lookup, kWeightServiceCount>;
using WeightSwitches = std::array<bool, kWeightServiceCount>;

struct WeightRequest {
  std::vector<std::string> lines;  // the lines of in_bdqz
};

class BaiduWeight final {
 public:
  BaiduWeight(HttpClient& http, WeightEndpoints endpoints);
  ~BaiduWeight();
  BaiduWeight(const BaiduWeight&) = delete;
  BaiduWeight& operator=(const BaiduWeight&) = delete;

  static WeightEndpoints endpointsFrom(const ServiceHosts& hosts);

  // bdqzGrid: one data row per line (empty lines too).
  ResultTable& grid() { return m_grid; }
  const ResultTable& grid() const { return m_grid; }
  // Where every run's figures go besides the grid (Veltor.db); set while idle.
  RunRecorder& recorder() { return m_record; }
  // Lines done of the list, and the line under query.
  Progress& progress() { return m_progress; }

  static const std::vector<std::string>& header();
  // Column widths as the window creates the grid (180, then the default 78).
  static const std::vector<int>& columnWidths();

  // isbdqzaz, isbdqzcz, isbdqz51: all on at first; a change reaches the lines not yet done.
  void setEnabled(WeightService service, bool on);
  bool enabled(WeightService service) const;

  // The grid empties and BaiduWeightWorker starts on the lines, blank ones left out. Refused,
  // with nothing changed, while a run is going.
  StartResult start(const WeightRequest& request);
  // Running becomes stopping: the request in flight returns at once and no later line is asked.
  // False when no run is going.
  bool requestStop();
  SharedRunState& state() { return m_state; }
  bool running() const { return !m_state.is(RunState::Idle); }
  // Blocks until no run is going, at most TIMEOUTMS; true when idle.
  bool waitIdle(int timeoutMs) const;
  // Ends the run now (the window goes): fetches return at once.
  void shutdown();

 private:
  void BaiduWeightWorker(std::vector<std::string> lines);

  HttpClient& m_http;
  const WeightEndpoints m_endpoints;
  ResultTable m_grid{4};
  Progress m_progress;
  std::array<std::atomic<bool>, kWeightServiceCount> m_enabled;
  SharedRunState m_state;
  RunRecorder m_record;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

}  // namespace veltor
