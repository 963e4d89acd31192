#include "platform/desktop.h"

#include "platform/charset.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

namespace veltor::desktop {

bool openUrl(std::string_view narrowUrl) {
  QString text = QString::fromStdString(narrowToUtf8(narrowUrl)).trimmed();
  if (text.isEmpty()) return false;
  if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("http://"));
  // Tolerant mode keeps the text as built (percent escapes stay, the rest is encoded).
  const QUrl url(text, QUrl::TolerantMode);
  // Only web addresses: a typed "domain" must never make the desktop open or run a local file.
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
    return false;
  return QDesktopServices::openUrl(url);
}

bool openPath(const std::string& utf8Path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(utf8Path)));
}

void setClipboardText(std::string_view narrowText) {
  if (auto* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromStdString(narrowToUtf8(narrowText)));
}

}  // namespace veltor::desktop
