// The window during a batch of 1 000 domains with BSpeed 0 against the stand-in: a 10 ms timer
// on the window thread measures how late each of its ticks fires (the event loop's latency) from
// the click on "批量查询" to the browser at the end. Run with QT_QPA_PLATFORM=offscreen where there
// is no display; prints the figures.

#include "bench_common.h"
#include "core/ui_bridge.h"
#include "lateness_probe.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"
#include "shell/export_dialog.h"
#include "shell/grid_window.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"
#include "sitequery/site_query_panel.h"
#include "standin_server.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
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

constexpr int kDomains = 1000;
constexpr int kProbeMs = 10;

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  standin::StandinServer server;
  QTemporaryDir dir;
  if (!server.start() || !dir.isValid()) return 1;
  const std::filesystem::path folder = dir.path().toStdString();
  server.writeServicesIni(folder / "Services.ini");

  HttpClient http;
  CurrentDomain domain;
  NullUi ui;
  SiteQuery query(http, Endpoints::build(ServiceHosts::load(folder / "Services.ini")), domain, ui,
                  folder);
  query.batch().setInterval(0);
  TfrmGrid grid(ui, folder);
  TfrmExport copy(ui);
  SiteQueryPanel panel(query, ui);
  panel.setResultWindows(&grid, &copy);
  for (int i = 0; i < kDomains; ++i)
    panel.in_url->addItem(QStringLiteral("site%1.example.com").arg(i));
  panel.show();

  QElapsedTimer clock;
  bench::LatenessProbe probe(kProbeMs);
  QTimer::singleShot(0, [&] {
    clock.start();
    probe.start();
    panel.cmdslBat->click();
  });
  // The end of the batch: the browser lists the cached domains.
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (clock.isValid() && panel.cmdslBat->isEnabled() && !panel.cmdslChk->isEnabled() &&
        panel.in_url->count() == kDomains && query.state().is(RunState::Idle))
      app.quit();
  });
  done.start(50);
  app.exec();

  std::printf("batch of %d domains: %.0f ms, %zu probe ticks\n", kDomains,
              static_cast<double>(clock.elapsed()), probe.lateness().size());
  std::printf("event-loop latency (ms beyond the %d ms tick): median %.2f, p99 %.2f, max %.2f\n",
              kProbeMs, percentile(probe.lateness(), 0.5), percentile(probe.lateness(), 0.99),
              percentile(probe.lateness(), 1.0));
  return 0;
}
