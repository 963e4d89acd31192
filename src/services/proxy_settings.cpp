/*
 * Reads, saves and applies the proxy section of Config.ini. readProxySettings parses List, Use and
 * Services into a ProxySettings without passwords, collecting each rejected entry as a UTF-8
 * problem line. readProxyPasswords must run afterwards to fill passwords from the scrambled
 * Passwords table or the secret store. keepProxyPasswords carries passwords across an edit of the
 * list. saveProxySettings writes to the store before the file and drops the stored passwords of
 * removed proxies. applyProxies hands the list, the use mode and the proxied origins to the
 * HttpClient's proxy pool.
 */
#include "services/proxy_settings.h"

#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/scramble.h"
#include "platform/secret_store.h"
#include "services/pacing.h"
#include "services/service_hosts.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace veltor {
namespace {

constexpr const char* kListKey = "List";
constexpr const char* kUseKey = "Use";
constexpr const char* kServicesKey = "Services";
constexpr const char* kPasswordsKey = "Passwords";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The items of a comma-separated value, trimmed, empty ones dropped.
std::vector<std::string> commaItems(std::string_view value) {
  std::vector<std::string> items;
  while (!value.empty()) {
    const auto comma = value.find(',');
    // When no comma is left, substr(0, npos) takes the rest of the value. For example, " a, ,b"
    // yields "a" and "b", with the blank middle item dropped.
    const std::string_view item = trim(value.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return items;
}

// An entry as a message may show it: a password typed into it is hidden.
std::string masked(std::string_view entry) {
  // rfind takes the last '@', so an '@' inside a password still leaves only the host part after
  // it.
  const auto at = entry.rfind('@');
  if (at == std::string_view::npos) return std::string(entry);
  // Only a scheme's word before a "://" ahead of the '@' is the entry's scheme; otherwise the
  // whole of what stands before the '@' may hold a password.
  const auto start = entry.find("://");
  const bool scheme =
      start != std::string_view::npos && start > 0 && start < at &&
      std::all_of(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(start), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  const std::size_t from = scheme ? start + 3 : 0;
  const auto colon = entry.find(':', from);
  // A ':' only after the '@' belongs to the port, and no ':' at all means a user with no password,
  // so nothing is hidden.
  if (colon == std::string_view::npos || colon > at) return std::string(entry);
  return std::string(entry.substr(0, colon + 1)) + "***" + std::string(entry.substr(at));
}

std::string where(const std::filesystem::path& configFile, const char* key) {
  return configFile.filename().string() + " [" + kProxySection + "] " + key;
}

// Passwords= of the section: address (without password) to password.
std::map<std::string, std::string> scrambledPasswords(const IniFile& ini) {
  return readScrambledTable(ini, kProxySection, kPasswordsKey);
}

}  // namespace

ProxySettings readProxySettings(const std::filesystem::path& configFile, HostKeys declared) {
  ProxySettings settings;
  const IniFile ini(configFile);
  if (!ini.exists()) return settings;

  for (const std::string& entry : commaItems(ini.readString(kProxySection, kListKey, ""))) {
    std::string why;
    if (std::optional<ProxyAddress> address = parseProxyAddress(entry, &why)) {
      // An address equal to one already listed is dropped, so the first occurrence keeps its
      // position.
      if (std::find(settings.list.begin(), settings.list.end(), *address) == settings.list.end())
        settings.list.push_back(std::move(*address));
      continue;
    }
    settings.problems.push_back(where(configFile, kListKey) + " 中的 " +
                                narrowToUtf8(masked(entry)) + "：" + why + "，已忽略");
  }

  const std::string use = std::string(trim(ini.readString(kProxySection, kUseKey, "")));
  // An absent or blank Use= means None. An unparseable value leaves use at its None default and
  // records a problem.
  if (const std::optional<ProxyUse> parsed = use.empty() ? ProxyUse::None : parseProxyUse(use)) {
    settings.use = *parsed;
  } else {
    settings.problems.push_back(where(configFile, kUseKey) + "=" + narrowToUtf8(use) +
                                "：应为 none、rotate 或 sticky，不使用代理");
  }

  const std::vector<std::string> named =
      commaItems(ini.readString(kProxySection, kServicesKey, ""));
  for (const std::string& name : named) {
    const std::optional<std::string> kind = ServiceHosts::kindNamed(name, declared);
    if (!kind) {
      settings.problems.push_back(where(configFile, kServicesKey) + " 中的 " + narrowToUtf8(name) +
                                  "：没有这个服务，已忽略");
    } else if (std::find(settings.services.begin(), settings.services.end(), *kind) ==
               settings.services.end()) {
      settings.services.push_back(*kind);
    }
  }
  // This depends on whether Services= had any items, not on whether they were recognized. A list
  // of only unknown keys leaves services empty and allServices false, so proxiedOrigins returns no
  // origins.
  settings.allServices = named.empty();
  if (settings.use != ProxyUse::None && settings.list.empty())
    settings.problems.push_back(where(configFile, kUseKey) + "=" + proxyUseName(settings.use) +
                                "：List 中没有可用的代理，请求不经代理发出");
  return settings;
}

void readProxyPasswords(ProxySettings& settings, const std::filesystem::path& configFile,
                        SecretStore& secrets) {
  const IniFile ini(configFile);
  const std::map<std::string, std::string> scrambled = scrambledPasswords(ini);
  const std::filesystem::path folder = configFile.parent_path();
  for (ProxyAddress& proxy : settings.list) {
    // Proxies without a user need no password, and a password typed into List is kept as it
    // stands.
    if (proxy.user.empty() || !proxy.password.empty()) continue;
    // A password kept in the file was written where the store did not take it, later than any
    // the store holds: a save the store takes removes it from the file.
    if (const auto it = scrambled.find(proxy.shown()); it != scrambled.end()) {
      proxy.password = it->second;
      continue;
    }
    const SecretStore::Reply reply = secrets.read(proxyPasswordKey(folder, proxy));
    if (reply.status == SecretStore::Status::Done) {
      proxy.password = reply.secret;
    } else if (reply.status == SecretStore::Status::Unavailable) {
      settings.problems.push_back("代理 " + narrowToUtf8(proxy.shown()) +
                                  " 的密码保存在系统密钥环中，无法读取：" + reply.reason);
    }
  }
}

void keepProxyPasswords(ProxySettings& typed, const ProxySettings& stored) {
  for (ProxyAddress& proxy : typed.list) {
    if (proxy.user.empty() || !proxy.password.empty()) continue;
    const auto same =
        std::find_if(stored.list.begin(), stored.list.end(),
                     [&](const ProxyAddress& p) { return p.shown() == proxy.shown(); });
    // Proxies are matched by shown() text, so changing the user or address loses the old password.
    if (same != stored.list.end()) proxy.password = same->password;
  }
}

WriteResult saveProxySettings(const std::filesystem::path& folder, const ProxySettings& settings,
                              SecretStore& secrets) {
  const std::filesystem::path configFile = folder / "Config.ini";
  // Read before anything is written, so the cleanup after the write can find proxies that the new
  // list dropped.
  const ProxySettings before = readProxySettings(configFile);
  // The store first, so that the file never names a password the store lacks.
  std::string kept;  // the passwords the store did not take, "address<TAB>password" lines
  std::string list;
  for (const ProxyAddress& proxy : settings.list) {
    if (!list.empty()) list += ',';
    list += proxy.shown();
    if (proxy.user.empty()) continue;
    const std::string key = proxyPasswordKey(folder, proxy);
    // A user with an empty password removes any stored password; the removal's result is ignored.
    if (proxy.password.empty()) {
      (void)secrets.remove(key);
      continue;
    }
    if (secrets.write(key, proxy.password).status == SecretStore::Status::Done) continue;
    // Only passwords the store did not take reach the file, as tab-separated, newline-ended lines.
    kept += proxy.shown() + "\t" + proxy.password + "\n";
  }
  std::string services;
  for (const std::string& kind : settings.services) {
    if (!services.empty()) services += ',';
    services += kind;
  }
  IniFile ini(configFile, 0600);
  const ScrambleKey key = readScrambleKey(ini);
  // A returned WriteResult means the file update was refused. By then the store has already been
  // written, and the cleanup of old passwords is skipped.
  if (const WriteResult refused = ini.update([&](IniFile::Editor& editor) {
        editor.writeString(kProxySection, kListKey, list);
        editor.writeString(kProxySection, kUseKey, proxyUseName(settings.use));
        editor.writeString(kProxySection, kServicesKey, services);
        // Deleting the key when every password went to the store keeps an earlier scrambled copy
        // from outliving this save.
        if (kept.empty())
          editor.deleteKey(kProxySection, kPasswordsKey);
        else
          editor.writeString(kProxySection, kPasswordsKey, ScrambleText(kept, key));
      }))
    return refused;
  // A password left behind in the store is never read again; its removal is tidiness only.
  for (const ProxyAddress& old : before.list) {
    const bool listed =
        std::any_of(settings.list.begin(), settings.list.end(),
                    [&](const ProxyAddress& p) { return p.shown() == old.shown(); });
    // Only proxies that had a user and are absent from the new list are removed from the store.
    if (!listed && !old.user.empty()) (void)secrets.remove(proxyPasswordKey(folder, old));
  }
  return std::nullopt;
}

// absolute and lexically_normal make path spellings that normalize alike give one key.
std::string proxyPasswordKey(const std::filesystem::path& folder, const ProxyAddress& proxy) {
  // The folder tells apart the proxies of two program folders that share an address.
  return "proxy password: " + proxy.shown() + " @ " +
         std::filesystem::absolute(folder).lexically_normal().string();
}

std::set<std::string> proxiedOrigins(const ServiceHosts& hosts, const ProxySettings& settings) {
  std::set<std::string> origins;
  // Empty services with allServices true means every declared kind. Empty services with
  // allServices false yields no origins.
  const std::vector<std::string> kinds = settings.services.empty() && settings.allServices
                                             ? ServiceHosts::allKinds(hosts.declared())
                                             : settings.services;
  for (const std::string& kind : kinds) {
    std::string origin = originOfKind(hosts, kind);
    // Unknown or unavailable kinds give an empty origin and are skipped. The set merges kinds that
    // share one origin.
    if (!origin.empty()) origins.insert(std::move(origin));
  }
  return origins;
}

void applyProxies(HttpClient& http, const ServiceHosts& hosts, const ProxySettings& settings) {
  http.proxies().configure(settings.list, settings.use, proxiedOrigins(hosts, settings));
}

}  // namespace veltor
