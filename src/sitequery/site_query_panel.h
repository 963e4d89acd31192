#pragma once

// The overall site query view (KPanel1): the domain box, the start button and the result labels,
// bound to a SiteQuery whose workers fill them; the batch over the domain list and, after it, the
// browser over the cached results with the large grid and the copy text.

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <array>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace veltor {

class LiveLink;
class LinkLabel;
class SiteQuery;
class TfrmExport;
class TfrmGrid;
class UiBridge;
struct Endpoints;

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

  // The address a click on result label LABEL opens for DOMAIN (the lookup's page, or a prefix
  // and the domain); empty for none.
  static std::string clickUrl(const Endpoints& endpoints, const std::string& domain,
                              std::string_view label);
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

  // The large result grid (SuperGrid1) and the copy dialog (cmdslEpt) of the program.
  void setResultWindows(TfrmGrid* grid, TfrmExport* copy);
  // The address named in the last line of the copy text.
  void setMakerAddress(std::string address) { m_makerAddress = std::move(address); }

  // Applies every value the workers wrote so far (the coalescing timer does this by itself).
  void flushValues();
  // Applies the run state and the batch's progress now (the coalescing timer does this too).
  void flushRunState();

  // What cmdslBat does and says: start a batch over the domain list ("批量查询"), or leave the
  // browser over its cached results ("返 回").
  enum class View { Query, Browse };
  View view() const { return m_view; }

  // BrowseIndex: the entry of the domain box whose cached result is shown.
  int browseIndex() const { return m_browseIndex; }
  // Shows the cached result of entry N of the domain box and selects the entry.
  void ShowCachedResult(int n);

 public slots:
  void cmdslChkClick();
  void cmdslBatClick();
  // Esc: cuts a running single query (a batch stops by its button).
  void stopSingleQuery();
  void isslBatClick();
  void in_urlChange(const QString& text);
  void cmdslleftClick();
  void cmdslrightClick();
  void SuperGrid1Click();
  void cmdslEptClick();

 signals:
  // The typed domain, for the other features' domain boxes.
  void domainTextChanged(const QString& text);
  // cmdslConfig / cmdslConfig2: open the settings dialog on PAGE (0: site groups).
  void settingsRequested(int page);
  void historyRequested();
  // A double-click on the figure LABEL ("s_bd"): its values over the runs of the typed domain.
  void figureTrendRequested(const QString& label);
  // "返 回" left the browser: LoadSettings refills the domain box with the domain group.
  void loadSettingsRequested();
  // A single query began or ended: its greyed button cannot say that Esc stops it.
  void singleQueryRunning(bool running);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls(QVBoxLayout* layout);
  void buildResults(QVBoxLayout* layout);
  LinkLabel* addResultLabel(QWidget* parent, const char* name, const QString& initial,
                            const QFont& font, bool hint);
  void openResultPage(const QString& label);
  void applyValues();
  void fitCountColumns();
  void applyRunState();
  void endBatchView();
  void setInputsEnabled(bool enabled);
  void setDomainBoxEditable(bool editable);
  void selectDomainEntry(int n);
  QStringList domainList() const;
  void setView(View view);

  SiteQuery& m_query;
  UiBridge& m_ui;
  TfrmGrid* m_gridWindow = nullptr;
  TfrmExport* m_copyDialog = nullptr;
  std::string m_makerAddress;
  // A batch was started from this view and its end has not been shown yet.
  bool m_batchShown = false;
  // The idle state has been applied since the last start: the end of a run is applied once, so a
  // second notification of the same idle state cannot undo what the end did (the browser of a
  // finished batch keeps "查 询" greyed).
  bool m_idleApplied = true;
  int m_browseIndex = 0;
  View m_view = View::Query;
  QHash<QString, QLabel*> m_results;
  // Each engine's column of the counts table: its name, its site count, its link count.
  std::array<std::array<QLabel*, 3>, 7> m_countColumns{};
  LiveLink* m_valueLink = nullptr;
  LiveLink* m_stateLink = nullptr;
};

}  // namespace veltor
