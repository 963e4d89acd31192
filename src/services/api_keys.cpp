/*
 * Reads and writes one API key per service, held in the secret store or as a scrambled value in
 * Config.ini, and lists which catalogue services ask for a key. key() looks in the file before the
 * store and remembers every answer, found or not, in m_read under m_mutex. set() and clear()
 * overwrite that memory only when their file step succeeds, so later key() calls see the change
 * without asking the store again. whereKept() never uses the memory.
 */
#include "services/api_keys.h"

#include "platform/scramble.h"
#include "platform/secret_store.h"
#include "services/catalogue.h"

#include <algorithm>
#include <cerrno>

namespace veltor {

std::vector<ApiKeyService> apiKeyServices(const Catalogue& catalogue) {
  std::vector<ApiKeyService> out;
  for (const LookupEntry& e : catalogue.entries()) {
    if (!e.asksApiKey) continue;
    const std::string name = Catalogue::apiKeyService(e.name);
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const ApiKeyService& s) { return s.name == name; });
    // The first entry of a stem supplies the caption; later entries with the same stem only add
    // their lookup names.
    if (it == out.end()) it = out.insert(out.end(), ApiKeyService{name, e.service, {}});
    it->lookups.push_back(e.name);
  }
  std::sort(out.begin(), out.end(),
            [](const ApiKeyService& a, const ApiKeyService& b) { return a.name < b.name; });
  return out;
}

std::string apiKeyProblem(std::string_view key) {
  if (key.empty()) return "API 密钥为空";
  if (key.size() > 512) return "API 密钥过长（超过 512 字节）";
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    // Only bytes 0x21 '!' through 0x7E '~' pass, so a space (0x20), DEL (0x7F) or any byte of a
    // multibyte UTF-8 character (0x80 and up) refuses the key.
    if (byte <= 0x20 || byte >= 0x7F) return "API 密钥只能含有可打印的 ASCII 字符（不含空格）";
  }
  return {};
}

ApiKeys::ApiKeys(std::filesystem::path folder, SecretStore& secrets)
    : m_folder(std::move(folder)), m_secrets(secrets) {}

std::string ApiKeys::storeKey(const std::filesystem::path& folder, const std::string& service) {
  // The folder tells apart the keys of two program folders.
  return "api key: " + service + " @ " +
         std::filesystem::absolute(folder).lexically_normal().string();
}

std::optional<std::string> ApiKeys::scrambled(const std::string& service) const {
  const IniFile ini(m_folder / "Config.ini");
  const std::string value = ini.readString(kApiKeySection, service, "");
  if (value.empty()) return std::nullopt;
  std::string key = UnscrambleText(value, readScrambleKey(ini));
  // A file value that unscrambles to something apiKeyProblem refuses counts as absent, so key()
  // falls back to the store.
  if (!apiKeyProblem(key).empty()) return std::nullopt;
  return key;
}

ApiKeys::Read ApiKeys::key(const std::string& service) {
  std::lock_guard lock(m_mutex);
  if (const auto it = m_read.find(service); it != m_read.end()) return it->second;
  Read read;
  // A key kept in the file was written where the store did not take it, later than any the store
  // holds: a save the store takes removes it from the file.
  if (std::optional<std::string> key = scrambled(service)) {
    read.key = std::move(key);
  } else {
    const SecretStore::Reply reply = m_secrets.read(storeKey(m_folder, service));
    if (reply.status == SecretStore::Status::Done && apiKeyProblem(reply.secret).empty())
      read.key = reply.secret;
    else if (reply.status == SecretStore::Status::Unavailable)
      read.problem = "API 密钥保存在系统密钥环中，无法读取：" + reply.reason;
  }
  // A missing key, a store value that apiKeyProblem refuses and an unavailable store are all
  // remembered too, until set() or clear() replaces the entry.
  m_read.emplace(service, read);
  return read;
}

std::optional<std::string> ApiKeys::whereKept(const std::string& service) {
  if (scrambled(service)) return std::string("Config.ini（已混淆）");
  if (m_secrets.read(storeKey(m_folder, service)).status == SecretStore::Status::Done)
    return std::string("系统密钥环");
  return std::nullopt;
}

WriteResult ApiKeys::set(const std::string& service, const std::string& key, std::string* note) {
  if (!apiKeyProblem(key).empty()) return WriteRefused{m_folder / "Config.ini", EINVAL};
  IniFile ini(m_folder / "Config.ini", 0600);
  const bool stored =
      m_secrets.write(storeKey(m_folder, service), key).status == SecretStore::Status::Done;
  const ScrambleKey scramble = readScrambleKey(ini);
  WriteResult result = std::nullopt;
  // If the store took the key and the file holds no value, the file is not touched and result
  // stays nullopt.
  if (!stored || ini.valueExists(kApiKeySection, service))
    result = ini.update([&](IniFile::Editor& editor) {
      if (stored)
        editor.deleteKey(kApiKeySection, service);
      else
        editor.writeString(kApiKeySection, service, ScrambleText(key, scramble));
    });
  if (!result) {
    if (note && !stored) *note = "系统没有可用的密钥环，API 密钥已混淆后保存在 Config.ini 中";
    std::lock_guard lock(m_mutex);
    // The memory changes only when the file write, if there was one, did not fail.
    m_read[service] = Read{key, {}};
  }
  return result;
}

WriteResult ApiKeys::clear(const std::string& service) {
  (void)m_secrets.remove(storeKey(m_folder, service));
  IniFile ini(m_folder / "Config.ini", 0600);
  WriteResult result = std::nullopt;
  if (ini.valueExists(kApiKeySection, service))
    result =
        ini.update([&](IniFile::Editor& editor) { editor.deleteKey(kApiKeySection, service); });
  if (!result) {
    std::lock_guard lock(m_mutex);
    m_read[service] = Read{};
  }
  return result;
}

}  // namespace veltor
