// veltor: the desktop program.

#include "app/features.h"
#include "app/window_features.h"
#include "config/app_version.h"
#include "platform/http_client.h"
#include "platform/page_memory.h"
#include "platform/program_folder.h"
#include "platform/secret_store.h"
#include "shell/main_window.h"
#include "shell/qt_language.h"
#include "shell/single_instance.h"
#include "shell/web_view.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <algorithm>
#include <iterator>
#include <string_view>

int main(int argc, char** argv) {
  using namespace veltor;
  keepFreedPageMemory();
  QApplication::setApplicationName(QStringLiteral("Veltor"));
  QApplication::setApplicationVersion(QString::fromStdString(AppVersion()));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.veltor.Veltor"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Veltor: site indexing, backlinks and keyword rankings (veltor-cli runs the "
                     "same lookups without a window)."));
  parser.addHelpOption();
  parser.addVersionOption();
  // --help and --version answer (and end the program) before the window system is opened, so they
  // work without a display. Otherwise QApplication takes out Qt's own options (-platform, -style)
  // and the remaining arguments are checked below.
  const std::string_view asks[] = {"--help", "-h", "-?", "--help-all", "--version", "-v"};
  if (std::any_of(argv + 1, argv + argc, [&](const char* arg) {
        return std::find(std::begin(asks), std::end(asks), arg) != std::end(asks);
      })) {
    QCoreApplication console(argc, argv);
    parser.process(console);
  }

  prepareWebEngine();
  QApplication app(argc, argv);
  parser.process(app);
  // "确定", "取消", "复制" in Qt's own boxes and menus; English when the translation is missing.
  installQtChinese();

  // Decided once: every file of the program lives there from now on.
  const std::filesystem::path folder = programFolder();
  if (folder.empty()) {
    QMessageBox::critical(
        nullptr, QStringLiteral("Veltor"),
        QStringLiteral("无法确定数据文件夹：没有主目录（HOME 未设置，用户数据库中也没有）。"
                       "请设置 HOME 或 XDG_DATA_HOME 后再启动。"));
    return 1;
  }
  // A second start on the folder brings the running window to the front instead.
  SingleInstance instance(folder);
  if (!instance.claim()) return 0;
  HttpClient http;
  ModuleSecretStore secrets(executableFolder());
  int status = 0;
  {
    TfrmMain frmMain(http, folder, AppVersion(), app::createFeatures, nullptr, &secrets,
                     app::hostKeys());
    QObject::connect(&instance, &SingleInstance::raiseRequested, &frmMain, [&frmMain] {
      frmMain.showNormal();
      frmMain.raise();
      frmMain.activateWindow();
    });
    frmMain.show();
    frmMain.tellFilesBesideNotUsed(executableFolder());
    status = QApplication::exec();
    // Running workers end with the program: their fetches return at once.
    http.cancelAll();
  }
  return status;
}
