// The external link analysis view on the offscreen platform against the stand-in: the run state on
// the button and the site box, the result line, the two views of elaGrid with their double clicks,
// the remembered selection and the export.

#include "extlinks/extlinks_panel.h"
#include "extlinks/link_analysis.h"
#include "links_figures.h"
#include "platform/http_client.h"
#include "qt_recording_ui.h"
#include "services/service_hosts.h"
#include "shell/grid_window.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"
#include "standin_server.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

class ExtLinksPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.writeServicesIni(folder() / "Services.ini"));
    m_linkUrl = LinkAnalysis::inlinksFrom(ServiceHosts::load(folder() / "Services.ini"));
  }

  void init() {
    m_analysis = std::make_unique<LinkAnalysis>(m_http, m_linkUrl, m_ui, folder());
    m_panel = std::make_unique<ExtLinksPanel>(*m_analysis);
    m_panel->show();
  }

  void cleanup() {
    m_panel.reset();
    m_analysis.reset();
    m_ui.clear();
  }

  void analysisThenLinkListAndBack() {
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel11"));
    QVERIFY(m_panel->cmdela->isDefault());
    QCOMPARE(m_panel->elaTips->text(), u8("Veltor将为你分析网站所有外部链接的前1000条"));
    QVERIFY(m_panel->cmdelaDmList->isHidden());

    m_panel->in_ela->setEditText(QStringLiteral("few.test"));
    QTest::mouseClick(m_panel->cmdela, Qt::LeftButton);
    QCOMPARE(m_panel->cmdela->text(), u8("停 止"));
    QVERIFY(!m_panel->in_ela->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdela->text(), u8("分 析"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->in_ela->isEnabled(), 30000);
    const int found = standin::explorerLinkCount("few.test");
    QCOMPARE(m_panel->elaTips->text(),
             u8("分析完成，共%1个外部链接。双击域名可查看详细链接列表。").arg(found));

    // The domain list: one row per linking domain, then the empty row.
    const auto domains = LinkAnalysis::cachedDomains(m_analysis->cacheFile());
    QVERIFY(domains.size() >= 2);
    const ResultTableModel& model = m_panel->model();
    QCOMPARE(model.rowCount(), static_cast<int>(domains.size()) + 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u8("域名"));
    QCOMPARE(model.data(model.index(2, 1)).toString(),
             QStringLiteral("http://") + QString::fromStdString(domains[1].first));
    QVERIFY(!m_panel->elaGrid->isColumnHidden(2));
    QCOMPARE(m_panel->elaGrid->columnWidth(2), 58);

    // A double click on a domain shows its pages, "=" and all.
    doubleClick(2);
    QVERIFY(!m_panel->cmdelaDmList->isHidden());
    QVERIFY(m_panel->elaGrid->isColumnHidden(2));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u8("链接"));
    const auto links = LinkAnalysis::cachedLinks(m_analysis->cacheFile(), domains[1].first);
    QCOMPARE(model.rowCount(), static_cast<int>(links.size()) + 2);
    const QString address = model.data(model.index(1, 1)).toString();
    QVERIFY(address.contains(QLatin1Char('=')));
    QVERIFY(!address.contains(QStringLiteral("{$equal}")));

    // In the link list a double click opens the page; the trailing row does nothing.
    doubleClick(model.rowCount() - 1);
    QVERIFY(m_ui.opened.isEmpty());
    doubleClick(1);
    QCOMPARE(m_ui.opened, QStringList{address});

    // Back to the domain list, with the domain opened last selected again.
    QTest::mouseClick(m_panel->cmdelaDmList, Qt::LeftButton);
    QVERIFY(m_panel->cmdelaDmList->isHidden());
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u8("域名"));
    QVERIFY(!m_panel->elaGrid->isColumnHidden(2));
    QCOMPARE(m_panel->elaGrid->currentIndex().row(), 2);

    // The export copies the grid as it stands.
    TfrmGrid gridWindow(m_ui, folder());
    m_panel->setResultWindow(&gridWindow);
    QTest::mouseClick(m_panel->cmdelaEpt, Qt::LeftButton);
    QVERIFY(gridWindow.isVisible());
    QCOMPARE(gridWindow.grid().rows, model.rowCount());
    QCOMPARE(gridWindow.grid().cell(2, 1), m_analysis->grid().cell(1, 1));
    QCOMPARE(gridWindow.grid().widths[2], 58);
  }

  void nothingFoundEndsWithAnEmptyList() {
    m_panel->in_ela->setEditText(QStringLiteral("nolinks.test"));
    QTest::mouseClick(m_panel->cmdela, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->in_ela->isEnabled(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->elaTips->text(),
                              u8("分析完成，共0个外部链接。双击域名可查看详细链接列表。"), 30000);
    QCOMPARE(m_panel->model().rowCount(), 2);
    // A double click on the empty row does nothing.
    doubleClick(1);
    QVERIFY(m_panel->cmdelaDmList->isHidden());
  }

  void stopGivesTheCaptionBackAtOnce() {
    m_panel->in_ela->setEditText(QStringLiteral("many.test"));
    QTest::mouseClick(m_panel->cmdela, Qt::LeftButton);
    QTest::mouseClick(m_panel->cmdela, Qt::LeftButton);
    QCOMPARE(m_panel->cmdela->text(), u8("分 析"));
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->in_ela->isEnabled(), 30000);
    QVERIFY(!m_analysis->running());
    QVERIFY(m_panel->elaTips->text().startsWith(u8("分析完成，共")));
  }

 private:
  std::filesystem::path folder() const { return m_dir.path().toStdString(); }

  void doubleClick(int row) {
    const QRect rect = m_panel->elaGrid->visualRect(m_panel->model().index(row, 1));
    QVERIFY(rect.isValid());
    // A double click as the platform delivers it: a click, then the second press as a double click.
    QTest::mouseClick(m_panel->elaGrid->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(m_panel->elaGrid->viewport(), Qt::LeftButton, {}, rect.center());
  }

  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  HttpClient m_http;
  testing::QtRecordingUi m_ui;
  Lookup m_linkUrl;
  std::unique_ptr<LinkAnalysis> m_analysis;
  std::unique_ptr<ExtLinksPanel> m_panel;
};

}  // namespace veltor

QTEST_MAIN(veltor::ExtLinksPanelTest)
#include "extlinks_panel_test.moc"
