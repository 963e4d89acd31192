// veltor: the desktop program.

#include "app/window_features.h"
#include "config/app_version.h"
#include "platform/http_client.h"
#include "platform/program_folder.h"
#include "shell/main_window.h"
#include "shell/qt_language.h"
#include "shell/web_view.h"

#include <QApplication>

int main(int argc, char** argv) {
  using namespace veltor;
  prepareWebEngine();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veltor"));
  QApplication::setApplicationVersion(QString::fromStdString(AppVersion()));
  // "确定", "取消", "复制" in Qt's own boxes and menus; English when the translation is missing.
  installQtChinese();

  // Decided once: every file of the program lives there from now on.
  const std::filesystem::path folder = programFolder();
  HttpClient http;
  int status = 0;
  {
    TfrmMain frmMain(http, folder, AppVersion(), app::createFeatures);
    frmMain.show();
    status = QApplication::exec();
    // Running workers end with the program: their fetches return at once.
    http.cancelAll();
  }
  return status;
}
