/*
 * Implements "proxies check": it reads Config.ini's proxy list and passwords, validates the chosen
 * lookup, then asks that lookup through every proxy on up to four worker threads and prints one
 * record per proxy. The workers share only an index counter under a mutex and write to their own
 * slots of a presized results vector, so the records come out in list order whatever order the
 * proxies finish in. Exit is 0 only when every proxy passed.
 */
#include "cli/proxies_command.h"

#include "platform/charset.h"
#include "platform/http_client.h"
#include "services/health_check.h"
#include "services/lookup.h"
#include "services/proxy_settings.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace veltor::cli {
namespace {

// The lookup asked through each proxy unless --lookup names another: its known answer is a count
// the page must hold, so a proxy that hands back a page of its own does not pass.
constexpr const char* kDefaultLookup = "baidu.site";
// At most this many proxies are tried at once; a shorter list gets one thread per proxy.
constexpr std::size_t kParallel = 4;

// One proxy's outcome; ms is filled in whether or not it passed.
struct Tried {
  bool ok = false;
  std::string reason;  // narrow
  long long ms = 0;
};

// LOOKUP asked once through PROXY alone, on a client of its own: no rest or turn of the other
// proxies, and no pacing of the user's runs, comes into it.
Tried tryProxy(const ServiceHosts& hosts, const ProxyAddress& proxy, const std::string& lookup) {
  HttpClient client;
  ProxySettings every;  // every service host, so a lookup's backup host goes through it too
  // A one-entry list under Rotate has only that proxy to turn to.
  client.proxies().configure({proxy}, ProxyUse::Rotate, proxiedOrigins(hosts, every));
  // One lookup name is asked, so front() is its result.
  const CheckResult result = checkLookups(client, hosts, {lookup}).front();
  Tried tried;
  tried.ok = result.passed();
  tried.ms = result.took.count();
  if (!tried.ok) {
    tried.reason = result.outcome.reason();
    // A failed check without a reason of its own gets a fixed narrow (GBK) text, so REASON is
    // never empty for X.
    if (tried.reason.empty()) tried.reason = gbk("页面中没有已知的答案");
  }
  return tried;
}

int runCheck(Context& context, const Args& args) {
  const std::filesystem::path config = context.dataDir() / "Config.ini";
  ProxySettings settings = readProxySettings(config, context.declaredHosts());
  readProxyPasswords(settings, config, context.secrets());
  // Problems of the proxy settings are reported but do not stop the check; the entries they
  // concern are left out.
  for (const std::string& problem : settings.problems)
    context.err() << "veltor-cli: " << problem << '\n';
  const ServiceHosts& hosts = context.hosts();
  const std::string name = args.value("--lookup").value_or(kDefaultLookup);
  const Lookup lookup(hosts, name);
  // An unknown lookup name is a usage error (exit 2); an unavailable service or an empty list is a
  // failure (exit 1).
  if (!lookup.entry()) return context.usage("no such lookup: " + name);
  if (hosts.unavailable(lookup.entry()->hostKey))
    return context.fail("the service of " + name + " is unavailable (Services.ini)");
  if (settings.list.empty()) return context.fail("Config.ini [Proxy] List= names no proxy");

  // Presized so each worker writes only its own index and the vector itself never changes under
  // them.
  std::vector<Tried> results(settings.list.size());
  std::mutex mutex;
  std::size_t next = 0;
  // Each worker claims the next index under the lock and runs the slow lookup outside it, so up to
  // kParallel proxies are tried concurrently.
  const auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::lock_guard lock(mutex);
        // Every index claimed: this worker ends.
        if (next == settings.list.size()) return;
        i = next++;
      }
      results[i] = tryProxy(hosts, settings.list[i], name);
    }
  };
  std::vector<std::thread> threads;
  // E.g. 2 proxies start 2 threads; 10 proxies start 4, each taking the next free index until all
  // are claimed.
  for (std::size_t t = 0; t < std::min(kParallel, settings.list.size()); ++t)
    threads.emplace_back(work);
  // All workers are joined before any record is printed, so every slot is complete.
  for (std::thread& t : threads) t.join();

  bool allOk = true;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // A failure clears allOk but every proxy still gets its record.
    allOk = allOk && results[i].ok;
    context.out().record({{"proxy", settings.list[i].shown()},
                          {"status", results[i].ok ? "ok" : "X"},
                          {"reason", results[i].reason},
                          {"ms", std::to_string(results[i].ms)}});
  }
  return allOk ? kOk : kFailed;
}

int runProxies(Context& context, const Args& args) {
  const auto& p = args.positional();
  // Only "check" with no further word runs; anything else is a usage error naming the first word.
  if (p.size() == 1 && p.front() == "check") return runCheck(context, args);
  return context.usage(p.empty() ? "proxies needs a command: check"
                                 : "unknown proxies command: " + p.front());
}

}  // namespace

std::vector<Command> proxiesCommands() {
  return {{"proxies",
           "check [--lookup NAME]",
           "tries each proxy of Config.ini [Proxy] List= with a known-answer lookup",
           "proxies check asks the known-answer query of one lookup of the catalogue (baidu.site,\n"
           "or --lookup NAME; see services check) through each proxy of Config.ini [Proxy]\n"
           "List=, each alone, whatever Use= says, and prints one line per proxy:\n"
           "  PROXY<TAB>STATUS<TAB>REASON<TAB>MS\n"
           "  PROXY   the proxy's address, with its user and never its password\n"
           "  STATUS  \"ok\" (the page through it held the known answer) or \"X\"\n"
           "  REASON  why not, for X: the proxy refused or could not be reached, asked for a\n"
           "          login, the service answered a verification or changed page, …; empty for ok\n"
           "  MS      the time the lookup took through it, in milliseconds\n"
           "  JSON keys: proxy, status, reason, ms.\n"
           "The passwords come from the desktop's secret store, or scrambled from Config.ini.\n"
           "A malformed entry of [Proxy] is named on standard error and left out.\n"
           "Exit 0 when every proxy passed, 1 when one did not or the list is empty.\n",
           {{"--lookup", "NAME", "the lookup asked through each proxy (default baidu.site)"}},
           1,
           1,
           true,
           runProxies}};
}

}  // namespace veltor::cli
