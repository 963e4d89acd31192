#pragma once

// 监控中心: the home of what Veltor watches over time. Five pages over Veltor.db and the program
// folder: the tracked figures (the default site and keyword groups) with their latest value, move
// and small line of their last runs, each opening its trend chart; the tracked domains' expiry
// dates, the nearest first; the alerts, new ones marked
// until seen; the scheduled checks with their next and last run; the services' last health check
// and the services waiting for verification. The changes view and the alert rules open from here.

#include "monitor/monitor_state.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace veltor {

class AlertRulesDialog;
class ChangesWindow;
class HttpClient;
class Navigator;
class RunStore;
class SchedulePane;
class ServiceHosts;
class ServiceStatusWindow;
class TrendWindow;

// The tracked figures as a grid: one row per figure of a subject.
class TrackedFigureModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Site, Keyword, Figure, Latest, MoveColumn, Recent, Time, ColumnCount };

  using QAbstractTableModel::QAbstractTableModel;
  void setFigures(std::vector<monitor::TrackedFigure> figures);
  const monitor::TrackedFigure& figure(int row) const { return m_figures.at(row); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<monitor::TrackedFigure> m_figures;
};

class MonitorPanel final : public QWidget {
  Q_OBJECT

 public:
  // FOLDER is the program folder (Veltor.db, ServiceCheck.txt, Config.ini's groups); CLI the
  // veltor-cli that keeps the schedules.
  MonitorPanel(HttpClient& http, const ServiceHosts& hosts, std::filesystem::path folder,
               Navigator& navigator, QString cli, QWidget* parent = nullptr);
  ~MonitorPanel() override;
  Q_DISABLE_COPY_MOVE(MonitorPanel)

  // The store the window records into (LOCATION; STORE, when there is one, tells whether a
  // server answers). Without it the panel reads Veltor.db in FOLDER.
  void setStore(StoreLocation location, const RunStore* store);
  // What is tracked, and the groups' names for the heading (UTF-8).
  void setTracked(monitor::Tracked tracked, const QString& siteGroup, const QString& keywordGroup);
  // The newest alert the user has seen (Config.ini keeps it).
  void setSeenAlert(std::int64_t id);
  std::int64_t seenAlert() const { return m_seenAlert; }
  int unseenAlerts() const { return m_unseen; }

  // Reads everything again: figures, alerts, schedules, the last check.
  void refresh();
  // The panel is in front: the alerts listed count as seen (they stay marked until the next
  // refresh), and what is shown is read again.
  void shown();
  // Looks whether a run or an alert came since the last read, and reads again when one did.
  void poll();
  // Opens the trend chart of the figure of ROW.
  TrendWindow* openTrend(int row);
  // NOW gives the seconds since the epoch the expiry list counts days from (tests).
  void setClock(std::function<std::int64_t()> now) { m_now = std::move(now); }

  QLabel* monSummary = nullptr;
  QTabWidget* monTabs = nullptr;
  QTableView* monFigures = nullptr;
  QTableWidget* monExpiries = nullptr;
  QTableWidget* monAlerts = nullptr;
  SchedulePane* monSchedules = nullptr;
  QTableWidget* monChecks = nullptr;
  QLabel* monCheckTime = nullptr;
  QPushButton* cmdMonCheck = nullptr;
  QTableWidget* monWaiting = nullptr;
  QPushButton* cmdMonChanges = nullptr;
  QPushButton* cmdMonRules = nullptr;
  TrackedFigureModel* figures() const { return m_figures; }
  ServiceStatusWindow* serviceStatusWindow() const { return m_statusWindow; }
  ChangesWindow* changesWindow() const { return m_changesWindow; }
  AlertRulesDialog* alertRulesDialog() const { return m_rulesWindow; }

 signals:
  // The number of alerts not seen yet changed.
  void unseenChanged(int unseen);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void readFigures();
  void readExpiries();
  void readAlerts();
  void readChecks();
  void showWaiting();
  void cmdMonCheckClick();
  void cmdMonChangesClick();
  void cmdMonRulesClick();
  void alertsSeen();
  QStringList scheduleStatus(const QString& name, const QString& when);
  const StoreLocation& database() const { return m_database; }
  std::unique_ptr<RunDatabase> openDatabase() const;

  HttpClient& m_http;
  const ServiceHosts& m_hosts;
  const std::filesystem::path m_folder;
  StoreLocation m_database;
  const RunStore* m_store = nullptr;
  Navigator& m_navigator;
  monitor::Tracked m_tracked;
  QString m_siteGroup;
  QString m_keywordGroup;
  TrackedFigureModel* m_figures = nullptr;
  std::vector<Alert> m_alerts;
  std::function<std::int64_t()> m_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  std::int64_t m_seenAlert = 0;
  int m_unseen = 0;
  // What the last read found newest, so a poll reads again only after a change.
  std::optional<std::int64_t> m_latestRun;
  std::int64_t m_latestAlert = -1;
  QTimer* m_waitingPoll = nullptr;
  // Made at their first use, children of the panel.
  ServiceStatusWindow* m_statusWindow = nullptr;
  ChangesWindow* m_changesWindow = nullptr;
  AlertRulesDialog* m_rulesWindow = nullptr;
};

}  // namespace veltor
