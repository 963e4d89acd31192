// A made-up feature of this test build, declared in its own folder and plugged in with one line
// of its CMakeLists, appears where a feature appears: its row in the navigation column with its
// panel and default button, its domain box among the mirrored ones, its key in the save at close,
// its service host on the settings dialog's network page, and its command in veltor-cli. The
// program's own list does not name it.

#include "app/features.h"
#include "app/window_features.h"
#include "cli/cli.h"
#include "cli_run.h"
#include "config/app_version.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "shell/main_window.h"
#include "shell/settings_dialog.h"
#include "shell/tray.h"
#include "shell/web_view.h"
#include "shell/widgets.h"
#include "window_test_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace veltor {
namespace {

class FeaturekitTest final : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The maker's pages the window asks for at start: refused at once, nothing leaves the machine.
    std::ofstream(folder() / "Services.ini") << "[Services]\r\nMaker=http://127.0.0.1:9\r\n";
  }

  void appearsInTheWindowAndItsSettings() {
    HttpClient http;
    TfrmMain window(http, folder(), AppVersion(), app::createFeatures, nullptr, nullptr,
                    app::hostKeys());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Its row comes after the program's (监控中心 is the 14th), which keep theirs.
    LinkLabel* button = window.navButton(15);
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("测试功能"));
    QCOMPARE(window.navButton(13)->text(), QStringLiteral("百度权重查询"));
    if (TrayIcon::available()) {
      QCOMPARE(button->geometry(), QRect(16, 471, 112, 30));
    } else {
      QCOMPARE(button->geometry(), QRect(16, 91 + 27 * 14, 112, 27));
      QCOMPARE(window.navButton(6)->geometry(), QRect(16, 91 + 27 * 12, 112, 27));
    }
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(window.frontPanel()->objectName(), QStringLiteral("KPanel15"));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("cmdkit"))->isDefault());

    // Its domain box and the site query's mirror each other.
    auto* kit = window.findChild<QComboBox*>(QStringLiteral("in_kit"));
    auto* url = window.findChild<QComboBox*>(QStringLiteral("in_url"));
    QTest::keyClicks(kit->lineEdit(), QStringLiteral("kit.test"));
    QCOMPARE(url->currentText(), QStringLiteral("kit.test"));
    url->lineEdit()->selectAll();
    QTest::keyClicks(url->lineEdit(), QStringLiteral("url.test"));
    QCOMPARE(kit->currentText(), QStringLiteral("url.test"));

    // Its key is written at close, after every key of the program's features.
    window.findChild<QCheckBox*>(QStringLiteral("isKitShown"))->setChecked(true);
    QVERIFY(window.FormClose());
    const IniFile ini(folder() / "Config.ini");
    QVERIFY(ini.readBool("Featurekit", "shown_Checked", false));
    QCOMPARE(ini.readSections().back(), std::string("Featurekit"));
    QVERIFY(!ini.valueExists("Featurekit", "label"));

    // Its service host has a row of the pacing table.
    window.frmConfig()->openOn(ConfigPage::Network);
    QTableWidget* pacing = window.frmConfig()->PacingTable;
    QStringList kinds;
    for (int row = 0; row < pacing->rowCount(); ++row) kinds.append(pacing->item(row, 0)->text());
    QCOMPARE(kinds.last(), QStringLiteral("FeaturekitHost"));
    QVERIFY(kinds.contains(QStringLiteral("Maker")));
    window.frmConfig()->close();
  }

  void appearsInVeltorCli() {
    const std::vector<cli::Command> commands = app::cliCommands();
    const testing::CliResult listed = testing::runCli(commands, {"--help"});
    QCOMPARE(listed.status, 0);
    QVERIFY(QString::fromStdString(listed.out).contains(QStringLiteral("featurekit")));

    // Run with the declared hosts, as veltor-cli runs it: its key's default and its host's base.
    const std::string dir = folder().string();
    const char* argv[] = {"veltor-cli", "--data-dir", dir.c_str(), "featurekit"};
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    QCOMPARE(cli::run(commands, 4, argv, out, err, in, nullptr, app::hostKeys()), 0);
    QCOMPARE(out.str(), std::string("kit\thttp://featurekit.invalid\n"));

    // What it records reaches the store's commands after the program's features' declarations.
    const RecordedRuns runs = app::recordedRuns();
    QVERIFY(runs.size() >= 3);
    QCOMPARE(runs.front().run, std::string_view("site"));
    QCOMPARE(runs.back().run, std::string_view("featurekit"));
    QCOMPARE(runs.back().lookups.front().name, std::string_view("kit.count"));
  }

  void theProgramsListDoesNotNameIt() {
#define VELTOR_NAME(name) #name,
    const char* const program[] = {VELTOR_FEATURES(VELTOR_NAME)};
#undef VELTOR_NAME
    for (const char* name : program) QVERIFY(std::strcmp(name, "featurekit") != 0);
  }

 private:
  std::filesystem::path folder() const { return m_dir->path().toStdString(); }

  std::unique_ptr<QTemporaryDir> m_dir;
};

}  // namespace
}  // namespace veltor

int main(int argc, char** argv) {
  return veltor::testing::runWindowTest<veltor::FeaturekitTest>(argc, argv);
}

#include "featurekit_test.moc"
