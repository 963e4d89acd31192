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
#include "shell/widgets.h"
#include "sitequery/history_panel.h"
#include "sitequery/site_feature.h"
#include "sitequery/site_query_panel.h"
#include "standin_server.h"
#include "written.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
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
