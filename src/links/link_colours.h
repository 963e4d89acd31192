#pragma once

// The friendly-link value rules of a grid copy (the result grid window): red text for the problem
// values, and the site rows' colours in columns 0 and 1.

#include "shell/grid_window.h"

#include "links/link_problems.h"

#include <QDate>

#include <string>

namespace veltor {

// TODAY decides which dates in column 5 are recent.
CellRuleColours friendlyLinkCellColours(const GridData& grid, int row, int column,
                                        const QDate& today);

// The same rule for a cell whose row starts with FIRSTCELL; LASTROW tells the trailing row.
CellRuleColours linkCellColours(int column, const std::string& value, const std::string& firstCell,
                                bool lastRow, const RecentDates& recent);

// The recent snapshot dates of a calendar day.
RecentDates recentDatesOf(const QDate& today);

}  // namespace veltor
