#pragma once

// KPanel10, the traffic statistics panel: the stored sites in a list with their record in the
// edit fields, today's and yesterday's figures of the selected site, the edit box that adds and
// edits sites, and the batch view with the grid of every site.

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class QLineEdit;
class QPushButton;
class QTableView;

namespace veltor {

class LiveLink;
class ResultTableModel;
class StatMonitor;
class UiBridge;
struct StatRecord;

class StatPanel final : public QWidget {
  Q_OBJECT

 public:
  StatPanel(StatMonitor& monitor, UiBridge& ui, QWidget* parent = nullptr);
  ~StatPanel() override;
  Q_DISABLE_COPY_MOVE(StatPanel)

  // Fills statList with the stored names and selects SELECTED (letter case ignored; none when it
  // is not stored), then loads its record.
  void reloadList(const std::string& selected);
  // Selects NAME in statList (none when it is not listed) and loads its record.
  void selectSite(const std::string& name);
  // The record the edit fields hold.
  StatRecord fieldRecord() const;
  // Replaces the OK/Cancel question before a deletion (tests).
  void setConfirm(std::function<bool(const QString&)> confirm) { m_confirm = std::move(confirm); }
  // Drains the figures and the grid now (tests).
  void flush();

  QLabel* Label31 = nullptr;
  QComboBox* statList = nullptr;
  QPushButton* statRef = nullptr;
  QPushButton* statDel = nullptr;
  QPushButton* statEdt = nullptr;
  QPushButton* statAdd = nullptr;
  QPushButton* statAll = nullptr;
  QLabel* statPVTD = nullptr;
  QLabel* statUVTD = nullptr;
  QLabel* statIPTD = nullptr;
  QLabel* statPVYD = nullptr;
  QLabel* statUVYD = nullptr;
  QLabel* statIPYD = nullptr;
  QPushButton* statDetail = nullptr;
  QLabel* statDetailNote = nullptr;  // "该链接含查看密码" while the provider is 51.La
  QWidget* statEdtPan = nullptr;
  QLineEdit* statName = nullptr;
  QComboBox* statFrom = nullptr;
  QLineEdit* statID = nullptr;
  QLineEdit* statPW = nullptr;
  QCheckBox* statPWShow = nullptr;  // reveals the masked view password
  QPushButton* statEdtOK = nullptr;
  QPushButton* statEdtCan = nullptr;
  QWidget* statAllPan = nullptr;
  QPushButton* statRefAll = nullptr;
  QTableView* statGrid = nullptr;

 public slots:
  void statListSelect();
  void statRefClick();
  void statAddClick();
  void statEdtClick();
  void statEdtOKClick();
  void statEdtCanClick();
  void statDelClick();
  void statDetailClick();
  void statAllClick();
  void statRefAllClick();

 signals:
  // A site was added or edited under NAME.
  void siteSaved(const QString& name);

 private:
  void buildControls(QVBoxLayout* layout, QGridLayout* area);
  void buildEditBox(QGridLayout* area);
  void buildBatchView(QGridLayout* area);
  void setListControlsEnabled(bool enabled);
  void closeEditBox();
  void showPasswordPlace();
  void applyValues();
  QLabel* figureLabel(const char* name);

  StatMonitor& m_monitor;
  UiBridge& m_ui;
  std::function<bool(const QString&)> m_confirm;
  ResultTableModel* m_model = nullptr;
  LiveLink* m_link = nullptr;
  // What the edit box's statEdtOK does: add a site, or save the selected one.
  enum class EditMode { Add, Edit };
  EditMode m_editMode = EditMode::Add;
  // The batch view statAllPan is shown; statAll then returns to the single site.
  bool m_batchOpen = false;
  // Why the selected site's password could not be read from the secret store; empty when it was.
  std::string m_passwordUnreadable;
  // Why a view password goes scrambled into Config.ini (GBK); empty with a secret store.
  std::string m_noSecretStore;
};

}  // namespace veltor
