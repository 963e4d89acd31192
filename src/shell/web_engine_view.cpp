// The web engine's side of WebView, built as a module of its own (veltor_web) that the program
// loads the first time it shows a web page: a window that never opens the toolbox never maps the
// engine, its OpenGL stack or its helper processes.
//
// The module exports one C function, veltorCreateEngineView, which makes an EngineView. The program
// reaches the view through Qt's meta-object system only (invokable methods, signals by signature),
// so it needs none of this module's symbols.

#include <QMetaObject>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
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
    QWebEnginePage* page = m_view->page();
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

  ~EngineView() override {
    m_alive->yes = false;
    // Results that arrive from here on belong to no one.
    m_view->page()->disconnect(this);
  }

  Q_INVOKABLE void navigate(const QString& address) { m_view->setUrl(QUrl(address)); }
  Q_INVOKABLE void reload() { m_view->reload(); }
  Q_INVOKABLE QString address() const { return m_view->url().toString(); }

 signals:
  void statusTextChanged(const QString& text);
  void newWindowRequested(const QString& address);
  void documentComplete(const QString& bodyHtml);

 private:
  QWebEngineView* m_view;
  std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();
};

}  // namespace
}  // namespace veltor

extern "C" Q_DECL_EXPORT QWidget* veltorCreateEngineView(QWidget* parent) {
  return new veltor::EngineView(parent);
}

#include "web_engine_view.moc"
