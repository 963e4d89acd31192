#pragma once

// The API keys of the services whose catalogue entries ask for one ({api_key} in a header or the
// address's query): one key a service, named by the stem of its catalogue file ("sogou"). A key
// goes to the desktop's secret store where there is one, else scrambled (platform/scramble.h) into
// [ApiKeys] of a 0600 Config.ini, as the proxy passwords do. The window's settings page and
// veltor-cli read and write the same place; a key is never logged, shown or kept in a page.

#include "platform/ini_file.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class Catalogue;
class SecretStore;

inline constexpr const char* kApiKeySection = "ApiKeys";

// A service that asks for a key: its name in the catalogue's files and as the user knows it.
struct ApiKeyService {
  std::string name;                  // the file stem ("sogou")
  std::string caption;               // the entries' "service" (UTF-8, "搜狗")
  std::vector<std::string> lookups;  // the entries that ask for it
};

// The services of CATALOGUE whose entries ask for a key, by name.
std::vector<ApiKeyService> apiKeyServices(const Catalogue& catalogue);

// Why KEY cannot be a key (UTF-8): empty, longer than 512 bytes, or holding anything but printable
// ASCII (it goes into a header or an address as it is). Empty when it can.
std::string apiKeyProblem(std::string_view key);

class ApiKeys final {
 public:
  // The keys of the program folder FOLDER (its Config.ini), SECRETS living as long as this.
  ApiKeys(std::filesystem::path folder, SecretStore& secrets);

  struct Read {
    std::optional<std::string> key;  // nullopt: none set, or it could not be read
    std::string problem;             // UTF-8: why it could not be read (the store failed)
  };
  // The key of SERVICE. Read once and remembered, so a run asks the store once a service; safe
  // from any thread.
  Read key(const std::string& service);
  // Where the key of SERVICE is kept now (UTF-8: "系统密钥环", "Config.ini（已混淆）"), or nullopt
  // when none is set. Asks the store, not what key() remembers.
  std::optional<std::string> whereKept(const std::string& service);

  // Keeps KEY for SERVICE: the store first, the file only where the store does not take it (and
  // then says so in NOTE, UTF-8). A key apiKeyProblem refuses is not kept (a refusal naming it).
  [[nodiscard]] WriteResult set(const std::string& service, const std::string& key,
                                std::string* note = nullptr);
  // Forgets the key of SERVICE in the store and the file.
  [[nodiscard]] WriteResult clear(const std::string& service);

  // The key of SERVICE in the secret store.
  static std::string storeKey(const std::filesystem::path& folder, const std::string& service);

 private:
  std::optional<std::string> scrambled(const std::string& service) const;

  std::filesystem::path m_folder;
  SecretStore& m_secrets;
  std::mutex m_mutex;  // guards m_read
  std::map<std::string, Read, std::less<>> m_read;
};

}  // namespace veltor
