/*
 * Runs a small always-on-top traffic window that shows two figures for the chosen statistics site.
 * A timer, the menu or a site switch calls autorefTimer, which fetches on a worker thread and
 * posts the texts back through the mailbox; a tick counter drops results that arrive out of order.
 * Interval, shown state, chosen site and position live in Config.ini under StatMon and Default. If
 * Config.ini is missing, site switching, the site menu and the stored place are skipped. shutdown
 * stops and joins the workers before destruction.
 */
#include "stats/float_window.h"

#include "config/config_layout.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "shell/live.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace veltor {
namespace {

constexpr std::uint32_t kBackground = 16512495;  // 0xFBF5EF
constexpr std::uint32_t kFill = 16645114;        // 0xFDFBFA
constexpr std::uint32_t kBorder = 15649962;      // 0xEECCAA
constexpr std::uint32_t kHeadText = 10109954;    // 0x9A4402
// Two minutes, so the timer starts at 120000 ms.
constexpr int kDefaultInterval = 2;

struct IntervalItem {
  const char* name;
  const char* caption;
  int minutes;
};
// Each item's minutes go to N11Click; the 0 entry ("关闭") stops the timer in applyInterval.
constexpr IntervalItem kIntervals[] = {
    {"N11", "1分钟", 1},   {"N21", "2分钟", 2},   {"N31", "5分钟", 5},
    {"N41", "10分钟", 10}, {"N51", "20分钟", 20}, {"N7", "关闭", 0},
};

}  // namespace

TfrmWTM::TfrmWTM(HttpClient& http, StatEndpoints endpoints, std::filesystem::path folder,
                 SecretStore& secrets, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_http(http),
      m_endpoints(std::move(endpoints)),
      m_folder(std::move(folder)),
      m_sites(m_folder, secrets),
      m_mailbox(this) {
  setObjectName(QStringLiteral("frmWTM"));
  setWindowTitle(u8("网站流量监控"));
  // The window lives beside the main window: closing the main window ends the program anyway.
  setAttribute(Qt::WA_QuitOnClose, false);
  // Showing it never takes focus from the window being worked in.
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setFixedSize(kSize);
  setBackground(this, kBackground);
  setFont(pixelFont(QStringLiteral("Tahoma"), 11));
  setCursor(Qt::SizeAllCursor);

  // The outline is a rounded rectangle.
  QPainterPath outline;
  outline.addRoundedRect(QRectF(0, 0, kSize.width(), kSize.height()), 2, 2);
  // The mask clips the window to the rounded outline, so the corners are see-through and take no
  // clicks.
  setMask(QRegion(outline.toFillPolygon().toPolygon()));

  auto* wtmico = new QLabel(this);
  wtmico->setObjectName(QStringLiteral("wtmico"));
  wtmico->setGeometry(5, 5, 16, 16);
  wtmico->setPixmap(QApplication::windowIcon().pixmap(16, 16));
  // Clicks pass through the icon to the window, so pressing it still starts a drag.
  wtmico->setAttribute(Qt::WA_TransparentForMouseEvents);

  const QFont headFont = pixelFont(QStringLiteral("Tahoma"), 12, true);
  auto label = [this](QLabel*& member, const char* name, const QString& text, const QRect& place) {
    member = new QLabel(text, this);
    member->setObjectName(QString::fromLatin1(name));
    member->setGeometry(place);
    setBackground(member, kFill);
    // Every label is filtered so eventFilter can turn a double-click on any of them into
    // restoreRequested.
    member->installEventFilter(this);
  };
  label(Label1, "Label1", QStringLiteral("IP"), QRect(25, 5, 15, 14));
  label(ipCount, "ipCount", QStringLiteral("-"), QRect(42, 6, 48, 13));
  label(Label2, "Label2", QStringLiteral("PV"), QRect(93, 5, 18, 14));
  label(pvCount, "pvCount", QStringLiteral("-"), QRect(113, 6, 48, 13));
  for (QLabel* head : {Label1, Label2}) {
    head->setFont(headFont);
    setTextColor(head, kHeadText);
  }
  ipCount->setAlignment(Qt::AlignCenter);
  pvCount->setAlignment(Qt::AlignCenter);

  autoref = new QTimer(this);
  autoref->setObjectName(QStringLiteral("autoref"));
  autoref->setInterval(kDefaultInterval * 60000);
  connect(autoref, &QTimer::timeout, this, &TfrmWTM::autorefTimer);
  // The timer runs from construction, before any site is chosen; autorefTimer returns early while
  // the record has no provider.
  autoref->start();

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N3 = PopupMenu1->addMenu(u8("自动刷新间隔"));
  N3->setObjectName(QStringLiteral("N3"));
  m_intervals = new QActionGroup(this);
  m_intervals->setExclusive(true);
  for (const IntervalItem& item : kIntervals) {
    QAction* action = N3->addAction(u8(item.caption));
    action->setObjectName(QString::fromLatin1(item.name));
    action->setCheckable(true);
    action->setData(item.minutes);
    // The mark starts at two minutes whatever is stored; afterwards it follows the choices.
    action->setChecked(item.minutes == kDefaultInterval);
    m_intervals->addAction(action);
    const int minutes = item.minutes;
    // minutes is copied into the closure, so each item passes its own value.
    connect(action, &QAction::triggered, this, [this, minutes] { N11Click(minutes); });
  }
  N2 = PopupMenu1->addMenu(u8("切换网站"));
  N2->setObjectName(QStringLiteral("N2"));
  N4 = N2->addAction(u8("添加新网站"));
  N4->setObjectName(QStringLiteral("N4"));
  // N4 and the separator are N2's first two entries; PopupMenu1Popup keeps those two and rebuilds
  // the rest.
  N2->addSeparator();
  m_siteGroup = new QActionGroup(this);
  m_siteGroup->setExclusive(true);
  PopupMenu1->addSeparator();
  N10 = PopupMenu1->addAction(u8("隐藏悬浮窗"));
  N10->setObjectName(QStringLiteral("N10"));
  PopupMenu1->addSeparator();
  N1 = PopupMenu1->addAction(u8("查看详细"));
  N1->setObjectName(QStringLiteral("N1"));
  N6 = PopupMenu1->addAction(u8("立即刷新"));
  N6->setObjectName(QStringLiteral("N6"));
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TfrmWTM::PopupMenu1Popup);
  connect(N4, &QAction::triggered, this, &TfrmWTM::N4Click);
  connect(N10, &QAction::triggered, this, &TfrmWTM::N10Click);
  connect(N1, &QAction::triggered, this, &TfrmWTM::N1Click);
  // Refresh now calls the timer's handler directly, so it follows the same provider and stop
  // checks.
  connect(N6, &QAction::triggered, this, &TfrmWTM::autorefTimer);
}

TfrmWTM::~TfrmWTM() { shutdown(); }

// Stop is requested before the join, so a running fetch sees its cancel flag, and autorefTimer
// spawns nothing once stopRequested is set.
void TfrmWTM::shutdown() {
  m_workers.requestStop();
  m_workers.joinAll();
}

bool TfrmWTM::configExists() const { return configIni(m_folder).exists(); }

// For example, a 300000 ms interval gives 5; an inactive timer gives 0.
int TfrmWTM::intervalMinutes() const {
  return autoref->isActive() ? autoref->interval() / 60000 : 0;
}

QPoint TfrmWTM::defaultPlace() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  // Bottom right, 5 px in from the screen's right edge and above the available area's bottom; a
  // 1920-wide screen with 1040 px available gives (1745, 1008). With no screen it is (0, 0).
  return {screen->geometry().width() - kSize.width() - 5,
          screen->availableGeometry().height() - kSize.height() - 5};
}

void TfrmWTM::FormCreate() {
  // A missing Run key counts as true, so a new configuration shows the window.
  if (!configExists() || configIni(m_folder).readBool("StatMon", "Run", true)) show();
}

void TfrmWTM::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only shows the program asks for run FormShow; spontaneous shows from the window system keep
  // the current place.
  if (!event->spontaneous()) FormShow();
}

void TfrmWTM::FormShow() {
  m_placed = true;
  const QPoint fallback = defaultPlace();
  if (!configExists()) {
    move(fallback);
    return;
  }
  const IniFile ini = configIni(m_folder);
  // The stored interval replaces the default; zero or a negative value stops the timer.
  applyInterval(static_cast<int>(ini.readInteger("StatMon", "Interval", kDefaultInterval)));
  // Switching to the stored site also starts a fetch for it at once.
  SwitchFloatSite(toQString(ini.readString("Default", "MyStat", "")));
  const int top = static_cast<int>(ini.readInteger("StatMon", "FTop", fallback.y()));
  const int left = static_cast<int>(ini.readInteger("StatMon", "FLeft", fallback.x()));
  // The place was saved on another screen, or at another scale: a window beyond the screen's
  // edges could not be reached, so it comes back inside them.
  const QRect wanted(QPoint(left, top), size());
  // The saved rectangle's centre picks the screen; if it is on no screen, the primary screen takes
  // over.
  const QScreen* screen = QGuiApplication::screenAt(wanted.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  move(screen ? placeWithin(wanted, screen->availableGeometry()) : wanted.topLeft());
}

QPoint placeWithin(const QRect& wanted, const QRect& available) {
  // Where the window is larger than the room, its top left corner stays inside.
  const int left =
      std::max(std::min(wanted.left(), available.right() + 1 - wanted.width()), available.left());
  const int top =
      std::max(std::min(wanted.top(), available.bottom() + 1 - wanted.height()), available.top());
  return {left, top};
}

void TfrmWTM::SwitchFloatSite(const QString& name) {
  if (!configExists()) return;
  m_siteName = fromQString(name);
  // The signal is sent before the record is read, so listeners hear of the switch even if the read
  // finds no provider.
  emit siteSwitched(name);
  m_record = m_sites.read(m_siteName);
  setToolTip(u8("当前网站： ") + name);
  // Written only when it changes: a first start leaves Config.ini as it was made. A refused
  // write shows the site all the same; the choice is saved again at close.
  IniFile ini = configIni(m_folder);
  if (ini.readString("Default", "MyStat", "") != m_siteName)
    (void)ini.writeString("Default", "MyStat", m_siteName);
  // The new site is fetched at once instead of waiting for the next tick.
  autorefTimer();
}

void TfrmWTM::autorefTimer() {
  if (m_record.provider == kNoProvider || m_workers.stopRequested()) return;
  const unsigned tick = ++m_ticks;
  // The worker gets a copy of the record, so a site switch during the fetch cannot change what it
  // reads.
  const StatRecord record = m_record;
  // The worker never touches widgets; it hands the label texts to the mailbox, which it captured
  // by copy.
  m_workers.spawn([this, tick, record, mailbox = m_mailbox] {
    const StatFetch fetch = FetchStatFigures(m_http, m_endpoints, record, m_workers.cancelFlag());
    if (fetch.outcome == StatOutcome::NoProvider) return;
    std::string ip = fetch.figures.ipToday;
    std::string pv = fetch.figures.pvToday;
    // Failed and Refused put the same message in both labels; any other outcome keeps the fetched
    // figures.
    if (fetch.outcome == StatOutcome::Failed) ip = pv = gbk("获取失败");
    if (fetch.outcome == StatOutcome::Refused) ip = pv = gbk("密码错误");
    std::string reason;
    if (fetch.outcome == StatOutcome::NoPassword) {
      ip = pv = "X";
      // Only NoPassword carries a reason; every other outcome passes an empty one to
      // showMissingReason.
      reason = record.passwordUnreadable;
    }
    mailbox.post([this, tick, ip, pv, reason] {
      // With ticks 3 and 4 in flight, if 4 arrives first m_shownTick becomes 4 and the late 3 is
      // dropped.
      if (tick < m_shownTick) return;
      m_shownTick = tick;
      ipCount->setText(toQString(ip));
      pvCount->setText(toQString(pv));
      showMissingReason(ipCount, reason);
      showMissingReason(pvCount, reason);
    });
  });
}

void TfrmWTM::PopupMenu1Popup() {
  if (!configExists()) return;
  const QList<QAction*> actions = N2->actions();
  // Walks backwards from the end down to index 2, leaving "添加新网站" and its separator in place.
  for (qsizetype i = actions.size() - 1; i >= 2; --i) {
    N2->removeAction(actions[i]);
    m_siteGroup->removeAction(actions[i]);
    actions[i]->deleteLater();
  }
  for (const std::string& name : m_sites.names()) {
    const QString caption = toQString(name);
    QAction* action = N2->addAction(caption);
    action->setCheckable(true);
    // The group is exclusive, so only the current site's entry is checked.
    action->setChecked(name == m_siteName);
    m_siteGroup->addAction(action);
    connect(action, &QAction::triggered, this, [this, caption] { SwitchFloatSite(caption); });
  }
}

void TfrmWTM::N11Click(int minutes) {
  // The timer follows the choice even when the file refuses it.
  (void)configIni(m_folder).writeInteger("StatMon", "Interval", minutes);
  // The stored value and the running timer are changed together; the menu's group has already
  // moved the check mark.
  applyInterval(minutes);
}

void TfrmWTM::applyInterval(int minutes) {
  if (minutes > 0) {
    // start restarts the timer, so the next fetch comes a full new interval from now.
    autoref->start(minutes * 60000);
  } else {
    autoref->stop();
  }
}

void TfrmWTM::N10Click() {
  hide();
  // Hidden all the same when the file refuses the mark; the tray reads it back from the file.
  (void)configIni(m_folder).writeBool("StatMon", "Run", false);
}

void TfrmWTM::pvCountDblClick() { emit restoreRequested(); }

void TfrmWTM::N1Click() {
  // The main window comes back before the panel is asked to show details, so the panel is visible
  // when it reacts.
  pvCountDblClick();
  emit detailsRequested();
}

void TfrmWTM::N4Click() {
  pvCountDblClick();
  emit addRequested();
}

void TfrmWTM::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // wtmbg: the rounded face inside the window's edge.
  QPainter painter(this);
  painter.setPen(QPen(bgrColor(kBorder), 1));
  painter.setBrush(bgrColor(kFill));
  // The face is inset 2 px at the top left within the 170x27 window and outlined with a 1 px pen.
  painter.drawRoundedRect(QRect(2, 2, 164, 21), 2, 2);
}

void TfrmWTM::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A left press anywhere lets the window system drag the window.
    if (QWindow* window = windowHandle()) window->startSystemMove();
    event->accept();
    return;
  }
  // Other buttons reach the base class, so a right click still opens the context menu.
  QWidget::mousePressEvent(event);
}

void TfrmWTM::contextMenuEvent(QContextMenuEvent* event) {
  PopupMenu1->popup(event->globalPos());
  event->accept();
}

bool TfrmWTM::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick &&
      (watched == Label1 || watched == Label2 || watched == ipCount || watched == pvCount)) {
    pvCountDblClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace veltor
