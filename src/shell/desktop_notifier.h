#pragma once

// Desktop notifications of alerts: the freedesktop notification service on the session D-Bus
// (org.freedesktop.Notifications), else the tray icon's message, else a tip of the window.

#include <QObject>
#include <QString>

#include <functional>

namespace veltor {

class DesktopNotifier final : public QObject {
  Q_OBJECT

 public:
  // TRAY shows a message where it can (false where there is no tray); TIP is the last resort.
  DesktopNotifier(std::function<bool(const QString& title, const QString& text)> tray,
                  std::function<void(const QString& text)> tip, QObject* parent = nullptr);
  Q_DISABLE_COPY_MOVE(DesktopNotifier)

  enum class Route { Bus, Tray, Tip };
  // Shows TITLE and TEXT; says which way it went.
  Route notify(const QString& title, const QString& text);

  // The bus service asked for (tests give a service of their own).
  void setService(QString service) { m_service = std::move(service); }

 private:
  bool sendOverBus(const QString& title, const QString& text);

  std::function<bool(const QString&, const QString&)> m_tray;
  std::function<void(const QString&)> m_tip;
  QString m_service = QStringLiteral("org.freedesktop.Notifications");
};

}  // namespace veltor
