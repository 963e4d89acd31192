#pragma once

// The ICP filing query view (KPanel9): the list of domains or filing numbers with its placeholder,
// the channel and export options, the picture-code box (the picture comes through the program's
// HTTP client and is shown as an image), and icpGrid, bound to an IcpQuery whose worker fills it.

#include <QWidget>

class QCheckBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace veltor {

class IcpQuery;
struct IcpRequest;
class LinkLabel;
class LiveLink;
class ResultTableModel;
class TfrmGrid;
class UiBridge;

class IcpPanel final : public QWidget {
  Q_OBJECT

 public:
  IcpPanel(IcpQuery& query, UiBridge& ui, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(IcpPanel)

  QLabel* Label21 = nullptr;
  LinkLabel* icpVisitNet = nullptr;
  QPlainTextEdit* icpMemo = nullptr;
  QLabel* Label24 = nullptr;
  QCheckBox* icpLine1 = nullptr;
  QCheckBox* isicpLic = nullptr;
  QCheckBox* isicpEptED = nullptr;
  QPushButton* cmdicp = nullptr;
  QPushButton* cmdicpEpt = nullptr;
  QFrame* icpGridB = nullptr;
  QTableView* icpGrid = nullptr;
  QFrame* icpCodeBox = nullptr;
  QLabel* Label22 = nullptr;
  LinkLabel* icpImgRe = nullptr;
  QLabel* icpimg = nullptr;
  QLineEdit* icpVCode = nullptr;
  QPushButton* cmdicp2 = nullptr;

  ResultTableModel& model() const { return *m_model; }

  // The result grid window that cmdicpEpt fills.
  void setResultWindow(TfrmGrid* grid) { m_gridWindow = grid; }
  // True while icpMemo shows its placeholder line instead of input.
  bool placeholderShown() const { return m_placeholder; }

  // Applies every change the workers wrote so far (the coalescing timers do this by themselves).
  void flush();

 public slots:
  void cmdicpClick();
  void cmdicp2Click();
  void icpImgReClick();
  void icpLine1Click();
  void icpVisitNetClick();
  void icpGridClick();
  void cmdicpEptClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildControls(QVBoxLayout* layout);
  void buildGrid();
  void buildCodeBox();
  void icpMemoEnter();
  void icpMemoExit();
  void icpVCodeEnter();
  void showPlaceholder();
  void makeDefault(QPushButton* button);
  void hideTip();
  void applyValues();
  void applyRunState();
  void showPicture();
  void queryOrStop(const IcpRequest& request);
  void restoreGridShape();

  IcpQuery& m_query;
  UiBridge& m_ui;
  TfrmGrid* m_gridWindow = nullptr;
  ResultTableModel* m_model = nullptr;
  LiveLink* m_valueLink = nullptr;  // icpMemo, the code box, the picture, icpGrid
  LiveLink* m_stateLink = nullptr;  // the query's run state
  bool m_placeholder = false;
  QList<int> m_widths;
  // The grid and the picture code's box over it.
  QGridLayout* m_gridArea = nullptr;
};

}  // namespace veltor
