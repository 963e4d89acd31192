// The traffic statistics panel and the floating traffic window on the offscreen platform, against
// the stand-in statistics services.

#include "stats/stat_panel.h"
#include "memory_secret_store.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/request_log.h"
#include "qt_recording_ui.h"
#include "services/service_hosts.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"
#include "standin_server.h"
#include "stat_figures.h"
#include "stats/float_window.h"
#include "stats/stat_monitor.h"
#include "written.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace veltor {

namespace {

QString figure(long long value) { return QString::number(value); }

}  // namespace

class StatPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(m_server.start()); }

  // Each test starts with a new folder so that Config.ini and saved sites never carry over from
  // the test before.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(m_server.writeServicesIni(folder() / "Services.ini"));
    m_endpoints = StatEndpoints::build(ServiceHosts::load(folder() / "Services.ini"));
    // The recorded tips and messages are cleared so that each last() check sees only this test's
    // output.
    m_ui.clear();
    m_memory = std::make_unique<testing::MemorySecretStore>();
    // Tests store passwords through the no-secret store unless they switch m_secrets before
    // opening a window, because the monitor and the floating window take the store when they are
    // built.
    m_secrets = &m_noSecrets;
  }

  // The panel is built on *m_monitor, so it is destroyed first; the folder goes last, after every
  // window that writes into it.
  void cleanup() {
    m_panel.reset();
    m_monitor.reset();
    m_float.reset();
    m_dir.reset();
  }

  // One panel goes through the whole add, edit and delete cycle, and each step builds on the list
  // left by the step before it.
  void addEditAndDeleteWithTheirMessages() {
    openPanel();
    addSite("blog", 0, "1001", "pw");
    QCOMPARE(m_ui.tips.last(), u8("网站信息添加完成！"));
    addSite("shop", 1, "2002", "pw");
    QCOMPARE(listItems(), QStringList({QStringLiteral("blog"), QStringLiteral("shop")}));
    QVERIFY(m_panel->statList->isEnabled());
    QVERIFY(m_panel->statEdtPan->isHidden());

    // The same name again (in any letter case): refused, nothing saved, the box closes.
    addSite("Blog", 1, "9", "x");
    QCOMPARE(m_ui.messageTexts.last(), u8("该网站信息已存在！"));
    QVERIFY(m_panel->statEdtPan->isHidden());
    // The refused duplicate left the stored "blog" record exactly as it was first saved.
    QCOMPARE(StatSites(folder(), *m_secrets).read("blog"), (StatRecord{0, "1001", "pw"}));

    // A field missing: the message names the mode and the box stays open.
    m_panel->statAdd->click();
    m_panel->statName->setText(QStringLiteral("x"));
    m_panel->statID->setText(QStringLiteral("1"));
    m_panel->statPW->setText(QStringLiteral("p"));
    m_panel->statEdtOK->click();
    QCOMPARE(m_ui.messageTexts.last(), u8("网站信息不完整，添加失败！"));
    QVERIFY(m_panel->statEdtPan->isVisible());
    // Cancel fills the fields again from the selected site, which is "shop", the site added last.
    m_panel->statEdtCan->click();
    QCOMPARE(m_panel->statName->text(), QStringLiteral("shop"));

    // Editing moves the site to the end; the password field is masked until revealed.
    m_panel->selectSite("blog");
    m_panel->statEdt->click();
    QCOMPARE(m_panel->statPW->echoMode(), QLineEdit::Password);
    m_panel->statPWShow->setChecked(true);
    QCOMPARE(m_panel->statPW->echoMode(), QLineEdit::Normal);
    // The site list is locked while the edit box is open.
    QVERIFY(!m_panel->statList->isEnabled());
    m_panel->statPW->setText(QStringLiteral("new"));
    m_panel->statEdtOK->click();
    QCOMPARE(m_ui.tips.last(), u8("网站信息编辑完成！"));
    QCOMPARE(listItems(), QStringList({QStringLiteral("shop"), QStringLiteral("blog")}));
    // After saving, the edited site stays selected and the password goes back to being masked.
    QCOMPARE(m_panel->statList->currentText(), QStringLiteral("blog"));
    QCOMPARE(m_panel->statPW->echoMode(), QLineEdit::Password);

    // Deleting asks first; Cancel keeps the site.
    QString asked;
    // The confirm dialog is replaced by a lambda that records the question and answers Cancel.
    m_panel->setConfirm([&asked](const QString& text) {
      asked = text;
      return false;
    });
    m_panel->statDel->click();
    QCOMPARE(asked, u8("您正在删除该网站信息，确认？"));
    QCOMPARE(listItems().size(), 2);
    m_panel->setConfirm([](const QString&) { return true; });
    m_panel->statDel->click();
    QCOMPARE(listItems(), QStringList({QStringLiteral("shop")}));
    QCOMPARE(m_ui.tips.last(), u8("网站信息删除成功！"));
    // The last site goes: the list is empty and the fields stay.
    m_panel->statDel->click();
    QVERIFY(listItems().isEmpty());
    QCOMPARE(m_panel->statName->text(), QStringLiteral("shop"));
  }

  void refreshShowsTheSixFigures() {
    StatSites sites(folder(), *m_secrets);
    testing::written(sites.save("cn", {1, "2002", "p&w"}));
    testing::written(sites.save("la", {0, "noyesterday", "pw"}));
    openPanel();
    m_panel->selectSite("cn");
    m_panel->statRef->click();
    const auto cn = standin::statSiteFigures("2002", "p&w");
    // The refresh is asynchronous, so the first label is polled for up to 10 s; the others are
    // then read at once, which relies on all six being filled in the same step.
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->statIPYD->text(), figure(cn.ipYesterday), 10000);
    QCOMPARE(m_panel->statPVTD->text(), figure(cn.pvToday));
    QCOMPARE(m_panel->statUVTD->text(), figure(cn.uvToday));

    // Without yesterday's row: "X" for yesterday, today shown.
    m_panel->selectSite("la");
    // Waiting for the monitor to go idle keeps a late "cn" result from landing after the switch to
    // "la".
    QVERIFY(m_monitor->waitIdle(10000));
    m_panel->statRef->click();
    const auto la = standin::statSiteFigures("noyesterday", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->statIPTD->text(), figure(la.ipToday), 10000);
    QCOMPARE(m_panel->statPVYD->text(), QStringLiteral("X"));
    QCOMPARE(m_panel->statUVYD->text(), QStringLiteral("X"));

    // For provider 0 the detail button opens the la51 report page with the site id and password in
    // the query.
    m_panel->statDetail->click();
    QCOMPARE(
        m_ui.opened.last(),
        toQString(m_endpoints.la51 + "/report/0_help.asp?id=noyesterday&t=chalogin&lookpass=pw"));
  }

  // The memory store must be in place before openPanel, because the monitor takes *m_secrets when
  // it is built.
  void passwordsKeptInTheSecretStore() {
    m_secrets = m_memory.get();
    openPanel();
    addSite("blog", 0, "1001", "pw");
    // Adding one site leaves exactly one password entry in the store.
    QCOMPARE(m_memory->entries().size(), std::size_t{1});
    // Config.ini alone does not give the password.
    QVERIFY(!StatSites(folder(), m_noSecrets).read("blog").passwordUnreadable.empty());
    m_panel->selectSite("blog");
    QCOMPARE(m_panel->statPW->text(), QStringLiteral("pw"));

    // The store stops answering: the panel says why the password is missing, and a refresh asks
    // nothing and shows "X" with that reason.
    m_memory->setAnswering(false);
    m_panel->selectSite("blog");
    QCOMPARE(m_panel->statPW->text(), QString());
    QVERIFY2(m_ui.tips.last().contains(u8("查看密码保存在系统密钥环中")),
             qPrintable(m_ui.tips.last()));
    m_panel->statRef->click();
    QVERIFY(m_monitor->waitIdle(10000));
    // flush is called to push the monitor's results into the labels before they are read.
    m_panel->flush();
    QCOMPARE(m_panel->statPVTD->text(), QStringLiteral("X"));
    QVERIFY(m_panel->statPVTD->toolTip().contains(u8("查看密码保存在系统密钥环中")));
    // An empty request log shows that no request went out without a password.
    QVERIFY(m_http.requestLog().entries().empty());
  }

  // Row 0 of the grid holds the headings and the sites follow in saved order, so "b" (id "fail")
  // is row 2 and "c" is row 3.
  void batchViewFillsTheGrid() {
    StatSites sites(folder(), *m_secrets);
    testing::written(sites.save("a", {0, "1001", "pw"}));
    testing::written(sites.save("b", {1, "fail", "pw"}));
    testing::written(sites.save("c", {1, "3003", "pw"}));
    openPanel();
    // In batch mode the button reads "返 回" and editing is disabled until it is clicked again.
    m_panel->statAll->click();
    QCOMPARE(m_panel->statAll->text(), u8("返 回"));
    QVERIFY(m_panel->statAllPan->isVisible());
    QVERIFY(!m_panel->statAdd->isEnabled());
    QVERIFY(m_monitor->waitIdle(10000));
    m_panel->flush();
    const QAbstractItemModel* model = m_panel->statGrid->model();
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->index(0, 5).data().toString(), u8("今天IP"));
    QCOMPARE(model->index(2, 1).data().toString(), u8("获取失败"));
    QCOMPARE(model->index(3, 6).data().toString(),
             figure(standin::statSiteFigures("3003", "pw").ipYesterday));
    // The last site of the batch is the one selected.
    QCOMPARE(m_panel->statList->currentText(), QStringLiteral("c"));
    QCOMPARE(m_panel->statID->text(), QStringLiteral("3003"));

    m_panel->statAll->click();
    QCOMPARE(m_panel->statAll->text(), u8("批量监控"));
    QVERIFY(m_panel->statAdd->isEnabled());
  }

  // Switching the site stores it under Default/MyStat in Config.ini and starts a fetch of today's
  // counts.
  void floatingWindowTickShowsTodaysIpAndPv() {
    StatSites sites(folder(), *m_secrets);
    testing::written(sites.save("la", {0, "1001", "pw"}));
    testing::written(sites.save("cn", {1, "2002", "pw"}));
    testing::written(sites.save("bad", {1, "fail", "pw"}));
    openFloat();
    m_float->SwitchFloatSite(QStringLiteral("cn"));
    QCOMPARE(IniFile(folder() / "Config.ini").readString("Default", "MyStat", ""), "cn");
    QCOMPARE(m_float->toolTip(), u8("当前网站： cn"));
    const auto cn = standin::statSiteFigures("2002", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(m_float->pvCount->text(), figure(cn.pvToday), 10000);
    QCOMPARE(m_float->ipCount->text(), figure(cn.ipToday));

    // A tick, driven directly.
    m_float->SwitchFloatSite(QStringLiteral("la"));
    const auto la = standin::statSiteFigures("1001", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(m_float->ipCount->text(), figure(la.ipToday), 10000);
    // autorefTimer is called directly instead of waiting for the timer to fire.
    m_float->autorefTimer();
    QTRY_COMPARE_WITH_TIMEOUT(m_float->pvCount->text(), figure(la.pvToday), 10000);

    m_float->SwitchFloatSite(QStringLiteral("bad"));
    QTRY_COMPARE_WITH_TIMEOUT(m_float->ipCount->text(), u8("获取失败"), 10000);
    QCOMPARE(m_float->pvCount->text(), u8("获取失败"));
  }

  // The stored interval is in minutes: 5 gives 5 × 60000 = 300000 ms, and later 10 gives 600000
  // ms.
  void floatingWindowIntervals() {
    IniFile ini(folder() / "Config.ini");
    testing::written(ini.writeInteger("StatMon", "Interval", 5));
    openFloat();
    m_float->show();
    QCOMPARE(m_float->autoref->interval(), 300000);
    QVERIFY(m_float->autoref->isActive());
    // The mark starts at two minutes whatever is stored.
    QVERIFY(action("N21")->isChecked());

    // N7 stores 0 and stops the timer; N41 stores 10 and restarts it.
    action("N7")->trigger();
    QCOMPARE(ini.readString("StatMon", "Interval", ""), "0");
    QVERIFY(!m_float->autoref->isActive());
    QVERIFY(action("N7")->isChecked());
    action("N41")->trigger();
    QCOMPARE(ini.readString("StatMon", "Interval", ""), "10");
    QCOMPARE(m_float->autoref->interval(), 600000);
    QVERIFY(m_float->autoref->isActive());

    // Interval 0 at show: the timer is off.
    m_float->hide();
    testing::written(ini.writeInteger("StatMon", "Interval", 0));
    m_float->show();
    QVERIFY(!m_float->autoref->isActive());

    // Hiding from its own menu writes Run = 0.
    m_float->N10->trigger();
    QVERIFY(m_float->isHidden());
    QCOMPARE(ini.readString("StatMon", "Run", ""), "0");
  }

  // The site menu is opened twice to check that the second build replaces the items rather than
  // adding to them: each time there are four items, "two" is checked as the current site and "one"
  // is not.
  void floatingWindowSiteMenuIsRebuilt() {
    StatSites sites(folder(), *m_secrets);
    testing::written(sites.save("one", {-1, "no", "no"}));
    testing::written(sites.save("two", {-1, "no", "no"}));
    openFloat();
    m_float->SwitchFloatSite(QStringLiteral("two"));
    for (int open = 0; open < 2; ++open) {
      m_float->PopupMenu1Popup();
      const QList<QAction*> items = m_float->N2->actions();
      QCOMPARE(items.size(), 4);
      QCOMPARE(items[0]->text(), u8("添加新网站"));
      QVERIFY(items[1]->isSeparator());
      QCOMPARE(items[2]->text(), QStringLiteral("one"));
      QVERIFY(!items[2]->isChecked());
      QVERIFY(items[3]->isChecked());
    }
    // A site item switches the window to its site.
    m_float->N2->actions()[2]->trigger();
    QCOMPARE(m_float->siteName(), std::string("one"));
  }

  // A place saved on another screen or at another scale comes back inside the screen's room.
  void floatingWindowPlace_data() {
    // right and bottom are the largest left and top that keep the whole window inside the room;
    // QRect::right() is left + width − 1, hence the + 1. For a room at x = 0 that is 1024 wide,
    // right is 1024 minus the window width.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = TfrmWTM::kSize;
    const int right = room.right() + 1 - size.width();
    const int bottom = room.bottom() + 1 - size.height();
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QPoint>("shown");
    QTest::newRow("inside") << QPoint(200, 100) << QPoint(200, 100);
    QTest::newRow("above the top edge") << QPoint(200, -50) << QPoint(200, room.top());
    QTest::newRow("left of the left edge") << QPoint(-500, 100) << QPoint(room.left(), 100);
    QTest::newRow("below the lower edge") << QPoint(200, 100000) << QPoint(200, bottom);
    QTest::newRow("beyond the right edge") << QPoint(100000, 100) << QPoint(right, 100);
    // Both coordinates overshoot, x by half a width and y by 10, so both are pulled back to the
    // last position that fits.
    QTest::newRow("half past the corner")
        << QPoint(right + size.width() / 2, bottom + 10) << QPoint(right, bottom);
  }

  // FTop and FLeft are written before the window is built, and the clamped place is checked once
  // the window is shown.
  void floatingWindowPlace() {
    QFETCH(QPoint, saved);
    QFETCH(QPoint, shown);
    IniFile ini(folder() / "Config.ini");
    testing::written(ini.writeInteger("StatMon", "FTop", saved.y()));
    testing::written(ini.writeInteger("StatMon", "FLeft", saved.x()));
    openFloat();
    m_float->show();
    QCOMPARE(m_float->pos(), shown);
  }

  void placeWithinARoomSmallerThanTheWindow() {
    // When the window (300×40) is bigger than the room (200×20), it is placed at the room's
    // top-left corner.
    QCOMPARE(placeWithin(QRect(50, 60, 300, 40), QRect(100, 0, 200, 20)), QPoint(100, 0));
  }

 private:
  std::filesystem::path folder() const { return m_dir->path().toStdString(); }

  void openPanel() {
    m_monitor = std::make_unique<StatMonitor>(m_http, m_endpoints, m_ui, folder(), *m_secrets);
    m_panel = std::make_unique<StatPanel>(*m_monitor, m_ui);
    // Default/Version is written to Config.ini before the list is loaded.
    testing::written(IniFile(folder() / "Config.ini").writeString("Default", "Version", "1.0"));
    m_panel->reloadList("");
    m_panel->show();
  }

  void openFloat() {
    testing::written(IniFile(folder() / "Config.ini").writeString("Default", "Version", "1.0"));
    m_float = std::make_unique<TfrmWTM>(m_http, m_endpoints, folder(), *m_secrets);
  }

  // This finds a floating-window action by its object name and returns null if there is none.
  QAction* action(const char* name) const {
    return m_float->findChild<QAction*>(QString::fromLatin1(name));
  }

  QStringList listItems() const {
    QStringList items;
    for (int i = 0; i < m_panel->statList->count(); ++i) items << m_panel->statList->itemText(i);
    return items;
  }

  // This helper only fills in and submits the add box; callers check the resulting tip or message
  // themselves.
  void addSite(const char* name, int provider, const char* id, const char* password) {
    m_panel->statAdd->click();
    QVERIFY(m_panel->statEdtPan->isVisible());
    QCOMPARE(m_panel->statEdtOK->text(), u8("添加"));
    m_panel->statName->setText(u8(name));
    m_panel->statFrom->setCurrentIndex(provider);
    m_panel->statID->setText(u8(id));
    m_panel->statPW->setText(u8(password));
    m_panel->statEdtOK->click();
  }

  standin::StandinServer m_server;
  std::unique_ptr<QTemporaryDir> m_dir;
  StatEndpoints m_endpoints;
  HttpClient m_http;
  testing::QtRecordingUi m_ui;
  std::unique_ptr<StatMonitor> m_monitor;
  std::unique_ptr<StatPanel> m_panel;
  std::unique_ptr<TfrmWTM> m_float;
  NoSecretStore m_noSecrets;
  std::unique_ptr<testing::MemorySecretStore> m_memory;
  // m_secrets points either at m_noSecrets or at the MemorySecretStore that init rebuilds, and it
  // is reset to m_noSecrets before every test.
  SecretStore* m_secrets = &m_noSecrets;
};

}  // namespace veltor

QTEST_MAIN(veltor::StatPanelTest)
#include "stat_panel_test.moc"
