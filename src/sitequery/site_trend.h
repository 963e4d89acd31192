#pragma once

// The inclusion history's chart: a domain's page or link counts per engine over time, from
// Veltor.db, in a chart window over the history view.

#include "store/run_database.h"

#include <QString>

class QWidget;

namespace veltor {

class TrendWindow;

// Opens a chart window (owned by PARENT) of TYPED's counts (a domain as typed in the history
// view) read from DATABASE.
TrendWindow* openSiteTrend(QWidget* parent, const StoreLocation& database, const QString& typed);
// Opens a chart window of one figure of the site query (LABEL: "s_bd", "out_alexa") for TYPED.
TrendWindow* openFigureTrend(QWidget* parent, const StoreLocation& database, const QString& typed,
                             const QString& label);

}  // namespace veltor
