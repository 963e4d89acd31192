/*
 * Builds and runs the keyword ranking view. The constructor lays out the two lists, the engine
 * switches, the buttons and the result grid. It then ties the grid to the ranking's result table,
 * and the start button's caption and input lock to its run state, through two LiveLinks. Every
 * switch writes into the KeywordRank when toggled, and the panel also pushes all seven states at
 * construction, on start and in setSwitchStates. Start either begins a run with the typed lines
 * or, during a run, asks it to stop; flush then shows the outcome at once.
 */
#include "rank/rank_panel.h"

#include "core/text_list.h"
#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "rank/keyword_rank.h"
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
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdint>

namespace veltor {
namespace {

// The start button's caption in each run state.
QString captionOf(RunState state) { return runCaption(state, {"查 询", "停 止", "正在停止"}); }

constexpr std::uint32_t kHeadingText = 6639674;
constexpr std::uint32_t kNavy = 0x800000;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr int kRowHeight = 18;

QFont captionFont() { return uiFont(u8("宋体"), 12); }

QLabel* heading(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(u8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignCenter);
  setBackground(label, palette::kFrameLine);
  setTextColor(label, kHeadingText);
  return label;
}

// The style sheet selects the frame by its object name, so the border and background stay on the
// frame and do not pass to the memo or grid framed inside it.
QFrame* frameAround(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; background: %3; }")
                           .arg(QString::fromLatin1(name), bgrColor(palette::kFrameLine).name(),
                                bgrColor(kWhite).name()));
  return frame;
}

// Without wrapping, and with both scroll bars always shown, each typed domain or keyword stays on
// one line, which is one list item.
QPlainTextEdit* memo(QWidget* parent, const char* name) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setFrameShape(QFrame::NoFrame);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return edit;
}

// The memo's lines as narrow text, exactly as typed.
std::vector<std::string> lines(const QPlainTextEdit* edit) {
  return textLines(fromQString(edit->toPlainText()));
}

QString listText(const std::vector<std::string>& items) { return toQString(joinLines(items)); }

}  // namespace

RankPanel::RankPanel(KeywordRank& rank, UiBridge& ui, QWidget* parent)
    : QWidget(parent), m_rank(rank), m_ui(ui) {
  setObjectName(QStringLiteral("KPanel5"));
  resize(659, 337);
  setBackground(this, palette::kWindow);
  setFont(captionFont());
  // The lists, the engine switches and the buttons side by side; the grid below them.
  auto* layout = new QVBoxLayout(this);
  makeTight(layout);
  QHBoxLayout* top = addRow(layout);
  // The build order matters: buildLists makes Label34, which buildSwitches places, and
  // buildButtons makes cmdkwpw, which buildGrid places.
  buildLists(top);
  buildSwitches(top);
  buildButtons(top);
  layout->addSpacing(4);
  buildGrid(layout);

  // Each link runs its callback when the ranking's table or run state changes; flush below forces
  // whatever is pending.
  m_tableLink = new LiveLink(this);
  m_tableLink->attach(m_rank.table(), [this] { refreshGrid(); });
  m_stateLink = new LiveLink(this);
  m_stateLink->attach(
      m_rank.state(), [this] { applyRunState(); }, 0);
  // The workers start from the switches as the panel shows them.
  m_rank.setSwitches(switchStates());
  // Shows the table and the run state as they already are, before any change has reached the
  // links.
  refreshGrid();
  applyRunState();
}

void RankPanel::buildLists(QHBoxLayout* top) {
  QVBoxLayout* domainColumn = addColumn(top);
  top->addSpacing(2);
  QVBoxLayout* keywordColumn = addColumn(top);
  QHBoxLayout* domainHeads = addRow(domainColumn);
  Label13 = heading(this, "Label13", "查询域名，一行一个");
  addDesigned(domainHeads, Label13, {138, 18});

  cmdkwpdm = new LinkLabel(u8("切换/添加分组"), this);
  cmdkwpdm->setObjectName(QStringLiteral("cmdkwpdm"));
  domainHeads->addSpacing(4);
  addDesigned(domainHeads, cmdkwpdm, {80, 18});
  domainHeads->addStretch();
  setTextColor(cmdkwpdm, kNavy);
  connect(cmdkwpdm, &LinkLabel::clicked, this, &RankPanel::cmdkwpdmClick);

  Label23 = heading(this, "Label23", "查询关键词，一行一个");
  addDesigned(keywordColumn, Label23, {148, 18});
  // Made here but placed at the head of the switches' column, so buildSwitches has to run after
  // this method.
  Label34 = heading(this, "Label34", "搜索引擎");

  QWidget* domainFrame = frameAround(this, "in_kwpdmB");
  QWidget* keywordFrame = frameAround(this, "in_kwpwB");
  in_kwpdm = memo(this, "in_kwpdm");
  in_kwpw = memo(this, "in_kwpw");
  domainColumn->addSpacing(3);
  QHBoxLayout* domainRow = addRow(domainColumn);
  domainColumn->addStretch();
  domainRow->addSpacing(4);
  domainRow->addLayout(framed(domainFrame, in_kwpdm, {218, 80}));
  keywordColumn->addSpacing(3);
  QHBoxLayout* keywordRow = addRow(keywordColumn);
  keywordColumn->addStretch();
  keywordRow->addSpacing(1);
  keywordRow->addLayout(framed(keywordFrame, in_kwpw, {195, 80}));

  // The bevel between the lists and the engine switches.
  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  top->addSpacing(4);
  addDesigned(top, bevel, {2, 104});
  bevel->setFrameShape(QFrame::VLine);
  bevel->setFrameShadow(QFrame::Sunken);
}

void RankPanel::buildSwitches(QHBoxLayout* top) {
  struct Switch {
    QCheckBox** member;
    RankEngine engine;
    const char* text;
  };
  // Two columns under their heading, in the order of the grid's columns.
  const Switch switches[] = {
      {&kwp_bd, RankEngine::Baidu, "百度"},  {&kwp_gg, RankEngine::Google, "谷歌"},
      {&kwp_yh, RankEngine::Yahoo, "雅虎"},  {&kwp_sg, RankEngine::Sogou, "搜狗"},
      {&kwp_ss, RankEngine::Soso, "soso"},   {&kwp_by, RankEngine::Bing, "必应"},
      {&kwp_yd, RankEngine::Youdao, "有道"},
  };
  QVBoxLayout* engines = addColumn(top);
  QHBoxLayout* head = addRow(engines);
  head->addSpacing(5);
  addDesigned(head, Label34, {84, 18});
  head->addStretch();
  engines->addSpacing(4);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(7, 0, 0, 0);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(2);
  engines->addLayout(grid);
  engines->addStretch();
  // place counts the boxes, and place / 2 and place % 2 give two columns: the seventh switch
  // (place 6) lands in row 3, column 0, and kwp_ALL after it (place 7) in row 3, column 1.
  int place = 0;
  for (const Switch& entry : switches) {
    auto* box = new QCheckBox(u8(entry.text), this);
    const RankProfile& profile = rankProfile(entry.engine);
    box->setObjectName(QString::fromStdString(profile.switchName));
    grid->addItem(new DesignItem(box, {58, 18}), place / 2, place % 2);
    ++place;
    const RankEngine engine = entry.engine;
    // Every toggle, by hand or by setChecked, goes straight into the ranking's switches, which
    // running workers read.
    connect(box, &QCheckBox::toggled, this,
            [this, engine](bool on) { m_rank.setSwitch(engine, on); });
    *entry.member = box;
    // m_switches is indexed by the engine's enum value. switchStates and setInputsEnabled
    // dereference every slot, so each RankEngine needs an entry in the table above.
    m_switches[static_cast<std::size_t>(engine)] = box;
  }
  // Ticked after the connections, so the toggled handler also turns Baidu and Google on in the
  // ranking.
  kwp_bd->setChecked(true);
  kwp_gg->setChecked(true);

  kwp_ALL = new QCheckBox(u8("全选"), this);
  kwp_ALL->setObjectName(QStringLiteral("kwp_ALL"));
  grid->addItem(new DesignItem(kwp_ALL, {58, 18}), place / 2, place % 2);
  // clicked, unlike toggled, fires only on a click and not on setChecked, so cmdkwRestClick can
  // clear kwp_ALL without running kwp_ALLClick.
  connect(kwp_ALL, &QCheckBox::clicked, this, &RankPanel::kwp_ALLClick);
}

void RankPanel::buildButtons(QHBoxLayout* top) {
  // The buttons on their band, the note link above it.
  top->addSpacing(5);
  QVBoxLayout* column = addColumn(top);
  top->addSpacing(3);
  QHBoxLayout* noteRow = addRow(column);
  column->addSpacing(2);
  auto* band = new QFrame(this);
  band->setObjectName(QStringLiteral("Shape5"));
  QVBoxLayout* buttons = overBand(column, band, {96, 84});
  column->addStretch();
  setBackground(band, palette::kBandLight2);
  buttons->setContentsMargins(8, 4, 0, 0);
  buttons->setSpacing(2);

  auto button = [this, buttons](QPushButton*& member, const char* name, const QString& text) {
    member = new QPushButton(text, this);
    member->setObjectName(QString::fromLatin1(name));
    addDesigned(buttons, member, {80, 24});
  };
  // Starts with the idle caption; applyRunState replaces it as the state changes.
  button(cmdkwp, "cmdkwp", captionOf(RunState::Idle));
  button(cmdkwRest, "cmdkwRest", u8("重置"));
  button(cmdkwEpt, "cmdkwEpt", u8("导出结果"));
  buttons->addStretch();
  cmdkwp->setDefault(true);
  connect(cmdkwp, &QPushButton::clicked, this, &RankPanel::cmdkwpClick);
  connect(cmdkwRest, &QPushButton::clicked, this, &RankPanel::cmdkwRestClick);
  connect(cmdkwEpt, &QPushButton::clicked, this, &RankPanel::cmdkwEptClick);

  Label14 = new LinkLabel(u8("注意"), this);
  Label14->setObjectName(QStringLiteral("Label14"));
  noteRow->addSpacing(65);
  addDesigned(noteRow, Label14, {24, 18});
  noteRow->addStretch();
  setTextColor(Label14, kNavy);
  connect(Label14, &LinkLabel::clicked, this, &RankPanel::Label14Click);

  // The automatic keyword fetch is the settings dialog's; the label only keeps its name here.
  cmdkwpw = new LinkLabel(u8("自动获取关键词"), this);
  cmdkwpw->setObjectName(QStringLiteral("cmdkwpw"));
  keepPlaceWhenHidden(cmdkwpw);
  cmdkwpw->hide();
}

void RankPanel::buildGrid(QVBoxLayout* layout) {
  QHBoxLayout* notes = addRow(layout);
  Label15 = new QLabel(u8("查询结果"), this);
  Label15->setObjectName(QStringLiteral("Label15"));
  notes->addSpacing(4);
  addDesigned(notes, Label15, {56, 18});

  Label16 = new QLabel(u8("提醒：请勿在一段时间内频繁查询，可能会导致搜索引擎屏蔽本机ip。"), this);
  Label16->setObjectName(QStringLiteral("Label16"));
  notes->addSpacing(4);
  addDesigned(notes, Label16, {400, 18});
  setTextColor(Label16, kGrey);
  notes->addSpacing(6);
  // cmdkwpw was made by buildButtons and is only placed here in the notes row.
  addDesigned(notes, cmdkwpw, {90, 18});
  notes->addStretch();

  KwpGridB = frameAround(this, "KwpGridB");

  // The model reads the ranking's table directly; refreshGrid tells it that the table changed.
  m_model = new ResultTableModel(m_rank.table(), this);
  KwpGrid = new QTableView(this);
  KwpGrid->setObjectName(QStringLiteral("KwpGrid"));
  layout->addSpacing(1);
  addMarginedRow(layout, framed(KwpGridB, KwpGrid, {653, 203}, Qt::Horizontal | Qt::Vertical), 1,
                 3);
  layout->addSpacing(5);
  KwpGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setUpGridView(KwpGrid, new GridHeaderView(KwpGrid),
                {.rowHeight = kRowHeight,
                 .selects = QAbstractItemView::SelectItems,
                 .selection = QAbstractItemView::ContiguousSelection,
                 .columnWidth = 48},
                GridLook{});
  KwpGrid->setModel(m_model);
  // Columns past the end of rankColumnWidths keep the width setUpGridView gave them.
  const auto& widths = rankColumnWidths();
  for (std::size_t column = 0; column < widths.size(); ++column)
    KwpGrid->setColumnWidth(static_cast<int>(column), widths[column]);
  // Row 0 is the header row, shown by the header above the rows; a reset shows it again.
  KwpGrid->setRowHidden(0, true);
  connect(m_model, &QAbstractItemModel::modelReset, KwpGrid,
          [this] { KwpGrid->setRowHidden(0, true); });
  // Opens a cell's result page through the ranking; RankFeature connects its keyword chart to the
  // same signal.
  connect(KwpGrid, &QAbstractItemView::doubleClicked, this, [this] { KwpGridDblClick(); });
}

QCheckBox* RankPanel::engineSwitch(RankEngine engine) const {
  return m_switches[static_cast<std::size_t>(engine)];
}

RankSwitches RankPanel::switchStates() const {
  RankSwitches states{};
  for (std::size_t i = 0; i < kRankEngineCount; ++i) states[i] = m_switches[i]->isChecked();
  return states;
}

void RankPanel::setSwitchStates(const RankSwitches& switches) {
  // setChecked fires toggled only for boxes whose state changes, and each of those also calls
  // setSwitch on its own.
  for (std::size_t i = 0; i < kRankEngineCount; ++i) m_switches[i]->setChecked(switches[i]);
  // Also when no box changed: the workers read the logic's switches, not the boxes.
  m_rank.setSwitches(switches);
}

void RankPanel::setLists(const std::vector<std::string>& domains,
                         const std::vector<std::string>& keywords) {
  in_kwpdm->setPlainText(listText(domains));
  in_kwpw->setPlainText(listText(keywords));
}

// Forces both links first, then applies state and table directly, so the caption and grid match
// the ranking even when neither link had anything pending.
void RankPanel::flush() {
  m_stateLink->flush();
  m_tableLink->flush();
  applyRunState();
  refreshGrid();
}

void RankPanel::cmdkwpClick() {
  // The workers take the switches as ticked at this moment.
  m_rank.setSwitches(switchStates());
  // Any state other than Idle, running or stopping, makes the click a stop request, so a second
  // click while stopping asks again.
  if (!m_rank.state().is(RunState::Idle))
    m_rank.requestStop();
  else
    tellRefusal(m_ui, m_rank.start({lines(in_kwpdm), lines(in_kwpw)}));
  // The filled rows and the new caption show at once, not after the next drain.
  flush();
}

// kwp_ALL's new state ticks or clears all seven switches through setSwitchStates, which also
// updates the ranking.
void RankPanel::kwp_ALLClick() { setSwitchStates(allSwitches(kwp_ALL->isChecked())); }

void RankPanel::cmdkwRestClick() {
  in_kwpdm->clear();
  in_kwpw->clear();
  // kwp_ALL is cleared after the reset; it listens only to clicks, so kwp_ALLClick does not run.
  setSwitchStates(resetSwitches());
  kwp_ALL->setChecked(false);
}

void RankPanel::cmdkwEptClick() {
  // Without a window set through setResultWindow, the export does nothing.
  if (!m_gridWindow) return;
  // The grid as it stands, also during a run.
  copyGridToWindow(*m_gridWindow, m_rank.table(), columnWidths(*KwpGrid));
}

void RankPanel::cmdkwpdmClick() { emit groupsRequested(); }

void RankPanel::Label14Click() { m_ui.messageBox(rankNotice(), gbk("提示")); }

void RankPanel::KwpGridDblClick() {
  const QModelIndex current = KwpGrid->currentIndex();
  if (!current.isValid()) return;
  // The view's row is mapped to the table's row through the model's tableRow. An empty URL, for a
  // cell without a page, opens nothing.
  const std::string url = m_rank.resultPageUrl(m_model->tableRow(current.row()), current.column());
  if (!url.empty()) m_ui.openUrl(url);
}

void RankPanel::applyRunState() {
  const RunState state = m_rank.state().get();
  cmdkwp->setText(captionOf(state));
  // Only the lists and the switches lock during a run; the buttons stay enabled, so the start
  // button can still stop it.
  setInputsEnabled(state == RunState::Idle);
}

void RankPanel::refreshGrid() { m_model->refresh(); }

void RankPanel::setInputsEnabled(bool enabled) {
  in_kwpdm->setEnabled(enabled);
  in_kwpw->setEnabled(enabled);
  for (QCheckBox* box : m_switches) box->setEnabled(enabled);
  kwp_ALL->setEnabled(enabled);
}

}  // namespace veltor
