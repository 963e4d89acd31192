#pragma once

// The services in use: the base address of every remote service kind, read from Services.ini beside
// Config.ini (section [Services], one key per kind, value "http://host[:port]"), and the catalogue
// of lookups (shipped, with the program folder's services/ over it). A missing file or key means
// the public host of that service; a value that is not a plain http(s) base address makes that
// service unavailable (its requests fail with "Services.ini 中的地址无效"), so a typo never sends a
// query, or a password, to the public host. A file that is there but cannot be read (no access, a
// folder, a device, too large) makes every service unavailable, for the same reason.

#include "services/api_keys.h"
#include "services/catalogue.h"
#include "services/page_keeper.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

// A service host of one feature alone: its key (Services.ini, [Pacing], [Proxy]) and its public
// base address. A feature declares its own hosts as constant data (the hosts its features share
// are the service layer's list); the frame and veltor-cli hand every feature's to ServiceHosts.
struct HostKey {
  std::string_view kind;
  std::string_view publicBase;
};
using HostKeys = std::span<const HostKey>;

class ServiceHosts final {
 public:
  // The built-in public hosts, those of DECLARED, and the shipped catalogue only.
  ServiceHosts();
  explicit ServiceHosts(HostKeys declared);
  // Public hosts overridden by the [Services] section of FILE, when it exists, and the catalogue
  // with the services/ folder beside FILE over the shipped entries. DECLARED: the features' own
  // hosts, after the built-in ones.
  static ServiceHosts load(const std::filesystem::path& file, HostKeys declared = {});
  // load(), and the replies that give a changed or verification page kept in Pages/ beside FILE
  // (the window and veltor-cli; a test asks for it where it reads kept pages).
  static ServiceHosts loadKeepingPages(const std::filesystem::path& file, HostKeys declared = {});

  // Base address of KIND ("BaiduSearch", …), without a trailing slash; empty for an unknown kind.
  // An unavailable service's base is an address the HTTP client refuses without a request.
  std::string base(std::string_view kind) const;
  // Every service kind (host key), in the order of the built-in list, then those of DECLARED.
  static std::vector<std::string> allKinds(HostKeys declared = {});
  // The kind NAME means, matched without regard to case as everywhere in the program's INI files
  // ("baidusearch" is "BaiduSearch"), among the built-in kinds and those of DECLARED; nullopt
  // when there is none.
  static std::optional<std::string> kindNamed(std::string_view name, HostKeys declared = {});
  // The features' hosts these were made with.
  HostKeys declared() const { return m_declared; }
  // Whether KIND's address came from Services.ini (a valid entry or an invalid one).
  bool fromServicesIni(std::string_view kind) const;
  // Whether Services.ini names KIND with an address that is not an http(s) base address.
  bool unavailable(std::string_view kind) const;

  const Catalogue& catalogue() const { return *m_catalogue; }
  const std::shared_ptr<const Catalogue>& sharedCatalogue() const { return m_catalogue; }
  // Where the replies that gave a changed or verification page are kept (Pages/ beside FILE);
  // null unless loaded by loadKeepingPages.
  const std::shared_ptr<PageKeeper>& keeper() const { return m_keeper; }
  // The services' API keys (services/api_keys.h); null until given, when an entry that asks for
  // a key fails without a request. Lookups made afterwards take them.
  void useApiKeys(std::shared_ptr<ApiKeys> keys) { m_apiKeys = std::move(keys); }
  const std::shared_ptr<ApiKeys>& apiKeys() const { return m_apiKeys; }
  // What was refused at load, one line each (UTF-8): Services.ini entries that are not base
  // addresses, and catalogue entries that fail their checks.
  std::vector<std::string> problems() const;

  // True when VALUE is "http://" or "https://", a host and an optional ":port" (1 to 65535),
  // nothing more.
  static bool isBaseAddress(std::string_view value);
  // Whether the address URL, made from BASE and a filled-in template, goes to BASE's scheme, host
  // and port and nowhere else: BASE is a base address and URL is BASE alone or BASE and a path.
  static bool staysOn(std::string_view url, std::string_view base);

 private:
  struct Host {
    std::string base;
    bool fromIni = false;
    bool invalid = false;
  };
  std::map<std::string, Host, std::less<>> m_bases;
  std::vector<HostKey> m_declared;
  std::vector<std::string> m_iniProblems;
  std::shared_ptr<const Catalogue> m_catalogue;
  std::shared_ptr<PageKeeper> m_keeper;
  std::shared_ptr<ApiKeys> m_apiKeys;
};

}  // namespace veltor
