#include "rank/rank_panel.h"

#include "core/text_list.h"
#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "rank/keyword_rank.h"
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
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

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

QLabel* heading(QWidget* parent, const char* name, const char* text, int x, int w) {
  auto* label = new QLabel(u8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(x, 0, w, 18);
  label->setAlignment(Qt::AlignCenter);
  setBackground(label, palette::kFrameLine);
  setTextColor(label, kHeadingText);
  return label;
}

QFrame* frameAround(QWidget* parent, const char* name, const QRect& inner) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setGeometry(inner.adjusted(-1, -1, 1, 1));
  frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; background: %3; }")
                           .arg(QString::fromLatin1(name), bgrColor(palette::kFrameLine).name(),
                                bgrColor(kWhite).name()));
  return frame;
}

QPlainTextEdit* memo(QWidget* parent, const char* name, const QRect& place) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(place);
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
  setFixedSize(659, 337);
  setBackground(this, palette::kWindow);
  setFont(captionFont());
  buildLists();
  buildSwitches();
  buildButtons();
  buildGrid();

  m_tableLink = new LiveLink(this);
  m_tableLink->attach(m_rank.table(), [this] { refreshGrid(); });
  m_stateLink = new LiveLink(this);
  m_stateLink->attach(
      m_rank.state(), [this] { applyRunState(); }, 0);
  // The workers start from the switches as the panel shows them.
  m_rank.setSwitches(switchStates());
  refreshGrid();
  applyRunState();
}

void RankPanel::buildLists() {
  Label13 = heading(this, "Label13", "查询域名，一行一个", 0, 138);

  cmdkwpdm = new LinkLabel(u8("切换/添加分组"), this);
  cmdkwpdm->setObjectName(QStringLiteral("cmdkwpdm"));
  cmdkwpdm->setGeometry(142, 0, 80, 18);
  setTextColor(cmdkwpdm, kNavy);
  connect(cmdkwpdm, &LinkLabel::clicked, this, &RankPanel::cmdkwpdmClick);

  Label23 = heading(this, "Label23", "查询关键词，一行一个", 226, 148);
  Label34 = heading(this, "Label34", "搜索引擎", 435, 84);

  const QRect domains(5, 22, 218, 80);
  const QRect keywords(228, 22, 195, 80);
  frameAround(this, "in_kwpdmB", domains);
  frameAround(this, "in_kwpwB", keywords);
  in_kwpdm = memo(this, "in_kwpdm", domains);
  in_kwpw = memo(this, "in_kwpw", keywords);

  // The bevel between the lists and the engine switches.
  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setGeometry(428, 0, 2, 104);
  bevel->setFrameShape(QFrame::VLine);
  bevel->setFrameShadow(QFrame::Sunken);
}

void RankPanel::buildSwitches() {
  struct Switch {
    QCheckBox** member;
    RankEngine engine;
    const char* text;
    int x;
    int y;
  };
  // Two columns under their heading, in the order of the grid's columns.
  const Switch switches[] = {
      {&kwp_bd, RankEngine::Baidu, "百度", 437, 22},
      {&kwp_gg, RankEngine::Google, "谷歌", 497, 22},
      {&kwp_yh, RankEngine::Yahoo, "雅虎", 437, 42},
      {&kwp_sg, RankEngine::Sogou, "搜狗", 497, 42},
      {&kwp_ss, RankEngine::Soso, "soso", 437, 62},
      {&kwp_by, RankEngine::Bing, "必应", 497, 62},
      {&kwp_yd, RankEngine::Youdao, "有道", 437, 82},
  };
  for (const Switch& entry : switches) {
    auto* box = new QCheckBox(u8(entry.text), this);
    const RankProfile& profile = rankProfile(entry.engine);
    box->setObjectName(QString::fromStdString(profile.switchName));
    box->setGeometry(entry.x, entry.y, 58, 18);
    const RankEngine engine = entry.engine;
    connect(box, &QCheckBox::toggled, this,
            [this, engine](bool on) { m_rank.setSwitch(engine, on); });
    *entry.member = box;
    m_switches[static_cast<std::size_t>(engine)] = box;
  }
  kwp_bd->setChecked(true);
  kwp_gg->setChecked(true);

  kwp_ALL = new QCheckBox(u8("全选"), this);
  kwp_ALL->setObjectName(QStringLiteral("kwp_ALL"));
  kwp_ALL->setGeometry(497, 82, 58, 18);
  connect(kwp_ALL, &QCheckBox::clicked, this, &RankPanel::kwp_ALLClick);
}

void RankPanel::buildButtons() {
  auto* band = new QFrame(this);
  band->setObjectName(QStringLiteral("Shape5"));
  band->setGeometry(560, 20, 96, 84);
  setBackground(band, palette::kBandLight2);

  auto button = [this](QPushButton*& member, const char* name, const QString& text, int y) {
    member = new QPushButton(text, this);
    member->setObjectName(QString::fromLatin1(name));
    member->setGeometry(568, y, 80, 24);
  };
  button(cmdkwp, "cmdkwp", captionOf(RunState::Idle), 24);
  button(cmdkwRest, "cmdkwRest", u8("重置"), 50);
  button(cmdkwEpt, "cmdkwEpt", u8("导出结果"), 76);
  cmdkwp->setDefault(true);
  connect(cmdkwp, &QPushButton::clicked, this, &RankPanel::cmdkwpClick);
  connect(cmdkwRest, &QPushButton::clicked, this, &RankPanel::cmdkwRestClick);
  connect(cmdkwEpt, &QPushButton::clicked, this, &RankPanel::cmdkwEptClick);

  Label14 = new LinkLabel(u8("注意"), this);
  Label14->setObjectName(QStringLiteral("Label14"));
  Label14->setGeometry(625, 0, 24, 18);
  setTextColor(Label14, kNavy);
  connect(Label14, &LinkLabel::clicked, this, &RankPanel::Label14Click);

  // The automatic keyword fetch is the settings dialog's; the label only keeps its name here.
  cmdkwpw = new LinkLabel(u8("自动获取关键词"), this);
  cmdkwpw->setObjectName(QStringLiteral("cmdkwpw"));
  cmdkwpw->setGeometry(470, 108, 90, 18);
  cmdkwpw->hide();
}

void RankPanel::buildGrid() {
  Label15 = new QLabel(u8("查询结果"), this);
  Label15->setObjectName(QStringLiteral("Label15"));
  Label15->setGeometry(4, 108, 56, 18);

  Label16 = new QLabel(u8("提醒：请勿在一段时间内频繁查询，可能会导致搜索引擎屏蔽本机ip。"), this);
  Label16->setObjectName(QStringLiteral("Label16"));
  Label16->setGeometry(64, 108, 400, 18);
  setTextColor(Label16, kGrey);

  const QRect place(2, 128, 653, 203);
  KwpGridB = frameAround(this, "KwpGridB", place);

  m_model = new ResultTableModel(m_rank.table(), this);
  KwpGrid = new QTableView(this);
  KwpGrid->setObjectName(QStringLiteral("KwpGrid"));
  KwpGrid->setGeometry(place);
  KwpGrid->setFrameShape(QFrame::NoFrame);
  KwpGrid->setShowGrid(false);
  KwpGrid->setWordWrap(false);
  KwpGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  KwpGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  KwpGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  KwpGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  auto* header = new GridHeaderView(KwpGrid);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setHighlightSections(false);
  header->setSectionsClickable(false);
  header->setDefaultSectionSize(48);
  header->setMinimumSectionSize(4);
  header->setFixedHeight(kRowHeight);
  KwpGrid->setHorizontalHeader(header);
  KwpGrid->verticalHeader()->hide();
  KwpGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  KwpGrid->verticalHeader()->setMinimumSectionSize(kRowHeight);
  KwpGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  KwpGrid->setItemDelegate(new GridLookDelegate(GridLook{}, KwpGrid));
  setBackground(KwpGrid->viewport(), kWhite);
  KwpGrid->setModel(m_model);
  const auto& widths = rankColumnWidths();
  for (std::size_t column = 0; column < widths.size(); ++column)
    KwpGrid->setColumnWidth(static_cast<int>(column), widths[column]);
  // Row 0 is the header row, shown by the header above the rows; a reset shows it again.
  KwpGrid->setRowHidden(0, true);
  connect(m_model, &QAbstractItemModel::modelReset, KwpGrid,
          [this] { KwpGrid->setRowHidden(0, true); });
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
  for (std::size_t i = 0; i < kRankEngineCount; ++i) m_switches[i]->setChecked(switches[i]);
  // Also when no box changed: the workers read the logic's switches, not the boxes.
  m_rank.setSwitches(switches);
}

void RankPanel::setLists(const std::vector<std::string>& domains,
                         const std::vector<std::string>& keywords) {
  in_kwpdm->setPlainText(listText(domains));
  in_kwpw->setPlainText(listText(keywords));
}

void RankPanel::flush() {
  m_stateLink->flush();
  m_tableLink->flush();
  applyRunState();
  refreshGrid();
}

void RankPanel::cmdkwpClick() {
  // The workers take the switches as ticked at this moment.
  m_rank.setSwitches(switchStates());
  if (!m_rank.state().is(RunState::Idle))
    m_rank.requestStop();
  else
    tellRefusal(m_ui, m_rank.start({lines(in_kwpdm), lines(in_kwpw)}));
  // The filled rows and the new caption show at once, not after the next drain.
  flush();
}

void RankPanel::kwp_ALLClick() { setSwitchStates(allSwitches(kwp_ALL->isChecked())); }

void RankPanel::cmdkwRestClick() {
  in_kwpdm->clear();
  in_kwpw->clear();
  setSwitchStates(resetSwitches());
  kwp_ALL->setChecked(false);
}

void RankPanel::cmdkwEptClick() {
  if (!m_gridWindow) return;
  // The grid as it stands, also during a run.
  copyGridToWindow(*m_gridWindow, m_rank.table(), columnWidths(*KwpGrid));
}

void RankPanel::cmdkwpdmClick() { emit groupsRequested(); }

void RankPanel::Label14Click() { m_ui.messageBox(rankNotice(), gbk("提示")); }

void RankPanel::KwpGridDblClick() {
  const QModelIndex current = KwpGrid->currentIndex();
  if (!current.isValid()) return;
  const std::string url = m_rank.resultPageUrl(current.row(), current.column());
  if (!url.empty()) m_ui.openUrl(url);
}

void RankPanel::applyRunState() {
  const RunState state = m_rank.state().get();
  cmdkwp->setText(captionOf(state));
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
