// The batch of the site query view on the offscreen platform: the batch, its stop, the browser
// over the cached results, the large grid, the copy text and the way back.

#include "core/ui_bridge.h"
#include "figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "qt_recording_ui.h"
#include "services/service_hosts.h"
#include "shell/export_dialog.h"
#include "shell/grid_window.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"
#include "sitequery/site_query_panel.h"
#include "standin_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

class SiteBatchPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.writeServicesIni(folder() / "Services.ini"));
    m_endpoints = Endpoints::build(ServiceHosts::load(folder() / "Services.ini"));
  }

  void init() {
    m_query = std::make_unique<SiteQuery>(m_http, m_endpoints, m_domain, m_ui, folder());
    // Services that answer with one request each: the held domain's requests wait at the
    // stand-in until the test releases them.
    m_query->setEngineEnabled({false, false, true, false, false, true, false, true});
    m_query->batch().setInterval(0);
    m_grid = std::make_unique<TfrmGrid>(m_ui, folder());
    m_copy = std::make_unique<TfrmExport>(m_ui);
    m_panel = std::make_unique<SiteQueryPanel>(*m_query, m_ui);
    m_panel->setResultWindows(m_grid.get(), m_copy.get());
    // LoadSettings' share of the domain box: the domain group while no batch is browsed.
    connect(m_panel.get(), &SiteQueryPanel::loadSettingsRequested, m_panel.get(), [this] {
      if (m_panel->cmdslBat->text() != QStringLiteral("批量查询")) return;
      m_panel->in_url->clear();
      m_panel->in_url->addItems(m_group);
    });
    m_panel->show();
  }

  void cleanup() {
    m_panel.reset();
    m_copy.reset();
    m_grid.reset();
    m_query.reset();
    m_ui.messages.clear();
  }

  void stopDuringThirdOfThreeBrowsesTwo() {
    const QString slow = QString::fromLatin1(standin::kHeldDomain);
    m_server.holdReplies();
    const QString second = QStringLiteral("c.example.com");
    setGroup({QStringLiteral("example.com"), second, slow});
    QTest::mouseClick(m_panel->cmdslBat, Qt::LeftButton);
    QCOMPARE(m_panel->cmdslBat->text(), QStringLiteral("返 回"));
    QCOMPARE(m_panel->cmdslChk->text(), QStringLiteral("停 止"));
    QVERIFY(m_panel->cmdslChk->isEnabled());
    QVERIFY(!m_panel->in_url->isEditable());
    QVERIFY(!m_panel->in_url->isEnabled());
    QVERIFY(!m_panel->cmdslHis->isEnabled());

    // The third domain is selected while its query runs; stop it there. The stop cuts its held
    // requests: the batch ends while the stand-in still holds them.
    QVERIFY(m_server.waitForHeld(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->in_url->currentIndex(), 2, 20000);
    QTest::mouseClick(m_panel->cmdslChk, Qt::LeftButton);
    QVERIFY(!m_panel->cmdslChk->isEnabled());

    // The batch is over: the browser shows the first of the two cached domains.
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->SuperGrid1->isVisible(), 20000);
    QVERIFY(m_server.heldReplies() > 0);
    m_server.releaseReplies();
    QCOMPARE(m_panel->cmdslChk->text(), QStringLiteral("查 询"));
    QVERIFY(!m_panel->cmdslChk->isEnabled());
    QVERIFY(m_panel->cmdslBat->isEnabled());
    QVERIFY(m_panel->in_url->isEnabled());
    QVERIFY(!m_panel->isslBat->isChecked());
    QVERIFY(!m_panel->cmdslHis->isEnabled());
    QCOMPARE(items(), (QStringList{QStringLiteral("example.com"), second}));
    QCOMPARE(m_panel->in_url->currentIndex(), 0);
    QVERIFY(m_panel->cmdslright->isVisible());
    QVERIFY(!m_panel->cmdslleft->isVisible());
    QCOMPARE(label("out_alexa"), number(standin::siteFigures("example.com").alexaRank));
    QCOMPARE(label("s_by"), number(standin::siteFigures("example.com").bingSite));

    // The arrows and the list step through the cached results.
    QTest::mouseClick(m_panel->cmdslright, Qt::LeftButton);
    QCOMPARE(m_panel->browseIndex(), 1);
    QCOMPARE(m_panel->in_url->currentIndex(), 1);
    QCOMPARE(label("out_alexa"), number(standin::siteFigures("c.example.com").alexaRank));
    QVERIFY(m_panel->cmdslleft->isVisible());
    QVERIFY(!m_panel->cmdslright->isVisible());
    m_panel->in_url->setCurrentIndex(0);  // as a pick from the list
    QCOMPARE(m_panel->browseIndex(), 0);
    QCOMPARE(label("out_alexa"), number(standin::siteFigures("example.com").alexaRank));
    QVERIFY(!m_panel->cmdslleft->isVisible());
    QVERIFY(m_panel->cmdslright->isVisible());

    // The copy text names the domain queried last, whatever is browsed.
    QTest::mouseClick(m_panel->cmdslEpt, Qt::LeftButton);
    QVERIFY(m_copy->isVisible());
    const QStringList lines = m_copy->TextOut->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines.first(), QStringLiteral("有关%1的SEO数据").arg(slow));
    QCOMPARE(lines.at(3),
             QStringLiteral("Alexa排名:") + number(standin::siteFigures("example.com").alexaRank));

    // The large grid: both domains, in list order, then the empty row.
    QTest::mouseClick(m_panel->SuperGrid1, Qt::LeftButton);
    QVERIFY(m_grid->isVisible());
    const GridData& grid = m_grid->grid();
    QCOMPARE(grid.cols, 23);
    QCOMPARE(grid.rows, 4);
    QCOMPARE(grid.widths.front(), 128);
    QCOMPARE(toQString(grid.cell(0, 20)), QStringLiteral("百度近1日"));
    QCOMPARE(toQString(grid.cell(1, 0)), QStringLiteral("example.com"));
    QCOMPARE(toQString(grid.cell(2, 0)), second);
    QCOMPARE(toQString(grid.cell(2, 3)), number(standin::siteFigures("c.example.com").alexaRank));
    QCOMPARE(toQString(grid.cell(3, 0)), QString());

    // "返 回" leaves the browser; the arrows stay until the next query starts.
    QTest::mouseClick(m_panel->cmdslBat, Qt::LeftButton);
    QCOMPARE(m_panel->cmdslBat->text(), QStringLiteral("批量查询"));
    QVERIFY(m_panel->cmdslChk->isEnabled());
    QVERIFY(m_panel->cmdslHis->isEnabled());
    QVERIFY(m_panel->in_url->isEditable());
    QCOMPARE(items(), m_group);
    QVERIFY(m_panel->cmdslright->isVisible());
  }

  void batchCachedOnceStillLeavesBrowser() {
    // The same domain twice: one cached result, a browser list of one.
    setGroup({QStringLiteral("example.com"), QStringLiteral("EXAMPLE.com")});
    QTest::mouseClick(m_panel->cmdslBat, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->SuperGrid1->isVisible(), 20000);
    QCOMPARE(items(), QStringList{QStringLiteral("example.com")});
    QVERIFY(!m_panel->cmdslright->isVisible());
    QTest::mouseClick(m_panel->cmdslBat, Qt::LeftButton);
    QCOMPARE(m_panel->cmdslBat->text(), QStringLiteral("批量查询"));
    QVERIFY(m_panel->cmdslChk->isEnabled());
    QCOMPARE(items(), m_group);
  }

  void listOfOneStartsNoBatch() {
    setGroup({QStringLiteral("example.com")});
    QTest::mouseClick(m_panel->cmdslBat, Qt::LeftButton);
    QCOMPARE(m_panel->cmdslBat->text(), QStringLiteral("批量查询"));
    QCOMPARE(m_panel->cmdslChk->text(), QStringLiteral("查 询"));
    // The hidden batch flag cannot be set with a list of one.
    m_panel->isslBat->setChecked(true);
    QVERIFY(!m_panel->isslBat->isChecked());
  }

  void browserLinksTurnYellowUnderTheMouse() {
    for (QLabel* link :
         {static_cast<QLabel*>(m_panel->cmdslleft), static_cast<QLabel*>(m_panel->cmdslright),
          static_cast<QLabel*>(m_panel->SuperGrid1)}) {
      QCOMPARE(textColour(link), bgrColor(0xFFFFFF));
      QEvent enter(QEvent::Enter);
      QCoreApplication::sendEvent(link, &enter);
      QCOMPARE(textColour(link), bgrColor(0x00FFFF));
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(link, &leave);
      QCOMPARE(textColour(link), bgrColor(0xFFFFFF));
    }
  }

 private:
  std::filesystem::path folder() const { return m_dir.path().toStdString(); }
  void setGroup(const QStringList& group) {
    m_group = group;
    m_panel->in_url->clear();
    m_panel->in_url->addItems(group);
  }
  QStringList items() const {
    QStringList list;
    for (int i = 0; i < m_panel->in_url->count(); ++i) list.append(m_panel->in_url->itemText(i));
    return list;
  }
  QString label(const char* name) const {
    return m_panel->resultLabel(QString::fromLatin1(name))->text();
  }
  static QString number(long long value) { return QString::number(value); }
  static QColor textColour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
  }

  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::QtRecordingUi m_ui;
  Endpoints m_endpoints;
  QStringList m_group;
  std::unique_ptr<SiteQuery> m_query;
  std::unique_ptr<TfrmGrid> m_grid;
  std::unique_ptr<TfrmExport> m_copy;
  std::unique_ptr<SiteQueryPanel> m_panel;
};

}  // namespace veltor

QTEST_MAIN(veltor::SiteBatchPanelTest)
#include "site_batch_panel_test.moc"
