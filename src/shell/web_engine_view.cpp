// The web engine's side of WebView, built as a module of its own (veltor_web) that the program
// loads the first time it shows a web page: a window that never opens the toolbox never maps the
// engine, its OpenGL stack or its helper processes.
//
// The module exports one C function, veltorCreateEngineView, which makes an EngineView. The program
// reaches the view through Qt's meta-object system only (invokable methods, signals by signature),
// so it needs none of this module's symbols.

#include <QMetaObject>
#include <QNetworkCookie>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <memory>

namespace veltor {
namespace {

// Whether the view still stands. A type of this module's own: a shared count of a common type
// (say bool) could be bound to the engine's copy of its code, whose type information differs.
struct Alive {
  bool yes = true;
};

class EngineView final : public QWidget {
  Q_OBJECT

 public:
  explicit EngineView(QWidget* parent) : QWidget(parent), m_view(new QWebEngineView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    watch(m_view->page());
  }

  ~EngineView() override {
    m_alive->yes = false;
    // Results that arrive from here on belong to no one.
    m_view->page()->disconnect(this);
  }

  Q_INVOKABLE void navigate(const QString& address) { m_view->setUrl(QUrl(address)); }
  Q_INVOKABLE void reload() { m_view->reload(); }
  Q_INVOKABLE QString address() const { return m_view->url().toString(); }
  Q_INVOKABLE void runJavaScript(const QString& script) { m_view->page()->runJavaScript(script); }

  // The view's pages keep their cookies in a profile of their own, in memory only: nothing of
  // them reaches the disk or another view, and every cookie a page sets is told (cookieAdded).
  // Called before the first page.
  Q_INVOKABLE void usePrivateProfile() {
    if (m_profile) return;
    // A child made after the view goes after it, so the page is gone before its profile.
    m_profile = new QWebEngineProfile(this);
    m_view->page()->disconnect(this);
    auto* page = new QWebEnginePage(m_profile, m_view);
    m_view->setPage(page);
    watch(page);
    connect(m_profile->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
            &EngineView::cookieAdded);
  }
  // Puts COOKIE into the store of the view's profile; ORIGIN places a cookie without a domain.
  Q_INVOKABLE void setCookie(const QNetworkCookie& cookie, const QUrl& origin) {
    m_view->page()->profile()->cookieStore()->setCookie(cookie, origin);
  }

 signals:
  void statusTextChanged(const QString& text);
  void newWindowRequested(const QString& address);
  void documentComplete(const QString& bodyHtml);
  void cookieAdded(const QNetworkCookie& cookie);

 private:
  void watch(QWebEnginePage* page) {
    connect(page, &QWebEnginePage::linkHovered, this, &EngineView::statusTextChanged);
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
              // Not opening the request in a page cancels it.
              emit newWindowRequested(request.requestedUrl().toString());
            });
    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
      if (!ok) return;
      // The page runs a pending callback from its own destructor, which comes after this view's
      // destructor body but before a QPointer to it is cleared; the flag is cleared first.
      std::weak_ptr<Alive> alive = m_alive;
      page->runJavaScript(QStringLiteral("document.body ? document.body.innerHTML : ''"),
                          [this, alive](const QVariant& body) {
                            const auto flag = alive.lock();
                            if (flag && flag->yes) emit documentComplete(body.toString());
                          });
    });
  }

  QWebEngineView* m_view;
  QWebEngineProfile* m_profile = nullptr;
  std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();
};

}  // namespace
}  // namespace veltor

extern "C" Q_DECL_EXPORT QWidget* veltorCreateEngineView(QWidget* parent) {
  return new veltor::EngineView(parent);
}

#include "web_engine_view.moc"
