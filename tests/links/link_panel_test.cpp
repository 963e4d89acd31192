// KPanel4 on the offscreen platform against the stand-in and its linked sites: a check and its
// stop, the batch button, the options strip, the problem list tab, the double-clicks and the
// result grid window.

#include "link_sites.h"
#include "links/link_check.h"
#include "links/link_check_panel.h"
#include "links/link_colours.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "qt_recording_ui.h"
#include "services/service_hosts.h"
#include "shell/grid_window.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"
#include "standin_server.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

using namespace std::chrono_literals;

// Drives LinkCheckPanel over a real LinkCheck, watching its captions, enabled states, tabs and
// double-clicks. The standin server, the linked sites, the temporary folder and the addresses are
// set up once in initTestCase. init builds a fresh check, result grid window and panel for every
// test, and cleanup tears them down again. Tests click with QTest and then wait with QTRY macros
// until the check button returns to its idle caption. m_sites.hold and release freeze one host's
// reply, so a run can be caught reading its home page or checking its links.
class LinkPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(m_server.start());
    QVERIFY2(m_sites.start(), "the linked sites need port 80 on loopback addresses");
    QVERIFY(m_dir.isValid());
    const std::filesystem::path ini = std::filesystem::path(m_dir.path().toStdString()) / "S.ini";
    QVERIFY(m_server.writeServicesIni(ini));
    // The services ini is written into the temporary folder and read back, so the check's
    // addresses point at the standin server's services.
    m_addresses = LinkAddresses::fromHosts(ServiceHosts::load(ini));
  }

  void init() {
    // Zero pauses keep runs short. Rebuilding the check for each test makes completions and
    // outcome start fresh.
    m_check = std::make_unique<LinkCheck>(m_http, m_addresses, m_domain, m_ui, LinkPauses{0ms});
    m_grid = std::make_unique<TfrmGrid>(m_ui, std::filesystem::path(m_dir.path().toStdString()));
    // The panel keeps the check by reference, which is why cleanup resets the panel before the
    // check.
    m_panel = std::make_unique<LinkCheckPanel>(*m_check, m_ui);
    // cmdljEpt fills this window, which batchButtonChecksTheGroupAndShowsProblems then reads back
    // through m_grid.
    m_panel->setResultWindow(m_grid.get());
    m_panel->show();
  }

  void cleanup() {
    // Held replies are let go first, so a run still waiting on a site can end before the panel and
    // check are destroyed.
    m_sites.release();
    m_panel.reset();
    m_check.reset();
    m_grid.reset();
    // Drops the addresses recorded as opened, so each test's opened list starts empty.
    m_ui.clear();
  }

  void startsIdleWithTheGridInFront() {
    QCOMPARE(m_panel->size(), QSize(659, 337));
    QCOMPARE(m_panel->cmdljChk->text(), QStringLiteral("检 查"));
    QVERIFY(!m_panel->cmdljEpt->isEnabled());
    QVERIFY(m_panel->LinkGrid->isVisible());
    QVERIFY(!m_panel->LinkMemo1->isVisible());
    QVERIFY(!m_panel->PanljCfg->isVisible());
    QVERIFY(!m_panel->isljBat->isVisible());
    // The tester stays attached for the rest of the test and reports any model rule broken while
    // the tabs switch.
    QAbstractItemModelTester tester(m_panel->LinkGrid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Before any check the problem tab keeps its first line.
    QTest::mouseClick(m_panel->cmdljP2, Qt::LeftButton);
    QVERIFY(m_panel->LinkMemo1->isVisible());
    QCOMPARE(m_panel->LinkMemo1->count(), 1);
    QCOMPARE(m_panel->LinkMemo1->item(0)->text(), QStringLiteral("你还没有进行友情链接检查呢..."));
    QTest::mouseClick(m_panel->cmdljP1, Qt::LeftButton);
    QVERIFY(m_panel->LinkGrid->isVisible());
  }

  void checkStopsAndRestores() {
    const QString home = QString::fromStdString(m_sites.host(9, 1));
    // Holding a link host keeps the run inside its link-back checks until release, so the stop
    // lands while the checks run.
    m_sites.hold(m_sites.host(8, 2));
    m_panel->in_link->setEditText(home);
    QTest::mouseClick(m_panel->cmdljChk, Qt::LeftButton);
    QCOMPARE(m_panel->cmdljChk->text(), QStringLiteral("停 止"));
    QVERIFY(!m_panel->in_link->isEnabled());
    QVERIFY(!m_panel->isljBD->isEnabled());
    QVERIFY(!m_panel->cmdljBat->isEnabled());
    // Waits until the held host has really been asked, so the run is past reading the home page.
    QVERIFY(m_sites.waitHeld(m_sites.host(8, 2), 30000));
    // The checks run: a stop can be asked.
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->cmdljChk->isEnabled(), 20000);
    QTest::mouseClick(m_panel->cmdljChk, Qt::LeftButton);
    QCOMPARE(m_panel->cmdljChk->text(), QStringLiteral("停止中"));
    QVERIFY(!m_panel->cmdljChk->isEnabled());
    // Letting the held request go lets the stopped run wind down; after that the idle caption, the
    // input and the export button come back.
    m_sites.release();
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdljChk->text(), QStringLiteral("检 查"), 20000);
    QVERIFY(m_panel->cmdljChk->isEnabled());
    QVERIFY(m_panel->in_link->isEnabled());
    QVERIFY(m_panel->cmdljEpt->isEnabled());
    // A run stopped after its checks began still counts one completion.
    QCOMPARE(m_check->completions(), 1);
  }

  void theButtonOffersNoStopWhileTheHomePageIsRead() {
    const std::string home = m_sites.host(9, 1);
    // Holding the home page itself keeps the run reading it.
    m_sites.hold(home);
    m_panel->in_link->setEditText(QString::fromStdString(home));
    QTest::mouseClick(m_panel->cmdljChk, Qt::LeftButton);
    QVERIFY(m_sites.waitHeld(home, 30000));
    // Pending events are processed so that the caption read here reflects the held state.
    QCoreApplication::processEvents();
    QCOMPARE(m_panel->cmdljChk->text(), QStringLiteral("停 止"));
    QVERIFY(!m_panel->cmdljChk->isEnabled());
    // A stop is still taken (Esc, the command line): the run ends before any check.
    QVERIFY(m_check->requestStop());
    m_sites.release();
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdljChk->text(), QStringLiteral("检 查"), 20000);
    QVERIFY(m_panel->cmdljChk->isEnabled());
    // The run stops before any check, unlike checkStopsAndRestores, whose run had begun its
    // checks.
    QCOMPARE(m_check->outcome(), LinkOutcome::Stopped);
  }

  void batchButtonChecksTheGroupAndShowsProblems() {
    // The combo's items form the group that cmdljBat checks in batch mode.
    m_panel->in_link->addItems({QString::fromStdString(m_sites.host(7, 1)),
                                QString::fromStdString(m_sites.host(5, 1)),
                                QString::fromStdString(m_sites.host(6, 1))});
    QTest::mouseClick(m_panel->cmdljBat, Qt::LeftButton);
    QVERIFY(m_panel->isljBat->isChecked());
    QVERIFY(!m_panel->in_link->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdljChk->text(), QStringLiteral("检 查"), 30000);
    m_panel->flush();
    QVERIFY(!m_panel->isljBat->isChecked());
    QVERIFY(m_panel->in_link->isEnabled());
    QTableView* grid = m_panel->LinkGrid;
    // Three sites give seven model rows with row 0 hidden. Row 1 is the first site's address row,
    // row 2 the unreachable site, and row 5 a link of the last site.
    QCOMPARE(grid->model()->rowCount(), 1 + 1 + 1 + 3 + 1);
    QVERIFY(grid->isRowHidden(0));
    const QString unreachable = QStringLiteral("请求失败：连接被拒绝");
    QCOMPARE(grid->model()->index(2, LinkBack).data().toString(), unreachable);
    const QString secondFriend =
        QStringLiteral("http://") + QString::fromStdString(m_sites.host(6, 2));
    QCOMPARE(grid->model()->index(5, LinkAddress).data().toString(), secondFriend);

    // Double-click on a link row opens its address.
    const QModelIndex cell = grid->model()->index(5, 3);
    // The current index is set to the emitted cell, so the handler sees row 5 whichever of the two
    // it reads.
    grid->setCurrentIndex(cell);
    emit grid->doubleClicked(cell);
    QCOMPARE(m_ui.opened, QStringList{secondFriend});

    // The problem tab lists the unreachable site first (column 3 before the later ones).
    QTest::mouseClick(m_panel->cmdljP2, Qt::LeftButton);
    QVERIFY(!grid->isVisible());
    QListWidget* memo = m_panel->LinkMemo1;
    QVERIFY(memo->count() >= 1);
    const QString down = QStringLiteral("http://") + QString::fromStdString(m_sites.host(5, 1));
    QListWidgetItem* downLine = nullptr;
    // The line is found by its address followed by a space, not by its position.
    for (int i = 0; i < memo->count(); ++i)
      if (memo->item(i)->text().startsWith(down + QStringLiteral(" "))) downLine = memo->item(i);
    QVERIFY(downLine);
    QVERIFY(downLine->text().endsWith(QStringLiteral("友链情况：") + unreachable +
                                      QStringLiteral("；")));
    memo->setCurrentItem(downLine);
    m_panel->LinkMemo1DblClick();
    QCOMPARE(m_ui.opened.last(), down);
    // A second click on the active tab changes nothing.
    memo->clear();
    QTest::mouseClick(m_panel->cmdljP2, Qt::LeftButton);
    QCOMPARE(memo->count(), 0);

    // The result grid window: every cell, the caption and the friendly-link colours.
    QTest::mouseClick(m_panel->cmdljEpt, Qt::LeftButton);
    QCOMPARE(m_grid->windowTitle(), QStringLiteral("友情链接检查结果"));
    QCOMPARE(m_grid->model().rowCount(), grid->model()->rowCount());
    QCOMPARE(m_grid->model().columnCount(), LinkColumnCount);
    const QModelIndex red = m_grid->model().index(2, LinkBack);
    // The unreachable link-back cell gets a text colour rule and the site's address cell a
    // background rule; the values are compared as given.
    QCOMPARE(m_grid->cellRuleColours(red).text, std::optional<std::uint32_t>(255));
    const QModelIndex siteCell = m_grid->model().index(1, LinkAddress);
    QCOMPARE(m_grid->cellRuleColours(siteCell).background, std::optional<std::uint32_t>(15400943));
  }

  void optionsStripAndSoundList() {
    // The first click opens the options strip and turns the button into save; the second click
    // closes the strip again.
    QTest::mouseClick(m_panel->cmdljCfg, Qt::LeftButton);
    QVERIFY(m_panel->PanljCfg->isVisible());
    QCOMPARE(m_panel->cmdljCfg->text(), QStringLiteral("保存"));
    for (QCheckBox* box :
         {m_panel->isljBD, m_panel->isljBDK, m_panel->isljPR, m_panel->isljax, m_panel->isljgg}) {
      QVERIFY(box->isChecked());
      box->setChecked(false);
    }
    QTest::mouseClick(m_panel->cmdljCfg, Qt::LeftButton);
    QVERIFY(!m_panel->PanljCfg->isVisible());
    QCOMPARE(m_panel->cmdljCfg->text(), QStringLiteral("设置"));

    // The friend of the second home links back: with every measure off nothing is a problem.
    m_panel->in_link->setEditText(QString::fromStdString(m_sites.host(6, 2)));
    QTest::mouseClick(m_panel->cmdljChk, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdljChk->text(), QStringLiteral("检 查"), 30000);
    m_panel->flush();
    QCOMPARE(m_panel->LinkGrid->model()->index(2, LinkBack).data().toString(),
             QStringLiteral("有链接|好友乙"));
    // With every measure off, each column from LinkBaiduCount on stays empty in the link row.
    for (int column = LinkBaiduCount; column < LinkColumnCount; ++column)
      QCOMPARE(m_panel->LinkGrid->model()->index(2, column).data().toString(), QString());
    QTest::mouseClick(m_panel->cmdljP2, Qt::LeftButton);
    QCOMPARE(m_panel->LinkMemo1->count(), 1);
    QCOMPARE(m_panel->LinkMemo1->item(0)->text(),
             QStringLiteral("目前为止，你的友情链接都很正常。"));
    m_panel->LinkMemo1->setCurrentRow(0);
    m_panel->LinkMemo1DblClick();
    // The sound line has no address before a space, so double-clicking it opens nothing.
    QVERIFY(m_ui.opened.isEmpty());
  }

  void domainTextIsOffered() {
    // Setting the combo's edit text emits domainTextChanged carrying that text.
    QSignalSpy spy(m_panel.get(), &LinkCheckPanel::domainTextChanged);
    m_panel->in_link->setEditText(QStringLiteral("a.cn"));
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().first().toString(), QStringLiteral("a.cn"));
  }

 private:
  standin::StandinServer m_server;
  standin::LinkSites m_sites;
  QTemporaryDir m_dir;
  LinkAddresses m_addresses;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::QtRecordingUi m_ui;
  std::unique_ptr<LinkCheck> m_check;
  std::unique_ptr<TfrmGrid> m_grid;
  std::unique_ptr<LinkCheckPanel> m_panel;
};

}  // namespace veltor

QTEST_MAIN(veltor::LinkPanelTest)
#include "link_panel_test.moc"
