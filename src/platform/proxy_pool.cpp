#include "platform/proxy_pool.h"

#include "platform/host_pacer.h"

#include <algorithm>
#include <charconv>

namespace veltor {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool hostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

int usualPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 1080;
}

std::optional<ProxyAddress> refuse(std::string* why, const char* reason) {
  if (why) *why = reason;
  return std::nullopt;
}

}  // namespace

std::string ProxyAddress::shown() const {
  std::string out = scheme + "://";
  if (!user.empty()) out += user + "@";
  return out + host + ":" + std::to_string(port);
}

std::string ProxyAddress::endpoint() const {
  return scheme + "://" + host + ":" + std::to_string(port);
}

std::optional<ProxyAddress> parseProxyAddress(std::string_view text, std::string* why) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return refuse(why, "代理地址中有空白或控制字符");
  }
  const auto separator = text.find("://");
  if (separator == std::string_view::npos)
    return refuse(why, "应为 http://、https://、socks5:// 或 socks5h:// 开头的地址");
  ProxyAddress address;
  address.scheme = lowered(text.substr(0, separator));
  if (address.scheme != "http" && address.scheme != "https" && address.scheme != "socks5" &&
      address.scheme != "socks5h")
    return refuse(why, "代理类型应为 http、https、socks5 或 socks5h");
  std::string_view rest = text.substr(separator + 3);
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.find_first_of("/?#") != std::string_view::npos) return refuse(why, "代理地址不能带路径");
  // The last "@" ends the login, so a password may hold one.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view login = rest.substr(0, at);
    const auto colon = login.find(':');
    address.user = std::string(login.substr(0, colon));
    if (colon != std::string_view::npos) address.password = std::string(login.substr(colon + 1));
    if (address.user.empty()) return refuse(why, "代理的用户名为空");
    rest = rest.substr(at + 1);
  }
  std::string_view host = rest;
  std::string_view port;
  bool hasPort = false;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return refuse(why, "代理主机的 IPv6 地址缺少“]”");
    host = rest.substr(0, close + 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') return refuse(why, "代理主机后应为“:端口”");
    hasPort = !after.empty();
    if (hasPort) port = after.substr(1);
    const std::string_view inside = host.substr(1, host.size() - 2);
    if (inside.empty() ||
        inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      return refuse(why, "代理主机的 IPv6 地址无效");
  } else {
    const auto colon = rest.find(':');
    hasPort = colon != std::string_view::npos;
    if (hasPort) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    if (!std::all_of(host.begin(), host.end(), hostCharacter))
      return refuse(why, "代理主机名中有不能用的字符");
  }
  if (host.empty()) return refuse(why, "缺少代理主机");
  address.host = lowered(host);
  if (hasPort) {
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number < 1 ||
        number > 65535)
      return refuse(why, "代理端口应为 1 到 65535");
    address.port = number;
  } else {
    address.port = usualPort(address.scheme);
  }
  return address;
}

std::string percentDecoded(std::string_view text) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<ProxyUse> parseProxyUse(std::string_view text) {
  const std::string name = lowered(text);
  if (name == "none") return ProxyUse::None;
  if (name == "rotate") return ProxyUse::Rotate;
  if (name == "sticky") return ProxyUse::Sticky;
  return std::nullopt;
}

const char* proxyUseName(ProxyUse use) {
  switch (use) {
    case ProxyUse::Rotate:
      return "rotate";
    case ProxyUse::Sticky:
      return "sticky";
    case ProxyUse::None:
      break;
  }
  return "none";
}

struct ProxyPool::Proxy {
  ProxyAddress address;
  int failures = 0;  // failures to connect in a row
  PaceClock::TimePoint restUntil{};
};

ProxyPool::ProxyPool(std::shared_ptr<PaceClock> clock) : m_clock(std::move(clock)) {}

ProxyPool::~ProxyPool() = default;

void ProxyPool::configure(std::vector<ProxyAddress> list, ProxyUse use,
                          std::set<std::string> origins) {
  std::lock_guard lock(m_mutex);
  std::vector<std::shared_ptr<Proxy>> proxies;
  for (ProxyAddress& address : list) {
    const auto same =
        std::find_if(m_proxies.begin(), m_proxies.end(),
                     [&](const std::shared_ptr<Proxy>& p) { return p->address == address; });
    if (same != m_proxies.end()) {
      proxies.push_back(*same);
    } else {
      auto proxy = std::make_shared<Proxy>();
      proxy->address = std::move(address);
      proxies.push_back(std::move(proxy));
    }
  }
  // A list that changed starts every host afresh.
  if (proxies != m_proxies) {
    m_turn.clear();
    m_kept.clear();
  }
  m_proxies = std::move(proxies);
  m_use = use;
  m_origins.clear();
  m_origins.insert(origins.begin(), origins.end());
  m_any = use != ProxyUse::None && !m_proxies.empty() && !m_origins.empty();
}

bool ProxyPool::awake(const Proxy& proxy) const { return proxy.restUntil <= m_clock->now(); }

std::optional<std::size_t> ProxyPool::nextAwake(const std::string& origin) {
  // A host new to the pool starts one proxy further than the host before it.
  const auto [it, fresh] = m_turn.try_emplace(origin, 0);
  if (fresh) it->second = (m_turn.size() - 1) % m_proxies.size();
  std::size_t& turn = it->second;
  for (std::size_t step = 0; step < m_proxies.size(); ++step) {
    const std::size_t index = (turn + step) % m_proxies.size();
    if (!awake(*m_proxies[index])) continue;
    turn = (index + 1) % m_proxies.size();
    return index;
  }
  return std::nullopt;
}

ProxyPool::Route ProxyPool::route(const std::string& origin) {
  Route route;
  if (!m_any.load(std::memory_order_acquire)) return route;
  std::lock_guard lock(m_mutex);
  if (m_use == ProxyUse::None || m_proxies.empty() || !m_origins.contains(origin)) return route;
  std::optional<std::size_t> index;
  if (m_use == ProxyUse::Sticky) {
    const auto kept = m_kept.find(origin);
    if (kept != m_kept.end() && kept->second < m_proxies.size() &&
        awake(*m_proxies[kept->second])) {
      index = kept->second;
    } else if ((index = nextAwake(origin))) {
      m_kept[origin] = *index;
    }
  } else {
    index = nextAwake(origin);
  }
  if (index) {
    route.proxy = m_proxies[*index];
    route.address = &route.proxy->address;
    return route;
  }
  // Every proxy rests: name the one that wakes first.
  const auto first =
      std::min_element(m_proxies.begin(), m_proxies.end(),
                       [](const auto& a, const auto& b) { return a->restUntil < b->restUntil; });
  route.proxy = *first;
  route.address = &route.proxy->address;
  route.resting = true;
  const auto left = (*first)->restUntil - m_clock->now();
  route.rest = std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(left));
  return route;
}

void ProxyPool::connected(const Route& route) {
  if (!route.proxy || route.resting) return;
  std::lock_guard lock(m_mutex);
  route.proxy->failures = 0;
}

void ProxyPool::failedToConnect(const Route& route) {
  if (!route.proxy || route.resting) return;
  std::lock_guard lock(m_mutex);
  Proxy& proxy = *route.proxy;
  if (!awake(proxy)) return;  // already resting: requests under way when it began to rest
  if (++proxy.failures < kFailuresToRest) return;
  proxy.failures = 0;
  proxy.restUntil = m_clock->now() + kRest;
}

std::size_t ProxyPool::resting() const {
  std::lock_guard lock(m_mutex);
  return static_cast<std::size_t>(std::count_if(m_proxies.begin(), m_proxies.end(),
                                                [this](const auto& p) { return !awake(*p); }));
}

}  // namespace veltor
