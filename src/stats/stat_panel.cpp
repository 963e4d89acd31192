/*
 * Builds the statistics panel and wires it to a StatMonitor. The panel has three views that share
 * one grid cell: the figures with the site list and buttons, an edit box for adding or editing a
 * stored site, and the batch grid. The edit box and the batch grid are hidden and are raised over
 * the figures when opened. User actions read the fields or the stored sites and call the monitor
 * or its site store. Results return through a LiveLink: changes on the monitor's value board are
 * applied to labels found by object name, and grid changes refresh the table model. While the edit
 * box or batch view is open, the list controls are disabled.
 */
#include "stats/stat_panel.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "shell/design_layout.h"
#include "shell/grid_look.h"
#include "shell/live.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"
#include "stats/stat_monitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

namespace veltor {
namespace {

constexpr std::uint32_t kGreyBand = 15066597;
constexpr int kRowHeight = 23;
constexpr int kColumnWidth = 83;

// The PV and IP pairs: columns 1, 2, 5 and 6.
bool bandedStatColumn(int column) { return ((column + 1) / 2) % 2 == 1; }

GridLook statGridLook() {
  GridLook look;
  look.variant = GridLook::Variant::Banded;
  look.headerRows = 1;
  look.bandedColumn = bandedStatColumn;
  look.bandTextOverHeader = true;
  return look;
}

bool sameNoCase(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

StatPanel::StatPanel(StatMonitor& monitor, UiBridge& ui, QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_ui(ui) {
  setObjectName(QStringLiteral("KPanel10"));
  resize(659, 337);
  setBackground(this, palette::kWindow);
  // The confirmation is held as a callable member; it is true only when the user presses Ok.
  m_confirm = [this](const QString& text) {
    return QMessageBox::question(this, u8("提示"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };
  auto* layout = new QVBoxLayout(this);
  makeTight(layout);
  // The figures, the edit box and the batch view share one place: the last two cover the first.
  auto* area = new QGridLayout;
  area->setContentsMargins(0, 0, 0, 0);
  area->setSpacing(0);
  // The figures are added to cell (0, 0) first. The edit box and batch view then go into the same
  // cell, hidden, and cover the figures only when shown and raised.
  buildControls(layout, area);
  buildEditBox(area);
  buildBatchView(area);

  m_link = new LiveLink(this);
  // Board changes call applyValues and grid changes refresh the table model, both through the
  // link, which flush drains.
  m_link->attach(m_monitor.values(), [this] { applyValues(); });
  m_link->attach(m_monitor.grid(), [this] { m_model->refresh(); });
}

StatPanel::~StatPanel() = default;

// The object name must equal the board's label name, because applyValues finds the label by that
// name.
QLabel* StatPanel::figureLabel(const char* name) {
  auto* label = new QLabel(QStringLiteral("-"), this);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

void StatPanel::buildControls(QVBoxLayout* layout, QGridLayout* area) {
  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("statTopBand"));
  setBackground(band, palette::kBandLight2);
  layout->addSpacing(17);
  QHBoxLayout* bandRow = addRow(layout);
  bandRow->addSpacing(18);
  // The tool row is laid over the light band of 621 by 41.
  QHBoxLayout* tools = addRow(overBand(bandRow, band, {621, 41}));
  bandRow->addStretch();

  Label31 = new QLabel(u8("网站列表："), this);
  Label31->setObjectName(QStringLiteral("Label31"));
  tools->addSpacing(15);
  addDesignedAt(tools, Label31, {72, 16}, 13);

  statList = new QComboBox(this);
  statList->setObjectName(QStringLiteral("statList"));
  tools->addSpacing(2);
  addDesignedAt(tools, statList, {145, 20}, 11);
  // activated fires only on the user's choice. Code that sets the index calls statListSelect
  // itself, as reloadList and selectSite do.
  connect(statList, &QComboBox::activated, this, &StatPanel::statListSelect);

  auto button = [](QPushButton*& member, QWidget* parent, const char* name, const char* caption) {
    member = new QPushButton(u8(caption), parent);
    member->setObjectName(QString::fromLatin1(name));
    return member;
  };
  // Five buttons, matched by index with gaps and widths below. The i-th gap comes before the i-th
  // button, so the batch button sits 34 apart from the rest.
  const std::pair<QPushButton**, std::pair<const char*, const char*>> tops[] = {
      {&statRef, {"statRef", "刷新数据"}},
      {&statDel, {"statDel", "删除"}},
      {&statEdt, {"statEdt", "编辑"}},
      {&statAdd, {"statAdd", "添加新网站"}},
      {&statAll, {"statAll", "批量监控"}}};
  const int gaps[] = {6, 5, 4, 4, 34};
  const int widths[] = {75, 50, 50, 80, 75};
  for (std::size_t i = 0; i < std::size(tops); ++i) {
    tools->addSpacing(gaps[i]);
    addDesignedAt(tools, button(*tops[i].first, this, tops[i].second.first, tops[i].second.second),
                  {widths[i], 25}, 8);
  }
  tools->addStretch();

  layout->addSpacing(4);
  QHBoxLayout* areaRow = addRow(layout);
  areaRow->addSpacing(18);
  areaRow->addLayout(area);
  areaRow->addStretch();
  layout->addStretch();
  QVBoxLayout* figures = newColumn();
  area->addLayout(figures, 0, 0);

  auto* heads = new QWidget(this);
  heads->setObjectName(QStringLiteral("statHeadBand"));
  setBackground(heads, kGreyBand);
  figures->addSpacing(10);
  QHBoxLayout* headRow = addRow(figures);
  headRow->addSpacing(89);
  addDesigned(headRow, heads, {441, 25});
  headRow->addStretch();
  auto* headLabels = new QHBoxLayout(heads);
  makeTight(headLabels);
  // The three column heads (Label25 to Label27) sit 51 pixels in, then 2 apart, each 128 wide,
  // which lines them up over the figure labels below.
  const char* const kHeads[] = {"PV", "UV", "IP"};
  for (int i = 0; i < 3; ++i) {
    auto* head = new QLabel(QString::fromLatin1(kHeads[i]), heads);
    head->setObjectName(QStringLiteral("Label%1").arg(25 + i));
    head->setFont(pixelFont(u8("宋体"), 14, true));
    headLabels->addSpacing(i == 0 ? 51 : 2);
    addDesigned(headLabels, head, {128, 25});
    head->setAlignment(Qt::AlignCenter);
  }
  headLabels->addStretch();
  auto* today = new QLabel(u8("今天"), this);
  today->setObjectName(QStringLiteral("Label28"));
  auto* yesterday = new QLabel(u8("昨天"), this);
  yesterday->setObjectName(QStringLiteral("Label29"));

  statPVTD = figureLabel("statPVTD");
  statUVTD = figureLabel("statUVTD");
  statIPTD = figureLabel("statIPTD");
  statPVYD = figureLabel("statPVYD");
  statUVYD = figureLabel("statUVYD");
  statIPYD = figureLabel("statIPYD");
  // Lays out one day's row: the day label 94 in, then its three figures, the first after 6 pixels
  // and the rest after 2, each 128 wide like the heads.
  auto figureRow = [figures](int gap, QLabel* day, std::initializer_list<QLabel*> values) {
    figures->addSpacing(gap);
    QHBoxLayout* row = addRow(figures);
    row->addSpacing(94);
    addDesigned(row, day, {40, 14});
    int space = 6;
    for (QLabel* value : values) {
      row->addSpacing(space);
      addDesigned(row, value, {128, 14});
      space = 2;
    }
    row->addStretch();
  };
  // Today's row sits 11 below the heads, yesterday's 18 below today's.
  figureRow(11, today, {statPVTD, statUVTD, statIPTD});
  figureRow(18, yesterday, {statPVYD, statUVYD, statIPYD});

  button(statDetail, this, "statDetail", "查看更详细流量情况");
  connect(statRef, &QPushButton::clicked, this, &StatPanel::statRefClick);
  connect(statDel, &QPushButton::clicked, this, &StatPanel::statDelClick);
  connect(statEdt, &QPushButton::clicked, this, &StatPanel::statEdtClick);
  connect(statAdd, &QPushButton::clicked, this, &StatPanel::statAddClick);
  connect(statAll, &QPushButton::clicked, this, &StatPanel::statAllClick);
  connect(statDetail, &QPushButton::clicked, this, &StatPanel::statDetailClick);
  // The 51.La report page is opened with the view password in its address (the service's own
  // way in), which the browser's history and the process list then show.
  statDetailNote = new QLabel(u8("该链接含查看密码"), this);
  statDetailNote->setObjectName(QStringLiteral("statDetailNote"));
  statDetailNote->setMinimumWidth(statDetailNote->sizeHint().width());
  // The note keeps its space while hidden, so showing it does not move the details button.
  keepPlaceWhenHidden(statDetailNote);
  statDetailNote->hide();
  figures->addSpacing(23);
  QHBoxLayout* detailRow = addRow(figures);
  detailRow->addSpacing(183);
  addDesigned(detailRow, statDetail, {238, 25});
  detailRow->addSpacing(6);
  addDesignedAt(detailRow, statDetailNote, {120, 16}, 5);
  detailRow->addStretch();
  figures->addStretch();
}

void StatPanel::buildEditBox(QGridLayout* area) {
  statEdtPan = new QWidget(this);
  statEdtPan->setObjectName(QStringLiteral("statEdtPan"));
  // The edit box fills the same 621 by 263 place as the batch view, covering the figures while
  // shown.
  area->addItem(new DesignItem(statEdtPan, {621, 263}), 0, 0);
  setBackground(statEdtPan, palette::kWindow);
  statEdtPan->hide();
  auto* pan = new QVBoxLayout(statEdtPan);
  makeTight(pan);

  auto* box = new QFrame(statEdtPan);
  box->setObjectName(QStringLiteral("statEdtBox"));
  box->setStyleSheet(
      QStringLiteral("QFrame#statEdtBox { background: %1; border: 2px solid %2; }")
          .arg(bgrColor(palette::kBandLight2).name(), bgrColor(palette::kFrameLine).name()));
  pan->addSpacing(40);
  QHBoxLayout* boxRow = addRow(pan);
  pan->addStretch();
  boxRow->addSpacing(178);
  addDesigned(boxRow, box, {265, 150});
  boxRow->addStretch();

  // The box's rows, inside its border of 2 pixels.
  auto* rows = new QVBoxLayout(box);
  makeTight(rows);
  auto caption = [box](const char* name, const char* text) {
    auto* label = new QLabel(u8(text), box);
    label->setObjectName(QString::fromLatin1(name));
    return label;
  };
  const std::pair<const char*, const char*> captions[] = {{"Label36", "网站名称"},
                                                          {"Label30", "数据提供商"},
                                                          {"Label37", "统计网站ID"},
                                                          {"Label38", "查看密码"}};

  statName = new QLineEdit(box);
  statName->setObjectName(QStringLiteral("statName"));
  statFrom = new QComboBox(box);
  statFrom->setObjectName(QStringLiteral("statFrom"));
  statFrom->addItems({QStringLiteral("51.La"), QStringLiteral("CNZZ")});
  // Index -1 leaves the provider blank. fieldRecord takes this index as the record's provider, and
  // item 0 is "51.La".
  statFrom->setCurrentIndex(-1);
  connect(statFrom, &QComboBox::currentIndexChanged, this,
          [this](int provider) { statDetailNote->setVisible(provider == 0); });
  statID = new QLineEdit(box);
  statID->setObjectName(QStringLiteral("statID"));
  // The view password is masked; the box beside it shows it while ticked.
  statPW = new QLineEdit(box);
  statPW->setObjectName(QStringLiteral("statPW"));
  statPW->setEchoMode(QLineEdit::Password);
  statPWShow = new QCheckBox(u8("显示"), box);
  statPWShow->setObjectName(QStringLiteral("statPWShow"));
  connect(statPWShow, &QCheckBox::toggled, this, [this](bool shown) {
    statPW->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  // Matched by index with captions; the last row also gets the show box.
  QWidget* const fields[] = {statName, statFrom, statID, statPW};
  for (int i = 0; i < 4; ++i) {
    rows->addSpacing(i == 0 ? 10 : 6);
    QHBoxLayout* row = addRow(rows);
    row->addSpacing(12);
    addDesignedAt(row, caption(captions[i].first, captions[i].second), {70, 14}, 3);
    row->addSpacing(6);
    // The password field is 110 wide instead of 160, to leave room for the show box beside it.
    addDesigned(row, fields[i], {i == 3 ? 110 : 160, 20})->setAlignment(Qt::AlignTop);
    if (i == 3) {
      row->addSpacing(4);
      addDesigned(row, statPWShow, {50, 20})->setAlignment(Qt::AlignTop);
    }
    row->addStretch();
  }

  statEdtOK = new QPushButton(u8("添加"), box);
  statEdtOK->setObjectName(QStringLiteral("statEdtOK"));
  statEdtCan = new QPushButton(u8("取消"), box);
  statEdtCan->setObjectName(QStringLiteral("statEdtCan"));
  rows->addSpacing(8);
  QHBoxLayout* buttons = addRow(rows);
  rows->addStretch();
  buttons->addSpacing(58);
  addDesigned(buttons, statEdtOK, {65, 22});
  buttons->addSpacing(15);
  addDesigned(buttons, statEdtCan, {65, 22});
  buttons->addStretch();
  connect(statEdtOK, &QPushButton::clicked, this, &StatPanel::statEdtOKClick);
  connect(statEdtCan, &QPushButton::clicked, this, &StatPanel::statEdtCanClick);
}

void StatPanel::buildBatchView(QGridLayout* area) {
  statAllPan = new QWidget(this);
  statAllPan->setObjectName(QStringLiteral("statAllPan"));
  // The batch view takes the same 621 by 263 place as the edit box.
  area->addItem(new DesignItem(statAllPan, {621, 263}), 0, 0);
  setBackground(statAllPan, palette::kWindow);
  statAllPan->hide();
  auto* pan = new QVBoxLayout(statAllPan);
  makeTight(pan);

  statRefAll = new QPushButton(u8("全部刷新"), statAllPan);
  statRefAll->setObjectName(QStringLiteral("statRefAll"));
  pan->addSpacing(4);
  QHBoxLayout* top = addRow(pan);
  top->addSpacing(4);
  addDesigned(top, statRefAll, {75, 22});
  top->addStretch();
  connect(statRefAll, &QPushButton::clicked, this, &StatPanel::statRefAllClick);

  auto* frame = new QFrame(statAllPan);
  frame->setObjectName(QStringLiteral("statGridB"));
  frame->setStyleSheet(QStringLiteral("QFrame#statGridB { border: 1px solid %1; }")
                           .arg(bgrColor(palette::kFrameLine).name()));

  // The grid beside its frame, not in it: inside, the frame's style sheet would draw its bars.
  statGrid = new QTableView(statAllPan);
  statGrid->setObjectName(QStringLiteral("statGrid"));
  pan->addSpacing(3);
  // The frame and grid fill a 612 by 228 place with margins of 3 and 4.
  addMarginedRow(pan, framed(frame, statGrid, {612, 228}, Qt::Horizontal | Qt::Vertical), 3, 4);
  pan->addSpacing(4);
  // The grid selects nothing; it only shows figures.
  setUpGridView(statGrid, nullptr,
                {.rowHeight = kRowHeight,
                 .selects = QAbstractItemView::SelectItems,
                 .selection = QAbstractItemView::NoSelection,
                 .columnWidth = kColumnWidth},
                statGridLook());
  // The model reads the monitor's grid directly; the live link tells it when to refresh.
  m_model = new ResultTableModel(m_monitor.grid(), statGrid);
  statGrid->setModel(m_model);
}

// Applies any board and grid changes waiting on the link now.
void StatPanel::flush() { m_link->flush(); }

void StatPanel::reloadList(const std::string& selected) {
  statList->clear();
  int index = -1;
  const QString wanted = toQString(selected);
  for (const std::string& name : m_monitor.sites().names()) {
    const QString item = toQString(name);
    // The first case-insensitive match wins. An empty SELECTED, or no match, leaves index -1, and
    // statListSelect then loads nothing.
    if (index < 0 && !wanted.isEmpty() && sameNoCase(item, wanted)) index = statList->count();
    statList->addItem(item);
  }
  // Setting the index does not fire activated, so the selection is loaded explicitly.
  statList->setCurrentIndex(index);
  statListSelect();
}

void StatPanel::selectSite(const std::string& name) {
  // MatchFixedString without a case flag matches regardless of letter case, in the same way names
  // are stored. No match gives -1, and statListSelect then returns at once.
  statList->setCurrentIndex(statList->findText(toQString(name), Qt::MatchFixedString));
  statListSelect();
}

StatRecord StatPanel::fieldRecord() const {
  StatRecord record{statFrom->currentIndex(), fromQString(statID->text()),
                    fromQString(statPW->text())};
  // Until a password is typed, the one the store did not give is missing, not empty.
  if (record.password.empty()) record.passwordUnreadable = m_passwordUnreadable;
  return record;
}

void StatPanel::statListSelect() {
  // Nothing is loaded when no site is selected or the site configuration does not exist.
  if (statList->currentIndex() < 0 || !m_monitor.sites().configExists()) return;
  const std::string name = fromQString(statList->currentText());
  const StatRecord record = m_monitor.sites().read(name);
  // The figures on screen are another site's until this one is asked.
  if (statName->text() != toQString(name)) m_monitor.clearFigures();
  statName->setText(toQString(name));
  statFrom->setCurrentIndex(record.provider);
  statID->setText(toQString(record.id));
  statPW->setText(toQString(record.password));
  // Kept so fieldRecord can report the store's reason while the password field stays empty.
  m_passwordUnreadable = record.passwordUnreadable;
  // Tells the user at once why the password is missing.
  if (!m_passwordUnreadable.empty()) m_ui.showTip(m_passwordUnreadable);
}

// The result is ignored: while a fetch runs the start is refused and the screen stays as it was.
void StatPanel::statRefClick() { m_monitor.start(StatFiguresRequest{fieldRecord()}); }

void StatPanel::setListControlsEnabled(bool enabled) {
  // The batch button and the details button stay enabled. The batch button is also the way back
  // from the batch view.
  for (QWidget* control : {static_cast<QWidget*>(statList), static_cast<QWidget*>(statRef),
                           static_cast<QWidget*>(statEdt), static_cast<QWidget*>(statDel),
                           static_cast<QWidget*>(statAdd)})
    control->setEnabled(enabled);
}

// Where the desktop has no secret store the password field says where a password goes instead.
void StatPanel::showPasswordPlace() {
  // An empty note clears the tooltip.
  m_noSecretStore = m_monitor.sites().noSecretStoreNote();
  statPW->setToolTip(m_noSecretStore.empty() ? QString() : toQString(m_noSecretStore));
}

void StatPanel::statAddClick() {
  showPasswordPlace();
  setListControlsEnabled(false);
  statEdtPan->show();
  statEdtPan->raise();
  statName->clear();
  statID->clear();
  statPW->clear();
  // The provider returns to blank so a new site must choose one.
  statFrom->setCurrentIndex(-1);
  m_editMode = EditMode::Add;
  statEdtOK->setText(u8("添加"));
}

void StatPanel::statEdtClick() {
  showPasswordPlace();
  setListControlsEnabled(false);
  statEdtPan->show();
  statEdtPan->raise();
  // The fields keep the stored values loaded by the last statListSelect.
  m_editMode = EditMode::Edit;
  statEdtOK->setText(u8("编辑"));
}

void StatPanel::closeEditBox() {
  statEdtPan->hide();
  // Unticking also masks the password again for the next opening.
  statPWShow->setChecked(false);
  setListControlsEnabled(true);
}

void StatPanel::statEdtCanClick() {
  closeEditBox();
  // Reloads the selected site's stored values, discarding unsaved edits in the fields.
  statListSelect();
}

void StatPanel::statEdtOKClick() {
  const bool adding = m_editMode == EditMode::Add;
  const std::string caption = gbk(adding ? "添加" : "编辑");
  const QString nameText = statName->text();
  const std::string name = fromQString(nameText);
  // Stored names are matched without regard to letter case, so the check is too.
  if (adding && statList->findText(nameText, Qt::MatchFixedString) >= 0) {
    m_ui.messageBox(gbk("该网站信息已存在！"), gbk("提示"));
    // The box closes on a duplicate name instead of staying open for a correction.
    closeEditBox();
    statListSelect();
    return;
  }
  const StatRecord record = fieldRecord();
  // Any missing field leaves the box open with its input, so the user can complete it.
  if (name.empty() || record.provider < 0 || record.id.empty() || record.password.empty()) {
    m_ui.messageBox(gbk("网站信息不完整，") + caption + gbk("失败！"), gbk("提示"));
    return;
  }
  // An edit passes the old name so the store can rename the site; an add passes none. A non-null
  // WriteResult means the save was refused, and the box stays open.
  if (const WriteResult refused = m_monitor.sites().save(
          name, record, adding ? "" : fromQString(statList->currentText()))) {
    m_ui.messageBox(utf8ToNarrow(refused->message()), gbk("提示"));
    return;
  }
  // Rebuilds the list with the saved site selected, which also reloads its fields.
  reloadList(name);
  // The message is the program's own; where there is no secret store the password box's tip says
  // where the password went.
  m_ui.showTip(gbk("网站信息") + caption + gbk("完成！"));
  // Sent only after the store has accepted the site.
  emit siteSaved(nameText);
  closeEditBox();
}

void StatPanel::statDelClick() {
  // The user confirms before anything else is checked.
  if (!m_confirm(u8("您正在删除该网站信息，确认？"))) return;
  if (!m_monitor.sites().configExists()) return;
  if (const WriteResult refused = m_monitor.sites().remove(fromQString(statList->currentText()))) {
    m_ui.messageBox(utf8ToNarrow(refused->message()), gbk("提示"));
    return;
  }
  m_ui.showTip(gbk("网站信息删除成功！"));
  const std::vector<std::string> names = m_monitor.sites().names();
  // The first remaining site is selected. An empty list leaves nothing selected.
  reloadList(names.empty() ? std::string() : names.front());
}

void StatPanel::statDetailClick() {
  // The address is built from the fields as typed, not from the stored record. An unknown provider
  // gives an empty address, and nothing opens.
  const std::string address = statDetailUrl(m_monitor.endpoints(), fieldRecord());
  if (!address.empty()) m_ui.openUrl(address);
}

void StatPanel::statAllClick() {
  // The same button opens and closes the batch view; its caption changes to match.
  m_batchOpen = !m_batchOpen;
  if (m_batchOpen) {
    statAllPan->show();
    statAllPan->raise();
    statAll->setText(u8("返 回"));
    setListControlsEnabled(false);
    // The first opening with an empty grid starts a batch of all listed sites.
    if (m_monitor.grid().rowCount() == 0) statRefAllClick();
  } else {
    statAllPan->hide();
    statAll->setText(u8("批量监控"));
    setListControlsEnabled(true);
  }
}

void StatPanel::statRefAllClick() {
  std::vector<std::string> names;
  // The batch follows the combo's order, which becomes the grid's row order.
  for (int i = 0; i < statList->count(); ++i) names.push_back(fromQString(statList->itemText(i)));
  // The view passwords are not read for a refresh that a running fetch would refuse.
  if (!m_monitor.running()) m_monitor.start(m_monitor.batchRequest(names));
}

void StatPanel::applyValues() {
  for (const ValueChange& change : m_monitor.values().takeChanges()) {
    // A batch's current site is selected in the list instead of being shown as a label.
    if (change.name == "statList") {
      selectSite(change.text);
      continue;
    }
    // A change whose name matches no label is ignored.
    if (auto* label = findChild<QLabel*>(QString::fromStdString(change.name))) {
      label->setText(toQString(change.text));
      // The reason a figure is absent, such as an unreadable password, is shown on the label.
      showMissingReason(label, change.reason);
    }
  }
}

}  // namespace veltor
