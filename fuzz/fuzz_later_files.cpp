// The readers of the files and pages later features keep: the statistics records of Config.ini
// (scrambled text, record text, the scramble key), the external-link cache LCache.dat and the
// explorer's result pages, and the verification-page test every fetched page goes through.

#include "extlinks/link_analysis.h"
#include "fetch/page_fetcher.h"
#include "platform/secret_store.h"
#include "stats/stat_site.h"

#include "services/service_hosts.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const std::string_view text = fuzz::asText(data, size);
  const auto [content, name] = fuzz::splitAtNul(text);

  // Statistics records: scrambling is undone exactly, whatever the bytes and key.
  const ScrambleKey key = parseScrambleKey(name.substr(0, 16)).value_or(defaultScrambleKey());
  if (UnscrambleText(ScrambleText(content, key), key) != content) fuzz::fail("scramble round trip");
  UnscrambleText(content, key);
  parseStatRecord(content);
  const auto folder = fuzz::scratchFolder();
  fuzz::writeScratch("Config.ini", content);
  NoSecretStore noSecrets;
  const StatSites sites(folder, noSecrets);
  for (const std::string& site : sites.names()) sites.read(site);
  sites.find(name);

  // External links: a page address survives its INI key form; a hostile cache or page is read
  // without harm.
  if (content.find("{$equal}") == std::string_view::npos &&
      LinkAnalysis::decodeAddress(LinkAnalysis::encodeAddress(content)) != content)
    fuzz::fail("address key round trip");
  bool hasNext = false;
  static const Lookup inlinks = LinkAnalysis::inlinksFrom(ServiceHosts());
  LinkAnalysis::readPage(inlinks, content, hasNext);
  const auto cache = fuzz::writeScratch("LCache.dat", content);
  for (const auto& [domain, count] : LinkAnalysis::cachedDomains(cache))
    LinkAnalysis::cachedLinks(cache, domain);
  LinkAnalysis::cachedLinks(cache, name);

  static const std::vector<std::string> words = ServiceHosts().catalogue().verificationWords();
  isVerificationPage(content, words);
  return 0;
}
