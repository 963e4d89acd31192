// The embedded web view: the body of a finished page arrives, a view destroyed right after its
// load finished runs no callback, and a view with cookies of its own takes them and tells them.

#include "shell/web_view.h"
#include "standin_server.h"

#include <QApplication>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

namespace veltor {

class WebViewTest : public QObject {
  Q_OBJECT

 private slots:
  void bodyArrivesAfterTheLoad() {
    WebView view;
    QSignalSpy complete(&view, &WebView::documentComplete);
    view.navigate(QStringLiteral("data:text/html,<body><b>hello</b></body>"));
    QVERIFY(complete.wait(30000));
    QCOMPARE(complete.first().first().toString(), QStringLiteral("<b>hello</b>"));
  }

  void viewGoneAfterItsLoadRunsNoCallback() {
    int calls = 0;
    for (int round = 0; round < 5; ++round) {
      auto* view = new WebView;
      connect(view, &WebView::documentComplete, this, [&calls] { ++calls; });
      auto* engine = view->findChild<QWebEngineView*>();
      QVERIFY(engine);
      QSignalSpy loaded(engine->page(), &QWebEnginePage::loadFinished);
      view->navigate(QStringLiteral("data:text/html,<body>gone</body>"));
      QVERIFY(loaded.wait(30000));
      // The script that reads the body is under way: its result now has no view to go to.
      delete view;
      QCoreApplication::processEvents();
    }
    QCOMPARE(calls, 0);
  }

  // A cookie given to the view goes with its requests; a cookie a page sets is told; and neither
  // reaches the views that share the program's cookies.
  void ownCookieStoreTakesAndTellsCookies() {
    standin::StandinServer server;
    QVERIFY(server.start());
    const QString base = QString::fromStdString(server.baseUrl(standin::Service::BaiduSearch));
    WebView view(nullptr, WebView::Cookies::Own);
    QSignalSpy added(&view, &WebView::cookieAdded);
    QSignalSpy complete(&view, &WebView::documentComplete);
    view.setCookie(QNetworkCookie("given", "from-client"), QUrl(base + QStringLiteral("/")));
    view.navigate(base + QStringLiteral("/echo/cookies"));
    QTRY_VERIFY_WITH_TIMEOUT(!complete.isEmpty(), 30000);
    QVERIFY2(complete.last().first().toString().contains(QStringLiteral("given=from-client")),
             qPrintable(complete.last().first().toString()));

    view.runJavaScript(QStringLiteral("document.cookie = 'fromPage=2; path=/'"));
    const auto pageSet = [&added] {
      for (const QList<QVariant>& signal : added) {
        const auto cookie = signal.first().value<QNetworkCookie>();
        if (cookie.name() == "fromPage" && cookie.value() == "2") return true;
      }
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pageSet(), 30000);

    WebView shared;
    QSignalSpy sharedComplete(&shared, &WebView::documentComplete);
    shared.navigate(base + QStringLiteral("/echo/cookies"));
    QTRY_VERIFY_WITH_TIMEOUT(!sharedComplete.isEmpty(), 30000);
    QVERIFY(!sharedComplete.last().first().toString().contains(QStringLiteral("given")));
    QVERIFY(!sharedComplete.last().first().toString().contains(QStringLiteral("fromPage")));
  }
};

}  // namespace veltor

int main(int argc, char** argv) {
  veltor::prepareWebEngine();
  QApplication app(argc, argv);
  veltor::WebViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "web_view_test.moc"
