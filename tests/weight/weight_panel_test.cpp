// The Baidu weight view on the offscreen platform against the stand-in: the switches reach the
// run, the figures land in their columns, and the grid is painted in the banded look.

#include "weight/weight_panel.h"
#include "figures.h"
#include "links_figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"
#include "shell/grid_look.h"
#include "shell/result_table_model.h"
#include "standin_server.h"
#include "weight/baidu_weight.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

// Qt runs the private slots in declaration order. All of them share one server, one panel and one
// BaiduWeight, so what one slot changes on the panel is seen by the next.
class WeightPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    const std::filesystem::path ini =
        std::filesystem::path(m_dir.path().toStdString()) / "Services.ini";
    QVERIFY(m_server.writeServicesIni(ini));
    const ServiceHosts hosts = ServiceHosts::load(ini);
    m_bases = {hosts.base("WeightAizhan"), hosts.base("WeightChinaz"), hosts.base("Weight51La")};
    m_weight = std::make_unique<BaiduWeight>(m_http, BaiduWeight::endpointsFrom(hosts));
    m_panel = std::make_unique<WeightPanel>(*m_weight, m_bases);
    m_panel->show();
  }

  // The panel was built on *m_weight, so it is destroyed before the weight it refers to.
  void cleanupTestCase() {
    m_panel.reset();
    m_weight.reset();
  }

  void captionsAndBands() {
    QCOMPARE(WeightPanel::checkBoxCaption(WeightService::Aizhan, "http://baidurank.aizhan.com"),
             gbk("爱站(aizhan.com)"));
    QCOMPARE(WeightPanel::checkBoxCaption(WeightService::La51, "http://www.51.la"),
             std::string("51La(51.la)"));
    QCOMPARE(WeightPanel::checkBoxCaption(WeightService::Chinaz, "http://127.0.0.1:8080"),
             std::string("Chinaz(127.0.0.1:8080)"));
    struct Case {
      int row, column;
      std::uint32_t background, text;
    };
    // With the given colours 1 and 2, columns 0 and 2 keep them, while columns 1 and 3 take a
    // fixed pair. Row 0 follows the same background rule, but its text is 0.
    const Case cases[] = {{1, 0, 1, 2},        {1, 1, 15400959, 4276545},
                          {2, 2, 1, 2},        {3, 3, 15400959, 4276545},
                          {0, 1, 15400959, 0}, {0, 0, 1, 0}};
    for (const Case& c : cases) {
      const WeightCellLook look = WeightPanel::cellLook(c.row, c.column, 1, 2);
      QCOMPARE(look.background, c.background);
      QCOMPARE(look.text, c.text);
    }
  }

  void onlyTickedServicesFillTheirColumns() {
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel13"));
    QVERIFY(m_panel->cmdbdqz->isDefault());
    QCOMPARE(m_panel->isbdqzcz->text(), QString::fromStdString(WeightPanel::checkBoxCaption(
                                            WeightService::Chinaz, m_bases[1])));
    // Every service box starts ticked. The two clicks untick Aizhan and 51La, and the checks on
    // m_weight show the panel passes the switches on to the query.
    for (QCheckBox* box : {m_panel->isbdqzaz, m_panel->isbdqzcz, m_panel->isbdqz51})
      QVERIFY(box->isChecked());
    QTest::mouseClick(m_panel->isbdqzaz, Qt::LeftButton);
    QTest::mouseClick(m_panel->isbdqz51, Qt::LeftButton);
    QVERIFY(!m_weight->enabled(WeightService::Aizhan));
    QVERIFY(m_weight->enabled(WeightService::Chinaz));
    QVERIFY(!m_weight->enabled(WeightService::La51));

    const std::string noMarker(standin::kNoMarkerDomain);
    m_panel->in_bdqz->setPlainText(QStringLiteral("bold.b.test\n\n") +
                                   QString::fromStdString(noMarker) + QLatin1Char('\n'));
    QTest::mouseClick(m_panel->cmdbdqz, Qt::LeftButton);
    // The run is waited on through the weight object, then the panel is flushed before its model
    // is read.
    QVERIFY(m_weight->waitIdle(30000));
    m_panel->flush();
    // The button keeps its caption and stays usable.
    QCOMPARE(m_panel->cmdbdqz->text(), QString::fromUtf8("查 询"));
    QVERIFY(m_panel->cmdbdqz->isEnabled());

    const ResultTableModel& model = m_panel->model();
    // The blank line is no domain.
    QCOMPARE(model.rowCount(), 4);
    // Model row 0 is hidden from the grid. Rows 1 to 3 are the bold domain with only its Chinaz
    // figure, the no-marker domain with X in that column, and an all-empty row.
    QVERIFY(m_panel->bdqzGrid->isRowHidden(0));
    const QStringList rows[] = {
        {QStringLiteral("bold.b.test"), QString(),
         QString::number(standin::baiduWeight("bold.b.test", 1)), QString()},
        {QString::fromStdString(noMarker), QString(), QStringLiteral("X"), QString()},
        {QString(), QString(), QString(), QString()}};
    for (int row = 1; row <= 3; ++row)
      for (int column = 0; column < 4; ++column)
        QCOMPARE(model.data(model.index(row, column)).toString(), rows[row - 1][column]);

    // Ticks the two boxes again, so later slots meet every service enabled.
    QTest::mouseClick(m_panel->isbdqzaz, Qt::LeftButton);
    QTest::mouseClick(m_panel->isbdqz51, Qt::LeftButton);
  }

  void bandedLookWithoutSelectionColours() {
    // For every cell, selected or not, the delegate's colours must equal cellLook with the grid's
    // default colours, so selection leaves a cell's look unchanged.
    const auto* delegate = dynamic_cast<GridLookDelegate*>(m_panel->bdqzGrid->itemDelegate());
    QVERIFY(delegate);
    const ResultTableModel& model = m_panel->model();
    for (int row = 0; row < model.rowCount(); ++row) {
      for (int column = 0; column < 4; ++column) {
        for (const bool selected : {false, true}) {
          CellState state;
          state.header = row == 0;
          state.selected = selected;
          const CellColors colors = cellColors(delegate->look(), model.index(row, column), state);
          const WeightCellLook look =
              WeightPanel::cellLook(row, column, grid_colors::kBackground, grid_colors::kText);
          QCOMPARE(colors.background, look.background);
          QCOMPARE(colors.text, look.text);
        }
      }
    }
  }

 private:
  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  HttpClient m_http;
  std::array<std::string, 3> m_bases;
  std::unique_ptr<BaiduWeight> m_weight;
  std::unique_ptr<WeightPanel> m_panel;
};

}  // namespace veltor

QTEST_MAIN(veltor::WeightPanelTest)
#include "weight_panel_test.moc"
