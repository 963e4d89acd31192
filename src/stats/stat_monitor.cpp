/*
 * Runs statistics fetches on a worker thread and publishes the results to a value board (the
 * single-site labels) and a result table (the batch grid). A fetch is started in three steps.
 * begin switches the shared run state from Idle to Running. The worker group spawns the worker.
 * The worker sets Idle when it ends. requestStop moves Running to Stopping and cancels the run.
 * Both workers go through fetchInto, which writes the figures or the reason for their absence onto
 * the board and raises tips. The batch worker then copies each outcome into the grid row and into
 * the run recorder.
 */
#include "stats/stat_monitor.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"

namespace veltor {
namespace {

// The order matches both the grid columns and figureLabels. Index i of the cells, label i and grid
// column i + 1 all name the same figure.
std::vector<std::string> figureCells(const StatFigures& f) {
  return {f.pvToday, f.pvYesterday, f.uvToday, f.uvYesterday, f.ipToday, f.ipYesterday};
}

}  // namespace

StatMonitor::StatMonitor(HttpClient& http, StatEndpoints endpoints, UiBridge& ui,
                         std::filesystem::path folder, SecretStore& secrets)
    : m_http(http),
      m_endpoints(std::move(endpoints)),
      m_ui(ui),
      m_sites(std::move(folder), secrets),
      m_grid(kStatColumnCount),
      m_state(RunState::Idle) {
  // Seven header texts, one per StatColumn including the site column.
  m_grid.setHeader({gbk("网站"), gbk("今天PV"), gbk("昨天PV"), gbk("今天UV"), gbk("昨天UV"),
                    gbk("今天IP"), gbk("昨天IP")});
  m_grid.clearRows();
  // Each label starts as "-" until a fetch fills it.
  for (const std::string& name : figureLabels()) m_values.set(name, "-");
}

StatMonitor::~StatMonitor() { shutdown(); }

const std::vector<std::string>& StatMonitor::figureLabels() {
  static const std::vector<std::string> labels = {"statPVTD", "statPVYD", "statUVTD",
                                                  "statUVYD", "statIPTD", "statIPYD"};
  return labels;
}

const std::string& StatMonitor::failedText() { return gbk("获取失败"); }

const std::string& StatMonitor::passwordRefusedText() { return gbk("统计服务拒绝了查看密码"); }

void StatMonitor::clearFigures() {
  for (const std::string& name : figureLabels()) m_values.set(name, "-");
}

// Succeeds only from Idle. This is the single gate that keeps one fetch or batch running at a
// time.
bool StatMonitor::begin() { return m_state.compareAndSet(RunState::Idle, RunState::Running); }

// Stopping still counts as running until the worker sets Idle.
bool StatMonitor::running() const { return !m_state.is(RunState::Idle); }

bool StatMonitor::waitIdle(int timeoutMs) const {
  return m_state.waitFor(RunState::Idle, timeoutMs);
}

void StatMonitor::shutdown() {
  m_workers.requestStop();
  m_workers.joinAll();
}

static_assert(RunControl<StatMonitor, StatFiguresRequest>);
static_assert(RunControl<StatMonitor, StatBatchRequest>);

bool StatMonitor::requestStop() {
  // Only a running fetch can become stopping, so a second call, or a call while idle, returns
  // false and cancels nothing.
  if (!m_state.compareAndSet(RunState::Running, RunState::Stopping)) return false;
  m_workers.cancelRun();
  return true;
}

StartResult StatMonitor::start(const StatFiguresRequest& request) {
  // stopRequested holds after shutdown, so no new work starts once the monitor is being torn down.
  if (m_workers.stopRequested() || !begin()) return StartResult::refused();
  m_workers.beginRun();
  // The record is copied into the closure, so the request object need not outlive the call.
  m_workers.spawn([this, record = request.record] { StatFetchWorker(record); });
  return StartResult::started();
}

StatBatchRequest StatMonitor::batchRequest(const std::vector<std::string>& names) {
  StatBatchRequest request;
  for (const std::string& name : names) request.sites.emplace_back(name, m_sites.read(name));
  return request;
}

StartResult StatMonitor::start(const StatBatchRequest& request) {
  if (m_workers.stopRequested() || !begin()) return StartResult::refused();
  // The grid rows are built here, on the calling thread, before the worker starts. Row r then
  // belongs to records[r], which the batch worker relies on when it indexes records by row.
  m_grid.clearRows();
  std::vector<StatRecord> records;
  for (const auto& site : request.sites) {
    std::vector<std::string> row(kStatColumnCount);
    row[kStatSite] = site.first;
    m_grid.appendRow(std::move(row));
    records.push_back(site.second);
  }
  m_workers.beginRun();
  m_workers.spawn(
      [this, records = std::move(records)]() mutable { StatBatchWorker(std::move(records)); });
  return StartResult::started();
}

StatOutcome StatMonitor::fetchInto(const StatRecord& record) {
  // The worker group's cancel flag lets requestStop end the request in flight.
  const StatFetch fetch = FetchStatFigures(m_http, m_endpoints, record, m_workers.cancelFlag());
  if (fetch.outcome == StatOutcome::Done) {
    const std::vector<std::string> cells = figureCells(fetch.figures);
    // The figure values are set under the six labels in grid column order.
    for (std::size_t i = 0; i < cells.size(); ++i) m_values.set(figureLabels()[i], cells[i]);
  } else if (fetch.outcome == StatOutcome::Refused) {
    for (const std::string& name : figureLabels()) m_values.setAbsent(name, passwordRefusedText());
    m_ui.showTip(passwordRefusedText());
  } else if (fetch.outcome == StatOutcome::NoPassword) {
    for (const std::string& name : figureLabels())
      m_values.setAbsent(name, record.passwordUnreadable);
    m_ui.showTip(record.passwordUnreadable);
  } else if (fetch.outcome == StatOutcome::Failed && !m_workers.runCancelled()) {
    m_ui.showTip(gbk("获取统计数据失败！"));
  }
  return fetch.outcome;
}

void StatMonitor::StatFetchWorker(StatRecord record) {
  fetchInto(record);
  // Idle is set last, so waitIdle and the next start see it only after the labels are written.
  m_state.set(RunState::Idle);
}

void StatMonitor::StatBatchWorker(std::vector<StatRecord> records) {
  const int rows = m_grid.rowCount();
  m_progress.begin(rows);
  m_record.begin("stats");
  // A stop ends the loop. Rows not yet reached keep only their site name.
  for (int row = 0; row < rows && !m_workers.runCancelled(); ++row) {
    const std::string name = m_grid.cell(row, kStatSite);
    m_progress.working(name);
    // Publishes the site in hand so the panel can select it in its list.
    m_values.set("statList", name);
    const StatRecord& record = records[static_cast<std::size_t>(row)];
    const StatOutcome outcome = fetchInto(record);
    for (int column = kStatPvToday; column < kStatColumnCount; ++column) {
      if (outcome == StatOutcome::NoPassword) {
        // A NoPassword cell gets no text, only the store's reason.
        m_grid.setAbsent(row, column, record.passwordUnreadable);
        continue;
      }
      std::string text;
      switch (outcome) {
        case StatOutcome::Done:
          // The figure fetchInto just put on the board is read back. column - 1 maps columns 1 to
          // 6 onto labels 0 to 5; for example, column 3 (kStatUvToday) reads "statUVTD".
          text = m_values.get(figureLabels()[static_cast<std::size_t>(column - 1)]);
          break;
        case StatOutcome::Failed:
          text = failedText();
          break;
        case StatOutcome::Refused:
          text = gbk("密码错误");
          break;
        case StatOutcome::NoProvider:
        case StatOutcome::NoPassword:
          text = "-";
          break;
      }
      m_grid.setCell(row, column, std::move(text));
    }
    // A site cut by a stop has no figures of its own to keep.
    if (!m_workers.runCancelled()) {
      for (int column = kStatPvToday; column < kStatColumnCount; ++column) {
        // One recorder entry per figure cell, carrying the cell's text and any reason it is
        // absent.
        m_record.add({figureLabels()[static_cast<std::size_t>(column - 1)],
                      name,
                      {},
                      m_grid.cell(row, column),
                      m_grid.reason(row, column),
                      {}});
      }
    }
    m_progress.step(name);
  }
  // The recorder is told whether the run ended by a stop.
  m_record.finish(m_workers.runCancelled());
  m_progress.end();
  // Idle comes after the progress ends, so a new batch cannot interleave with this one's last
  // updates.
  m_state.set(RunState::Idle);
}

}  // namespace veltor
