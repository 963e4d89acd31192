// The pages read for their links and phrases: the friendly link check's harvest of a home page
// and its link-back test of a linked page, and the mining sources' suggestion lists. Input: a
// page (narrow text), then after a NUL a site address.

#include "links/link_check.h"
#include "mining/mining_sources.h"
#include "platform/charset.h"
#include "services/service_hosts.h"

#include "fuzz_support.h"

#include <set>

namespace {

using namespace veltor;

const MiningEndpoints& endpoints() {
  static const MiningEndpoints shipped = MiningEndpoints::build(ServiceHosts());
  return shipped;
}

// The lookup of every source, in both of Google's layouts.
const std::vector<const Lookup*>& sources() {
  static const std::vector<const Lookup*> all = [] {
    std::set<const Lookup*> found;
    for (const MiningSource source : kMiningSourceOrder) {
      for (const GoogleLayout layout : {GoogleLayout::Styled, GoogleLayout::Plain}) {
        for (const Lookup* lookup : sourceLookups(source, endpoints(), layout))
          found.insert(lookup);
      }
    }
    return std::vector<const Lookup*>(found.begin(), found.end());
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [page, address] = fuzz::splitAtNul(fuzz::asText(data, size));
  const std::u16string wide = widen(page);

  // The harvest takes no link of the site itself and none twice.
  const std::string root = LinkCheck::siteRoot(LinkCheck::normaliseSite(address));
  std::set<std::string> taken;
  for (const HarvestedLink& link : LinkCheck::harvestLinks(wide, root)) {
    if (link.address.empty()) fuzz::fail("an empty harvested address");
    if (!root.empty() && link.address.find(root) != std::string::npos)
      fuzz::fail("the site's own link harvested");
    if (!taken.insert(link.address).second) fuzz::fail("a link harvested twice");
  }
  for (const std::string& anchor : linkAnchors(wide)) {
    (void)anchorAddress(anchor);
    (void)anchorText(anchor);
  }

  // The link-back result is one of its three forms.
  const std::string own = LinkCheck::ownHost(address);
  const std::string result = LinkCheck::linkBackResult(
      wide, "linked.test", own, LinkCheck::crossLinkKey(own), [] { return true; });
  if (result != gbk("无链接") && result.rfind(gbk("有链接|"), 0) != 0 &&
      result.rfind(gbk("有交叉链接|"), 0) != 0)
    fuzz::fail("a link-back result of no known form");

  // A usable phrase is one line of the result file.
  for (const Lookup* lookup : sources()) {
    for (const std::string& phrase : PhrasesOf(*lookup, page)) {
      const std::string usable = usablePhrase(phrase);
      if (usable.find_first_of("\r\n") != std::string::npos) fuzz::fail("a phrase of two lines");
    }
  }
  (void)DetectGoogleLayout(endpoints(), page);
  return 0;
}
