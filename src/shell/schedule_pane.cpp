/*
 * Lists, adds and removes scheduled checks by running veltor-cli as a child process, with
 * --data-dir pointing at this folder. The form's fields become the arguments of schedule add,
 * after splitCommand has split the command text into words. runCli runs one process at a time with
 * the buttons disabled and passes standard output to a callback on exit code 0; any other result
 * shows a Chinese reading of the error output. Adding and removing both end by rerunning schedule
 * list.
 */
#include "shell/schedule_pane.h"

#include "shell/list_dialog.h"
#include "shell/widgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace veltor {
SchedulePane::SchedulePane(QString program, std::filesystem::path folder, QWidget* parent)
    : QWidget(parent), m_program(std::move(program)), m_folder(std::move(folder)) {
  setObjectName(QStringLiteral("SchedulePane"));
  setWindowTitle(u8("定时检查"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scheduleList = rowList(
      this, QStringLiteral("scheduleList"),
      {u8("名称"), u8("时间"), u8("命令"), u8("方式"), u8("下次运行"), u8("上次运行"), u8("结果")});
  layout->addWidget(scheduleList, 1);

  auto* form = new QFormLayout;
  scheduleName = new QLineEdit(this);
  scheduleName->setObjectName(QStringLiteral("scheduleName"));
  scheduleName->setPlaceholderText(u8("字母、数字、_ 或 -"));
  form->addRow(u8("名称："), scheduleName);
  auto* when = new QHBoxLayout;
  scheduleEvery = new QComboBox(this);
  scheduleEvery->setObjectName(QStringLiteral("scheduleEvery"));
  scheduleEvery->addItems({u8("每天"), u8("每小时"), u8("每周")});
  scheduleDay = new QComboBox(this);
  scheduleDay->setObjectName(QStringLiteral("scheduleDay"));
  const char* const days[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
  const char* const codes[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (int i = 0; i < 7; ++i) scheduleDay->addItem(u8(days[i]), QString::fromLatin1(codes[i]));
  // The default period is daily and only weekly runs need a day, so the day box starts disabled.
  scheduleDay->setEnabled(false);
  scheduleTime = new QTimeEdit(QTime(7, 30), this);
  scheduleTime->setObjectName(QStringLiteral("scheduleTime"));
  scheduleTime->setDisplayFormat(QStringLiteral("HH:mm"));
  when->addWidget(scheduleEvery);
  when->addWidget(scheduleDay);
  when->addWidget(scheduleTime);
  when->addStretch(1);
  form->addRow(u8("时间："), when);
  scheduleCommand = new QLineEdit(this);
  scheduleCommand->setObjectName(QStringLiteral("scheduleCommand"));
  scheduleCommand->setPlaceholderText(
      u8("veltor-cli 的命令，例如 batch 或 rank --domains d.txt --keywords k.txt"));
  form->addRow(u8("命令："), scheduleCommand);
  layout->addLayout(form);

  const ListButtons buttons = addListButtons(this, layout);
  statusLabel = buttons.status;
  addButton = buttons.add;
  removeButton = buttons.remove;

  // Index 2 is weekly, the only period that needs a day; index 1 is hourly, which takes no time of
  // day.
  connect(scheduleEvery, &QComboBox::currentIndexChanged, this, [this](int index) {
    scheduleDay->setEnabled(index == 2);
    scheduleTime->setEnabled(index != 1);
  });
  connect(addButton, &QPushButton::clicked, this, &SchedulePane::addSchedule);
  connect(removeButton, &QPushButton::clicked, this, &SchedulePane::removeSchedule);
}

SchedulePane::~SchedulePane() {
  // Disconnects the process's signals from this pane before killing it so the finished handler
  // never runs on a pane being destroyed, then waits up to one second for the process to end.
  if (!m_process) return;
  m_process->disconnect(this);
  m_process->kill();
  m_process->waitForFinished(1000);
}

std::optional<QStringList> SchedulePane::splitCommand(const QString& line) {
  QStringList words;
  QString word;
  bool inWord = false;
  QChar quote;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (!quote.isNull()) {
      if (c == quote) {
        quote = QChar();
      } else if (c == u'\\' && quote == u'"' && i + 1 < line.size()) {
        word += line[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c == u' ' || c == u'\t') {
      if (inWord) words << word;
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  // An unmatched quote rejects the whole line instead of returning partial words.
  if (!quote.isNull()) return std::nullopt;
  if (inWord) words << word;
  return words;
}

QStringList SchedulePane::addArguments(QString& refused) const {
  const QString name = scheduleName->text().trimmed();
  if (name.isEmpty()) {
    refused = u8("请输入名称");
    return {};
  }
  const std::optional<QStringList> command = splitCommand(scheduleCommand->text());
  if (!command) {
    refused = u8("命令中的引号没有配对");
    return {};
  }
  if (command->isEmpty()) {
    refused = u8("请输入要定时运行的命令");
    return {};
  }
  // Builds schedule add NAME followed by the period: --hourly alone, --weekly DAY HH:mm, or
  // --daily HH:mm; weekly on Friday at 07:30 gives --weekly Fri 07:30.
  QStringList args{QStringLiteral("schedule"), QStringLiteral("add"), name};
  const QString time = scheduleTime->time().toString(QStringLiteral("HH:mm"));
  switch (scheduleEvery->currentIndex()) {
    case 1:
      args << QStringLiteral("--hourly");
      break;
    case 2:
      args << QStringLiteral("--weekly") << scheduleDay->currentData().toString() << time;
      break;
    default:
      args << QStringLiteral("--daily") << time;
  }
  args << QStringLiteral("--") << *command;
  return args;
}

QString SchedulePane::refusalText(const QString& err) {
  // veltor-cli's first line without its name; the usage line after it is for a terminal.
  QString said = err.section(u'\n', 0, 0).trimmed();
  if (said.startsWith(u8("veltor-cli: "))) said = said.mid(12);
  if (said.isEmpty()) return u8("veltor-cli 运行失败");
  struct Known {
    const char* english;
    const char* chinese;
  };
  static const Known kKnown[] = {
      {"nothing can run a schedule",
       "这台电脑上没有能定时运行命令的服务：既没有 systemd 用户会话（systemctl --user），也没有 "
       "crontab 命令。请安装 cron（Debian/Ubuntu：sudo apt install cron，然后 sudo systemctl "
       "enable --now cron），或在带 systemd 用户会话的桌面中运行本程序。"},
      {"exists; remove it first", "已有同名的定时检查，请换一个名称或先删除它。"},
      {"is no command of veltor-cli to schedule",
       "命令的第一个词不是可定时运行的 veltor-cli 命令（例如 batch、rank、pagerank、stats）。"},
      {"the crontab could not be", "无法读写 crontab。"},
      {" failed", "systemctl 运行失败。"},
      {"would not run", "命令的参数不对，请对照 veltor-cli 命令的说明（veltor-cli 命令 --help）。"},
      {"takes no option",
       "命令的参数不对，请对照 veltor-cli 命令的说明（veltor-cli 命令 --help）。"},
      {"cannot carry it", "命令的参数中含有定时任务无法携带的字符（换行等）。"},
  };
  // Entries are tried in order and the first fragment found in the message wins; the English text
  // is kept in parentheses.
  for (const Known& known : kKnown) {
    if (said.contains(QString::fromUtf8(known.english)))
      return QString::fromUtf8(known.chinese) + u8("（veltor-cli：") + said + u8("）");
  }
  return u8("veltor-cli 报告：") + said;
}

void SchedulePane::runCli(QStringList args, std::function<void(const QByteArray&)> done) {
  // A request made while a process is running is dropped without a message, not queued.
  if (m_process) return;  // one at a time; the buttons wait
  args.prepend(QString::fromStdString(m_folder.string()));
  args.prepend(QStringLiteral("--data-dir"));
  m_process = new QProcess(this);
  m_process->setProgram(m_program);
  m_process->setArguments(args);
  addButton->setEnabled(false);
  removeButton->setEnabled(false);
  connect(m_process, &QProcess::finished, this,
          [this, done = std::move(done)](int code, QProcess::ExitStatus status) {
            // m_process is cleared first so DONE can start another run, as addSchedule's callback
            // does through refresh; deleteLater keeps the object alive for the reads below.
            QProcess* process = m_process;
            m_process = nullptr;
            process->deleteLater();
            addButton->setEnabled(true);
            removeButton->setEnabled(true);
            const QByteArray out = process->readAllStandardOutput();
            const QString err = QString::fromUtf8(process->readAllStandardError()).trimmed();
            if (status == QProcess::NormalExit && code == 0) {
              statusLabel->clear();
              done(out);
            } else {
              statusLabel->setText(refusalText(err));
            }
            emit finished();
          });
  connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A process that fails to start emits no finished signal, so this handler releases it and
    // re-enables the buttons instead.
    if (error != QProcess::FailedToStart || !m_process) return;
    QProcess* process = m_process;
    m_process = nullptr;
    process->deleteLater();
    addButton->setEnabled(true);
    removeButton->setEnabled(true);
    statusLabel->setText(u8("无法运行 ") + m_program + u8("：") + process->errorString());
    emit finished();
  });
  m_process->start();
}

void SchedulePane::refresh() {
  runCli({QStringLiteral("schedule"), QStringLiteral("list")}, [this](const QByteArray& out) {
    // Each output line is one tab-separated schedule; the first four fields fill name, time,
    // command and method.
    scheduleList->setRowCount(0);
    for (const QByteArray& line : out.split('\n')) {
      if (line.isEmpty()) continue;
      const QList<QByteArray> fields = line.split('\t');
      const int row = scheduleList->rowCount();
      scheduleList->insertRow(row);
      for (int column = 0; column < 4 && column < fields.size(); ++column)
        scheduleList->setItem(row, column, new QTableWidgetItem(QString::fromUtf8(fields[column])));
      // m_statusOf needs the first two fields; at most three of its strings are shown, in columns
      // 4 to 6.
      if (!m_statusOf || fields.size() < 2) continue;
      const QStringList status =
          m_statusOf(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]));
      for (int column = 0; column < status.size() && column < 3; ++column)
        scheduleList->setItem(row, 4 + column, new QTableWidgetItem(status[column]));
    }
  });
}

void SchedulePane::addSchedule() {
  QString refused;
  const QStringList args = addArguments(refused);
  if (args.isEmpty()) {
    statusLabel->setText(refused);
    return;
  }
  runCli(args, [this](const QByteArray&) {
    // The name is cleared only after veltor-cli accepted the schedule, so after a refusal the form
    // keeps it for correction.
    scheduleName->clear();
    refresh();
  });
}

void SchedulePane::removeSchedule() {
  const int row = scheduleList->currentRow();
  if (row < 0 || !scheduleList->item(row, 0)) {
    statusLabel->setText(u8("请先选择一个定时检查"));
    return;
  }
  runCli({QStringLiteral("schedule"), QStringLiteral("remove"), scheduleList->item(row, 0)->text()},
         [this](const QByteArray&) { refresh(); });
}

}  // namespace veltor
