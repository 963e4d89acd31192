/*
 * Builds the keyword analysis view and keeps it in step with the KeywordAnalysis it is given.
 * buildInputs lays out the top band; buildOutput lays out the figures, the export link and the
 * grid over a ResultTableModel of the analysis grid. Three LiveLinks follow the run state, the
 * figure values and the grid, and each calls back into the panel on a change; flush forces all
 * three at once. A click on cmdkwa starts a run from request() or asks a running one to stop, and
 * applyRunState locks the inputs whenever the run is not idle.
 */
#include "analysis/analysis_panel.h"

#include "analysis/keyword_analysis.h"
#include "platform/charset.h"
#include "shell/design_layout.h"
#include "shell/fonts.h"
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
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdint>

namespace veltor {
namespace {

// The start button's caption in each run state.
QString captionOf(RunState state) { return runCaption(state, {"查 询", "停 止", "停止中"}); }

constexpr std::uint32_t kNavy = 0x800000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr int kRowHeight = 18;
constexpr int kDefaultWidth = 58;

// Each measure switch starts checked, matching the request's defaults, so a fresh panel asks for
// every measure.
QCheckBox* measure(QWidget* parent, const char* name, const char* text) {
  auto* box = new QCheckBox(u8(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setChecked(true);
  return box;
}

QLabel* figure(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

// The links are attached first, then the labels, the model and the button are filled once by hand,
// so the panel shows the current values before any change arrives.
AnalysisPanel::AnalysisPanel(KeywordAnalysis& analysis, QWidget* parent)
    : QWidget(parent), m_analysis(analysis) {
  setObjectName(QStringLiteral("KPanel12"));
  resize(659, 337);
  setBackground(this, palette::kWindow);
  setFont(uiFont(u8("宋体"), 12));
  auto* layout = new QVBoxLayout(this);
  makeTight(layout);
  buildInputs(layout);
  layout->addSpacing(6);
  buildOutput(layout);

  m_stateLink = new LiveLink(this);
  m_stateLink->attach(
      m_analysis.state(), [this] { applyRunState(); }, 0);
  m_valuesLink = new LiveLink(this);
  m_valuesLink->attach(m_analysis.values(), [this] { applyValues(); });
  m_tableLink = new LiveLink(this);
  m_tableLink->attach(m_analysis.grid(), [this] { m_model->refresh(); });
  // The labels array and labelNames share one order, so labels[i] shows the value named names[i];
  // the two must keep the same length.
  QLabel* const labels[] = {kwa_total, kwa_rcount, kwa_scount};
  const auto& names = KeywordAnalysis::labelNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    labels[i]->setText(toQString(m_analysis.values().get(names[i])));
  m_model->refresh();
  applyRunState();
}

void AnalysisPanel::buildInputs(QVBoxLayout* layout) {
  // The inputs on their band.
  Shape15 = new QFrame(this);
  Shape15->setObjectName(QStringLiteral("Shape15"));
  setBackground(Shape15, palette::kBandLight2);
  QVBoxLayout* layer = overBand(layout, Shape15, {659, 40}, Qt::Horizontal);
  QHBoxLayout* row = addRow(layer);

  const QFont large = uiFont(u8("宋体"), 14);
  Label33 = new QLabel(u8("关键词"), this);
  Label33->setObjectName(QStringLiteral("Label33"));
  row->addSpacing(10);
  addDesigned(row, Label33, {50, 16});
  Label33->setFont(large);

  in_kwa = new QLineEdit(this);
  in_kwa->setObjectName(QStringLiteral("in_kwa"));
  row->addSpacing(2);
  addDesigned(row, in_kwa, {157, 22});
  in_kwa->setFont(large);

  kwaSe = new QComboBox(this);
  kwaSe->setObjectName(QStringLiteral("kwaSe"));
  row->addSpacing(7);
  addDesigned(row, kwaSe, {64, 22});
  kwaSe->addItems({u8("百度"), u8("谷歌")});

  // The button starts with the idle caption; applyRunState rewrites it on every state change.
  cmdkwa = new QPushButton(captionOf(RunState::Idle), this);
  cmdkwa->setObjectName(QStringLiteral("cmdkwa"));
  row->addSpacing(8);
  addDesigned(row, cmdkwa, {72, 24});
  connect(cmdkwa, &QPushButton::clicked, this, &AnalysisPanel::cmdkwaClick);

  iskwaBD = measure(this, "iskwaBD", "百度收录");
  iskwaGG = measure(this, "iskwaGG", "谷歌收录");
  iskwaPR = measure(this, "iskwaPR", "谷歌PR");
  iskwaAX = measure(this, "iskwaAX", "Alexa");
  row->addSpacing(12);
  addDesigned(row, iskwaBD, {74, 18});
  row->addSpacing(2);
  addDesigned(row, iskwaGG, {74, 18});
  row->addSpacing(2);
  addDesigned(row, iskwaPR, {62, 18});
  row->addSpacing(2);
  addDesigned(row, iskwaAX, {58, 18});
  row->addStretch();
}

void AnalysisPanel::buildOutput(QVBoxLayout* layout) {
  kwa_out = new QWidget(this);
  kwa_out->setObjectName(QStringLiteral("kwa_out"));
  // The output reaches two pixels past the panel's foot, as designed.
  addMarginedRow(layout, kwa_out, {657, 293}, Qt::Horizontal | Qt::Vertical, 0, 2)
      ->setOverhang({0, 0, 0, 2});
  auto* out = new QVBoxLayout(kwa_out);
  makeTight(out);
  out->addSpacing(4);
  QHBoxLayout* figures = addRow(out);

  kwa_total = figure(kwa_out, "kwa_total");
  kwa_rcount = figure(kwa_out, "kwa_rcount");
  kwa_scount = figure(kwa_out, "kwa_scount");
  figures->addSpacing(4);
  addDesigned(figures, kwa_total, {200, 14});
  figures->addSpacing(8);
  addDesigned(figures, kwa_rcount, {120, 14});
  figures->addSpacing(8);
  addDesigned(figures, kwa_scount, {120, 14});
  figures->addStretch();

  cmdkwaEpt = new LinkLabel(u8("导出为Excel报表"), kwa_out);
  cmdkwaEpt->setObjectName(QStringLiteral("cmdkwaEpt"));
  addDesigned(figures, cmdkwaEpt, {112, 14});
  figures->addSpacing(5);
  cmdkwaEpt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setTextColor(cmdkwaEpt, kNavy);
  connect(cmdkwaEpt, &LinkLabel::clicked, this, &AnalysisPanel::cmdkwaEptClick);

  kwaGridB = new QFrame(kwa_out);
  kwaGridB->setObjectName(QStringLiteral("kwaGridB"));
  kwaGridB->setStyleSheet(QStringLiteral("QFrame#kwaGridB { border: 1px solid %1; }")
                              .arg(bgrColor(palette::kFrameLine).name()));

  // The model reads the analysis grid itself; m_tableLink refreshes it as the worker writes cells.
  m_model = new ResultTableModel(m_analysis.grid(), this);
  kwaGrid = new QTableView(kwa_out);
  kwaGrid->setObjectName(QStringLiteral("kwaGrid"));
  out->addSpacing(5);
  addMarginedRow(out, framed(kwaGridB, kwaGrid, {653, 261}, Qt::Horizontal | Qt::Vertical), 1, 1);
  out->addSpacing(7);
  kwaGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  kwaGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setUpGridView(kwaGrid, new GridHeaderView(kwaGrid),
                {.rowHeight = kRowHeight,
                 .selection = QAbstractItemView::ContiguousSelection,
                 .columnWidth = kDefaultWidth},
                GridLook{});
  kwaGrid->setModel(m_model);
  // One width per AnalysisColumn, in column order, replacing the default width of 58 given to
  // setUpGridView.
  const auto& widths = KeywordAnalysis::columnWidths();
  for (std::size_t column = 0; column < widths.size(); ++column)
    kwaGrid->setColumnWidth(static_cast<int>(column), widths[column]);
  // Row 0 is the header row, shown by the header above the rows; a reset shows it again.
  kwaGrid->setRowHidden(0, true);
  connect(m_model, &QAbstractItemModel::modelReset, kwaGrid,
          [this] { kwaGrid->setRowHidden(0, true); });
}

// The widgets are read without checks. The keyword goes as typed, even empty, and any combo index
// other than 1 counts as Baidu: index 0 gives Baidu, index 1 gives Google.
AnalysisRequest AnalysisPanel::request() const {
  AnalysisRequest request;
  request.keyword = fromQString(in_kwa->text());
  request.engine = kwaSe->currentIndex() == 1 ? AnalysisEngine::Google : AnalysisEngine::Baidu;
  request.baiduIndex = iskwaBD->isChecked();
  request.googleIndex = iskwaGG->isChecked();
  request.pageRank = iskwaPR->isChecked();
  request.alexa = iskwaAX->isChecked();
  return request;
}

// Flushing the three links delivers pending changes before the timers would. applyRunState then
// runs once more, so the button matches the state even when no change was pending.
void AnalysisPanel::flush() {
  m_stateLink->flush();
  m_valuesLink->flush();
  m_tableLink->flush();
  applyRunState();
}

void AnalysisPanel::cmdkwaClick() {
  // A press while stopping does nothing: the worker still finishes its row.
  if (m_analysis.state().is(RunState::Running))
    m_analysis.requestStop();
  else
    m_analysis.start(request());
  // The flush makes the caption and the locked inputs change with the click itself rather than on
  // a later timer tick.
  flush();
}

// Without a result window set through setResultWindow, the export does nothing.
void AnalysisPanel::cmdkwaEptClick() {
  if (!m_gridWindow) return;
  // The grid as it stands, also during a run, with the widths the user gave its columns.
  copyGridToWindow(*m_gridWindow, m_analysis.grid(), columnWidths(*kwaGrid));
}

// Idle enables the inputs and the button. Running disables the inputs but keeps the button, which
// now stops the run. Stopping disables both. The request of a run therefore cannot be edited under
// it.
void AnalysisPanel::applyRunState() {
  const RunState state = m_analysis.state().get();
  cmdkwa->setText(captionOf(state));
  const bool idle = state == RunState::Idle;
  for (QWidget* input :
       std::initializer_list<QWidget*>{in_kwa, kwaSe, iskwaBD, iskwaGG, iskwaPR, iskwaAX})
    input->setEnabled(idle);
  // A stop lets the worker finish its row; no new run may start over it meanwhile.
  cmdkwa->setEnabled(state != RunState::Stopping);
}

// takeChanges hands over only the changes since the last call, so only labels whose names changed
// are rewritten, and a change with an unknown name is ignored. Each label also shows the change's
// reason, which phaseA sets when a figure could not be read.
void AnalysisPanel::applyValues() {
  QLabel* const labels[] = {kwa_total, kwa_rcount, kwa_scount};
  const auto& names = KeywordAnalysis::labelNames();
  for (const ValueChange& change : m_analysis.values().takeChanges())
    for (std::size_t i = 0; i < names.size(); ++i)
      if (change.name == names[i]) {
        labels[i]->setText(toQString(change.text));
        showMissingReason(labels[i], change.reason);
      }
}

}  // namespace veltor
