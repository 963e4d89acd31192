// The window's views over the database of runs and the schedules: the changes view lists a run's
// moves, the notifier falls back from the bus to the tray and to a tip, and the "定时检查" dialog
// lists, adds and removes schedules through veltor-cli (a stand-in script that records its
// arguments), showing what veltor-cli said when it refuses; the "提醒规则" dialog edits the rules
// veltor-cli keeps, and refuses an incomplete form or a refused write without losing what was
// typed.

#include "platform/charset.h"
#include "recording_ui.h"
#include "shell/alert_rules_dialog.h"
#include "shell/changes_window.h"
#include "shell/desktop_notifier.h"
#include "shell/schedule_pane.h"
#include "store/alert_table.h"
#include "store/run_store.h"
#include "store/sql.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

#include <fstream>

namespace veltor {

// Qt Test runs each private slot below as one test case, in declaration order. Each case makes its
// own QTemporaryDir, so no file or store state carries from one case to the next.
class DatabaseViewsTest final : public QObject {
  Q_OBJECT

 private slots:
  // Two runs of the "rank" feature are written for the same domain and keyword, then ChangesWindow
  // is opened on the resulting Veltor.db. The window must list the newer run first and compare it
  // with the run before it.
  void changesViewListsTheLatestRunsMoves() {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    {
      // The inner block ends the RunStore's lifetime before ChangesWindow opens the same Veltor.db
      // file.
      testing::RecordingUi ui;
      RunStore store(folder, ui);
      // The second run's values are "9" for rank.bd (3 before) and "X" for rank.gg (4 before), so
      // both lookups change between the runs.
      const char* after[] = {"9", "X"};
      // side 0 writes the earlier run and side 1 the later one. The check on "rank #2" below shows
      // that the later run gets id 2.
      for (int side = 0; side < 2; ++side) {
        auto run = store.beginRun("rank");
        run->add({"rank.bd", "a.test", "kw", side == 0 ? "3" : after[0], "", ""});
        // The fifth field carries a reason only on the later run, given in GBK. The view must show
        // it as Unicode text.
        run->add({"rank.gg", "a.test", "kw", side == 0 ? "4" : after[1],
                  side == 0 ? "" : gbk("请求失败：连接超时"), ""});
        // Each run is finished before the next begins, so the second run has a completed run to
        // compare against.
        run->finish();
      }
    }
    // The label callback formats each run as feature + " #" + id. The runList check on its first
    // entry depends on exactly this format.
    ChangesWindow window(
        StoreLocation::sqliteFile(folder / "Veltor.db"),
        [](const RunSummary& run) { return run.feature + " #" + std::to_string(run.id); });
    // The tester watches the model for the rest of the case and fails it on any inconsistent
    // index, row count or change signal.
    QAbstractItemModelTester tester(window.model());
    QCOMPARE(window.runList->count(), 2);
    QVERIFY2(window.runList->itemText(0).endsWith(QStringLiteral("rank #2")),
             qPrintable(window.runList->itemText(0)));
    // Two changes are counted: rank.bd 3→9 and rank.gg 4→X.
    QCOMPARE(window.summary->text(), QStringLiteral("共 2 项变化。"));
    QCOMPARE(window.model()->rowCount(), 2);
    // Reads a cell's display-role text from the model.
    const auto cell = [&](int row, int column) {
      return window.model()->index(row, column).data().toString();
    };
    // "X" first, with its reason; then the position, six places down.
    QCOMPARE(cell(0, ChangesModel::Lookup), QStringLiteral("关键词排名（谷歌）"));
    // The reason written in GBK comes back decoded, so the store-to-view path keeps the charset
    // conversion.
    QCOMPARE(cell(0, ChangesModel::Reason), QStringLiteral("请求失败：连接超时"));
    // Going from place 3 to place 9 is six places worse, and the move column shows this as "-6".
    QCOMPARE(cell(1, ChangesModel::MoveColumn), QStringLiteral("-6"));
    // The run before has nothing before it, and says so rather than "no change".
    window.showRun(window.runList->itemData(1).toLongLong());
    // With no earlier run to compare against, the model has no rows. The summary then carries the
    // explanation instead of a change count.
    QCOMPARE(window.model()->rowCount(), 0);
    QCOMPARE(window.summary->text(),
             QStringLiteral("a.test 是第一次运行，没有更早的运行可以比较。"));

    // A database file that does not exist gives an empty run list but still a non-empty summary.
    // The empty label callback is passed, and it has no run to be called for.
    ChangesWindow none(StoreLocation::sqliteFile(folder / "missing.db"), {});
    QCOMPARE(none.runList->count(), 0);
    QVERIFY(!none.summary->text().isEmpty());
  }

  // The tray callback records what it was given and returns trayShown. That return value decides
  // whether the notifier stops at the tray or falls through to the tip.
  void notifierFallsBackToTheTrayThenATip() {
    bool trayShown = true;
    QStringList tray, tips;
    DesktopNotifier notifier(
        [&](const QString& title, const QString& text) {
          tray << title + QStringLiteral("|") + text;
          return trayShown;
        },
        [&](const QString& text) { tips << text; });
    // The service name is one nothing on the session bus is expected to own, so the bus route
    // fails and the tray is tried first.
    notifier.setService(QStringLiteral("org.veltor.NoSuchNotifications"));
    QCOMPARE(notifier.notify(QStringLiteral("t"), QStringLiteral("x")),
             DesktopNotifier::Route::Tray);
    QCOMPARE(tray, QStringList{QStringLiteral("t|x")});
    // Once the tray reports it did not show, the tip receives the title and the text joined by a
    // full-width colon, as "t：y".
    trayShown = false;
    QCOMPARE(notifier.notify(QStringLiteral("t"), QStringLiteral("y")),
             DesktopNotifier::Route::Tip);
    QCOMPARE(tips, QStringList{QStringLiteral("t：y")});
  }

  // splitCommand splits a command line into words with shell-style quoting. It returns
  // std::nullopt for an unclosed quote and an empty list for an empty line.
  void commandLinesSplitAsAShellWould() {
    struct Case {
      QString line;
      std::optional<QStringList> words;
    };
    const Case cases[] = {
        {QStringLiteral("site --group"),
         QStringList{QStringLiteral("site"), QStringLiteral("--group")}},
        {QStringLiteral("  rank  --domains \"my list.txt\" "),
         QStringList{QStringLiteral("rank"), QStringLiteral("--domains"),
                     QStringLiteral("my list.txt")}},
        {QStringLiteral("a 'b \"c' d\\ e"),
         QStringList{QStringLiteral("a"), QStringLiteral("b \"c"), QStringLiteral("d e")}},
        {QStringLiteral("x ''"), QStringList{QStringLiteral("x"), QString()}},
        {QStringLiteral("a \"open"), std::nullopt},
        {QString(), QStringList{}},
    };
    for (const Case& c : cases) QCOMPARE(SchedulePane::splitCommand(c.line), c.words);
  }

  // veltor-cli's English refusals said in the dialog's language, with what to do about them.
  void scheduleRefusalsAreSaidInChinese() {
    // refusalText turns a known veltor-cli stderr message into a Chinese explanation with a
    // remedy. Here that remedy includes an apt command for installing cron.
    const QString none = SchedulePane::refusalText(QStringLiteral(
        "veltor-cli: no user systemd answers (systemctl --user) and no crontab is on PATH: "
        "nothing can run a schedule\n"));
    QVERIFY2(none.startsWith(QStringLiteral("这台电脑上没有能定时运行命令的服务")),
             qPrintable(none));
    QVERIFY(none.contains(QStringLiteral("sudo apt install cron")));
    // For a wrong option, the Chinese text replaces the message, and the "usage:" line that
    // veltor-cli appends is dropped.
    const QString option = SchedulePane::refusalText(QStringLiteral(
        "veltor-cli: command 'site' takes no option '--group'\nusage: veltor-cli site DOMAIN\n"));
    QVERIFY2(option.startsWith(QStringLiteral("命令的参数不对")), qPrintable(option));
    QVERIFY(!option.contains(QStringLiteral("usage:")));
    // An unrecognised message keeps its English words. The "veltor-cli: " prefix and the trailing
    // newline are removed, and a Chinese lead-in is added. An empty message gives a generic
    // failure text.
    QCOMPARE(SchedulePane::refusalText(QStringLiteral("veltor-cli: something new\n")),
             QStringLiteral("veltor-cli 报告：something new"));
    QCOMPARE(SchedulePane::refusalText(QString()), QStringLiteral("veltor-cli 运行失败"));
  }

  // The pane is driven against a shell script placed at the program path. The script logs every
  // argument list and answers only "list" and "remove".
  void scheduleDialogRunsVeltorCli() {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("args.log"));
    const QString program = dir.filePath(QStringLiteral("veltor-cli"));
    {
      QFile script(program);
      QVERIFY(script.open(QIODevice::WriteOnly));
      // The script appends each argument in brackets to args.log, one line per call. It switches
      // on $4 because the pane always passes --data-dir, the folder and "schedule" first. "list"
      // prints one tab-separated schedule; "remove" writes an error to stderr and exits 1.
      script.write(
          QStringLiteral("#!/bin/sh\n"
                         "for a in \"$@\"; do printf '[%s]' \"$a\" >> '%1'; done; echo >> '%1'\n"
                         "case \"$4\" in\n"
                         "  list) printf 'morning\\tdaily 07:30\\tsite --group\\tsystemd\\n' ;;\n"
                         "  remove) echo 'veltor-cli: systemctl --user disable failed' >&2; "
                         "exit 1 ;;\n"
                         "esac\n")
              .arg(log)
              .toUtf8());
      script.close();
      // The owner-execute bit is needed for the pane to start the script as a program.
      script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The second argument is the folder the pane passes to every veltor-cli call after --data-dir,
    // as the recorded log shows.
    SchedulePane dialog(program, "/data/folder");
    // Each veltor-cli run the pane starts emits finished once. The counts below (1, 3, 4)
    // therefore track how many runs have ended.
    QSignalSpy done(&dialog, &SchedulePane::finished);
    dialog.refresh();
    QVERIFY(done.wait(10000));
    // The single printed line becomes one row, and column 1 holds its second tab-separated field.
    QCOMPARE(dialog.scheduleList->rowCount(), 1);
    QCOMPARE(dialog.scheduleList->item(0, 1)->text(), QStringLiteral("daily 07:30"));

    // An incomplete form runs nothing and says why.
    dialog.addButton->click();
    // The log below shows that this click started no veltor-cli run; only the status label
    // changed.
    QVERIFY(!dialog.statusLabel->text().isEmpty());

    dialog.scheduleName->setText(QStringLiteral("weekly-rank"));
    // Index 2 of scheduleEvery and index 1 of scheduleDay become --weekly and Tue in the recorded
    // arguments.
    dialog.scheduleEvery->setCurrentIndex(2);
    dialog.scheduleDay->setCurrentIndex(1);
    dialog.scheduleTime->setTime(QTime(8, 15));
    // The command text is split as a shell would split it and passed after "--", so "my list.txt"
    // reaches veltor-cli as one argument.
    dialog.scheduleCommand->setText(QStringLiteral("rank --domains \"my list.txt\" --yes"));
    dialog.addButton->click();
    // The add, then the list after it.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 3, 10000);

    // Row 0 is the "morning" schedule from the list output, and its name is what remove passes.
    dialog.scheduleList->setCurrentCell(0, 0);
    dialog.removeButton->click();
    // The failing remove ends the fourth run. No list follows a failed remove, which is why the
    // log has only four lines.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 4, 10000);
    // The status puts the translated text first and veltor-cli's own stderr line in full-width
    // parentheses after it.
    QCOMPARE(dialog.statusLabel->text(),
             QStringLiteral("systemctl 运行失败。（veltor-cli：systemctl --user disable failed）"));

    QFile recorded(log);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Each call appears in order: the first list, the add, the list that follows the add, and the
    // remove.
    QCOMPARE(lines, (QStringList{
                        QStringLiteral("[--data-dir][/data/folder][schedule][list]"),
                        QStringLiteral("[--data-dir][/data/folder][schedule][add][weekly-rank]"
                                       "[--weekly][Tue][08:15][--][rank][--domains][my list.txt]"
                                       "[--yes]"),
                        QStringLiteral("[--data-dir][/data/folder][schedule][list]"),
                        QStringLiteral("[--data-dir][/data/folder][schedule][remove][morning]"),
                    }));
  }

  // Rules are edited through AlertRulesDialog, then read back straight from Veltor.db. Config.ini
  // is rewritten or the database altered behind the dialog to reach its refusal paths.
  void alertRulesDialogEditsTheRulesVeltorCliKeeps() {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const std::filesystem::path file = folder / "Veltor.db";
    // The GBK Config.ini defines one site group (主站) in [Domain] and one keyword group (核心词) in
    // [Keyword]. These are the groups the dialog can offer.
    std::ofstream(folder / "Config.ini", std::ios::binary)
        << gbk("[Domain]\r\n主站=a.test,b.test\r\n[Keyword]\r\n核心词=a.test|kw\r\n");
    {
      // Opening a RunStore once makes Veltor.db exist with a status of Open before the rules are
      // used.
      testing::RecordingUi ui;
      RunStore store(folder, ui);
      QCOMPARE(store.status(), RunStore::Status::Open);
    }
    // Re-opens the file on every call, so each check sees what is actually stored. It returns no
    // rules if openRules does not report Ready.
    const auto rules = [&] {
      store::Database db;
      std::string error;
      return store::openRules(db, file, 1000, error) == store::RulesAccess::Ready
                 ? store::readRules(db)
                 : std::vector<AlertRule>{};
    };
    {
      // One Failing rule is added directly through the store, outside the dialog. A non-zero
      // result from addRule is taken as success.
      store::Database db;
      std::string error;
      QCOMPARE(store::openRules(db, file, 1000, error), store::RulesAccess::Ready);
      AlertRule failing;
      failing.name = "服务失败";
      failing.kind = AlertKind::Failing;
      QVERIFY(store::addRule(db, failing) != 0);
    }

    AlertRulesDialog dialog(StoreLocation::sqliteFile(file), folder);
    QCOMPARE(dialog.ruleList->rowCount(), 1);
    // Column 4 describes the rule, here the Failing kind's "twice in a row X" text.
    QCOMPARE(dialog.ruleList->item(0, 4)->text(), QStringLiteral("连续两次为 X"));
    QCOMPARE(dialog.ruleGroup->count(), 2);  // every site, and the group of Config.ini

    // A form without a name keeps nothing and says why; what was chosen stays.
    dialog.ruleGroup->setCurrentIndex(1);
    dialog.ruleKind->setCurrentIndex(0);
    dialog.ruleAmount->setValue(5);
    dialog.ruleWithin->setValue(10);
    dialog.addButton->click();
    QCOMPARE(dialog.statusLabel->text(), QStringLiteral("请输入规则名称"));
    QCOMPARE(rules().size(), std::size_t{1});
    // The refusal keeps the chosen amount and stores nothing, so the rule count stays at 1.
    QCOMPARE(dialog.ruleAmount->value(), 5);

    // The padding spaces are trimmed before storing, and the form's name is cleared after a
    // successful add.
    dialog.ruleName->setText(QStringLiteral(" 主站排名 "));
    dialog.addButton->click();
    std::vector<AlertRule> kept = rules();
    QCOMPARE(kept.size(), std::size_t{2});
    QCOMPARE(kept[1].name, std::string("主站排名"));
    QCOMPARE(kept[1].scope, AlertScope::SiteGroup);
    QCOMPARE(kept[1].group, std::string("主站"));
    QCOMPARE(kept[1].kind, AlertKind::Moved);
    QCOMPARE(kept[1].amount, 5);
    QCOMPARE(kept[1].within, 10);
    QVERIFY(dialog.ruleName->text().isEmpty());
    QCOMPARE(dialog.ruleList->rowCount(), 2);

    // A keyword group's fall in percent; the top places go with a move only.
    dialog.ruleScope->setCurrentIndex(1);
    QCOMPARE(dialog.ruleGroup->itemText(1), QStringLiteral("核心词"));
    dialog.ruleGroup->setCurrentIndex(1);
    dialog.ruleKind->setCurrentIndex(1);
    dialog.ruleAmount->setValue(30);
    dialog.ruleName->setText(QStringLiteral("收录下降"));
    dialog.addButton->click();
    kept = rules();
    QCOMPARE(kept.size(), std::size_t{3});
    QCOMPARE(kept[2].scope, AlertScope::KeywordGroup);
    QCOMPARE(kept[2].group, std::string("核心词"));
    QCOMPARE(kept[2].kind, AlertKind::Fell);
    QCOMPARE(kept[2].amount, 30);
    // within was still 10 on the form. Kind index 1 (Fell) stores 0, because only a move keeps its
    // within.
    QCOMPARE(kept[2].within, 0);

    // An expiry belongs to a domain: the kind watches a site group, in days.
    dialog.ruleKind->setCurrentIndex(
        dialog.ruleKind->findData(static_cast<int>(AlertKind::Expires)));
    // Choosing Expires disables the scope box and puts the site groups back into the group list.
    QVERIFY(!dialog.ruleScope->isEnabled());
    QCOMPARE(dialog.ruleGroup->itemText(1), QStringLiteral("主站"));
    dialog.ruleGroup->setCurrentIndex(1);
    dialog.ruleAmount->setValue(30);
    dialog.ruleName->setText(QStringLiteral("域名到期"));
    dialog.addButton->click();
    kept = rules();
    QCOMPARE(kept.size(), std::size_t{4});
    QCOMPARE(kept[3].scope, AlertScope::SiteGroup);
    QCOMPARE(kept[3].group, std::string("主站"));
    QCOMPARE(kept[3].kind, AlertKind::Expires);
    QCOMPARE(kept[3].amount, 30);
    QCOMPARE(dialog.ruleList->item(3, 4)->text(), QStringLiteral("域名将在 30 天内到期"));
    {
      // The expiry rule is removed through the store so that three rules remain. pop_back keeps
      // kept matching the file.
      store::Database db;
      std::string error;
      QCOMPARE(store::openRules(db, file, 1000, error), store::RulesAccess::Ready);
      QCOMPARE(store::removeRule(db, kept[3].id), std::optional<bool>(true));
    }
    kept.pop_back();
    // Going back to Fell re-enables the scope box, and scope index 1 again lists 核心词 from the list
    // filled earlier.
    dialog.ruleKind->setCurrentIndex(1);
    QVERIFY(dialog.ruleScope->isEnabled());
    dialog.ruleScope->setCurrentIndex(1);

    // A group taken out of the settings after the list was filled is refused by name.
    std::ofstream(folder / "Config.ini", std::ios::binary | std::ios::trunc)
        << gbk("[Domain]\r\n主站=a.test,b.test\r\n[Keyword]\r\n");
    // The group list still holds 核心词 from before the rewrite. The add re-reads Config.ini, refuses
    // the group by name, drops it from the list and keeps the typed name.
    dialog.ruleGroup->setCurrentIndex(1);
    dialog.ruleName->setText(QStringLiteral("已删分组"));
    dialog.addButton->click();
    QVERIFY2(
        dialog.statusLabel->text().startsWith(QStringLiteral("分组不存在：关键词分组「核心词」")),
        qPrintable(dialog.statusLabel->text()));
    QCOMPARE(rules().size(), std::size_t{3});
    QCOMPARE(dialog.ruleGroup->count(), 1);  // the list no longer offers it
    QCOMPARE(dialog.ruleName->text(), QStringLiteral("已删分组"));

    // A refused write says so and keeps the form.
    {
      // db.open returns 0 on success. The trigger makes every insert into alert_rules abort with a
      // disk-full message.
      store::Database db;
      QCOMPARE(db.open(file, false), 0);
      QCOMPARE(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON alert_rules BEGIN "
                       "SELECT RAISE(ABORT, 'database or disk is full'); END"),
               0);
    }
    dialog.ruleName->setText(QStringLiteral("满盘"));
    dialog.addButton->click();
    // The database's own message reaches the status label, the typed name stays, and no rule is
    // added.
    QVERIFY(dialog.statusLabel->text().contains(QStringLiteral("database or disk is full")));
    QCOMPARE(dialog.ruleName->text(), QStringLiteral("满盘"));
    QCOMPARE(rules().size(), std::size_t{3});

    // Removing the selected rule; one removed meanwhile by veltor-cli is named as gone.
    dialog.ruleList->selectRow(0);
    dialog.removeButton->click();
    QCOMPARE(rules().size(), std::size_t{2});
    QCOMPARE(dialog.ruleList->rowCount(), 2);
    {
      store::Database db;
      std::string error;
      QCOMPARE(store::openRules(db, file, 1000, error), store::RulesAccess::Ready);
      QCOMPARE(store::removeRule(db, kept[1].id), std::optional<bool>(true));
    }
    dialog.ruleList->selectRow(0);
    dialog.removeButton->click();
    // Removing a rule that is already gone is reported by name, and the list is refreshed down to
    // the one remaining rule.
    QVERIFY(dialog.statusLabel->text().contains(QStringLiteral("已不在数据库中")));
    QCOMPARE(dialog.ruleList->rowCount(), 1);

    // A file of a newer program is left as it is.
    {
      // A user_version of 99 is above what this program handles. refresh then shows the
      // newer-version message, disables add and lists no rules.
      store::Database db;
      QCOMPARE(db.open(file, false), 0);
      QCOMPARE(db.exec("PRAGMA user_version = 99"), 0);
    }
    dialog.refresh();
    QVERIFY(dialog.statusLabel->text().contains(QStringLiteral("更新版本")));
    QVERIFY(!dialog.addButton->isEnabled());
    QCOMPARE(dialog.ruleList->rowCount(), 0);

    // For a database path that does not exist, the dialog reports it as not found and does not
    // create the file.
    AlertRulesDialog missing(StoreLocation::sqliteFile(folder / "none.db"), folder);
    QVERIFY(missing.statusLabel->text().contains(QStringLiteral("找不到数据库")));
    QVERIFY(!std::filesystem::exists(folder / "none.db"));
  }
};

}  // namespace veltor

// QTEST_MAIN supplies a main() that creates the application object and runs every private slot.
// The .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(veltor::DatabaseViewsTest)
#include "database_views_test.moc"
