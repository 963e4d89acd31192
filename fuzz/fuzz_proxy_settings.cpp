// The proxy list of Config.ini ([Proxy] List, Use, Services, Passwords) over a hostile file: every
// address taken reads back as itself, no message shows a password typed into the list, and what
// is saved (passwords scrambled where no secret store takes them) reads back as the same settings.
// Input: the text of Config.ini.

#include "platform/charset.h"
#include "platform/ini_file.h"
#include "platform/secret_store.h"
#include "services/proxy_settings.h"

#include "fuzz_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace veltor;

// Whether ITEM, an entry of List as typed, carries a password ("scheme://user:password@host").
bool typedWithPassword(std::string_view item) {
  const std::size_t scheme = item.find("://");
  const std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t at = item.rfind('@');
  if (at == std::string_view::npos || at < from) return false;
  const std::size_t colon = item.find(':', from);
  return colon != std::string_view::npos && colon < at &&
         item.substr(colon + 1, at - colon - 1) != "***";
}

std::vector<std::string> shownOf(const std::vector<ProxyAddress>& list) {
  std::vector<std::string> out;
  for (const ProxyAddress& proxy : list) {
    if (std::find(out.begin(), out.end(), proxy.shown()) == out.end()) out.push_back(proxy.shown());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const auto file = fuzz::writeScratch("Config.ini", text);
  NoSecretStore noStore;

  ProxySettings settings = readProxySettings(file);
  readProxyPasswords(settings, file, noStore);
  for (const ProxyAddress& proxy : settings.list) {
    std::optional<ProxyAddress> again = parseProxyAddress(proxy.shown());
    if (!again) fuzz::fail("a proxy taken whose address is refused");
    again->password = proxy.password;
    if (*again != proxy) fuzz::fail("a proxy's address read back otherwise");
  }
  const std::string listProblem = "Config.ini [" + std::string(kProxySection) + "] List";
  const std::string list = IniFile(file).readString(kProxySection, "List", "");
  for (std::string_view rest = list; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!typedWithPassword(item)) continue;
    const std::string typed = narrowToUtf8(item);
    for (const std::string& problem : settings.problems) {
      if (problem.starts_with(listProblem) && problem.find(typed) != std::string::npos)
        fuzz::fail("a message shows a password");
    }
  }

  // A save where no secret store takes the passwords keeps them scrambled in the file.
  if (saveProxySettings(file.parent_path(), settings, noStore)) return 0;
  ProxySettings saved = readProxySettings(file);
  readProxyPasswords(saved, file, noStore);
  if (shownOf(saved.list) != shownOf(settings.list)) fuzz::fail("the list saved otherwise");
  if (saved.use != settings.use || saved.services != settings.services)
    fuzz::fail("the use or the services saved otherwise");
  for (const ProxyAddress& proxy : saved.list) {
    // Two entries of one address with two passwords are one proxy once saved.
    if (std::count_if(settings.list.begin(), settings.list.end(),
                      [&](const ProxyAddress& p) { return p.shown() == proxy.shown(); }) != 1)
      continue;
    if (std::find(settings.list.begin(), settings.list.end(), proxy) == settings.list.end())
      fuzz::fail("a password saved otherwise");
  }
  return 0;
}
