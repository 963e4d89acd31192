#pragma once

// The "定时检查" dialog: the scheduled checks of this program folder, listed, added and removed by
// veltor-cli's own schedule command (the program beside this one, run with an argument vector and
// this folder as --data-dir), so a schedule made here is the one veltor-cli lists and runs.

#include <QDialog>
#include <QStringList>

#include <filesystem>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;
class QTableWidget;
class QTimeEdit;

namespace veltor {

class ScheduleDialog final : public QDialog {
  Q_OBJECT

 public:
  // PROGRAM is veltor-cli; FOLDER the program folder the scheduled runs write to.
  ScheduleDialog(QString program, std::filesystem::path folder, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(ScheduleDialog)

  // The words of a command line as a shell would split them: blanks between words, '...' and
  // "..." keep blanks, a backslash keeps the next character. nullopt for an open quote.
  static std::optional<QStringList> splitCommand(const QString& line);

  // The arguments of veltor-cli that add the schedule the form describes; empty (with the
  // reason in REFUSED) when the form is not complete.
  QStringList addArguments(QString& refused) const;

  void refresh();
  void addSchedule();
  void removeSchedule();

  QTableWidget* scheduleList = nullptr;
  QLineEdit* scheduleName = nullptr;
  QComboBox* scheduleEvery = nullptr;
  QComboBox* scheduleDay = nullptr;
  QTimeEdit* scheduleTime = nullptr;
  QLineEdit* scheduleCommand = nullptr;
  QPushButton* addButton = nullptr;
  QPushButton* removeButton = nullptr;
  QLabel* statusLabel = nullptr;

 signals:
  // A run of veltor-cli ended (tests wait for it).
  void finished();

 private:
  // Runs veltor-cli with ARGS; DONE gets its standard output when it exits with 0.
  void runCli(QStringList args, std::function<void(const QByteArray& out)> done);

  const QString m_program;
  const std::filesystem::path m_folder;
  QProcess* m_process = nullptr;
};

}  // namespace veltor
