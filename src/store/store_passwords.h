#pragma once

// The password of a PostgreSQL store's account, for a desktop where libpq's own places
// (PGPASSWORD, PGPASSFILE, ~/.pgpass) hold none: kept in the desktop's secret store, else
// scrambled in Config.ini [Store] Passwords= (mode 0600), never in the clear. Plain C++, so that
// the window and veltor-cli keep it alike and a store's connection asks for it without Qt.

#include "platform/ini_file.h"
#include "store/run_database.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltor {

class SecretStore;

// Why PASSWORD cannot be kept (UTF-8, for the user); empty when it can.
std::string storePasswordProblem(std::string_view password);

class StorePasswords final {
 public:
  StorePasswords(std::filesystem::path folder, SecretStore& secrets);

  // The password kept for ACCOUNT (StoreLocation::account()).
  KeptPassword read(const std::string& account) const;
  // Where it is kept ("系统密钥环", "Config.ini（已混淆）"); nullopt when nowhere.
  std::optional<std::string> whereKept(const std::string& account) const;
  // Keeps PASSWORD (storePasswordProblem() empty) for ACCOUNT; NOTE says where it went when the
  // desktop had no store to take it.
  [[nodiscard]] WriteResult set(const std::string& account, const std::string& password,
                                std::string* note = nullptr);
  [[nodiscard]] WriteResult clear(const std::string& account);

  static std::string secretKey(const std::filesystem::path& folder, const std::string& account);

 private:
  std::filesystem::path m_folder;
  SecretStore& m_secrets;
};

}  // namespace veltor
