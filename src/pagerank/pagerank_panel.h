#pragma once

// The PageRank batch view (KPanel2): the domain list, the genuineness switch and the start button
// over a PageRankBatch whose row workers fill PrGrid (a view over the batch's table, so lists of
// a hundred thousand lines cost no widget per cell); copy and export of the grid, or of the result
// file for large lists; and the server tool with its output box.

#include <QWidget>

#include <filesystem>
#include <functional>

class QHBoxLayout;
class QVBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace veltor {

class LiveLink;
class PageRankBatch;
class ResultTableModel;
class TfrmExport;
class TfrmGrid;
class UiBridge;

class PageRankPanel final : public QWidget {
  Q_OBJECT

 public:
  PageRankPanel(PageRankBatch& batch, UiBridge& ui, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(PageRankPanel)

  QPlainTextEdit* in_pr = nullptr;
  QCheckBox* isTruth = nullptr;
  QPushButton* cmdPRChk = nullptr;
  QPushButton* cmdprCopy = nullptr;
  QPushButton* cmdprEpt = nullptr;
  QFrame* PrGridB = nullptr;
  QTableView* PrGrid = nullptr;
  QLabel* Label10 = nullptr;
  QComboBox* in_Pagerank = nullptr;
  QPushButton* cmdPRMore = nullptr;
  QPlainTextEdit* out_PRList = nullptr;
  QListWidget* in_PRList = nullptr;

  ResultTableModel& model() const { return *m_model; }

  // The grid window (cmdprEpt) and the copy dialog (cmdprCopy) of the program.
  void setResultWindows(TfrmGrid* grid, TfrmExport* copy);
  // How the result file of a large list is opened; the desktop's default handler unless replaced
  // (tests). Returns false when nothing was opened.
  void setFileOpener(std::function<bool(const std::filesystem::path&)> opener) {
    m_openFile = std::move(opener);
  }
  // Another panel's domain box changed: in_Pagerank follows without passing it on.
  void setDomainText(const QString& text);

  // Applies every change the workers made so far (the coalescing timers do this by themselves).
  void flush();

 public slots:
  void cmdPRChkClick();
  void cmdprCopyClick();
  void cmdprEptClick();
  void in_PagerankChange(const QString& text);
  void cmdPRMoreClick();

 signals:
  // The typed domain, for the other features' domain boxes.
  void domainTextChanged(const QString& text);

 private:
  void buildControls(QVBoxLayout* layout, QHBoxLayout* lists);
  void buildGrid(QHBoxLayout* lists);
  void applyGrid();
  void applyRunState();
  void applyServersState();
  void applyValues();
  // Large lists copy and export from the result file; true when that was the case.
  bool openResultFileInstead();

  PageRankBatch& m_batch;
  UiBridge& m_ui;
  TfrmGrid* m_gridWindow = nullptr;
  TfrmExport* m_copyDialog = nullptr;
  std::function<bool(const std::filesystem::path&)> m_openFile;
  ResultTableModel* m_model = nullptr;
  LiveLink* m_gridLink = nullptr;
  LiveLink* m_stateLink = nullptr;
  LiveLink* m_serversLink = nullptr;
  LiveLink* m_valueLink = nullptr;
};

}  // namespace veltor
