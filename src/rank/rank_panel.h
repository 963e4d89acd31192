#pragma once

// The keyword ranking view (KPanel5): the domain and keyword lists, the seven engine switches and
// the result grid that the two ranking workers of a KeywordRank fill. The switches are the
// workers' switches: a change shows in the next row of a running search.

#include "rank/rank_profiles.h"

#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace veltor {

class KeywordRank;
class LinkLabel;
class LiveLink;
class ResultTableModel;
class TfrmGrid;
class UiBridge;

class RankPanel final : public QWidget {
  Q_OBJECT

 public:
  RankPanel(KeywordRank& rank, UiBridge& ui, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(RankPanel)

  QLabel* Label13 = nullptr;
  QPlainTextEdit* in_kwpdm = nullptr;
  LinkLabel* cmdkwpdm = nullptr;
  QLabel* Label23 = nullptr;
  QPlainTextEdit* in_kwpw = nullptr;
  QLabel* Label34 = nullptr;
  QCheckBox* kwp_bd = nullptr;
  QCheckBox* kwp_gg = nullptr;
  QCheckBox* kwp_yh = nullptr;
  QCheckBox* kwp_sg = nullptr;
  QCheckBox* kwp_ss = nullptr;
  QCheckBox* kwp_by = nullptr;
  QCheckBox* kwp_yd = nullptr;
  QCheckBox* kwp_ALL = nullptr;
  QPushButton* cmdkwp = nullptr;
  QPushButton* cmdkwRest = nullptr;
  QPushButton* cmdkwEpt = nullptr;
  LinkLabel* Label14 = nullptr;
  QLabel* Label15 = nullptr;
  QLabel* Label16 = nullptr;
  LinkLabel* cmdkwpw = nullptr;
  QFrame* KwpGridB = nullptr;
  QTableView* KwpGrid = nullptr;

  // The switch of ENGINE (kwp_bd … kwp_yd).
  QCheckBox* engineSwitch(RankEngine engine) const;
  // The seven switches as ticked now.
  RankSwitches switchStates() const;
  // Ticks the seven switches (the workers follow).
  void setSwitchStates(const RankSwitches& switches);
  // Fills the two lists, one item per line (LoadSettings' default keyword group).
  void setLists(const std::vector<std::string>& domains, const std::vector<std::string>& keywords);

  // The large result grid that cmdkwEpt fills.
  void setResultWindow(TfrmGrid* grid) { m_gridWindow = grid; }
  ResultTableModel* model() const { return m_model; }

  // Applies the run state and every cell the workers wrote so far (the coalescing timers do this
  // by themselves).
  void flush();

 public slots:
  void cmdkwpClick();
  void kwp_ALLClick();
  void cmdkwRestClick();
  void cmdkwEptClick();
  void cmdkwpdmClick();
  void Label14Click();
  void KwpGridDblClick();

 signals:
  // cmdkwpdm: the settings dialog on its keyword group page.
  void groupsRequested();

 private:
  void buildLists(QHBoxLayout* top);
  void buildSwitches(QHBoxLayout* top);
  void buildButtons(QHBoxLayout* top);
  void buildGrid(QVBoxLayout* layout);
  void applyRunState();
  void refreshGrid();
  void setInputsEnabled(bool enabled);

  KeywordRank& m_rank;
  UiBridge& m_ui;
  TfrmGrid* m_gridWindow = nullptr;
  std::array<QCheckBox*, kRankEngineCount> m_switches{};
  ResultTableModel* m_model = nullptr;
  LiveLink* m_tableLink = nullptr;
  LiveLink* m_stateLink = nullptr;
};

}  // namespace veltor
