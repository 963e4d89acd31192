#pragma once

// What the stand-in reports to the PageRank genuineness check, the Baidu weight services and the
// site explorer. Tests compute their expectations from the same functions.

#include "figures.h"

#include <string>
#include <string_view>

namespace standin {

// The first address the "info:" search cites for DOMAIN, as printed (with its bold tags), or
// empty when the page cites nothing. Chosen domains pick the case:
//   "noinfo.*"    no citation
//   "shop.REST"   "REST/"            (a parent site: possibly hijacked)
//   "www.REST"    "REST/"            (the same site without www.)
//   "wwwcite.*"   "www.DOMAIN/"      (the same site with www.)
//   "noslash.*"   "DOMAIN"           (no trailing slash)
//   "other.*"     "elsewhere.test/"  (another site)
//   otherwise     "<b>DOMAIN</b>/"
std::string infoCitation(std::string_view domain);

// The Baidu weight (0..9) a service reports; SERVICE 0 爱站, 1 Chinaz, 2 51La.
inline int baiduWeight(std::string_view domain, int service) {
  return static_cast<int>((stableHash(domain) + static_cast<std::uint64_t>(service) * 3) % 10);
}
// Domains starting with "bold." get the figure printed in bold with spaces around it.
inline bool boldWeight(std::string_view domain) { return domain.starts_with("bold."); }

// The pages the site explorer reports as linking to DOMAIN: "nolinks.*" has none, "few.*" 3,
// otherwise 120 .. 369 (more than one page of 100). At most 1000 are served.
int explorerLinkCount(std::string_view domain);
// Result J (from 0) for DOMAIN: the linking domain (printed bold) and the page address, which
// holds "=" in its query. Every tenth result repeats the one before it (the same page twice).
struct ExplorerLink {
  std::string domain;
  std::string address;
};
ExplorerLink explorerLink(std::string_view domain, int j);

}  // namespace standin
