/*
 * Shows a notification by trying three routes in turn and reporting which one took it: the
 * notification service on the session bus, then the tray callback, then the tip callback. The bus
 * route gives way when the bus is down, the service is not registered, or the call gets no proper
 * reply within two seconds.
 */
#include "shell/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace veltor {

DesktopNotifier::DesktopNotifier(std::function<bool(const QString&, const QString&)> tray,
                                 std::function<void(const QString&)> tip, QObject* parent)
    : QObject(parent), m_tray(std::move(tray)), m_tip(std::move(tip)) {}

bool DesktopNotifier::sendOverBus(const QString& title, const QString& text) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface() ||
      !bus.interface()->isServiceRegistered(m_service).value())
    return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      m_service, QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Notify's arguments in order: application name, replaces-id 0 (a new notification), icon,
  // summary, body, no actions, no hints, and timeout -1 (the server's default).
  call << QStringLiteral("Veltor") << 0u << QStringLiteral("dialog-information") << title << text
       << QStringList() << QVariantMap() << -1;
  // A short wait: a service that is registered but hangs must not hold the window.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  // An error reply or a timeout counts as not delivered, so notify falls through to the tray.
  return reply.type() == QDBusMessage::ReplyMessage;
}

DesktopNotifier::Route DesktopNotifier::notify(const QString& title, const QString& text) {
  if (sendOverBus(title, text)) return Route::Bus;
  if (m_tray && m_tray(title, text)) return Route::Tray;
  // With no tip callback nothing is shown, yet the route returned is still Tip.
  if (m_tip) m_tip(title + QStringLiteral("：") + text);
  return Route::Tip;
}

}  // namespace veltor
