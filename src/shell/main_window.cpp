#include "shell/main_window.h"

#include "core/progress.h"
#include "platform/charset.h"
#include "platform/desktop.h"
#include "platform/http_client.h"
#include "platform/program_folder.h"
#include "platform/request_log.h"
#include "platform/verification_gate.h"
#include "services/service_hosts.h"
#include "services/verification_words.h"
#include "shell/artwork.h"
#include "shell/close_prompt.h"
#include "shell/design_layout.h"
#include "shell/desktop_notifier.h"
#include "shell/domain_mirror.h"
#include "shell/export_dialog.h"
#include "shell/fonts.h"
#include "shell/grid_window.h"
#include "shell/live.h"
#include "shell/palette.h"
#include "shell/prompter.h"
#include "shell/qt_bridge.h"
#include "shell/request_log_window.h"
#include "shell/settings_dialog.h"
#include "shell/tray.h"
#include "shell/verification_window.h"
#include "shell/web_view.h"
#include "shell/widgets.h"
#include "store/alerts.h"
#include "store/run_database.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace veltor {
namespace {

// The window's width of the design, at the default font (its height, 478, is the header's,
// the panels' column's and the bottom bar's).
constexpr int kClientWidth = 832;
// Where the header band and its line end, the navigation column and the panels begin.
constexpr int kHeaderHeight = 82;
constexpr QSize kPanelSize(659, 337);

constexpr std::uint32_t kNavText = 4539717;    // 0x454545
constexpr std::uint32_t kNavHover = 16115393;  // 0xF5E6C1
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kHeaderBand = 16706758;  // 0xFEECC6
constexpr std::uint32_t kHeaderLine = 15250999;  // 0xE8B637
constexpr std::uint32_t kDivider = 14869218;     // 0xE2E2E2
constexpr std::uint32_t kLinkText = 13799464;    // 0xD29028
constexpr std::uint32_t kFailedText = 0x0000CC;  // dark red
constexpr std::uint32_t kGreen = 0x008000;
constexpr std::uint32_t kFootText = 3618615;

// The frame's own panel: the toolbox, a web view of the maker's pages, at the column's foot.
constexpr int kToolboxPanel = 6;
constexpr NavigationRow kToolboxRow{.button = 6, .caption = "常用工具箱", .top = 414};

QString latin(const char* name) { return QString::fromLatin1(name); }

QWidget* filledRect(QWidget* parent, const char* name, std::uint32_t colour) {
  auto* rect = new QWidget(parent);
  rect->setObjectName(latin(name));
  setBackground(rect, colour);
  return rect;
}

// A grid whose one cell holds layers laid over each other.
QGridLayout* newLayers() {
  auto* layers = new QGridLayout;
  layers->setContentsMargins(0, 0, 0, 0);
  layers->setSpacing(0);
  return layers;
}

// A layer of LAYERS: a row over the whole cell.
QHBoxLayout* addLayerRow(QGridLayout* layers) {
  QHBoxLayout* row = newRow();
  layers->addLayout(row, 0, 0);
  return row;
}

// HOSTS with the program folder's API keys, which the lookups made from them ask for.
ServiceHosts withApiKeys(ServiceHosts hosts, const std::filesystem::path& folder,
                         SecretStore& secrets) {
  hosts.useApiKeys(std::make_shared<ApiKeys>(folder, secrets));
  return hosts;
}

bool hasBackground(const QWidget* widget, std::uint32_t colour) {
  return widget->palette().color(QPalette::Window) == bgrColor(colour);
}

}  // namespace

TfrmMain::TfrmMain(HttpClient& http, std::filesystem::path folder, std::string version,
                   const FeatureFactory& features, QWidget* parent, SecretStore* secrets,
                   HostKeys hosts)
    : QWidget(parent),
      m_http(http),
      m_secrets(secrets ? *secrets : m_noSecrets),
      m_folder(std::move(folder)),
      m_version(std::move(version)),
      m_config(m_folder, m_version),
      m_hosts(withApiKeys(ServiceHosts::loadKeepingPages(m_folder / "Services.ini", hosts),
                          m_folder, m_secrets)),
      m_maker(m_hosts.base("Maker"), m_version),
      m_makerHome(m_maker.homePage()) {
  setObjectName(QStringLiteral("frmMain"));
  installFontSubstitutes();
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setBackground(this, palette::kWindow);
  setFont(uiFont(u8("宋体"), 12));
  // The program's mark; a bare windowIcon() here would be QWidget's own, still empty.
  setWindowIcon(veltor::windowIcon());

  m_ui = new QtUiBridge(this, [this](const QString& text) {
    sysRem->setText(text);
    sysRem->show();
  });

  buildHeader();
  buildNavigation();
  buildBottomBar();
  buildPanels(features);
  QVBoxLayout* navigation = layOutNavigation();
  buildBanners();
  layOutFrame(navigation);
  FormCreate();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    layout()->activate();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }

  // The settings dialog comes after the window, as at program start; its save hands the new
  // settings back through LoadSettings.
  m_prompter = std::make_unique<QtPrompter>();
  m_frmConfig = new TfrmConfig({m_http,
                                m_folder,
                                *m_prompter,
                                *m_ui,
                                {u8("Veltor在线工具箱"), m_maker.toolbox()},
                                {u8("Veltor官方网站"), m_makerHome},
                                windowIcon(),
                                [this] { LoadSettings(); },
                                &m_secrets,
                                m_hosts.declared(),
                                m_hosts.sharedCatalogue(),
                                m_hosts.apiKeys()},
                               this);
  connect(this, &TfrmMain::settingsRequested, m_frmConfig,
          [this](ConfigPage page) { m_frmConfig->openOn(page); });

  m_tray = new TrayIcon(static_cast<Navigator&>(*this), m_folder, m_version, this);
  for (const auto& feature : m_features) {
    if (QWidget* floating = feature->floatingWindow()) m_tray->setFloatingWindow(floating);
  }
  connect(m_tray, &TrayIcon::settingsRequested, this, &TfrmMain::cmdSetupClick);
  connect(m_tray, &TrayIcon::aboutRequested, this, &TfrmMain::cmdAboutClick);
  connect(m_tray, &TrayIcon::exitRequested, this, &QWidget::close);
  m_frmClose = new TfrmClose(m_folder, this);
  connect(m_frmClose, &TfrmClose::hideChosen, this, &TfrmMain::hideToTray);
  connect(m_frmClose, &TfrmClose::exitChosen, this, &QWidget::close, Qt::QueuedConnection);
}

TfrmMain::~TfrmMain() {
  // A worker waiting on a message box returns at once; then every worker ends before any widget
  // goes, and the panels go before the features whose stores they show.
  m_ui->beginClosing();
  for (const auto& feature : m_features) feature->shutdown();
  // Every run has ended: nothing is left to hold, and the client outlives the window.
  m_http.verificationGate().setNotifier(nullptr);
  m_http.verificationGate().setEnabled(false);
  delete m_panels;
  m_panels = nullptr;
  delete m_progressLink;
  m_progressLink = nullptr;
  m_features.clear();
}

UiBridge& TfrmMain::ui() { return *m_ui; }

void TfrmMain::buildHeader() {
  bgTop = filledRect(this, "bgTop", kHeaderBand);
  bgTopo = filledRect(this, "bgTopo", kHeaderLine);
  logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("logo"));
  logo->setPixmap(logoPixmap(devicePixelRatioF()));
  bgTop->installEventFilter(this);
  logo->installEventFilter(this);

  BdLeft = filledRect(this, "BdLeft", kDivider);
}

void TfrmMain::layOutFrame(QVBoxLayout* navigation) {
  QVBoxLayout* frame = newColumn();
  setLayout(frame);
  // The window is as large as its parts ask, the design's size at the default font, and not
  // resized by the user.
  frame->setSizeConstraint(QLayout::SetFixedSize);

  // The header band, the logo and the collapsed top banner over it, and its line.
  QHBoxLayout* header = addRow(overBand(frame, bgTop, {kClientWidth, 80}, Qt::Horizontal));
  header->addSpacing(25);
  addDesignedAt(header, logo, {178, 58}, 12);
  header->addSpacing(15);
  addDesignedAt(header, banTopb, {588, 0}, 6);
  header->addStretch();
  addDesigned(frame, bgTopo, {kClientWidth, 2}, Qt::Horizontal);

  // The navigation column, its divider and the panels, down to the bottom bar.
  QHBoxLayout* middle = addRow(frame);
  middle->addSpacing(16);
  middle->addLayout(navigation);
  middle->addSpacing(6);
  QVBoxLayout* divider = addColumn(middle);
  divider->addSpacing(8);
  // Its last pixel lies under the bottom bar.
  addDesigned(divider, BdLeft, {1, 360}, Qt::Vertical)->setOverhang({0, 0, 0, 1});
  middle->addSpacing(20);
  QVBoxLayout* panels = addColumn(middle);
  panels->addSpacing(13);
  addDesigned(panels, m_panels, kPanelSize)->setFollowsLayout(true);
  panels->addSpacing(17);
  panels->addStretch();
  middle->addSpacing(18);
  middle->addStretch();

  // The bottom bar, with the divider it covers and the collapsed bottom banner.
  QGridLayout* foot = newLayers();
  frame->addLayout(foot);
  auto* bar = new DesignItem(bgBottom, {kClientWidth, 29}, Qt::Horizontal);
  bar->setFollowsLayout(true);
  foot->addItem(bar, 0, 0);
  QVBoxLayout* under = newColumn();
  foot->addLayout(under, 0, 0);
  under->addSpacing(1);
  addMarginedRow(under, BdBottom, {802, 1}, Qt::Horizontal, 16, 14);
  under->addSpacing(2);
  QHBoxLayout* banner = addRow(under);
  banner->addSpacing(25);
  addDesigned(banner, banBtmb, {784, 0});
  banner->addStretch();
  under->addStretch();
}

void TfrmMain::buildNavigation() {
  // The numbered buttons are there from the start; the features' rows give them their captions
  // and places once the features are made (layOutNavigation).
  for (int number = 1; number <= kNavButtonCount; ++number) addNavButton(number);
  connect(navButton(1), &LinkLabel::clicked, this, &TfrmMain::NavBtn1Click);
  connect(navButton(2), &LinkLabel::clicked, this, &TfrmMain::NavBtn2Click);
  connect(navButton(3), &LinkLabel::clicked, this, &TfrmMain::NavBtn3Click);
  connect(navButton(4), &LinkLabel::clicked, this, &TfrmMain::NavBtn4Click);
  connect(navButton(5), &LinkLabel::clicked, this, &TfrmMain::NavBtn5Click);
  connect(navButton(6), &LinkLabel::clicked, this, &TfrmMain::NavBtn6Click);
  connect(navButton(7), &LinkLabel::clicked, this, &TfrmMain::NavBtn7Click);
  connect(navButton(8), &LinkLabel::clicked, this, &TfrmMain::NavBtn8Click);
  connect(navButton(9), &LinkLabel::clicked, this, &TfrmMain::NavBtn9Click);
  connect(navButton(10), &LinkLabel::clicked, this, &TfrmMain::NavBtn10Click);
  connect(navButton(11), &LinkLabel::clicked, this, &TfrmMain::NavBtn11Click);
  connect(navButton(12), &LinkLabel::clicked, this, &TfrmMain::NavBtn12Click);
  connect(navButton(13), &LinkLabel::clicked, this, &TfrmMain::NavBtn13Click);
}

LinkLabel* TfrmMain::addNavButton(int number) {
  auto* button = new LinkLabel(QString(), this, false);
  button->setObjectName(QStringLiteral("NavBtn%1").arg(number));
  button->setAlignment(Qt::AlignCenter);
  button->setFont(uiFont(u8("宋体"), 13));
  setBackground(button, palette::kWindow);
  setTextColor(button, kNavText);
  // A button no row names stays out of the column.
  button->hide();
  button->installEventFilter(this);
  m_navButtons[number] = button;
  return button;
}

QVBoxLayout* TfrmMain::layOutNavigation() {
  // The column from top to bottom: the rows of the features' panels and the toolbox's, a hidden
  // row before the row it lies under.
  std::stable_sort(m_navigation.begin(), m_navigation.end(), [](const NavRow& a, const NavRow& b) {
    if (a.row.top != b.row.top) return a.row.top < b.row.top;
    return a.row.hidden && !b.row.hidden;
  });
  // Without a tray no menu leads to a hidden panel: every button gets a row, the column keeping
  // its height.
  const bool tray = TrayIcon::available();
  constexpr int kTop = 91;
  constexpr int kRow = 27;
  QVBoxLayout* column = newColumn();
  int place = 0;
  // Where the last row placed ends, and its item: a row may begin above that end (the rows are
  // 30 high, some 28 apart), and the row above then reaches over its top.
  int end = kHeaderHeight;
  DesignItem* last = nullptr;
  for (const NavRow& entry : m_navigation) {
    LinkLabel* button = navButton(entry.row.button);
    if (!button) {
      button = addNavButton(entry.row.button);
      const int number = entry.row.button;
      connect(button, &LinkLabel::clicked, this, [this, number] { navigate(number); });
    }
    button->setText(u8(entry.row.caption));
    if (tray && entry.row.hidden) {
      // Never shown: it keeps the place of its row outside the column.
      button->setGeometry(16, entry.row.top, 112, 30);
      button->hide();
      continue;
    }
    const int top = tray ? entry.row.top : kTop + kRow * place++;
    const int height = tray ? 30 : kRow;
    if (top < end && last) last->setOverhang({0, 0, 0, end - top});
    column->addSpacing(std::max(top - end, 0));
    last = addDesigned(column, button, {112, height});
    end = top + height;
    button->setVisible(true);
  }
  column->addStretch();
  return column;
}

void TfrmMain::buildPanels(const FeatureFactory& features) {
  m_panels = new QStackedWidget(this);
  m_panels->setObjectName(QStringLiteral("KPanels"));

  // The shared result windows: separate windows that close with the main window.
  m_frmGrid = new TfrmGrid(*m_ui, m_folder, TfrmGrid::desktopSheetHandler(), this);
  m_frmExport = new TfrmExport(*m_ui, this);

  m_notifier = new DesktopNotifier(
      [this](const QString& title, const QString& text) {
        return m_tray && m_tray->showMessage(title, text);
      },
      [this](const QString& text) { m_ui->showTip(fromQString(text)); }, this);
  RunStore::Options storeOptions;
  std::string storeProblem;
  storeOptions.location = chooseStoreLocation(m_folder, std::nullopt, storeProblem, &m_secrets);
  if (!storeOptions.location) storeOptions.locationProblem = storeProblem;
  // Told on the store's thread; shown on the window's (a window already gone drops the call).
  storeOptions.alerted = [this](const std::vector<Alert>& alerts) {
    QMetaObject::invokeMethod(
        this, [this, alerts] { showAlerts(alerts); }, Qt::QueuedConnection);
  };
  m_store = std::make_unique<RunStore>(m_folder, *m_ui, storeOptions);
  // Alerts of the runs of other processes (a scheduled veltor-cli) while this window is open.
  pollAlerts();
  auto* alertPoll = new QTimer(this);
  alertPoll->setObjectName(QStringLiteral("alertPoll"));
  connect(alertPoll, &QTimer::timeout, this, &TfrmMain::pollAlerts);
  alertPoll->start(std::chrono::seconds(30));
  m_context = std::make_unique<FeatureContext>(
      FeatureContext{m_http, m_hosts, *m_ui, m_folder, m_currentDomain, *m_frmGrid, *m_frmExport,
                     static_cast<Navigator&>(*this), static_cast<ProgressDisplay&>(*this),
                     m_makerHome, m_store.get(), &m_secrets});
  if (features) m_features = features(*m_context);

  m_navigation.push_back({kToolboxRow, kToolboxPanel});
  QStringList domainBoxes;
  std::vector<ConfigKeys> keys;
  for (const auto& feature : m_features) {
    for (const FeaturePanel& entry : feature->panels()) {
      if (entry.number < 1 || !entry.widget || m_panelByNumber.count(entry.number)) continue;
      PanelSlot& slot = m_slots[entry.number];
      slot.feature = feature.get();
      slot.defaultButton = entry.defaultButton;
      // The stack is the design's size at least, more where a panel's layout needs more (an
      // explicit minimum would stand instead of the layout's). It sizes only the panel in
      // front: until then a panel has the design's size.
      entry.widget->resize(kPanelSize);
      m_panelByNumber[entry.number] = entry.widget;
      if (entry.navigation.button > 0) m_navigation.push_back({entry.navigation, entry.number});
      if (entry.domainBox) domainBoxes.append(QString::fromLatin1(entry.domainBox));
    }
    if (const SettingsPiece* piece = feature->settingsPiece()) keys.push_back(piece->keys());
  }
  setDomainBoxes(this, domainBoxes);
  m_saveOrder = saveAtCloseOrder(keys);
  // Panels no feature fills stay empty in the window's colours.
  for (int number = 1; number <= kNavButtonCount; ++number) {
    QWidget*& page = m_panelByNumber[number];
    if (!page) {
      page = new QWidget;
      page->setObjectName(QStringLiteral("KPanel%1").arg(number));
      page->setMinimumSize(kPanelSize);
      page->resize(kPanelSize);
      // The toolbox's web view fills its panel (toolBox).
      if (number == kToolboxPanel) page->setLayout(newColumn());
      if (number == 13) {
        // The system's face colour.
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        page->setPalette(palette);
      } else {
        setBackground(page, palette::kWindow);
      }
    }
    m_panels->addWidget(page);
  }
  // Panels numbered beyond the frame's own come after them.
  for (const auto& [number, page] : m_panelByNumber)
    if (number > kNavButtonCount) m_panels->addWidget(page);
}

WebView* TfrmMain::toolBox() {
  if (!ToolBox) {
    QWidget* page = panel(kToolboxPanel);
    ToolBox = new WebView(page);
    ToolBox->setObjectName(QStringLiteral("ToolBox"));
    if (auto* column = qobject_cast<QBoxLayout*>(page->layout())) {
      addDesigned(column, ToolBox, kPanelSize, Qt::Horizontal | Qt::Vertical);
    } else {
      ToolBox->setGeometry(QRect(QPoint(0, 0), kPanelSize));
    }
    connect(ToolBox, &WebView::newWindowRequested, this,
            [](const QString& address) { desktop::openUrl(fromQString(address)); });
    ToolBox->show();
  }
  return ToolBox;
}

void TfrmMain::buildBottomBar() {
  // The divider lies beneath the bottom bar, which covers it.
  BdBottom = filledRect(this, "BdBottom", kDivider);
  bgBottom = filledRect(this, "bgBottom", palette::kWindow);
  const std::array<QWidget*, 3> lines = {filledRect(bgBottom, "bgBottomo1", 14211550),
                                         filledRect(bgBottom, "bgBottomo2", 15198189),
                                         filledRect(bgBottom, "bgBottomo3", 15724533)};

  sysRem = new LinkLabel(u8("系统提示"), bgBottom, false);
  sysRem->setObjectName(QStringLiteral("sysRem"));
  sysRem->setAlignment(Qt::AlignCenter);
  sysRem->setElides(true);
  setBackground(sysRem, palette::kActive);
  setTextColor(sysRem, kWhite);
  sysRem->hide();
  connect(sysRem, &LinkLabel::clicked, this, &TfrmMain::sysRemClick);

  // How far the last long run is; hidden while none runs.
  auto* progressLine = new FittingLabel(bgBottom);
  progressLine->setElides(true);
  m_progressLine = progressLine;
  m_progressLine->setObjectName(QStringLiteral("progressLine"));
  setTextColor(m_progressLine, kFootText);
  m_progressLine->hide();

  banFoot = new LinkLabel(u8("如果你喜欢Veltor，请把它介绍给你的朋友！"), bgBottom, false);
  banFoot->setObjectName(QStringLiteral("banFoot"));
  setTextColor(banFoot, kFootText);
  connect(banFoot, &LinkLabel::clicked, this, &TfrmMain::banFootClick);

  cmdSetupImg = new QLabel(bgBottom);
  cmdSetupImg->setObjectName(QStringLiteral("cmdSetupImg"));
  cmdSetupImg->setPixmap(settingsIconPixmap(devicePixelRatioF()));
  cmdSetupImg->setCursor(Qt::PointingHandCursor);
  cmdSetupImg->installEventFilter(this);

  auto link = [this](LinkLabel*& member, const char* name, const char* text, std::uint32_t colour) {
    member = new LinkLabel(u8(text), bgBottom, false);
    member->setObjectName(latin(name));
    member->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColor(member, colour);
    member->installEventFilter(this);
  };
  link(cmdSetup, "cmdSetup", "Veltor设置", kGreen);
  link(cmdFeedback, "cmdFeedback", "问题反馈", kLinkText);
  link(cmdUpdate, "cmdUpdate", "检查更新", kLinkText);
  link(cmdAbout, "cmdAbout", "关于", kLinkText);
  // The label starts where the icon ends, its caption a pixel further.
  cmdSetup->setIndent(1);
  connect(cmdSetup, &LinkLabel::clicked, this, &TfrmMain::cmdSetupClick);
  connect(cmdFeedback, &LinkLabel::clicked, this, &TfrmMain::cmdFeedbackClick);
  connect(cmdUpdate, &LinkLabel::clicked, this, &TfrmMain::cmdUpdateClick);
  connect(cmdAbout, &LinkLabel::clicked, this, &TfrmMain::cmdAboutClick);

  // The failed requests of the last runs, counted while there are any.
  link(cmdReqLog, "cmdReqLog", "请求日志", kLinkText);
  cmdReqLog->setToolTip(u8("查看最近几次查询中失败的请求"));
  connect(cmdReqLog, &LinkLabel::clicked, this, &TfrmMain::cmdReqLogClick);
  m_requestLogLink = new LiveLink(this);
  m_requestLogLink->attach(
      m_http.requestLog(), [this] { applyRequestLog(); }, 200);

  // A service that asks for a verification page holds its host's lookups (the other hosts' go
  // on) until the user solves the page: the notice and its button stand here meanwhile.
  verifyBar = new QWidget(bgBottom);
  verifyBar->setObjectName(QStringLiteral("verifyBar"));
  setBackground(verifyBar, palette::kWindow);
  auto* verifyLayout = new QHBoxLayout(verifyBar);
  verifyLayout->setContentsMargins(0, 0, 0, 0);
  verifyLayout->setSpacing(2);
  verifyText = new QLabel(verifyBar);
  verifyText->setObjectName(QStringLiteral("verifyText"));
  setTextColor(verifyText, kFailedText);
  cmdVerify = new QPushButton(u8("验证"), verifyBar);
  cmdVerify->setObjectName(QStringLiteral("cmdVerify"));
  cmdVerify->setAutoDefault(false);
  cmdVerify->setToolTip(u8("打开验证页面；完成验证后，等待中的查询会继续"));
  // Several services waiting would otherwise each need their page closed in turn.
  cmdGiveUpAll = new QPushButton(u8("全部放弃"), verifyBar);
  cmdGiveUpAll->setObjectName(QStringLiteral("cmdGiveUpAll"));
  cmdGiveUpAll->setAutoDefault(false);
  cmdGiveUpAll->setToolTip(u8("放弃所有服务的验证页面；等待中的查询得到 X"));
  cmdGiveUpAll->hide();
  // The buttons right after the notice, never over it.
  verifyLayout->addWidget(verifyText);
  verifyLayout->addWidget(cmdVerify);
  verifyLayout->addWidget(cmdGiveUpAll);
  verifyLayout->addStretch(1);
  verifyBar->hide();
  connect(cmdVerify, &QPushButton::clicked, this, &TfrmMain::cmdVerifyClick);
  connect(cmdGiveUpAll, &QPushButton::clicked, this, &TfrmMain::cmdGiveUpAllClick);
  m_verificationLink = new LiveLink(this);
  m_verificationLink->attach(m_http.verificationGate(), [this] { applyVerification(); });
  m_http.verificationGate().setEnabled(true);

  layOutBottomBar(lines);
}

namespace {
// The verification notice's room in the bottom bar: from the tip's left end to the links.
constexpr int kVerifyNoticeWidth = 250;
}  // namespace

void TfrmMain::layOutBottomBar(const std::array<QWidget*, 3>& lines) {
  // The bar in layers over its whole width. What comes and goes (the progress line, the tip,
  // the verification notice) keeps its room while hidden, so nothing moves when it shows.
  for (QWidget* widget :
       {static_cast<QWidget*>(m_progressLine), static_cast<QWidget*>(sysRem), verifyBar})
    keepPlaceWhenHidden(widget);
  QGridLayout* layers = newLayers();
  bgBottom->setLayout(layers);

  // Its three lines along the top.
  QVBoxLayout* top = newColumn();
  layers->addLayout(top, 0, 0);
  for (QWidget* line : lines) addDesigned(top, line, {kClientWidth, 1}, Qt::Horizontal);
  top->addStretch();

  // The progress line on the left, the links on the right, the room between them given up first.
  QHBoxLayout* row = addLayerRow(layers);
  row->addSpacing(9);
  addDesignedAt(row, m_progressLine, {266, 16}, 7)->setHoldsValue(true);
  row->addStretch();
  // Each link at its width of the design, and the gap after it.
  const struct {
    LinkLabel* widget;
    int width;
    int gap;
  } links[] = {{cmdReqLog, 78, 4}};
  for (const auto& link : links) {
    addDesignedAt(row, link.widget, {link.width, 22}, 5);
    row->addSpacing(link.gap);
  }
  // The collapsed feedback link lies under the icon's last two pixels and the settings link.
  addDesignedAt(row, cmdSetupImg, {14, 22}, 5)->setOverhang({0, 0, 2, 0});
  QGridLayout* settings = newLayers();
  row->addLayout(settings);
  QHBoxLayout* setup = addLayerRow(settings);
  setup->addSpacing(2);
  addDesignedAt(setup, cmdSetup, {61, 22}, 5);
  QVBoxLayout* feedback = addColumn(addLayerRow(settings));
  feedback->addSpacing(5);
  cmdFeedback->setFixedSize(63, 0);
  feedback->addWidget(cmdFeedback);
  feedback->addStretch();
  row->addSpacing(6);
  addDesignedAt(row, cmdUpdate, {63, 22}, 5);
  row->addSpacing(6);
  addDesignedAt(row, cmdAbout, {38, 22}, 5);
  row->addSpacing(14);

  // The collapsed footer banner.
  QHBoxLayout* banner = addLayerRow(layers);
  banner->addSpacing(9);
  QVBoxLayout* bannerColumn = addColumn(banner);
  bannerColumn->addSpacing(9);
  banFoot->setFixedSize(252, 0);
  bannerColumn->addWidget(banFoot);
  bannerColumn->addStretch();
  banner->addStretch();

  // The tip, and the verification notice, over the links' left end.
  QHBoxLayout* tip = addLayerRow(layers);
  tip->addSpacing(281);
  addDesignedAt(tip, sysRem, {263, 16}, 7)->setHoldsValue(true);
  tip->addStretch();
  QHBoxLayout* notice = addLayerRow(layers);
  notice->addSpacing(281);
  // As far as the links: the notice never covers one.
  addDesignedAt(notice, verifyBar, {kVerifyNoticeWidth, 24}, 4);
  notice->addStretch();
}

void TfrmMain::applyVerification() {
  VerificationGate& gate = m_http.verificationGate();
  gate.takeChanged();
  const std::vector<VerificationGate::Closed> closed = gate.closed();
  QStringList names;
  int waiting = 0;
  for (const VerificationGate::Closed& host : closed) {
    const QString name = serviceNameAt(m_hosts, host.origin);
    if (!names.contains(name)) names.append(name);
    waiting += host.waiting;
  }
  const QString joined = names.join(u8("、"));
  if (closed.empty()) {
    verifyBar->hide();
  } else {
    const QString notice = joined + u8("需要验证");
    const bool several = closed.size() > 1;
    cmdGiveUpAll->setVisible(several);
    // Names that do not fit beside the buttons are counted instead of cut; the tip names them.
    const int width = verifyBar->width() > 0 ? verifyBar->width() : kVerifyNoticeWidth;
    const int spacing = verifyBar->layout()->spacing();
    int room = width - cmdVerify->sizeHint().width() - spacing;
    if (several) room -= cmdGiveUpAll->sizeHint().width() + spacing;
    const bool fits = verifyText->fontMetrics().horizontalAdvance(notice) <= room;
    verifyText->setText(fits ? notice : u8("%1 个服务需要验证").arg(names.size()));
    verifyText->setToolTip(notice);
    verifyBar->show();
    verifyBar->raise();
  }
  m_waitingText = waiting > 0 ? u8("等待%1验证").arg(joined) : QString();
  showProgressLine();
}

void TfrmMain::cmdVerifyClick() {
  const std::vector<VerificationGate::Closed> closed = m_http.verificationGate().closed();
  if (!closed.empty()) openVerification(closed.front().origin);
}

void TfrmMain::cmdGiveUpAllClick() {
  VerificationGate& gate = m_http.verificationGate();
  // An open page goes too: its host is given up below with the others.
  if (m_verificationWindow) m_verificationWindow->close();
  for (const VerificationGate::Closed& host : gate.closed()) gate.givenUp(host.origin);
}

void TfrmMain::openVerification(const std::string& origin) {
  if (m_verificationWindow) {
    m_verificationWindow->show();
    m_verificationWindow->raise();
    m_verificationWindow->activateWindow();
    return;
  }
  const std::vector<VerificationGate::Closed> closed = m_http.verificationGate().closed();
  const auto held =
      std::find_if(closed.begin(), closed.end(),
                   [&](const VerificationGate::Closed& c) { return c.origin == origin; });
  if (held == closed.end()) return;
  m_verificationWindow =
      new VerificationWindow(m_http, serviceNameAt(m_hosts, origin), origin, held->url, this);
  connect(m_verificationWindow, &VerificationWindow::solved, this,
          [this, origin] { m_http.verificationGate().solved(origin); });
  connect(m_verificationWindow, &VerificationWindow::givenUp, this,
          [this, origin] { m_http.verificationGate().givenUp(origin); });
  m_verificationWindow->show();
  m_verificationWindow->raise();
  m_verificationWindow->activateWindow();
}

void TfrmMain::applyRequestLog() {
  m_http.requestLog().takeChanged();
  const std::size_t failed = m_http.requestLog().size();
  cmdReqLog->setText(failed == 0 ? u8("请求日志") : u8("请求日志(%1)").arg(failed));
  setTextColor(cmdReqLog, failed == 0 ? kLinkText : kFailedText);
  if (m_requestLogWindow && m_requestLogWindow->isVisible()) m_requestLogWindow->refresh();
}

void TfrmMain::cmdReqLogClick() {
  if (!m_requestLogWindow) m_requestLogWindow = new RequestLogWindow(m_http.requestLog(), this);
  m_requestLogWindow->refresh();
  m_requestLogWindow->show();
  m_requestLogWindow->raise();
  m_requestLogWindow->activateWindow();
}

void TfrmMain::pollAlerts() {
  // A server is asked only while the store reaches it: a connection that does not answer would
  // hold the window.
  if (m_store->location().isServer() && !m_store->isOpen()) return;
  // A read-only connection of its own: it never waits for a writer, and a file that is not there
  // or not ready yet is looked at again next time.
  std::vector<Alert> fresh;
  {
    const auto db = openRunDatabase(m_store->location(), RunDatabase::Use::Read);
    if (!db->isOpen()) return;
    if (!m_alertMark) {
      m_alertMark = db->latestAlertId();
      return;
    }
    fresh = db->readAlertsAfter(*m_alertMark);
  }
  showAlerts(std::move(fresh));
}

void TfrmMain::showAlerts(std::vector<Alert> alerts) {
  // This window's own alerts come from its store and may have been read by pollAlerts already.
  if (m_alertMark) {
    std::erase_if(alerts,
                  [this](const Alert& alert) { return alert.id != 0 && alert.id <= *m_alertMark; });
  }
  for (const Alert& alert : alerts)
    if (m_alertMark && alert.id > *m_alertMark) m_alertMark = alert.id;
  // A run that moved a whole list gives one notice of the rest, not hundreds.
  constexpr std::size_t kEach = 3;
  for (std::size_t i = 0; i < alerts.size() && i < kEach; ++i) {
    m_notifier->notify(u8("Veltor 提醒：") + QString::fromStdString(alerts[i].ruleName),
                       QString::fromStdString(alerts[i].message));
  }
  if (alerts.size() > kEach) {
    m_notifier->notify(
        u8("Veltor 提醒"),
        u8("还有 %1 条提醒，见“监控中心”或 veltor-cli alerts").arg(alerts.size() - kEach));
  }
}

void TfrmMain::buildBanners() {
  // The holders are collapsed: the banners are never seen, but the top one's page tells of
  // updates. The update check reads that page itself (see showEvent); no banner gets a web view,
  // which would cost its helper processes for a page nobody sees.
  banTopb = new QWidget(this);
  banTopb->setObjectName(QStringLiteral("banTopb"));

  banBtmb = new QWidget(this);
  banBtmb->setObjectName(QStringLiteral("banBtmb"));
}

void TfrmMain::FormCreate() {
  setWindowTitle(QStringLiteral("Veltor v") + QString::fromStdString(m_version));
  m_toolboxLoaded = false;
  moveOldHistory(m_folder);
  removeTemporariesOfKilledWriters(m_folder);
  LoadSettings();

  // At start the site query is in front.
  navigate(1);
}

void TfrmMain::FormShow() {
  if (auto refused = m_config.ensureExists()) showWriteError(*refused);
  // Services.ini entries, catalogue entries and pacing rules refused at start, said once.
  std::vector<std::string> problems = m_hosts.problems();
  problems.insert(problems.end(), m_pacing.problems.begin(), m_pacing.problems.end());
  problems.insert(problems.end(), m_proxyProblems.begin(), m_proxyProblems.end());
  if (!problems.empty() && !m_serviceProblemsShown) {
    m_serviceProblemsShown = true;
    QString text = u8("以下服务设置未被采用：\n");
    for (const std::string& problem : problems) text += QString::fromStdString(problem) + u'\n';
    QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), text);
  }
}

void TfrmMain::LoadSettings() {
  if (auto refused = m_config.ensureExists()) {
    showWriteError(*refused);
    return;
  }
  std::optional<ConfigValues> kept;
  if (m_settingsApplied) {
    // The file's current values (the settings dialog may just have saved) with the panels' state
    // on top, in one locked write as at close.
    kept = m_config.read().values;
    for (const auto& feature : m_features) {
      if (const SettingsPiece* piece = feature->settingsPiece()) piece->store(*kept);
    }
    if (auto refused = m_config.saveAtClose(*kept, m_saveOrder)) {
      showWriteError(*refused);
    } else {
      kept.reset();
    }
  }
  m_loaded = m_config.read();
  if (kept) {
    // The write was refused: the panels still keep what the user set.
    for (const ConfigEntry* key : m_saveOrder) {
      if (!kept->has(*key)) continue;
      switch (key->type) {
        case ConfigType::Text:
          m_loaded.values.setText(*key, kept->text(*key));
          break;
        case ConfigType::Integer:
          m_loaded.values.setNumber(*key, kept->number(*key));
          break;
        case ConfigType::Bool:
          m_loaded.values.setFlag(*key, kept->flag(*key));
          break;
      }
    }
  }
  for (const auto& feature : m_features) {
    if (SettingsPiece* piece = feature->settingsPiece()) piece->load(m_loaded);
  }
  // How fast each service is asked: read anew with the rest of the settings.
  m_pacing = readPacing(m_folder / "Config.ini", m_hosts.declared());
  applyPacing(m_http, m_hosts, m_pacing);
  useCatalogueVerificationWords(m_http, m_hosts);
  // And the proxies; the secret store is asked for passwords only when proxies are used.
  ProxySettings proxies = readProxySettings(m_folder / "Config.ini", m_hosts.declared());
  if (proxies.use != ProxyUse::None)
    readProxyPasswords(proxies, m_folder / "Config.ini", m_secrets);
  applyProxies(m_http, m_hosts, proxies);
  m_proxyProblems = std::move(proxies.problems);
  m_settingsApplied = true;
}

bool TfrmMain::FormClose() {
  ConfigValues values = m_loaded.values;
  for (const auto& feature : m_features) {
    if (const SettingsPiece* piece = feature->settingsPiece()) piece->store(values);
  }
  if (auto refused = m_config.saveAtClose(values, m_saveOrder)) {
    showWriteError(*refused);
    return false;
  }
  return true;
}

void TfrmMain::showWriteError(const WriteRefused& refused) {
  QMessageBox::critical(this, QGuiApplication::applicationDisplayName(),
                        QString::fromStdString(refused.message()));
}

LinkLabel* TfrmMain::navButton(int number) const {
  const auto it = m_navButtons.find(number);
  return it == m_navButtons.end() ? nullptr : it->second;
}

QWidget* TfrmMain::panel(int number) const {
  const auto it = m_panelByNumber.find(number);
  return it == m_panelByNumber.end() ? nullptr : it->second;
}

QWidget* TfrmMain::frontPanel() const { return m_panels->currentWidget(); }

QPushButton* TfrmMain::findButton(const char* name) const {
  return findChild<QPushButton*>(latin(name));
}

void TfrmMain::ShowTip(std::string_view message) {
  sysRem->setText(toQString(message));
  // A tip longer than its place is read whole on hover.
  sysRem->setToolTip(toQString(message));
  sysRem->show();
}

void TfrmMain::tellFilesBesideNotUsed(const std::filesystem::path& exeFolder) {
  const std::vector<std::string> unused = filesBesideNotUsed(exeFolder, m_folder);
  if (unused.empty()) return;
  std::string names;
  for (const std::string& name : unused) names += (names.empty() ? "" : gbk("、")) + name;
  ShowTip(gbk("程序旁的 ") + names + gbk(" 未被使用：程序文件夹是 ") +
          utf8ToNarrow(m_folder.string()) + gbk("（见“关于”）"));
}

void TfrmMain::sysRemClick() {
  sysRem->setText(u8("系统提示"));
  sysRem->hide();
}

void TfrmMain::SwitchPanel(QLabel* button) {
  for (const auto& entry : m_navButtons) {
    setBackground(entry.second, palette::kWindow);
    setTextColor(entry.second, kNavText);
  }
  if (!button) return;
  setBackground(button, palette::kActive);
  setTextColor(button, kWhite);
}

void TfrmMain::ClearDefaultButtons() {
  // Every push button of every panel: a panel may make a second button its default for a while.
  for (QPushButton* button : m_panels->findChildren<QPushButton*>()) button->setDefault(false);
}

void TfrmMain::navigate(int button) {
  // A button no row names shows the panel of its own number.
  int number = button;
  for (const NavRow& entry : m_navigation)
    if (entry.row.button == button) number = entry.panel;
  const PanelSlot slot = m_slots.count(number) ? m_slots.at(number) : PanelSlot{};
  SwitchPanel(navButton(button));
  // A tip speaks of the panel it came from (a failed statistics fetch, a refused write): it does
  // not follow the user to another panel.
  if (m_panels->currentWidget() != panel(number)) sysRemClick();
  m_panels->setCurrentWidget(panel(number));
  ClearDefaultButtons();
  if (slot.defaultButton) {
    if (QPushButton* main = findButton(slot.defaultButton)) main->setDefault(true);
  }
  if (slot.feature) slot.feature->navigated(number);
}

void TfrmMain::showPanel(int number) {
  for (const NavRow& entry : m_navigation) {
    if (entry.panel != number) continue;
    if (number == kToolboxPanel) {
      NavBtn6Click();
    } else {
      navigate(entry.row.button);
    }
    return;
  }
}

void TfrmMain::openSettings(ConfigPage page) { emit settingsRequested(page); }

void TfrmMain::loadSettings() { LoadSettings(); }

void TfrmMain::setNavigationCaption(int button, const QString& caption) {
  if (LinkLabel* label = navButton(button)) label->setText(caption);
}

void TfrmMain::restoreWindow() {
  show();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
}

void TfrmMain::hideToTray() {
  if (!TrayIcon::available()) {
    // Without a tray a hidden window could not be brought back.
    showMinimized();
    return;
  }
  hide();
}

void TfrmMain::SystemCommandHandler(int command) {
  constexpr int kMinimize = 0xF020;
  constexpr int kClose = 0xF060;
  if (command == kMinimize) {
    hideToTray();
  } else if (command == kClose) {
    if (auto refused = m_config.ensureExists()) showWriteError(*refused);
    switch (closeBoxDecision(m_config.ini())) {
      case CloseDecision::Ask:
        m_frmClose->ask();
        break;
      case CloseDecision::Hide:
        hideToTray();
        break;
      case CloseDecision::Exit:
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        break;
      case CloseDecision::Nothing:
        break;
    }
  }
}

void TfrmMain::watch(Progress& progress, const QString& title) {
  if (!m_progressLink) m_progressLink = new LiveLink(this);
  Progress* watched = &progress;
  m_progressLink->attach(progress, [this, watched, title] {
    const ProgressState state = watched->take();
    if (!state.active) {
      // Only the run on show clears the line.
      if (m_progressLine->property("run").toString() == title) {
        m_progressText.clear();
        showProgressLine();
      }
      return;
    }
    QString text = title + QStringLiteral(" %1").arg(state.done);
    if (state.total > 0) text += QStringLiteral("/%1").arg(state.total);
    if (!state.what.empty()) text += QStringLiteral("  ") + toQString(state.what);
    m_progressLine->setProperty("run", title);
    m_progressText = text;
    showProgressLine();
  });
}

void TfrmMain::showRunHint(const QString& text) {
  m_hintText = text;
  showProgressLine();
}

void TfrmMain::showProgressLine() {
  // A run's progress has the line; a run without one may say how it is stopped.
  const QString& line = m_progressText.isEmpty() ? m_hintText : m_progressText;
  if (line.isEmpty()) {
    m_progressLine->clear();
    m_progressLine->hide();
    return;
  }
  // A run held for a verification page says so first: the rest of the line may be cut.
  const QString text = m_waitingText.isEmpty() ? line : m_waitingText + QStringLiteral("  ") + line;
  m_progressLine->setText(text);
  m_progressLine->setToolTip(text);
  m_progressLine->show();
}

void TfrmMain::NavBtn1Click() { navigate(1); }
void TfrmMain::NavBtn2Click() { navigate(2); }
void TfrmMain::NavBtn3Click() { navigate(3); }
void TfrmMain::NavBtn4Click() { navigate(4); }
void TfrmMain::NavBtn5Click() { navigate(5); }
void TfrmMain::NavBtn7Click() { navigate(7); }
void TfrmMain::NavBtn8Click() { navigate(8); }
void TfrmMain::NavBtn9Click() { navigate(9); }
void TfrmMain::NavBtn10Click() { navigate(10); }
void TfrmMain::NavBtn11Click() { navigate(11); }
void TfrmMain::NavBtn12Click() { navigate(12); }
void TfrmMain::NavBtn13Click() { navigate(13); }

void TfrmMain::NavBtn6Click() {
  if (!m_toolboxLoaded) {
    toolBox()->navigate(QString::fromStdString(m_maker.toolbox()));
    m_toolboxLoaded = true;
  }
  m_panels->setCurrentWidget(panel(6));
  ClearDefaultButtons();
  SwitchPanel(navButton(6));
}

void TfrmMain::NavBtnHover(QLabel* button) {
  if (hasBackground(button, palette::kActive)) return;
  setBackground(button, hasBackground(button, palette::kWindow) ? kNavHover : palette::kWindow);
}

void TfrmMain::cmdSetupMouseEnter(QLabel* label) {
  QFont font = label->font();
  const bool styled = font.bold() || font.italic() || font.underline() || font.strikeOut();
  if (styled) {
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
  } else {
    font.setUnderline(true);
  }
  label->setFont(font);
}

void TfrmMain::bgBottomMouseDown() {
  if (QWindow* window = windowHandle()) window->startSystemMove();
}

void TfrmMain::cmdSetupClick() { emit settingsRequested(ConfigPage::Sites); }

void TfrmMain::cmdslConfigClick() { emit settingsRequested(ConfigPage::SiteQuery); }

void TfrmMain::cmdAboutClick() { emit settingsRequested(ConfigPage::About); }

void TfrmMain::showInToolBox(const std::string& address) {
  toolBox()->navigate(QString::fromStdString(address));
  m_toolboxLoaded = false;
  m_panels->setCurrentWidget(panel(6));
  ClearDefaultButtons();
  SwitchPanel(nullptr);
}

void TfrmMain::cmdUpdateClick() { showInToolBox(m_maker.update()); }

void TfrmMain::cmdFeedbackClick() { showInToolBox(m_maker.feedback()); }

void TfrmMain::banFootClick() { m_ui->openUrl(m_makerHome); }

void TfrmMain::banTopDocumentComplete(const QString& bodyHtml) {
  if (bodyHtml.contains(QStringLiteral("<!--A new version can be updated-->"))) cmdUpdateClick();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Enter || type == QEvent::Leave) {
    for (const auto& entry : m_navButtons) {
      if (watched == entry.second) NavBtnHover(entry.second);
    }
    if (watched == cmdSetup || watched == cmdAbout || watched == cmdUpdate ||
        watched == cmdFeedback) {
      cmdSetupMouseEnter(static_cast<QLabel*>(watched));
    } else if (watched == cmdSetupImg) {
      cmdSetupMouseEnter(cmdSetup);
    }
  } else if (type == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if ((watched == bgTop || watched == logo) && mouse->button() == Qt::LeftButton) {
      bgBottomMouseDown();
      return true;
    }
  } else if (type == QEvent::MouseButtonRelease && watched == cmdSetupImg) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        cmdSetupImg->rect().contains(mouse->position().toPoint()))
      cmdSetupClick();
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (QPushButton* button : m_panels->findChildren<QPushButton*>()) {
      if (button->isDefault() && button->isVisible() && button->isEnabled()) {
        button->click();
        event->accept();
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  FormShow();
  // The top banner's page tells of a new version; it is asked for once the window is up. The
  // marker is plain ASCII, so the page's bytes are searched whatever its charset.
  if (!m_bannerRequested) {
    m_bannerRequested = true;
    m_checks.spawn([this, address = m_maker.topBanner()] {
      const HttpReply reply = m_http.get(address, m_checks.cancelFlag());
      if (m_checks.stopRequested()) return;
      QString body = reply.ok() && reply.status < 400 ? QString::fromLatin1(reply.body) : QString();
      QMetaObject::invokeMethod(
          this,
          [this, body = std::move(body)] {
            m_bannerChecked = true;
            banTopDocumentComplete(body);
          },
          Qt::QueuedConnection);
    });
  }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The close box asks or does what was remembered; a close by the program itself ("退出", the
  // prompt's exit) ends the program.
  if (event->spontaneous()) {
    event->ignore();
    SystemCommandHandler(0xF060);
    return;
  }
  // A refused save has been reported; closing still ends the program.
  FormClose();
  m_frmClose->close();
  m_tray->remove();
  event->accept();
}

void TfrmMain::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized() || !TrayIcon::available())
    return;
  // Minimised from the title bar or the taskbar: the window goes into the tray, and the result
  // windows and the settings dialog close with it. Deferred: the state change is still going on.
  QTimer::singleShot(0, this, [this] {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    m_frmGrid->close();
    m_frmExport->close();
    m_frmConfig->close();
  });
}

}  // namespace veltor
