// veltor: the desktop program.

#include "core/service_hosts.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"
#include "sitequery/site_query_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  using namespace veltor;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veltor"));
  QApplication::setApplicationVersion(QStringLiteral(VELTOR_VERSION));

  const auto folder = programFolder();
  HttpClient http;
  CurrentDomain currentDomain;
  const Endpoints endpoints = Endpoints::build(ServiceHosts::load(folder / "Services.ini"));

  QWidget window;
  window.setWindowTitle(QStringLiteral("Veltor v%1").arg(QStringLiteral(VELTOR_VERSION).section(QLatin1Char('.'), 0, 2)));
  setBackground(&window, 16448255);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* tip = new QLabel(&window);
  tip->setObjectName(QStringLiteral("sysTips"));
  tip->hide();
  setBackground(tip, 15848066);
  setTextColor(tip, 0xFFFFFF);
  auto* ui = new QtUiBridge(&window, [tip](const QString& text) {
    tip->setText(text);
    tip->show();
    QTimer::singleShot(8000, tip, &QLabel::hide);
  });

  SiteQuery query(http, endpoints, currentDomain, *ui, folder);
  query.setEngineEnabled(SiteQuery::readEngineSwitches(folder / "Config.ini"));
  auto* panel = new SiteQueryPanel(query, *ui, &window);
  panel->isslSave->setChecked(
      IniFile(folder / "Config.ini").readBool("Indexed", "isslSave_Checked", false));
  layout->addWidget(panel);
  layout->addWidget(tip);
  window.show();

  const int status = QApplication::exec();
  // Running workers end with the program: their fetches return at once.
  http.cancelAll();
  query.shutdown();
  return status;
}
