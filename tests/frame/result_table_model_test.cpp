// The live grid's model over ResultTable, under QAbstractItemModelTester: one dataChanged per
// changed range, inserted rows for appends, a reset for any other reshape.

#include "shell/result_table_model.h"
#include "core/result_table.h"
#include "core/worker_group.h"
#include "platform/http_client.h"
#include "platform/request_log.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace veltor {
namespace {

class ResultTableModelTest final : public QObject {
  Q_OBJECT

 private slots:
  void tipTellsWhyACellIsAbsent() {
    ResultTable table(2);
    table.setSize(1, 2);
    WorkerGroup workers;
    workers.spawn([&] {
      HttpReply failed;
      failed.error = HttpError::Timeout;
      RequestTrail::noteReply(failed);
      table.setCell(0, 0, "X");
      table.setCell(0, 1, "a long value");
    });
    workers.joinAll();
    ResultTableModel model(table);
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("X"));
    QCOMPARE(model.data(model.index(1, 0), Qt::ToolTipRole).toString(),
             QStringLiteral("请求失败：连接超时"));
    // A present value's tip is the value, for a column too narrow to show it.
    QCOMPARE(model.data(model.index(1, 1), Qt::ToolTipRole).toString(),
             QStringLiteral("a long value"));
  }

  void changesBecomeOneSignalEach() {
    ResultTable table(3);
    table.setHeader({"a", "b", "c"});
    for (int i = 0; i < 5; ++i) table.appendRow({"x", "y", "z"});
    ResultTableModel model(table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 7);  // header, five rows, the trailing row
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("b"));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Many writes to data rows 1..3 (model rows 2..4) between two drains: one signal over the
    // range.
    for (int i = 0; i < 100; ++i) table.setCell(1 + i % 3, i % 3, std::to_string(i));
    model.refresh();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), model.index(2, 0));
    QCOMPARE(changed.first().at(1).toModelIndex(), model.index(4, 2));
    QCOMPARE(model.data(model.index(4, 2)).toString(), QStringLiteral("98"));

    // Nothing changed: no signal.
    model.refresh();
    QCOMPARE(changed.count(), 1);

    // Appends are inserted rows; the filled trailing row is a changed row.
    table.appendRow({"p", "q", "r"});
    table.appendRow({"s", "t", "u"});
    model.refresh();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 7);
    QCOMPARE(inserted.first().at(2).toInt(), 8);
    QCOMPARE(model.rowCount(), 9);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(model.data(model.index(7, 0)).toString(), QStringLiteral("s"));
    QCOMPARE(reset.count(), 0);

    // Any other reshape resets.
    table.clearRows();
    model.refresh();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    table.setSize(2, 5);
    model.refresh();
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 5);
  }

  // The table holds data rows only; the model frames them as the grids show them: the header
  // row above, one empty row below.
  void headerAndTrailingRowsFrameTheDataRows() {
    ResultTable table(2);
    table.setHeader({"h1", "h2"});
    table.appendRow({"first", "1"});
    table.appendRow({"second", "2"});
    ResultTableModel model(table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("h1"));
    QCOMPARE(model.data(model.index(0, 1), Qt::ToolTipRole).toString(), QStringLiteral("h2"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("first"));
    QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("2"));
    QCOMPARE(model.data(model.index(3, 0)).toString(), QString());
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("h1"));
    // The row a click reports: model rows map to data rows, the frame rows to none.
    const QList<int> tableRows{model.tableRow(0), model.tableRow(1), model.tableRow(2),
                               model.tableRow(3), model.tableRow(-1)};
    QCOMPARE(tableRows, (QList<int>{-1, 0, 1, -1, -1}));
    QCOMPARE(ResultTableModel::modelRow(1), 2);

    // A new header is a change of row 0 and of the view's header.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    table.setHeader({"n1", "n2"});
    table.setCell(1, 0, "changed");
    model.refresh();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(changed.first().at(1).toModelIndex(), model.index(2, 1));
    QCOMPARE(headers.count(), 1);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("n2"));

    // An empty table still shows the header row and the empty row.
    table.clearRows();
    model.refresh();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("n1"));
    QCOMPARE(model.tableRow(1), -1);
  }
};

}  // namespace
}  // namespace veltor

QTEST_GUILESS_MAIN(veltor::ResultTableModelTest)
#include "result_table_model_test.moc"
