#pragma once

// The modal questions a window asks: notices, error boxes, OK/Cancel questions and the one-line
// input box. Windows take a Prompter so that tests answer them instead of a person.

#include <QString>

class QWidget;

namespace veltor {

class Prompter {
 public:
  virtual ~Prompter() = default;
  // A notice with an OK button, owned by OWNER.
  virtual void message(QWidget* owner, const QString& text, const QString& title) = 0;
  // An error box with an OK button.
  virtual void error(QWidget* owner, const QString& text, const QString& title) = 0;
  // A question with the question icon, OK and Cancel; true for OK.
  virtual bool confirm(QWidget* owner, const QString& text, const QString& title) = 0;
  // A one-line input box; the entered text, or DEFAULTTEXT when cancelled.
  virtual QString input(QWidget* owner, const QString& title, const QString& prompt,
                        const QString& defaultText) = 0;
};

// The modal boxes of the desktop.
class QtPrompter final : public Prompter {
 public:
  void message(QWidget* owner, const QString& text, const QString& title) override;
  void error(QWidget* owner, const QString& text, const QString& title) override;
  bool confirm(QWidget* owner, const QString& text, const QString& title) override;
  QString input(QWidget* owner, const QString& title, const QString& prompt,
                const QString& defaultText) override;
};

}  // namespace veltor
