#pragma once

// SLCache.dat, the results of the last batch of the site query: section Default holds CacheTime,
// section Result one key per finished domain (the domain as the list spells it) whose value is
// the 22 label captions joined by "|". Also the two views made from it: the all-domains table of
// the large grid window, and the plain-text report of the shown result. Plain C++.

#include "platform/ini_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltor {

class ValueBoard;

inline constexpr std::string_view kSiteCacheFileName = "SLCache.dat";

// Where Baidu's site: result puts the home page (label bdsite). A query knows it from the page; a
// cached record keeps only the words, so reading one back is the single place the words decide.
enum class HomePlace { First, NotFirst, Unknown };
// The words bdsite shows: "首页第一", "首页不在第一", "X" (narrow text).
const std::string& homePlaceText(HomePlace place);
// The colour of bdsite: navy for the first place, maroon otherwise.
std::uint32_t homePlaceColour(HomePlace place);
// The place whose words a cached field holds; Unknown for other words.
HomePlace storedHomePlace(std::string_view field);

// The labels whose captions make the 22 fields, in field order.
const std::vector<std::string>& cacheFieldLabels();

// The longest value a record keeps of one field, in bytes.
inline constexpr std::size_t kMaxStoredValue = 256;

// VALUE as a field of a stored record: CR and LF are removed, every other control byte and every
// byte of SEPARATORS becomes a space, a GBK character whose trail byte is a separator becomes "?",
// a lead byte without its trail is dropped, and the text is cut to kMaxStoredValue bytes on a
// character boundary. So a record always splits into its own field count, whatever a service
// answered.
std::string cleanStoredValue(std::string_view value, std::string_view separators);

// The 22 captions of BOARD, each cleaned of "|", joined by "|" (none at the end).
std::string cacheRecord(const ValueBoard& board);
// VALUE split at every "|"; empty pieces keep their place.
std::vector<std::string> splitCacheRecord(std::string_view value);
// Sets the labels of BOARD from a cached VALUE in field order (pieces beyond the 22nd are
// ignored, missing ones leave their labels alone) and colours bdsite.
void applyCacheRecord(ValueBoard& board, std::string_view value);

// Section and key names are matched as the INI store matches them: ASCII letters without regard
// to case, GBK characters exactly.
std::string foldIniName(std::string_view name);

class SiteCache final {
 public:
  explicit SiteCache(std::filesystem::path file);

  const std::filesystem::path& path() const { return m_file; }

  // A new batch: the old content is gone and Default/CacheTime = STARTED. One locked write, so a
  // reader sees the old cache or the new one. The refusal when the write was refused.
  WriteResult reset(std::string_view started);
  // Writes (or replaces) the result of DOMAIN.
  WriteResult write(std::string_view domain, std::string_view record);
  // Writes several results (domain, record) in their order, in one locked file write.
  WriteResult write(const std::vector<std::pair<std::string, std::string>>& results);
  // The cached value of DOMAIN; empty when absent.
  std::string read(std::string_view domain) const;
  // The cached domains in file order.
  std::vector<std::string> domains() const;
  // The cached value of each of DOMAINS (empty when absent), from one read of the file.
  std::vector<std::string> readAll(const std::vector<std::string>& domains) const;

 private:
  std::filesystem::path m_file;
};

// The table SuperGrid1 hands to the large grid window: 23 columns (domain, home page first,
// snapshot, Alexa, PageRank, Sogou rank, seven count pairs, Baidu's last day, week and month).
// Rows are the domains with a cached value, in list order without gaps, and one empty row.
struct CachedResultsTable {
  std::vector<std::string> header;
  std::vector<int> widths;
  std::vector<std::vector<std::string>> rows;  // header row first, then the data rows
};
CachedResultsTable cachedResultsTable(const std::vector<std::string>& domains,
                                      const std::vector<std::string>& values);

// The copy text of the shown result, lines joined by CR LF, the last without one. WHEN is the
// date-time text; MAKERADDRESS goes into the closing line.
std::string siteReportText(const ValueBoard& board, std::string_view domain, std::string_view when,
                           std::string_view makerAddress);

}  // namespace veltor
