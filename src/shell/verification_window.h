#pragma once

// The window in which the user solves a service's verification page.
//
// The page is shown in a web view with a cookie store of its own, filled first with the HTTP
// client's cookies; every cookie a page sets goes back to the client. So the cookie store is one,
// shared both ways between libcurl and the web engine, and the pass the service hands out for a
// solved page serves the program's own requests. The page is solved when a page loads that is no
// verification page, or when the user closes the window after a page set a cookie; closing it
// before is giving the page up.

#include <QWidget>

#include <set>
#include <string>

class QLabel;
class QNetworkCookie;

namespace veltor {

class HttpClient;
class ServiceHosts;
class WebView;

// The name the user knows the service at ORIGIN ("http://host:port") by ("百度"), from the
// catalogue; the origin's host when no service is at it.
QString serviceNameAt(const ServiceHosts& hosts, const std::string& origin);

class VerificationWindow final : public QWidget {
  Q_OBJECT

 public:
  // Shows URL, the verification page SERVICE's host ORIGIN answered with.
  VerificationWindow(HttpClient& http, const QString& service, std::string origin,
                     const std::string& url, QWidget* parent = nullptr);
  ~VerificationWindow() override;
  Q_DISABLE_COPY_MOVE(VerificationWindow)

  const std::string& origin() const { return m_origin; }
  WebView* view() const { return m_view; }

 signals:
  // Once, when the page was solved or given up; the window then closes.
  void solved();
  void givenUp();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void pageLoaded(const QString& bodyHtml);
  void cookieSet(const QNetworkCookie& cookie);

  HttpClient& m_http;
  const std::string m_origin;
  WebView* m_view = nullptr;
  QLabel* m_note = nullptr;
  // The client's cookies as handed to the page (identity()): their echo is no cookie the page
  // set.
  std::set<std::string> m_given;
  bool m_cookieArrived = false;
  bool m_finished = false;
};

}  // namespace veltor
