// The long-tail mining view on the offscreen platform against the stand-in's suggestion sources:
// the controls and the Digword settings, the speed field's keys, a run that fills the list and ends
// with its completion message, the refusals, a stop, and the folder and tutorial links.

#include "mining/mining_panel.h"
#include "config/config_layout.h"
#include "config/config_store.h"
#include "mining/keyword_miner.h"
#include "mining/mining_keys.h"
#include "mining/mining_settings.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"
#include "standin_server.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace veltor {
namespace {

// Records what the miner and the panel show. The completion message comes from the worker: while
// the test holds the box "open", the worker waits in it as it waits in the real modal box.
class HeldBoxUi final : public UiBridge {
 public:
  // Appends "title: text", counts the box as open and wakes any waiter, then blocks the calling
  // thread while m_holding is set. Without hold() it returns at once and m_open drops back to 0,
  // so open() is only seen at 1 while the box is held.
  void messageBox(std::string_view text, std::string_view title) override {
    std::unique_lock lock(m_mutex);
    m_messages.append(toQString(title) + QStringLiteral(": ") + toQString(text));
    ++m_open;
    m_changed.notify_all();
    // The predicate also covers spurious wakeups; only release() clears m_holding and notifies.
    m_changed.wait(lock, [this] { return !m_holding; });
    --m_open;
  }
  void showTip(std::string_view) override {}
  void openUrl(std::string_view url) override {
    std::lock_guard lock(m_mutex);
    m_opened.append(toQString(url));
  }

  // Must come before the click that starts a run, so that the worker's completion box blocks until
  // release().
  void hold() {
    std::lock_guard lock(m_mutex);
    m_holding = true;
  }
  // Wakes the worker waiting in messageBox; cleanup also calls it so that a test that failed
  // midway does not leave the worker held.
  void release() {
    std::lock_guard lock(m_mutex);
    m_holding = false;
    m_changed.notify_all();
  }
  // Leaves m_holding and m_open as they are, so it does not free a held worker.
  void clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_opened.clear();
  }
  // The number of threads currently inside messageBox; tests poll it to know that the completion
  // box is up.
  int open() const {
    std::lock_guard lock(m_mutex);
    return m_open;
  }
  QStringList messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }
  QStringList opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
  }

 private:
  // Mutable so that the const getters can lock it; every member below is read and written only
  // under it.
  mutable std::mutex m_mutex;
  // One variable serves both directions: a box opening wakes waiters, and release wakes the box.
  std::condition_variable m_changed;
  bool m_holding = false;
  int m_open = 0;
  QStringList m_messages;
  QStringList m_opened;
};

// The miner's clock for the file name: tm_mon counts from 0 and tm_year from 1900, so this is
// 2024-03-07. That gives the 240307 in the expected name n1200-240307-1.txt; every other field
// stays zero.
std::tm fixedDay() {
  std::tm day{};
  day.tm_year = 2024 - 1900;
  day.tm_mon = 2;
  day.tm_mday = 7;
  return day;
}

// The lines of a result file, CR LF ends taken off (narrow text).
std::vector<std::string> fileLines(const std::filesystem::path& file) {
  // Read in binary so that the CR LF pairs reach the split unchanged.
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::vector<std::string> lines;
  std::string text = buffer.str();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // A last piece with no CR LF after it is dropped: "a\r\nb" gives {"a"}, and an empty file
    // gives no lines.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace

class MiningPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(m_server.start());
    QVERIFY(m_hostsDir.isValid());
    const std::filesystem::path dir = m_hostsDir.path().toStdString();
    QVERIFY(m_server.writeServicesIni(dir / "Services.ini"));
    m_endpoints = MiningEndpoints::build(ServiceHosts::load(dir / "Services.ini"));
  }

  // A fresh folder for each test keeps the Keywords checks independent. The panel is built from
  // the miner, so the miner comes first. The folder opener is replaced so that clicks only record
  // the path.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_miner = std::make_unique<KeywordMiner>(m_http, m_endpoints, m_ui, folder());
    m_miner->setToday(fixedDay);
    m_panel = std::make_unique<MiningPanel>(*m_miner, m_ui);
    m_panel->setFolderOpener([this](const std::string& path) {
      m_openedFolders.append(QString::fromStdString(path));
      return true;
    });
    m_panel->show();
  }

  // Release comes first so that a worker held in the completion box can return before shutdown.
  // The panel is reset before the miner it was built from.
  void cleanup() {
    m_ui.release();
    m_miner->shutdown();
    m_panel.reset();
    m_miner.reset();
    m_openedFolders.clear();
    m_ui.clear();
  }

  // Checks the construction defaults first; then a load with no stored keys gives other defaults,
  // and a store followed by a load carries the boxes and speed into a second panel.
  void controlsAndTheirSettings() {
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel8"));
    QCOMPARE(m_panel->size(), QSize(659, 337));
    QCOMPARE(m_panel->in_kwd1->geometry(), QRect(54, 64, 134, 20));
    QCOMPARE(m_panel->in_kwd2->geometry(), QRect(54, 89, 134, 20));
    QCOMPARE(m_panel->cmdkwd->geometry(), QRect(0, 198, 188, 28));
    QCOMPARE(m_panel->kwding->geometry(), QRect(275, 8, 374, 12));
    QCOMPARE(m_panel->kwdmemo2->geometry(), QRect(200, 34, 457, 265));
    QVERIFY(m_panel->kwdmemo2->isReadOnly());
    QCOMPARE(m_panel->cmdkwd->text(), QStringLiteral("开始挖掘"));
    QCOMPARE(m_panel->kwding->text(), QStringLiteral("准备就绪..."));
    QCOMPARE(m_panel->in_kwdspeed->text(), QStringLiteral("500"));
    QVERIFY(m_panel->in_kwdbd->isChecked());
    QVERIFY(m_panel->in_kwdFilter->isChecked());
    QVERIFY(!m_panel->in_kwdgg->isChecked());
    // Every control is found by its name.
    for (const char* name :
         {"Label17", "kwdNewHand", "Label5", "in_kwdbd", "in_kwdgg", "in_kwdss", "in_kwdsg",
          "in_kwdtb", "Label2", "Label4", "Label3", "Label19", "in_kwdiskey", "in_kwdiskey2",
          "in_kwdFilter", "Label20", "kwdsavedir", "kwddir"})
      QVERIFY2(m_panel->findChild<QWidget*>(QString::fromLatin1(name)), name);

    // Keys absent from Config.ini: Baidu alone, duplicates kept, speed 188.
    MiningSettings settings(*m_panel);
    LoadedSettings loaded;
    settings.load(loaded);
    QCOMPARE(m_panel->in_kwdspeed->text(), QStringLiteral("188"));
    QVERIFY(m_panel->in_kwdbd->isChecked());
    QVERIFY(!m_panel->in_kwdFilter->isChecked());

    // The state of the boxes goes back at close and comes again at the next load.
    m_panel->in_kwdbd->setChecked(false);
    m_panel->in_kwdtb->setChecked(true);
    m_panel->in_kwdiskey2->setChecked(true);
    // The speed goes back as the text typed: "2.5" is stored and shown again unchanged.
    m_panel->in_kwdspeed->setText(QStringLiteral("2.5"));
    ConfigValues stored;
    settings.store(stored);
    QVERIFY(!stored.flag(MiningKeys::DigSbd));
    QVERIFY(stored.flag(MiningKeys::DigStb));
    QVERIFY(stored.flag(MiningKeys::DigKeyin2));
    QCOMPARE(stored.text(MiningKeys::DigSpeed), std::string("2.5"));
    // A second panel on the same miner and UI, so that only the stored values can explain its
    // state.
    MiningPanel other(*m_miner, m_ui);
    MiningSettings otherSettings(other);
    loaded.values = stored;
    otherSettings.load(loaded);
    // A single source is on, just as in_kwdtb was the only source box left ticked.
    QCOMPARE(other.request().sources, (MiningSources{false, false, false, false, true}));
    QVERIFY(other.in_kwdiskey2->isChecked());
    QCOMPARE(other.in_kwdspeed->text(), QStringLiteral("2.5"));
  }

  void speedFieldTakesDigitsDotAndBackspace_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits and dot") << QStringLiteral("12.5") << QStringLiteral("12.5");
    // Only the digits survive: "1a -2+b 3x" keeps 1, 2 and 3 and shows "123".
    QTest::newRow("letters, signs, blanks")
        << QStringLiteral("1a -2+b 3x") << QStringLiteral("123");
    // A non-ASCII numeral counts as no digit, so "4五6" shows "46".
    QTest::newRow("wide characters") << QStringLiteral("4五6") << QStringLiteral("46");
  }
  void speedFieldTakesDigitsDotAndBackspace() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // Cleared first so that the text is built only from the keys sent below.
    m_panel->in_kwdspeed->clear();
    // One key event per character, as a keyboard (or an input method) delivers them.
    for (const QChar c : typed) {
      // Key code 0 with only the text set, so the field must judge each key by its text.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(m_panel->in_kwdspeed, &press);
    }
    QCOMPARE(m_panel->in_kwdspeed->text(), shown);
    QTest::keyClick(m_panel->in_kwdspeed, Qt::Key_Backspace);
    // Backspace removes one character, for example "12.5" becomes "12.".
    QCOMPARE(m_panel->in_kwdspeed->text(), shown.chopped(1));
  }

  void runFillsTheListAndEndsAfterTheMessage() {
    // Every phrase is "n1200 j": the run ends with exactly 1 200 lines, past two chunks.
    m_panel->in_kwd1->setText(QStringLiteral("n1200"));
    m_panel->in_kwdspeed->setText(QStringLiteral("0"));
    m_panel->in_kwdiskey2->setChecked(true);  // no supplement: unticked at the start
    // Held before the click, so the run cannot finish and restore the panel before the checks
    // below.
    m_ui.hold();
    QTest::mouseClick(m_panel->cmdkwd, Qt::LeftButton);
    QVERIFY(!m_panel->in_kwdiskey2->isChecked());
    // The first line of the list is the seed keyword itself.
    QCOMPARE(m_panel->kwdmemo2->toPlainText().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("n1200"));

    // The completion message is up: the panel is not restored before it is dismissed.
    QTRY_COMPARE_WITH_TIMEOUT(m_ui.open(), 1, 60000);
    m_panel->flush();
    QCOMPARE(m_panel->cmdkwd->text(), QStringLiteral("停止挖掘"));
    QVERIFY(!m_panel->in_kwd1->isEnabled());
    QVERIFY(!m_panel->in_kwdFilter->isEnabled());
    const QString done = QStringLiteral("挖掘完成，共1200个结果，查看最终结果请[打开保存目录]。");
    // Exactly one message, in messageBox's "title: text" form.
    QCOMPARE(m_ui.messages(), QStringList{QStringLiteral("提示: ") + done});
    // Lets the worker return from the box, after which the panel returns to its idle caption.
    m_ui.release();

    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdkwd->text(), QStringLiteral("开始挖掘"), 10000);
    m_panel->flush();
    QVERIFY(m_panel->in_kwd1->isEnabled());
    QVERIFY(m_panel->in_kwdFilter->isEnabled());
    QVERIFY(m_panel->cmdkwd->isEnabled());
    // The status line keeps the completion text after the run.
    QCOMPARE(m_panel->kwding->text(), done);

    const QStringList shown = m_panel->kwdmemo2->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), 1200);
    for (int j = 1; j < shown.size(); ++j) QCOMPARE(shown[j], QStringLiteral("n1200 %1").arg(j));
    const auto written = fileLines(folder() / "Keywords" / "n1200-240307-1.txt");
    // One header line plus the 1 200 list lines, so the file's last line equals the list's last
    // line.
    QCOMPARE(written.size(), std::size_t{1201});
    QVERIFY(written[0].starts_with("[n1200]"));
    QCOMPARE(written[1200], std::string("n1200 1199"));

    // A second run starts from a cleared list.
    m_panel->in_kwd1->setText(QStringLiteral("n12"));
    QTest::mouseClick(m_panel->cmdkwd, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdkwd->text(), QStringLiteral("开始挖掘"), 10000);
    m_panel->flush();
    QCOMPARE(m_panel->kwdmemo2->toPlainText().split(QLatin1Char('\n')).size(), 12);
  }

  void clicksThatStartNothing_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QStringList>("messages");
    // An empty keyword is refused with no message at all; an empty speed is refused with one.
    QTest::newRow("no keyword") << QString() << QStringLiteral("5") << QStringList();
    QTest::newRow("no speed") << QStringLiteral("seo") << QString()
                              << QStringList{QStringLiteral("提示: [挖掘速度]不能为空！")};
  }
  void clicksThatStartNothing() {
    QFETCH(QString, keyword);
    QFETCH(QString, speed);
    QFETCH(QStringList, messages);
    m_panel->in_kwd1->setText(keyword);
    m_panel->in_kwdspeed->setText(speed);
    // Ticked so that the test can show a refused click leaves it ticked, whereas a run unticks it.
    m_panel->in_kwdiskey2->setChecked(true);
    QTest::mouseClick(m_panel->cmdkwd, Qt::LeftButton);
    QCOMPARE(m_ui.messages(), messages);
    QCOMPARE(m_panel->cmdkwd->text(), QStringLiteral("开始挖掘"));
    QVERIFY(m_panel->in_kwd1->isEnabled());
    QVERIFY(m_panel->in_kwdiskey2->isChecked());
    QVERIFY(m_panel->kwdmemo2->toPlainText().isEmpty());
    // A refused start creates no result folder.
    QVERIFY(!std::filesystem::exists(folder() / "Keywords"));
  }

  void stopDisablesTheButtonUntilTheCompletionStep() {
    // Without duplicate removal the phrases come back for ever: only the stop ends the run.
    m_panel->in_kwd1->setText(QStringLiteral("seo"));
    m_panel->in_kwdspeed->setText(QStringLiteral("0"));
    m_panel->in_kwdFilter->setChecked(false);
    m_panel->in_kwdtb->setChecked(true);
    m_ui.hold();
    QTest::mouseClick(m_panel->cmdkwd, Qt::LeftButton);
    // While running, the button stays usable as a stop, but the source boxes are locked.
    QCOMPARE(m_panel->cmdkwd->text(), QStringLiteral("停止挖掘"));
    QVERIFY(m_panel->cmdkwd->isEnabled());
    QVERIFY(!m_panel->in_kwdtb->isEnabled());

    // The second click asks for a stop: the caption changes and the button is disabled until the
    // run ends.
    QTest::mouseClick(m_panel->cmdkwd, Qt::LeftButton);
    QCOMPARE(m_panel->cmdkwd->text(), QStringLiteral("正在停止挖掘..."));
    QVERIFY(!m_panel->cmdkwd->isEnabled());
    QVERIFY(!m_panel->in_kwdtb->isEnabled());
    // A stopped run still ends with the completion box, and the caption stays as it is while the
    // box is up.
    QTRY_COMPARE_WITH_TIMEOUT(m_ui.open(), 1, 60000);
    m_panel->flush();
    QCOMPARE(m_panel->cmdkwd->text(), QStringLiteral("正在停止挖掘..."));
    m_ui.release();

    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdkwd->text(), QStringLiteral("开始挖掘"), 10000);
    m_panel->flush();
    QVERIFY(m_panel->cmdkwd->isEnabled());
    QVERIFY(m_panel->in_kwdtb->isEnabled());
    const qsizetype lines = m_panel->kwdmemo2->toPlainText().split(QLatin1Char('\n')).size();
    // The shown list and the miner's list hold the same number of lines.
    QCOMPARE(static_cast<std::size_t>(lines), m_miner->list().size());
    QCOMPARE(m_ui.messages().size(), 1);
    // The one message reports that same count.
    QVERIFY(m_ui.messages().front().contains(QStringLiteral("共%1个结果").arg(lines)));
  }

  void folderAndTutorialLinks() {
    // The click creates the Keywords folder and hands its path to the opener.
    QTest::mouseClick(m_panel->kwddir, Qt::LeftButton);
    const std::filesystem::path keywords = folder() / "Keywords";
    QVERIFY(std::filesystem::is_directory(keywords));
    QCOMPARE(m_openedFolders, QStringList{QString::fromStdString(keywords.string())});

    QTest::mouseClick(m_panel->kwdNewHand, Qt::LeftButton);
    // The tutorial link goes through the UI bridge with the miner's URL, not through the folder
    // opener.
    QCOMPARE(m_ui.opened(), QStringList{toQString(m_miner->tutorialUrl())});

    // A folder that cannot be made is reported, and nothing is opened.
    std::filesystem::remove_all(keywords);
    // A plain file at the folder's path, so the folder cannot be created.
    std::ofstream(keywords) << "a file in the way";
    QTest::mouseClick(m_panel->kwddir, Qt::LeftButton);
    // Still the single path from the first click.
    QCOMPARE(m_openedFolders.size(), 1);
    QCOMPARE(m_ui.messages().size(), 1);
    QVERIFY(m_ui.messages().front().startsWith(QStringLiteral("提示: 无法创建保存目录：")));
  }

 private:
  // Valid only between init and cleanup, since m_dir is replaced for each test.
  std::filesystem::path folder() const { return m_dir->path().toStdString(); }

  // Started once in initTestCase and kept for every test, like the endpoints and the HTTP client.
  standin::StandinServer m_server;
  QTemporaryDir m_hostsDir;
  MiningEndpoints m_endpoints;
  HttpClient m_http;
  // Shared by all tests; cleanup releases and clears it.
  HeldBoxUi m_ui;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<KeywordMiner> m_miner;
  std::unique_ptr<MiningPanel> m_panel;
  QStringList m_openedFolders;
};

}  // namespace veltor

QTEST_MAIN(veltor::MiningPanelTest)
#include "mining_panel_test.moc"
