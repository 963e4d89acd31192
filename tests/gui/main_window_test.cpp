// The main window on the offscreen platform, against the stand-in maker pages: caption, chrome,
// navigation with its default and active buttons, hover effects, the toolbox and update pages,
// the banner's update marker, the tip label, and Config.ini at start and close.

#include "shell/main_window.h"
#include "app/window_features.h"
#include "config/app_version.h"
#include "core/progress.h"
#include "monitor/monitor_feature.h"
#include "monitor/monitor_panel.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/request_log.h"
#include "services/check_record.h"
#include "shell/close_prompt.h"
#include "shell/desktop_notifier.h"
#include "shell/qt_bridge.h"
#include "shell/request_log_window.h"
#include "shell/service_status_window.h"
#include "window_test_main.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include "figures.h"
#include "shell/tray.h"
#include "shell/verification_window.h"
#include "shell/web_view.h"
#include "shell/widgets.h"
#include "sitequery/site_feature.h"
#include "sitequery/site_query.h"
#include "sitequery/site_query_panel.h"
#include "sitequery/site_query_settings.h"
#include "standin_server.h"
#include "stats/float_window.h"
#include "stats/stat_panel.h"
#include "stats/stats_feature.h"
#include "store/alert_table.h"
#include "store/sql.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace veltor {
namespace {

constexpr int kWebTimeoutMs = 30000;

struct NavRow {
  int button;
  int top;
  int panel;
  const char* defaultButton;
};

// The navigation table, written out independently of the window's own.
const NavRow kNavRows[] = {
    {1, 91, 1, "cmdslChk"},   {8, 121, 7, "cmdslHisChk"}, {2, 151, 4, "cmdljChk"},
    {3, 179, 2, "cmdPRChk"},  {4, 207, 5, "cmdkwp"},      {7, 235, 8, "cmdkwd"},
    {12, 264, 12, "cmdkwa"},  {10, 294, 10, "statRef"},   {9, 324, 9, "cmdicp"},
    {13, 354, 13, "cmdbdqz"}, {11, 354, 11, "cmdela"},    {5, 384, 3, "cmdWhois"},
    {6, 414, 6, nullptr},
};

const char* const kAllDefaultButtons[] = {
    "cmdslChk",    "cmdPRChk", "cmdWhois", "cmdljChk", "cmdkwp",  "cmdkwd", "cmdkwa",
    "cmdslHisChk", "cmdicp",   "cmdicp2",  "cmdela",   "cmdbdqz", "statRef"};

// Stand-ins for the features still to come: a panel with its main button.
class PanelStub final : public Feature {
 public:
  PanelStub(int number, const char* button) : m_number(number), m_button(button) {}
  std::vector<FeaturePanel> panels() override {
    if (!m_panel) {
      m_panel = new QWidget;
      m_panel->setObjectName(QStringLiteral("KPanel%1").arg(m_number));
      auto* main = new QPushButton(QStringLiteral("Go"), m_panel);
      main->setObjectName(QLatin1String(m_button));
    }
    return {{m_number, m_panel, m_button}};
  }
  void shutdown() override {}

 private:
  int m_number;
  const char* m_button;
  QWidget* m_panel = nullptr;
};

// The program's features, and a stand-in for each panel none of them fills yet.
std::vector<std::unique_ptr<Feature>> featuresWithStubs(FeatureContext& context) {
  std::vector<std::unique_ptr<Feature>> features = app::createFeatures(context);
  std::set<int> filled;
  for (const auto& feature : features)
    for (const FeaturePanel& panel : feature->panels()) filled.insert(panel.number);
  for (const NavRow& row : kNavRows) {
    if (row.defaultButton && !filled.count(row.panel))
      features.push_back(std::make_unique<PanelStub>(row.panel, row.defaultButton));
  }
  return features;
}

QColor background(const QWidget* widget) { return widget->palette().color(QPalette::Window); }

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Answers every modal message box that opens while it lives, keeping its text.
class ModalAnswerer final : public QObject {
 public:
  ModalAnswerer() {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.append(box->text());
        icons.append(box->icon());
        box->accept();
      }
    });
    m_timer.start(10);
  }
  QStringList texts;
  QList<QMessageBox::Icon> icons;

 private:
  QTimer m_timer;
};

// Whether the web engine's library is mapped into this process.
bool webEngineLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libQt6WebEngineCore") != std::string::npos) return true;
  return false;
}

// Whether WIDGET's place on the screen shows more than one colour: it is drawn, not a solid band.
bool drawnOnScreen(QWidget* widget) {
  const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  const QImage shot = widget->screen()
                          ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                          .toImage();
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixel(x, y) != shot.pixel(0, 0)) return true;
  return false;
}

}  // namespace

class MainWindowTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(m_server.start()); }

  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(m_server.writeServicesIni(folder() / "Services.ini"));
    m_server.setUpdateAvailable(false);
  }

  void cleanup() {
    m_server.setVerification(standin::Service::BaiduSearch, false);
    m_server.setVerification(standin::Service::SogouSearch, false);
    m_window.reset();
    m_http.reset();
    m_dir.reset();
  }

  void captionChromeAndStartState() {
    openWindow();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Veltor v2.8.4"));
    QCOMPARE(m_window->size(), QSize(832, 498));  // the design, with 监控中心 under the toolbox
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));

    for (const NavRow& row : kNavRows) {
      QWidget* button = m_window->navButton(row.button);
      QCOMPARE(button->objectName(), QStringLiteral("NavBtn%1").arg(row.button));
      if (TrayIcon::available()) {
        QCOMPARE(button->geometry(), QRect(16, row.top, 112, 30));
        QCOMPARE(button->isVisible(), row.button != 11);
      } else {
        // No tray leads to NavBtn11's panel: every button has a row of the column.
        static const int kOrder[] = {1, 8, 2, 3, 4, 7, 12, 10, 9, 11, 13, 5, 6};
        const int at = static_cast<int>(
            std::find(std::begin(kOrder), std::end(kOrder), row.button) - std::begin(kOrder));
        QCOMPARE(button->geometry(), QRect(16, 91 + 27 * at, 112, 27));
        QVERIFY(button->isVisible());
      }
      QWidget* page = m_window->panel(row.panel);
      QCOMPARE(page->objectName(), QStringLiteral("KPanel%1").arg(row.panel));
      QCOMPARE(page->size(), QSize(659, 337));
      QCOMPARE(page->mapTo(m_window.get(), QPoint(0, 0)), QPoint(155, 95));
    }
    QCOMPARE(m_window->navButton(6)->text(), QStringLiteral("常用工具箱"));
    QCOMPARE(m_window->frontPanel(), m_window->panel(1));
    QCOMPARE(background(m_window->panel(2)), bgrColor(16448255));
    QVERIFY(m_window->findChild<SiteQueryPanel*>() == m_window->panel(1));
    QCOMPARE(activeButtons(), QList<int>{1});
    QCOMPARE(defaultButtons(), QStringList{QStringLiteral("cmdslChk")});
    QCOMPARE(m_window->navButton(1)->palette().color(QPalette::WindowText), QColor(Qt::white));

    // No web view before it has something to show: the toolbox comes with its panel, the bottom
    // banner never.
    QVERIFY(!m_window->findChild<WebView*>(QStringLiteral("ToolBox")));
    QVERIFY(!m_window->findChild<WebView*>(QStringLiteral("banBtm")));
    // Nor is the web engine itself loaded before then.
    QVERIFY(!webEngineLoaded());
    QTest::mouseClick(m_window->navButton(6), Qt::LeftButton);
    auto* web = m_window->findChild<WebView*>(QStringLiteral("ToolBox"));
    QVERIFY(web && web->parentWidget() == m_window->panel(6) && web->isVisible());
    QTest::mouseClick(m_window->navButton(1), Qt::LeftButton);
    QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("sysRem"))->isHidden());
    QCOMPARE(m_window->findChild<QWidget*>(QStringLiteral("cmdUpdate"))->geometry(),
             QRect(711, 5, 63, 22));
    QCOMPARE(m_window->findChild<QWidget*>(QStringLiteral("bgTop"))->geometry(),
             QRect(0, 0, 832, 80));
    QCOMPARE(m_window->findChild<QWidget*>(QStringLiteral("bgBottom"))->geometry(),
             QRect(0, 469, 832, 29));
    QCOMPARE(m_window->findChild<QWidget*>(QStringLiteral("banTopb"))->height(), 0);
  }

  // Every navigation leaves the new panel in front, its default button the only default one,
  // and its navigation button the only active one.
  void navigationLeavesOneDefaultAndOneActiveButton() {
    openWindow();
    // The later features' main buttons, in their panels.
    for (const NavRow& row : kNavRows) {
      if (row.defaultButton &&
          !m_window->findChild<QPushButton*>(QLatin1String(row.defaultButton))) {
        auto* button = new QPushButton(QStringLiteral("Go"), m_window->panel(row.panel));
        button->setObjectName(QLatin1String(row.defaultButton));
      }
    }
    auto* second = new QPushButton(QStringLiteral("Go"), m_window->panel(9));
    second->setObjectName(QStringLiteral("cmdicp2"));

    const int order[] = {10, 2, 2, 6, 1, 8, 3, 11, 4, 7, 12, 9, 13, 5, 6, 10, 1};
    for (int number : order) {
      const NavRow& row = *std::find_if(std::begin(kNavRows), std::end(kNavRows),
                                        [number](const NavRow& r) { return r.button == number; });
      second->setDefault(true);
      if (number == 11) {
        m_window->NavBtn11Click();
      } else {
        QTest::mouseClick(m_window->navButton(number), Qt::LeftButton);
      }
      QCOMPARE(m_window->frontPanel(), m_window->panel(row.panel));
      QCOMPARE(activeButtons(), QList<int>{number});
      const QStringList expected =
          row.defaultButton ? QStringList{QLatin1String(row.defaultButton)} : QStringList{};
      QCOMPARE(defaultButtons(), expected);
    }

    // Enter runs the default button of the panel in front.
    QTest::mouseClick(m_window->navButton(2), Qt::LeftButton);
    auto* linkCheck = m_window->findChild<QPushButton*>(QStringLiteral("cmdljChk"));
    QSignalSpy clicked(linkCheck, &QPushButton::clicked);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
  }

  // Enter reaches the window as the default button's key; the empty domain box is refused once.
  void enterInTheDomainBoxRunsTheQueryOnce() {
    openWindow();
    ModalAnswerer answerer;
    QLineEdit* edit = m_window->feature<SiteQueryFeature>()->queryPanel().in_url->lineEdit();
    edit->setFocus();
    // The refusals are modal: each has been shown and answered when the key returns.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!answerer.texts.isEmpty());
    QCOMPARE(answerer.texts.first(), QStringLiteral("请输入查询的域名！"));
    QCOMPARE(answerer.texts.size(), 1);
  }

  void hoverTogglesBack() {
    openWindow();
    QWidget* inactive = m_window->navButton(4);
    QWidget* active = m_window->navButton(1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);

    QApplication::sendEvent(inactive, &enter);
    QCOMPARE(background(inactive), bgrColor(16115393));
    QApplication::sendEvent(inactive, &leave);
    QCOMPARE(background(inactive), bgrColor(16448255));
    QApplication::sendEvent(active, &enter);
    QCOMPARE(background(active), bgrColor(15848066));
    QApplication::sendEvent(active, &leave);
    QCOMPARE(background(active), bgrColor(15848066));

    // A hovered button that is clicked becomes active; leaving it changes nothing.
    QApplication::sendEvent(inactive, &enter);
    QTest::mouseClick(inactive, Qt::LeftButton);
    QApplication::sendEvent(inactive, &leave);
    QCOMPARE(background(inactive), bgrColor(15848066));
    QCOMPARE(background(active), bgrColor(16448255));

    // The link-like labels underline themselves while the mouse is over them; the settings
    // icon acts for its label.
    auto* update = m_window->findChild<QLabel*>(QStringLiteral("cmdUpdate"));
    QApplication::sendEvent(update, &enter);
    QVERIFY(update->font().underline());
    QApplication::sendEvent(update, &leave);
    QVERIFY(!update->font().underline());
    auto* setup = m_window->findChild<QLabel*>(QStringLiteral("cmdSetup"));
    QApplication::sendEvent(m_window->findChild<QWidget*>(QStringLiteral("cmdSetupImg")), &enter);
    QVERIFY(setup->font().underline());
    QApplication::sendEvent(m_window->findChild<QWidget*>(QStringLiteral("cmdSetupImg")), &leave);
    QVERIFY(!setup->font().underline());
  }

  void updatePageLeavesNoButtonActiveAndToolboxReloads() {
    openWindow();
    const QString toolbox = QString::fromStdString(m_window->makerPages().toolbox());
    const QString update = QString::fromStdString(m_window->makerPages().update());

    QTest::mouseClick(m_window->navButton(6), Qt::LeftButton);
    auto* web = m_window->findChild<WebView*>(QStringLiteral("ToolBox"));
    QVERIFY(web);
    QSignalSpy complete(web, &WebView::documentComplete);
    QVERIFY(m_window->toolboxLoaded());
    QCOMPARE(web->address(), toolbox);
    QTRY_VERIFY_WITH_TIMEOUT(lastBody(complete).contains(QStringLiteral("常用工具箱")),
                             kWebTimeoutMs);

    QTest::mouseClick(m_window->findChild<QWidget*>(QStringLiteral("cmdUpdate")), Qt::LeftButton);
    QCOMPARE(activeButtons(), QList<int>{});
    QCOMPARE(defaultButtons(), QStringList{});
    QCOMPARE(m_window->frontPanel(), m_window->panel(6));
    QVERIFY(!m_window->toolboxLoaded());
    QCOMPARE(web->address(), update);
    QTRY_VERIFY_WITH_TIMEOUT(lastBody(complete).contains(QStringLiteral("已是最新版本")),
                             kWebTimeoutMs);

    QTest::mouseClick(m_window->navButton(6), Qt::LeftButton);
    QCOMPARE(activeButtons(), QList<int>{6});
    QCOMPARE(web->address(), toolbox);
    QTRY_VERIFY_WITH_TIMEOUT(lastBody(complete).contains(QStringLiteral("常用工具箱")),
                             kWebTimeoutMs);

    m_window->cmdFeedbackClick();
    QCOMPARE(activeButtons(), QList<int>{});
    QCOMPARE(web->address(), QString::fromStdString(m_window->makerPages().feedback()));
    QTRY_VERIFY_WITH_TIMEOUT(lastBody(complete).contains(QStringLiteral("问题反馈")),
                             kWebTimeoutMs);
  }

  void bannerMarkerRunsTheUpdateCheck() {
    m_server.setUpdateAvailable(true);
    openWindow();
    const QString update = QString::fromStdString(m_window->makerPages().update());
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<WebView*>(QStringLiteral("ToolBox")),
                             kWebTimeoutMs);
    auto* web = m_window->findChild<WebView*>(QStringLiteral("ToolBox"));
    QTRY_COMPARE_WITH_TIMEOUT(web->address(), update, kWebTimeoutMs);
    QCOMPARE(activeButtons(), QList<int>{});
    QCOMPARE(m_window->frontPanel(), m_window->panel(6));
    QVERIFY(!m_window->toolboxLoaded());
  }

  void bannerWithoutMarkerChangesNothing() {
    // The update check reads the banner's page itself: no web view is made for a banner nobody
    // sees.
    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->bannerChecked(), kWebTimeoutMs);
    QVERIFY(m_window->findChildren<WebView*>().isEmpty());
    QCOMPARE(activeButtons(), QList<int>{1});
    QCOMPARE(m_window->frontPanel(), m_window->panel(1));
  }

  void tipShowsAndHides() {
    openWindow();
    auto* tip = m_window->findChild<QLabel*>(QStringLiteral("sysRem"));
    m_window->ShowTip(gbk("网站信息删除成功！"));
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QStringLiteral("网站信息删除成功！"));
    QTest::mouseClick(tip, Qt::LeftButton);
    QVERIFY(tip->isHidden());
    QCOMPARE(tip->text(), QStringLiteral("系统提示"));

    // A worker's tip arrives through the bridge.
    std::thread worker([this] { m_window->ui().showTip(gbk("写入失败")); });
    worker.join();
    QTRY_VERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QStringLiteral("写入失败"));
  }

  void aTipStaysWithItsPanel() {
    openWindow();
    auto* tip = m_window->findChild<QLabel*>(QStringLiteral("sysRem"));
    QTest::mouseClick(m_window->navButton(10), Qt::LeftButton);
    // The statistics' failure, as its worker tells it.
    std::thread worker([this] { m_window->ui().showTip(gbk("获取统计数据失败！")); });
    worker.join();
    QTRY_VERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QStringLiteral("获取统计数据失败！"));
    // The same panel's button keeps it; any other panel clears it.
    QTest::mouseClick(m_window->navButton(10), Qt::LeftButton);
    QVERIFY(tip->isVisible());
    for (const int button : {1, 5, 9}) {
      m_window->ShowTip(gbk("获取统计数据失败！"));
      QTest::mouseClick(m_window->navButton(button), Qt::LeftButton);
      QVERIFY2(tip->isHidden(), qPrintable(QString::number(button)));
      QCOMPARE(tip->text(), QStringLiteral("系统提示"));
    }
  }

  // Runs on a display server (the Xvfb run of this test, main_window_xvfb_test): the offscreen
  // platform draws nothing through OpenGL, so the engine's view never asks a window for its
  // surface there.
  void toolboxEntersTheWindowWithoutRemakingIt() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("no display server");
    openWindow();
    const WId before = m_window->winId();
    QTest::mouseClick(m_window->navButton(6), Qt::LeftButton);
    auto* web = m_window->findChild<WebView*>(QStringLiteral("ToolBox"));
    QVERIFY(web);
    QSignalSpy complete(web, &WebView::documentComplete);
    QTRY_VERIFY_WITH_TIMEOUT(lastBody(complete).contains(QStringLiteral("常用工具箱")),
                             kWebTimeoutMs);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->winId(), before);
    // And the page is on the screen, not only loaded: the view's place shows more than one colour.
    QTRY_VERIFY_WITH_TIMEOUT(drawnOnScreen(web), kWebTimeoutMs);
  }

  // Baidu answers with a verification page: its labels wait while the other services' fill, the
  // bottom bar offers the page, and once the user answers its form in the window (the pass cookie
  // goes from the web engine to the HTTP client) the held lookups fill their labels. Run on a
  // display server too (main_window_xvfb_test).
  void verificationPageSolvedInTheWindowFillsTheHeldValues() {
    m_server.setVerification(standin::Service::BaiduSearch, true);
    openWindow();
    SiteQueryPanel& panel = m_window->feature<SiteQueryFeature>()->queryPanel();
    const auto f = standin::siteFigures("example.com");
    panel.in_url->lineEdit()->setText(QStringLiteral("example.com"));
    QTest::mouseClick(panel.cmdslChk, Qt::LeftButton);

    auto* notice = m_window->findChild<QLabel*>(QStringLiteral("verifyText"));
    auto* button = m_window->findChild<QPushButton*>(QStringLiteral("cmdVerify"));
    QVERIFY(notice && button);
    QTRY_COMPARE_WITH_TIMEOUT(notice->text(), QStringLiteral("百度需要验证"), 30000);
    QVERIFY(notice->isVisible() && button->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(panel.resultLabel(QStringLiteral("s_gg"))->text(),
                              QString::number(f.googleSite), 30000);
    QVERIFY(panel.resultLabel(QStringLiteral("s_bd"))->text() != QString::number(f.baiduSite));

    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<VerificationWindow> window = m_window->verificationWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("百度安全验证"));
    QSignalSpy complete(window->view(), &WebView::documentComplete);
    QTRY_VERIFY_WITH_TIMEOUT(lastBody(complete).contains(QStringLiteral("id=\"answer\"")),
                             kWebTimeoutMs);
    window->view()->runJavaScript(
        QStringLiteral("document.getElementById('answer').value = '%1';"
                       "document.getElementById('send').click();")
            .arg(QLatin1String(standin::kVerificationCode.data(),
                               static_cast<int>(standin::kVerificationCode.size()))));
    // The page after the form is the result page: solved, and the window goes.
    QTRY_VERIFY_WITH_TIMEOUT(!window, kWebTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(panel.resultLabel(QStringLiteral("s_bd"))->text(),
                              QString::number(f.baiduSite), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(panel.resultLabel(QStringLiteral("sl_bd"))->text(),
                              QString::number(f.baiduDomain), 30000);
    QTRY_VERIFY(!notice->isVisible());
    QVERIFY(m_http->cookieLines().find("\tstandin_pass\tverified") != std::string::npos);
  }

  // Closing the window without answering gives the held values "X" with the reason.
  void verificationWindowClosedUnsolvedGivesX() {
    m_server.setVerification(standin::Service::BaiduSearch, true);
    openWindow();
    SiteQueryPanel& panel = m_window->feature<SiteQueryFeature>()->queryPanel();
    panel.in_url->lineEdit()->setText(QStringLiteral("example.com"));
    QTest::mouseClick(panel.cmdslChk, Qt::LeftButton);
    auto* button = m_window->findChild<QPushButton*>(QStringLiteral("cmdVerify"));
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), 30000);
    // A run that waits says so first in its progress line.
    Progress& progress = m_window->feature<SiteQueryFeature>()->query().progress();
    progress.begin(3, "example.com");
    QTRY_COMPARE(m_window->progressLine()->text(),
                 QStringLiteral("等待百度验证  批量查询 0/3  example.com"));
    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<VerificationWindow> window = m_window->verificationWindow();
    QVERIFY(window);
    window->close();
    QTRY_VERIFY(!window);
    QLabel* label = panel.resultLabel(QStringLiteral("s_bd"));
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("X"), 30000);
    QTRY_COMPARE(label->toolTip(), QStringLiteral("服务返回了验证页面"));
    QTRY_VERIFY(!button->isVisible());
    QCOMPARE(m_window->progressLine()->text(), QStringLiteral("批量查询 0/3  example.com"));
    progress.end();
  }

  // Two services wait: the first window is closed with its close box, then 验证 opens the second
  // service's page, which is solved. The second window once took the program down as it showed.
  void secondVerificationWindowAfterTheFirstIsClosed() {
    m_server.setVerification(standin::Service::BaiduSearch, true);
    m_server.setVerification(standin::Service::SogouSearch, true);
    openWindow();
    SiteQueryPanel& panel = m_window->feature<SiteQueryFeature>()->queryPanel();
    panel.in_url->lineEdit()->setText(QStringLiteral("example.com"));
    QTest::mouseClick(panel.cmdslChk, Qt::LeftButton);
    auto* notice = m_window->findChild<QLabel*>(QStringLiteral("verifyText"));
    auto* button = m_window->findChild<QPushButton*>(QStringLiteral("cmdVerify"));
    QTRY_VERIFY_WITH_TIMEOUT(notice->toolTip().contains(QStringLiteral("、")), 30000);

    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<VerificationWindow> first = m_window->verificationWindow();
    QVERIFY(first && first->isVisible());
    const std::string firstOrigin = first->origin();
    QSignalSpy firstLoaded(first->view(), &WebView::documentComplete);
    QTRY_VERIFY_WITH_TIMEOUT(lastBody(firstLoaded).contains(QStringLiteral("id=\"answer\"")),
                             kWebTimeoutMs);
    // The explanation above the page is drawn, on a display server too (not a black band).
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
      QTRY_VERIFY(drawnOnScreen(first->findChild<QLabel*>(QStringLiteral("verifyNote"))));
    first->close();
    QTRY_VERIFY(!first);
    QTRY_VERIFY_WITH_TIMEOUT(!notice->toolTip().contains(QStringLiteral("、")), 30000);
    QVERIFY(button->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<VerificationWindow> second = m_window->verificationWindow();
    QVERIFY(second && second->isVisible());
    QVERIFY(second->origin() != firstOrigin);
    QSignalSpy secondLoaded(second->view(), &WebView::documentComplete);
    QTRY_VERIFY_WITH_TIMEOUT(lastBody(secondLoaded).contains(QStringLiteral("id=\"answer\"")),
                             kWebTimeoutMs);
    second->view()->runJavaScript(
        QStringLiteral("document.getElementById('answer').value = '%1';"
                       "document.getElementById('send').click();")
            .arg(QLatin1String(standin::kVerificationCode.data(),
                               static_cast<int>(standin::kVerificationCode.size()))));
    QTRY_VERIFY_WITH_TIMEOUT(!second, kWebTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!button->isVisible(), 30000);
    QVERIFY(m_window->isVisible());
  }

  // A single query says in the bottom bar that Esc stops it. Esc ends a run held for
  // verification pages, its held values becoming X with the reason, and with two services waiting
  // "全部放弃" gives both up at once.
  void verificationWaitIsStoppedOrGivenUpAtOnce() {
    m_server.setVerification(standin::Service::BaiduSearch, true);
    m_server.setVerification(standin::Service::SogouSearch, true);
    openWindow();
    SiteQueryPanel& panel = m_window->feature<SiteQueryFeature>()->queryPanel();
    auto* notice = m_window->findChild<QLabel*>(QStringLiteral("verifyText"));
    auto* giveUp = m_window->findChild<QPushButton*>(QStringLiteral("cmdGiveUpAll"));
    QVERIFY(giveUp);
    QLabel* baidu = panel.resultLabel(QStringLiteral("s_bd"));
    QLabel* sogou = panel.resultLabel(QStringLiteral("s_sg"));
    const auto runHeld = [&] {
      panel.in_url->lineEdit()->setText(QStringLiteral("example.com"));
      QTest::mouseClick(panel.cmdslChk, Qt::LeftButton);
      // The names stand in the notice's tip; beside two buttons the notice may count them.
      QTRY_VERIFY_WITH_TIMEOUT(notice->toolTip().contains(QStringLiteral("、")), 30000);
      QTRY_VERIFY_WITH_TIMEOUT(m_window->progressLine()->text().startsWith(QStringLiteral("等待")),
                               30000);
    };

    runHeld();
    if (QTest::currentTestFailed()) return;
    QVERIFY(m_window->progressLine()->text().endsWith(QStringLiteral("查询中，按 Esc 停止")));
    QVERIFY(giveUp->isVisible());
    QVERIFY(!panel.cmdslChk->isEnabled());
    QTest::keyClick(&panel, Qt::Key_Escape);
    QTRY_COMPARE(panel.cmdslChk->text(), QStringLiteral("查 询"));
    QVERIFY(panel.cmdslChk->isEnabled() && panel.in_url->isEnabled());
    for (QLabel* label : {baidu, sogou}) {
      QCOMPARE(label->text(), QStringLiteral("X"));
      QCOMPARE(label->toolTip(), QStringLiteral("服务返回了验证页面"));
    }
    QTRY_VERIFY(!m_window->progressLine()->isVisible());
    // The hosts still ask for their pages; the next run would be held again.
    QVERIFY(giveUp->isVisible());
    giveUp->click();
    QTRY_VERIFY(!giveUp->isVisible());
    QVERIFY(!notice->isVisible());

    // Given up during a run: both services' values are X at once and the run ends.
    runHeld();
    if (QTest::currentTestFailed()) return;
    QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("cmdVerify")),
                      Qt::LeftButton);
    QPointer<VerificationWindow> open = m_window->verificationWindow();
    QVERIFY(open);
    giveUp->click();
    QTRY_VERIFY(!open);
    QTRY_COMPARE_WITH_TIMEOUT(panel.cmdslChk->text(), QStringLiteral("查 询"), 30000);
    for (QLabel* label : {baidu, sogou}) {
      QCOMPARE(label->text(), QStringLiteral("X"));
      QCOMPARE(label->toolTip(), QStringLiteral("服务返回了验证页面"));
    }
    QTRY_VERIFY(!notice->isVisible());
  }

  void firstStartWritesOnlyTheVersion() {
    openWindow();
    QCOMPARE(readFile(folder() / "Config.ini"), std::string("[Default]\r\nVersion=2.8.4\r\n"));
    SiteQueryPanel& panel = m_window->feature<SiteQueryFeature>()->queryPanel();
    QVERIFY(!panel.isslSave->isChecked());
    QCOMPARE(panel.in_url->count(), 0);
    QCOMPARE(m_window->feature<SiteQueryFeature>()->settings().batchInterval(), 200);
    for (bool on : m_window->feature<SiteQueryFeature>()->query().engineEnabled()) QVERIFY(on);
  }

  void loadSettingsFillsTheSiteQuery() {
    writeFile(folder() / "Config.ini",
              "[Default]\r\nDomain=" + gbk("我的网站") + "\r\n[Domain]\r\n" + gbk("我的网站") +
                  "=example.com,test.cn\r\nother=x.com\r\n[Indexed]\r\nisslSave_Checked=1\r\n"
                  "Se_Bing=0\r\nSe_Google=\r\nBSpeed=0x10\r\n");
    openWindow();
    SiteQueryPanel& panel = m_window->feature<SiteQueryFeature>()->queryPanel();
    QCOMPARE(panel.in_url->count(), 2);
    QCOMPARE(panel.in_url->itemText(1), QStringLiteral("test.cn"));
    QCOMPARE(panel.in_url->currentText(), QStringLiteral("example.com"));
    QVERIFY(panel.isslSave->isChecked());
    QVERIFY(m_window->feature<SiteQueryFeature>()->query().saveHistory());
    const EngineSwitches switches = m_window->feature<SiteQueryFeature>()->query().engineEnabled();
    QVERIFY(!switches[static_cast<std::size_t>(Engine::Bing)]);
    QVERIFY(switches[static_cast<std::size_t>(Engine::Google)]);
    QCOMPARE(m_window->feature<SiteQueryFeature>()->settings().batchInterval(), 16);
  }

  void closeSavesTheCheckBoxesAndTheVersion() {
    writeFile(folder() / "Config.ini",
              "[Default]\r\nVersion=1.0.0\r\nMyStat=Blog\r\n[MyStat]\r\nshop=aaa\r\nblog=bbb\r\n"
              "[Digword]\r\nspeed=250\r\n[StatMon]\r\nFTop=10\r\n");
    openWindow();
    m_window->feature<SiteQueryFeature>()->queryPanel().isslSave->setChecked(true);
    QVERIFY(m_window->close());

    IniFile ini(folder() / "Config.ini");
    QCOMPARE(ini.readString("Default", "Version", ""), std::string("2.8.4"));
    QCOMPARE(ini.readString("Indexed", "isslSave_Checked", ""), std::string("1"));
    QCOMPARE(ini.readString("Digword", "speed", ""), std::string("250"));
    QCOMPARE(ini.readString("KeywordRank", "kwp_bd_Checked", ""), std::string("1"));
    QCOMPARE(ini.readString("LinkCheck", "alexa_Checked", ""), std::string("1"));
    // The site list selects the stored name "blog" for "Blog".
    QCOMPARE(ini.readString("Default", "MyStat", ""), std::string("blog"));
    QCOMPARE(ini.readString("StatMon", "FTop", ""), std::string("10"));
    QVERIFY(ini.valueExists("StatMon", "FLeft"));
  }

  void closeBoxAsksHidesOrExits() {
    writeFile(folder() / "Config.ini", "[Default]\r\nVersion=1.0.0\r\n");
    openWindow();
    // The prompt as a desktop with a tray shows it; the window still minimises without one.
    m_window->frmClose()->setTrayAvailable(true);
    // Asked: the prompt opens and the window stays.
    m_window->SystemCommandHandler(0xF060);
    QVERIFY(m_window->frmClose()->isVisible());
    QVERIFY(m_window->isVisible());
    // Without a system tray the hide choice minimises, so the window can still be reached.
    m_window->frmClose()->cmdOK->click();
    QTRY_VERIFY(m_window->isMinimized());
    QVERIFY(m_window->isVisible());
    m_window->tray()->N2->trigger();
    QVERIFY(!m_window->isMinimized());

    // "退出" ends the program without asking, and the save at close runs.
    m_window->tray()->N1->trigger();
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_window->frmClose()->isVisible());
    QCOMPARE(IniFile(folder() / "Config.ini").readString("Default", "Version", ""),
             std::string("2.8.4"));
  }

  void requestLogListsTheFailedRequests() {
    openWindow();
    auto* link = m_window->findChild<QLabel*>(QStringLiteral("cmdReqLog"));
    QVERIFY(link);
    QCOMPARE(link->text(), QStringLiteral("请求日志"));
    RequestLog& log = m_http->requestLog();
    const auto now = std::chrono::system_clock::now();
    log.record(RunTag{}, FailedRequest{"http://a.test/s?wd=1", gbk("请求失败：连接超时"), now});
    log.record(RunTag{}, FailedRequest{"http://b.test/s?wd=2",
                                       gbk("请求失败：代理 socks5://10.0.0.1:1080 "
                                           "连续 3 次连接失败，暂停使用（还剩 10 分钟）"),
                                       now + std::chrono::seconds(1),
                                       {},
                                       "b.test"});
    QTRY_COMPARE(link->text(), QStringLiteral("请求日志(2)"));

    QTest::mouseClick(link, Qt::LeftButton);
    RequestLogWindow* window = m_window->requestLogWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->logGrid->rowCount(), 2);
    // Newest first: time, domain, reason, address; the whole reason in sight.
    QTableWidgetItem* reason = window->logGrid->item(0, 2);
    QCOMPARE(window->logGrid->item(0, 1)->text(), QStringLiteral("b.test"));
    QVERIFY(reason->text().endsWith(QStringLiteral("（还剩 10 分钟）")));
    QVERIFY(window->logGrid->columnWidth(2) >
            window->logGrid->fontMetrics().horizontalAdvance(reason->text()));
    QCOMPARE(window->logGrid->item(0, 3)->text(), QStringLiteral("http://b.test/s?wd=2"));
    QCOMPARE(window->logGrid->item(1, 2)->text(), QStringLiteral("请求失败：连接超时"));

    // The open window follows the log; "清空" empties both.
    log.record(RunTag{}, FailedRequest{"http://c.test/", gbk("页面中没有该数据"),
                                       now + std::chrono::seconds(2)});
    QTRY_COMPARE(window->logGrid->rowCount(), 3);
    window->cmdLogClear->click();
    QCOMPARE(window->logGrid->rowCount(), 0);
    QVERIFY(log.entries().empty());
    QTRY_COMPARE(link->text(), QStringLiteral("请求日志"));
  }

  void serviceCheckOfMonitorChecksEveryLookupAndKeepsIt() {
    openWindow();
    auto* monitor = m_window->feature<MonitorFeature>();
    QVERIFY(monitor);
    monitor->panel().cmdMonCheck->click();
    ServiceStatusWindow* window = monitor->panel().serviceStatusWindow();
    QVERIFY(window && window->isVisible());
    QVERIFY(window->statusGrid->rowCount() > 20);
    QTRY_VERIFY_WITH_TIMEOUT(!window->checking(), 60000);
    QCOMPARE(window->statusProgress->value(), window->statusGrid->rowCount());
    int row = -1;
    for (int r = 0; r < window->statusGrid->rowCount(); ++r)
      if (window->statusGrid->item(r, 0)->text() == QStringLiteral("baidu.site")) row = r;
    QVERIFY(row >= 0);
    QCOMPARE(window->statusGrid->item(row, 2)->text(), QStringLiteral("ok"));
    window->statusGrid->selectRow(row);
    QVERIFY(window->statusDetail->toPlainText().contains(QStringLiteral("/s?wd=site%3Abaidu.com")));
    // Kept for 监控中心, whose page lists it.
    QCOMPARE(static_cast<int>(readCheckRecord(folder()).size()), window->statusGrid->rowCount());
    QCOMPARE(monitor->panel().monChecks->rowCount(), window->statusGrid->rowCount());
  }

  void rememberedExitClosesWithoutThePrompt() {
    writeFile(folder() / "Config.ini",
              "[Default]\r\nVersion=1.0.0\r\nClose_Mode=1\r\nClose_Mode_Rem=1\r\n");
    openWindow();
    m_window->SystemCommandHandler(0xF060);
    QTRY_VERIFY(!m_window->isVisible());
    QVERIFY(!m_window->frmClose()->isVisible());
  }

  void statisticsShortcutsAndTheFloatingWindow() {
    writeFile(folder() / "Config.ini", "[Default]\r\nVersion=1.0.0\r\n[StatMon]\r\nRun=0\r\n");
    openWindow();
    auto* stats = m_window->feature<StatsFeature>();
    QVERIFY(stats);
    QVERIFY(stats->floatWindow().isHidden());
    // The external link analysis has no visible button: the tray shortcut reaches it.
    m_window->tray()->N19->findChild<QAction*>(QStringLiteral("N11"))->trigger();
    QCOMPARE(m_window->frontPanel(), m_window->panel(11));
    // "添加新网站" of the floating window opens the statistics panel's add box.
    stats->floatWindow().N4->trigger();
    QCOMPARE(m_window->frontPanel(), m_window->panel(10));
    QVERIFY(stats->panel().statEdtPan->isVisible());
    // The tray's switch shows the floating window.
    m_window->tray()->PopupMenu1Popup();
    QVERIFY(!m_window->tray()->N20->isChecked());
    m_window->tray()->N20->trigger();
    QVERIFY(stats->floatWindow().isVisible());
  }

  // The five domain boxes mirror what the user types into any of them.
  void domainBoxesMirrorEachOther() {
    openWindow();
    const char* const names[] = {"in_url", "in_Pagerank", "in_whois", "in_link", "in_ela"};
    for (const char* typedInto : names) {
      auto* box = m_window->findChild<QComboBox*>(QLatin1String(typedInto));
      QVERIFY2(box && box->lineEdit(), typedInto);
      const QString typed = QStringLiteral("typed-into-%1.cn").arg(QLatin1String(typedInto));
      box->lineEdit()->selectAll();
      QTest::keyClicks(box->lineEdit(), typed);
      for (const char* name : names) {
        auto* other = m_window->findChild<QComboBox*>(QLatin1String(name));
        QCOMPARE(other->currentText(), typed);
      }
    }
  }

  void oldHistoryIsMovedAtStart() {
    writeFile(folder() / "History.txt", "[a.com]\r\n");
    openWindow();
    QVERIFY(!std::filesystem::exists(folder() / "History.txt"));
    QCOMPARE(readFile(folder() / "History.dat"), std::string("[a.com]\r\n"));
  }

  // A refused catalogue override and an invalid Services.ini entry are named, with file, line and
  // reason, in one warning at start; the window opens and the shipped entry stays in use.
  void refusedServiceSettingsAreNamedAtStart() {
    std::string ini = m_server.servicesIni();
    const std::string key = "SogouRank=";
    const std::size_t at = ini.find(key);
    QVERIFY(at != std::string::npos);
    ini.replace(at + key.size(), ini.find('\n', at) - at - key.size(), "gopher://x");
    writeFile(folder() / "Services.ini", ini);
    std::filesystem::create_directories(folder() / "services");
    writeFile(folder() / "services" / "baidu.toml",
              "service = 'b'\nhost = 'BaiduSearch'\n[lookups.site]\ntitle = 'x'\npathh = '/s'\n");
    ModalAnswerer answerer;
    openWindow();
    QTRY_VERIFY(!answerer.texts.isEmpty());
    QCOMPARE(answerer.texts.size(), 1);
    const QString text = answerer.texts.first();
    QCOMPARE(answerer.icons.first(), QMessageBox::Warning);
    QVERIFY2(text.startsWith(QStringLiteral("以下服务设置未被采用：")), qPrintable(text));
    const QString toml = QString::fromStdString((folder() / "services" / "baidu.toml").string());
    QVERIFY2(text.contains(toml + QStringLiteral(":5: 未知的键 \"pathh\"")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("SogouRank=gopher://x")), qPrintable(text));
    QVERIFY(m_window->isVisible());
  }

  // A copy of the program beside its own Services.ini that uses another folder says so at start.
  void filesBesideTheProgramNotUsedAreNamedAtStart() {
    openWindow();
    auto* tip = m_window->findChild<QLabel*>(QStringLiteral("sysRem"));
    const std::filesystem::path bin = folder() / "copy" / "bin";
    std::filesystem::create_directories(bin);
    m_window->tellFilesBesideNotUsed(bin);
    QVERIFY(!tip->isVisible());
    writeFile(bin / "Services.ini", "[Hosts]\n");
    m_window->tellFilesBesideNotUsed(bin);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(),
             QStringLiteral("程序旁的 Services.ini 未被使用：程序文件夹是 %1（见“关于”）")
                 .arg(QString::fromStdString(folder().string())));
    QCOMPARE(tip->toolTip(), tip->text());
    // The program's own folder is no other.
    writeFile(folder() / "Services.ini", m_server.servicesIni());
    tip->hide();
    m_window->tellFilesBesideNotUsed(folder());
    QVERIFY(!tip->isVisible());
  }

  void refusedWriteShowsTheErrorAndGoesOn() {
    // A folder in the place of the writers' lock file refuses every write, also to root.
    std::filesystem::create_directory(folder() / ".Config.ini.lock");
    ModalAnswerer answerer;
    openWindow();
    const QString expected = QString::fromStdString(
        "Unable to write to " + (folder() / ".Config.ini.lock").string() + ": 路径是一个文件夹");
    QTRY_VERIFY(!answerer.texts.isEmpty());
    QCOMPARE(answerer.texts.first(), expected);
    QCOMPARE(answerer.icons.first(), QMessageBox::Critical);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->feature<SiteQueryFeature>()->settings().batchInterval(), 200);

    // Closing reports the refused save and still closes.
    answerer.texts.clear();
    QVERIFY(m_window->close());
    QCOMPARE(answerer.texts, QStringList{expected});
  }

  void alertsKeptByAnotherProcessAreShownOnce() {
    openWindow();
    m_window->notifier()->setService(QStringLiteral("org.veltor.NoSuchNotifications"));
    if (m_window->tray()) m_window->tray()->remove();
    auto* tip = m_window->findChild<QLabel*>(QStringLiteral("sysRem"));
    const std::filesystem::path file = folder() / "Veltor.db";
    const auto ready = [&](store::Database& db) {
      std::string error;
      return store::openRules(db, file, 1000, error) == store::RulesAccess::Ready;
    };
    QTRY_VERIFY([&] {
      store::Database db;
      return ready(db);
    }());
    // The first look notes where the database stands; what was there is no news.
    m_window->pollAlerts();
    {
      // A scheduled veltor-cli's run raised an alert.
      store::Database db;
      QVERIFY(ready(db));
      std::vector<Alert> alerts(1);
      alerts[0].ruleName = "主站排名";
      alerts[0].domain = "a.test";
      alerts[0].message = "a.test rank.bd：3 → 12，下降 9 位";
      QVERIFY(store::saveAlerts(db, alerts));
    }
    m_window->pollAlerts();
    QTRY_VERIFY(tip->text().contains(QStringLiteral("a.test rank.bd：3 → 12，下降 9 位")));
    m_window->ShowTip(gbk("其他提示"));
    m_window->pollAlerts();
    QCOMPARE(tip->text(), QStringLiteral("其他提示"));
  }

 private:
  std::filesystem::path folder() const { return m_dir->path().toStdString(); }

  void openWindow() {
    m_http = std::make_unique<HttpClient>();
    m_window = std::make_unique<TfrmMain>(*m_http, folder(), AppVersion(), featuresWithStubs);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  QList<int> activeButtons() const {
    QList<int> active;
    for (int number = 1; number <= TfrmMain::kNavButtonCount; ++number) {
      const QWidget* button = m_window->navButton(number);
      if (background(button) == bgrColor(15848066)) {
        active.append(number);
      } else if (background(button) != bgrColor(16448255)) {
        active.append(-number);  // neither inactive nor active: a stale hover colour
      }
    }
    return active;
  }

  QStringList defaultButtons() const {
    QStringList names;
    for (const char* name : kAllDefaultButtons) {
      const auto* button = m_window->findChild<QPushButton*>(QLatin1String(name));
      if (button && button->isDefault()) names.append(QLatin1String(name));
    }
    return names;
  }

  static QString lastBody(const QSignalSpy& spy) {
    return spy.isEmpty() ? QString() : spy.last().first().toString();
  }

  standin::StandinServer m_server;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<HttpClient> m_http;
  std::unique_ptr<TfrmMain> m_window;
};

}  // namespace veltor

int main(int argc, char** argv) {
  return veltor::testing::runWindowTest<veltor::MainWindowTest>(argc, argv);
}

#include "main_window_test.moc"
