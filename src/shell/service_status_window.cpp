#include "shell/service_status_window.h"

#include "platform/charset.h"
#include "services/health_check.h"
#include "services/service_hosts.h"
#include "shell/widgets.h"

#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace veltor {
namespace {

QString fromNarrow(std::string_view narrowText) {
  return QString::fromStdString(narrowToUtf8(narrowText));
}

enum StatusColumn { LookupColumn, ServiceColumn, StatusColumnIndex, TimeColumn, DetailColumn };

}  // namespace

ServiceStatusWindow::ServiceStatusWindow(HttpClient& http, const ServiceHosts& hosts,
                                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_http(http),
      m_hosts(hosts) {
  setObjectName(QStringLiteral("frmServiceStatus"));
  setWindowTitle(u8("服务状态"));
  setModal(false);
  resize(720, 420);

  statusGrid = new QTableWidget(0, 5, this);
  statusGrid->setObjectName(QStringLiteral("statusGrid"));
  statusGrid->setHorizontalHeaderLabels(
      {u8("查询"), u8("服务"), u8("状态"), u8("用时(ms)"), u8("详情")});
  statusGrid->verticalHeader()->hide();
  statusGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  statusGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  statusGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  statusGrid->setWordWrap(false);
  statusGrid->horizontalHeader()->setStretchLastSection(true);
  statusGrid->setColumnWidth(LookupColumn, 140);
  statusGrid->setColumnWidth(ServiceColumn, 120);
  statusGrid->setColumnWidth(StatusColumnIndex, 90);
  statusGrid->setColumnWidth(TimeColumn, 70);

  statusProgress = new QProgressBar(this);
  statusProgress->setObjectName(QStringLiteral("statusProgress"));
  statusDetail = new QPlainTextEdit(this);
  statusDetail->setObjectName(QStringLiteral("statusDetail"));
  statusDetail->setReadOnly(true);
  statusDetail->setMaximumHeight(90);

  cmdStatusCheck = new QPushButton(u8("检查"), this);
  cmdStatusCheck->setObjectName(QStringLiteral("cmdStatusCheck"));
  cmdStatusCheck->setAutoDefault(false);
  cmdStatusClose = new QPushButton(u8("关闭"), this);
  cmdStatusClose->setObjectName(QStringLiteral("cmdStatusClose"));
  cmdStatusClose->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(statusProgress, 1);
  buttons->addWidget(cmdStatusCheck);
  buttons->addWidget(cmdStatusClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(statusGrid, 1);
  layout->addWidget(statusDetail);
  layout->addLayout(buttons);

  connect(cmdStatusCheck, &QPushButton::clicked, this, &ServiceStatusWindow::cmdStatusCheckClick);
  connect(cmdStatusClose, &QPushButton::clicked, this, &QDialog::close);
  connect(statusGrid, &QTableWidget::itemSelectionChanged, this, &ServiceStatusWindow::showDetail);
  listLookups();
}

ServiceStatusWindow::~ServiceStatusWindow() {
  m_cancel = true;
  if (m_thread.joinable()) m_thread.join();
}

void ServiceStatusWindow::listLookups() {
  m_names = lookupsToCheck(m_hosts, {}, nullptr);
  statusGrid->setRowCount(static_cast<int>(m_names.size()));
  for (int row = 0; row < statusGrid->rowCount(); ++row) {
    const LookupEntry* e = m_hosts.catalogue().find(m_names[static_cast<std::size_t>(row)]);
    statusGrid->setItem(row, LookupColumn,
                        new QTableWidgetItem(QString::fromStdString(m_names[row])));
    statusGrid->setItem(
        row, ServiceColumn,
        new QTableWidgetItem(e ? QString::fromStdString(e->service + " " + e->title) : QString()));
    for (int column : {StatusColumnIndex, TimeColumn, DetailColumn})
      statusGrid->setItem(row, column, new QTableWidgetItem);
  }
  statusProgress->setRange(0, static_cast<int>(m_names.size()));
  statusProgress->setValue(0);
}

void ServiceStatusWindow::cmdStatusCheckClick() { startCheck(); }

bool ServiceStatusWindow::startCheck() {
  if (checking()) return false;
  if (m_thread.joinable()) m_thread.join();
  listLookups();
  m_results.reset();
  m_finished = false;
  m_cancel = false;
  cmdStatusCheck->setEnabled(false);
  QPointer<ServiceStatusWindow> self(this);
  m_thread = std::thread([this, self] {
    auto results = std::make_shared<const std::vector<CheckResult>>(
        checkLookups(m_http, m_hosts, m_names, &m_cancel, [self](std::size_t done) {
          QMetaObject::invokeMethod(
              self,
              [self, done] {
                if (self) self->statusProgress->setValue(static_cast<int>(done));
              },
              Qt::QueuedConnection);
        }));
    QMetaObject::invokeMethod(
        self,
        [self, results] {
          if (self) self->showResults(results);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void ServiceStatusWindow::showResults(std::shared_ptr<const std::vector<CheckResult>> results) {
  m_finished = true;
  m_results = std::move(results);
  cmdStatusCheck->setEnabled(true);
  for (std::size_t i = 0; i < m_results->size() && i < m_names.size(); ++i) {
    const CheckResult& r = (*m_results)[i];
    const int row = static_cast<int>(i);
    statusGrid->item(row, StatusColumnIndex)
        ->setText(QString::fromStdString(std::string(r.status())));
    statusGrid->item(row, TimeColumn)->setText(QString::number(r.took.count()));
    statusGrid->item(row, DetailColumn)->setText(fromNarrow(r.detail()));
    statusGrid->item(row, StatusColumnIndex)
        ->setForeground(r.passed() ? QColor(0, 128, 0) : QColor(192, 0, 0));
  }
  showDetail();
  if (m_onFinished) m_onFinished(*m_results);
}

void ServiceStatusWindow::showDetail() {
  const int row = statusGrid->currentRow();
  if (row < 0 || !m_results || row >= static_cast<int>(m_results->size())) {
    statusDetail->clear();
    return;
  }
  const CheckResult& r = (*m_results)[static_cast<std::size_t>(row)];
  QString text = QString::fromStdString(r.lookup) + u8("：") +
                 QString::fromStdString(std::string(r.status())) + u8("，用时 ") +
                 QString::number(r.took.count()) + QStringLiteral(" ms\n") + u8("请求：") +
                 fromNarrow(r.url) + QStringLiteral("\n");
  if (!r.ok()) text += u8("原因：") + fromNarrow(r.outcome.reason()) + QStringLiteral("\n");
  if (!r.missing.empty())
    text += u8("页面中缺少的标记：") + fromNarrow(r.detail()) + QStringLiteral("\n");
  if (r.ok()) text += u8("读到的值：") + fromNarrow(r.detail());
  statusDetail->setPlainText(text);
}

}  // namespace veltor
