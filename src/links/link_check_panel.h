#pragma once

// KPanel4, the friendly link check: the home page box, the check and batch buttons, the options
// strip, the result grid LinkGrid with its problem list LinkMemo1 behind two tab labels, and the
// way to the result grid window. The workers belong to LinkCheck; the panel follows its run state.

#include "links/link_check.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QModelIndex;
class QPushButton;
class QTableView;

namespace veltor {

class LinkLabel;
class LiveLink;
class ResultTableModel;
class TfrmGrid;
class UiBridge;

class LinkCheckPanel final : public QWidget {
  Q_OBJECT

 public:
  LinkCheckPanel(LinkCheck& check, UiBridge& ui, QWidget* parent = nullptr);
  ~LinkCheckPanel() override;
  Q_DISABLE_COPY_MOVE(LinkCheckPanel)

  void setResultWindow(TfrmGrid* grid) { m_gridWindow = grid; }
  // The options as the check boxes hold them.
  LinkOptions checkedOptions() const;
  // Brings the live stores' pending changes into the widgets now (tests).
  void flush();

  QLabel* Label6 = nullptr;
  QComboBox* in_link = nullptr;
  QPushButton* cmdljChk = nullptr;
  QPushButton* cmdljBat = nullptr;
  QCheckBox* isljBat = nullptr;
  LinkLabel* cmdljCfg = nullptr;
  QFrame* PanljCfg = nullptr;
  QCheckBox* isljBD = nullptr;
  QCheckBox* isljBDK = nullptr;
  QCheckBox* isljPR = nullptr;
  QCheckBox* isljax = nullptr;
  QCheckBox* isljgg = nullptr;
  LinkLabel* cmdljEpt = nullptr;
  LinkLabel* cmdljP1 = nullptr;
  LinkLabel* cmdljP2 = nullptr;
  QTableView* LinkGrid = nullptr;
  QListWidget* LinkMemo1 = nullptr;

 signals:
  // The text of in_link changed: the other domain inputs take it.
  void domainTextChanged(const QString& text);

 public slots:
  void cmdljChkClick();
  void cmdljBatClick();
  void isljBatClick();
  void cmdljCfgClick();
  void in_linkChange(const QString& text);
  void cmdljP1Click();
  void cmdljP2Click();
  void LinkGridDblClick(const QModelIndex& index);
  void LinkMemo1DblClick();
  void cmdljEptClick();

 private:
  void stateChanged();
  void setInputsEnabled(bool enabled);
  void setTabActive(LinkLabel* tab, bool active);
  void hideHeaderRow();

  LinkCheck& m_check;
  UiBridge& m_ui;
  TfrmGrid* m_gridWindow = nullptr;
  ResultTableModel* m_model = nullptr;
  LiveLink* m_live = nullptr;
  // The options strip PanljCfg is open; cmdljCfg then saves and closes it.
  bool m_optionsOpen = false;
};

}  // namespace veltor
