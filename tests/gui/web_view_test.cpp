// The embedded web view: the body of a finished page arrives, and a view destroyed right after its
// load finished runs no callback.

#include "shell/web_view.h"

#include <QApplication>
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
};

}  // namespace veltor

int main(int argc, char** argv) {
  veltor::prepareWebEngine();
  QApplication app(argc, argv);
  veltor::WebViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "web_view_test.moc"
