/*
 * Keeps the panels' domain boxes in step. The window stores the boxes' object names as a dynamic
 * property, and mirrorDomainText finds every child with one of those names and writes the text
 * into it, with signals blocked.
 */
#include "shell/domain_mirror.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QWidget>

namespace veltor {
namespace {

void setInputText(QWidget* input, const QString& text) {
  const QSignalBlocker block(input);
  if (auto* combo = qobject_cast<QComboBox*>(input)) {
    if (!combo->isEditable()) return;
    // The combo's line edit emits its own change signals, so it is blocked as well; blocking the
    // combo alone would still run the handlers.
    const QSignalBlocker blockEdit(combo->lineEdit());
    combo->setEditText(text);
  } else if (auto* line = qobject_cast<QLineEdit*>(input)) {
    line->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(input)) {
    plain->setPlainText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(input)) {
    rich->setPlainText(text);
  }
}

}  // namespace

namespace {
constexpr char kDomainBoxes[] = "veltorDomainBoxes";
}  // namespace

void setDomainBoxes(QWidget* window, const QStringList& names) {
  window->setProperty(kDomainBoxes, names);
}

void mirrorDomainText(const QWidget* source, const QString& text) {
  QWidget* top = source->window();
  if (!top || top == source) return;
  for (const QString& name : top->property(kDomainBoxes).toStringList()) {
    for (QWidget* input : top->findChildren<QWidget*>(name)) {
      // Skips the source and any widget that contains it, such as the combo whose line edit sent
      // the change.
      if (input != source && !input->isAncestorOf(source)) setInputText(input, text);
    }
  }
}

}  // namespace veltor
