#pragma once

// The boundary between the plain C++ logic and the Qt widgets: narrow text <-> QString, the
// 0x00BBGGRR colours of the program, the coalesced delivery of worker writes to the window
// thread, and the window's implementation of UiBridge.

#include "core/ui_bridge.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class QWidget;

namespace veltor {

QString toQString(std::string_view narrowText);
std::string fromQString(const QString& text);
// A colour given as 0x00BBGGRR (blue in the high byte, red in the low byte).
QColor bgrColor(std::uint32_t bgr);

// Puts REASON (narrow), why the value WIDGET shows is absent, in its tip; an empty REASON gives the
// widget its own tip back.
void showMissingReason(QWidget* widget, std::string_view reason);

// Runs DRAIN on the window thread shortly (~30 ms) after the first of any number of notify()
// calls from any thread; later notifications inside that window join the same drain.
class CoalescedDrain final : public QObject {
 public:
  CoalescedDrain(QObject* parent, std::function<void()> drain, int delayMs = 30);
  Q_DISABLE_COPY_MOVE(CoalescedDrain)

  // Thread-safe.
  void notify();
  // Drains now (tests and shutdown).
  void flush();

 private:
  QTimer m_timer;
  std::function<void()> m_drain;
};

// UiBridge for the window: message boxes on the window thread (a worker waits until dismissed,
// or until the window begins to close, so a close that joins workers never waits on a box),
// tips to the tip sink, addresses to the desktop.
class QtUiBridge final : public QObject, public UiBridge {
 public:
  QtUiBridge(QWidget* window, std::function<void(const QString&)> tipSink);
  Q_DISABLE_COPY_MOVE(QtUiBridge)

  void messageBox(std::string_view text, std::string_view title) override;
  void showTip(std::string_view text) override;
  void openUrl(std::string_view url) override;

  // From now on a worker's message box returns at once, and so do those it waits on.
  void beginClosing();
  bool closing() const;

 private:
  QWidget* m_window;
  std::function<void(const QString&)> m_tipSink;
  mutable std::mutex m_mutex;
  std::condition_variable m_dismissed;
  bool m_closing = false;
};

}  // namespace veltor
