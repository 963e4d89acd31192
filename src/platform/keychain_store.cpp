/*
 * Runs every keychain call on one worker thread and waits a bounded time for its answer. run()
 * takes the mutex, creates the Worker on first use and queues a lambda to the worker's home
 * object. On the worker thread the lambda probes the session bus once, then starts a QKeychain job
 * whose finished signal fulfils a promise the caller is waiting on. A timeout or an Unavailable
 * reply is stored in m_gone, and every later call then returns it without reaching the worker.
 */
#include "platform/keychain_store.h"

#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <future>

namespace veltor {
namespace {

using Reply = SecretStore::Reply;
using Status = SecretStore::Status;

Reply unavailable(std::string reason) { return {Status::Unavailable, {}, std::move(reason)}; }

// The names under which a store answers on the session bus, running or started on demand.
constexpr const char* kStoreNames[] = {"org.freedesktop.secrets", "org.kde.kwalletd6",
                                       "org.kde.kwalletd5", "org.kde.kwalletd"};

// Asks the bus daemon for a name list. An error reply or empty arguments give an empty list, so a
// failed query counts as no store present rather than as an error.
QStringList busNames(QDBusConnection& bus, const QString& method, int timeoutMs) {
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), method);
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().front().toStringList();
}

// Why there is no store to ask; empty when one answers on the session bus. No session bus is
// started for this: without an address and a bus socket there is none to ask.
std::string whyNoStore(int timeoutMs) {
  // The socket XDG_RUNTIME_DIR/bus is checked only when no address is set; with an address, the
  // connection attempt below decides.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(QDir(runtime).filePath(QStringLiteral("bus"))).exists())
      return "没有可用的系统密钥环（没有 D-Bus 会话）";
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return "没有可用的系统密钥环（无法连接 D-Bus 会话）";
  // Activatable names count too, so a store the bus starts on demand is found though nothing runs
  // yet. Each query may wait probeMs; with the default 10 s that is 5000 ms each, so both can use
  // the caller's whole wait.
  const QStringList names = busNames(bus, QStringLiteral("ListNames"), timeoutMs) +
                            busNames(bus, QStringLiteral("ListActivatableNames"), timeoutMs);
  for (const char* name : kStoreNames) {
    if (names.contains(QLatin1String(name))) return {};
  }
  return "没有可用的系统密钥环";
}

// A missing entry is NotFound for a read but Done for a write or removal.
Reply replyOf(QKeychain::Job& job, bool reading) {
  switch (job.error()) {
    case QKeychain::NoError: {
      Reply reply{Status::Done, {}, {}};
      // The cast is valid because run() passes reading as true only for a ReadPasswordJob.
      if (reading)
        reply.secret = static_cast<QKeychain::ReadPasswordJob&>(job).textData().toStdString();
      return reply;
    }
    case QKeychain::EntryNotFound:
      return {reading ? Status::NotFound : Status::Done, {}, {}};
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
      return unavailable("系统密钥环拒绝了访问");
    default:
      return unavailable("系统密钥环出错：" + job.errorString().toStdString());
  }
}

}  // namespace

// The thread the store's calls run on, and the object that lives there.
struct KeychainStore::Worker {
  QThread thread;
  // Has no parent; the jobs are its children, and it is deleted through deleteLater when the
  // thread finishes.
  QObject* home = new QObject;
  // probed and missing are touched only on the worker thread, so the mutex does not guard them.
  bool probed = false;
  std::string missing;  // why there is no store, once probed

  Worker() {
    thread.setObjectName(QStringLiteral("secret store"));
    home->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, home, &QObject::deleteLater);
    thread.start();
  }
};

KeychainStore::KeychainStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_timeout(timeout) {}

KeychainStore::~KeychainStore() {
  if (!m_worker) return;
  m_worker->thread.quit();
  // Calls to the bus are asynchronous, so the thread ends at once; should a backend block it, the
  // thread is left to the end of the program rather than destroyed while it runs.
  if (!m_worker->thread.wait(QDeadlineTimer(2000))) (void)m_worker.release();
}

Reply KeychainStore::read(const std::string& key) { return run(Op::Read, key, {}); }

Reply KeychainStore::write(const std::string& key, const std::string& secret) {
  return run(Op::Write, key, secret);
}

Reply KeychainStore::remove(const std::string& key) { return run(Op::Remove, key, {}); }

Reply KeychainStore::availability() { return run(Op::Probe, {}, {}); }

Reply KeychainStore::run(Op op, const std::string& key, const std::string& secret) {
  std::lock_guard lock(m_mutex);
  // Once the store is gone, no call reaches the worker again.
  if (!m_gone.empty()) return unavailable(m_gone);
  if (!m_worker) m_worker = std::make_unique<Worker>();

  // Shared because both the queued lambda and the finished slot hold it; a job answering after the
  // caller gave up sets a promise nobody reads.
  auto answer = std::make_shared<std::promise<Reply>>();
  std::future<Reply> future = answer->get_future();
  Worker* worker = m_worker.get();
  // Copied so the worker thread reads no member of the store.
  const QString service = m_service;
  const int probeMs = static_cast<int>(m_timeout.count() / 2);
  QMetaObject::invokeMethod(
      worker->home,
      [worker, service, probeMs, op, key, secret, answer] {
        if (!worker->probed) {
          worker->probed = true;
          worker->missing = whyNoStore(probeMs);
        }
        if (!worker->missing.empty()) {
          answer->set_value(unavailable(worker->missing));
          return;
        }
        if (op == Op::Probe) {
          answer->set_value(Reply{Status::Done, {}, {}});
          return;
        }
        QKeychain::Job* job = nullptr;
        if (op == Op::Read) {
          job = new QKeychain::ReadPasswordJob(service, worker->home);
        } else if (op == Op::Write) {
          auto* writing = new QKeychain::WritePasswordJob(service, worker->home);
          writing->setTextData(QString::fromStdString(secret));
          job = writing;
        } else {
          job = new QKeychain::DeletePasswordJob(service, worker->home);
        }
        job->setKey(QString::fromStdString(key));
        // Frees the job after finished is emitted; its slot has already read the result.
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, worker->home,
                         [answer, reading = op == Op::Read](QKeychain::Job* done) {
                           answer->set_value(replyOf(*done, reading));
                         });
        job->start();
      },
      Qt::QueuedConnection);

  // A missed deadline marks the store gone for good, even though the job may still finish later.
  if (future.wait_for(m_timeout) != std::future_status::ready) {
    m_gone = "系统密钥环没有及时回答";
    return unavailable(m_gone);
  }
  Reply reply = future.get();
  // A refusal or error reported by the worker also makes every later call Unavailable.
  if (reply.status == Status::Unavailable) m_gone = reply.reason;
  return reply;
}

}  // namespace veltor
