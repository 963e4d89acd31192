#include "links/link_colours.h"

namespace veltor {
namespace {

constexpr std::uint32_t kRed = 255;
constexpr std::uint32_t kSiteRowBackground = 15400943;
constexpr std::uint32_t kSiteRowText = 4276545;

}  // namespace

RecentDates recentDatesOf(const QDate& today) {
  return recentSnapshotDates(std::chrono::year_month_day(
      std::chrono::year(today.year()), std::chrono::month(static_cast<unsigned>(today.month())),
      std::chrono::day(static_cast<unsigned>(today.day()))));
}

CellRuleColours linkCellColours(int column, const std::string& value, const std::string& firstCell,
                                bool lastRow, const RecentDates& recent) {
  CellRuleColours colours;
  if (isLinkProblem(column, value, recent, ProblemUse::Colour)) colours.text = kRed;
  if ((column == 0 || column == 1) && firstCell.empty() && !lastRow) {
    colours.background = kSiteRowBackground;
    colours.text = kSiteRowText;
  }
  return colours;
}

CellRuleColours friendlyLinkCellColours(const GridData& grid, int row, int column,
                                        const QDate& today) {
  return linkCellColours(column, grid.cell(row, column), grid.cell(row, 0), row == grid.rows - 1,
                         recentDatesOf(today));
}

}  // namespace veltor
