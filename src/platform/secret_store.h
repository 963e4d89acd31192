#pragma once

// A place for the user's secrets that is not a file of the program folder: the desktop's secret
// store (platform/keychain_store.h) where there is one. Plain C++, so that what holds a secret
// (the statistics sites' view passwords) runs in tests with a store in memory or with none, and in
// veltor-cli, which loads the desktop's store only when a command asks for a secret.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace veltor {

class SecretStore {
 public:
  enum class Status {
    Done,
    NotFound,     // read: nothing is stored under the key
    Unavailable,  // there is no store, or it refused or did not answer in time
  };
  struct Reply {
    Status status = Status::Unavailable;
    std::string secret;  // read: what is stored (UTF-8)
    std::string reason;  // Unavailable: why, for the user (UTF-8)
  };

  virtual ~SecretStore() = default;
  // KEY and SECRET are UTF-8. Every call returns within the store's time-out.
  virtual Reply read(const std::string& key) = 0;
  virtual Reply write(const std::string& key, const std::string& secret) = 0;
  // Done also when nothing was stored under KEY.
  virtual Reply remove(const std::string& key) = 0;
  // Done when there is a store to ask, Unavailable with the reason when there is none (where a
  // secret then goes scrambled into Config.ini, which the user is told). Asks for no entry, so it
  // never brings up an unlock prompt.
  virtual Reply availability() { return {Status::Done, {}, {}}; }
};

// A desktop without a secret store: every call is Unavailable.
class NoSecretStore final : public SecretStore {
 public:
  Reply read(const std::string& key) override;
  Reply write(const std::string& key, const std::string& secret) override;
  Reply remove(const std::string& key) override;
  Reply availability() override;
};

// The desktop's store in the module veltor_keychain.so (beside the program, or in the program's
// library folder when installed), loaded at the first call, so that a program without Qt loads Qt
// only when it needs a secret. Without the module every call is Unavailable.
class ModuleSecretStore final : public SecretStore {
 public:
  explicit ModuleSecretStore(std::filesystem::path programDir);
  ~ModuleSecretStore() override;

  Reply read(const std::string& key) override;
  Reply write(const std::string& key, const std::string& secret) override;
  Reply remove(const std::string& key) override;
  Reply availability() override;

 private:
  SecretStore& store();

  std::filesystem::path m_programDir;
  std::once_flag m_loaded;
  std::unique_ptr<SecretStore> m_store;
};

}  // namespace veltor
