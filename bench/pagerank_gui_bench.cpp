// The PageRank view during a batch of 100 000 lines with the pauses shortened to nothing: a 10 ms
// timer on the window thread measures how late each of its ticks fires while PrGrid (a view over
// the batch's table) follows the rows. Requests go to a port where nothing listens, so the batch's
// own work and the window's drains are what is measured. Run with QT_QPA_PLATFORM=offscreen where
// there is no display; prints the figures of one run (run it several times for min/median/max).

#include "bench_common.h"
#include "core/current_domain.h"
#include "core/ui_bridge.h"
#include "lateness_probe.h"
#include "pagerank/pagerank_batch.h"
#include "pagerank/pagerank_panel.h"
#include "platform/http_client.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace veltor;
using bench::NullUi;
using bench::percentile;

constexpr int kLines = 100000;
constexpr int kProbeMs = 10;
const std::string kDead = "http://127.0.0.1:1";

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  HttpClient http;
  CurrentDomain domain;
  NullUi ui;
  PageRankBatch batch(http, {kDead, kDead}, domain, ui, dir.path().toStdString(), {{}, {}});
  PageRankPanel panel(batch, ui);
  QString input;
  for (int i = 0; i < kLines; ++i) input += QStringLiteral("site%1.example.test\n").arg(i);
  panel.in_pr->setPlainText(input);
  panel.show();

  QElapsedTimer clock;
  bench::LatenessProbe probe(kProbeMs);
  bool started = false;
  QTimer::singleShot(0, [&] {
    clock.start();
    probe.start();
    panel.cmdPRChk->click();
    started = true;
  });
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (started && !batch.running()) app.quit();
  });
  done.start(50);
  app.exec();

  std::printf("PageRank view, batch of %d lines: %.0f ms, %zu probe ticks\n", kLines,
              static_cast<double>(clock.elapsed()), probe.lateness().size());
  std::printf("event-loop latency (ms beyond the %d ms tick): median %.2f, p99 %.2f, max %.2f\n",
              kProbeMs, percentile(probe.lateness(), 0.5), percentile(probe.lateness(), 0.99),
              percentile(probe.lateness(), 1.0));
  return 0;
}
