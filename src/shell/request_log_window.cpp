/*
 * Builds a non-modal dialog that lists the RequestLog's failed requests in a five-column read-only
 * grid, with copy, clear and close buttons below it. refresh rebuilds every row from a fresh copy
 * of the entries, newest first, and updates the summary label and the copy and clear buttons.
 * Close only hides the dialog, so the same window comes back when it is shown again.
 */
#include "shell/request_log_window.h"

#include "platform/request_log.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>

namespace veltor {
namespace {

QString timeText(std::chrono::system_clock::time_point when) {
  // Milliseconds since the epoch, shown as the local time of day with the date dropped.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

constexpr int kColumns = 5;

QPushButton* button(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(u8(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  // Not auto-default, so pressing Enter in the dialog does not trigger copy or clear.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

RequestLogWindow::RequestLogWindow(RequestLog& log, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_log(log) {
  setObjectName(QStringLiteral("frmRequestLog"));
  setWindowTitle(u8("请求日志"));
  setModal(false);
  resize(760, 320);

  logTips = new QLabel(this);
  logTips->setObjectName(QStringLiteral("logTips"));

  // The domain (or keyword) a request was made for; the proxy it went through (without its
  // password), empty when it went direct.
  logGrid = new QTableWidget(0, kColumns, this);
  logGrid->setObjectName(QStringLiteral("logGrid"));
  logGrid->setHorizontalHeaderLabels({u8("时间"), u8("域名"), u8("原因"), u8("地址"), u8("代理")});
  logGrid->verticalHeader()->hide();
  logGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  logGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  logGrid->setWordWrap(false);
  // The short columns as wide as what they hold, so a reason is never cut; the address takes
  // what is left and scrolls.
  QHeaderView* header = logGrid->horizontalHeader();
  for (int column : {0, 1, 2}) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  header->setStretchLastSection(true);
  // Column 3, the address, starts at 260 pixels; with stretchLastSection it is the proxy column,
  // index 4, that takes any remaining width.
  logGrid->setColumnWidth(3, 260);

  cmdLogCopy = button(this, "cmdLogCopy", "复制");
  cmdLogClear = button(this, "cmdLogClear", "清空");
  cmdLogClose = button(this, "cmdLogClose", "关闭");
  connect(cmdLogCopy, &QPushButton::clicked, this, &RequestLogWindow::cmdLogCopyClick);
  connect(cmdLogClear, &QPushButton::clicked, this, &RequestLogWindow::cmdLogClearClick);
  connect(cmdLogClose, &QPushButton::clicked, this, &QDialog::hide);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(logTips, 1);
  buttons->addWidget(cmdLogCopy);
  buttons->addWidget(cmdLogClear);
  buttons->addWidget(cmdLogClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(logGrid, 1);
  layout->addLayout(buttons);

  refresh();
}

void RequestLogWindow::refresh() {
  const std::vector<FailedRequest> entries = m_log.entries();
  logGrid->setRowCount(static_cast<int>(entries.size()));
  // Newest first: the failure the user just saw is at the top.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Rows are indexed from the end of the entries: with three entries, row 0 shows entries[2] and
    // row 2 shows entries[0].
    const FailedRequest& entry = entries[entries.size() - 1 - i];
    const int row = static_cast<int>(i);
    const QString cells[kColumns] = {timeText(entry.when), toQString(entry.subject),
                                     toQString(entry.reason), toQString(entry.url),
                                     toQString(entry.proxy)};
    for (int column = 0; column < kColumns; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      // The tip repeats the cell text so a cut-off address or reason can still be read in full.
      item->setToolTip(cells[column]);
      logGrid->setItem(row, column, item);
    }
  }
  const std::size_t dropped = m_log.dropped();
  // An empty log takes precedence; the dropped count is only mentioned when some entries are
  // listed.
  if (entries.empty()) {
    logTips->setText(u8("最近的查询没有失败的请求。"));
  } else if (dropped > 0) {
    logTips->setText(u8("失败的请求：%1 条（另有 %2 条未列出）").arg(entries.size()).arg(dropped));
  } else {
    logTips->setText(u8("失败的请求：%1 条").arg(entries.size()));
  }
  cmdLogCopy->setEnabled(!entries.empty());
  cmdLogClear->setEnabled(!entries.empty());
}

void RequestLogWindow::cmdLogCopyClick() {
  QString text;
  // Copies the grid as shown rather than the log: newest first, one tab-separated line per row
  // with a newline after each, so the text pastes into a spreadsheet as columns.
  for (int row = 0; row < logGrid->rowCount(); ++row) {
    for (int column = 0; column < logGrid->columnCount(); ++column) {
      if (column > 0) text += QLatin1Char('\t');
      if (const QTableWidgetItem* item = logGrid->item(row, column)) text += item->text();
    }
    text += QLatin1Char('\n');
  }
  QGuiApplication::clipboard()->setText(text);
}

void RequestLogWindow::cmdLogClearClick() {
  // Refreshes at once so the grid and label show the empty log without waiting for the frame's
  // refresh.
  m_log.clear();
  refresh();
}

}  // namespace veltor
