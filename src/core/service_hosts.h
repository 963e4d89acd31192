#pragma once

// The base address of every remote service kind, read from Services.ini beside Config.ini
// (section [Services], one key per kind, value "http://host[:port]"). A missing file or key, or a
// value that is not a plain http(s) base address, means the public host of that service.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace veltor {

class ServiceHosts final {
 public:
  // The built-in public hosts only.
  ServiceHosts();
  // Public hosts overridden by the [Services] section of FILE, when it exists.
  static ServiceHosts load(const std::filesystem::path& file);

  // Base address of KIND ("BaiduSearch", …), without a trailing slash; empty for an unknown kind.
  std::string base(std::string_view kind) const;

  // True when VALUE is "http://" or "https://", a host and an optional ":port", nothing more.
  static bool isBaseAddress(std::string_view value);

 private:
  std::map<std::string, std::string, std::less<>> m_bases;
};

}  // namespace veltor
