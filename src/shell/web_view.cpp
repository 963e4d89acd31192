#include "shell/web_view.h"

#include <QCoreApplication>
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

// The engine draws through contexts shared with the widgets. prepareWebEngine has the application
// make the shared context at its start; a program that did not call it gets one here, when the
// engine is first needed, before its module loads.
void shareOpenGLContexts() {
  if (QOpenGLContext::globalShareContext()) return;
  auto* context = new QOpenGLContext(QCoreApplication::instance());
  context->create();
  qt_gl_set_global_share_context(context);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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

WebView::WebView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (const CreateEngineView create = engineFactory()) {
    m_engine = create(this);
    forward(m_engine, this, "statusTextChanged(QString)");
    forward(m_engine, this, "newWindowRequested(QString)");
    forward(m_engine, this, "documentComplete(QString)");
    layout->addWidget(m_engine);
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

QString WebView::address() const {
  QString result;
  if (m_engine) QMetaObject::invokeMethod(m_engine, "address", Q_RETURN_ARG(QString, result));
  return result;
}

void prepareWebEngine() {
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

void reserveWebSurface(QWidget* window) {
  const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
  if (!shared || !shared->isValid()) return;
  // An OpenGL child, never shown, is enough for the window to be made with the surface the
  // engine's view needs. It costs the window an OpenGL context from its start; the engine itself
  // stays unloaded until a page is shown.
  auto* keeper = new QOpenGLWidget(window);
  keeper->setObjectName(QStringLiteral("webSurface"));
  keeper->setGeometry(0, 0, 1, 1);
  keeper->hide();
}

}  // namespace veltor
