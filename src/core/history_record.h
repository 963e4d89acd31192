#pragma once

// The record format of History.dat, the site query's dated records: "count/links|count/links|…",
// as every version wrote it. Plain C++: the history view, veltor-cli and the database's import
// read records through it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

inline constexpr int kHistoryFieldCount = 16;

// The site query's label each field holds, in the file's order: each engine's pages and links
// (Baidu, Google, Yahoo, Sogou, Soso, Bing, Youdao), the Alexa rank, the Baidu snapshot date.
const std::array<std::string_view, kHistoryFieldCount>& historyFieldLookups();

// FIELDS (one per field, in order, none holding "/" or "|") as one record: each engine's two
// fields joined by "/", the rest by "|".
std::string joinHistoryRecord(const std::array<std::string, kHistoryFieldCount>& fields);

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

// One record as its grid row.
HistoryRow historyRow(std::string date, std::string_view value);

}  // namespace veltor
