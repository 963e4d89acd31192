/*
 * Hosts the link check's widgets and passes the user's actions to LinkCheck, which owns the grid
 * data and the workers. The grid view reads LinkCheck's ResultTable through a ResultTableModel. A
 * LiveLink refreshes that model when the table changes and calls stateChanged when the run state
 * changes. Clicking the check button starts a run with the options read from the check boxes at
 * that moment, or asks a running check to stop. The inputs stay disabled until the state returns
 * to Idle.
 */
#include "links/link_check_panel.h"

#include "core/ui_bridge.h"
#include "links/link_colours.h"
#include "links/link_problems.h"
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

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace veltor {
namespace {

// The start button's caption in each run state.
QString captionOf(RunState state) { return runCaption(state, {"检 查", "停 止", "停止中"}); }

constexpr int kRowHeight = 18;
// Tab label colours as the packed integers that setBackground and setTextColor take; setTabActive
// picks the active or inactive pair.
constexpr std::uint32_t kTabActiveBackground = 14207677;
constexpr std::uint32_t kTabActiveText = 6639674;
constexpr std::uint32_t kTabInactiveBackground = 15592681;
constexpr std::uint32_t kTabInactiveText = 0x808080;
// Text colour of the two clickable labels, cmdljCfg and cmdljEpt.
constexpr std::uint32_t kLinkColour = 0x804000;

}  // namespace

LinkCheckPanel::LinkCheckPanel(LinkCheck& check, UiBridge& ui, QWidget* parent)
    : QWidget(parent), m_check(check), m_ui(ui) {
  // The address row; below it the tabs, which the options band covers while it is open; then the
  // grid or the problem list in one place.
  QVBoxLayout* layout = beginPanel(this, "KPanel4");
  QHBoxLayout* top = addRow(layout);
  top->addSpacing(12);
  layout->addSpacing(2);
  // The band is one grid cell that holds several layers at once, so the options strip can lie over
  // the tab labels.
  auto* band = new QGridLayout;
  band->setContentsMargins(0, 0, 0, 0);
  band->setSpacing(0);
  layout->addLayout(band);
  // LinkGrid and LinkMemo1 both go into cell 0,0 of this layout; the tab handlers show one and
  // hide the other.
  auto* place = new QGridLayout;
  place->setContentsMargins(0, 0, 0, 0);
  place->setSpacing(0);
  addMarginedRow(layout, place, 12, 12, 1);
  layout->addSpacing(10);
  // Each layer of the band in a column of its own, from the band's top.
  auto layer = [band](int top) {
    QVBoxLayout* column = newColumn();
    // Every layer is put in cell 0,0, so they overlap, and the leading spacing sets each layer's
    // offset from the band's top. For example, the tabs sit 8 px down and the options strip 2 px
    // down.
    band->addLayout(column, 0, 0);
    column->addSpacing(top);
    QHBoxLayout* row = addRow(column);
    column->addStretch();
    return row;
  };
  QHBoxLayout* batchLayer = layer(0);
  QHBoxLayout* tabs = layer(8);
  QHBoxLayout* options = layer(2);

  // The check button starts with the Idle caption; stateChanged and cmdljChkClick change the
  // caption later.
  addAddressRow(this, top, Label6, "Label6", in_link, "in_link",
                {{cmdljChk, "cmdljChk", captionOf(RunState::Idle), 64, 10},
                 {cmdljBat, "cmdljBat", u8("批量检查"), 76, 6}});
  connect(in_link, &QComboBox::currentTextChanged, this, &LinkCheckPanel::in_linkChange);
  connect(cmdljChk, &QPushButton::clicked, this, &LinkCheckPanel::cmdljChkClick);
  connect(cmdljBat, &QPushButton::clicked, this, &LinkCheckPanel::cmdljBatClick);

  // A hidden check box that serves only as the batch flag: cmdljBat sets it, the return to Idle
  // clears it, and while it is checked in_link is disabled.
  isljBat = new QCheckBox(u8("批量检查"), this);
  isljBat->setObjectName(QStringLiteral("isljBat"));
  batchLayer->addSpacing(440);
  addDesigned(batchLayer, isljBat, {76, 17});
  batchLayer->addStretch();
  isljBat->hide();
  connect(isljBat, &QCheckBox::toggled, this, &LinkCheckPanel::isljBatClick);

  cmdljCfg = new LinkLabel(u8("设置"), this);
  cmdljCfg->setObjectName(QStringLiteral("cmdljCfg"));
  top->addSpacing(10);
  addDesigned(top, cmdljCfg, {40, 16});
  top->addStretch();
  setTextColor(cmdljCfg, kLinkColour);
  connect(cmdljCfg, &LinkLabel::clicked, this, &LinkCheckPanel::cmdljCfgClick);

  cmdljP1 = new LinkLabel(u8("检查结果"), this, false);
  cmdljP1->setObjectName(QStringLiteral("cmdljP1"));
  tabs->addSpacing(12);
  addDesigned(tabs, cmdljP1, {70, 18});
  cmdljP2 = new LinkLabel(u8("有问题的链接"), this, false);
  cmdljP2->setObjectName(QStringLiteral("cmdljP2"));
  tabs->addSpacing(2);
  addDesigned(tabs, cmdljP2, {88, 18});
  tabs->addStretch();
  for (LinkLabel* tab : {cmdljP1, cmdljP2}) tab->setAlignment(Qt::AlignCenter);
  // The first tab starts active, which matches the grid being shown and the problem list being
  // hidden at start.
  setTabActive(cmdljP1, true);
  setTabActive(cmdljP2, false);
  connect(cmdljP1, &LinkLabel::clicked, this, &LinkCheckPanel::cmdljP1Click);
  connect(cmdljP2, &LinkLabel::clicked, this, &LinkCheckPanel::cmdljP2Click);

  cmdljEpt = new LinkLabel(u8("最大化窗口/导出查询结果"), this);
  cmdljEpt->setObjectName(QStringLiteral("cmdljEpt"));
  addDesigned(tabs, cmdljEpt, {160, 16});
  tabs->addSpacing(12);
  cmdljEpt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setTextColor(cmdljEpt, kLinkColour);
  // Export stays off until setInputsEnabled(true) runs, and that happens when a run returns to
  // Idle.
  cmdljEpt->setEnabled(false);
  connect(cmdljEpt, &LinkLabel::clicked, this, &LinkCheckPanel::cmdljEptClick);

  LinkGrid = new QTableView(this);
  LinkGrid->setObjectName(QStringLiteral("LinkGrid"));
  place->addItem(new DesignItem(LinkGrid, {635, 259}, Qt::Horizontal | Qt::Vertical), 0, 0);
  GridLook look;
  // Colours each cell from its column, whether LinkCheck marked it as a problem, the text in
  // column 0 of its row, and whether it is the last row. tableRow maps the view row to the table
  // row that marked() is indexed by.
  look.valueRule = [this](const QModelIndex& index, const CellState&, CellColors& colors) {
    const std::string first = fromQString(index.siblingAtColumn(0).data().toString());
    const bool lastRow = index.row() == index.model()->rowCount() - 1;
    const bool marked = m_check.grid().marked(m_model->tableRow(index.row()), index.column());
    const CellRuleColours rule = linkCellColours(index.column(), marked, first, lastRow);
    if (rule.background) colors.background = *rule.background;
    if (rule.text) colors.text = *rule.text;
  };
  setUpGridView(LinkGrid, new GridHeaderView(LinkGrid),
                {.rowHeight = kRowHeight, .minimumColumnWidth = 8, .ownFrame = true},
                std::move(look));
  m_model = new ResultTableModel(m_check.grid(), LinkGrid);
  m_model->refresh();
  LinkGrid->setModel(m_model);
  // Assumes columnWidths has at least LinkColumnCount (11) entries.
  const auto& widths = LinkCheck::columnWidths();
  for (int column = 0; column < LinkColumnCount; ++column)
    LinkGrid->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
  // Row 0 of the table is hidden in the view, and it is hidden again after every model reset.
  hideHeaderRow();
  connect(m_model, &QAbstractItemModel::modelReset, this, &LinkCheckPanel::hideHeaderRow);
  connect(LinkGrid, &QTableView::doubleClicked, this, &LinkCheckPanel::LinkGridDblClick);

  LinkMemo1 = new QListWidget(this);
  LinkMemo1->setObjectName(QStringLiteral("LinkMemo1"));
  place->addItem(new DesignItem(LinkMemo1, {635, 259}, Qt::Horizontal | Qt::Vertical), 0, 0);
  LinkMemo1->setFrameShape(QFrame::NoFrame);
  LinkMemo1->setFont(pixelFont(QStringLiteral("SimSun"), 14));
  LinkMemo1->setStyleSheet(QStringLiteral("QListWidget::item { height: 14px; }"));
  // The list shows the idle line until the problem tab is opened while the grid has rows.
  LinkMemo1->addItem(toQString(problemListIdleLine()));
  LinkMemo1->hide();
  connect(LinkMemo1, &QListWidget::itemDoubleClicked, this, &LinkCheckPanel::LinkMemo1DblClick);

  PanljCfg = new QFrame(this);
  PanljCfg->setObjectName(QStringLiteral("PanljCfg"));
  options->addSpacing(12);
  addDesigned(options, PanljCfg, {635, 24}, Qt::Horizontal);
  options->addSpacing(12);
  setBackground(PanljCfg, palette::kBandLight);
  auto* optionRow = new QHBoxLayout(PanljCfg);
  makeTight(optionRow);
  optionRow->setContentsMargins(6, 4, 0, 4);
  auto* items = new QLabel(u8("查询项目："), PanljCfg);
  addDesigned(optionRow, items, {70, 16});
  // Each option box starts checked, which matches the all-true defaults of LinkOptions.
  auto box = [this, optionRow](QCheckBox*& member, const char* name, const char* caption, int gap,
                               int w) {
    member = new QCheckBox(u8(caption), PanljCfg);
    member->setObjectName(QString::fromLatin1(name));
    optionRow->addSpacing(gap);
    addDesigned(optionRow, member, {w, 16});
    member->setChecked(true);
  };
  box(isljBD, "isljBD", "百度收录及快照", 2, 118);
  box(isljBDK, "isljBDK", "百度排名", 4, 80);
  box(isljPR, "isljPR", "谷歌PR值", 4, 84);
  box(isljax, "isljax", "Alexa世界排名", 4, 112);
  box(isljgg, "isljgg", "谷歌收录", 4, 84);
  optionRow->addStretch();
  PanljCfg->hide();

  m_live = new LiveLink(this);
  // Changes to the grid only refresh the model; changes to the run state drive stateChanged, which
  // handles the buttons and captions.
  m_live->attach(m_check.grid(), [this] { m_model->refresh(); });
  m_live->attach(
      m_check.state(), [this] { stateChanged(); }, 0);
}

LinkCheckPanel::~LinkCheckPanel() = default;

void LinkCheckPanel::flush() { m_live->flush(); }

// Maps each box to the LinkOptions field of the same role; the panel reads them only when a run
// starts.
LinkOptions LinkCheckPanel::checkedOptions() const {
  LinkOptions options;
  options.baidu = isljBD->isChecked();
  options.baiduKey = isljBDK->isChecked();
  options.pageRank = isljPR->isChecked();
  options.alexa = isljax->isChecked();
  options.google = isljgg->isChecked();
  return options;
}

void LinkCheckPanel::hideHeaderRow() {
  // With no rows there is no row 0 to hide.
  if (m_model->rowCount() > 0) LinkGrid->setRowHidden(0, true);
}

void LinkCheckPanel::setTabActive(LinkLabel* tab, bool active) {
  setBackground(tab, active ? kTabActiveBackground : kTabInactiveBackground);
  setTextColor(tab, active ? kTabActiveText : kTabInactiveText);
  // The tab click handlers read this property to ignore a click on the tab that is already active.
  tab->setProperty("active", active);
}

void LinkCheckPanel::setInputsEnabled(bool enabled) {
  // cmdljChk is in this list, so after a start it stays disabled until stateChanged enables it for
  // Running.
  for (QWidget* widget :
       std::initializer_list<QWidget*>{in_link, cmdljChk, isljBD, isljBDK, isljPR, isljax, isljgg,
                                       isljBat, cmdljEpt, cmdljCfg, cmdljBat})
    widget->setEnabled(enabled);
}

// Works as both start and stop. When idle, it passes the options first so the run uses them, sends
// every entry of the combo's list as the batch sites, and sends the current text as the single
// site. If start refuses, nothing in the panel changes.
void LinkCheckPanel::cmdljChkClick() {
  if (!m_check.running()) {
    m_check.setOptions(checkedOptions());
    QStringList list;
    std::vector<std::string> sites;
    for (int i = 0; i < in_link->count(); ++i) sites.push_back(fromQString(in_link->itemText(i)));
    const bool batch = isljBat->isChecked();
    if (!m_check.start({fromQString(in_link->currentText()), batch, std::move(sites)})) return;
    setInputsEnabled(false);
    cmdljChk->setText(captionOf(RunState::Running));
    return;
  }
  // requestStop succeeds only while Running. The button then shows the stopping caption and is
  // disabled so no second stop can be sent; the return to Idle restores it.
  if (m_check.requestStop()) {
    cmdljChk->setText(captionOf(RunState::Stopping));
    cmdljChk->setEnabled(false);
  }
}

// Runs on every run-state change.
void LinkCheckPanel::stateChanged() {
  const RunState state = m_check.state().get();
  if (state == RunState::Idle) {
    // The finishing work: everything enabled again, the batch flag cleared, the caption back.
    m_model->refresh();
    setInputsEnabled(true);
    // Clearing the flag also re-enables in_link through isljBatClick if the flag was checked.
    isljBat->setChecked(false);
    cmdljChk->setText(captionOf(state));
    return;
  }
  cmdljChk->setText(captionOf(state));
  // The button offers a stop once the checks run.
  cmdljChk->setEnabled(state == RunState::Running);
}

void LinkCheckPanel::cmdljBatClick() {
  // Sets the batch flag and then takes the same path as the check button, so start reads the flag
  // as true.
  isljBat->setChecked(true);
  cmdljChkClick();
}

void LinkCheckPanel::isljBatClick() { in_link->setEnabled(!isljBat->isChecked()); }

// Opening and closing only show or hide the strip; nothing is saved here, because the boxes are
// read when the next run starts.
void LinkCheckPanel::cmdljCfgClick() {
  m_optionsOpen = !m_optionsOpen;
  if (m_optionsOpen) {
    PanljCfg->show();
    // Raising the strip puts it above the tab labels that share the band cell.
    PanljCfg->raise();
    cmdljCfg->setText(u8("保存"));
  } else {
    PanljCfg->hide();
    cmdljCfg->setText(u8("设置"));
  }
}

void LinkCheckPanel::in_linkChange(const QString& text) { emit domainTextChanged(text); }

void LinkCheckPanel::cmdljP1Click() {
  // A click on the tab that is already active does nothing.
  if (cmdljP1->property("active").toBool()) return;
  setTabActive(cmdljP2, false);
  setTabActive(cmdljP1, true);
  LinkGrid->show();
  LinkMemo1->hide();
  LinkGrid->raise();
}

void LinkCheckPanel::cmdljP2Click() {
  if (cmdljP2->property("active").toBool()) return;
  setTabActive(cmdljP1, false);
  setTabActive(cmdljP2, true);
  LinkGrid->hide();
  LinkMemo1->raise();
  // The list is rebuilt from the marked cells of a snapshot each time this tab opens. With an
  // empty grid it keeps whatever it held before, such as the idle line.
  if (m_check.grid().rowCount() > 0) {
    LinkMemo1->clear();
    const ResultTable& grid = m_check.grid();
    for (const std::string& line :
         problemList(grid.header(), grid.snapshot(),
                     [&grid](int row, int column) { return grid.marked(row, column); }))
      LinkMemo1->addItem(toQString(line));
  }
  LinkMemo1->show();
}

void LinkCheckPanel::LinkGridDblClick(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Opens the row's address whatever column was clicked; a row with an empty address does nothing.
  const std::string address = m_check.grid().cell(m_model->tableRow(index.row()), LinkAddress);
  if (!address.empty()) m_ui.openUrl(address);
}

void LinkCheckPanel::LinkMemo1DblClick() {
  const QListWidgetItem* item = LinkMemo1->currentItem();
  if (!item) return;
  // Opens the address problemLineAddress finds in the line, if it finds one.
  const std::string address = problemLineAddress(fromQString(item->text()));
  if (!address.empty()) m_ui.openUrl(address);
}

void LinkCheckPanel::cmdljEptClick() {
  // Does nothing until setResultWindow has supplied a window.
  if (!m_gridWindow) return;
  std::vector<int> widths;
  for (int column = 0; column < LinkColumnCount; ++column)
    widths.push_back(LinkGrid->columnWidth(column));
  copyGridToWindow(*m_gridWindow, m_check.grid(), std::move(widths),
                   [](const GridData& grid, int row, int column) {
                     // The window's colours come from friendlyLinkCellColours on the copied data,
                     // not from LinkCheck's marks.
                     return friendlyLinkCellColours(grid, row, column);
                   });
  m_gridWindow->setWindowTitle(u8("友情链接检查结果"));
}

}  // namespace veltor
