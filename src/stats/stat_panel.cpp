#include "stats/stat_panel.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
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
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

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
  setFixedSize(659, 337);
  setBackground(this, palette::kWindow);
  m_confirm = [this](const QString& text) {
    return QMessageBox::question(this, u8("提示"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };
  buildControls();
  buildEditBox();
  buildBatchView();

  m_link = new LiveLink(this);
  m_link->attach(m_monitor.values(), [this] { applyValues(); });
  m_link->attach(m_monitor.grid(), [this] { m_model->refresh(); });
}

StatPanel::~StatPanel() = default;

QLabel* StatPanel::figureLabel(const char* name, int left, int top) {
  auto* label = new QLabel(QStringLiteral("-"), this);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(left, top, 128, 14);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

void StatPanel::buildControls() {
  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("statTopBand"));
  band->setGeometry(18, 17, 621, 41);
  setBackground(band, palette::kBandLight2);

  Label31 = new QLabel(u8("网站列表："), this);
  Label31->setObjectName(QStringLiteral("Label31"));
  Label31->setGeometry(33, 30, 72, 16);

  statList = new QComboBox(this);
  statList->setObjectName(QStringLiteral("statList"));
  statList->setGeometry(107, 28, 145, 20);
  connect(statList, &QComboBox::activated, this, &StatPanel::statListSelect);

  auto button = [this](QPushButton*& member, const char* name, const char* caption,
                       const QRect& place) {
    member = new QPushButton(u8(caption), this);
    member->setObjectName(QString::fromLatin1(name));
    member->setGeometry(place);
  };
  button(statRef, "statRef", "刷新数据", QRect(258, 25, 75, 25));
  button(statDel, "statDel", "删除", QRect(338, 25, 50, 25));
  button(statEdt, "statEdt", "编辑", QRect(392, 25, 50, 25));
  button(statAdd, "statAdd", "添加新网站", QRect(446, 25, 80, 25));
  button(statAll, "statAll", "批量监控", QRect(560, 25, 75, 25));
  button(statDetail, "statDetail", "查看更详细流量情况", QRect(201, 177, 238, 25));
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
  statDetailNote->setGeometry(445, 182, 120, 16);
  statDetailNote->setMinimumWidth(statDetailNote->sizeHint().width());
  statDetailNote->hide();

  auto* heads = new QWidget(this);
  heads->setObjectName(QStringLiteral("statHeadBand"));
  heads->setGeometry(107, 72, 441, 25);
  setBackground(heads, kGreyBand);
  const char* const kHeads[] = {"PV", "UV", "IP"};
  for (int i = 0; i < 3; ++i) {
    auto* head = new QLabel(QString::fromLatin1(kHeads[i]), heads);
    head->setObjectName(QStringLiteral("Label%1").arg(25 + i));
    head->setFont(pixelFont(u8("宋体"), 14, true));
    head->setGeometry(51 + 130 * i, 0, 128, 25);
    head->setAlignment(Qt::AlignCenter);
  }
  auto* today = new QLabel(u8("今天"), this);
  today->setObjectName(QStringLiteral("Label28"));
  today->setGeometry(112, 108, 40, 14);
  auto* yesterday = new QLabel(u8("昨天"), this);
  yesterday->setObjectName(QStringLiteral("Label29"));
  yesterday->setGeometry(112, 140, 40, 14);

  statPVTD = figureLabel("statPVTD", 158, 108);
  statUVTD = figureLabel("statUVTD", 288, 108);
  statIPTD = figureLabel("statIPTD", 418, 108);
  statPVYD = figureLabel("statPVYD", 158, 140);
  statUVYD = figureLabel("statUVYD", 288, 140);
  statIPYD = figureLabel("statIPYD", 418, 140);
}

void StatPanel::buildEditBox() {
  statEdtPan = new QWidget(this);
  statEdtPan->setObjectName(QStringLiteral("statEdtPan"));
  statEdtPan->setGeometry(18, 62, 621, 263);
  setBackground(statEdtPan, palette::kWindow);
  statEdtPan->hide();

  auto* box = new QFrame(statEdtPan);
  box->setObjectName(QStringLiteral("statEdtBox"));
  box->setGeometry(178, 40, 265, 150);
  box->setStyleSheet(
      QStringLiteral("QFrame#statEdtBox { background: %1; border: 2px solid %2; }")
          .arg(bgrColor(palette::kBandLight2).name(), bgrColor(palette::kFrameLine).name()));

  auto caption = [box](const char* name, const char* text, int top) {
    auto* label = new QLabel(u8(text), box);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(14, top + 3, 70, 14);
  };
  caption("Label36", "网站名称", 12);
  caption("Label30", "数据提供商", 38);
  caption("Label37", "统计网站ID", 64);
  caption("Label38", "查看密码", 90);

  statName = new QLineEdit(box);
  statName->setObjectName(QStringLiteral("statName"));
  statName->setGeometry(90, 12, 160, 20);
  statFrom = new QComboBox(box);
  statFrom->setObjectName(QStringLiteral("statFrom"));
  statFrom->setGeometry(90, 38, 160, 20);
  statFrom->addItems({QStringLiteral("51.La"), QStringLiteral("CNZZ")});
  statFrom->setCurrentIndex(-1);
  connect(statFrom, &QComboBox::currentIndexChanged, this,
          [this](int provider) { statDetailNote->setVisible(provider == 0); });
  statID = new QLineEdit(box);
  statID->setObjectName(QStringLiteral("statID"));
  statID->setGeometry(90, 64, 160, 20);
  // The view password is masked; the box beside it shows it while ticked.
  statPW = new QLineEdit(box);
  statPW->setObjectName(QStringLiteral("statPW"));
  statPW->setGeometry(90, 90, 110, 20);
  statPW->setEchoMode(QLineEdit::Password);
  statPWShow = new QCheckBox(u8("显示"), box);
  statPWShow->setObjectName(QStringLiteral("statPWShow"));
  statPWShow->setGeometry(204, 90, 50, 20);
  connect(statPWShow, &QCheckBox::toggled, this, [this](bool shown) {
    statPW->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });

  statEdtOK = new QPushButton(u8("添加"), box);
  statEdtOK->setObjectName(QStringLiteral("statEdtOK"));
  statEdtOK->setGeometry(60, 118, 65, 22);
  statEdtCan = new QPushButton(u8("取消"), box);
  statEdtCan->setObjectName(QStringLiteral("statEdtCan"));
  statEdtCan->setGeometry(140, 118, 65, 22);
  connect(statEdtOK, &QPushButton::clicked, this, &StatPanel::statEdtOKClick);
  connect(statEdtCan, &QPushButton::clicked, this, &StatPanel::statEdtCanClick);
}

void StatPanel::buildBatchView() {
  statAllPan = new QWidget(this);
  statAllPan->setObjectName(QStringLiteral("statAllPan"));
  statAllPan->setGeometry(18, 62, 621, 263);
  setBackground(statAllPan, palette::kWindow);
  statAllPan->hide();

  statRefAll = new QPushButton(u8("全部刷新"), statAllPan);
  statRefAll->setObjectName(QStringLiteral("statRefAll"));
  statRefAll->setGeometry(4, 4, 75, 22);
  connect(statRefAll, &QPushButton::clicked, this, &StatPanel::statRefAllClick);

  auto* frame = new QFrame(statAllPan);
  frame->setObjectName(QStringLiteral("statGridB"));
  frame->setGeometry(3, 29, 614, 230);
  frame->setStyleSheet(QStringLiteral("QFrame#statGridB { border: 1px solid %1; }")
                           .arg(bgrColor(palette::kFrameLine).name()));

  statGrid = new QTableView(statAllPan);
  statGrid->setObjectName(QStringLiteral("statGrid"));
  statGrid->setGeometry(4, 30, 612, 228);
  statGrid->setFrameShape(QFrame::NoFrame);
  statGrid->setShowGrid(false);
  statGrid->setSelectionMode(QAbstractItemView::NoSelection);
  statGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  statGrid->setWordWrap(false);
  statGrid->horizontalHeader()->hide();
  statGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  statGrid->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
  statGrid->verticalHeader()->hide();
  statGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  statGrid->verticalHeader()->setMinimumSectionSize(kRowHeight);
  statGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  statGrid->setItemDelegate(new GridLookDelegate(statGridLook(), statGrid));
  setBackground(statGrid->viewport(), 0xFFFFFF);
  m_model = new ResultTableModel(m_monitor.grid(), statGrid);
  statGrid->setModel(m_model);
}

void StatPanel::flush() { m_link->flush(); }

void StatPanel::reloadList(const std::string& selected) {
  statList->clear();
  int index = -1;
  const QString wanted = toQString(selected);
  for (const std::string& name : m_monitor.sites().names()) {
    const QString item = toQString(name);
    if (index < 0 && !wanted.isEmpty() && sameNoCase(item, wanted)) index = statList->count();
    statList->addItem(item);
  }
  statList->setCurrentIndex(index);
  statListSelect();
}

void StatPanel::selectSite(const std::string& name) {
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
  if (statList->currentIndex() < 0 || !m_monitor.sites().configExists()) return;
  const std::string name = fromQString(statList->currentText());
  const StatRecord record = m_monitor.sites().read(name);
  // The figures on screen are another site's until this one is asked.
  if (statName->text() != toQString(name)) m_monitor.clearFigures();
  statName->setText(toQString(name));
  statFrom->setCurrentIndex(record.provider);
  statID->setText(toQString(record.id));
  statPW->setText(toQString(record.password));
  m_passwordUnreadable = record.passwordUnreadable;
  if (!m_passwordUnreadable.empty()) m_ui.showTip(m_passwordUnreadable);
}

void StatPanel::statRefClick() { m_monitor.start(StatFiguresRequest{fieldRecord()}); }

void StatPanel::setListControlsEnabled(bool enabled) {
  for (QWidget* control : {static_cast<QWidget*>(statList), static_cast<QWidget*>(statRef),
                           static_cast<QWidget*>(statEdt), static_cast<QWidget*>(statDel),
                           static_cast<QWidget*>(statAdd)})
    control->setEnabled(enabled);
}

void StatPanel::statAddClick() {
  setListControlsEnabled(false);
  statEdtPan->show();
  statEdtPan->raise();
  statName->clear();
  statID->clear();
  statPW->clear();
  statFrom->setCurrentIndex(-1);
  statEdtOK->setText(u8("添加"));
}

void StatPanel::statEdtClick() {
  setListControlsEnabled(false);
  statEdtPan->show();
  statEdtPan->raise();
  statEdtOK->setText(u8("编辑"));
}

void StatPanel::closeEditBox() {
  statEdtPan->hide();
  statPWShow->setChecked(false);
  setListControlsEnabled(true);
}

void StatPanel::statEdtCanClick() {
  closeEditBox();
  statListSelect();
}

void StatPanel::statEdtOKClick() {
  const std::string caption = fromQString(statEdtOK->text());
  const bool adding = caption == gbk("添加");
  const QString nameText = statName->text();
  const std::string name = fromQString(nameText);
  // Stored names are matched without regard to letter case, so the check is too.
  if (adding && statList->findText(nameText, Qt::MatchFixedString) >= 0) {
    m_ui.messageBox(gbk("该网站信息已存在！"), gbk("提示"));
    closeEditBox();
    statListSelect();
    return;
  }
  const StatRecord record = fieldRecord();
  if (name.empty() || record.provider < 0 || record.id.empty() || record.password.empty()) {
    m_ui.messageBox(gbk("网站信息不完整，") + caption + gbk("失败！"), gbk("提示"));
    return;
  }
  if (const WriteResult refused = m_monitor.sites().save(
          name, record, adding ? "" : fromQString(statList->currentText()))) {
    m_ui.messageBox(utf8ToNarrow(refused->message()), gbk("提示"));
    return;
  }
  reloadList(name);
  m_ui.showTip(gbk("网站信息") + caption + gbk("完成！"));
  emit siteSaved(nameText);
  closeEditBox();
}

void StatPanel::statDelClick() {
  if (!m_confirm(u8("您正在删除该网站信息，确认？"))) return;
  if (!m_monitor.sites().configExists()) return;
  if (const WriteResult refused = m_monitor.sites().remove(fromQString(statList->currentText()))) {
    m_ui.messageBox(utf8ToNarrow(refused->message()), gbk("提示"));
    return;
  }
  m_ui.showTip(gbk("网站信息删除成功！"));
  const std::vector<std::string> names = m_monitor.sites().names();
  reloadList(names.empty() ? std::string() : names.front());
}

void StatPanel::statDetailClick() {
  const std::string address = statDetailUrl(m_monitor.endpoints(), fieldRecord());
  if (!address.empty()) m_ui.openUrl(address);
}

void StatPanel::statAllClick() {
  if (fromQString(statAll->text()) == gbk("批量监控")) {
    statAllPan->show();
    statAllPan->raise();
    statAll->setText(u8("返 回"));
    setListControlsEnabled(false);
    if (m_monitor.grid().rowCount() < 3) statRefAllClick();
  } else {
    statAllPan->hide();
    statAll->setText(u8("批量监控"));
    setListControlsEnabled(true);
  }
}

void StatPanel::statRefAllClick() {
  std::vector<std::string> names;
  for (int i = 0; i < statList->count(); ++i) names.push_back(fromQString(statList->itemText(i)));
  // The view passwords are not read for a refresh that a running fetch would refuse.
  if (!m_monitor.running()) m_monitor.start(m_monitor.batchRequest(names));
}

void StatPanel::applyValues() {
  for (const ValueChange& change : m_monitor.values().takeChanges()) {
    if (change.name == "statList") {
      selectSite(change.text);
      continue;
    }
    if (auto* label = findChild<QLabel*>(QString::fromStdString(change.name))) {
      label->setText(toQString(change.text));
      showMissingReason(label, change.reason);
    }
  }
}

}  // namespace veltor
