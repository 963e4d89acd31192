/*
 * Builds the table of base addresses that each service kind's requests go to: every kind starts at
 * its built-in or declared public host, and the [Services] section of Services.ini may replace it
 * with a checked http(s) base or mark it unavailable. load() first makes those defaults through
 * the constructor, then swaps in a catalogue layered over the services folder when that folder
 * exists, then reads the INI file. After that, base(), fromServicesIni() and unavailable() only
 * look up the map. isBaseAddress() decides what counts as a base address, and staysOn() uses it to
 * check that a built URL keeps to its base's host. Problems from the INI file and the catalogue
 * are collected as UTF-8 lines for problems().
 */
#include "services/service_hosts.h"

#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace veltor {
namespace {

// The built-in kinds, in the fixed order that allKinds() reports. Several kinds share one host,
// but each kind name appears once, so the constructor's emplace adds all 25.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kPublicHosts = {{
    {"BaiduSearch", "http://www.baidu.com"},
    {"BaiduSuggest", "http://suggestion.baidu.com"},
    {"GoogleSearch", "http://www.google.com.hk"},
    {"PageRank", "http://toolbarqueries.google.com"},
    {"YahooSearch", "http://www.yahoo.cn"},
    {"YahooExplorer", "http://siteexplorer.search.yahoo.com"},
    {"SogouSearch", "http://www.sogou.com"},
    {"SogouRank", "http://rank.ie.sogou.com"},
    {"SosoSearch", "http://www.soso.com"},
    {"BingSearch", "http://cn.bing.com"},
    {"YoudaoSearch", "http://www.youdao.com"},
    {"AlexaData", "http://data.alexa.com"},
    {"AlexaSite", "http://www.alexa.com"},
    {"TaobaoSuggest", "http://suggest.taobao.com"},
    {"IcpInfo", "http://www.miibeian.gov.cn"},
    {"IcpMain", "http://www.miibeian.gov.cn"},
    {"Whois", "http://whois.chinaz.com"},
    {"WhoisCn", "http://ewhois.cnnic.cn"},
    {"Stat51La", "http://www.51.la"},
    {"StatCnzz", "http://new.cnzz.com"},
    {"CnzzHome", "http://www.cnzz.com"},
    {"WeightAizhan", "http://baidurank.aizhan.com"},
    {"WeightChinaz", "http://mytool.chinaz.com"},
    {"Weight51La", "http://www.51.la"},
    {"Maker", "http://www.veltor.cn"},
}};

// Services.ini holds a line per service kind: far below this.
constexpr std::size_t kMaxServicesIniBytes = 256 * 1024;

// Why Services.ini could not be read, in the user's words (UTF-8).
std::string readRefusalReason(int error) {
  // Turns the errno left by the strict read into a message. The EFBIG text quotes the byte cap in
  // KB (262144 / 1024 = 256). Any other code is shown as its number and the C library's strerror
  // text.
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有读取权限";
    case EISDIR:
      return "路径是一个文件夹";
    case EINVAL:
      return "不是普通文件";
    case EFBIG:
      return "文件过大（超过 " + std::to_string(kMaxServicesIniBytes / 1024) + " KB）";
    case ELOOP:
      return "符号链接过多";
    case EIO:
      return "磁盘读写错误";
    default:
      return "系统错误 " + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}

}  // namespace

// The shipped entries are read once per process: every ServiceHosts without overrides shares them.
ServiceHosts::ServiceHosts() : ServiceHosts(HostKeys{}) {}

// The built-in hosts are inserted first. Because emplace leaves an existing key alone, a declared
// kind with a built-in name keeps the built-in host, and of two declared entries with the same
// kind the first wins. The entries are copied into m_declared, but their string_views still point
// at the caller's text.
ServiceHosts::ServiceHosts(HostKeys declared)
    : m_declared(declared.begin(), declared.end()), m_catalogue(Catalogue::shipped()) {
  for (const auto& [kind, host] : kPublicHosts)
    m_bases.emplace(std::string(kind), Host{std::string(host)});
  // A built-in kind keeps its host.
  for (const HostKey& key : declared)
    m_bases.emplace(std::string(key.kind), Host{std::string(key.publicBase)});
}

ServiceHosts ServiceHosts::load(const std::filesystem::path& file, HostKeys declared) {
  ServiceHosts hosts(declared);
  // The overrides folder sits beside FILE: /app/Services.ini gives /app/services. When that path
  // is not a directory, or the check fails (ec takes the error instead of a throw), the shipped
  // catalogue set by the constructor stays.
  const std::filesystem::path overrides = file.parent_path() / "services";
  std::error_code ec;
  if (std::filesystem::is_directory(overrides, ec))
    hosts.m_catalogue =
        std::make_shared<const Catalogue>(Catalogue::load(Catalogue::shippedDir(), overrides));
  const IniFile::Strict ini = IniFile(file).readAllStrictly(kMaxServicesIniBytes);
  // A missing file is the normal case. It leaves every public host in place and adds no problem
  // line.
  if (ini.error == ENOENT) return hosts;
  if (!ini.values) {
    // What the file would have said is unknown: no service may fall back to its public host.
    for (auto& [kind, host] : hosts.m_bases) {
      // Every kind, built-in and declared, gets kUnavailableAddress followed by its kind name. So
      // base() never returns a public host, and staysOn() accepts only URLs under that address.
      host.base = std::string(kUnavailableAddress) + kind;
      host.fromIni = true;
      host.invalid = true;
    }
    hosts.m_iniProblems.push_back("Services.ini 无法读取：" + file.string() + ": " +
                                  readRefusalReason(ini.error) + "；所有服务都不可用");
    return hosts;
  }
  // Each key of the section is compared with every kind. Keys that match no kind are ignored
  // without a problem line. If the section names one kind twice in different case, the last one
  // processed wins.
  for (const auto& [key, value] : ini.values->sectionValues("Services")) {
    // Keys are matched without regard to case, as everywhere in the program's INI files.
    for (auto& [kind, host] : hosts.m_bases) {
      if (asciiLower(kind) != asciiLower(key)) continue;
      std::string trimmed = value;
      while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
      host.fromIni = true;
      if (isBaseAddress(trimmed)) {
        host.base = trimmed;
        host.invalid = false;
      } else {
        // The stored base is built from the kind, not from the refused value. The raw value
        // appears only in the problem line, converted with narrowToUtf8.
        host.base = std::string(kUnavailableAddress) + kind;
        host.invalid = true;
        hosts.m_iniProblems.push_back(file.string() + ": " + kind + "=" + narrowToUtf8(value) +
                                      " 不是 http(s) 基本地址，该服务不可用");
      }
    }
  }
  return hosts;
}

ServiceHosts ServiceHosts::loadKeepingPages(const std::filesystem::path& file, HostKeys declared) {
  ServiceHosts hosts = load(file, declared);
  hosts.m_keeper = std::make_shared<PageKeeper>(file.parent_path() / "Pages");
  return hosts;
}

std::string ServiceHosts::base(std::string_view kind) const {
  // The std::less<> comparator lets a string_view key be looked up without building a string. The
  // match is exact in case: a lowercased kind finds nothing here, and kindNamed() gives the stored
  // spelling.
  auto it = m_bases.find(kind);
  return it == m_bases.end() ? std::string() : it->second.base;
}

// This is static, so it is built from the table and DECLARED, not from any loaded instance. A
// declared kind already listed is skipped, as in the constructor, but the compare is
// case-sensitive: a kind that differs only in case is listed twice.
std::vector<std::string> ServiceHosts::allKinds(HostKeys declared) {
  std::vector<std::string> out;
  out.reserve(kPublicHosts.size() + declared.size());
  for (const auto& entry : kPublicHosts) out.emplace_back(entry.first);
  for (const HostKey& key : declared)
    if (std::find(out.begin(), out.end(), key.kind) == out.end()) out.emplace_back(key.kind);
  return out;
}

// Built-in names are searched before declared ones. So a declared kind that equals a built-in one
// apart from case resolves to the built-in spelling.
std::optional<std::string> ServiceHosts::kindNamed(std::string_view name, HostKeys declared) {
  const std::string lowered = asciiLower(name);
  for (const auto& entry : kPublicHosts) {
    if (asciiLower(entry.first) == lowered) return std::string(entry.first);
  }
  for (const HostKey& key : declared) {
    if (asciiLower(key.kind) == lowered) return std::string(key.kind);
  }
  return std::nullopt;
}

bool ServiceHosts::fromServicesIni(std::string_view kind) const {
  auto it = m_bases.find(kind);
  return it != m_bases.end() && it->second.fromIni;
}

// An unknown kind is reported as neither unavailable nor from the INI file, and base() gives it an
// empty string.
bool ServiceHosts::unavailable(std::string_view kind) const {
  auto it = m_bases.find(kind);
  return it != m_bases.end() && it->second.invalid;
}

std::vector<std::string> ServiceHosts::problems() const {
  // The INI lines come first. Each catalogue problem is then appended with a note that the
  // program's own entry is used instead.
  std::vector<std::string> lines = m_iniProblems;
  for (const CatalogueProblem& problem : m_catalogue->loadedProblems())
    lines.push_back(problem.text() + "（使用程序自带的条目）");
  return lines;
}

bool ServiceHosts::isBaseAddress(std::string_view value) {
  std::string_view rest;
  const std::string lower = asciiLower(value);
  if (lower.rfind("http://", 0) == 0) {
    rest = value.substr(7);
  } else if (lower.rfind("https://", 0) == 0) {
    rest = value.substr(8);
  } else {
    return false;
  }
  std::string_view host = rest;
  std::optional<std::string_view> port;
  // A bracketed IPv6 literal is taken whole; a port may follow it.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    // A missing ']' is refused, and so is close == 1, which is "[]" with nothing inside. Inside
    // the brackets only hex digits and ':' pass: "[::1]" is accepted, "[fe80::1%eth0]" is not.
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : rest.substr(1, close - 1)) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':'))
        return false;
    }
    // host keeps the brackets, so it cannot be empty here. After ']' only nothing or ":port" may
    // follow, so "[::1]/x" is refused.
    host = rest.substr(0, close + 1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // The first colon splits host from port. A path, query or user part is refused because '/',
    // '?' and '@' are not allowed host characters. A second colon stays in the port and makes its
    // parse fail, as in "h:80:90".
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    for (char c : host) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-'))
        return false;
    }
  }
  if (host.empty()) return false;
  if (!port) return true;
  // A port is 1 to 65535: "http://h:0" and "http://h:99999" reach nothing.
  unsigned number = 0;
  const char* const last = port->data() + port->size();
  const auto [end, ec] = std::from_chars(port->data(), last, number);
  return !port->empty() && ec == std::errc() && end == last && number >= 1 && number <= 65535;
}

bool ServiceHosts::staysOn(std::string_view url, std::string_view base) {
  // An unavailable service's address is refused by the HTTP client itself, with its own reason.
  if (base.starts_with(kUnavailableAddress)) return url.starts_with(base);
  // With BASE a bare scheme, host and port, whatever follows its "/" is path and query.
  return isBaseAddress(base) && url.starts_with(base) &&
         (url.size() == base.size() || url[base.size()] == '/');
}

}  // namespace veltor
