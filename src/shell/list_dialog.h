#pragma once

// The parts the editing dialogs over a list share (the scheduled checks, the alert rules): a
// read-only list of whole rows, one chosen at a time, and a bottom row of a status line with
// "添加" and "删除所选".

#include <QStringList>

class QBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace veltor {

QTableWidget* rowList(QWidget* parent, const QString& objectName, const QStringList& headers);

struct ListButtons {
  QLabel* status = nullptr;
  QPushButton* add = nullptr;
  QPushButton* remove = nullptr;
};
// Adds the bottom row to LAYOUT.
ListButtons addListButtons(QWidget* parent, QBoxLayout* layout);

}  // namespace veltor
