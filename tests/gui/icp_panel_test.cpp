// The ICP filing view on the offscreen platform against the stand-in's filing service: the
// placeholder, the picture-code box answered from the picture the service handed out, the run
// into icpGrid, the grid click, the export and the rejected code.

#include "icp/icp_panel.h"
#include "icp/icp_query.h"
#include "icp_figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "qt_recording_ui.h"
#include "services/service_hosts.h"
#include "shell/grid_look.h"
#include "shell/grid_window.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"
#include "standin_endpoints.h"
#include "standin_server.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

class IcpPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(testing::standinEndpoints(m_server, m_dir, m_endpoints)); }

  void init() {
    m_query = std::make_unique<IcpQuery>(m_http, m_endpoints, m_ui, std::chrono::milliseconds(0));
    // The panel sits in a window with the main window's tip label, as in the program.
    m_window = std::make_unique<QWidget>();
    m_tip = new LinkLabel(QStringLiteral("tip"), m_window.get());
    m_tip->setObjectName(QStringLiteral("sysRem"));
    connect(m_tip, &LinkLabel::clicked, m_tip, &QWidget::hide);
    m_panel = new IcpPanel(*m_query, m_ui, m_window.get());
    m_panel->move(0, 30);
    m_window->resize(700, 400);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
  }

  void cleanup() {
    m_query->shutdown();
    m_window.reset();
    m_query.reset();
    m_ui.clear();
  }

  void placeholderComesAndGoesWithTheFocus() {
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel9"));
    QCOMPARE(m_panel->size(), QSize(659, 337));
    QVERIFY(m_panel->cmdicp->isDefault());
    QVERIFY(m_panel->icpCodeBox->isHidden());
    const QString placeholder = QStringLiteral("请在此输入域名或备案号，每行一个");
    // The list may hold the focus of the new window: the placeholder shows once it has gone.
    m_panel->icpLine1->setFocus();
    QTRY_VERIFY(!m_panel->icpMemo->hasFocus());
    QCOMPARE(m_panel->icpMemo->toPlainText(), placeholder);
    QCOMPARE(m_panel->icpMemo->palette().color(QPalette::Text), bgrColor(0x808080));

    // Only the placeholder: nothing to ask.
    QTest::mouseClick(m_panel->cmdicp, Qt::LeftButton);
    QCOMPARE(m_ui.messages, QStringList{QStringLiteral("提示: 请输入需要查询的域名或备案号！")});
    QVERIFY(m_panel->icpCodeBox->isHidden());

    m_panel->icpMemo->setFocus();
    QTRY_VERIFY(m_panel->icpMemo->hasFocus());
    QCOMPARE(m_panel->icpMemo->toPlainText(), QString());
    QVERIFY(!m_panel->placeholderShown());
    m_panel->icpLine1->setFocus();
    QTRY_VERIFY(!m_panel->icpMemo->hasFocus());
    QCOMPARE(m_panel->icpMemo->toPlainText(), placeholder);

    // Text the user typed stays when the focus goes.
    m_panel->icpMemo->setFocus();
    QTRY_VERIFY(m_panel->icpMemo->hasFocus());
    QTest::keyClicks(m_panel->icpMemo, QStringLiteral("a.test"));
    m_panel->icpLine1->setFocus();
    QTRY_VERIFY(!m_panel->icpMemo->hasFocus());
    QCOMPARE(m_panel->icpMemo->toPlainText(), QStringLiteral("a.test"));
  }

  void runFromCtrlEnterToGridClickAndExport() {
    typeList(texts({"HTTP://WWW.TwoRec.example.test", "norecord.example.test"}));
    // Ctrl+Enter starts: no code yet, so the box comes with a picture.
    QTest::keyClick(m_panel->icpMemo, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(m_panel->icpMemo->toPlainText().count(QLatin1Char('\n')), 1);
    QVERIFY(!m_panel->icpCodeBox->isHidden());
    QVERIFY(m_panel->cmdicp2->isDefault());
    QVERIFY(!m_panel->cmdicp->isDefault());
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->icpimg->pixmap().isNull(), 10000);
    QCOMPARE(m_panel->icpimg->pixmap().size(), QSize(136, 53));

    // Keys other than the digits and the signs are refused; Enter confirms the code.
    const QString answer = QString::fromStdString(m_server.icpLatestAnswer());
    QGuiApplication::clipboard()->setText(QStringLiteral("x1 + 2a"));
    QTest::keyClick(m_panel->icpVCode, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_panel->icpVCode->text(), QStringLiteral("1+2"));
    m_panel->icpVCode->clear();
    QTest::keyClicks(m_panel->icpVCode, QStringLiteral("x") + answer + QStringLiteral(" a"));
    QCOMPARE(m_panel->icpVCode->text(), answer);
    QTest::keyClick(m_panel->icpVCode, Qt::Key_Return);
    QVERIFY(m_panel->icpCodeBox->isHidden());
    QVERIFY(m_panel->cmdicp->isDefault());
    QCOMPARE(m_panel->cmdicp->text(), QStringLiteral("停 止"));
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdicp->text(), QStringLiteral("查 询"), 10000);

    // The list shows the lines as they were sent; two records of one domain numbered on.
    QCOMPARE(m_panel->icpMemo->toPlainText(),
             QStringLiteral("tworec.example.test\nnorecord.example.test"));
    const auto two = standin::icpRecords("tworec.example.test", false);
    QCOMPARE(cells(0), (texts({"序号", "域名", "主办单位名称", "性质", "网站备案/许可证号",
                               "网站名称", "网站首页网址", "审核时间", " ID"})));
    QCOMPARE(m_panel->model().rowCount(), 5);
    QCOMPARE(cells(1).mid(0, 5), (texts({"1", "tworec.example.test"}) +
                                  QStringList{toQString(two[0].sponsor), toQString(two[0].nature),
                                              toQString(two[0].license)}));
    QCOMPARE(cells(2).mid(0, 5), (texts({"2", "tworec.example.test"}) +
                                  QStringList{toQString(two[1].sponsor), toQString(two[1].nature),
                                              toQString(two[1].license)}));
    QCOMPARE(cells(3).mid(0, 5), (texts({"3", "norecord.example.test", "", ""}) << kNoRecord));
    QCOMPARE(cells(4), QStringList(kIcpColumns));
    QVERIFY(m_panel->icpGrid->isColumnHidden(IcpColumn::RecordId));
    QVERIFY(m_panel->icpGrid->isRowHidden(0));
    QCOMPARE(m_panel->icpGrid->currentIndex().row(), 3);

    // The no-record text is red, on the selected row too; other cells keep the common look.
    const auto* delegate = dynamic_cast<GridLookDelegate*>(m_panel->icpGrid->itemDelegate());
    QVERIFY(delegate);
    const QModelIndex noRecord = m_panel->model().index(3, IcpColumn::License);
    const QModelIndex license = m_panel->model().index(1, IcpColumn::License);
    QCOMPARE(cellColors(delegate->look(), noRecord, {false, true}).text, 255u);
    QCOMPARE(cellColors(delegate->look(), noRecord, {false, false}).text, 255u);
    QCOMPARE(cellColors(delegate->look(), license, {false, false}).text, grid_colors::kText);

    // A click on a record copies its column 4 and tells so; on the empty row it hides the tip.
    clickCell(3, IcpColumn::Nature);
    QCOMPARE(QGuiApplication::clipboard()->text(), kNoRecord);
    QCOMPARE(m_ui.tips,
             QStringList{QStringLiteral("[") + kNoRecord + QStringLiteral("]复制成功！")});
    QVERIFY(!m_tip->isHidden());
    clickCell(4, IcpColumn::License);
    QVERIFY(m_tip->isHidden());
    QCOMPARE(m_ui.tips.size(), 1);

    // The export leaves the identifier behind, and with the option the rows without a record.
    TfrmGrid window(m_ui, m_dir.path().toStdString());
    m_panel->setResultWindow(&window);
    QTest::mouseClick(m_panel->cmdicpEpt, Qt::LeftButton);
    QCOMPARE(window.grid().cols, kIcpColumns - 1);
    QCOMPARE(window.grid().rows, 5);
    QCOMPARE(window.grid().widths.front(), 28);
    QCOMPARE(toQString(window.grid().cell(3, IcpColumn::License)), kNoRecord);
    QCOMPARE(window.cellRuleColours(window.model().index(3, IcpColumn::License)).text, 255u);
    m_panel->isicpEptED->setChecked(true);
    QTest::mouseClick(m_panel->cmdicpEpt, Qt::LeftButton);
    QCOMPARE(window.grid().rows, 4);
    QCOMPARE(toQString(window.grid().cell(2, IcpColumn::Item)),
             QStringLiteral("tworec.example.test"));
    QCOMPARE(window.grid().cell(3, IcpColumn::License), std::string());
  }

  void aChannelSwitchEmptiesTheCodeAndAsksTheOtherHost() {
    typeList(texts({"one.test"}));
    m_panel->icpVCode->setText(QStringLiteral("12"));
    QCOMPARE(m_query->code(), std::string("12"));
    QTest::mouseClick(m_panel->icpLine1, Qt::LeftButton);
    QVERIFY(m_query->backup());
    QCOMPARE(m_panel->icpVCode->text(), QString());
    QCOMPARE(m_query->code(), std::string());

    const long main = m_server.requestCount(standin::Service::IcpMain);
    QTest::mouseClick(m_panel->cmdicp, Qt::LeftButton);
    QVERIFY(!m_panel->icpCodeBox->isHidden());
    QVERIFY(m_query->waitPicture(10000));
    QCOMPARE(m_server.requestCount(standin::Service::IcpMain), main + 1);
    QTRY_VERIFY(!m_panel->icpimg->pixmap().isNull());

    // "换一张" fetches another picture from the channel chosen now.
    QTest::mouseClick(m_panel->icpImgRe, Qt::LeftButton);
    QVERIFY(m_query->waitPicture(10000));
    QCOMPARE(m_server.requestCount(standin::Service::IcpMain), main + 2);
  }

  void aRejectedCodeKeepsTheRowsAndTheNewCodeStartsOver() {
    typeList(texts({"first.test", standin::kIcpExpireDomain.data(), "last.test"}));
    QTest::mouseClick(m_panel->cmdicp, Qt::LeftButton);
    QVERIFY(m_query->waitPicture(10000));
    m_panel->icpVCode->setText(QString::fromStdString(m_server.icpLatestAnswer()));
    const int generation = m_query->picture().generation;
    QTest::mouseClick(m_panel->cmdicp2, Qt::LeftButton);
    QVERIFY(m_query->waitIdle(10000));
    QVERIFY(m_query->waitPicture(10000));

    QTRY_VERIFY(!m_panel->icpCodeBox->isHidden());
    QTRY_VERIFY(m_query->picture().generation > generation);
    QCOMPARE(m_panel->icpVCode->text(), QString());
    // The caption and the code box reach the window through separate notifications.
    QTRY_COMPARE(m_panel->cmdicp->text(), QStringLiteral("查 询"));
    QVERIFY(m_panel->cmdicp2->isDefault());
    QCOMPARE(m_panel->model().rowCount(), 3);
    QCOMPARE(cells(1).at(IcpColumn::Item), QStringLiteral("first.test"));

    // The user mends the list; the new code restarts it from its first line on a cleared grid.
    m_panel->icpMemo->setPlainText(QStringLiteral("first.test\nlast.test"));
    m_panel->icpVCode->setText(QString::fromStdString(m_server.icpLatestAnswer()));
    QTest::keyClick(m_panel->icpVCode, Qt::Key_Enter);
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdicp->text(), QStringLiteral("查 询"), 10000);
    QVERIFY(m_query->waitIdle(10000));
    m_panel->flush();
    QCOMPARE(m_panel->model().rowCount(), 4);
    QCOMPARE(cells(1).mid(0, 2), texts({"1", "first.test"}));
    QCOMPARE(cells(2).mid(0, 2), texts({"2", "last.test"}));
  }

 private:
  static QStringList texts(std::initializer_list<const char*> utf8) {
    QStringList list;
    for (const char* text : utf8) list.append(QString::fromUtf8(text));
    return list;
  }

  void typeList(const QStringList& lines) {
    m_panel->icpMemo->setFocus();
    QTRY_VERIFY(m_panel->icpMemo->hasFocus());
    for (int i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(m_panel->icpMemo, Qt::Key_Return);
      QTest::keyClicks(m_panel->icpMemo, lines[i]);
    }
  }

  QStringList cells(int row) const {
    QStringList texts;
    for (int column = 0; column < m_panel->model().columnCount(); ++column) {
      texts.append(row == 0 ? m_panel->model().headerData(column, Qt::Horizontal).toString()
                            : m_panel->model().index(row, column).data().toString());
    }
    return texts;
  }

  void clickCell(int row, int column) {
    const QRect rect = m_panel->icpGrid->visualRect(m_panel->model().index(row, column));
    QVERIFY(rect.isValid());
    QTest::mouseClick(m_panel->icpGrid->viewport(), Qt::LeftButton, {}, rect.center());
  }

  const QString kNoRecord = QStringLiteral("没有符合条件的记录");
  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  HttpClient m_http;
  testing::QtRecordingUi m_ui;
  IcpEndpoints m_endpoints;
  std::unique_ptr<IcpQuery> m_query;
  std::unique_ptr<QWidget> m_window;
  IcpPanel* m_panel = nullptr;
  LinkLabel* m_tip = nullptr;
};

}  // namespace veltor

QTEST_MAIN(veltor::IcpPanelTest)
#include "icp_panel_test.moc"
