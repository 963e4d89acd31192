#pragma once

// The suggestion sources of long-tail mining: the lookup of each (the catalogue holds where it is
// asked and how its phrases are cut out), and the phrases of a reply, so the catalogue's entries
// can be tested on fixed pages.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/lookup.h"

namespace veltor {

class ServiceHosts;

// In the order the chain of source workers runs them.
enum class MiningSource { Baidu, Google, Soso, Sogou, Taobao };
inline constexpr std::size_t kMiningSourceCount = 5;
using MiningSources = std::array<bool, kMiningSourceCount>;

inline constexpr std::array<MiningSource, kMiningSourceCount> kMiningSourceOrder = {
    MiningSource::Baidu, MiningSource::Google, MiningSource::Soso, MiningSource::Sogou,
    MiningSource::Taobao};

// "bd", "gg", "ss", "sg", "tb".
std::string_view miningSourceCode(MiningSource source);

// The lookups of the sources, bound once to the service hosts.
struct MiningEndpoints {
  Lookup baiduRelated;  // Baidu's related searches
  Lookup baiduSuggest;  // Baidu's search-box suggestions (query in UTF-8, percent-encoded)
  Lookup googleStyled;  // Google's related searches in each of its two layouts (one address)
  Lookup googlePlain;
  Lookup soso;
  Lookup sogou;
  Lookup taobao;
  // The maker's web address: the result files' header line and the tutorial page.
  std::string maker;

  static MiningEndpoints build(const ServiceHosts& hosts);
};

// Google's two page layouts, chosen from the first page a Google worker fetches.
enum class GoogleLayout { Styled, Plain };
GoogleLayout DetectGoogleLayout(const MiningEndpoints& endpoints, std::string_view firstPage);

// The lookups of SOURCE in the order their requests are made (Baidu makes two, the others one).
// LAYOUT matters for Google only.
std::vector<const Lookup*> sourceLookups(MiningSource source, const MiningEndpoints& endpoints,
                                         GoogleLayout layout = GoogleLayout::Styled);

// The phrases of REPLY (a page LOOKUP had) in page order, as its markers give them ("Not Found!"
// and empty texts included).
std::vector<std::string> PhrasesOf(const Lookup& lookup, std::string_view reply);

// A phrase as the list takes it: line breaks become blanks (a list line is one line of the
// result file); nullopt-like empty result when nothing usable is left ("Not Found!", empty,
// blanks only).
std::string usablePhrase(std::string_view phrase);

}  // namespace veltor
