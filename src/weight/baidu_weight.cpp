/*
 * Runs the weight query on one worker thread and publishes what it finds through the grid, the
 * progress and the run recorder. start trims the lines, moves the shared state from Idle to
 * Running in one step, begins the record and spawns BaiduWeightWorker. The worker writes one row
 * per line and one cell per switched-on service, and records each figure unless the run was
 * cancelled meanwhile. Only at the end does it set the state back to Idle. requestStop turns
 * Running into Stopping and cancels the fetches in flight; shutdown stops and joins the workers,
 * and the destructor calls it.
 */
#include "weight/baidu_weight.h"

#include "core/text_list.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "services/service_hosts.h"

#include <chrono>

namespace veltor {
namespace {

// The names of the three figures in the database of runs, in the order of WeightService.
const char* const kWeightLookups[] = {"weight.aizhan", "weight.chinaz", "weight.51la"};

}  // namespace

BaiduWeight::BaiduWeight(HttpClient& http, WeightEndpoints endpoints)
    : m_http(http), m_endpoints(std::move(endpoints)) {
  // Every service starts switched on.
  for (auto& on : m_enabled) on.store(true);
  m_grid.setHeader(header());
  m_grid.clearRows();
  m_grid.takeChanges();
}

BaiduWeight::~BaiduWeight() { shutdown(); }

WeightEndpoints BaiduWeight::endpointsFrom(const ServiceHosts& hosts) {
  // The order must match WeightService and kWeightLookups, because the worker uses one index for
  // the endpoint, the switch, the column and the lookup name.
  return {Lookup(hosts, "aizhan.weight"), Lookup(hosts, "chinaz.weight"),
          Lookup(hosts, "51la.weight")};
}

const std::vector<std::string>& BaiduWeight::header() {
  static const std::vector<std::string> texts = {gbk("域名"), gbk("爱站"), "Chinaz", "51La"};
  return texts;
}

const std::vector<int>& BaiduWeight::columnWidths() {
  static const std::vector<int> widths = {180, 78, 78, 78};
  return widths;
}

void BaiduWeight::setEnabled(WeightService service, bool on) {
  // The enum values 0..2 serve directly as indices into the switches.
  m_enabled[static_cast<std::size_t>(service)].store(on);
}

bool BaiduWeight::enabled(WeightService service) const {
  return m_enabled[static_cast<std::size_t>(service)].load();
}

static_assert(RunControl<BaiduWeight, WeightRequest>);

StartResult BaiduWeight::start(const WeightRequest& request) {
  // A blank line of the memo is no domain to ask about.
  std::vector<std::string> lines;
  for (const std::string& line : request.lines)
    if (const std::string_view domain = trimBlanks(line); !domain.empty())
      lines.emplace_back(domain);
  // compareAndSet lets only one of two concurrent starts win. A refusal leaves the grid and the
  // record untouched, and so does a refusal after shutdown has asked the workers to stop.
  if (m_workers.stopRequested() || !m_state.compareAndSet(RunState::Idle, RunState::Running))
    return StartResult::refused();
  m_record.begin("weight");
  m_workers.beginRun();
  m_workers.spawn(
      [this, lines = std::move(lines)]() mutable { BaiduWeightWorker(std::move(lines)); });
  return StartResult::started();
}

bool BaiduWeight::requestStop() {
  if (!m_state.compareAndSet(RunState::Running, RunState::Stopping)) return false;
  m_workers.cancelRun();
  return true;
}

bool BaiduWeight::waitIdle(int timeoutMs) const {
  return m_state.waitFor(RunState::Idle, timeoutMs);
}

void BaiduWeight::shutdown() {
  m_workers.requestStop();
  m_workers.joinAll();
}

void BaiduWeight::BaiduWeightWorker(std::vector<std::string> lines) {
  m_grid.clearRows();
  m_progress.begin(static_cast<int>(lines.size()));
  const PageFetcher fetcher(m_http, m_workers.cancelFlag());
  for (const std::string& line : lines) {
    // Checked before each line, so a stop asks about no further line.
    if (m_workers.runCancelled()) break;
    m_progress.working(line);
    const int row = m_grid.appendRow({line});
    for (std::size_t i = 0; i < kWeightServiceCount; ++i) {
      // A service that is off or a run that was cancelled leaves its cell empty. The switch is
      // read again for every line, so a change applies to the lines not yet done.
      if (!m_enabled[i].load() || m_workers.runCancelled()) continue;
      // Column i + 1 because column 0 holds the domain.
      m_grid.setCell(row, static_cast<int>(i) + 1, m_endpoints[i].run(fetcher, {line}).shown("0"));
      // A figure of a fetch cut by a stop or the close is no figure.
      if (!m_workers.runCancelled())
        m_record.add({kWeightLookups[i],
                      asciiLower(line),
                      {},
                      m_grid.cell(row, static_cast<int>(i) + 1),
                      m_grid.reason(row, static_cast<int>(i) + 1),
                      {}});
    }
    m_progress.step();
  }
  m_progress.end();
  // The record is told whether the run was cut short.
  m_record.finish(m_workers.runCancelled());
  // Idle is set last, so waitIdle returns only after the grid and the record are complete.
  m_state.set(RunState::Idle);
}

}  // namespace veltor
