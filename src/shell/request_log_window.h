#pragma once

// The request log: the failed requests of the last runs, with time, domain, the whole reason,
// address and proxy, opened from the bottom bar. It follows the log while it is open.

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace veltor {

class RequestLog;

class RequestLogWindow final : public QDialog {
 public:
  RequestLogWindow(RequestLog& log, QWidget* parent = nullptr);

  // Reads the log again (the frame calls it when the log changed while the window is shown).
  void refresh();

  QTableWidget* logGrid = nullptr;
  QLabel* logTips = nullptr;
  QPushButton* cmdLogCopy = nullptr;
  QPushButton* cmdLogClear = nullptr;
  QPushButton* cmdLogClose = nullptr;

 private:
  void cmdLogCopyClick();
  void cmdLogClearClick();

  RequestLog& m_log;
};

}  // namespace veltor
