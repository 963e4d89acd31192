#include "shell/web_view.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLibrary>
#include <QMetaMethod>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QVBoxLayout>

#include <unistd.h>

// Qt's own setter of the context every OpenGL context of the program shares with (exported by
// Qt GUI, declared in its private headers).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace veltor {
namespace {

// The engine draws through contexts shared with the widgets. The application makes the shared
// context when prepareWebEngine() ran before it; a program (a test) that did not gets one here,
// before the module loads.
void shareOpenGLContexts() {
  if (QOpenGLContext::globalShareContext()) return;
  auto* context = new QOpenGLContext(QCoreApplication::instance());
  context->create();
  qt_gl_set_global_share_context(context);
}

using CreateEngineView = QWidget* (*)(QWidget*);

// The engine module: named by VELTOR_WEB_MODULE (the tests), beside the program (the build tree),
// or in the program's library folder (an installed program). Loaded once, never unloaded.
CreateEngineView engineFactory() {
  static const CreateEngineView factory = [] {
    QStringList candidates;
    const QString named = qEnvironmentVariable("VELTOR_WEB_MODULE");
    if (!named.isEmpty()) candidates << named;
    const QString dir = QCoreApplication::applicationDirPath();
    candidates << dir + QStringLiteral("/veltor_web.so")
               << dir + QStringLiteral("/../lib/veltor/veltor_web.so");
    shareOpenGLContexts();
    for (const QString& path : candidates) {
      QLibrary module(path);
      if (!module.load()) continue;
      if (auto create =
              reinterpret_cast<CreateEngineView>(module.resolve("veltorCreateEngineView")))
        return create;
    }
    return CreateEngineView{};
  }();
  return factory;
}

// Whether the platform puts a native window inside another (a display server does; the offscreen
// and minimal platforms, which draw nothing through OpenGL, do not).
bool embedsNativeWindows() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The engine's own drawing widget enters only with the first page; a window made with a plain
// surface would then be made anew (out of a container's reach). A hidden OpenGL child of WINDOW has
// it made with the surface that widget needs from the start.
void addOpenGLSurface(QWidget* window) {
  auto* surface = new QOpenGLWidget(window);
  surface->setGeometry(0, 0, 1, 1);
  surface->hide();
}

// Connects the engine view's signal SIGNATURE to the same signal of VIEW.
void forward(QObject* engine, QObject* view, const char* signature) {
  const QMetaObject* from = engine->metaObject();
  const QMetaObject* to = view->metaObject();
  const int source = from->indexOfSignal(signature);
  const int target = to->indexOfSignal(signature);
  if (source < 0 || target < 0) return;
  QObject::connect(engine, from->method(source), view, to->method(target));
}

}  // namespace

WebView::WebView(QWidget* parent, Cookies cookies) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (const CreateEngineView create = engineFactory()) {
    if (!embedsNativeWindows()) {
      m_engine = create(this);
      layout->addWidget(m_engine);
    } else if (window()->testAttribute(Qt::WA_WState_Created)) {
      // The engine's view draws through OpenGL, and a window already on the screen that takes
      // such a view among its widgets is destroyed and made anew (a new native window, black until
      // painted). The view gets a native window of its own instead, embedded as a child: it draws
      // by itself, and the window around it stays as it was, with no OpenGL until a page is shown.
      auto* holder = new QWidget(this, Qt::Window);
      holder->setObjectName(QStringLiteral("webWindow"));
      auto* holderLayout = new QVBoxLayout(holder);
      holderLayout->setContentsMargins(0, 0, 0, 0);
      m_engine = create(holder);
      holderLayout->addWidget(m_engine);
      addOpenGLSurface(holder);
      holder->winId();
      layout->addWidget(QWidget::createWindowContainer(holder->windowHandle(), this));
    } else {
      // A window not made yet (the verification window) is made with the OpenGL surface from the
      // start, so the view goes in directly. Embedded, a second such window, after the first was
      // closed, took the program down when it was drawn.
      m_engine = create(this);
      layout->addWidget(m_engine);
      addOpenGLSurface(this);
    }
    if (cookies == Cookies::Own) QMetaObject::invokeMethod(m_engine, "usePrivateProfile");
    forward(m_engine, this, "statusTextChanged(QString)");
    forward(m_engine, this, "cookieAdded(QNetworkCookie)");
    forward(m_engine, this, "newWindowRequested(QString)");
    forward(m_engine, this, "documentComplete(QString)");
  } else {
    auto* missing = new QLabel(QString::fromUtf8("网页组件未能载入，无法显示网页。"), this);
    missing->setObjectName(QStringLiteral("webMissing"));
    missing->setAlignment(Qt::AlignCenter);
    layout->addWidget(missing);
  }
}

WebView::~WebView() = default;

void WebView::navigate(const QString& address) {
  if (m_engine) QMetaObject::invokeMethod(m_engine, "navigate", Q_ARG(QString, address));
}

void WebView::reload() {
  if (m_engine) QMetaObject::invokeMethod(m_engine, "reload");
}

void WebView::runJavaScript(const QString& script) {
  if (m_engine) QMetaObject::invokeMethod(m_engine, "runJavaScript", Q_ARG(QString, script));
}

void WebView::setCookie(const QNetworkCookie& cookie, const QUrl& origin) {
  if (m_engine)
    QMetaObject::invokeMethod(m_engine, "setCookie", Q_ARG(QNetworkCookie, cookie),
                              Q_ARG(QUrl, origin));
}

QString WebView::address() const {
  QString result;
  if (m_engine) QMetaObject::invokeMethod(m_engine, "address", Q_RETURN_ARG(QString, result));
  return result;
}

void prepareWebEngine() {
  // The engine shares its rendering contexts with the widgets. The engine asks for this before the
  // application object exists: set later, its views draw with a context that is not current on
  // their surface (a black page, and a crash in the GUI library when a second view comes up).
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
