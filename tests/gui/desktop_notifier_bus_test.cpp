// Alerts as desktop notifications over a real D-Bus: the test starts a private session bus of its
// own (dbus-daemon), serves a fake notification service on it from a thread of its own, and
// checks what the notifier sent — and that it falls back to the tray, then to a tip, when the
// service refuses or is not there.

#include "shell/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

namespace veltor {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

struct Sent {
  QString app;
  QString icon;
  QString summary;
  QString body;
  int timeout = 0;
};

// org.freedesktop.Notifications as a desktop serves it: keeps what it was sent, or refuses it.
class FakeNotifications final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QList<Sent> sent() {
    QMutexLocker lock(&m_mutex);
    return m_sent;
  }
  void setRefusing(bool refusing) {
    QMutexLocker lock(&m_mutex);
    m_refusing = refusing;
  }

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    Q_UNUSED(replaces);
    Q_UNUSED(actions);
    Q_UNUSED(hints);
    QMutexLocker lock(&m_mutex);
    if (m_refusing) {
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("notifications are off"));
      return 0;
    }
    m_sent.append({app, icon, summary, body, timeout});
    return static_cast<uint>(m_sent.size());
  }

 private:
  QMutex m_mutex;
  QList<Sent> m_sent;
  bool m_refusing = false;
};

}  // namespace

class DesktopNotifierBusTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed (scripts/install-deps.sh)");
    m_daemon.setProgram(daemon);
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
    m_daemon.start();
    QVERIFY2(m_daemon.waitForStarted(10000), qPrintable(m_daemon.errorString()));
    while (!m_daemon.canReadLine()) QVERIFY(m_daemon.waitForReadyRead(10000));
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // Before the first use of the session bus in this process, which keeps the one it found.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    // The service answers from its own thread: the notifier's call blocks the test's thread.
    m_serviceThread.start();
    m_fake = new FakeNotifications;
    m_fake->moveToThread(&m_serviceThread);
    m_serviceBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_address, QStringLiteral("fake-desktop")));
    QVERIFY(m_serviceBus->isConnected());
    QVERIFY(m_serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), m_fake,
                                         QDBusConnection::ExportAllSlots));
    QVERIFY(m_serviceBus->registerService(kService));
  }

  void cleanupTestCase() {
    if (m_serviceBus) {
      m_serviceBus->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
      m_serviceBus.reset();
      QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
    }
    m_serviceThread.quit();
    m_serviceThread.wait();
    delete m_fake;
    if (m_daemon.state() != QProcess::NotRunning) {
      m_daemon.terminate();
      m_daemon.waitForFinished(10000);
    }
  }

  void notificationCarriesTheAlert() {
    QStringList fallbacks;
    DesktopNotifier notifier(
        [&](const QString& title, const QString&) {
          fallbacks << title;
          return true;
        },
        [&](const QString& text) { fallbacks << text; });
    const QString title = QStringLiteral("Veltor 提醒：主站排名");
    const QString body = QStringLiteral("a.test「关键词」 rank.bd：3 → 12，下降 9 位");
    QCOMPARE(notifier.notify(title, body), DesktopNotifier::Route::Bus);
    const QList<Sent> sent = m_fake->sent();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].app, QStringLiteral("Veltor"));
    QCOMPARE(sent[0].summary, title);
    QCOMPARE(sent[0].body, body);
    QCOMPARE(sent[0].icon, QStringLiteral("dialog-information"));
    QCOMPARE(sent[0].timeout, -1);  // the desktop's own time
    QVERIFY(fallbacks.isEmpty());
  }

  void refusedOrMissingServiceFallsBack() {
    bool trayShows = true;
    QStringList tray, tips;
    DesktopNotifier notifier(
        [&](const QString& title, const QString& text) {
          tray << title + QStringLiteral("|") + text;
          return trayShows;
        },
        [&](const QString& text) { tips << text; });
    const qsizetype before = m_fake->sent().size();

    m_fake->setRefusing(true);
    QCOMPARE(notifier.notify(QStringLiteral("t"), QStringLiteral("refused")),
             DesktopNotifier::Route::Tray);
    m_fake->setRefusing(false);

    QVERIFY(m_serviceBus->unregisterService(kService));
    QCOMPARE(notifier.notify(QStringLiteral("t"), QStringLiteral("gone")),
             DesktopNotifier::Route::Tray);
    trayShows = false;
    QCOMPARE(notifier.notify(QStringLiteral("t"), QStringLiteral("no tray")),
             DesktopNotifier::Route::Tip);
    QCOMPARE(tray, (QStringList{QStringLiteral("t|refused"), QStringLiteral("t|gone"),
                                QStringLiteral("t|no tray")}));
    QCOMPARE(tips, QStringList{QStringLiteral("t：no tray")});
    QCOMPARE(m_fake->sent().size(), before);

    // Back on the bus once the service returns.
    QVERIFY(m_serviceBus->registerService(kService));
    QCOMPARE(notifier.notify(QStringLiteral("t"), QStringLiteral("back")),
             DesktopNotifier::Route::Bus);
    QCOMPARE(m_fake->sent().size(), before + 1);
  }

 private:
  QProcess m_daemon;
  QString m_address;
  QThread m_serviceThread;
  FakeNotifications* m_fake = nullptr;
  std::unique_ptr<QDBusConnection> m_serviceBus;
};

}  // namespace veltor

QTEST_MAIN(veltor::DesktopNotifierBusTest)
#include "desktop_notifier_bus_test.moc"
