#pragma once

// TfrmConfig "Veltor设置": the modeless settings dialog with its four pages (site groups, site
// query options, keyword groups, about). It edits in-memory copies that FormShow reads from
// Config.ini each time it is shown, writes them only on "确认" and then lets the main window
// take them over through its LoadSettings. The group rules live in settings_groups.h; the
// automatic keyword fetch runs on a worker thread the dialog owns.

#include "core/worker_group.h"
#include "platform/secret_store.h"
#include "services/proxy_settings.h"
#include "services/service_hosts.h"
#include "shell/live.h"
#include "shell/settings_groups.h"
#include "shell/settings_page.h"

#include <QDialog>
#include <QIcon>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;

namespace veltor {

class ApiKeysPane;
class StorePane;
class HttpClient;
class LinkLabel;
class Prompter;
class SecretStore;
class UiBridge;

// The members that hold the widgets both group pages of the settings (the sites', the keywords')
// have.
struct GroupPageParts {
  QComboBox*& pick;  // the default group
  QListWidget*& list;
  LinkLabel*& add;
  LinkLabel*& del;
  LinkLabel*& edit;
};

class TfrmConfig final : public QDialog {
  Q_OBJECT

 public:
  struct AboutLink {
    QString caption;
    std::string address;  // narrow
  };

  struct Context {
    HttpClient& http;
    // The program folder, which holds Config.ini.
    std::filesystem::path folder;
    Prompter& prompter;
    // Opens the about page's links in the default browser.
    UiBridge& ui;
    // The maker's two web sites; the second is the home page address of the main window.
    AboutLink aboutLink1;
    AboutLink aboutLink2;
    // The program icon shown on the about page.
    QIcon icon;
    // The main window's LoadSettings, run after a save has closed the dialog.
    std::function<void()> loadSettings;
    // The desktop's secret store, where the proxy passwords go; none keeps them scrambled in
    // Config.ini.
    SecretStore* secrets = nullptr;
    // The features' own service hosts, beside the built-in ones (the pacing table's rows, the
    // proxies' host keys).
    HostKeys hosts{};
    // The catalogue in use and the services' API keys, for the "API 密钥" tab; without them the
    // tab lists nothing.
    std::shared_ptr<const Catalogue> catalogue = {};
    std::shared_ptr<ApiKeys> apiKeys = {};
  };

  // OWNER is the main window: the dialog stays above it and owns the keyword fetch's message.
  // When Config.ini does not exist yet, the dialog shows itself at once (FormCreate).
  TfrmConfig(Context context, QWidget* owner = nullptr);
  ~TfrmConfig() override;
  Q_DISABLE_COPY_MOVE(TfrmConfig)

  // Shows the dialog (FormShow when it was hidden) and brings PAGE to the front; a closed dialog
  // opens on its first page anyway, so Sites leaves an open dialog on the page it shows.
  void openOn(ConfigPage page);

  // True while the automatic keyword fetch is out.
  bool keywordFetchRunning() const { return m_fetching; }

  std::array<QLabel*, 4> topButtons{};  // TopBtn1, TopBtn2, TopBtn3, TopBtnAbout
  QStackedWidget* pages = nullptr;

  // 我的网站
  QComboBox* DomainCatDe = nullptr;
  QListWidget* DomainCat = nullptr;
  QPlainTextEdit* DomainList = nullptr;
  LinkLabel* DomainCatAdd = nullptr;
  LinkLabel* DomainCatDel = nullptr;
  LinkLabel* DomainCatEdt = nullptr;
  // 综合查询, in the order of the Se_ keys
  std::array<QCheckBox*, 8> engineBoxes{};
  QLineEdit* slBatSpeed = nullptr;
  // Ticked: the close box asks what to do (unticking is the prompt's "不再提醒").
  QCheckBox* isCloseAsk = nullptr;
  // 关键词
  QComboBox* KeywordCatDe = nullptr;
  QListWidget* KeywordCat = nullptr;
  QPlainTextEdit* Keyword1 = nullptr;
  QPlainTextEdit* Keyword2 = nullptr;
  LinkLabel* KeywordCatAdd = nullptr;
  LinkLabel* KeywordCatDel = nullptr;
  LinkLabel* KeywordCatEdt = nullptr;
  LinkLabel* KeywordReedName = nullptr;
  LinkLabel* KeywordReedKey = nullptr;
  // 关 于
  LinkLabel* aboutLink1 = nullptr;
  LinkLabel* aboutLink2 = nullptr;
  // 网络: reached by the link in the bottom band, as the four tabs fill the top one. One row per
  // service host: requests at once, interval (ms), spread (%), requests a day.
  LinkLabel* NetLink = nullptr;
  QTabWidget* NetTabs = nullptr;
  QTableWidget* PacingTable = nullptr;
  // The proxies ([Proxy]): one address per line, shown without password; how the hosts use them;
  // the host keys they apply to (empty: every service host).
  QPlainTextEdit* ProxyList = nullptr;
  QComboBox* ProxyUseBox = nullptr;
  QLineEdit* ProxyServices = nullptr;
  QLabel* ProxyPasswordNote = nullptr;
  // The services' API keys, set and cleared at once (api_keys_pane.h).
  ApiKeysPane* ApiKeysTab = nullptr;
  StorePane* StoreTab = nullptr;

  QPushButton* cmdSave = nullptr;
  QPushButton* cmdCancel = nullptr;

 public slots:
  void TopBtn1Click();
  void TopBtn2Click();
  void TopBtn3Click();
  void TopBtnAboutClick();
  void NetLinkClick();
  void DomainCatClick();
  void DomainCatDeSelect(int index);
  void DomainCatAddClick();
  void DomainCatDelClick();
  void DomainCatEdtClick();
  void KeywordCatClick();
  void KeywordCatAddClick();
  void KeywordCatDelClick();
  void KeywordCatEdtClick();
  void KeywordReedNameClick();
  void cmdkwpwClick();
  void cmdSaveClick();
  void cmdCancelClick();
  void aboutLink1Click();
  void aboutLink2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing (the buttons, the close box, Escape) ends here.
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildTabs();
  void buildSitesPage(QWidget* page);
  void buildSiteQueryPage(QWidget* page);
  void buildKeywordsPage(QWidget* page);
  // The group list's choice and the three links of a group page, to their handlers.
  void connectGroupPage(const GroupPageParts& parts, void (TfrmConfig::*click)(),
                        void (TfrmConfig::*add)(), void (TfrmConfig::*del)(),
                        void (TfrmConfig::*edit)());
  void buildAboutPage(QWidget* page);
  void buildNetworkPage(QWidget* page);
  // The [Pacing] section into the table; the rows changed since (host key to value, empty to
  // remove), or nullopt with a message on the network page when a row is not four numbers; and
  // those changes written.
  void showPacing();
  std::optional<std::map<std::string, std::string>> pacingChanges();
  bool savePacing(const std::map<std::string, std::string>& changed);
  // The [Proxy] section into the proxy part; the settings typed there when they differ from what
  // was shown (nullopt in PROXIES: unchanged), false with a message when an entry is refused; and
  // those settings written.
  void showProxies();
  bool proxyChanges(std::optional<ProxySettings>* proxies);
  bool saveProxies(const std::optional<ProxySettings>& proxies);
  void buildButtons();

  void FormShow();
  void FormClose();
  void switchTab(int index);
  // Returns false (the key is dropped) for anything but a digit, "." and backspace.
  bool slBatSpeedKeyPress(const QKeyEvent& event) const;

  // The list box and default-group list of one group list, from the model, without firing their
  // handlers.
  // One group page's list, controls and texts, for the handlers both pages share.
  struct GroupPage {
    GroupList& groups;
    QListWidget* list;
    QComboBox* defaults;
    const char* addTitle;
    const char* editTitle;
    const char* deletePrompt;
    std::function<std::string()> shown;
    std::function<void(const std::string&)> show;
  };
  GroupPage sitePage();
  GroupPage keywordPage();
  void addGroup(const GroupPage& page);
  void renameGroup(const GroupPage& page);
  void deleteGroup(const GroupPage& page);

  void refreshGroupWidgets(const GroupList& groups, QListWidget* list, QComboBox* defaults);
  std::string shownSiteValue() const;
  std::string shownKeywordValue() const;
  void showSiteValue(const std::string& value);
  void showKeywordValue(const std::string& value);
  void keywordFetchDone(unsigned session, const std::optional<std::vector<std::string>>& keywords);
  void cancelKeywordFetch();
  QWidget* messageOwner();

  HttpClient& m_http;
  std::shared_ptr<const Catalogue> m_catalogue;
  std::shared_ptr<ApiKeys> m_apiKeys;
  IniFile m_ini;
  std::vector<HostKey> m_hosts;
  Prompter& m_prompter;
  UiBridge& m_ui;
  const AboutLink m_aboutLink1;
  const AboutLink m_aboutLink2;
  std::function<void()> m_loadSettings;

  DialogSettings m_settings;
  // The [Pacing] values as shown, by host key: a row left as shown is not rewritten, so a value
  // the table cannot show (a malformed one) stays as the user wrote it.
  std::map<std::string, std::string> m_pacingShown;
  // The proxy part as shown: unchanged, it is not written back.
  QString m_proxyListShown;
  int m_proxyUseShown = 0;
  QString m_proxyServicesShown;
  NoSecretStore m_noSecrets;
  SecretStore& m_secrets;
  // Set while the widgets are filled from the model, so their change signals are not clicks.
  bool m_syncing = false;

  // The cancel flag of the last fetch: each fetch has its own, so a cancelled one may wind down
  // while the next runs.
  std::shared_ptr<std::atomic<bool>> m_fetchCancel;
  bool m_fetching = false;
  // Counts the closings: a fetch result from an earlier showing of the dialog is dropped.
  unsigned m_session = 0;
  Mailbox m_mailbox;
  // Last, so that it is joined first.
  WorkerGroup m_fetchWorkers;
};

}  // namespace veltor
