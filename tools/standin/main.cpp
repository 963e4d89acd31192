// veltor-standin: runs the stand-in services until SIGINT or SIGTERM.
//
//   veltor-standin [--host 127.0.0.1] [--port 18700] [--services-ini PATH] [--verify KEY]...
//                  [--rate-limit KEY=N,WINDOW,RETRYAFTER]...
//
// Service k listens on port + k (--port 0: ports the system picks), and a forwarding proxy (HTTP
// and SOCKS5 on one port) on the port after the last service's. Prints "Key=URL" per service, the
// proxy's address, then "ready". --verify makes service KEY answer a verification page until its
// form is solved; --rate-limit makes it answer 429 with Retry-After RETRYAFTER seconds past N
// requests within WINDOW seconds.

#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forward_proxy.h"
#include "link_sites.h"
#include "standin_server.h"

namespace {

void usage() {
  std::cerr
      << "usage: veltor-standin [--host HOST] [--port FIRSTPORT] [--services-ini PATH]\n"
         "                      [--verify KEY]... [--rate-limit KEY=N,WINDOW,RETRYAFTER]...\n";
}

std::optional<standin::Service> serviceOfKey(std::string_view key) {
  for (std::size_t k = 0; k < standin::kServiceCount; ++k) {
    const auto service = static_cast<standin::Service>(k);
    if (key == standin::serviceKey(service)) return service;
  }
  return std::nullopt;
}

struct RateLimit {
  standin::Service service{};
  int requests = 0;
  int window = 0;
  int retryAfter = 0;
};

// "KEY=N,WINDOW,RETRYAFTER".
std::optional<RateLimit> parseRateLimit(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const auto service = serviceOfKey(text.substr(0, eq));
  if (!service) return std::nullopt;
  RateLimit limit;
  limit.service = *service;
  std::string_view rest = text.substr(eq + 1);
  int* fields[] = {&limit.requests, &limit.window, &limit.retryAfter};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *fields[i]);
    if (ec != std::errc() || end != field.data() + field.size() || *fields[i] < 0)
      return std::nullopt;
    if ((comma == std::string_view::npos) != (i == 2)) return std::nullopt;
    if (comma != std::string_view::npos) rest.remove_prefix(comma + 1);
  }
  return limit;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 18700;
  std::filesystem::path iniPath;
  std::vector<standin::Service> verifying;
  std::vector<RateLimit> limits;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--host" && hasValue) {
      host = argv[++i];
    } else if (arg == "--port" && hasValue) {
      const std::string_view text = argv[++i];
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      if (ec != std::errc() || end != text.data() + text.size() || port < 0 ||
          port + static_cast<int>(standin::kServiceCount) > 65536) {
        std::cerr << "veltor-standin: bad port " << text << "\n";
        return 2;
      }
    } else if (arg == "--services-ini" && hasValue) {
      iniPath = argv[++i];
    } else if (arg == "--verify" && hasValue) {
      const auto service = serviceOfKey(argv[++i]);
      if (!service) {
        std::cerr << "veltor-standin: no service " << argv[i] << "\n";
        return 2;
      }
      verifying.push_back(*service);
    } else if (arg == "--rate-limit" && hasValue) {
      const auto limit = parseRateLimit(argv[++i]);
      if (!limit) {
        std::cerr << "veltor-standin: bad rate limit " << argv[i] << " (KEY=N,WINDOW,RETRYAFTER)\n";
        return 2;
      }
      limits.push_back(*limit);
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }

  // Block the stop signals before any thread starts so that only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  standin::StandinServer server;
  if (!server.start(host, port)) {
    std::cerr << "veltor-standin: cannot listen on " << host << " ports " << port << ".."
              << port + static_cast<int>(standin::kServiceCount) - 1 << "\n";
    return 1;
  }
  for (const standin::Service service : verifying) server.setVerification(service, true);
  for (const RateLimit& limit : limits)
    server.setRateLimit(limit.service, limit.requests, std::chrono::seconds(limit.window),
                        limit.retryAfter);
  if (!iniPath.empty() && !server.writeServicesIni(iniPath)) {
    std::cerr << "veltor-standin: cannot write " << iniPath.string() << "\n";
    server.stop();
    return 1;
  }
  for (std::size_t k = 0; k < standin::kServiceCount; ++k) {
    const auto service = static_cast<standin::Service>(k);
    std::cout << standin::serviceKey(service) << '=' << server.baseUrl(service) << '\n';
  }
  // Config.ini [Proxy] List= may name it as http://, socks5:// or socks5h://.
  standin::ForwardProxy proxy;
  if (proxy.start(host, port == 0 ? 0 : port + static_cast<int>(standin::kServiceCount))) {
    std::cout << "# forwarding proxy: " << proxy.address("http") << " (also "
              << proxy.address("socks5") << ")\n";
  } else {
    std::cerr << "veltor-standin: the forwarding proxy cannot listen; the services run\n";
  }
  // The linked sites of the friendly link check need port 80 on loopback addresses: served when
  // this process may bind it (as root), named for the demo; the services run either way.
  standin::LinkSites linkSites;
  if (linkSites.start()) {
    std::cout << "# friendly link check demo: home page " << linkSites.host(9, 1) << '\n';
  } else {
    std::cerr << "veltor-standin: the friendly link check's demo sites need port 80 (root)\n";
  }
  std::cout << "ready" << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  proxy.stop();
  server.stop();
  return 0;
}
