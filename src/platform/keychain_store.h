#pragma once

// The desktop's secret store through QtKeychain: the Secret Service or KWallet on the session
// D-Bus. Its calls run on a thread of their own and the caller waits for the answer at most the
// time-out, so an unanswering bus or an unlock prompt left open never holds the window for long.
// Once the store was found missing, refused a call or did not answer in time, every later call is
// Unavailable at once: the program goes on with its files, and a window with many sites does not
// wait once per site. Needs a QCoreApplication.

#include "platform/secret_store.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

namespace veltor {

class KeychainStore final : public SecretStore {
 public:
  // SERVICE names the program's entries in the store.
  explicit KeychainStore(QString service,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~KeychainStore() override;
  KeychainStore(const KeychainStore&) = delete;
  KeychainStore& operator=(const KeychainStore&) = delete;

  Reply read(const std::string& key) override;
  Reply write(const std::string& key, const std::string& secret) override;
  Reply remove(const std::string& key) override;
  Reply availability() override;

 private:
  enum class Op { Read, Write, Remove, Probe };
  struct Worker;

  Reply run(Op op, const std::string& key, const std::string& secret);

  const QString m_service;
  const std::chrono::milliseconds m_timeout;
  std::mutex m_mutex;  // one call at a time
  std::unique_ptr<Worker> m_worker;
  std::string m_gone;  // why the store is Unavailable from now on; empty while it answers
};

}  // namespace veltor
