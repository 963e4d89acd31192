#pragma once

// 定时检查 in 监控中心: the scheduled checks of this program folder, listed, added and removed by
// veltor-cli's own schedule command (the program beside this one, run with an argument vector and
// this folder as --data-dir), so a schedule made here is the one veltor-cli lists and runs. Each
// row also says when the schedule runs next and what became of its last run, as its owner tells.

#include <QStringList>
#include <QWidget>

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

class SchedulePane final : public QWidget {
  Q_OBJECT

 public:
  // PROGRAM is veltor-cli; FOLDER the program folder the scheduled runs write to.
  SchedulePane(QString program, std::filesystem::path folder, QWidget* parent = nullptr);
  // Ends a veltor-cli still running, unheard: its handlers touch the pane's widgets.
  ~SchedulePane() override;
  Q_DISABLE_COPY_MOVE(SchedulePane)

  // The words of a command line as a shell would split them: blanks between words, '...' and
  // "..." keep blanks, a backslash keeps the next character. nullopt for an open quote.
  static std::optional<QStringList> splitCommand(const QString& line);

  // What the pane says of veltor-cli's English refusal ERR (its standard error): in Chinese, with
  // what to install where no scheduler is there; the words of veltor-cli kept after it.
  static QString refusalText(const QString& err);

  // The arguments of veltor-cli that add the schedule the form describes; empty (with the
  // reason in REFUSED) when the form is not complete.
  QStringList addArguments(QString& refused) const;

  // The columns a row's schedule fills: its name and when it runs in, the next run, the last run
  // and that run's outcome out.
  using StatusOf = std::function<QStringList(const QString& name, const QString& when)>;
  void setStatusOf(StatusOf status) { m_statusOf = std::move(status); }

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
  StatusOf m_statusOf;
};

}  // namespace veltor
