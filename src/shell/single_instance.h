#pragma once

// One window per program folder. Two windows on one folder would each keep their own settings and
// write them at close, the last one silently undoing the other's. The first window holds a lock
// file in the folder and listens on a local socket named after the folder; a later start finds
// the lock taken, asks the running window to come to the front and ends. veltor-cli takes no
// part: it runs beside the window as before.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

namespace veltor {

class SingleInstance final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SingleInstance)

 public:
  explicit SingleInstance(const std::filesystem::path& folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this is the only window on the folder (it holds the lock and listens from now on);
  // false when another one runs, which was asked to come to the front.
  bool claim();

 signals:
  // A later start on the same folder asked this window to come to the front.
  void raiseRequested();

 private:
  bool askRunningWindow() const;

  QString m_name;
  QLockFile m_lock;
  std::unique_ptr<QLocalServer> m_server;
};

}  // namespace veltor
