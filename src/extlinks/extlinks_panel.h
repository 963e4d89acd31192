#pragma once

// The external link analysis view (KPanel11): the site box and the start button over a
// LinkAnalysis whose worker builds LCache.dat, the progress line, and elaGrid with its two views
// of the cache (the linking domains with their counts; the linking pages of one domain).

#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QModelIndex;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace veltor {

class LinkAnalysis;
class LinkLabel;
class LiveLink;
class ResultTableModel;
class TfrmGrid;

class ExtLinksPanel final : public QWidget {
  Q_OBJECT

 public:
  ExtLinksPanel(LinkAnalysis& analysis, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(ExtLinksPanel)

  QLabel* Label32 = nullptr;
  QComboBox* in_ela = nullptr;
  QPushButton* cmdela = nullptr;
  QPushButton* cmdelaEpt = nullptr;
  QLabel* elaTips = nullptr;
  LinkLabel* cmdelaDmList = nullptr;
  QFrame* elaGridB = nullptr;
  QTableView* elaGrid = nullptr;

  ResultTableModel& model() const { return *m_model; }

  // The grid window that cmdelaEpt fills.
  void setResultWindow(TfrmGrid* grid) { m_gridWindow = grid; }
  // Another panel's domain box changed: in_ela follows without passing it on.
  void setDomainText(const QString& text);

  // Applies every change the worker made so far (the coalescing timers do this by themselves).
  void flush();

 public slots:
  void cmdelaClick();
  void cmdelaEptClick();
  void cmdelaDmListClick();
  void elaGridDblClick(const QModelIndex& index);
  void in_elaChange(const QString& text);

 signals:
  // The typed domain, for the other features' domain boxes.
  void domainTextChanged(const QString& text);

 private:
  void buildGrid(QVBoxLayout* layout);
  void applyRunState();
  void applyValues();
  // The grid's rows, column widths, the return label and the remembered selection, as the
  // analysis holds them now.
  void applyView();

  LinkAnalysis& m_analysis;
  TfrmGrid* m_gridWindow = nullptr;
  ResultTableModel* m_model = nullptr;
  LiveLink* m_gridLink = nullptr;
  LiveLink* m_stateLink = nullptr;
  LiveLink* m_valueLink = nullptr;
};

}  // namespace veltor
