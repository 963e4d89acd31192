#pragma once

// The keyword ranking's charts from Veltor.db: a domain × keyword pair's positions per engine over
// time, and several domains' positions for one keyword on one engine (competitors), chosen from
// the domains ever ranked for it.

#include "store/run_database.h"

#include <string>

class QWidget;

namespace veltor {

class TrendWindow;

// DOMAIN and KEYWORD narrow, as the grid holds them. The windows are owned by PARENT.
TrendWindow* openPairTrend(QWidget* parent, const StoreLocation& database,
                           const std::string& domain, const std::string& keyword);
TrendWindow* openCompetitorTrend(QWidget* parent, const StoreLocation& database,
                                 const std::string& domain, const std::string& keyword);

}  // namespace veltor
