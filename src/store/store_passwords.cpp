#include "store/store_passwords.h"

#include "config/config_layout.h"
#include "platform/scramble.h"
#include "platform/secret_store.h"

#include <cerrno>
#include <map>

namespace veltor {
namespace {

constexpr std::string_view kSection = "Store";
constexpr std::string_view kPasswordsKey = "Passwords";

// Passwords= of [Store]: account to password, from "account<TAB>password" lines.
std::map<std::string, std::string> scrambledPasswords(const IniFile& ini) {
  return readScrambledTable(ini, kSection, kPasswordsKey);
}

// Writes PASSWORDS back into Passwords= (none: the key goes).
WriteResult writeScrambled(IniFile& ini, const std::map<std::string, std::string>& passwords) {
  std::string lines;
  for (const auto& [account, password] : passwords) lines += account + "\t" + password + "\n";
  const ScrambleKey key = readScrambleKey(ini);
  return ini.update([&](IniFile::Editor& editor) {
    if (lines.empty())
      editor.deleteKey(kSection, kPasswordsKey);
    else
      editor.writeString(kSection, kPasswordsKey, ScrambleText(lines, key));
  });
}

}  // namespace

std::string storePasswordProblem(std::string_view password) {
  if (password.empty()) return "数据库密码为空";
  if (password.size() > 1024) return "数据库密码过长（超过 1024 字节）";
  for (const char c : password)
    if (c == '\0' || c == '\n' || c == '\r') return "数据库密码不能含有换行符或 NUL 字符";
  return {};
}

StorePasswords::StorePasswords(std::filesystem::path folder, SecretStore& secrets)
    : m_folder(std::move(folder)), m_secrets(secrets) {}

std::string StorePasswords::secretKey(const std::filesystem::path& folder,
                                      const std::string& account) {
  // The folder tells apart the passwords of two program folders, as with the proxies'.
  return "store password: " + account + " @ " +
         std::filesystem::absolute(folder).lexically_normal().string();
}

KeptPassword StorePasswords::read(const std::string& account) const {
  // A password kept in the file was written where the store did not take it, later than any the
  // store holds: a save the store takes removes it from the file.
  const std::map<std::string, std::string> scrambled =
      scrambledPasswords(IniFile(m_folder / kConfigFileName));
  if (const auto it = scrambled.find(account); it != scrambled.end()) return {it->second, {}};
  const SecretStore::Reply reply = m_secrets.read(secretKey(m_folder, account));
  if (reply.status == SecretStore::Status::Done && storePasswordProblem(reply.secret).empty())
    return {reply.secret, {}};
  if (reply.status == SecretStore::Status::Unavailable)
    return {std::nullopt, "the password kept for " + account +
                              " in the desktop's secret store could not be read: " + reply.reason};
  return {std::nullopt, "none is kept for " + account + " either (veltor-cli store password)"};
}

std::optional<std::string> StorePasswords::whereKept(const std::string& account) const {
  if (scrambledPasswords(IniFile(m_folder / kConfigFileName)).contains(account))
    return std::string("Config.ini（已混淆）");
  if (m_secrets.read(secretKey(m_folder, account)).status == SecretStore::Status::Done)
    return std::string("系统密钥环");
  return std::nullopt;
}

WriteResult StorePasswords::set(const std::string& account, const std::string& password,
                                std::string* note) {
  IniFile ini(m_folder / kConfigFileName, 0600);
  if (!storePasswordProblem(password).empty()) return WriteRefused{ini.path(), EINVAL};
  // The store first, so that the file never keeps a password beside the store's newer one.
  const bool stored =
      m_secrets.write(secretKey(m_folder, account), password).status == SecretStore::Status::Done;
  std::map<std::string, std::string> scrambled = scrambledPasswords(ini);
  if (stored && !scrambled.contains(account)) return std::nullopt;
  if (stored)
    scrambled.erase(account);
  else
    scrambled[account] = password;
  if (WriteResult refused = writeScrambled(ini, scrambled)) return refused;
  if (note && !stored) *note = "系统没有可用的密钥环，数据库密码已混淆后保存在 Config.ini 中";
  return std::nullopt;
}

WriteResult StorePasswords::clear(const std::string& account) {
  (void)m_secrets.remove(secretKey(m_folder, account));
  IniFile ini(m_folder / kConfigFileName, 0600);
  std::map<std::string, std::string> scrambled = scrambledPasswords(ini);
  if (scrambled.erase(account) == 0) return std::nullopt;
  return writeScrambled(ini, scrambled);
}

}  // namespace veltor
