/*
 * Shows, in five tabs, what the run database, the services' check record and the HTTP verification
 * gate hold: tracked figures with their sparklines, domain expiries, alerts, schedules and
 * services. refresh rereads every tab and rebuilds the summary line, while poll compares only the
 * latest run id and newest alert id and refreshes when either moved. Each read opens its own
 * read-only connection through openDatabase. The count of unseen alerts comes from m_seenAlert
 * against the alerts read; every change is emitted through unseenChanged, and opening the alerts
 * tab sets it to zero. While the panel is in sight the waiting hosts are looked at every second.
 */
#include "monitor/monitor_panel.h"

#include "platform/http_client.h"
#include "platform/safe_file.h"
#include "platform/verification_gate.h"
#include "services/check_record.h"
#include "shell/alert_rules_dialog.h"
#include "shell/changes_window.h"
#include "shell/feature.h"
#include "shell/schedule_pane.h"
#include "shell/service_status_window.h"
#include "shell/trend_window.h"
#include "shell/verification_window.h"
#include "shell/widgets.h"
#include "store/run_store.h"
#include "store/trend_series.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace veltor {
namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// fromSecsSinceEpoch gives local time, so the same record shows the viewer's clock.
QString timeText(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Green and red mark a figure that moved the better or the worse way, a passed or failed check,
// and a near expiry.
const QColor kBetter(0, 128, 0);
const QColor kWorse(192, 0, 0);

// A check's status in the window's words.
QString statusText(const std::string& status) {
  if (status == "ok") return u8("正常");
  if (status == "refused") return u8("正常（需要密码或验证码）");
  if (status == "changed") return u8("页面结构已变化");
  if (status == "verification") return u8("需要验证");
  if (status == "no reply") return u8("请求失败");
  if (status == "none") return u8("没有读到已知结果");
  // An unknown status is shown as stored.
  return text(status);
}

// Every grid starts empty, is read-only, selects one whole row at a time and stretches its last
// column.
QTableWidget* plainGrid(QWidget* parent, const char* name, const QStringList& headers) {
  auto* grid = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setHorizontalHeaderLabels(headers);
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setWordWrap(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

QTableWidgetItem* cell(const QString& value) { return new QTableWidgetItem(value); }

// The small line of a figure's last runs: gaps where a run had no number, 1 at the top for a
// position.
class SparklineDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The cell's normal background and selection are painted first; the line is drawn over them.
    QStyledItemDelegate::paint(painter, option, index);
    const auto* model = qobject_cast<const TrackedFigureModel*>(index.model());
    if (!model) return;
    const monitor::TrackedFigure& figure = model->figure(index.row());
    std::optional<double> low, high;
    // The range counts numbered runs only; with none the cell keeps only its default painting.
    for (const FigureValue& value : figure.recent) {
      if (!value.cell.number) continue;
      const auto v = static_cast<double>(*value.cell.number);
      low = low ? std::min(*low, v) : v;
      high = high ? std::max(*high, v) : v;
    }
    if (!low) return;
    const QRectF area = QRectF(option.rect).adjusted(3, 3, -3, -3);
    const std::size_t count = figure.recent.size();
    const double span = *high - *low;
    QPainterPath path;
    bool drawing = false;
    for (std::size_t i = 0; i < count; ++i) {
      const RecordedCell& c = figure.recent[i].cell;
      if (!c.number) {
        drawing = false;
        continue;
      }
      // Runs are spaced evenly, gaps included: 5 runs over 100 pixels sit at 0, 25, 50, 75 and 100
      // pixels from the left; a single run sits in the middle.
      const double x = count > 1 ? area.left() + area.width() * static_cast<double>(i) /
                                                     static_cast<double>(count - 1)
                                 : area.center().x();
      // A flat series, where every number is equal, is drawn at half height.
      double share = span > 0 ? (static_cast<double>(*c.number) - *low) / span : 0.5;
      // With low 1 and high 10, a position of 1 gives share 0, turned into 1, the top edge.
      if (figure.position) share = 1.0 - share;  // place 1 at the top
      const double y = area.bottom() - share * area.height();
      // A run without a number ends the stroke, so the next numbered run starts a new piece.
      if (drawing)
        path.lineTo(x, y);
      else
        path.moveTo(x, y);
      drawing = true;
      // The dot marks the newest run, and only when that run has a number.
      if (i + 1 == count) path.addEllipse(QPointF(x, y), 1.5, 1.5);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(40, 90, 170), 1.2));
    painter->drawPath(path);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Keeps the cell at least 90 by 18 pixels so the line stays readable.
    return QStyledItemDelegate::sizeHint(option, index).expandedTo({90, 18});
  }
};

}  // namespace

void TrackedFigureModel::setFigures(std::vector<monitor::TrackedFigure> figures) {
  // A reset tells every view to drop its rows and read the new figures.
  beginResetModel();
  m_figures = std::move(figures);
  endResetModel();
}

int TrackedFigureModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_figures.size());
}

int TrackedFigureModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrackedFigureModel::data(const QModelIndex& index, int role) const {
  // Rows and columns past the data give an empty value instead of an out-of-range access.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
  const monitor::TrackedFigure& figure = m_figures[static_cast<std::size_t>(index.row())];
  // The last entry of recent is taken as the newest run, the same one the sparkline ends with.
  const FigureValue* latest = figure.recent.empty() ? nullptr : &figure.recent.back();
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case Site:
        return text(figure.domain);
      case Keyword:
        return text(figure.keyword);
      case Figure:
        return text(figure.caption);
      case Latest:
        return latest ? text(latest->cell.shown) : QString();
      case MoveColumn: {
        // The move is computed on each call, once for the text and once for the colour.
        const monitor::FigureMove move = monitor::figureMove(figure);
        const QString arrow = move.way == monitor::FigureMove::Way::Up     ? u8("▲ ")
                              : move.way == monitor::FigureMove::Way::Down ? u8("▼ ")
                                                                           : QString();
        return arrow + text(move.text);
      }
      case Time:
        return latest ? timeText(latest->time) : QString();
      default:
        return {};
    }
  }
  if (role == Qt::ForegroundRole && index.column() == MoveColumn) {
    const monitor::FigureMove move = monitor::figureMove(figure);
    if (move.way == monitor::FigureMove::Way::Up) return kBetter;
    if (move.way == monitor::FigureMove::Way::Down) return kWorse;
  }
  if (role == Qt::ToolTipRole) {
    // The reason is shown only when the newest value carries one.
    if (index.column() == Latest && latest && !latest->cell.reason.empty())
      return text(latest->cell.reason);
    if (index.column() == Recent)
      return u8("最近 %1 次运行；点击查看趋势图").arg(figure.recent.size());
  }
  // Values and moves are right-aligned so numbers line up.
  if (role == Qt::TextAlignmentRole && (index.column() == Latest || index.column() == MoveColumn))
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TrackedFigureModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The headers follow the model's column order, with "最近走势" over the sparkline column.
  static const char* const kHeaders[] = {"网站", "关键词",   "数值", "最新",
                                         "变化", "最近走势", "时间"};
  return section >= 0 && section < ColumnCount ? u8(kHeaders[section]) : QVariant();
}

MonitorPanel::MonitorPanel(HttpClient& http, const ServiceHosts& hosts,
                           std::filesystem::path folder, Navigator& navigator, QString cli,
                           QWidget* parent)
    : QWidget(parent),
      m_http(http),
      m_hosts(hosts),
      m_folder(std::move(folder)),
      m_database(StoreLocation::sqliteFile(m_folder / kStoreFileName)),
      m_navigator(navigator) {
  setObjectName(QStringLiteral("MonitorPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(6);

  auto* top = new QHBoxLayout;
  monSummary = new QLabel(this);
  monSummary->setObjectName(QStringLiteral("monSummary"));
  top->addWidget(monSummary, 1);
  cmdMonChanges = new QPushButton(u8("变化"), this);
  cmdMonChanges->setObjectName(QStringLiteral("cmdMonChanges"));
  cmdMonChanges->setToolTip(u8("一次运行与之前相比的变化"));
  cmdMonRules = new QPushButton(u8("提醒规则"), this);
  cmdMonRules->setObjectName(QStringLiteral("cmdMonRules"));
  cmdMonRules->setToolTip(u8("排名或数量变动较大、服务连续失败时发出桌面通知"));
  // Auto-default is off so that neither button becomes the default button pressed by Enter.
  for (QPushButton* button : {cmdMonChanges, cmdMonRules}) {
    button->setAutoDefault(false);
    top->addWidget(button);
  }
  layout->addLayout(top);

  monTabs = new QTabWidget(this);
  monTabs->setObjectName(QStringLiteral("monTabs"));
  layout->addWidget(monTabs, 1);

  // The tracked figures.
  m_figures = new TrackedFigureModel(this);
  monFigures = new QTableView(this);
  monFigures->setObjectName(QStringLiteral("monFigures"));
  monFigures->setModel(m_figures);
  // Only the Recent column is painted by the sparkline delegate.
  monFigures->setItemDelegateForColumn(TrackedFigureModel::Recent, new SparklineDelegate(this));
  monFigures->verticalHeader()->hide();
  monFigures->setSelectionBehavior(QAbstractItemView::SelectRows);
  monFigures->setSelectionMode(QAbstractItemView::SingleSelection);
  monFigures->setEditTriggers(QAbstractItemView::NoEditTriggers);
  monFigures->setWordWrap(false);
  monFigures->horizontalHeader()->setStretchLastSection(true);
  monFigures->setColumnWidth(TrackedFigureModel::Recent, 110);
  monFigures->setToolTip(u8("点击一行查看它的趋势图"));
  connect(monFigures, &QTableView::clicked, this,
          [this](const QModelIndex& index) { openTrend(index.row()); });
  monTabs->addTab(monFigures, u8("跟踪"));

  // The tracked domains' expiry dates, the nearest first.
  monExpiries =
      plainGrid(this, "monExpiries", {u8("网站"), u8("到期日期"), u8("剩余"), u8("查询时间")});
  monExpiries->setColumnWidth(0, 200);
  monExpiries->setColumnWidth(1, 110);
  monExpiries->setColumnWidth(2, 90);
  monExpiries->setToolTip(u8("到期时间由 veltor-cli whois --group 查询并记录，可添加定时检查"));
  monTabs->addTab(monExpiries, u8("域名到期"));

  // The alerts, newest first.
  monAlerts =
      plainGrid(this, "monAlerts",
                {u8("时间"), u8("规则"), u8("网站"), u8("关键词"), u8("变化"), u8("之前 → 之后")});
  monAlerts->setColumnWidth(0, 130);
  monAlerts->setColumnWidth(4, 200);
  monTabs->addTab(monAlerts, u8("提醒"));

  // The schedules, kept by veltor-cli.
  monSchedules = new SchedulePane(std::move(cli), m_folder, this);
  // The schedule pane asks the panel for each schedule's status; scheduleStatus gives the next
  // start, the last run and its outcome.
  monSchedules->setStatusOf(
      [this](const QString& name, const QString& when) { return scheduleStatus(name, when); });
  monTabs->addTab(monSchedules, u8("定时检查"));

  // The services: the last check, broken ones first, and the hosts waiting for verification.
  auto* services = new QWidget(this);
  auto* servicesLayout = new QVBoxLayout(services);
  servicesLayout->setContentsMargins(0, 0, 0, 0);
  auto* checkRow = new QHBoxLayout;
  monCheckTime = new QLabel(services);
  monCheckTime->setObjectName(QStringLiteral("monCheckTime"));
  checkRow->addWidget(monCheckTime, 1);
  cmdMonCheck = new QPushButton(u8("立即检查"), services);
  cmdMonCheck->setObjectName(QStringLiteral("cmdMonCheck"));
  cmdMonCheck->setAutoDefault(false);
  cmdMonCheck->setToolTip(u8("检查每个服务的页面是否仍能读出数据"));
  checkRow->addWidget(cmdMonCheck);
  servicesLayout->addLayout(checkRow);
  monChecks =
      plainGrid(services, "monChecks", {u8("查询"), u8("状态"), u8("检查时间"), u8("详情")});
  monChecks->setColumnWidth(0, 150);
  monChecks->setColumnWidth(1, 130);
  monChecks->setColumnWidth(2, 120);
  servicesLayout->addWidget(monChecks, 3);
  monWaiting =
      plainGrid(services, "monWaiting", {u8("等待验证的服务"), u8("等待中的请求"), u8("")});
  monWaiting->setColumnWidth(0, 200);
  monWaiting->setColumnWidth(1, 110);
  servicesLayout->addWidget(monWaiting, 1);
  monTabs->addTab(services, u8("服务"));

  connect(cmdMonCheck, &QPushButton::clicked, this, &MonitorPanel::cmdMonCheckClick);
  connect(cmdMonChanges, &QPushButton::clicked, this, &MonitorPanel::cmdMonChangesClick);
  connect(cmdMonRules, &QPushButton::clicked, this, &MonitorPanel::cmdMonRulesClick);
  // Switching to the alerts tab counts as seeing them.
  connect(monTabs, &QTabWidget::currentChanged, this, [this] {
    if (monTabs->currentWidget() == monAlerts) alertsSeen();
  });

  // The gate has one watcher, the frame's bottom bar; while the page is in sight it is looked at.
  m_waitingPoll = new QTimer(this);
  m_waitingPoll->setObjectName(QStringLiteral("monWaitingPoll"));
  connect(m_waitingPoll, &QTimer::timeout, this, &MonitorPanel::showWaiting);
}

MonitorPanel::~MonitorPanel() = default;

void MonitorPanel::setStore(StoreLocation location, const RunStore* store) {
  m_database = std::move(location);
  m_store = store;
}

std::unique_ptr<RunDatabase> MonitorPanel::openDatabase() const {
  return openRunDatabase(m_database, RunDatabase::Use::Read);
}

void MonitorPanel::setTracked(monitor::Tracked tracked, const QString& siteGroup,
                              const QString& keywordGroup) {
  m_tracked = std::move(tracked);
  m_siteGroup = siteGroup;
  m_keywordGroup = keywordGroup;
}

void MonitorPanel::setSeenAlert(std::int64_t id) {
  m_seenAlert = id;
  // Before the first read of alerts the list is empty, so the count is worked out again when
  // readAlerts runs.
  const int unseen = monitor::unseenCount(m_alerts, m_seenAlert);
  if (unseen != m_unseen) {
    m_unseen = unseen;
    emit unseenChanged(m_unseen);
  }
}

void MonitorPanel::refresh() {
  // The alerts are read before the summary is built because the summary and the tab text use the
  // count readAlerts sets.
  readFigures();
  readExpiries();
  readAlerts();
  monSchedules->refresh();
  readChecks();
  showWaiting();
  QStringList parts;
  // The summary names the tracked site and keyword groups; the new-alert count is added only when
  // it is above zero.
  parts << u8("跟踪：网站分组“%1”，关键词分组“%2”").arg(m_siteGroup, m_keywordGroup);
  if (m_unseen > 0) parts << u8("%1 条新提醒").arg(m_unseen);
  monSummary->setText(parts.join(u8("　")));
  monTabs->setTabText(monTabs->indexOf(monAlerts),
                      m_unseen > 0 ? u8("提醒 (%1)").arg(m_unseen) : u8("提醒"));
}

void MonitorPanel::readFigures() {
  const auto reader = openDatabase();
  // The run id is kept so poll can tell when a new run has been recorded.
  m_latestRun = reader->latestRun();
  m_figures->setFigures(monitor::trackedFigures(*reader, m_tracked));
}

void MonitorPanel::readExpiries() {
  const auto reader = openDatabase();
  const std::vector<monitor::ExpiryRow> rows = monitor::trackedExpiries(
      *reader, m_tracked, reader->readRules(), configGroups(m_folder), m_now());
  // The grid is emptied and rebuilt from the rows in the order trackedExpiries gives them.
  monExpiries->setRowCount(0);
  for (const monitor::ExpiryRow& expiry : rows) {
    const int row = monExpiries->rowCount();
    monExpiries->insertRow(row);
    QTableWidgetItem* items[] = {cell(text(expiry.domain)), cell(text(monitor::expiryDate(expiry))),
                                 cell(text(monitor::daysLeftText(expiry))),
                                 cell(timeText(expiry.checked))};
    for (int column = 0; column < 4; ++column) {
      QTableWidgetItem* item = items[column];
      // A near expiry turns all four cells of its row red.
      if (expiry.near()) item->setForeground(kWorse);
      if (!expiry.reason.empty()) item->setToolTip(text(expiry.reason));
      monExpiries->setItem(row, column, item);
    }
  }
}

void MonitorPanel::readAlerts() {
  // Up to 500 alerts, the newest first, so the front id is the newest one poll compares against.
  m_alerts = openDatabase()->recentAlerts(500);
  m_latestAlert = m_alerts.empty() ? 0 : m_alerts.front().id;
  monAlerts->setRowCount(0);
  for (const Alert& alert : m_alerts) {
    const int row = monAlerts->rowCount();
    monAlerts->insertRow(row);
    // An alert newer than the seen id is marked with a dot and bold text.
    const bool fresh = alert.id > m_seenAlert;
    const QString moved = text(alertFigure(alert)) +
                          (alert.reason.empty() ? QString() : u8("（%1）").arg(text(alert.reason)));
    QTableWidgetItem* items[] = {
        cell((fresh ? u8("● ") : QString()) + timeText(alert.time)), cell(text(alert.ruleName)),
        cell(text(alert.domain)), cell(text(alert.keyword)), cell(moved),
        // An expiry did not move: the date that came near.
        cell(alert.lookup == kExpiryLookup ? text(alert.after.substr(0, 10))
                                           : text(alert.before) + u8(" → ") + text(alert.after))};
    for (int column = 0; column < 6; ++column) {
      QTableWidgetItem* item = items[column];
      item->setToolTip(text(alert.message));
      if (fresh) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
      }
      monAlerts->setItem(row, column, item);
    }
  }
  // The count is emitted only when it differs from the one last sent.
  const int unseen = monitor::unseenCount(m_alerts, m_seenAlert);
  if (unseen != m_unseen) {
    m_unseen = unseen;
    emit unseenChanged(m_unseen);
  }
}

void MonitorPanel::readChecks() {
  // Failed checks come first so they are in sight without scrolling.
  const std::vector<CheckedLookup> lines = brokenFirst(readCheckRecord(m_folder));
  monChecks->setRowCount(0);
  int broken = 0;
  for (const CheckedLookup& line : lines) {
    const int row = monChecks->rowCount();
    monChecks->insertRow(row);
    QTableWidgetItem* status = cell(statusText(line.status));
    status->setForeground(line.passed() ? kBetter : kWorse);
    monChecks->setItem(row, 0, cell(text(line.lookup)));
    monChecks->setItem(row, 1, status);
    monChecks->setItem(row, 2, cell(timeText(line.time)));
    monChecks->setItem(row, 3, cell(text(line.detail)));
    monChecks->item(row, 3)->setToolTip(text(line.detail));
    if (!line.passed()) ++broken;
  }
  // No newest time means no checks were recorded, and the label says how to run one.
  const std::optional<std::int64_t> newest = newestCheck(lines);
  if (!newest) {
    monCheckTime->setText(u8("还没有检查过服务（veltor-cli services check 或“立即检查”）"));
  } else {
    monCheckTime->setText(u8("上次检查：%1，%2 项查询，%3")
                              .arg(timeText(*newest))
                              .arg(lines.size())
                              .arg(broken > 0 ? u8("%1 项异常").arg(broken) : u8("全部正常")));
  }
}

void MonitorPanel::showWaiting() {
  const std::vector<VerificationGate::Closed> closed = m_http.verificationGate().closed();
  // The grid is rebuilt only when the hosts or their waiting counts changed: rebuilding every
  // second would recreate the buttons and drop the selection.
  if (monWaiting->rowCount() == static_cast<int>(closed.size())) {
    bool same = true;
    for (int row = 0; row < monWaiting->rowCount() && same; ++row)
      same = monWaiting->item(row, 0)->data(Qt::UserRole).toString() ==
                 text(closed[static_cast<std::size_t>(row)].origin) &&
             monWaiting->item(row, 1)->text() ==
                 QString::number(closed[static_cast<std::size_t>(row)].waiting);
    if (same) return;
  }
  monWaiting->setRowCount(0);
  for (const VerificationGate::Closed& host : closed) {
    const int row = monWaiting->rowCount();
    monWaiting->insertRow(row);
    QTableWidgetItem* name = cell(serviceNameAt(m_hosts, host.origin));
    // The origin is kept in the cell so the comparison above needs no name lookup.
    name->setData(Qt::UserRole, text(host.origin));
    name->setToolTip(text(host.url));
    monWaiting->setItem(row, 0, name);
    monWaiting->setItem(row, 1, cell(QString::number(host.waiting)));
    auto* verify = new QPushButton(u8("验证"), monWaiting);
    verify->setObjectName(QStringLiteral("cmdMonVerify%1").arg(row));
    verify->setAutoDefault(false);
    verify->setToolTip(u8("打开验证页面；完成验证后，等待中的查询会继续"));
    connect(verify, &QPushButton::clicked, this,
            [this, origin = host.origin] { m_navigator.openVerification(origin); });
    monWaiting->setCellWidget(row, 2, verify);
  }
}

QStringList MonitorPanel::scheduleStatus(const QString& name, const QString& when) {
  // nextStart gives nothing for a timing it cannot work out, and the row then points to the system
  // timer.
  const std::optional<std::int64_t> next = monitor::nextStart(when.toStdString(), nowSeconds());
  const std::optional<RunOutcome> last =
      openDatabase()->latestRunOf(monitor::scheduleSource(name.toStdString()));
  // A schedule that never ran gets an empty start time; outcomeText receives the empty optional.
  return {next ? timeText(*next) : u8("见系统的定时器"), last ? timeText(last->started) : QString(),
          text(monitor::outcomeText(last))};
}

void MonitorPanel::shown() {
  refresh();
  if (monTabs->currentWidget() == monAlerts) alertsSeen();
}

void MonitorPanel::alertsSeen() {
  // Nothing happens when no alert is newer than the seen one.
  if (m_alerts.empty() || m_alerts.front().id <= m_seenAlert) return;
  // The marks stay on the rows in sight; the count goes at once.
  m_seenAlert = m_alerts.front().id;
  m_unseen = 0;
  emit unseenChanged(0);
  monTabs->setTabText(monTabs->indexOf(monAlerts), u8("提醒"));
}

void MonitorPanel::poll() {
  // A server is asked only while the store reaches it: a connection that does not answer would
  // hold the window.
  if (m_database.isServer() && m_store && !m_store->isOpen()) return;
  const auto reader = openDatabase();
  // Only the newest run and the newest alert are read, so an unchanged database costs two small
  // queries.
  const std::optional<std::int64_t> run = reader->latestRun();
  const std::vector<Alert> newest = reader->recentAlerts(1);
  const std::int64_t alert = newest.empty() ? 0 : newest.front().id;
  // Both ids must match for the poll to stop here; either change triggers a reread.
  if (run == m_latestRun && alert == m_latestAlert) return;
  if (isVisible()) {
    refresh();
  } else {
    // Hidden, only the alerts are reread so the navigation count stays current; the run id is
    // stored here because readFigures did not run.
    readAlerts();
    m_latestRun = run;
  }
}

TrendWindow* MonitorPanel::openTrend(int row) {
  // Rows outside the model give no window.
  if (row < 0 || row >= m_figures->rowCount()) return nullptr;
  const monitor::TrackedFigure& figure = m_figures->figure(row);
  const auto reader = openDatabase();
  TrendChart chart = subjectChart(*reader, figure.domain, figure.keyword,
                                  {{figure.caption, figure.lookup}}, figure.position);
  auto* window = new TrendWindow(this);
  // The window frees itself when closed; the returned pointer is for the caller's immediate use.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->showChart(std::move(chart));
  window->show();
  return window;
}

void MonitorPanel::cmdMonCheckClick() {
  // The status window is created once and reused by later presses.
  if (!m_statusWindow) {
    m_statusWindow = new ServiceStatusWindow(m_http, m_hosts, this);
    m_statusWindow->setFinished([this](const std::vector<CheckResult>& results) {
      // A non-zero count of refused writes shows the refusal in place of the check summary;
      // otherwise the record is read back into the grid.
      if (const int refused = writeCheckRecord(m_folder, results, nowSeconds()); refused != 0)
        monCheckTime->setText(text(writeRefusalMessage(m_folder / kCheckRecordName, refused)));
      else
        readChecks();
    });
  }
  m_statusWindow->show();
  m_statusWindow->raise();
  // Every press starts a new check, even with the window already open.
  m_statusWindow->startCheck();
}

void MonitorPanel::cmdMonChangesClick() {
  // The window is created once with a callback that holds its own copy of the database location
  // and opens a read connection for each run it describes; later presses refresh it.
  if (!m_changesWindow)
    m_changesWindow = new ChangesWindow(
        database(),
        [database = database()](const RunSummary& run) {
          return monitor::runText(
              run, openRunDatabase(database, RunDatabase::Use::Read)->runDomains(run.id));
        },
        this);
  else
    m_changesWindow->refresh();
  m_changesWindow->show();
  m_changesWindow->raise();
  m_changesWindow->activateWindow();
}

void MonitorPanel::cmdMonRulesClick() {
  // As with the changes window, the dialog is made once and refreshed on later presses.
  if (!m_rulesWindow)
    m_rulesWindow = new AlertRulesDialog(database(), m_folder, this);
  else
    m_rulesWindow->refresh();
  m_rulesWindow->show();
  m_rulesWindow->raise();
  m_rulesWindow->activateWindow();
}

void MonitorPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The waiting list is filled at once, then again every 1000 ms while the panel is shown.
  showWaiting();
  m_waitingPoll->start(1000);
}

void MonitorPanel::hideEvent(QHideEvent* event) {
  m_waitingPoll->stop();
  QWidget::hideEvent(event);
}

}  // namespace veltor
