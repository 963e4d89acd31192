#pragma once

// The "提醒规则" dialog: the alert rules kept in Veltor.db, listed, added and removed through the
// same store calls as veltor-cli's alerts rules|add-rule|remove-rule, so a rule made here is the
// one veltor-cli lists and every run checks. A rule watches a site group or a keyword group of
// Config.ini (or every domain or keyword) for one kind of move.

#include "store/run_database.h"

#include <QDialog>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace veltor {

class AlertRulesDialog final : public QDialog {
  Q_OBJECT

 public:
  // DATABASE is the store of runs; the groups offered are those of FOLDER's Config.ini.
  AlertRulesDialog(StoreLocation database, std::filesystem::path folder, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(AlertRulesDialog)

  // Reads the rules and Config.ini's groups again.
  void refresh();
  // Keeps the rule the form describes; the form stays as it was when it is refused.
  void addRule();
  void removeRule();

  // The rule the form describes; nullopt, with the reason on the status line, when it is not
  // complete.
  std::optional<AlertRule> formRule();

  QTableWidget* ruleList = nullptr;
  QLineEdit* ruleName = nullptr;
  QComboBox* ruleScope = nullptr;
  QComboBox* ruleGroup = nullptr;
  QComboBox* ruleKind = nullptr;
  QSpinBox* ruleAmount = nullptr;
  QSpinBox* ruleWithin = nullptr;
  QPushButton* addButton = nullptr;
  QPushButton* removeButton = nullptr;
  QLabel* statusLabel = nullptr;

 private:
  // The database opened for the rules; none, with the reason on the status line, when it cannot
  // be.
  std::unique_ptr<RunDatabase> openDatabase();
  void fillGroups();
  void showKind();

  const StoreLocation m_database;
  const std::filesystem::path m_folder;
  std::vector<AlertRule> m_rules;  // as listed, row by row
  QLabel* m_amountUnit = nullptr;
  QLabel* m_withinLabel = nullptr;
};

}  // namespace veltor
