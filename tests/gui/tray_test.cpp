// The tray icon's menu and the close prompt on the offscreen platform, where no system tray
// exists.

#include "shell/tray.h"
#include "platform/ini_file.h"
#include "shell/close_prompt.h"
#include "shell/feature.h"
#include "written.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

namespace {

class RecordingNavigator final : public Navigator {
 public:
  void showPanel(int number) override { calls << QStringLiteral("panel %1").arg(number); }
  void openSettings(ConfigPage) override { calls << QStringLiteral("settings"); }
  void loadSettings() override {}
  void restoreWindow() override { calls << QStringLiteral("restore"); }
  QStringList calls;
};

}  // namespace

class TrayTest final : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
  }
  void cleanup() { m_dir.reset(); }

  void closeBoxDecisionFollowsTheRememberedKeys() {
    IniFile ini(configFile());
    const struct {
      const char* rem;  // nullptr: no key
      const char* mode;
      CloseDecision expected;
    } cases[] = {
        {nullptr, nullptr, CloseDecision::Ask}, {"0", "1", CloseDecision::Ask},
        {"1", "0", CloseDecision::Hide},        {"1", nullptr, CloseDecision::Hide},
        {"1", "1", CloseDecision::Exit},        {"1", "2", CloseDecision::Nothing},
        {"2", "0", CloseDecision::Nothing},
    };
    for (const auto& c : cases) {
      testing::written(ini.eraseSection("Default"));
      if (c.rem) testing::written(ini.writeString("Default", "Close_Mode_Rem", c.rem));
      if (c.mode) testing::written(ini.writeString("Default", "Close_Mode", c.mode));
      QCOMPARE(closeBoxDecision(ini), c.expected);
    }
  }

  void closePromptDecisions() {
    QWidget owner;
    TfrmClose prompt(folder(), &owner);
    QSignalSpy hides(&prompt, &TfrmClose::hideChosen);
    QSignalSpy exits(&prompt, &TfrmClose::exitChosen);
    IniFile ini(configFile());

    // Without a tray a hidden window could not come back: exiting is the only choice offered.
    prompt.setTrayAvailable(false);
    prompt.ask();
    QVERIFY(!prompt.ModeR0->isVisible());
    QVERIFY(prompt.ModeR1->isChecked());
    prompt.close();
    prompt.setTrayAvailable(true);

    // Fresh start: hiding is selected; "确认" writes Close_Mode only.
    prompt.ask();
    QVERIFY(prompt.isVisible());
    QVERIFY(prompt.ModeR0->isChecked());
    prompt.cmdOK->click();
    QVERIFY(!prompt.isVisible());
    QCOMPARE(hides.count(), 1);
    QCOMPARE(ini.readString("Default", "Close_Mode", ""), "0");
    QVERIFY(!ini.valueExists("Default", "Close_Mode_Rem"));

    // "取消" writes nothing and chooses nothing.
    prompt.ask();
    prompt.ModeR1->setChecked(true);
    prompt.cmdCan->click();
    QVERIFY(!prompt.isVisible());
    QCOMPARE(ini.readString("Default", "Close_Mode", ""), "0");
    QCOMPARE(hides.count() + exits.count(), 1);

    // Exit with "不再提醒": both keys written; the next close box exits without asking.
    prompt.ask();
    QVERIFY(prompt.ModeR0->isChecked());
    prompt.ModeR1->setChecked(true);
    prompt.DontRem->setChecked(true);
    prompt.cmdOK->click();
    QCOMPARE(exits.count(), 1);
    QCOMPARE(ini.readString("Default", "Close_Mode", ""), "1");
    QCOMPARE(ini.readString("Default", "Close_Mode_Rem", ""), "1");
    QCOMPARE(closeBoxDecision(ini), CloseDecision::Exit);
    // The stored choice is selected at the next show, and the check box keeps its state.
    prompt.ask();
    QVERIFY(prompt.ModeR1->isChecked());
    QVERIFY(prompt.DontRem->isChecked());
  }

  void trayWithoutSystemTray() {
    RecordingNavigator navigator;
    TrayIcon tray(navigator, folder(), "1.2.3");
    QVERIFY(!TrayIcon::available());
    QVERIFY(!tray.shown());

    // Every shortcut restores the window and shows its panel, the hidden external link panel too.
    const struct {
      const char* item;
      int panel;
    } shortcuts[] = {{"N4", 1},  {"N5", 7},  {"N13", 4}, {"PR1", 2},  {"N6", 5},     {"N7", 8},
                     {"N8", 12}, {"N9", 10}, {"N10", 9}, {"N11", 11}, {"Whois1", 3}, {"N12", 6}};
    for (const auto& shortcut : shortcuts) {
      navigator.calls.clear();
      auto* item = tray.N19->findChild<QAction*>(QString::fromLatin1(shortcut.item));
      QVERIFY2(item, shortcut.item);
      item->trigger();
      QCOMPARE(navigator.calls, QStringList({QStringLiteral("restore"),
                                             QStringLiteral("panel %1").arg(shortcut.panel)}));
    }
    navigator.calls.clear();
    tray.N2->trigger();
    QCOMPARE(navigator.calls, QStringList{QStringLiteral("restore")});

    QSignalSpy exits(&tray, &TrayIcon::exitRequested);
    tray.N1->trigger();
    QCOMPARE(exits.count(), 1);
  }

  void floatingWindowSwitchFollowsTheStoredState() {
    RecordingNavigator navigator;
    TrayIcon tray(navigator, folder(), "1.2.3");
    QWidget floating;
    tray.setFloatingWindow(&floating);
    IniFile ini(configFile());

    // Opening the menu creates Config.ini and marks the switch from StatMon/Run (default true).
    tray.PopupMenu1Popup();
    QCOMPARE(ini.readString("Default", "Version", ""), "1.2.3");
    QVERIFY(tray.N20->isChecked());

    tray.N20->trigger();
    QVERIFY(!tray.N20->isChecked());
    QVERIFY(floating.isHidden());
    QCOMPARE(ini.readString("StatMon", "Run", ""), "0");
    tray.N20->trigger();
    QVERIFY(tray.N20->isChecked());
    QVERIFY(floating.isVisible());
    QCOMPARE(ini.readString("StatMon", "Run", ""), "1");

    // The floating window hid itself through its own menu: the mark follows at the next opening.
    testing::written(ini.writeBool("StatMon", "Run", false));
    tray.PopupMenu1Popup();
    QVERIFY(!tray.N20->isChecked());
  }

 private:
  std::filesystem::path folder() const { return m_dir->path().toStdString(); }
  std::filesystem::path configFile() const { return folder() / "Config.ini"; }

  std::unique_ptr<QTemporaryDir> m_dir;
};

}  // namespace veltor

QTEST_MAIN(veltor::TrayTest)
#include "tray_test.moc"
