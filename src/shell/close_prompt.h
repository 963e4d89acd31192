#pragma once

// TfrmClose, the question the close box asks: hide the program to the tray or end it, and
// whether to remember the answer (Default/Close_Mode and Default/Close_Mode_Rem of Config.ini).

#include <QDialog>

#include <filesystem>

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace veltor {

class IniFile;

// What the close box does, by the remembered decision.
enum class CloseDecision {
  Ask,      // show the prompt
  Hide,     // hide to the tray
  Exit,     // end the program
  Nothing,  // an unknown remembered value: the close box does nothing
};
CloseDecision closeBoxDecision(const IniFile& config);

class TfrmClose final : public QDialog {
  Q_OBJECT

 public:
  // FOLDER holds Config.ini; the prompt is centred over PARENT.
  explicit TfrmClose(std::filesystem::path folder, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(TfrmClose)

  // Shows the prompt (modeless) over its parent with the stored choice selected.
  void ask();
  // Whether the desktop has a tray to hide to (TrayIcon::available() unless set).
  void setTrayAvailable(bool available) { m_tray = available; }

  QRadioButton* ModeR0 = nullptr;
  QRadioButton* ModeR1 = nullptr;
  QCheckBox* DontRem = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCan = nullptr;

 public slots:
  void cmdOKClick();
  void cmdCanClick();

 signals:
  // The user chose to hide the program to the tray.
  void hideChosen();
  // The user chose to end the program.
  void exitChosen();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();

  std::filesystem::path m_config;
  bool m_tray;
};

}  // namespace veltor
