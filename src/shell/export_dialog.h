#pragma once

// The copy dialog TfrmExport "查询结果复制": a text box that a feature fills with a ready-made
// text report, and one button that puts the text on the clipboard. Modeless; closing hides it.

#include <QDialog>

#include <string_view>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace veltor {

class UiBridge;

class TfrmExport final : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmExport(UiBridge& ui, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(TfrmExport)

  QFrame* Shape1 = nullptr;
  QLabel* Label1 = nullptr;
  QFrame* Shape2 = nullptr;
  QPlainTextEdit* TextOut = nullptr;
  QPushButton* Button1 = nullptr;

  // Puts a feature's report (narrow text, lines ended by CR LF) in TextOut and shows the dialog.
  void showReport(std::string_view narrowText);

 public slots:
  void Button1Click();

 private:
  UiBridge& m_ui;
};

}  // namespace veltor
