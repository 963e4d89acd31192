#pragma once

// 服务状态: the health check of the service catalogue in the window. "检查" asks every lookup its
// known-answer query on a thread of the dialog's own (the same check as "veltor-cli services
// check"), shows how far it is, and fills one row per lookup; the row selected shows its details.

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace veltor {

class HttpClient;
class ServiceHosts;
struct CheckResult;

class ServiceStatusWindow final : public QDialog {
 public:
  ServiceStatusWindow(HttpClient& http, const ServiceHosts& hosts, QWidget* parent = nullptr);
  // Ends a running check (its requests are cut) and waits for its thread.
  ~ServiceStatusWindow() override;
  Q_DISABLE_COPY_MOVE(ServiceStatusWindow)

  // Starts the check of every lookup; false while one runs.
  bool startCheck();
  bool checking() const { return m_thread.joinable() && !m_finished; }
  // Told of each check that ran to its end, on the window's thread (the owner keeps it).
  void setFinished(std::function<void(const std::vector<CheckResult>&)> finished) {
    m_onFinished = std::move(finished);
  }

  QTableWidget* statusGrid = nullptr;
  QProgressBar* statusProgress = nullptr;
  QPlainTextEdit* statusDetail = nullptr;
  QPushButton* cmdStatusCheck = nullptr;
  QPushButton* cmdStatusClose = nullptr;

 private:
  void cmdStatusCheckClick();
  void showResults(std::shared_ptr<const std::vector<CheckResult>> results);
  void showDetail();
  void listLookups();

  HttpClient& m_http;
  const ServiceHosts& m_hosts;
  std::vector<std::string> m_names;
  std::shared_ptr<const std::vector<CheckResult>> m_results;
  std::function<void(const std::vector<CheckResult>&)> m_onFinished;
  std::atomic<bool> m_cancel{false};
  bool m_finished = true;
  std::thread m_thread;
};

}  // namespace veltor
