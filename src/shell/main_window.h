#pragma once

// TfrmMain, the frame every feature lives in: the header band, the column of navigation buttons,
// the thirteen stacked feature panels, the bottom bar with the tip label, the progress line and
// its links, the toolbox web view and the banners. It owns the program-wide state (version text,
// maker pages, service hosts, CurrentDomain, the result grid window and the copy dialog) and runs
// the start and close steps of the configuration store. It knows no feature: the features it is
// given fill its panels through the Feature interface.

#include "config/app_version.h"
#include "config/config_store.h"
#include "core/current_domain.h"
#include "core/worker_group.h"
#include "platform/secret_store.h"
#include "services/pacing.h"
#include "services/proxy_settings.h"
#include "services/service_hosts.h"
#include "shell/feature.h"
#include "shell/verification_window.h"
#include "store/alerts.h"
#include "store/run_store.h"

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace veltor {

class HttpClient;
class LinkLabel;
class RequestLogWindow;
class DesktopNotifier;

class LiveLink;
class QtPrompter;
class QtUiBridge;
class TfrmClose;
class TfrmExport;
class TfrmGrid;
class TfrmConfig;
class TrayIcon;
class WebView;

// Makes the features of the program, in the order of their list, for the frame.
using FeatureFactory = std::function<std::vector<std::unique_ptr<Feature>>(FeatureContext&)>;

class TfrmMain final : public QWidget, private Navigator, private ProgressDisplay {
  Q_OBJECT

 public:
  // FOLDER is the program folder, decided once at start; VERSION the AppVersion text; FEATURES
  // makes the features whose panels fill the frame. SECRETS is the desktop's secret store; none
  // (the tests) keeps every secret in the program folder's files.
  // HOSTS: the service hosts the features declare (app::hostKeys()), beside the built-in ones.
  TfrmMain(HttpClient& http, std::filesystem::path folder, std::string version,
           const FeatureFactory& features = {}, QWidget* parent = nullptr,
           SecretStore* secrets = nullptr, HostKeys hosts = {});
  ~TfrmMain() override;
  Q_DISABLE_COPY_MOVE(TfrmMain)

  // The numbered navigation buttons and panels the frame always has (NavBtn1…, KPanel1…); a
  // feature may add panels numbered beyond them.
  static constexpr int kNavButtonCount = 13;

  const std::string& version() const { return m_version; }
  const MakerPages& makerPages() const { return m_maker; }
  const std::string& makerHomeAddress() const { return m_makerHome; }
  bool toolboxLoaded() const { return m_toolboxLoaded; }
  // The update check's banner page has been looked at.
  bool bannerChecked() const { return m_bannerChecked; }

  // The feature of type F, or nullptr.
  template <typename F>
  F* feature() const {
    for (const auto& feature : m_features) {
      if (auto* found = dynamic_cast<F*>(feature.get())) return found;
    }
    return nullptr;
  }
  // The result grid window and the copy dialog that the features fill.
  TfrmGrid& frmGrid() { return *m_frmGrid; }
  TfrmExport& frmExport() { return *m_frmExport; }
  UiBridge& ui();
  // The progress line of the bottom bar.
  QLabel* progressLine() const { return m_progressLine; }
  // The settings dialog, which settingsRequested opens.
  TfrmConfig* frmConfig() const { return m_frmConfig; }
  // The tray icon with its menu, and the close prompt.
  TrayIcon* tray() const { return m_tray; }
  TfrmClose* frmClose() const { return m_frmClose; }
  // The request log window, once the bottom bar's link opened it.
  RequestLogWindow* requestLogWindow() const { return m_requestLogWindow; }
  DesktopNotifier* notifier() const { return m_notifier; }
  // The window of a verification page, while the bottom bar's button has it open.
  VerificationWindow* verificationWindow() const { return m_verificationWindow; }

  // NavBtn1 … NavBtn13 and KPanel1 … KPanel13 by number.
  LinkLabel* navButton(int number) const;
  QWidget* panel(int number) const;
  QWidget* frontPanel() const;

  void ShowTip(std::string_view message);
  // Says in the tip when the program's files beside the executable in EXEFOLDER are not the ones
  // in use (the program folder is another), naming the folder in use.
  void tellFilesBesideNotUsed(const std::filesystem::path& exeFolder);
  void SwitchPanel(QLabel* button);
  void ClearDefaultButtons();
  // Reads Config.ini into every panel. While the window is open, the panels' own settings (what
  // the save at close writes) are written first, so a re-read never undoes what the user set.
  void LoadSettings();
  // The save at close; false when the write was refused (the error box was shown).
  bool FormClose();

 public slots:
  void NavBtn1Click();
  void NavBtn2Click();
  void NavBtn3Click();
  void NavBtn4Click();
  void NavBtn5Click();
  void NavBtn6Click();
  void NavBtn7Click();
  void NavBtn8Click();
  void NavBtn9Click();
  void NavBtn10Click();
  void NavBtn11Click();
  void NavBtn12Click();
  void NavBtn13Click();
  void sysRemClick();
  void cmdSetupClick();
  void cmdslConfigClick();
  void cmdAboutClick();
  void cmdUpdateClick();
  void cmdFeedbackClick();
  void banFootClick();
  // Opens the request log (the failed requests of the latest runs).
  void cmdReqLogClick();
  // Alerts a run raised (on the window thread): a desktop notification each, at most a few. An
  // alert already shown (a kept one with an id not above the newest shown) is not shown again.
  void showAlerts(std::vector<Alert> alerts);
  // Shows the alerts other processes (a scheduled veltor-cli) kept since the last look; the
  // first look only notes where the database stands. Called on a timer while the window is
  // open.
  void pollAlerts();
  // Opens the verification page of the first host that waits for one.
  void cmdVerifyClick();
  // Gives up the verification page of every host that waits for one.
  void cmdGiveUpAllClick();
  // Opens the verification page of ORIGIN; the open window is brought to the front instead.
  void openVerification(const std::string& origin) override;
  // The window's system commands: minimise (0xF020) hides to the tray, close (0xF060) asks or
  // does what was remembered; other commands do nothing here.
  void SystemCommandHandler(int command);

 signals:
  // The settings dialog is asked to show itself on PAGE.
  void settingsRequested(ConfigPage page);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildHeader();
  void buildNavigation();
  LinkLabel* addNavButton(int number);
  // Captions and places of the navigation buttons from the rows of the features' panels: the
  // column that holds them.
  QVBoxLayout* layOutNavigation();
  void buildPanels(const FeatureFactory& features);
  void buildBottomBar();
  void layOutBottomBar(const std::array<QWidget*, 3>& lines);
  // The window's layout: the header, the navigation column NAVIGATION beside the panels, the
  // bottom bar.
  void layOutFrame(QVBoxLayout* navigation);
  void buildBanners();
  // The toolbox's web view, created the first time the panel shows a page.
  WebView* toolBox();
  // The top banner's web view, created when the update check brings it content.
  void FormCreate();
  void FormShow();

  void navigate(int button);
  // Navigator
  void showPanel(int number) override;
  void openSettings(ConfigPage page) override;
  void loadSettings() override;
  void restoreWindow() override;
  void setNavigationCaption(int button, const QString& caption) override;
  // Hides the window into the tray, or minimises it where the desktop has no tray.
  void hideToTray();
  // ProgressDisplay
  void watch(Progress& progress, const QString& title) override;
  void showRunHint(const QString& text) override;
  void NavBtnHover(QLabel* button);
  void cmdSetupMouseEnter(QLabel* label);
  void bgBottomMouseDown();
  void showInToolBox(const std::string& address);
  void banTopDocumentComplete(const QString& bodyHtml);
  void showWriteError(const WriteRefused& refused);
  void applyRequestLog();
  // The hosts held for their verification pages: the bottom bar's notice and the progress line.
  void applyVerification();
  void showProgressLine();
  QPushButton* findButton(const char* name) const;

  HttpClient& m_http;
  NoSecretStore m_noSecrets;
  SecretStore& m_secrets;
  const std::filesystem::path m_folder;
  const std::string m_version;
  ConfigStore m_config;
  const ServiceHosts m_hosts;
  bool m_serviceProblemsShown = false;
  PacingSettings m_pacing;
  // The [Proxy] entries not taken, said with the other refused settings at start.
  std::vector<std::string> m_proxyProblems;
  const MakerPages m_maker;
  const std::string m_makerHome;
  bool m_toolboxLoaded = false;
  bool m_bannerRequested = false;
  bool m_bannerChecked = false;

  // What LoadSettings read last; keys no panel owns go back unchanged at close.
  LoadedSettings m_loaded;
  // Set once the panels took their first settings: later LoadSettings save their state first.
  bool m_settingsApplied = false;
  QtUiBridge* m_ui = nullptr;
  CurrentDomain m_currentDomain;
  // Before the features: their runs end before the database closes.
  std::unique_ptr<RunStore> m_store;
  std::unique_ptr<FeatureContext> m_context;
  std::vector<std::unique_ptr<Feature>> m_features;
  // What each panel number holds: its feature (none for the toolbox and the panels no feature
  // fills) and the button Enter presses on it.
  struct PanelSlot {
    Feature* feature = nullptr;
    const char* defaultButton = nullptr;
  };
  std::map<int, PanelSlot> m_slots;
  // The rows of the navigation column, each with the panel it shows; from top to bottom once laid
  // out.
  struct NavRow {
    NavigationRow row;
    int panel = 0;
  };
  std::vector<NavRow> m_navigation;
  // The keys the save at close writes, the frame's and the features', in their order.
  std::vector<const ConfigEntry*> m_saveOrder;
  LiveLink* m_progressLink = nullptr;
  QLabel* m_progressLine = nullptr;
  // The progress line's text as its run gave it, and what it adds while requests wait for a
  // verification page.
  QString m_progressText;
  QString m_waitingText;
  // What a run without progress says in the line (how it is stopped).
  QString m_hintText;
  LiveLink* m_verificationLink = nullptr;
  QPointer<VerificationWindow> m_verificationWindow;
  TfrmGrid* m_frmGrid = nullptr;
  TfrmExport* m_frmExport = nullptr;
  std::unique_ptr<QtPrompter> m_prompter;
  TfrmConfig* m_frmConfig = nullptr;
  TrayIcon* m_tray = nullptr;
  TfrmClose* m_frmClose = nullptr;
  LiveLink* m_requestLogLink = nullptr;
  RequestLogWindow* m_requestLogWindow = nullptr;
  // The newest alert shown or passed over; none before the first look at the database.
  std::optional<std::int64_t> m_alertMark;
  DesktopNotifier* m_notifier = nullptr;

  QWidget* bgTop = nullptr;
  QWidget* bgTopo = nullptr;
  QLabel* logo = nullptr;
  QWidget* BdLeft = nullptr;
  QWidget* BdBottom = nullptr;
  std::map<int, LinkLabel*> m_navButtons;
  QStackedWidget* m_panels = nullptr;
  std::map<int, QWidget*> m_panelByNumber;
  WebView* ToolBox = nullptr;
  QWidget* banTopb = nullptr;
  QWidget* banBtmb = nullptr;
  QWidget* bgBottom = nullptr;
  LinkLabel* sysRem = nullptr;
  LinkLabel* banFoot = nullptr;
  QLabel* cmdSetupImg = nullptr;
  LinkLabel* cmdSetup = nullptr;
  LinkLabel* cmdFeedback = nullptr;
  LinkLabel* cmdUpdate = nullptr;
  LinkLabel* cmdAbout = nullptr;
  LinkLabel* cmdReqLog = nullptr;
  QWidget* verifyBar = nullptr;
  QLabel* verifyText = nullptr;
  QPushButton* cmdVerify = nullptr;
  QPushButton* cmdGiveUpAll = nullptr;

  // The update check's request; last member, so it is stopped and joined first.
  WorkerGroup m_checks;
};

}  // namespace veltor
