#pragma once

// The friendly-link value rules of a grid copy (the result grid window): red text for the cells the
// check marked as problems, and the site rows' colours in columns 0 and 1.

#include "shell/grid_window.h"

#include <string>

namespace veltor {

// A cell the check marked as a problem is red.
CellRuleColours friendlyLinkCellColours(const GridData& grid, int row, int column);

// The same rule for a cell (MARKED or not) whose row starts with FIRSTCELL; LASTROW tells the
// trailing row.
CellRuleColours linkCellColours(int column, bool marked, const std::string& firstCell,
                                bool lastRow);

}  // namespace veltor
