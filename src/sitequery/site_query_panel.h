#pragma once

// The overall site query view (KPanel1): the domain box, the start button and the result labels,
// bound to a SiteQuery whose workers fill them.

#include <QHash>
#include <QWidget>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace veltor {

class CoalescedDrain;
class LinkLabel;
class SiteQuery;
class UiBridge;

class SiteQueryPanel final : public QWidget {
  Q_OBJECT

 public:
  SiteQueryPanel(SiteQuery& query, UiBridge& ui, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(SiteQueryPanel)

  QComboBox* in_url = nullptr;
  QPushButton* cmdslChk = nullptr;
  QPushButton* cmdslBat = nullptr;
  QPushButton* cmdslConfig = nullptr;
  QCheckBox* isslSave = nullptr;
  QCheckBox* isslBat = nullptr;
  LinkLabel* cmdslConfig2 = nullptr;
  QLabel* SLTips = nullptr;
  LinkLabel* cmdslHis = nullptr;
  LinkLabel* cmdslleft = nullptr;
  LinkLabel* cmdslright = nullptr;
  LinkLabel* SuperGrid1 = nullptr;
  LinkLabel* cmdslEpt = nullptr;
  LinkLabel* GoWebSite = nullptr;

  // The result label of that name (s_bd, out_pr, …); nullptr for an unknown name.
  QLabel* resultLabel(const QString& name) const { return m_results.value(name, nullptr); }

  // Applies every value the workers wrote so far (the coalescing timer does this by itself).
  void flushValues();

 public slots:
  void cmdslChkClick();
  void in_urlChange(const QString& text);

 signals:
  // The typed domain, for the other features' domain boxes.
  void domainTextChanged(const QString& text);
  // cmdslConfig / cmdslConfig2: open the settings dialog on PAGE (0: site groups).
  void settingsRequested(int page);
  void historyRequested();

 private:
  void buildControls();
  void buildResults();
  LinkLabel* addResultLabel(const char* name, const QString& initial, int x, int y, int w, int h,
                            const QFont& font, bool hint);
  void openResultPage(const QString& label);
  void applyValues();
  void applyRunState();
  void setInputsEnabled(bool enabled);

  SiteQuery& m_query;
  UiBridge& m_ui;
  QHash<QString, QLabel*> m_results;
  CoalescedDrain* m_valueDrain = nullptr;
  CoalescedDrain* m_stateDrain = nullptr;
};

}  // namespace veltor
