// Long-tail mining to 100 000 lines with speed 0 against the stand-in, followed by the mining view
// (KPanel8) itself: the list in its memo, the progress line and the caption, one drain per batch
// of changes. A 10 ms timer on the window thread measures how late each tick fires. The
// yardstick, run side by side, makes the same requests in a plain loop without the miner, so the
// ratio tells what mining adds to the stand-in's own answering time.
// Usage: mining_bench [RUNS] [LINES]; run with QT_QPA_PLATFORM=offscreen without a display.

#include "bench_common.h"
#include "core/ui_bridge.h"
#include "lateness_probe.h"
#include "mining/keyword_miner.h"
#include "mining/mining_panel.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"
#include "standin_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace veltor;
using bench::NullUi;
using bench::percentile;

constexpr int kProbeMs = 10;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Run {
  double ms = 0;
  double cpu = 0;
  double p99 = 0;
  double maxLate = 0;
};

Run mine(QApplication& app, const MiningEndpoints& endpoints, const std::filesystem::path& folder,
         int lines) {
  HttpClient http;
  NullUi ui;
  KeywordMiner miner(http, endpoints, ui, folder);
  // The real view: its list, progress line and caption follow the miner through their drains.
  MiningPanel panel(miner, ui);
  panel.show();
  panel.in_kwd1->setText(QString::fromStdString("n" + std::to_string(lines)));
  panel.in_kwdspeed->setText(QStringLiteral("0"));
  panel.in_kwdFilter->setChecked(true);

  QElapsedTimer clock;
  bench::LatenessProbe probe(kProbeMs);
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (miner.state().is(RunState::Idle)) app.quit();
  });
  const double cpu0 = cpuSeconds();
  QTimer::singleShot(0, [&] {
    clock.start();
    probe.start();
    done.start(50);
    panel.cmdkwdClick();
  });
  app.exec();
  Run run;
  run.ms = static_cast<double>(clock.elapsed());
  run.cpu = cpuSeconds() - cpu0;
  run.p99 = percentile(probe.lateness(), 0.99);
  run.maxLate = percentile(probe.lateness(), 1.0);
  if (miner.list().size() != static_cast<std::size_t>(lines))
    std::fprintf(stderr, "mined %zu lines instead of %d\n", miner.list().size(), lines);
  return run;
}

// The same requests without the miner: related search and suggestion of every line.
double yardstick(const MiningEndpoints& endpoints, int lines) {
  HttpClient http;
  QElapsedTimer clock;
  clock.start();
  const std::string root = "n" + std::to_string(lines);
  for (int i = 0; i < lines; ++i) {
    const std::string q = i == 0 ? root : root + " " + std::to_string(i);
    for (const Lookup* lookup : sourceLookups(MiningSource::Baidu, endpoints))
      http.get(lookup->url({{}, q}));
  }
  return static_cast<double>(clock.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int lines = argc > 2 ? std::max(2, std::atoi(argv[2])) : 100000;
  standin::StandinServer server;
  QTemporaryDir dir;
  if (!server.start() || !dir.isValid()) return 1;
  const std::filesystem::path folder = dir.path().toStdString();
  server.writeServicesIni(folder / "Services.ini");
  const MiningEndpoints endpoints =
      MiningEndpoints::build(ServiceHosts::load(folder / "Services.ini"));

  std::vector<double> ratios, times, cpus, p99s, maxes;
  for (int i = 0; i < runs; ++i) {
    const double base = yardstick(endpoints, lines);
    const Run run = mine(app, endpoints, folder, lines);
    std::printf(
        "run %d: mining %.0f ms (cpu %.1f s), yardstick %.0f ms, ratio %.2f, timer late "
        "p99 %.2f ms max %.2f ms\n",
        i + 1, run.ms, run.cpu, base, run.ms / base, run.p99, run.maxLate);
    ratios.push_back(run.ms / base);
    times.push_back(run.ms);
    cpus.push_back(run.cpu);
    p99s.push_back(run.p99);
    maxes.push_back(run.maxLate);
  }
  const auto report = [](const char* name, const std::vector<double>& v) {
    std::printf("%-28s min %.2f  median %.2f  max %.2f\n", name, percentile(v, 0),
                percentile(v, 0.5), percentile(v, 1));
  };
  std::printf("mining to %d lines, %d runs\n", lines, runs);
  report("time / yardstick", ratios);
  report("time (ms)", times);
  report("cpu, stand-in included (s)", cpus);
  report("timer lateness p99 (ms)", p99s);
  report("timer lateness max (ms)", maxes);
  std::printf("peak memory, stand-in included: %ld MiB\n", peakKb() / 1024);
  return 0;
}
