/*
 * Shows a run's moves read from the run database. ChangesModel keeps a vector of Move and serves
 * it to a QTableView, with colours and tooltips as well as display text. ChangesWindow opens the
 * database for reading on every refresh and every showRun. refresh fills the combo box with up to
 * 50 recent runs, keyed by run id, then shows the first. showRun loads that run's changes into the
 * model and writes a summary that also names the domains seen for the first time.
 */
#include "shell/changes_window.h"

#include "shell/widgets.h"
#include "store/figure_captions.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace veltor {
namespace {

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Down the list, fewer pages, a value lost: red; up, more: green.
bool isLoss(const Move& move) { return move.kind == MoveKind::BecameAbsent || move.amount < 0; }

}  // namespace

// The reset makes attached views drop every old row before the new vector is in place.
void ChangesModel::setMoves(std::vector<Move> moves) {
  beginResetModel();
  m_moves = std::move(moves);
  endResetModel();
}

int ChangesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_moves.size());
}

int ChangesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChangesModel::data(const QModelIndex& index, int role) const {
  // Rows past the end yield an empty QVariant instead of indexing out of range.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Move& move = m_moves[static_cast<std::size_t>(index.row())];
  if (role == Qt::ForegroundRole && index.column() == MoveColumn) {
    // Only the move column is coloured, and a changed text keeps the view's default colour.
    if (move.kind == MoveKind::Changed) return {};
    return QBrush(isLoss(move) ? QColor(0xc0, 0, 0) : QColor(0, 0x80, 0));
  }
  // The After cell's tooltip shows the reason only when there is one, so cells without a reason
  // get no tooltip.
  if (role == Qt::ToolTipRole && index.column() == After && !move.after.reason.empty())
    return fromUtf8(move.after.reason);
  // The Lookup cell displays the caption, and its tooltip shows the raw lookup name behind it.
  if (role == Qt::ToolTipRole && index.column() == Lookup) return fromUtf8(move.lookup);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case Domain:
      return fromUtf8(move.domain);
    case Keyword:
      return fromUtf8(move.keyword);
    case Lookup:
      return fromUtf8(figureCaption(move.lookup));
    case Before:
      return fromUtf8(move.before.shown);
    case After:
      return fromUtf8(move.after.shown);
    case MoveColumn:
      return fromUtf8(moveText(move));
    case Share:
      return fromUtf8(shareText(move));
    case Reason:
      return fromUtf8(move.after.reason);
    default:
      return {};
  }
}

QVariant ChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeader[ColumnCount] = {"域名", "关键词", "项目", "之前",
                                                   "现在", "变化",   "幅度", "原因"};
  // Sections outside 0 to ColumnCount - 1 get no header text.
  return section >= 0 && section < ColumnCount ? u8(kHeader[section]) : QVariant();
}

ChangesWindow::ChangesWindow(StoreLocation database, RunNamer namer, QWidget* parent)
    : QDialog(parent), m_database(std::move(database)), m_namer(std::move(namer)) {
  setObjectName(QStringLiteral("ChangesWindow"));
  setWindowTitle(u8("变化"));
  resize(820, 480);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(u8("运行："), this));
  runList = new QComboBox(this);
  runList->setObjectName(QStringLiteral("runList"));
  runList->setMinimumContentsLength(32);
  top->addWidget(runList, 1);
  auto* again = new QPushButton(u8("刷新"), this);
  again->setObjectName(QStringLiteral("refreshButton"));
  top->addWidget(again);
  layout->addLayout(top);
  movesView = new QTableView(this);
  movesView->setObjectName(QStringLiteral("movesView"));
  // The model is parented to the view, so it is deleted with the view.
  m_model = new ChangesModel(movesView);
  movesView->setModel(m_model);
  movesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  movesView->setSelectionBehavior(QAbstractItemView::SelectRows);
  movesView->verticalHeader()->hide();
  movesView->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(movesView, 1);
  summary = new QLabel(this);
  summary->setObjectName(QStringLiteral("summary"));
  layout->addWidget(summary);

  connect(again, &QPushButton::clicked, this, &ChangesWindow::refresh);
  // activated is emitted only for a choice the user makes, so refresh's own setCurrentIndex does
  // not load the run a second time.
  connect(runList, &QComboBox::activated, this,
          [this](int index) { showRun(runList->itemData(index).toLongLong()); });
  refresh();
}

void ChangesWindow::refresh() {
  // The database is opened again on each refresh, so newly stored runs show up.
  const auto reader = openRunDatabase(m_database, RunDatabase::Use::Read);
  runList->clear();
  for (const RunSummary& run : reader->recentRuns(50)) {
    const QString when =
        QDateTime::fromSecsSinceEpoch(run.started).toString(u8("yyyy-MM-dd HH:mm"));
    // Without a namer, a run is named by its feature followed by its source in full-width
    // parentheses.
    const QString name = m_namer
                             ? fromUtf8(m_namer(run))
                             : fromUtf8(run.feature) + u8("（") + fromUtf8(run.source) + u8("）");
    runList->addItem(u8("%1  %2  %3").arg(run.id).arg(when, name),
                     QVariant::fromValue<qlonglong>(run.id));
  }
  // An empty list can mean an empty store or an unreadable one; isOpen tells the two apart for the
  // message.
  if (runList->count() == 0) {
    m_model->setMoves({});
    summary->setText(reader->isOpen() ? u8("数据库中还没有运行记录。")
                                      : u8("无法读取数据库：") + fromUtf8(reader->error()));
    return;
  }
  runList->setCurrentIndex(0);
  showRun(runList->itemData(0).toLongLong());
}

void ChangesWindow::showRun(std::int64_t run) {
  const auto runs = openRunDatabase(m_database, RunDatabase::Use::Read);
  std::vector<Move> moves = runs->changes(run);
  // A domain's first run has nothing before it: "no change" would say it was compared.
  const std::vector<std::string> first = runs->firstRunDomains(run);
  QStringList named;
  // Only three domains are named: with five first-run domains the text is the first three joined
  // by "、", then "等 5 个域名".
  for (std::size_t i = 0; i < first.size() && i < 3; ++i) named << fromUtf8(first[i]);
  QString firstText = named.join(u8("、"));
  if (first.size() > 3) firstText += u8(" 等 %1 个域名").arg(first.size());
  const QString noEarlier = u8("%1 是第一次运行，没有更早的运行可以比较。").arg(firstText);
  // When every domain of the run is a first run, the summary says only that, though any moves
  // still fill the table.
  if (!first.empty() && first.size() == runs->runDomains(run).size())
    summary->setText(noEarlier);
  else if (moves.empty())
    summary->setText(u8("这次运行与之前相比没有变化。") + (first.empty() ? QString() : noEarlier));
  else
    summary->setText(u8("共 %1 项变化。").arg(moves.size()) +
                     (first.empty() ? QString() : noEarlier));
  m_model->setMoves(std::move(moves));
  // Columns are fitted after the rows are in, because the fit measures what the model now holds.
  movesView->resizeColumnsToContents();
}

}  // namespace veltor
