/*
 * Shows each Prompter question as a Qt modal box parented to OWNER, and each call blocks in the
 * box's own event loop until the user answers it.
 */
#include "shell/prompter.h"

#include <QInputDialog>
#include <QMessageBox>

namespace veltor {

void QtPrompter::message(QWidget* owner, const QString& text, const QString& title) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
  box.exec();
}

void QtPrompter::error(QWidget* owner, const QString& text, const QString& title) {
  QMessageBox::critical(owner, title, text);
}

bool QtPrompter::confirm(QWidget* owner, const QString& text, const QString& title) {
  return QMessageBox::question(owner, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Ok) == QMessageBox::Ok;
}

QString QtPrompter::input(QWidget* owner, const QString& title, const QString& prompt,
                          const QString& defaultText) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(owner, title, prompt, QLineEdit::Normal, defaultText, &ok);
  // A cancelled box leaves ok false, so the caller gets DEFAULTTEXT back and never the text typed
  // before cancelling.
  return ok ? text : defaultText;
}

}  // namespace veltor
