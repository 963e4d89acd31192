/*
 * Converts narrow text to and from QString and carries worker requests to the window thread.
 * CoalescedDrain folds many notify calls into one timer-driven drain. QtUiBridge queues tips and
 * addresses to its own thread, and it blocks a worker's message box on a condition variable until
 * the box is dismissed or beginClosing is called; m_mutex guards both m_closing and that wait.
 */
#include "shell/qt_bridge.h"

#include "platform/charset.h"
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

namespace veltor {

QString toQString(std::string_view narrowText) {
  const std::u16string wide = widen(narrowText);
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

void showMissingReason(QWidget* widget, std::string_view reason) {
  static constexpr const char* kOwnTip = "veltorOwnToolTip";
  if (!widget) return;
  // The original tip is saved once, on the first call, so later reasons never overwrite it and an
  // empty reason restores it.
  if (!widget->property(kOwnTip).isValid()) widget->setProperty(kOwnTip, widget->toolTip());
  widget->setToolTip(reason.empty() ? widget->property(kOwnTip).toString() : toQString(reason));
}

std::string fromQString(const QString& text) {
  return narrow(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size())));
}

QColor bgrColor(std::uint32_t bgr) {
  // For 0xFAFAFF the low byte 0xFF is red, then 0xFA is green and 0xFA is blue.
  return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                static_cast<int>((bgr >> 16) & 0xFFu));
}

CoalescedDrain::CoalescedDrain(QObject* parent, std::function<void()> drain, int delayMs)
    : QObject(parent), m_drain(std::move(drain)) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(delayMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { m_drain(); });
}

void CoalescedDrain::notify() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The call is queued so the timer is touched only on its own thread; a running timer is
        // not restarted, so later notifications join the pending drain instead of postponing it.
        if (!m_timer.isActive()) m_timer.start();
      },
      Qt::QueuedConnection);
}

void CoalescedDrain::flush() {
  m_timer.stop();
  m_drain();
}

QtUiBridge::QtUiBridge(QWidget* window, std::function<void(const QString&)> tipSink)
    : QObject(window), m_window(window), m_tipSink(std::move(tipSink)) {}

void QtUiBridge::messageBox(std::string_view text, std::string_view title) {
  const QString qText = toQString(text);
  const QString qTitle = toQString(title);
  // On the window thread the box runs directly, because waiting here would block the very thread
  // that has to show it.
  if (QThread::currentThread() == thread()) {
    QMessageBox::information(m_window, qTitle, qText);
    return;
  }
  // Shared so the queued call can still write it after the worker has stopped waiting because of
  // closing.
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(m_mutex);
    if (m_closing) return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, qText, qTitle, done] {
        if (!closing()) QMessageBox::information(m_window, qTitle, qText);
        std::lock_guard lock(m_mutex);
        *done = true;
        m_dismissed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(m_mutex);
  m_dismissed.wait(lock, [&] { return *done || m_closing; });
}

void QtUiBridge::beginClosing() {
  std::lock_guard lock(m_mutex);
  m_closing = true;
  m_dismissed.notify_all();
}

bool QtUiBridge::closing() const {
  std::lock_guard lock(m_mutex);
  return m_closing;
}

void QtUiBridge::showTip(std::string_view text) {
  const QString qText = toQString(text);
  QMetaObject::invokeMethod(
      this,
      [this, qText] {
        if (m_tipSink) m_tipSink(qText);
      },
      Qt::QueuedConnection);
}

void QtUiBridge::openUrl(std::string_view url) {
  const std::string address(url);
  QMetaObject::invokeMethod(
      this, [address] { desktop::openUrl(address); }, Qt::QueuedConnection);
}

}  // namespace veltor
