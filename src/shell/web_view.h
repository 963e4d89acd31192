#pragma once

// The embedded web view of the program (the toolbox, the update and feedback pages, the banners):
// navigate, reload, report the address, the status text (the link under the mouse), new-window
// requests and the completion of the top-level document with its body; a view with cookies of its
// own (the verification window) also takes and tells cookies.
//
// The web engine lives in a module of its own (web_engine_view.cpp) that the first WebView loads;
// without it the view says so instead of showing pages.

#include <QNetworkCookie>
#include <QUrl>
#include <QWidget>

namespace veltor {

class WebView final : public QWidget {
  Q_OBJECT

 public:
  // Where the view's pages keep their cookies: with every other view of the program, or in a
  // store of this view's own, in memory only, whose every new cookie is told (cookieAdded).
  enum class Cookies { Shared, Own };

  explicit WebView(QWidget* parent = nullptr, Cookies cookies = Cookies::Shared);
  ~WebView() override;
  Q_DISABLE_COPY_MOVE(WebView)

  void navigate(const QString& address);
  void reload();
  QString address() const;
  // Runs SCRIPT in the page on show (its result is not waited for).
  void runJavaScript(const QString& script);
  // Puts COOKIE into the view's cookie store; ORIGIN places a cookie that names no domain.
  void setCookie(const QNetworkCookie& cookie, const QUrl& origin);

 signals:
  // The status text changed (the address of the link under the mouse; empty when it leaves).
  void statusTextChanged(const QString& text);
  // The page asked for a new window (a link with a target, window.open); the request is
  // cancelled, the receiver decides what to open instead. ADDRESS is the requested one.
  void newWindowRequested(const QString& address);
  // The top-level document finished loading; BODYHTML is the inner HTML of its body.
  void documentComplete(const QString& bodyHtml);
  // A page of a view with its own cookies set COOKIE (or the view was given it).
  void cookieAdded(const QNetworkCookie& cookie);

 private:
  QWidget* m_engine = nullptr;  // the module's view; null when the module could not be loaded
};

// The web engine's sandbox cannot run as root: switch it off there (only there; the test harness
// switches it off through its environment). Without a display server the engine also gets no GPU
// process. The engine's OpenGL contexts share with the widgets'. Call before the application
// object is created.
void prepareWebEngine();

}  // namespace veltor
