#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

namespace veltor {
namespace {

constexpr int kWaitMs = 2000;
const QByteArray kRaise = QByteArrayLiteral("raise\n");

// The socket's name: a unix socket path is short, so the folder gives its hash, not its path.
QString socketName(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(folder, error);
  if (error) absolute = folder;
  const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(absolute.string()),
                                                   QCryptographicHash::Sha1);
  return QStringLiteral("veltor-window-") + QString::fromLatin1(hash.toHex().left(20));
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& folder, QObject* parent)
    : QObject(parent),
      m_name(socketName(folder)),
      m_lock(QString::fromStdString((folder / ".veltor-window.lock").string())) {
  // A lock left by a window that died is taken over at once (its process is gone).
  m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  if (m_server) m_server->close();
}

bool SingleInstance::claim() {
  if (!m_lock.tryLock(0)) {
    if (askRunningWindow()) return false;
    // A live owner that does not answer (still starting, or hung) is a window all the same; only
    // a folder where no lock can be written (read-only) leaves the socket alone to go by.
    if (m_lock.error() != QLockFile::PermissionError) return false;
  }
  m_server = std::make_unique<QLocalServer>();
  // The lock is ours, so a socket of this name is a dead window's.
  QLocalServer::removeServer(m_name);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(m_name)) return true;  // no socket: still the only window
  connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->readAll().contains(kRaise.trimmed())) emit raiseRequested();
      });
    }
  });
  return true;
}

bool SingleInstance::askRunningWindow() const {
  QLocalSocket socket;
  socket.connectToServer(m_name);
  if (!socket.waitForConnected(kWaitMs)) return false;
  socket.write(kRaise);
  const bool sent = socket.waitForBytesWritten(kWaitMs);
  socket.disconnectFromServer();
  return sent;
}

}  // namespace veltor
