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

void mirrorDomainText(const QWidget* source, const QString& text,
                      std::initializer_list<const char*> targets) {
  QWidget* top = source->window();
  if (!top || top == source) return;
  for (const char* name : targets) {
    for (QWidget* input : top->findChildren<QWidget*>(QString::fromLatin1(name))) {
      if (input != source && !input->isAncestorOf(source)) setInputText(input, text);
    }
  }
}

}  // namespace veltor
