// The common grid look and its banded variant: the colour of each kind of cell, the order in
// which a grid's own rules meet the header and selection colours, and the pixels of a painted grid.

#include "shell/grid_look.h"
#include "shell/fonts.h"
#include "shell/qt_bridge.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace veltor {

namespace {

constexpr std::uint32_t kRed = 255;

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

}  // namespace

class GridLookTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    m_model.setRowCount(4);
    m_model.setColumnCount(4);
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column)
        m_model.setItem(row, column,
                        new QStandardItem(QStringLiteral("%1,%2").arg(row).arg(column)));
    }
    m_model.item(2, 1)->setText(QStringLiteral("无链接"));
  }

  void colourNumbersAreBlueGreenRed() {
    QCOMPARE(bgrColor(12937777), rgb(0x31, 0x6A, 0xC5));
    QCOMPARE(bgrColor(kRed), rgb(255, 0, 0));
    QCOMPARE(bgrColor(0xFF0000), rgb(0, 0, 255));
    QCOMPARE(bgrColor(15400959), rgb(0xFF, 0xFF, 0xEA));
  }

  void commonLookOrdersTheRules() {
    GridLook look;
    // A value rule in the manner of the link check: a problem value is red.
    look.valueRule = [](const QModelIndex& index, const CellState&, CellColors& colors) {
      if (index.data().toString() == QStringLiteral("无链接")) colors.text = kRed;
    };
    const QModelIndex problem = m_model.index(2, 1);
    const QModelIndex plain = m_model.index(2, 2);
    const QModelIndex header = m_model.index(0, 1);

    struct Case {
      QModelIndex index;
      CellState state;
      CellColors expected;
    };
    const Case cases[] = {
        {plain, {}, {0xFFFFFF, 5723991}},
        {problem, {}, {0xFFFFFF, kRed}},
        {header, {true, false}, {15856113, 4671303}},
        {problem, {false, true}, {12937777, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
      const CellColors colors = cellColors(look, c.index, c.state);
      QCOMPARE(colors.background, c.expected.background);
      QCOMPARE(colors.text, c.expected.text);
    }

    // A final rule (the filing grid's) comes after the selection colours.
    look.finalRule = look.valueRule;
    const CellColors selected = cellColors(look, problem, {false, true});
    QCOMPARE(selected.background, std::uint32_t{12937777});
    QCOMPARE(selected.text, kRed);
  }

  void bandedVariant() {
    GridLook look;
    look.variant = GridLook::Variant::Banded;
    look.bandedColumn = [](int column) { return ((column + 1) / 2) % 2 == 1; };
    struct Case {
      int row;
      int column;
      bool bandWins;
      CellColors expected;
    };
    const Case cases[] = {
        {0, 0, false, {0xFFFFFF, 0}},       {0, 1, false, {15400959, 0}},
        {0, 2, true, {15400959, 4276545}},  {2, 1, false, {15400959, 4276545}},
        {2, 3, false, {0xFFFFFF, 5723991}},
    };
    for (const Case& c : cases) {
      look.bandTextOverHeader = c.bandWins;
      // No selection colours in this variant, even for the current cell.
      const CellColors colors =
          cellColors(look, m_model.index(c.row, c.column), {c.row == 0, c.row != 0});
      QCOMPARE(colors.background, c.expected.background);
      QCOMPARE(colors.text, c.expected.text);
    }
  }

  void cellTextSharesTheLatinBaseline() {
    // The lowest inked pixel row and the rightmost inked column of TEXT drawn into AREA.
    const QFont font = uiFont(QString::fromUtf8("宋体"), 12);
    const QRect area(3, 3, 60, 15);
    auto inked = [&](const QString& text, QRect where = {}, int lift = 0) {
      if (where.isNull()) where = area;
      QImage image(120, 30, QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      painter.setFont(font);
      painter.setPen(Qt::black);
      drawCellText(&painter, where, text, lift);
      painter.end();
      QPoint last(-1, -1);
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (qGray(image.pixel(x, y)) < 160) last = QPoint(std::max(last.x(), x), y);
        }
      }
      return last;
    };
    const int latin = inked(QStringLiteral("x")).y();
    QVERIFY(latin > area.top());
    for (const char* text : {"中文", "x中", "收录"}) {
      const int bottom = inked(QString::fromUtf8(text)).y();
      QVERIFY2(bottom >= latin - 1 && bottom <= latin + 3, text);
      // Still inside the cell, clear of its bottom line.
      QVERIFY2(bottom <= area.bottom(), text);
    }
    // A text wider than the cell ends in "…" inside it, with no clipping by the caller.
    QVERIFY(inked(QString(200, QLatin1Char('x'))).x() <= area.right());
    QVERIFY(inked(QString::fromUtf8("很长的中文网站名称很长的中文网站名称")).x() <= area.right());

    // A row too low for the font (a screen scaled up): the line rises into the inset above it, so
    // "mysite" keeps the tail of its y; without room above it stays where it was.
    const QFontMetrics metrics(font);
    const QRect low(3, 3, 60, metrics.height() - 2);
    QVERIFY(inked(QStringLiteral("mysite"), low, 0).y() > low.bottom());
    QVERIFY(inked(QStringLiteral("mysite"), low, 3).y() <= low.bottom());
  }

  void paintedGrid_data() {
    QTest::addColumn<bool>("wholeRows");
    QTest::newRow("current cell") << false;
    QTest::newRow("whole row") << true;
  }

  void paintedGrid() {
    QFETCH(bool, wholeRows);
    QTableView view;
    view.setModel(&m_model);
    view.setShowGrid(false);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(20);
    view.horizontalHeader()->setDefaultSectionSize(60);
    view.setSelectionBehavior(wholeRows ? QAbstractItemView::SelectRows
                                        : QAbstractItemView::SelectItems);
    view.setItemDelegate(new GridLookDelegate(GridLook{}, &view));
    view.resize(300, 120);
    view.setCurrentIndex(m_model.index(1, 1));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QImage image = view.viewport()->grab().toImage();
    auto face = [&](int row, int column) {
      const QRect cell = view.visualRect(m_model.index(row, column));
      return image.pixelColor(cell.right() - 3, cell.bottom() - 3);
    };
    auto bottomLine = [&](int row, int column) {
      const QRect cell = view.visualRect(m_model.index(row, column));
      return image.pixelColor(cell.left() + 30, cell.bottom());
    };
    auto rightLine = [&](int row, int column) {
      const QRect cell = view.visualRect(m_model.index(row, column));
      return image.pixelColor(cell.right(), cell.top() + 5);
    };
    QCOMPARE(face(0, 0), rgb(0xF1, 0xF1, 0xF1));
    QCOMPARE(face(1, 1), rgb(0x31, 0x6A, 0xC5));
    QCOMPARE(face(1, 0), wholeRows ? rgb(0x31, 0x6A, 0xC5) : rgb(0xFF, 0xFF, 0xFF));
    QCOMPARE(face(2, 1), rgb(0xFF, 0xFF, 0xFF));
    QCOMPARE(bottomLine(2, 1), rgb(0xE3, 0xE3, 0xE3));
    QCOMPARE(rightLine(2, 1), rgb(0xE3, 0xE3, 0xE3));
    QCOMPARE(bottomLine(1, 1), rgb(0xE3, 0xE3, 0xE3));

    // The text starts 3 pixels in from the left: no ink left of that.
    const QRect cell = view.visualRect(m_model.index(2, 2));
    for (int y = cell.top(); y < cell.bottom(); ++y) {
      for (int x = cell.left(); x < cell.left() + 3; ++x)
        QCOMPARE(image.pixelColor(x, y), rgb(0xFF, 0xFF, 0xFF));
    }
  }

 private:
  QStandardItemModel m_model;
};

}  // namespace veltor

QTEST_MAIN(veltor::GridLookTest)
#include "grid_look_test.moc"
