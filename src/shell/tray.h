#pragma once

// The program's tray icon with its menu PopupMenu1: a left click brings the main window back, the
// menu has shortcuts to every panel, the floating window switch (its mark follows StatMon/Run),
// the settings, about and exit. On a desktop without a system tray the icon is not shown and the
// frame minimises instead of hiding (see available()).

#include <QObject>

#include <filesystem>
#include <string>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace veltor {

class Navigator;

class TrayIcon final : public QObject {
  Q_OBJECT

 public:
  // FOLDER holds Config.ini; VERSION is written as Default/Version when the file is missing.
  TrayIcon(Navigator& navigator, std::filesystem::path folder, std::string version,
           QObject* parent = nullptr);
  ~TrayIcon() override;
  Q_DISABLE_COPY_MOVE(TrayIcon)

  // Whether the desktop has a system tray, where a hidden window can be brought back from.
  static bool available();
  // The window N20 shows and hides; none leaves N20 without effect.
  void setFloatingWindow(QWidget* window) { m_floating = window; }
  // Removes the icon (the program goes).
  void remove();
  bool shown() const;
  // A message from the icon (an alert where the desktop has no notification service); false when
  // no icon is shown.
  bool showMessage(const QString& title, const QString& text);

  QMenu* PopupMenu1 = nullptr;
  QAction* N2 = nullptr;
  QAction* N20 = nullptr;
  QMenu* N19 = nullptr;
  QAction* N18 = nullptr;
  QAction* N17 = nullptr;
  QAction* N1 = nullptr;

 public slots:
  void N2Click();
  void N20Click();
  // Right click: the menu is about to open.
  void PopupMenu1Popup();

 signals:
  void settingsRequested();
  void aboutRequested();
  void exitRequested();

 private:
  Navigator& m_navigator;
  const std::filesystem::path m_folder;
  const std::string m_version;
  QSystemTrayIcon* m_icon = nullptr;
  QWidget* m_floating = nullptr;
};

}  // namespace veltor
