#pragma once

// The long-tail mining view (KPanel8): the source switches, the two words, the speed and the
// three filters on the left, the growing list on the right. The list is the miner's: it is shown
// in batches as the workers append, so a run of 100 000 lines keeps the window responsive.

#include "mining/keyword_miner.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace veltor {

class LinkLabel;
class LiveLink;
class UiBridge;

class MiningPanel final : public QWidget {
  Q_OBJECT

 public:
  MiningPanel(KeywordMiner& miner, UiBridge& ui, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(MiningPanel)

  QLabel* Label17 = nullptr;
  LinkLabel* kwdNewHand = nullptr;
  QLabel* Label5 = nullptr;
  QCheckBox* in_kwdbd = nullptr;
  QCheckBox* in_kwdgg = nullptr;
  QCheckBox* in_kwdss = nullptr;
  QCheckBox* in_kwdsg = nullptr;
  QCheckBox* in_kwdtb = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* in_kwd1 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* in_kwd2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* in_kwdspeed = nullptr;
  QLabel* Label19 = nullptr;
  QCheckBox* in_kwdiskey = nullptr;
  QCheckBox* in_kwdiskey2 = nullptr;
  QCheckBox* in_kwdFilter = nullptr;
  QPushButton* cmdkwd = nullptr;
  QLabel* Label20 = nullptr;
  QLabel* kwding = nullptr;
  QPlainTextEdit* kwdmemo2 = nullptr;
  QLabel* kwdsavedir = nullptr;
  QPushButton* kwddir = nullptr;

  // The inputs as they stand (narrow text).
  MiningRequest request() const;
  // Ticks the boxes and fills the speed from stored settings (the words are left alone).
  void setSettings(const MiningRequest& settings);

  // How kwddir opens the Keywords folder (UTF-8 path); the desktop's file manager by default.
  void setFolderOpener(std::function<bool(const std::string&)> opener);

  // Applies the run state, the progress line and the lines appended so far now (the coalescing
  // timers do this by themselves).
  void flush();

  // True when the typed key is discarded: only digits, "." and backspace reach the speed field.
  bool in_kwdspeedKeyPress(const QKeyEvent* event) const;

 public slots:
  void cmdkwdClick();
  void kwddirClick();
  void kwdNewHandClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void applyRunState();
  void applyValues();
  void drainList();

  KeywordMiner& m_miner;
  UiBridge& m_ui;
  std::function<bool(const std::string&)> m_openFolder;
  LiveLink* m_stateLink = nullptr;
  LiveLink* m_valuesLink = nullptr;
  LiveLink* m_listLink = nullptr;
};

}  // namespace veltor
