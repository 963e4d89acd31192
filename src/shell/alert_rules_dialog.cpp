/*
 * Runs the alert rules dialog: a table of the rules stored in the run database and a form for one
 * new rule. Each action opens the database afresh through openDatabase() and releases it before
 * refresh(), so the list re-reads what is stored. m_rules mirrors the table row for row, and
 * addRule() and removeRule() rely on that to map a row to a rule id. The group choices are re-read
 * from the folder's Config.ini each time fillGroups() runs. showKind() sets the amount's range,
 * its unit and which widgets show for the chosen kind, and formRule() checks the form before any
 * write.
 */
#include "shell/alert_rules_dialog.h"

#include "config/config_layout.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "shell/list_dialog.h"
#include "shell/widgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace veltor {
namespace {

QString fromUtf8(const std::string& text) {
  // The size is passed explicitly, so the whole std::string is converted, including any zero byte
  // inside it.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QString shownName(const StoreLocation& location) { return fromUtf8(location.shown()); }

// Another writer (a run's commit, a scheduled veltor-cli) holds the file this long at most
// before the dialog says it is busy; the window is not held longer.
constexpr int kBusyMilliseconds = 3000;

// The column order of the table. ColumnCount sizes the cells array in refresh(), so it must stay
// last and match the five header labels given below.
enum Column { Id, Name, Scope, Group, Condition, ColumnCount };

QString scopeText(AlertScope scope) {
  return scope == AlertScope::KeywordGroup ? u8("关键词分组") : u8("站点分组");
}

}  // namespace

AlertRulesDialog::AlertRulesDialog(StoreLocation database, std::filesystem::path folder,
                                   QWidget* parent)
    : QDialog(parent), m_database(std::move(database)), m_folder(std::move(folder)) {
  setObjectName(QStringLiteral("AlertRulesDialog"));
  setWindowTitle(u8("提醒规则"));
  resize(680, 440);
  auto* layout = new QVBoxLayout(this);
  ruleList = rowList(this, QStringLiteral("ruleList"),
                     {u8("编号"), u8("名称"), u8("范围"), u8("分组"), u8("条件")});
  layout->addWidget(ruleList, 1);

  auto* form = new QFormLayout;
  ruleName = new QLineEdit(this);
  ruleName->setObjectName(QStringLiteral("ruleName"));
  ruleName->setPlaceholderText(u8("通知里显示的名称，例如 主站排名"));
  form->addRow(u8("名称："), ruleName);

  auto* watched = new QHBoxLayout;
  ruleScope = new QComboBox(this);
  ruleScope->setObjectName(QStringLiteral("ruleScope"));
  // Each item's data holds the enum as an int. The code reads it back with currentData().toInt()
  // and finds it with findData(), so the shown text never matters.
  ruleScope->addItem(scopeText(AlertScope::SiteGroup), static_cast<int>(AlertScope::SiteGroup));
  ruleScope->addItem(scopeText(AlertScope::KeywordGroup),
                     static_cast<int>(AlertScope::KeywordGroup));
  ruleGroup = new QComboBox(this);
  ruleGroup->setObjectName(QStringLiteral("ruleGroup"));
  ruleGroup->setMinimumContentsLength(16);
  watched->addWidget(ruleScope);
  watched->addWidget(ruleGroup, 1);
  form->addRow(u8("范围："), watched);

  auto* condition = new QHBoxLayout;
  ruleKind = new QComboBox(this);
  ruleKind->setObjectName(QStringLiteral("ruleKind"));
  ruleKind->addItem(u8("排名变动至少"), static_cast<int>(AlertKind::Moved));
  ruleKind->addItem(u8("数量下降至少"), static_cast<int>(AlertKind::Fell));
  ruleKind->addItem(u8("连续两次为 X（服务失败）"), static_cast<int>(AlertKind::Failing));
  ruleKind->addItem(u8("域名将在 N 天内到期"), static_cast<int>(AlertKind::Expires));
  ruleAmount = new QSpinBox(this);
  ruleAmount->setObjectName(QStringLiteral("ruleAmount"));
  m_amountUnit = new QLabel(this);
  m_withinLabel = new QLabel(u8("名次范围：前"), this);
  ruleWithin = new QSpinBox(this);
  ruleWithin->setObjectName(QStringLiteral("ruleWithin"));
  ruleWithin->setRange(0, 1000);
  // Zero shows as the "no limit" text, so a within of 0 is what an unlimited rank range is stored
  // as.
  ruleWithin->setSpecialValueText(u8("不限"));
  ruleWithin->setSuffix(u8(" 名"));
  condition->addWidget(ruleKind);
  condition->addWidget(ruleAmount);
  condition->addWidget(m_amountUnit);
  condition->addSpacing(12);
  condition->addWidget(m_withinLabel);
  condition->addWidget(ruleWithin);
  condition->addStretch(1);
  form->addRow(u8("条件："), condition);
  layout->addLayout(form);

  const ListButtons buttons = addListButtons(this, layout);
  statusLabel = buttons.status;
  addButton = buttons.add;
  removeButton = buttons.remove;

  connect(ruleScope, &QComboBox::currentIndexChanged, this, [this] { fillGroups(); });
  connect(ruleKind, &QComboBox::currentIndexChanged, this, [this] { showKind(); });
  connect(addButton, &QPushButton::clicked, this, &AlertRulesDialog::addRule);
  connect(removeButton, &QPushButton::clicked, this, &AlertRulesDialog::removeRule);
  // showKind() runs after the connections, so a scope it forces refills the groups. refresh() then
  // fills the groups and the table.
  showKind();
  refresh();
}

void AlertRulesDialog::showKind() {
  const auto kind = static_cast<AlertKind>(ruleKind->currentData().toInt());
  // Each kind's own bounds; the value typed stays where it still fits.
  if (kind == AlertKind::Fell) {
    ruleAmount->setRange(1, 100);
    m_amountUnit->setText(u8("%"));
  } else if (kind == AlertKind::Expires) {
    ruleAmount->setRange(1, kMostExpiryDays);
    m_amountUnit->setText(u8("天"));
  } else {
    ruleAmount->setRange(1, 1000);
    m_amountUnit->setText(u8("位"));
  }
  const bool moved = kind == AlertKind::Moved;
  ruleAmount->setVisible(kind != AlertKind::Failing);
  m_amountUnit->setVisible(kind != AlertKind::Failing);
  m_withinLabel->setVisible(moved);
  ruleWithin->setVisible(moved);
  // An expiry belongs to a domain: the rule watches a site group.
  const bool expires = kind == AlertKind::Expires;
  // Forcing SiteGroup fires currentIndexChanged when the scope was KeywordGroup, so the group list
  // is refilled with site groups. Disabling the box keeps the user from switching it back.
  if (expires)
    ruleScope->setCurrentIndex(ruleScope->findData(static_cast<int>(AlertScope::SiteGroup)));
  ruleScope->setEnabled(!expires);
}

void AlertRulesDialog::fillGroups() {
  const auto scope = static_cast<AlertScope>(ruleScope->currentData().toInt());
  // The chosen group is remembered by its data before clearing and reselected if it is still
  // offered. Otherwise the first item stays current: the "all" entry, whose data is empty, which a
  // rule stores as an empty group.
  const QString chosen = ruleGroup->currentData().toString();
  ruleGroup->clear();
  ruleGroup->addItem(scope == AlertScope::KeywordGroup ? u8("（全部关键词）") : u8("（全部站点）"),
                     QString());
  // Config.ini is read on every fill, so groups added in the settings appear without reopening the
  // dialog.
  const IniFile config(m_folder / kConfigFileName);
  const std::string_view section =
      scope == AlertScope::KeywordGroup ? kKeywordGroupsSection : kDomainGroupsSection;
  for (const std::string& name : config.readSection(section)) {
    const QString group = fromUtf8(narrowToUtf8(name));
    ruleGroup->addItem(group, group);
  }
  if (const int index = ruleGroup->findData(chosen); index >= 0) ruleGroup->setCurrentIndex(index);
}

std::unique_ptr<RunDatabase> AlertRulesDialog::openDatabase() {
  // A non-Ready status writes its reason on the status line and returns null, so callers need only
  // the null check. The handle returned is the caller's to release.
  auto db = openRunDatabase(m_database, RunDatabase::Use::Rules, kBusyMilliseconds);
  switch (db->status()) {
    case RunDatabase::Status::Ready:
      return db;
    case RunDatabase::Status::Missing:
      statusLabel->setText(u8("找不到数据库 %1").arg(shownName(m_database)));
      break;
    case RunDatabase::Status::NotReady:
      statusLabel->setText(u8("数据库正在准备（首次启动时导入历史记录），请稍后再试"));
      break;
    case RunDatabase::Status::Newer:
      statusLabel->setText(u8("数据库 %1 来自更新版本的程序，提醒规则只能在那个版本中修改")
                               .arg(shownName(m_database)));
      break;
    case RunDatabase::Status::Failed:
      statusLabel->setText(
          u8("无法打开数据库 %1：%2").arg(shownName(m_database), fromUtf8(db->error())));
      break;
  }
  return nullptr;
}

void AlertRulesDialog::refresh() {
  fillGroups();
  // The status line is cleared before the open, so a failed open's reason is what remains.
  // addRule() and removeRule() write their own outcome after calling this.
  statusLabel->clear();
  const std::unique_ptr<RunDatabase> db = openDatabase();
  const bool opened = db != nullptr;
  // When the open fails, m_rules is emptied and both buttons are disabled, so the table and
  // m_rules stay in step at zero rows.
  m_rules = opened ? db->readRules() : std::vector<AlertRule>{};
  addButton->setEnabled(opened);
  removeButton->setEnabled(opened);
  // Rows are rebuilt from scratch in m_rules order, so row i always shows m_rules[i].
  ruleList->setRowCount(0);
  for (const AlertRule& rule : m_rules) {
    const int row = ruleList->rowCount();
    ruleList->insertRow(row);
    const QString group = rule.group.empty() ? u8("（全部）") : fromUtf8(rule.group);
    const QString cells[ColumnCount] = {QString::number(rule.id), fromUtf8(rule.name),
                                        scopeText(rule.scope), group,
                                        fromUtf8(ruleCondition(rule))};
    for (int column = 0; column < ColumnCount; ++column)
      ruleList->setItem(row, column, new QTableWidgetItem(cells[column]));
  }
  ruleList->resizeColumnsToContents();
}

std::optional<AlertRule> AlertRulesDialog::formRule() {
  AlertRule rule;
  rule.name = ruleName->text().trimmed().toStdString();
  if (rule.name.empty()) {
    statusLabel->setText(u8("请输入规则名称"));
    return std::nullopt;
  }
  rule.scope = static_cast<AlertScope>(ruleScope->currentData().toInt());
  rule.group = ruleGroup->currentData().toString().toStdString();
  rule.kind = static_cast<AlertKind>(ruleKind->currentData().toInt());
  // amount and within keep AlertRule's defaults for kinds that do not use them, such as Failing,
  // which has no amount.
  if (rule.kind != AlertKind::Failing) rule.amount = ruleAmount->value();
  if (rule.kind == AlertKind::Moved) rule.within = ruleWithin->value();
  if (const auto refused = ruleRefusal(rule)) {
    statusLabel->setText(u8("规则不完整：") + QString::fromStdString(*refused));
    return std::nullopt;
  }
  // The group may have gone from the settings since the list was filled.
  if (const auto refused = groupRefusal(rule, configGroups(m_folder))) {
    // The list is refilled so the group that has gone is no longer offered. The other fields stay
    // as typed.
    fillGroups();
    statusLabel->setText(fromUtf8(*refused) + u8("，请先在设置中添加该分组"));
    return std::nullopt;
  }
  return rule;
}

void AlertRulesDialog::addRule() {
  const std::optional<AlertRule> rule = formRule();
  if (!rule) return;
  std::unique_ptr<RunDatabase> db = openDatabase();
  if (!db) return;
  const std::int64_t id = db->addRule(*rule);
  // An id of 0 means the write failed. The reason is read from db->error() while the handle is
  // still open.
  if (id == 0) {
    statusLabel->setText(u8("规则没有保存，无法写入数据库：") + fromUtf8(db->error()));
    return;
  }
  // The handle is released before refresh(), which opens its own, so no two handles from this
  // dialog are open at once.
  db.reset();
  ruleName->clear();
  refresh();
  // The new row is found by matching ids in the refreshed m_rules. If the re-read failed or left
  // the rule out, the loop selects nothing.
  for (int row = 0; row < ruleList->rowCount(); ++row)
    if (m_rules[static_cast<std::size_t>(row)].id == id) ruleList->selectRow(row);
  statusLabel->setText(u8("已添加规则 %1").arg(id));
}

void AlertRulesDialog::removeRule() {
  const int row = ruleList->currentRow();
  // currentRow() is -1 when nothing is selected. The size check keeps a row that m_rules does not
  // hold from being indexed.
  if (row < 0 || static_cast<std::size_t>(row) >= m_rules.size()) {
    statusLabel->setText(u8("请先选择一条规则"));
    return;
  }
  // The rule is copied because refresh() replaces m_rules, and its id is still needed for the
  // message afterwards.
  const AlertRule rule = m_rules[static_cast<std::size_t>(row)];
  std::unique_ptr<RunDatabase> db = openDatabase();
  if (!db) return;
  // nullopt means the write failed, false means no rule had that id, and true means it was
  // removed. The error text is taken before the handle is reset.
  const std::optional<bool> removed = db->removeRule(rule.id);
  const std::string error = removed ? std::string() : db->error();
  db.reset();
  refresh();
  // The outcome is written after refresh(), so it replaces whatever refresh() left on the status
  // line.
  if (!removed)
    statusLabel->setText(u8("规则没有删除，无法写入数据库：") + fromUtf8(error));
  else if (*removed)
    statusLabel->setText(u8("已删除规则 %1").arg(rule.id));
  else
    statusLabel->setText(u8("规则 %1 已不在数据库中（可能已被 veltor-cli 删除）").arg(rule.id));
}

}  // namespace veltor
