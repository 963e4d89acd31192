#pragma once

// The embedded web view of the program (the toolbox, the update and feedback pages, the banners):
// navigate, reload, report the address, the status text (the link under the mouse), new-window
// requests and the completion of the top-level document with its body.
//
// The web engine lives in a module of its own (web_engine_view.cpp) that the first WebView loads;
// without it the view says so instead of showing pages.

#include <QWidget>

namespace veltor {

class WebView final : public QWidget {
  Q_OBJECT

 public:
  explicit WebView(QWidget* parent = nullptr);
  ~WebView() override;
  Q_DISABLE_COPY_MOVE(WebView)

  void navigate(const QString& address);
  void reload();
  QString address() const;

 signals:
  // The status text changed (the address of the link under the mouse; empty when it leaves).
  void statusTextChanged(const QString& text);
  // The page asked for a new window (a link with a target, window.open); the request is
  // cancelled, the receiver decides what to open instead. ADDRESS is the requested one.
  void newWindowRequested(const QString& address);
  // The top-level document finished loading; BODYHTML is the inner HTML of its body.
  void documentComplete(const QString& bodyHtml);

 private:
  QWidget* m_engine = nullptr;  // the module's view; null when the module could not be loaded
};

// The web engine's sandbox cannot run as root: switch it off there (only there; the test harness
// switches it off through its environment). Without a display server the engine also gets no GPU
// process. The engine's OpenGL contexts share with the widgets'. Call before the application
// object is created.
void prepareWebEngine();

}  // namespace veltor
