// 监控中心 over a prepared Veltor.db: the tracked figures with their latest value, move and small
// line, a click opening the figure's trend chart; the alerts a rule raised, marked and counted
// until seen; the services' last check, broken first; a service waiting for verification with
// its 验证 button; and the panel's place in the window's navigation.

#include "monitor/monitor_panel.h"
#include "app/window_features.h"
#include "monitor/monitor_feature.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"
#include "platform/verification_gate.h"
#include "recording_ui.h"
#include "services/check_record.h"
#include "services/service_hosts.h"
#include "shell/feature.h"
#include "shell/main_window.h"
#include "shell/schedule_pane.h"
#include "shell/trend_window.h"
#include "shell/widgets.h"
#include "store/alert_table.h"
#include "store/run_store.h"
#include "store/sql.h"

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fstream>
#include <thread>

namespace veltor {
namespace {

// Ignores navigation and settings; only verification requests are recorded.
class RecordingNavigator final : public Navigator {
 public:
  void showPanel(int) override {}
  void openSettings(ConfigPage) override {}
  void loadSettings() override {}
  void openVerification(const std::string& origin) override { verified.push_back(origin); }
  // The origins passed to openVerification, in call order.
  std::vector<std::string> verified;
};

}  // namespace

class MonitorPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  // Each test gets its own folder and database; replacing m_dir removes the previous folder.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->path().toStdString();
  }

  void showsFiguresAlertsAndChecks() {
    prepareDatabase();
    CheckResult ok;
    ok.lookup = "baidu.site";
    ok.outcome.kind = Outcome::Kind::Value;
    CheckResult broken;
    broken.lookup = "sogou.rank";
    broken.outcome.kind = Outcome::Kind::Changed;
    // A return of 0 means the record was written. The broken lookup is written second, yet it is
    // expected first below.
    QCOMPARE(writeCheckRecord(m_folder, {ok, broken}, 1'800'000'000), 0);

    HttpClient http;
    const ServiceHosts hosts;
    RecordingNavigator navigator;
    MonitorPanel panel(http, hosts, m_folder, navigator, QStringLiteral("/nonexistent/veltor-cli"));
    // Checks the model's consistency through every refresh that follows.
    QAbstractItemModelTester tester(panel.figures());
    QSignalSpy counted(&panel, &MonitorPanel::unseenChanged);
    panel.setTracked({{"a.test"}, {}, {"鲜花"}}, QStringLiteral("Domain"), u8("默认"));
    // The figures come from the runs that prepareDatabase recorded for a.test.
    panel.refresh();

    // The figures: latest value, move with its arrow and colour, and the runs for the line.
    QCOMPARE(panel.figures()->rowCount(), 2);
    const auto at = [&](int row, int column) {
      return panel.figures()->index(row, column).data().toString();
    };
    QCOMPARE(at(0, TrackedFigureModel::Figure), u8("百度收录"));
    QCOMPARE(at(0, TrackedFigureModel::Latest), QStringLiteral("700"));
    // The latest step is 1,200 to 700, so it shows -500 with a down arrow in red.
    QCOMPARE(at(0, TrackedFigureModel::MoveColumn), u8("▼ -500"));
    QCOMPARE(panel.figures()->index(0, TrackedFigureModel::MoveColumn).data(Qt::ForegroundRole),
             QVariant(QColor(192, 0, 0)));
    QCOMPARE(at(1, TrackedFigureModel::Figure), u8("关键词排名（百度）"));
    QCOMPARE(at(1, TrackedFigureModel::Keyword), u8("鲜花"));
    // The position goes from 5 to 3: a smaller position number is shown as a rise of 2.
    QCOMPARE(at(1, TrackedFigureModel::MoveColumn), u8("▲ +2"));
    // All three runs are kept for the small line.
    QCOMPARE(panel.figures()->figure(1).recent.size(), std::size_t{3});

    // A click opens the trend chart of that figure, positions with 1 at the top.
    TrendWindow* trend = panel.openTrend(1);
    QVERIFY(trend);
    // The chart is drawn as positions because the figure is a ranking.
    QVERIFY(trend->chart().positions);
    QCOMPARE(trend->chart().series.size(), std::size_t{1});
    QCOMPARE(trend->chart().series[0].points.size(), std::size_t{3});
    trend->close();

    // One alert, new until the alerts are looked at.
    QCOMPARE(panel.monAlerts->rowCount(), 1);
    QVERIFY(panel.monAlerts->item(0, 0)->text().startsWith(u8("● ")));
    QCOMPARE(panel.monAlerts->item(0, 4)->text(), u8("百度收录"));
    // The one alert carries the 1,200 to 700 step; the earlier rise from 1,000 raised none.
    QCOMPARE(panel.monAlerts->item(0, 5)->text(), u8("1,200 → 700"));
    QCOMPARE(panel.unseenAlerts(), 1);
    QCOMPARE(counted.last().first().toInt(), 1);
    // Bringing the alerts tab to the front marks them seen, and the signal reports the new count
    // of 0.
    panel.monTabs->setCurrentWidget(panel.monAlerts);
    QCOMPARE(panel.unseenAlerts(), 0);
    QCOMPARE(counted.last().first().toInt(), 0);
    // The panel keeps a positive marker for the last alert seen, and after a refresh the alert is
    // no longer marked new.
    const std::int64_t seen = panel.seenAlert();
    QVERIFY(seen > 0);
    panel.refresh();
    QVERIFY(!panel.monAlerts->item(0, 0)->text().startsWith(u8("● ")));

    // The last check, the broken lookup first.
    QCOMPARE(panel.monChecks->rowCount(), 2);
    QCOMPARE(panel.monChecks->item(0, 0)->text(), QStringLiteral("sogou.rank"));
    QCOMPARE(panel.monChecks->item(0, 1)->text(), u8("页面结构已变化"));
    // The check time line counts the broken lookup.
    QVERIFY(panel.monCheckTime->text().contains(u8("1 项异常")));
  }

  // The tracked domains' recorded expiry dates, the nearest first, the near one in the alert
  // colour; the alert it raised names the date.
  void listsTheTrackedDomainsExpiries() {
    {
      // The store lives in its own scope, so it is flushed and closed before the panel reads the
      // file.
      testing::RecordingUi ui;
      RunStore::Options options;
      options.wallNow = [] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
      };
      RunStore store(m_folder, ui, options);
      QCOMPARE(store.status(), RunStore::Status::Open);
      {
        store::Database file;
        QCOMPARE(file.open(store.file(), false), 0);
        QVERIFY(store::addRule(file, {0, "expiry", AlertScope::SiteGroup, "", AlertKind::Expires,
                                      10, 0, true}) != 0);
      }
      auto run = store.beginRun("whois");
      run->add({"whois.expires", "b.test", "", "2027-02-24T08:00:00Z", "", ""});
      // A failed lookup: the value is only "X", and the GBK-encoded error goes into the row.
      run->add({"whois.expires", "c.test", "", "X", gbk("请求失败：连接超时"), ""});
      run->add({"whois.expires", "a.test", "", "2027-01-20T08:00:00Z", "", ""});  // 5 days
      run->finish();
      store.flush();
    }
    HttpClient http;
    const ServiceHosts hosts;
    RecordingNavigator navigator;
    MonitorPanel panel(http, hosts, m_folder, navigator, QStringLiteral("/nonexistent/veltor-cli"));
    // The same clock as the store's, so the days left are 5 for a.test and 40 for b.test.
    panel.setClock([] { return std::int64_t{1'800'000'000}; });
    panel.setTracked({{"a.test", "b.test", "c.test"}, {}, {}}, QStringLiteral("Domain"),
                     u8("默认"));
    panel.refresh();

    // Sorted nearest first, with the failed c.test last.
    QCOMPARE(panel.monExpiries->rowCount(), 3);
    const auto at = [&](int row, int column) { return panel.monExpiries->item(row, column); };
    QCOMPARE(at(0, 0)->text(), QStringLiteral("a.test"));
    QCOMPARE(at(0, 1)->text(), QStringLiteral("2027-01-20"));
    QCOMPARE(at(0, 2)->text(), u8("还剩 5 天"));
    QCOMPARE(at(0, 2)->foreground().color(), QColor(192, 0, 0));
    QCOMPARE(at(1, 0)->text(), QStringLiteral("b.test"));
    QCOMPARE(at(1, 2)->text(), u8("还剩 40 天"));
    QVERIFY(at(1, 2)->foreground().color() != QColor(192, 0, 0));
    QCOMPARE(at(2, 1)->text(), QStringLiteral("X"));
    // The error text is shown decoded from GBK in the tooltip.
    QCOMPARE(at(2, 1)->toolTip(), u8("请求失败：连接超时"));
    QCOMPARE(panel.figures()->rowCount(), 0);  // the expiry is no tracked figure

    // Only a.test's near date raised an alert.
    QCOMPARE(panel.monAlerts->rowCount(), 1);
    QCOMPARE(panel.monAlerts->item(0, 2)->text(), QStringLiteral("a.test"));
    QCOMPARE(panel.monAlerts->item(0, 4)->text(), u8("域名到期时间"));
    QCOMPARE(panel.monAlerts->item(0, 5)->text(), QStringLiteral("2027-01-20"));
  }

  void aServiceWaitingForVerificationHasItsButton() {
    HttpClient http;
    const ServiceHosts hosts;
    RecordingNavigator navigator;
    MonitorPanel panel(http, hosts, m_folder, navigator, QStringLiteral("/nonexistent/veltor-cli"));
    VerificationGate& gate = http.verificationGate();
    // Enabled, so awaitSolved actually waits on this origin.
    gate.setEnabled(true);
    const std::string origin = "http://127.0.0.1:9";
    std::atomic<bool> stop{false};
    // Blocks in awaitSolved until the origin is given up or the stop flag is set; the flag is
    // never set here.
    std::thread held([&] {
      static const int group = 0;
      setCurrentRunTag({&group, nextRunNumber()});
      gate.awaitSolved(origin, origin + "/verify", [&] { return stop.load(); });
    });
    // Waits until the gate lists the origin as closed before showing the panel.
    QTRY_COMPARE(gate.closed().size(), std::size_t{1});
    panel.show();
    // The panel picks the waiting origin up on its own after it is shown.
    QTRY_COMPARE(panel.monWaiting->rowCount(), 1);
    auto* verify = qobject_cast<QPushButton*>(panel.monWaiting->cellWidget(0, 2));
    QVERIFY(verify);
    // The button passes the origin to the navigator.
    verify->click();
    QCOMPARE(navigator.verified, std::vector<std::string>{origin});
    // Giving up frees the waiting thread, so join returns and the row goes away.
    gate.givenUp(origin);
    held.join();
    QTRY_COMPARE(panel.monWaiting->rowCount(), 0);
  }

  void theWindowListsItAndCountsNewAlerts() {
    prepareDatabase();
    HttpClient http;
    // The whole window with every feature, over the database made by prepareDatabase.
    TfrmMain window(http, m_folder, "1.0.0", app::createFeatures);
    auto* feature = window.feature<MonitorFeature>();
    QVERIFY(feature);
    QCOMPARE(window.panel(MonitorFeature::kPanel), &feature->panel());
    window.show();
    // Reads the new alert, so the navigation caption shows the count (1).
    feature->panel().poll();
    QCOMPARE(window.navButton(MonitorFeature::kButton)->text(), u8("监控中心 (1)"));
    // The links that moved here are gone from the bottom bar.
    for (const char* gone : {"cmdChanges", "cmdSchedule", "cmdAlertRules", "cmdSvcStatus"})
      QVERIFY(!window.findChild<QWidget*>(QString::fromLatin1(gone)));
    // Emits the signal directly rather than clicking.
    emit window.navButton(MonitorFeature::kButton)->clicked();
    QCOMPARE(window.frontPanel(), window.panel(MonitorFeature::kPanel));
    // Viewing the alerts removes the count from the caption.
    feature->panel().monTabs->setCurrentWidget(feature->panel().monAlerts);
    QCOMPARE(window.navButton(MonitorFeature::kButton)->text(), u8("监控中心"));
    window.close();
  }

 private:
  // Three runs of a.test's figures and positions; a rule on the site group raises one alert.
  void prepareDatabase() {
    testing::RecordingUi ui;
    // Captured by reference, so each hour added after a run moves the store's clock and gives
    // every run its own time.
    std::int64_t clock = 1'800'000'000;
    RunStore::Options options;
    options.wallNow = [&clock] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(clock));
    };
    RunStore store(m_folder, ui, options);
    QCOMPARE(store.status(), RunStore::Status::Open);
    {
      store::Database file;
      QCOMPARE(file.open(store.file(), false), 0);
      AlertRule rule{
          0, u8("收录下降").toStdString(), AlertScope::SiteGroup, "", AlertKind::Fell, 20, 0, true};
      QVERIFY(store::addRule(file, rule) != 0);
    }
    // The counts are stored as text with thousands separators, 1,000 then 1,200 then 700, beside
    // the positions 9, 5 and 3.
    const char* counts[] = {"1,000", "1,200", "700"};
    const char* ranks[] = {"9", "5", "3"};
    for (int i = 0; i < 3; ++i) {
      auto run = store.beginRun("site");
      run->add({"s_bd", "a.test", "", counts[i], "", ""});
      run->add({"rank.bd", "a.test", gbk("鲜花"), ranks[i], "", ""});
      run->finish();
      // Flushed after each run so that all three are in the file before the panel opens it.
      store.flush();
      clock += 3600;
    }
  }

  // Replaced in each init; m_folder is its path, passed to stores, records and panels.
  std::unique_ptr<QTemporaryDir> m_dir;
  std::filesystem::path m_folder;
};

}  // namespace veltor

QTEST_MAIN(veltor::MonitorPanelTest)
#include "monitor_panel_test.moc"
