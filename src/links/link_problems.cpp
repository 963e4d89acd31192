/*
 * Decides which link grid values count as problems, using the four recent snapshot dates from the
 * local clock, and folds the marked cells into the problem list, one line per address.
 */
#include "links/link_problems.h"

#include "core/text_list.h"
#include "platform/charset.h"

#include <ctime>

namespace veltor {
namespace {

constexpr int kSnapshotColumn = 5;

// Month and day carry no zero padding, so a snapshot must match this form exactly to count as
// recent.
std::string dateText(std::chrono::year_month_day day) {
  return std::to_string(static_cast<int>(day.year())) + '-' +
         std::to_string(static_cast<unsigned>(day.month())) + '-' +
         std::to_string(static_cast<unsigned>(day.day()));
}

}  // namespace

RecentDates recentSnapshotDates(std::chrono::year_month_day today) {
  RecentDates dates;
  // Counting back on sys_days crosses month and year ends correctly.
  const std::chrono::sys_days day = today;
  for (int i = 0; i < 4; ++i)
    dates[static_cast<std::size_t>(i)] =
        dateText(std::chrono::year_month_day(day - std::chrono::days(i)));
  return dates;
}

std::chrono::year_month_day localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

bool isLinkProblem(int column, std::string_view value, const RecentDates& recent) {
  if (value == gbk("不在第一") || value == gbk("查询超时,可能无法访问!") || value == gbk("无链接"))
    return true;
  // A friend's page that could not be read, told by what happened to its request.
  if (value.starts_with(gbk("请求失败："))) return true;
  // Columns 4 and 8 hold the Baidu and Google page counts.
  if ((column == 4 || column == 8) && value == "1") return true;
  if (column != kSnapshotColumn) return false;
  // An empty snapshot cell is not a problem, but any other text, an X included, is one unless it
  // equals one of the four recent dates.
  if (value.empty()) return false;
  for (const std::string& date : recent)
    if (value == date) return false;
  return true;
}

std::vector<std::string> problemList(const std::vector<std::string>& header,
                                     const std::vector<std::vector<std::string>>& rows,
                                     const std::function<bool(int row, int column)>& marked) {
  // A missing row or a short row reads as empty text instead of failing.
  auto cell = [&rows](std::size_t row, std::size_t column) -> std::string {
    if (row >= rows.size() || column >= rows[row].size()) return {};
    return rows[row][column];
  };
  const std::size_t columns = header.size();
  std::string text;
  bool any = false;
  // Columns outer and rows inner, so the notes of one address arrive in column order.
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (!marked(static_cast<int>(r), static_cast<int>(c))) continue;
      const std::string value = cell(r, c);
      const std::string address = cell(r, 1);
      const std::string note = address + " " + header[c] + gbk("：") + value + gbk("；");
      // A later note goes right behind the address of the line that already names it.
      const std::size_t at =
          address.empty() ? std::string::npos : asciiLower(text).find(asciiLower(address));
      // A new line starts for the first note, for an empty address or for one not yet in the text;
      // otherwise the note replaces the address's first case-insensitive match, so for a.com,
      // "a.com C3：v；" becomes "a.com C5：w； C3：v；".
      if (!any || text.find(address) == std::string::npos || at == std::string::npos) {
        text += (any ? "\n" : "") + note;
      } else {
        text.replace(at, address.size(), note);
      }
      any = true;
    }
  }
  if (!any) return {problemListSoundLine()};
  return textLines(text);
}

const std::string& problemListIdleLine() { return gbk("你还没有进行友情链接检查呢..."); }
const std::string& problemListSoundLine() { return gbk("目前为止，你的友情链接都很正常。"); }

// Empty when the line has no space or begins with one.
std::string problemLineAddress(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space < 1) return {};
  return std::string(line.substr(0, space));
}

}  // namespace veltor
