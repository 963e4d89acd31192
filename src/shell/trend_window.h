#pragma once

// The chart window of figures over time: draws a TrendChart (store/trend_series.h) with one line
// per series, gaps where a run had no number, positions with 1 at the top. Hovering a point shows
// its date and value; the chart is saved as PNG or SVG and its series copied as tab-separated
// text. The opener puts its own choices (an engine, the domains to compare) above the chart and
// hands a new chart whenever they change.

#include "store/trend_series.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QChartView;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace veltor {

class TrendWindow final : public QDialog {
  Q_OBJECT

 public:
  explicit TrendWindow(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(TrendWindow)

  // Where the opener's choices go, left of the buttons.
  QHBoxLayout* choices() const { return m_choices; }

  void showChart(TrendChart chart);
  const TrendChart& chart() const { return m_chart; }

  // The time axis over runs from FIRST to LAST (seconds since the epoch): a margin either side,
  // hours and minutes when it spans a few days (several runs a day are several points), else
  // dates, with no more ticks than days so that no date is written twice.
  struct TimeScale {
    std::int64_t from = 0;
    std::int64_t to = 0;
    int ticks = 2;
    bool hours = false;
  };
  static TimeScale timeScale(std::int64_t first, std::int64_t last);
  // A value axis of whole numbers: ticks every STEP from FROM (1 at the top for positions).
  struct ValueScale {
    double from = 0;
    double to = 1;
    double step = 1;
  };
  static ValueScale positionScale(double worst);
  static ValueScale countScale(double low, double high);

  // The text the hover shows for POINT of SERIES.
  static QString pointText(const TrendSeries& series, const SeriesPoint& point);

  // Saves the chart to FILE: SVG when its name ends in ".svg", otherwise PNG. False when the file
  // could not be written.
  bool saveTo(const QString& file);
  // The series as tab-separated text on the clipboard.
  void copySeries();

  // Asks where to save (replaced in tests).
  void setAskFile(std::function<QString()> ask) { m_askFile = std::move(ask); }

  QChartView* view = nullptr;
  QLabel* pointLabel = nullptr;  // what the hover shows
  QPushButton* saveButton = nullptr;
  QPushButton* copyButton = nullptr;

 private:
  void save();

  QHBoxLayout* m_choices = nullptr;
  TrendChart m_chart;
  std::function<QString()> m_askFile;
};

}  // namespace veltor
