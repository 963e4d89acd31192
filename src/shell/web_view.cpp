#include "shell/web_view.h"

#include <QCoreApplication>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

#include <memory>

namespace veltor {

WebView::WebView(QWidget* parent) : QWidget(parent), m_view(new QWebEngineView(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_view);
  QWebEnginePage* page = m_view->page();
  connect(page, &QWebEnginePage::linkHovered, this, &WebView::statusTextChanged);
  connect(page, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) {
            // Not opening the request in a page cancels it.
            emit newWindowRequested(request.requestedUrl().toString());
          });
  connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
    if (!ok) return;
    // The page runs a pending callback from its own destructor, which comes after this view's
    // destructor body but before a QPointer to it is cleared; the flag is cleared first.
    std::weak_ptr<bool> alive = m_alive;
    page->runJavaScript(QStringLiteral("document.body ? document.body.innerHTML : ''"),
                        [this, alive](const QVariant& body) {
                          const auto flag = alive.lock();
                          if (flag && *flag) emit documentComplete(body.toString());
                        });
  });
}

WebView::~WebView() {
  *m_alive = false;
  // Results that arrive from here on belong to no one.
  m_view->page()->disconnect(this);
}

void WebView::navigate(const QString& address) { m_view->setUrl(QUrl(address)); }

void WebView::reload() { m_view->reload(); }

QString WebView::address() const { return m_view->url().toString(); }

void prepareWebEngine() {
  // The engine shares its rendering contexts with the widgets; this must precede the application.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Without a display server there is no GPU process to talk to.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform == "offscreen" || platform == "minimal") {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) flags += " --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
  }
}

}  // namespace veltor
