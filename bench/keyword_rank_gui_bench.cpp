// The keyword ranking view during a run of 1 000 domain and keyword pairs on all seven engines
// against the stand-in: a 10 ms timer on the window thread measures how late each tick fires
// while the real panel (its grid over the shared table, the coalesced drains, the caption and
// inputs) follows the two workers. The yardstick, run side by side, is the same ranking with no
// view: its table drained by a bare 30 ms timer that only reads the changed rows. Prints min /
// median / max over several runs of each. Run with QT_QPA_PLATFORM=offscreen without a display.

#include "bench_common.h"
#include "core/ui_bridge.h"
#include "lateness_probe.h"
#include "platform/http_client.h"
#include "platform/page_memory.h"
#include "rank/keyword_rank.h"
#include "rank/rank_panel.h"
#include "services/service_hosts.h"
#include "shell/grid_window.h"
#include "standin_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using namespace veltor;
using bench::NullUi;
using bench::percentile;

constexpr int kDomains = 20;
constexpr int kKeywords = 50;  // 1 000 pairs
constexpr int kProbeMs = 10;
constexpr int kDrainMs = 30;
constexpr int kRuns = 3;

RankRequest request() {
  RankRequest r;
  // Beyond the first page of every engine: every page of every engine is read.
  for (int d = 0; d < kDomains; ++d)
    r.domains.push_back("at" + std::to_string(101 + d) + ".rank.test");
  for (int k = 0; k < kKeywords; ++k) r.keywords.push_back("keyword" + std::to_string(k));
  return r;
}

QString memo(const std::vector<std::string>& lines) {
  QStringList list;
  for (const auto& line : lines) list.append(QString::fromStdString(line));
  return list.join(QLatin1Char('\n'));
}

struct Figures {
  double wallMs = 0;
  double p99 = 0;
  double max = 0;
};

// Runs the event loop with the 10 ms probe from START until IDLE says the run is over.
Figures probeRun(QApplication& app, const std::function<void()>& start,
                 const std::function<bool()>& idle) {
  QElapsedTimer clock;
  bench::LatenessProbe probe(kProbeMs, [&] {
    if (idle()) app.quit();
  });
  QTimer::singleShot(0, [&] {
    clock.start();
    probe.start();
    start();
  });
  app.exec();
  return {static_cast<double>(clock.nsecsElapsed()) / 1e6, percentile(probe.lateness(), 0.99),
          percentile(probe.lateness(), 1.0)};
}

void print(const char* what, const std::vector<double>& values, const char* unit) {
  bench::printSpread(what, values, unit, 38);
}

}  // namespace

int main(int argc, char** argv) {
  keepFreedPageMemory();  // as veltor does at start
  QApplication app(argc, argv);
  standin::StandinServer server;
  QTemporaryDir dir;
  if (!server.start() || !dir.isValid()) return 1;
  const std::filesystem::path folder = dir.path().toStdString();
  server.writeServicesIni(folder / "Services.ini");
  const ServiceHosts hosts = ServiceHosts::load(folder / "Services.ini");
  const RankRequest pairs = request();

  HttpClient http;
  NullUi ui;
  KeywordRank shown(http, hosts);
  TfrmGrid grid(ui, folder);
  RankPanel panel(shown, ui);
  panel.setResultWindow(&grid);
  panel.in_kwpdm->setPlainText(memo(pairs.domains));
  panel.in_kwpw->setPlainText(memo(pairs.keywords));
  panel.kwp_ALL->click();
  panel.show();

  // The yardstick: the same ranking without a view.
  KeywordRank bare(http, hosts);
  bare.setSwitches(allSwitches(true));
  QObject window;
  std::atomic<bool> drainPending{false};
  QTimer drain;
  drain.setSingleShot(true);
  QObject::connect(&drain, &QTimer::timeout, &window, [&] {
    drainPending = false;
    const TableChanges changes = bare.table().takeChanges();
    if (changes.firstRow >= 0)
      for (int row = changes.firstRow; row <= changes.lastRow; ++row) (void)bare.table().row(row);
  });
  bare.table().setNotifier([&] {
    if (!drainPending.exchange(true))
      QMetaObject::invokeMethod(
          &drain, [&drain] { drain.start(kDrainMs); }, Qt::QueuedConnection);
  });

  const QString idleCaption = QString::fromUtf8("查 询");
  std::vector<double> panelMs, bareMs, wallRatio, panelP99, bareP99, p99Ratio, panelMax, bareMax;
  for (int run = 0; run < kRuns; ++run) {
    const Figures withPanel = probeRun(
        app, [&] { panel.cmdkwp->click(); },
        [&] { return panel.cmdkwp->text() == idleCaption && shown.state().is(RunState::Idle); });
    const Figures without = probeRun(
        app, [&] { bare.start(pairs); }, [&] { return bare.state().is(RunState::Idle); });
    panelMs.push_back(withPanel.wallMs);
    bareMs.push_back(without.wallMs);
    wallRatio.push_back(withPanel.wallMs / without.wallMs);
    panelP99.push_back(withPanel.p99);
    bareP99.push_back(without.p99);
    p99Ratio.push_back((withPanel.p99 + kProbeMs) / (without.p99 + kProbeMs));
    panelMax.push_back(withPanel.max);
    bareMax.push_back(without.max);
  }
  bare.table().setNotifier({});
  std::printf("%d pairs x 7 engines, %d runs of each, lateness in ms beyond the %d ms tick\n",
              kDomains * kKeywords, kRuns, kProbeMs);
  print("wall time, panel", panelMs, "ms");
  print("wall time, no view (yardstick)", bareMs, "ms");
  print("wall ratio panel / no view", wallRatio, "x");
  print("10 ms timer lateness p99, panel", panelP99, "ms");
  print("10 ms timer lateness p99, no view", bareP99, "ms");
  print("tick interval p99 ratio panel / no view", p99Ratio, "x");
  print("10 ms timer lateness max, panel", panelMax, "ms");
  print("10 ms timer lateness max, no view", bareMax, "ms");
  return 0;
}
