/*
 * Chooses a grid cell's colours: a marked cell gets red text, and the site row colours in columns
 * 0 and 1 replace that red.
 */
#include "links/link_colours.h"

namespace veltor {
namespace {

constexpr std::uint32_t kRed = 255;
constexpr std::uint32_t kSiteRowBackground = 15400943;
constexpr std::uint32_t kSiteRowText = 4276545;

}  // namespace

CellRuleColours linkCellColours(int column, bool marked, const std::string& firstCell,
                                bool lastRow) {
  CellRuleColours colours;
  if (marked) colours.text = kRed;
  // A site row has an empty first cell; the grid's last row is left out even when its first cell
  // is empty.
  if ((column == 0 || column == 1) && firstCell.empty() && !lastRow) {
    colours.background = kSiteRowBackground;
    colours.text = kSiteRowText;
  }
  return colours;
}

CellRuleColours friendlyLinkCellColours(const GridData& grid, int row, int column) {
  return linkCellColours(column, grid.marked(row, column), grid.cell(row, 0), row == grid.rows - 1);
}

}  // namespace veltor
