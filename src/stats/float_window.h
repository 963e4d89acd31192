#pragma once

// TfrmWTM, the floating traffic window: a small borderless window above all others that shows
// today's IP and PV of one stored statistics site and refreshes them on a timer, on a worker so
// that it never waits on the network. It keeps its own copy of the site's record. Its context
// menu sets the interval, switches the site, hides the window, opens the statistics panel or
// refreshes at once.

#include "core/worker_group.h"
#include "shell/live.h"
#include "stats/stat_fetch.h"
#include "stats/stat_site.h"

#include <QWidget>

#include <atomic>
#include <filesystem>
#include <string>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QTimer;

namespace veltor {

// The top left corner that puts a window of WANTED's size as near WANTED as AVAILABLE allows,
// wholly inside it when it fits.
QPoint placeWithin(const QRect& wanted, const QRect& available);

class HttpClient;
class SecretStore;

class TfrmWTM final : public QWidget {
  Q_OBJECT

 public:
  TfrmWTM(HttpClient& http, StatEndpoints endpoints, std::filesystem::path folder,
          SecretStore& secrets, QWidget* parent = nullptr);
  ~TfrmWTM() override;
  Q_DISABLE_COPY_MOVE(TfrmWTM)

  static constexpr QSize kSize{170, 27};

  // At start: shown when StatMon/Run is true or Config.ini is missing.
  void FormCreate();
  // The place of the window's last show; false before the first.
  bool placed() const { return m_placed; }
  const std::string& siteName() const { return m_siteName; }
  const StatRecord& record() const { return m_record; }
  // The interval in minutes the timer runs at; 0 when it is off.
  int intervalMinutes() const;
  // Ends a running fetch now (the program goes) and waits for it.
  void shutdown();

  QLabel* Label1 = nullptr;
  QLabel* ipCount = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* pvCount = nullptr;
  QTimer* autoref = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QMenu* N3 = nullptr;  // the interval items
  QMenu* N2 = nullptr;  // the site items
  QAction* N4 = nullptr;
  QAction* N10 = nullptr;
  QAction* N1 = nullptr;
  QAction* N6 = nullptr;

 public slots:
  void SwitchFloatSite(const QString& name);
  void autorefTimer();
  void PopupMenu1Popup();
  void N11Click(int minutes);
  void N10Click();
  void N1Click();
  void N4Click();
  void pvCountDblClick();

 signals:
  // The window shows the site NAME now (the statistics panel selects it too).
  void siteSwitched(const QString& name);
  // The main window is to come back from the tray.
  void restoreRequested();
  // "查看详细": the statistics panel is to show and refresh its site.
  void detailsRequested();
  // "添加新网站": the statistics panel is to open its add box.
  void addRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void applyInterval(int minutes);
  QPoint defaultPlace() const;
  bool configExists() const;

  HttpClient& m_http;
  const StatEndpoints m_endpoints;
  const std::filesystem::path m_folder;
  StatSites m_sites;
  std::string m_siteName;
  StatRecord m_record;
  bool m_placed = false;
  QActionGroup* m_intervals = nullptr;
  QActionGroup* m_siteGroup = nullptr;
  // Results of older ticks that arrive after a newer one are dropped.
  std::atomic<unsigned> m_ticks{0};
  unsigned m_shownTick = 0;
  Mailbox m_mailbox;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

}  // namespace veltor
