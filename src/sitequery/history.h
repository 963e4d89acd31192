#pragma once

// Reading History.dat for the inclusion history view: the records of one domain as grid rows,
// newest first, each brought to the 16 fields of the current format. Plain C++; the panel and
// veltor-cli show the same rows.

#include "core/history_record.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

inline constexpr std::string_view kHistoryFileName = "History.dat";
inline constexpr int kHistoryColumnCount = kHistoryFieldCount + 1;

// The heading row of the history grid and the widths its columns start with.
const std::vector<std::string>& historyHeader();
const std::vector<int>& historyColumnWidths();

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

}  // namespace veltor
