#pragma once

// The problem rule of the friendly link check's results: the check marks each problem value as it
// writes it into LinkGrid (ResultTable::marked), and the marks decide both the red cells (grid and
// result grid window) and the lines of the problem list. Plain C++.

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

// The snapshot dates that count as recent: TODAY and the three days before, as "yyyy-m-d".
using RecentDates = std::array<std::string, 4>;
RecentDates recentSnapshotDates(std::chrono::year_month_day today);
// Today by the local clock.
std::chrono::year_month_day localToday();

// Whether VALUE, written into column COLUMN of LinkGrid on a day whose recent dates are RECENT, is
// a problem value: "不在第一", "查询超时,可能无法访问!", "无链接", a failed request, "1" as the
// Baidu or Google count, or a snapshot that is not of a recent date.
bool isLinkProblem(int column, std::string_view value, const RecentDates& recent);

// The problem list of a LinkGrid (its column captions HEADER, its data ROWS, row by row, and which
// cells are MARKED as problems): one line per address, the notes "HEADER：VALUE；" of later columns
// first; the single line "目前为止，你的友情链接都很正常。" when nothing is a problem.
std::vector<std::string> problemList(const std::vector<std::string>& header,
                                     const std::vector<std::vector<std::string>>& rows,
                                     const std::function<bool(int row, int column)>& marked);

// The list's first line before any check.
const std::string& problemListIdleLine();   // "你还没有进行友情链接检查呢..."
const std::string& problemListSoundLine();  // "目前为止，你的友情链接都很正常。"

// The address a double-click on a problem list line opens: the text before the first space when
// that space stands at position 2 or later; empty otherwise.
std::string problemLineAddress(std::string_view line);

}  // namespace veltor
