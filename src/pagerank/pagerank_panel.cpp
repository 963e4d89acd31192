/*
 * Builds the KPanel2 widgets and keeps them in step with one PageRankBatch. The constructor lays
 * out the domain list beside the result grid, then the action row, a rule and the single-site row.
 * It then attaches four LiveLinks: to the batch's grid, its run state, the server tool's state and
 * the server tool's text values. Each link calls an apply method that updates widgets. The button
 * slots start or stop the batch, copy or export results, or start the server tool, and each one
 * refreshes its captions at once rather than waiting for a link.
 */
#include "pagerank/pagerank_panel.h"

#include "core/ui_bridge.h"
#include "pagerank/pagerank_batch.h"
#include "platform/charset.h"
#include "platform/desktop.h"
#include "shell/design_layout.h"
#include "shell/export_dialog.h"
#include "shell/grid_copy.h"
#include "shell/grid_look.h"
#include "shell/grid_window.h"
#include "shell/live.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <system_error>

namespace veltor {
namespace {

// The captions of cmdPRChk (the batch) and cmdPRMore (the server tool) in each run state.
QString batchCaption(RunState state) {
  return runCaption(state, {"批量查询", "停止查询", "正在停止"});
}
QString serversCaption(RunState state) {
  return runCaption(state, {"从多个数据服务器获取PR", "查询比较耗时请耐心等待"});
}

constexpr int kRowHeight = 18;

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

PageRankPanel::PageRankPanel(PageRankBatch& batch, UiBridge& ui, QWidget* parent)
    : QWidget(parent), m_batch(batch), m_ui(ui) {
  setObjectName(QStringLiteral("KPanel2"));
  resize(659, 337);
  setBackground(this, palette::kWindow);
  // setFileOpener replaces this default.
  m_openFile = [](const std::filesystem::path& file) { return desktop::openPath(file.string()); };
  // The batch's list and grid, its buttons, a line, then the query of a single site.
  auto* layout = new QVBoxLayout(this);
  makeTight(layout);
  layout->addSpacing(12);
  QHBoxLayout* lists = addRow(layout);
  lists->addSpacing(12);
  // buildControls adds in_pr to the lists row before buildGrid adds the grid, so the list sits to
  // the left of the grid. The rows below are added to the outer layout by buildControls.
  buildControls(layout, lists);
  buildGrid(lists);
  layout->addSpacing(10);

  m_gridLink = new LiveLink(this);
  m_gridLink->attach(m_batch.grid(), [this] { applyGrid(); });
  m_stateLink = new LiveLink(this);
  m_stateLink->attach(
      m_batch.state(), [this] { applyRunState(); }, 0);
  m_serversLink = new LiveLink(this);
  m_serversLink->attach(
      m_batch.servers().state(), [this] { applyServersState(); }, 0);
  m_valueLink = new LiveLink(this);
  m_valueLink->attach(m_batch.servers().values(), [this] { applyValues(); });
  // What the batch holds already (a panel made while a run goes).
  out_PRList->setPlainText(toQString(m_batch.servers().values().get("out_PRList")));
  // Captions and enabled states start from the batch's current states, not from Idle.
  applyRunState();
  applyServersState();
}

void PageRankPanel::buildControls(QVBoxLayout* layout, QHBoxLayout* lists) {
  in_pr = new QPlainTextEdit(this);
  in_pr->setObjectName(QStringLiteral("in_pr"));
  addDesigned(lists, in_pr, {150, 190}, Qt::Vertical);
  lists->addSpacing(8);
  in_pr->setLineWrapMode(QPlainTextEdit::NoWrap);
  in_pr->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  in_pr->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  isTruth = new QCheckBox(u8("判断真伪"), this);
  isTruth->setObjectName(QStringLiteral("isTruth"));
  layout->addSpacing(6);
  QHBoxLayout* actions = addRow(layout);
  actions->addSpacing(12);
  addDesigned(actions, isTruth, {76, 24});

  cmdPRChk = button(this, "cmdPRChk", batchCaption(RunState::Idle));
  actions->addSpacing(2);
  addDesigned(actions, cmdPRChk, {72, 28});
  actions->addStretch();
  cmdPRChk->setDefault(true);
  connect(cmdPRChk, &QPushButton::clicked, this, &PageRankPanel::cmdPRChkClick);

  cmdprCopy = button(this, "cmdprCopy", u8("复制结果"));
  addDesigned(actions, cmdprCopy, {78, 28});
  connect(cmdprCopy, &QPushButton::clicked, this, &PageRankPanel::cmdprCopyClick);
  cmdprEpt = button(this, "cmdprEpt", u8("导出结果"));
  actions->addSpacing(2);
  addDesigned(actions, cmdprEpt, {78, 28});
  actions->addSpacing(12);
  connect(cmdprEpt, &QPushButton::clicked, this, &PageRankPanel::cmdprEptClick);

  auto* line = new QFrame(this);
  layout->addSpacing(6);
  addMarginedRow(layout, line, {635, 1}, Qt::Horizontal);

  layout->addSpacing(7);
  QHBoxLayout* single = addRow(layout);
  single->addSpacing(12);
  QVBoxLayout* query = addColumn(single);
  single->addSpacing(10);
  auto* prLists = new QGridLayout;
  prLists->setContentsMargins(0, 0, 0, 0);
  prLists->setSpacing(0);
  single->addLayout(prLists, 1);
  single->addSpacing(12);
  query->addSpacing(2);
  QHBoxLayout* address = addRow(query);
  query->addSpacing(6);
  QHBoxLayout* more = addRow(query);
  query->addStretch();
  setBackground(line, palette::kFrameLine);

  Label10 = new QLabel(QStringLiteral("http://"), this);
  Label10->setObjectName(QStringLiteral("Label10"));
  Label10->setFont(pixelFont(QStringLiteral("Verdana"), 14));
  addDesigned(address, Label10, {52, 26});

  in_Pagerank = new QComboBox(this);
  in_Pagerank->setObjectName(QStringLiteral("in_Pagerank"));
  in_Pagerank->setEditable(true);
  // Typed domains are not added as items; the list holds only what load put there.
  in_Pagerank->setInsertPolicy(QComboBox::NoInsert);
  addDesigned(address, in_Pagerank, {226, 26});
  address->addStretch();
  // Typing is passed on as domainTextChanged through in_PagerankChange.
  connect(in_Pagerank, &QComboBox::currentTextChanged, this, &PageRankPanel::in_PagerankChange);

  cmdPRMore = button(this, "cmdPRMore", serversCaption(RunState::Idle));
  more->addSpacing(52);
  addDesigned(more, cmdPRMore, {226, 30});
  more->addStretch();
  connect(cmdPRMore, &QPushButton::clicked, this, &PageRankPanel::cmdPRMoreClick);

  out_PRList = new QPlainTextEdit(this);
  out_PRList->setObjectName(QStringLiteral("out_PRList"));
  prLists->addItem(new DesignItem(out_PRList, {347, 77}, Qt::Horizontal), 0, 0);
  out_PRList->setReadOnly(true);
  out_PRList->setLineWrapMode(QPlainTextEdit::NoWrap);
  out_PRList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  in_PRList = new QListWidget(this);
  in_PRList->setObjectName(QStringLiteral("in_PRList"));
  auto* servers = new DesignItem(in_PRList, {120, 77});
  servers->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // out_PRList and the server list share cell (0,0). The server list stays hidden, and its item is
  // aligned to the top left so it keeps its designed size there.
  prLists->addItem(servers, 0, 0);
  in_PRList->hide();
  for (const std::string& server : m_batch.servers().serverList())
    in_PRList->addItem(toQString(server));
}

void PageRankPanel::buildGrid(QHBoxLayout* lists) {
  PrGridB = new QFrame(this);
  PrGridB->setObjectName(QStringLiteral("PrGridB"));
  PrGridB->setStyleSheet(QStringLiteral("QFrame#PrGridB { border: 1px solid %1; }")
                             .arg(bgrColor(palette::kFrameLine).name()));

  PrGrid = new QTableView(this);
  PrGrid->setObjectName(QStringLiteral("PrGrid"));
  lists->addLayout(framed(PrGridB, PrGrid, {475, 188}, Qt::Horizontal | Qt::Vertical));
  lists->addSpacing(12);
  PrGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  GridLook look;
  look.variant = GridLook::Variant::Common;
  setUpGridView(PrGrid, new GridHeaderView(PrGrid), {.rowHeight = kRowHeight}, std::move(look));

  m_model = new ResultTableModel(m_batch.grid(), PrGrid);
  PrGrid->setModel(m_model);
  const std::vector<int>& widths = PageRankBatch::columnWidths();
  // The widths follow the batch's column order; a column past the end of the list keeps Qt's
  // default width.
  for (std::size_t column = 0; column < widths.size(); ++column)
    PrGrid->setColumnWidth(static_cast<int>(column), widths[column]);
  // Row 0 is the heading, shown by the header above the rows.
  if (m_model->rowCount() > 0) PrGrid->setRowHidden(0, true);
}

void PageRankPanel::setResultWindows(TfrmGrid* grid, TfrmExport* copy) {
  m_gridWindow = grid;
  m_copyDialog = copy;
}

void PageRankPanel::setDomainText(const QString& text) {
  // An unchanged box is not touched, so its edit text is not reset.
  if (in_Pagerank->currentText() == text) return;
  const QSignalBlocker block(in_Pagerank);
  in_Pagerank->setEditText(text);
}

void PageRankPanel::flush() {
  // The data links flush before the state links. When a run is idle, applyRunState and
  // applyServersState flush the grid and value links once more.
  m_gridLink->flush();
  m_valueLink->flush();
  m_stateLink->flush();
  m_serversLink->flush();
}

void PageRankPanel::cmdPRChkClick() {
  // Any state but Idle means a run is going or stopping, so the click asks it to stop.
  if (m_batch.state().is(RunState::Idle)) {
    const std::string input = fromQString(in_pr->toPlainText());
    if (m_batch.start({input, isTruth->isChecked()})) {
      // The list as the run reads it: every "http://" gone.
      const QString rewritten = toQString(PageRankBatch::stripHttp(input));
      // If start fails, the list keeps what was typed. The text is replaced only when stripping
      // changed it.
      if (rewritten != in_pr->toPlainText()) in_pr->setPlainText(rewritten);
    }
  } else {
    m_batch.requestStop();
  }
  // Updates the caption right away; the state link would otherwise apply it later.
  applyRunState();
}

void PageRankPanel::applyRunState() {
  cmdPRChk->setText(batchCaption(m_batch.state().get()));
  const bool busy = m_batch.running();
  // The list and the switch are locked while busy because copy, export and the running batch all
  // read them.
  isTruth->setEnabled(!busy);
  in_pr->setEnabled(!busy);
  // The last rows of a finished run are on screen when the panel reads as idle.
  if (!busy) m_gridLink->flush();
}

void PageRankPanel::applyGrid() {
  m_model->refresh();
  // Hidden again after each refresh, because buildGrid could not hide row 0 if the table was still
  // empty.
  if (m_model->rowCount() > 0) PrGrid->setRowHidden(0, true);
  // The view follows the work while the selection is above the furthest row reached.
  const int followed = m_batch.followRow();
  const int row = ResultTableModel::modelRow(followed);
  // A negative follow row means no row has been reached yet. A row beyond the model is not shown
  // yet.
  if (followed < 0 || row >= m_model->rowCount()) return;
  // A selection at or below the reached row is left alone. For example, with the reached row at 5,
  // a selection at 3 moves to 5 and scrolls there, while a selection at 7 stays where it is.
  if (PrGrid->currentIndex().row() >= row) return;
  const QModelIndex target = m_model->index(row, 0);
  PrGrid->setCurrentIndex(target);
  PrGrid->scrollTo(target);
}

void PageRankPanel::applyServersState() {
  const RunState state = m_batch.servers().state().get();
  cmdPRMore->setText(serversCaption(state));
  // The button stays disabled until the tool is idle again, and the final flush shows its last
  // text.
  cmdPRMore->setEnabled(state == RunState::Idle);
  if (state == RunState::Idle) m_valueLink->flush();
}

void PageRankPanel::applyValues() {
  const auto changes = m_batch.servers().values().takeChanges();
  // The server tool rewrites the whole text each time: the last write is what shows.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    if (it->name != "out_PRList") continue;
    out_PRList->setPlainText(toQString(it->text));
    break;
  }
}

bool PageRankPanel::openResultFileInstead() {
  // PageRankBatch decides from the list text whether copy and export go through the result file.
  if (!PageRankBatch::copyUsesFile(fromQString(in_pr->toPlainText()))) return false;
  const std::filesystem::path file = m_batch.resultFile();
  std::error_code error;
  // A list that was never run, or a file that could not be written, leaves nothing to open.
  if (!std::filesystem::is_regular_file(file, error) || !m_openFile(file))
    m_ui.showTip(gbk("无法打开文件：") + utf8ToNarrow(file.string()));
  // Still true after a failed open, so the caller does not fall back to the grid for a large list.
  return true;
}

void PageRankPanel::cmdprCopyClick() {
  // Nothing happens until setResultWindows has supplied the copy dialog.
  if (openResultFileInstead() || !m_copyDialog) return;
  m_copyDialog->showReport(m_batch.copyText());
}

void PageRankPanel::cmdprEptClick() {
  if (openResultFileInstead() || !m_gridWindow) return;
  // The grid's current column widths are passed, so columns the user resized keep their size in
  // the window.
  copyGridToWindow(*m_gridWindow, m_batch.grid(), columnWidths(*PrGrid));
}

void PageRankPanel::in_PagerankChange(const QString& text) { emit domainTextChanged(text); }

void PageRankPanel::cmdPRMoreClick() {
  // The tool queries whatever the domain box currently shows. applyServersState then disables the
  // button at once.
  m_batch.servers().start(PageRankServersRequest{fromQString(in_Pagerank->currentText())});
  applyServersState();
}

}  // namespace veltor
