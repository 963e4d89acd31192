#pragma once

// Reading History.dat for the inclusion history view: the records of one domain as grid rows,
// newest first, each brought to the 16 fields of the current format. Plain C++; the panel and
// veltor-cli show the same rows.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

inline constexpr std::string_view kHistoryFileName = "History.dat";
inline constexpr int kHistoryFieldCount = 16;
inline constexpr int kHistoryColumnCount = kHistoryFieldCount + 1;

// The heading row of the history grid and the widths its columns start with.
const std::vector<std::string>& historyHeader();
const std::vector<int>& historyColumnWidths();

// VALUE split at every "/" and every "|"; empty fields keep their place.
std::vector<std::string> splitHistoryRecord(std::string_view value);

// Brings a record of an earlier version to 16 fields: "--" is added at the end, and if there are
// still fewer than 16, "--" goes in at positions 1, 3, 5, 7, 9, 11 and 13 in turn (an 8-field
// record of seven site counts and the Alexa rank becomes each count followed by "--"). Records of
// fewer than 6 fields, which no version wrote, are left as they are. Longer results keep their
// extra fields; the grid shows the first 16.
void repairHistoryFields(std::vector<std::string>& fields);

// One row of the grid: the date key, then exactly 16 cells. Columns a record of fewer than 6
// fields does not reach show "--".
struct HistoryRow {
  std::string date;
  std::vector<std::string> cells;
};

// The test of cmdslHisChkClick: TEXT occurs in the entries of LIST joined by line breaks. An
// empty text never matches.
bool historyListMatches(const std::vector<std::string>& list, std::string_view text);

// The section of History.dat that holds DOMAIN (narrow text): the section first saved for the same
// domain, letter case aside and a name in its own script being the same as its "xn--" form;
// DOMAIN itself when there is none yet.
std::string historySection(const std::filesystem::path& historyFile, std::string_view domain);

// The grid rows of the records of DOMAIN (its section as historySection finds it; the caller
// lower-cases typed text), the key that stands last in the section first. Empty when the file or
// section is absent.
std::vector<HistoryRow> readDomainHistory(const std::filesystem::path& historyFile,
                                          std::string_view domain);

// One record as its grid row.
HistoryRow historyRow(std::string date, std::string_view value);

}  // namespace veltor
