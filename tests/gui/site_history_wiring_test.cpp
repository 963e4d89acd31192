// The batch, the browser and the history view inside the main window: the batch over the domain
// group of Config.ini, the shared result windows, LoadSettings when the browser is left, and the
// ways into and out of the history view.

#include "app/window_features.h"
#include "config/app_version.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "shell/export_dialog.h"
#include "shell/grid_window.h"
#include "shell/main_window.h"
#include "shell/trend_window.h"
#include "shell/widgets.h"
#include "sitequery/history_panel.h"
#include "sitequery/site_feature.h"
#include "sitequery/site_query_panel.h"
#include "standin_server.h"
#include "written.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

class SiteHistoryWiringTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.writeServicesIni(folder() / "Services.ini"));
    IniFile config(folder() / "Config.ini");
    testing::written(config.writeString("Default", "Domain", "Mine"));
    testing::written(config.writeString("Domain", "Mine", "example.com,a.example.com"));
    testing::written(config.writeString("Indexed", "isslSave_Checked", "1"));
    testing::written(config.writeString("Indexed", "BSpeed", "0"));
    // One request per domain and service keeps the run short.
    for (const char* off : {"Se_Baidu", "Se_Google", "Se_Sogou", "Se_Soso", "Se_Youdao"})
      testing::written(config.writeString("Indexed", off, "0"));
    m_window = std::make_unique<TfrmMain>(m_http, folder(), AppVersion(), app::createFeatures);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void cleanupTestCase() { m_window.reset(); }

  void batchBrowserAndWayBack() {
    SiteQueryPanel& panel = m_window->feature<SiteQueryFeature>()->queryPanel();
    QCOMPARE(panel.in_url->count(), 2);
    QTest::mouseClick(panel.cmdslBat, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panel.SuperGrid1->isVisible(), 20000);
    QCOMPARE(panel.cmdslBat->text(), QStringLiteral("返 回"));

    // LoadSettings leaves the browsed list alone.
    m_window->LoadSettings();
    QCOMPARE(panel.in_url->count(), 2);
    QVERIFY(!panel.in_url->isEditable());

    QTest::mouseClick(panel.SuperGrid1, Qt::LeftButton);
    QVERIFY(m_window->frmGrid().isVisible());
    QCOMPARE(m_window->frmGrid().grid().rows, 4);
    m_window->frmGrid().close();
    QTest::mouseClick(panel.cmdslEpt, Qt::LeftButton);
    QVERIFY(m_window->frmExport().isVisible());
    m_window->frmExport().close();

    // Leaving the browser runs LoadSettings: the group again, editable, first domain shown, and
    // the switch the user changed meanwhile kept (and written).
    testing::written(IniFile(folder() / "Config.ini")
                         .writeString("Domain", "Mine", "b.example.com,a.example.com"));
    panel.isslSave->setChecked(false);
    QTest::mouseClick(panel.cmdslBat, Qt::LeftButton);
    QVERIFY(!panel.isslSave->isChecked());
    QCOMPARE(IniFile(folder() / "Config.ini").readString("Indexed", "isslSave_Checked", ""),
             std::string("0"));
    panel.isslSave->setChecked(true);
    QCOMPARE(panel.cmdslBat->text(), QStringLiteral("批量查询"));
    QVERIFY(panel.in_url->isEditable());
    QCOMPARE(panel.in_url->count(), 2);
    QCOMPARE(panel.in_url->currentText(), QStringLiteral("b.example.com"));
  }

  void historyViewFromTabAndNavigation() {
    SiteQueryPanel& panel = m_window->feature<SiteQueryFeature>()->queryPanel();
    HistoryPanel& history = m_window->feature<SiteQueryFeature>()->historyPanel();
    QCOMPARE(m_window->panel(7), static_cast<QWidget*>(&history));
    panel.in_url->setEditText(QStringLiteral("Example.com"));
    QTest::mouseClick(panel.cmdslHis, Qt::LeftButton);
    QCOMPARE(m_window->frontPanel(), m_window->panel(7));
    QVERIFY(history.cmdslHisChk->isDefault());
    QVERIFY(!panel.cmdslChk->isDefault());
    // The batch saved one record for each domain of the group.
    QCOMPARE(history.in_slhis->count(), 2);
    QCOMPARE(history.in_slhis->currentText(), QStringLiteral("example.com"));
    QCOMPARE(history.gridData().rows, 3);

    QTest::mouseClick(history.cmdBack1, Qt::LeftButton);
    QCOMPARE(m_window->frontPanel(), m_window->panel(1));

    panel.in_url->setEditText(QStringLiteral("a.example.com"));
    QTest::mouseClick(m_window->navButton(8), Qt::LeftButton);
    QCOMPARE(m_window->frontPanel(), m_window->panel(7));
    QCOMPARE(history.in_slhis->currentText(), QStringLiteral("a.example.com"));
    QCOMPARE(history.gridData().rows, 3);

    QTest::mouseClick(history.cmdslHisEpt, Qt::LeftButton);
    QVERIFY(m_window->frmGrid().isVisible());
    QCOMPARE(m_window->frmGrid().grid().cols, 17);
  }

  // A figure's trend from the query view (a double-click on its label) and a domain's counts from
  // the history view (a double-click on its grid), over the runs the batch recorded.
  void trendsOpenByDoubleClick() {
    SiteQueryPanel& panel = m_window->feature<SiteQueryFeature>()->queryPanel();
    HistoryPanel& history = m_window->feature<SiteQueryFeature>()->historyPanel();
    const auto trendWindows = [this] { return m_window->findChildren<TrendWindow*>(); };
    panel.in_url->setEditText(QStringLiteral("example.com"));
    auto* label = panel.findChild<LinkLabel*>(QStringLiteral("s_by"));
    QVERIFY(label);
    disconnect(label, &LinkLabel::clicked, nullptr, nullptr);  // no browser in a test
    QSignalSpy clicked(label, &LinkLabel::clicked);
    QSignalSpy asked(&panel, &SiteQueryPanel::figureTrendRequested);
    // Its click, which opens the result page, is told once; the release ending the double-click
    // is not a second one.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent doubled(QEvent::MouseButtonDblClick, QPointF(2, 2),
                        label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2),
                        label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(label, &doubled);
    QCoreApplication::sendEvent(label, &release);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked[0][0].toString(), QStringLiteral("s_by"));
    QCoreApplication::sendEvent(label, &press);
    QCoreApplication::sendEvent(label, &release);
    QCOMPARE(clicked.count(), 1);
    QList<TrendWindow*> windows = trendWindows();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows[0]->chart().series.size(), std::size_t{1});
    QCOMPARE(windows[0]->chart().series[0].name, std::string("必应收录"));
    windows[0]->close();
    QTRY_VERIFY(trendWindows().isEmpty());

    QTest::mouseClick(panel.cmdslHis, Qt::LeftButton);
    QVERIFY(history.gridData().rows > 0);
    const QModelIndex cell = history.slHisGrid->model()->index(0, 1);
    history.slHisGrid->setCurrentIndex(cell);
    emit history.slHisGrid->doubleClicked(cell);
    windows = trendWindows();
    QCOMPARE(windows.size(), 1);
    QVERIFY(!windows[0]->chart().empty());
    windows[0]->close();
    QTRY_VERIFY(trendWindows().isEmpty());
  }

 private:
  std::filesystem::path folder() const { return m_dir.path().toStdString(); }

  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  HttpClient m_http;
  std::unique_ptr<TfrmMain> m_window;
};

}  // namespace veltor

QTEST_MAIN(veltor::SiteHistoryWiringTest)
#include "site_history_wiring_test.moc"
