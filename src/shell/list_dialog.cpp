/*
 * Builds two pieces for list dialogs: a read-only table with one selectable row at a time and one
 * column per header label, and a row with a wrapping status label plus add and remove buttons,
 * appended to a given layout.
 */
#include "shell/list_dialog.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace veltor {

QTableWidget* rowList(QWidget* parent, const QString& objectName, const QStringList& headers) {
  // Starts empty; the caller inserts rows.
  auto* list = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  list->setObjectName(objectName);
  list->setHorizontalHeaderLabels(headers);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->verticalHeader()->hide();
  // The last column takes the remaining width.
  list->horizontalHeader()->setStretchLastSection(true);
  return list;
}

ListButtons addListButtons(QWidget* parent, QBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  ListButtons buttons;
  buttons.status = new QLabel(parent);
  buttons.status->setObjectName(QStringLiteral("statusLabel"));
  buttons.status->setWordWrap(true);
  // Stretch factor 1 gives spare width to the status label, pushing both buttons right.
  row->addWidget(buttons.status, 1);
  buttons.add = new QPushButton(QString::fromUtf8("添加"), parent);
  buttons.add->setObjectName(QStringLiteral("addButton"));
  buttons.remove = new QPushButton(QString::fromUtf8("删除所选"), parent);
  buttons.remove->setObjectName(QStringLiteral("removeButton"));
  row->addWidget(buttons.add);
  row->addWidget(buttons.remove);
  layout->addLayout(row);
  // Only the widgets are returned; the caller connects the buttons and sets the status text.
  return buttons;
}

}  // namespace veltor
