/*
 * Builds the KPanel11 view and keeps it in step with a LinkAnalysis that a worker thread changes.
 * The constructor lays out the site box, the start and export buttons, the return label, the tip
 * label and elaGrid. It then attaches three LiveLinks: grid changes refresh the model, value
 * changes update elaTips, and run-state changes reach applyRunState. User actions go the other
 * way: the start button starts or stops the run, a double click calls openEntry, and the return
 * label calls showDomainList. Each of these ends in applyView, which reads the view, the column
 * widths and the remembered row back from the analysis.
 */
#include "extlinks/extlinks_panel.h"

#include "extlinks/link_analysis.h"
#include "platform/charset.h"
#include "shell/design_layout.h"
#include "shell/grid_copy.h"
#include "shell/grid_look.h"
#include "shell/grid_window.h"
#include "shell/live.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace veltor {
namespace {

// The start button's caption in each run state: a stop gives the start caption back at once.
QString captionOf(RunState state) { return runCaption(state, {"分 析", "停 止", "分 析"}); }

// Row height of elaGrid in pixels, passed to setUpGridView.
constexpr int kRowHeight = 18;

}  // namespace

// Keeps a reference to ANALYSIS, which must outlive the panel.
ExtLinksPanel::ExtLinksPanel(LinkAnalysis& analysis, QWidget* parent)
    : QWidget(parent), m_analysis(analysis) {
  QVBoxLayout* layout = beginPanel(this, "KPanel11");
  QHBoxLayout* top = addRow(layout);
  top->addSpacing(12);
  layout->addSpacing(8);
  QHBoxLayout* tips = addRow(layout);
  tips->addSpacing(12);

  addAddressRow(this, top, Label32, "Label32", in_ela, "in_ela",
                {{cmdela, "cmdela", captionOf(RunState::Idle), 80, 10},
                 {cmdelaEpt, "cmdelaEpt", u8("导出"), 80, 6}});
  top->addStretch();
  // Makes cmdela the default button, so Enter starts or stops the run.
  cmdela->setDefault(true);
  connect(in_ela, &QComboBox::currentTextChanged, this, &ExtLinksPanel::in_elaChange);
  connect(cmdela, &QPushButton::clicked, this, &ExtLinksPanel::cmdelaClick);
  connect(cmdelaEpt, &QPushButton::clicked, this, &ExtLinksPanel::cmdelaEptClick);

  cmdelaDmList = new LinkLabel(u8("返回域名列表"), this);
  cmdelaDmList->setObjectName(QStringLiteral("cmdelaDmList"));
  // The label starts hidden, and applyView shows it only while the link list is on screen.
  keepPlaceWhenHidden(cmdelaDmList);
  addDesigned(tips, cmdelaDmList, {96, 18});
  setTextColor(cmdelaDmList, 0x800000);
  cmdelaDmList->hide();
  connect(cmdelaDmList, &LinkLabel::clicked, this, &ExtLinksPanel::cmdelaDmListClick);

  // Starts from the value board's current text. The analysis constructor has already taken that
  // change, so applyValues will not set it a second time.
  elaTips = new QLabel(toQString(m_analysis.values().get("elaTips")), this);
  elaTips->setObjectName(QStringLiteral("elaTips"));
  tips->addSpacing(4);
  addDesigned(tips, elaTips, {435, 22});
  tips->addStretch();
  elaTips->setAlignment(Qt::AlignCenter);

  layout->addSpacing(4);
  buildGrid(layout);
  layout->addSpacing(10);

  m_gridLink = new LiveLink(this);
  // Model row 0 is hidden again after each refresh. A double click on a row that is not a data row
  // maps to -1, and openEntry ignores it.
  m_gridLink->attach(m_analysis.grid(), [this] {
    m_model->refresh();
    if (m_model->rowCount() > 0) elaGrid->setRowHidden(0, true);
  });
  m_valueLink = new LiveLink(this);
  m_valueLink->attach(m_analysis.values(), [this] { applyValues(); });
  m_stateLink = new LiveLink(this);
  m_stateLink->attach(
      m_analysis.state(), [this] { applyRunState(); }, 0);
  // Runs once so the widgets match whatever view and state the analysis already holds.
  applyView();
  applyRunState();
}

void ExtLinksPanel::buildGrid(QVBoxLayout* layout) {
  elaGridB = new QFrame(this);
  elaGridB->setObjectName(QStringLiteral("elaGridB"));
  elaGridB->setStyleSheet(QStringLiteral("QFrame#elaGridB { border: 1px solid %1; }")
                              .arg(bgrColor(palette::kFrameLine).name()));

  elaGrid = new QTableView(this);
  elaGrid->setObjectName(QStringLiteral("elaGrid"));
  addMarginedRow(layout, framed(elaGridB, elaGrid, {633, 251}, Qt::Horizontal | Qt::Vertical));
  GridLook look;
  look.variant = GridLook::Variant::Common;
  setUpGridView(elaGrid, new GridHeaderView(elaGrid), {.rowHeight = kRowHeight}, std::move(look));

  m_model = new ResultTableModel(m_analysis.grid(), elaGrid);
  elaGrid->setModel(m_model);
  connect(elaGrid, &QTableView::doubleClicked, this, &ExtLinksPanel::elaGridDblClick);
}

void ExtLinksPanel::setDomainText(const QString& text) {
  // Returns early when nothing would change. The blocker keeps in_elaChange from emitting
  // domainTextChanged, so a mirrored text does not bounce back between the domain boxes.
  if (in_ela->currentText() == text) return;
  const QSignalBlocker block(in_ela);
  in_ela->setEditText(text);
}

void ExtLinksPanel::flush() {
  m_gridLink->flush();
  m_valueLink->flush();
  m_stateLink->flush();
}

// When idle, starts a run with the box text; in any other state, asks the run to stop. The start
// result is ignored, because applyRunState shows whatever state resulted.
void ExtLinksPanel::cmdelaClick() {
  if (m_analysis.state().is(RunState::Idle))
    m_analysis.start({fromQString(in_ela->currentText())});
  else
    m_analysis.requestStop();
  applyRunState();
}

void ExtLinksPanel::applyRunState() {
  // The caption follows the run state, so a Stopping run already shows the start caption.
  cmdela->setText(captionOf(m_analysis.state().get()));
  // After a stop the caption is back at once; the box waits for the run's end.
  const bool busy = m_analysis.running();
  // running() stays true until the worker ends, even while the state is Stopping, so the box stays
  // disabled through a stop.
  in_ela->setEnabled(!busy);
  if (busy) return;
  // Takes the worker's last elaTips text before the view is rebuilt.
  m_valueLink->flush();
  applyView();
}

void ExtLinksPanel::applyValues() {
  for (const auto& change : m_analysis.values().takeChanges())
    if (change.name == "elaTips") elaTips->setText(toQString(change.text));
}

void ExtLinksPanel::applyView() {
  // Flushed first so the model holds the rows that the widths and the selection refer to.
  m_gridLink->flush();
  const std::vector<int> widths = m_analysis.columnWidths();
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const int column = static_cast<int>(i);
    // A width of -1 hides the column; in the link view the count column is hidden this way.
    elaGrid->setColumnHidden(column, widths[i] < 0);
    if (widths[i] >= 0) elaGrid->setColumnWidth(column, widths[i]);
  }
  // "返回域名列表" leads back from a domain's links.
  const bool links = m_analysis.view() == ElaView::Links;
  cmdelaDmList->setVisible(links);
  // A row is selected only in the domain list. The bound check skips a remembered row that the
  // model does not hold.
  const int selected = links ? -1 : m_analysis.selectedRow();
  if (selected >= 0 && ResultTableModel::modelRow(selected) < m_model->rowCount()) {
    const QModelIndex index = m_model->index(ResultTableModel::modelRow(selected), 0);
    elaGrid->setCurrentIndex(index);
    elaGrid->scrollTo(index);
  }
}

void ExtLinksPanel::cmdelaEptClick() {
  // Without a grid window from setResultWindow there is nothing to fill.
  if (!m_gridWindow) return;
  // Either view as it stands; a hidden column goes with width 0.
  copyGridToWindow(*m_gridWindow, m_analysis.grid(), columnWidths(*elaGrid));
}

void ExtLinksPanel::cmdelaDmListClick() {
  m_analysis.showDomainList();
  applyView();
}

void ExtLinksPanel::elaGridDblClick(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Maps the model row to a table row first. Only a switch to the link list needs applyView;
  // opening a link leaves the view as it is.
  if (m_analysis.openEntry(m_model->tableRow(index.row())) == ElaOpened::ShowedLinks) applyView();
}

// Passes the typed text on, for the other panels' domain boxes.
void ExtLinksPanel::in_elaChange(const QString& text) { emit domainTextChanged(text); }

}  // namespace veltor
