#pragma once

// The proxies of the service hosts, as the user set them: section [Proxy] of Config.ini —
//   List=     the proxies, comma-separated ("socks5://user@10.0.0.1:1080,http://10.0.0.2:3128")
//   Use=      none | rotate | sticky (none when absent)
//   Services= the host keys of Services.ini they apply to, comma-separated; empty is every one
// The window and veltor-cli read it the same way and hand it to the HTTP client's proxy pool.
//
// A proxy's password is never written into List. It goes to the desktop's secret store where
// there is one, else scrambled (platform/scramble.h) into Passwords=, one "address<TAB>password"
// line per proxy. A password typed into List by hand is used as it stands and moves out at the
// next save.

#include "platform/ini_file.h"
#include "platform/proxy_pool.h"
#include "services/service_hosts.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace veltor {

class HttpClient;
class SecretStore;
class ServiceHosts;

inline constexpr const char* kProxySection = "Proxy";

struct ProxySettings {
  std::vector<ProxyAddress> list;  // passwords only once readProxyPasswords has filled them
  ProxyUse use = ProxyUse::None;
  std::vector<std::string> services;  // host keys, as Services.ini spells them
  // Services= named none: every service host. False when it named only unknown keys.
  bool allServices = true;
  // Entries not taken, one line each (UTF-8), never with a password: a malformed address, an
  // unknown use or host key, a password that could not be read.
  std::vector<std::string> problems;
};

// The [Proxy] section of CONFIGFILE, without the passwords kept apart (nothing when the file or
// the section is missing).
ProxySettings readProxySettings(const std::filesystem::path& configFile, HostKeys declared = {});
// Gives each proxy with a user and no password its password: scrambled in CONFIGFILE, else from
// SECRETS. One that cannot be had is named in SETTINGS's problems; the proxy is asked without it.
void readProxyPasswords(ProxySettings& settings, const std::filesystem::path& configFile,
                        SecretStore& secrets);
// Each proxy of TYPED with a user and no password keeps the password of the same proxy in STORED
// (the user edited the list, where passwords are not shown).
void keepProxyPasswords(ProxySettings& typed, const ProxySettings& stored);

// Writes SETTINGS as the [Proxy] section of FOLDER's Config.ini: the list without passwords, each
// password into SECRETS where it takes it, else scrambled into Passwords=. The passwords of
// proxies no longer listed leave the store.
[[nodiscard]] WriteResult saveProxySettings(const std::filesystem::path& folder,
                                            const ProxySettings& settings, SecretStore& secrets);

// The key of PROXY's password in the secret store: the address without password, and the folder.
std::string proxyPasswordKey(const std::filesystem::path& folder, const ProxyAddress& proxy);

// The origins ("http://host:port") of the service hosts SETTINGS applies to.
std::set<std::string> proxiedOrigins(const ServiceHosts& hosts, const ProxySettings& settings);
// Gives SETTINGS to HTTP's proxy pool.
void applyProxies(HttpClient& http, const ServiceHosts& hosts, const ProxySettings& settings);

}  // namespace veltor
