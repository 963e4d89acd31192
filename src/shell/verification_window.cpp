#include "shell/verification_window.h"

#include "fetch/page_fetcher.h"
#include "platform/cookie_file.h"
#include "platform/http_client.h"
#include "services/pacing.h"
#include "services/service_hosts.h"
#include "shell/web_view.h"
#include "shell/widgets.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QNetworkCookie>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>
#include <sstream>

namespace veltor {
namespace {

// The address a cookie without a domain of its own belongs to.
QUrl originFor(const Cookie& cookie) {
  return QUrl(QString::fromLatin1(cookie.secure ? "https://" : "http://") +
              QString::fromStdString(cookie.domain) + QLatin1Char('/'));
}

// COOKIE as the web engine takes it. A cookie of its host alone names no domain: the engine
// takes the host from the origin it is given.
QNetworkCookie engineCookie(const Cookie& cookie) {
  QNetworkCookie out(QByteArray::fromStdString(cookie.name),
                     QByteArray::fromStdString(cookie.value));
  if (cookie.includeSubdomains)
    out.setDomain(QLatin1Char('.') + QString::fromStdString(cookie.domain));
  out.setPath(QString::fromStdString(cookie.path));
  out.setSecure(cookie.secure);
  out.setHttpOnly(cookie.httpOnly);
  if (cookie.expires > 0) out.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires));
  return out;
}

// What tells one cookie from another, whatever form its line takes.
std::string identity(const Cookie& cookie) {
  return cookie.domain + '\t' + cookie.path + '\t' + cookie.name + '\t' + cookie.value;
}

// COOKIE, as a page set it; nullopt for one that has no place in a cookie file (no domain, a line
// break in its value).
std::optional<Cookie> clientCookie(const QNetworkCookie& cookie) {
  Cookie c;
  QString domain = cookie.domain();
  c.includeSubdomains = domain.startsWith(QLatin1Char('.'));
  while (domain.startsWith(QLatin1Char('.'))) domain.remove(0, 1);
  c.domain = domain.toStdString();
  c.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
  c.secure = cookie.isSecure();
  c.httpOnly = cookie.isHttpOnly();
  c.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
  if (c.expires < 0) c.expires = 0;
  c.name = cookie.name().toStdString();
  c.value = cookie.value().toStdString();
  return parseCookieLine(cookieLine(c));
}

}  // namespace

QString serviceNameAt(const ServiceHosts& hosts, const std::string& origin) {
  for (const std::string& kind : ServiceHosts::allKinds(hosts.declared())) {
    if (originOfKind(hosts, kind) != origin) continue;
    for (const LookupEntry& entry : hosts.catalogue().entries())
      if (entry.hostKey == kind && !entry.service.empty())
        return QString::fromStdString(entry.service);
  }
  return QUrl(QString::fromStdString(origin)).host();
}

VerificationWindow::VerificationWindow(HttpClient& http, const QString& service, std::string origin,
                                       const std::string& url, QWidget* parent)
    : QWidget(parent, Qt::Window), m_http(http), m_origin(std::move(origin)) {
  setObjectName(QStringLiteral("frmVerify"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(service + u8("安全验证"));
  resize(860, 640);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  m_note = new QLabel(
      service + u8("认为查询过于频繁，要求验证。请在下面的页面中完成验证，完成后等待中的查询会"
                   "自动继续；关闭此窗口则放弃验证，等待中的查询将显示 X。"),
      this);
  m_note->setObjectName(QStringLiteral("verifyNote"));
  m_note->setWordWrap(true);
  layout->addWidget(m_note);
  m_view = new WebView(this, WebView::Cookies::Own);
  m_view->setObjectName(QStringLiteral("verifyView"));
  layout->addWidget(m_view, 1);
  connect(m_view, &WebView::documentComplete, this, &VerificationWindow::pageLoaded);
  connect(m_view, &WebView::cookieAdded, this, &VerificationWindow::cookieSet);

  // The client's cookies go in before the page is asked, so it carries them as the client does.
  std::istringstream lines(m_http.cookieLines());
  for (std::string line; std::getline(lines, line);) {
    const std::optional<Cookie> cookie = parseCookieLine(line);
    if (!cookie) continue;
    m_given.insert(identity(*cookie));
    m_view->setCookie(engineCookie(*cookie), originFor(*cookie));
  }
  m_view->navigate(QString::fromStdString(url));
}

VerificationWindow::~VerificationWindow() = default;

void VerificationWindow::pageLoaded(const QString& bodyHtml) {
  if (m_finished ||
      isVerificationPage(bodyHtml.toUtf8().toStdString(), *m_http.verificationWords()))
    return;
  m_finished = true;
  emit solved();
  close();
}

void VerificationWindow::cookieSet(const QNetworkCookie& cookie) {
  const std::optional<Cookie> set = clientCookie(cookie);
  if (!set || m_given.count(identity(*set))) return;
  m_http.addCookieLine(cookieLine(*set));
  m_cookieArrived = true;
}

void VerificationWindow::closeEvent(QCloseEvent* event) {
  // A page that set a cookie may have been solved without showing another page.
  if (!m_finished) {
    m_finished = true;
    if (m_cookieArrived)
      emit solved();
    else
      emit givenUp();
  }
  QWidget::closeEvent(event);
}

}  // namespace veltor
