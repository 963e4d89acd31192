/*
 * Builds the tray menu and, where the desktop has a tray, the icon that carries it. Each item is
 * then routed: the shortcuts and a left click go to the Navigator, settings, about and exit leave
 * as signals, and the floating window switch goes through N20Click. The N20 mark is kept in
 * Config.ini as StatMon/Run, written by N20Click and read back by PopupMenu1Popup each time the
 * menu opens, so the file holds the state between openings.
 */
#include "shell/tray.h"

#include "config/config_store.h"
#include "shell/artwork.h"
#include "shell/feature.h"
#include "shell/widgets.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace veltor {
namespace {

// One item of the shortcuts submenu: name becomes the action's object name, caption its text, and
// separatorBefore puts a separator above it within N19.
struct Shortcut {
  const char* name;
  const char* caption;
  int panel;  // the panel the item's navigation button shows
  bool separatorBefore;
};

// Listed in menu order, not panel order; the two separators split the items into three groups.
constexpr Shortcut kShortcuts[] = {
    {"N4", "网站综合查询", 1, false},  {"N5", "历史收录查询", 7, false},
    {"N13", "友情链接检查", 4, false}, {"PR1", "PR批量查询", 2, false},
    {"N6", "关键词排名", 5, true},     {"N7", "长尾词挖掘", 8, false},
    {"N8", "关键词分析", 12, false},   {"N9", "网站流量监控", 10, true},
    {"N10", "网站备案查询", 9, false}, {"N11", "网站外链分析", 11, false},
    {"Whois1", "域名Whois", 3, false}, {"N12", "常用工具箱", 6, false},
};

}  // namespace

TrayIcon::TrayIcon(Navigator& navigator, std::filesystem::path folder, std::string version,
                   QObject* parent)
    : QObject(parent),
      m_navigator(navigator),
      m_folder(std::move(folder)),
      m_version(std::move(version)) {
  setObjectName(QStringLiteral("TrayIcon"));
  // The menu is made without a parent, so the destructor deletes it.
  PopupMenu1 = new QMenu;
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N2 = PopupMenu1->addAction(windowIcon(), u8("打开Veltor"));
  N2->setObjectName(QStringLiteral("N2"));
  PopupMenu1->addSeparator();
  N20 = PopupMenu1->addAction(u8("显示流量监控悬浮窗"));
  N20->setObjectName(QStringLiteral("N20"));
  N20->setCheckable(true);
  N20->setChecked(true);
  PopupMenu1->addSeparator();
  N19 = PopupMenu1->addMenu(u8("快捷方式"));
  N19->setObjectName(QStringLiteral("N19"));
  for (const Shortcut& shortcut : kShortcuts) {
    if (shortcut.separatorBefore) N19->addSeparator();
    QAction* item = N19->addAction(u8(shortcut.caption));
    item->setObjectName(QString::fromLatin1(shortcut.name));
    const int panel = shortcut.panel;
    // Each shortcut brings the window back before switching to its panel.
    connect(item, &QAction::triggered, this, [this, panel] {
      m_navigator.restoreWindow();
      m_navigator.showPanel(panel);
    });
  }
  N18 = PopupMenu1->addAction(u8("Veltor设置"));
  N18->setObjectName(QStringLiteral("N18"));
  N17 = PopupMenu1->addAction(u8("关于"));
  N17->setObjectName(QStringLiteral("N17"));
  PopupMenu1->addSeparator();
  N1 = PopupMenu1->addAction(u8("退出"));
  N1->setObjectName(QStringLiteral("N1"));

  connect(N2, &QAction::triggered, this, &TrayIcon::N2Click);
  // The mark is flipped by N20Click itself.
  connect(N20, &QAction::triggered, this, [this] {
    // Qt has already toggled the checkable action when triggered fires; setting it back hands
    // N20Click the mark as it was before the click, which N20Click inverts. Without this the mark
    // would be inverted twice and the window left as it was.
    N20->setChecked(!N20->isChecked());
    N20Click();
  });
  connect(N18, &QAction::triggered, this, &TrayIcon::settingsRequested);
  connect(N17, &QAction::triggered, this, &TrayIcon::aboutRequested);
  connect(N1, &QAction::triggered, this, &TrayIcon::exitRequested);
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TrayIcon::PopupMenu1Popup);

  // Without a tray m_icon stays null, so shown() is false, showMessage() returns false and
  // remove() does nothing; the menu is still built.
  if (available()) {
    m_icon = new QSystemTrayIcon(windowIcon(), this);
    m_icon->setToolTip(QStringLiteral("Veltor"));
    m_icon->setContextMenu(PopupMenu1);
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              // Other activation reasons, such as the context click that opens the menu, are not
              // handled here.
              if (reason == QSystemTrayIcon::Trigger) N2Click();
            });
    m_icon->show();
  }
}

TrayIcon::~TrayIcon() {
  // The icon is hidden before the menu it shows is deleted; the icon itself is a child of this
  // object and goes with it.
  remove();
  delete PopupMenu1;
}

bool TrayIcon::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayIcon::showMessage(const QString& title, const QString& text) {
  if (!shown()) return false;
  m_icon->showMessage(title, text, QSystemTrayIcon::Information);
  return true;
}

bool TrayIcon::shown() const { return m_icon && m_icon->isVisible(); }

void TrayIcon::remove() {
  if (m_icon) m_icon->hide();
}

void TrayIcon::N2Click() { m_navigator.restoreWindow(); }

void TrayIcon::PopupMenu1Popup() {
  ConfigStore config(m_folder, m_version);
  // The file exists from here on; a refused write leaves the stored mark at its default.
  (void)config.ensureExists();
  // A missing key reads as true, the same as the mark set in the constructor.
  N20->setChecked(config.ini().readBool("StatMon", "Run", true));
}

void TrayIcon::N20Click() {
  // shown is the opposite of the mark at entry: a mark of true, window on, turns the window off.
  const bool shown = !N20->isChecked();
  if (m_floating) {
    if (shown)
      m_floating->show();
    else
      m_floating->hide();
  }
  N20->setChecked(shown);
  // The window shows as chosen even when the file refuses the mark; the mark is read back from
  // the file when the menu opens.
  (void)ConfigStore(m_folder, m_version).ini().writeBool("StatMon", "Run", shown);
}

}  // namespace veltor
