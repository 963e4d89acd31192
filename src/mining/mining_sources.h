#pragma once

// The suggestion sources of long-tail mining: where each one is asked, in which charset its reply
// comes, and how the phrases are cut out of it. Plain functions over narrow text, so the profiles
// can be tested on fixed pages.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class ServiceHosts;
class TRegExp;

// In the order the chain of source workers runs them.
enum class MiningSource { Baidu, Google, Soso, Sogou, Taobao };
inline constexpr std::size_t kMiningSourceCount = 5;
using MiningSources = std::array<bool, kMiningSourceCount>;

inline constexpr std::array<MiningSource, kMiningSourceCount> kMiningSourceOrder = {
    MiningSource::Baidu, MiningSource::Google, MiningSource::Soso, MiningSource::Sogou,
    MiningSource::Taobao};

// "bd", "gg", "ss", "sg", "tb".
std::string_view miningSourceCode(MiningSource source);

// The request prefixes of the sources, to which the query text is appended.
struct MiningEndpoints {
  std::string baiduRelated;  // Baidu web search, "/s?wd="
  std::string baiduSuggest;  // Baidu suggestions, "/su?wd=" (query in UTF-8, percent-encoded)
  std::string google;        // "/search?hl=zh-CN&q="
  std::string soso;          // "/q?pid=s.idx&w="
  std::string sogou;         // "/web?query="
  std::string taobao;        // "/sug?q="
  // The maker's web address: the result files' header line and the tutorial page.
  std::string maker;

  static MiningEndpoints build(const ServiceHosts& hosts);
};

// How one reply is read: the part searched, the entry pattern, the phrase markers.
struct PhraseProfile {
  std::string_view charset;
  std::string_view partStart;  // empty: the whole reply is searched
  std::string_view partEnd;
  std::u16string_view pattern;
  std::string_view phraseStart;
  std::string_view phraseEnd;
  std::string_view removeFromMatch;  // removed (ASCII case ignored) from each match first
};

// Google's two page layouts, chosen from the first page a Google worker fetches.
enum class GoogleLayout { Styled, Plain };
GoogleLayout DetectGoogleLayout(std::string_view firstPage);

// One request of a source for query Q: its address and how its reply is read.
struct SourceRequest {
  std::string url;
  const PhraseProfile* profile;
};

// The requests of SOURCE for Q in the order they are made (Baidu makes two, the others one).
// LAYOUT matters for Google only.
std::vector<SourceRequest> sourceRequests(MiningSource source, const MiningEndpoints& endpoints,
                                          std::string_view q,
                                          GoogleLayout layout = GoogleLayout::Styled);

// The phrases of REPLY in page order, as the markers give them ("Not Found!" and empty texts
// included). RE is the calling worker's own expression object.
std::vector<std::string> PhrasesOf(const PhraseProfile& profile, std::string_view reply,
                                   TRegExp& re);

// A phrase as the list takes it: line breaks become blanks (a list line is one line of the
// result file); nullopt-like empty result when nothing usable is left ("Not Found!", empty,
// blanks only).
std::string usablePhrase(std::string_view phrase);

}  // namespace veltor
