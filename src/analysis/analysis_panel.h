#pragma once

// The keyword analysis view (KPanel12): the keyword, the engine and the four measure switches on
// the top band; below, the three figures and the grid that the analysis worker fills row by row.

#include <QWidget>

class QVBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace veltor {

class KeywordAnalysis;
class LinkLabel;
class LiveLink;
class ResultTableModel;
class TfrmGrid;
struct AnalysisRequest;

class AnalysisPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit AnalysisPanel(KeywordAnalysis& analysis, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(AnalysisPanel)

  QFrame* Shape15 = nullptr;
  QLabel* Label33 = nullptr;
  QLineEdit* in_kwa = nullptr;
  QComboBox* kwaSe = nullptr;
  QPushButton* cmdkwa = nullptr;
  QCheckBox* iskwaBD = nullptr;
  QCheckBox* iskwaGG = nullptr;
  QCheckBox* iskwaPR = nullptr;
  QCheckBox* iskwaAX = nullptr;
  QWidget* kwa_out = nullptr;
  QLabel* kwa_total = nullptr;
  QLabel* kwa_rcount = nullptr;
  QLabel* kwa_scount = nullptr;
  LinkLabel* cmdkwaEpt = nullptr;
  QFrame* kwaGridB = nullptr;
  QTableView* kwaGrid = nullptr;

  // The inputs as they stand (narrow text).
  AnalysisRequest request() const;

  // The large result grid that cmdkwaEpt fills.
  void setResultWindow(TfrmGrid* grid) { m_gridWindow = grid; }
  ResultTableModel* model() const { return m_model; }

  // Applies the run state, the figures and every cell written so far now (the coalescing timers
  // do this by themselves).
  void flush();

 public slots:
  void cmdkwaClick();
  void cmdkwaEptClick();

 private:
  void buildInputs(QVBoxLayout* layout);
  void buildOutput(QVBoxLayout* layout);
  void applyRunState();
  void applyValues();

  KeywordAnalysis& m_analysis;
  TfrmGrid* m_gridWindow = nullptr;
  ResultTableModel* m_model = nullptr;
  LiveLink* m_stateLink = nullptr;
  LiveLink* m_valuesLink = nullptr;
  LiveLink* m_tableLink = nullptr;
};

}  // namespace veltor
