// The keyword ranking view on the offscreen platform against the stand-in: fill the lists, tick
// engines, click, read the grid; stop and reset while a held request keeps the run going; the
// switches, the notice, the double click, the export, the settings piece and the feature's wiring.

#include "rank/rank_panel.h"
#include "config/config_layout.h"
#include "config/config_store.h"
#include "core/current_domain.h"
#include "core/progress.h"
#include "figures.h"
#include "held_service.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "qt_recording_ui.h"
#include "rank/keyword_rank.h"
#include "rank/rank_feature.h"
#include "rank/rank_settings.h"
#include "services/service_hosts.h"
#include "shell/export_dialog.h"
#include "shell/grid_window.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"
#include "standin_server.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>
#include <vector>

namespace veltor {

namespace rank {
// Drives the keyword ranking panel and its KeywordRank workers on a real event loop against a
// local test server, then reads results back through the panel's model, the export grid and the
// settings piece. One server, temporary folder and host list last for the whole run. Each test
// gets a freshly built panel over a new KeywordRank. Tests that must catch a run mid-request
// rebuild over hosts whose Yahoo address points at a HeldService, which keeps the reply back until
// released. The last test builds the feature through createFeature, so the recording navigator and
// progress stand in for the shell.
std::unique_ptr<Feature> createFeature(FeatureContext& context);
}

namespace {

// Cells separated by "|" ("X||" is "X" and two empty cells).
QStringList cells(const char* text) { return u8(text).split(QLatin1Char('|')); }

using testing::HeldService;

// Records every navigation request so a test can check which panel or settings page was asked for.
class RecordingNavigator final : public Navigator {
 public:
  void showPanel(int number) override { panels.push_back(number); }
  void openSettings(ConfigPage page) override { pages.push_back(page); }
  void loadSettings() override { ++loads; }

  std::vector<int> panels;
  std::vector<ConfigPage> pages;
  int loads = 0;
};

// Keeps each watched Progress and its title, in call order.
class RecordingProgress final : public ProgressDisplay {
 public:
  void watch(Progress& progress, const QString& title) override {
    watched.push_back(&progress);
    titles.append(title);
  }

  std::vector<Progress*> watched;
  QStringList titles;
};

}  // namespace

// Fields are declared so that m_panel is destroyed before m_rank, which it refers to.
class RankPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  // The hosts loaded here serve every normal build. Only holdYahoo swaps in its own.
  void initTestCase() {
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.writeServicesIni(folder() / "Services.ini"));
    m_hosts = ServiceHosts::load(folder() / "Services.ini");
  }

  void init() { build(m_hosts); }

  // The held reply is released first so a worker blocked on it can return. The panel goes before
  // the ranking it refers to, and the recorded messages are cleared for the next test.
  void cleanup() {
    if (m_held) m_held->release();
    m_panel.reset();
    m_rank.reset();
    m_held.reset();
    m_grid.reset();
    m_ui.clear();
  }

  void controlsAndGridAtStart() {
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel5"));
    QCOMPARE(m_panel->size(), QSize(659, 337));
    const struct {
      const char* name;
      const char* text;
    } captions[] = {
        {"Label13", "查询域名，一行一个"},
        {"cmdkwpdm", "切换/添加分组"},
        {"Label23", "查询关键词，一行一个"},
        {"Label34", "搜索引擎"},
        {"kwp_bd", "百度"},
        {"kwp_gg", "谷歌"},
        {"kwp_yh", "雅虎"},
        {"kwp_sg", "搜狗"},
        {"kwp_ss", "soso"},
        {"kwp_by", "必应"},
        {"kwp_yd", "有道"},
        {"kwp_ALL", "全选"},
        {"cmdkwp", "查 询"},
        {"cmdkwRest", "重置"},
        {"cmdkwEpt", "导出结果"},
        {"Label14", "注意"},
        {"Label15", "查询结果"},
        {"Label16", "提醒：请勿在一段时间内频繁查询，可能会导致搜索引擎屏蔽本机ip。"},
        {"cmdkwpw", "自动获取关键词"},
    };
    for (const auto& caption : captions) {
      auto* widget = m_panel->findChild<QWidget*>(QString::fromLatin1(caption.name));
      QVERIFY2(widget, caption.name);
      QString text;
      if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
      QCOMPARE(text, u8(caption.text));
    }
    // The automatic-keywords button exists with its caption but starts hidden.
    QVERIFY(m_panel->cmdkwpw->isHidden());
    QVERIFY(m_panel->cmdkwp->isDefault());
    QCOMPARE(m_panel->KwpGrid->geometry(), QRect(2, 128, 653, 203));
    QCOMPARE(m_panel->in_kwpdm->geometry(), QRect(5, 22, 218, 80));
    QCOMPARE(m_panel->in_kwpw->geometry(), QRect(228, 22, 195, 80));
    QCOMPARE(m_panel->Label14->geometry(), QRect(625, 0, 24, 18));

    // Baidu and Google only, and the workers see the same.
    QCOMPARE(m_panel->switchStates(), resetSwitches());
    QCOMPARE(m_rank->switches(), resetSwitches());

    // The header row above the rows, the trailing empty row below it.
    QCOMPARE(m_panel->model()->rowCount(), 2);
    QVERIFY(m_panel->KwpGrid->isRowHidden(0));
    QStringList header;
    for (int column = 0; column < RankColumnCount; ++column)
      header.append(m_panel->model()->headerData(column, Qt::Horizontal).toString());
    QCOMPARE(header, u8("域名 关键词 百度 谷歌 雅虎 搜狗 soso 必应 有道").split(QLatin1Char(' ')));
    // Column 0 is 165 wide, column 1 is 125 and each engine column is 48, as the export check
    // repeats.
    QCOMPARE(m_panel->KwpGrid->columnWidth(0), 165);
    QCOMPARE(m_panel->KwpGrid->columnWidth(1), 125);
    QCOMPARE(m_panel->KwpGrid->columnWidth(8), 48);
  }

  void emptyListsAreRefused_data() {
    QTest::addColumn<QString>("domains");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QString>("message");
    QTest::newRow("no domains") << QString() << u8("seo") << u8("提示: 请输入查询的域名！");
    QTest::newRow("no keywords") << u8("a.cn") << QString() << u8("提示: 请输入查询的关键词！");
    // With both lists empty only the domain message appears, so domains are checked before
    // keywords.
    QTest::newRow("neither") << QString() << QString() << u8("提示: 请输入查询的域名！");
  }

  void emptyListsAreRefused() {
    QFETCH(QString, domains);
    QFETCH(QString, keywords);
    QFETCH(QString, message);
    m_panel->in_kwpdm->setPlainText(domains);
    m_panel->in_kwpw->setPlainText(keywords);
    QTest::mouseClick(m_panel->cmdkwp, Qt::LeftButton);
    // A refusal shows exactly one message and leaves the caption, the enabled lists and the
    // two-row grid as they were.
    QCOMPARE(m_ui.messages, QStringList{message});
    QCOMPARE(m_panel->cmdkwp->text(), u8("查 询"));
    QVERIFY(m_panel->in_kwpdm->isEnabled());
    QCOMPARE(m_panel->model()->rowCount(), 2);
  }

  void runFillsOneRowPerPairDomainMajor() {
    // The tester checks the model's invariants while rows are inserted and then written by the
    // workers.
    QAbstractItemModelTester tester(m_panel->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(m_panel->model(), &QAbstractItemModel::dataChanged);
    const QString far = QString::fromStdString(standin::rankHost(150));
    // Two domains times three keywords (one line ends in CRLF) gives six pair rows, plus the
    // header and trailing rows, for 8. Engines are Baidu (on at reset), Sogou and Bing, with
    // Google turned off.
    m_panel->in_kwpdm->setPlainText(u8("at4.rank.test\n") + far);
    m_panel->in_kwpw->setPlainText(u8("seo\r\n排名\nrank"));
    m_panel->kwp_gg->setChecked(false);
    m_panel->kwp_sg->setChecked(true);
    m_panel->kwp_by->setChecked(true);
    QTest::mouseClick(m_panel->cmdkwp, Qt::LeftButton);

    // The rows are there at once; the lists, the switches and kwp_ALL wait for the end.
    QCOMPARE(m_panel->model()->rowCount(), 8);
    // Domain-major order: rows 1 to 3 belong to the first domain, so row 3 is its third keyword
    // and row 2 its second.
    QCOMPARE(cell(3, DomainColumn), u8("at4.rank.test"));
    QCOMPARE(cell(2, KeywordColumn), u8("排名"));
    waitIdle();
    QVERIFY(m_panel->in_kwpdm->isEnabled());
    QVERIFY(m_panel->kwp_ALL->isEnabled());
    QVERIFY(m_panel->kwp_yd->isEnabled());
    // The workers' writes reached the view through the coalesced drain, not a final flush.
    QVERIFY(!changed.isEmpty());

    const QStringList domains = {
        u8("at4.rank.test"), u8("at4.rank.test"), u8("at4.rank.test"), far, far, far};
    QCOMPARE(column(DomainColumn), domains);
    QCOMPARE(column(KeywordColumn), cells("seo|排名|rank|seo|排名|rank"));
    QCOMPARE(column(BaiduColumn), cells("4|4|4|150|150|150"));
    QCOMPARE(column(SogouColumn), cells("4|4|4|150|150|150"));
    // Bing reads one page of ten.
    QCOMPARE(column(BingColumn), cells("4|4|4|X|X|X"));
    QCOMPARE(column(GoogleColumn), QStringList(6));
    QCOMPARE(column(YahooColumn), QStringList(6));
    // Counts were reset in build, so zero means the unticked Google was never asked.
    QCOMPARE(m_server.requestCount(standin::Service::GoogleSearch), 0);
    for (int c = 0; c < RankColumnCount; ++c) QCOMPARE(cell(7, c), QString());

    // The export copies the whole grid with the view's widths.
    QTest::mouseClick(m_panel->cmdkwEpt, Qt::LeftButton);
    QVERIFY(m_grid->isVisible());
    const GridData& grid = m_grid->grid();
    QCOMPARE(grid.rows, 8);
    QCOMPARE(grid.cols, 9);
    QCOMPARE(grid.widths, (std::vector<int>{165, 125, 48, 48, 48, 48, 48, 48, 48}));
    QCOMPARE(toQString(grid.cell(0, 6)), u8("soso"));
    QCOMPARE(toQString(grid.cell(4, BaiduColumn)), u8("150"));
    QCOMPARE(toQString(grid.cell(7, DomainColumn)), QString());

    // A second run starts from an empty grid of its own size.
    m_panel->in_kwpdm->setPlainText(u8("at2.rank.test"));
    m_panel->in_kwpw->setPlainText(u8("seo"));
    QTest::mouseClick(m_panel->cmdkwp, Qt::LeftButton);
    QCOMPARE(m_panel->model()->rowCount(), 3);
    QVERIFY(m_panel->KwpGrid->isRowHidden(0));
    waitIdle();
    QCOMPARE(column(BaiduColumn), cells("2"));
  }

  void stopWaitsForTheRequestInProgress() {
    // Only the third switch, Yahoo, is on. Four keywords on one domain give six rows.
    holdYahoo();
    m_panel->setSwitchStates({false, false, true, false, false, false, false});
    m_panel->in_kwpdm->setPlainText(u8("at3.rank.test"));
    m_panel->in_kwpw->setPlainText(u8("a\nb\nc\nd"));
    QTest::mouseClick(m_panel->cmdkwp, Qt::LeftButton);
    QCOMPARE(m_panel->cmdkwp->text(), u8("停 止"));
    // Waits until the first Yahoo request has reached the held service.
    QTRY_VERIFY_WITH_TIMEOUT(m_held->holding(), 20000);

    // While stopping, the button and Reset stay enabled but the lists and every engine box are
    // locked.
    QTest::mouseClick(m_panel->cmdkwp, Qt::LeftButton);
    QCOMPARE(m_panel->cmdkwp->text(), u8("正在停止"));
    QVERIFY(m_panel->cmdkwp->isEnabled());
    QVERIFY(m_panel->cmdkwRest->isEnabled());
    for (QWidget* input :
         std::initializer_list<QWidget*>{m_panel->in_kwpdm, m_panel->in_kwpw, m_panel->kwp_bd,
                                         m_panel->kwp_yd, m_panel->kwp_ALL})
      QVERIFY(!input->isEnabled());
    // Another press while stopping changes nothing.
    QTest::mouseClick(m_panel->cmdkwp, Qt::LeftButton);
    QCOMPARE(m_panel->cmdkwp->text(), u8("正在停止"));
    QCOMPARE(m_panel->model()->rowCount(), 6);

    // The export during the run copies the grid as it stands.
    QTest::mouseClick(m_panel->cmdkwEpt, Qt::LeftButton);
    QCOMPARE(m_grid->grid().rows, 6);
    QCOMPARE(toQString(m_grid->grid().cell(4, KeywordColumn)), u8("d"));
    QCOMPARE(toQString(m_grid->grid().cell(1, YahooColumn)), QString());

    // The stop cut the request in progress: nothing is written and no later row is searched.
    waitIdle();
    m_held->release();
    QCOMPARE(column(YahooColumn), cells("|||"));
    QVERIFY(m_panel->in_kwpw->isEnabled());
  }

  void resetDuringRunSearchesLaterRowsWithBaiduAndGoogle() {
    holdYahoo();
    m_panel->setSwitchStates({false, false, true, false, false, false, false});
    // kwp_ALL is ticked so the test can check that Reset clears it during the run.
    m_panel->kwp_ALL->setChecked(true);
    m_panel->in_kwpdm->setPlainText(u8("at2.rank.test"));
    m_panel->in_kwpw->setPlainText(u8("seo\nx\ny"));
    QTest::mouseClick(m_panel->cmdkwp, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_held->holding(), 20000);

    // Reset clears the lists and restores the default switches in both the panel and the workers
    // while the run goes on. The button still reads stop and the boxes stay locked.
    QTest::mouseClick(m_panel->cmdkwRest, Qt::LeftButton);
    QCOMPARE(m_panel->in_kwpdm->toPlainText(), QString());
    QCOMPARE(m_panel->in_kwpw->toPlainText(), QString());
    QCOMPARE(m_panel->switchStates(), resetSwitches());
    QCOMPARE(m_rank->switches(), resetSwitches());
    QVERIFY(!m_panel->kwp_ALL->isChecked());
    QCOMPARE(m_panel->cmdkwp->text(), u8("停 止"));
    QVERIFY(!m_panel->kwp_bd->isEnabled());

    m_held->release();
    waitIdle();
    // The first row's Yahoo request was already out and its result lands. The later two rows read
    // the reset switches when their turn comes, so they get Baidu results and no Yahoo.
    QCOMPARE(column(YahooColumn), cells("X||"));
    QCOMPARE(column(BaiduColumn), cells("|2|2"));
    // The grid keeps its pairs; the lists stay empty.
    QCOMPARE(column(KeywordColumn), cells("seo|x|y"));
    QCOMPARE(m_panel->in_kwpdm->toPlainText(), QString());
  }

  void selectAllAndReset() {
    m_panel->in_kwpdm->setPlainText(u8("a.cn"));
    m_panel->in_kwpw->setPlainText(u8("seo"));
    // A click on kwp_ALL ticks all seven and passes them to the workers. A single box unticked
    // afterwards reaches the workers at once.
    QTest::mouseClick(m_panel->kwp_ALL, Qt::LeftButton);
    QCOMPARE(m_panel->switchStates(), allSwitches(true));
    QCOMPARE(m_rank->switches(), allSwitches(true));
    m_panel->kwp_gg->setChecked(false);
    QCOMPARE(m_rank->switchOn(RankEngine::Google), false);
    // kwp_ALL is still checked, so this click unchecks it and clears all seven boxes, including
    // the one already off.
    QTest::mouseClick(m_panel->kwp_ALL, Qt::LeftButton);
    QCOMPARE(m_panel->switchStates(), allSwitches(false));
    QCOMPARE(m_rank->switches(), allSwitches(false));

    m_panel->kwp_ALL->setChecked(true);
    m_panel->kwp_yd->setChecked(true);
    QTest::mouseClick(m_panel->cmdkwRest, Qt::LeftButton);
    QCOMPARE(m_panel->in_kwpdm->toPlainText(), QString());
    QCOMPARE(m_panel->in_kwpw->toPlainText(), QString());
    QCOMPARE(m_panel->switchStates(), resetSwitches());
    QCOMPARE(m_rank->switches(), resetSwitches());
    QVERIFY(!m_panel->kwp_ALL->isChecked());
  }

  void noticeKeepsLineFeedThenCarriageReturn() {
    QTest::mouseClick(m_panel->Label14, Qt::LeftButton);
    QCOMPARE(m_ui.messages.size(), 1);
    const QString message = m_ui.messages.first();
    // Line breaks in the notice are written as \n\r, nine of them, and never as \r\n.
    QVERIFY(message.startsWith(u8("提示: 关键词排名查询说明：\n\r百度查询前200名内；\n\r")));
    QVERIFY(message.endsWith(u8("\n\r超出查询范围均返回结果“X”。")));
    QCOMPARE(message.count(u8("\n\r")), 9);
    QCOMPARE(message.count(u8("\r\n")), 0);
  }

  void doubleClickOpensTheEnginePageOfTheRow() {
    // No engine ticked: the run fills the pairs and ends without a request.
    m_panel->setSwitchStates(allSwitches(false));
    m_panel->in_kwpdm->setPlainText(u8("www.a.cn\nwww.b.cn"));
    m_panel->in_kwpw->setPlainText(u8("排名"));
    QTest::mouseClick(m_panel->cmdkwp, Qt::LeftButton);
    waitIdle();

    const std::string baidu = m_hosts.base("BaiduSearch");
    const std::string youdao = m_hosts.base("YoudaoSearch");
    const struct {
      int row;
      int column;
      QString opened;  // empty: nothing opens
    } cases[] = {
        {1, DomainColumn, u8("http://www.a.cn")},
        {2, BaiduColumn, toQString(baidu + "/s?ie=utf-8&wd=%E6%8E%92%E5%90%8D")},
        {2, YoudaoColumn, toQString(youdao) + u8("/search?q=排名")},
        {1, KeywordColumn, {}},
        {3, DomainColumn, {}},  // the trailing empty row
        {0, BaiduColumn, {}},   // the header row
    };
    QTableView* grid = m_panel->KwpGrid;
    for (const auto& c : cases) {
      m_ui.clear();
      const QModelIndex index = m_panel->model()->index(c.row, c.column);
      grid->scrollTo(index);
      const QRect place = grid->visualRect(index);
      // The hidden header row has no visible rectangle, so that row is made current and the slot
      // is called directly.
      if (place.isValid()) {
        // As the user does it: a click makes the cell current, the second one opens it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, place.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, place.center());
      } else {
        grid->setCurrentIndex(index);
        m_panel->KwpGridDblClick();
      }
      // The current row shows that the single click moved the selection before the double click
      // was read.
      QCOMPARE(grid->currentIndex().row(), c.row);
      QCOMPARE(m_ui.opened, c.opened.isEmpty() ? QStringList{} : QStringList{c.opened});
    }
  }

  void settingsPieceReadsSwitchesAndListsAndWritesSwitchesOnly() {
    auto settings = std::make_unique<RankSettings>(*m_panel);
    LoadedSettings loaded;
    const RankSwitches stored{false, true, true, false, false, true, false};
    // The lists arrive as GBK bytes and are shown decoded, one per line.
    storeRankSwitches(loaded.values, stored);
    loaded.keywordDomains = {"a.cn", gbk("中文.cn")};
    loaded.keywords = {gbk("排名"), "seo"};
    settings->load(loaded);
    QCOMPARE(m_panel->switchStates(), stored);
    QCOMPARE(m_rank->switches(), stored);
    QCOMPARE(m_panel->in_kwpdm->toPlainText(), u8("a.cn\n中文.cn"));
    QCOMPARE(m_panel->in_kwpw->toPlainText(), u8("排名\nseo"));

    // A LoadSettings that brings the group as it was keeps what was typed since.
    m_panel->in_kwpdm->setPlainText(u8("typed.cn"));
    m_panel->in_kwpw->setPlainText(u8("typed"));
    // Loading the same lists again keeps what was typed since.
    settings->load(loaded);
    QCOMPARE(m_panel->in_kwpdm->toPlainText(), u8("typed.cn"));
    QCOMPARE(m_panel->in_kwpw->toPlainText(), u8("typed"));

    // A changed group refills the lists, even with nothing.
    settings->load(LoadedSettings{});
    QCOMPARE(m_panel->in_kwpw->toPlainText(), QString());
    QCOMPARE(m_panel->switchStates(), resetSwitches());

    m_panel->kwp_ss->setChecked(true);
    m_panel->in_kwpdm->setPlainText(u8("typed.cn"));
    ConfigValues values;
    values.setText(ConfigKey::DefaultKeywordGroup, "group");
    // Switches stored are the defaults plus soso (true, true, false, false, true, false, false).
    // The group key keeps its value, so the typed lists are not written.
    settings->store(values);
    QCOMPARE(readRankSwitches(values),
             (RankSwitches{true, true, false, false, true, false, false}));
    QCOMPARE(values.text(ConfigKey::DefaultKeywordGroup), std::string("group"));
  }

  void featureGivesItsPanelAndOpensTheKeywordPage() {
    // Drops this test's own panel first, so only the feature's panel and KeywordRank are alive.
    cleanup();
    CurrentDomain domain;
    TfrmGrid grid(m_ui, folder());
    TfrmExport copy(m_ui);
    RecordingNavigator navigator;
    RecordingProgress progress;
    FeatureContext context{m_http, m_hosts, m_ui,      folder(), domain,
                           grid,   copy,    navigator, progress, "http://maker.test"};
    std::unique_ptr<Feature> feature = rank::createFeature(context);
    QVERIFY(feature);
    const std::vector<FeaturePanel> panels = feature->panels();
    QCOMPARE(panels.size(), std::size_t{1});
    QCOMPARE(panels.front().number, 5);
    QCOMPARE(QString::fromLatin1(panels.front().defaultButton), u8("cmdkwp"));
    // The panel widget is handed over here and freed by this unique_ptr, after the feature.
    std::unique_ptr<QWidget> widget(panels.front().widget);
    auto* panel = qobject_cast<RankPanel*>(widget.get());
    QVERIFY(panel);
    auto& rankFeature = static_cast<RankFeature&>(*feature);
    QCOMPARE(progress.titles, QStringList{u8("关键词排名")});
    // The feature registers its ranking's progress exactly once, under that title.
    QCOMPARE(progress.watched, std::vector<Progress*>{&rankFeature.rank().progress()});
    QVERIFY(feature->settingsPiece());

    QTest::mouseClick(panel->cmdkwpdm, Qt::LeftButton);
    QCOMPARE(navigator.pages, std::vector<ConfigPage>{ConfigPage::Keywords});

    // Loading through the feature's settings piece reaches the feature's own ranking.
    feature->settingsPiece()->load(LoadedSettings{});
    QCOMPARE(rankFeature.rank().switches(), resetSwitches());
    feature.reset();
    widget.reset();

    // Shutdown ends a run that waits on a reply at once; the cut request writes nothing.
    HeldService held;
    const ServiceHosts heldHosts = hostsHolding(held);
    FeatureContext heldContext{m_http, heldHosts, m_ui,      folder(), domain,
                               grid,   copy,      navigator, progress, "http://maker.test"};
    feature = rank::createFeature(heldContext);
    widget.reset(feature->panels().front().widget);
    panel = qobject_cast<RankPanel*>(widget.get());
    panel->setSwitchStates({false, false, true, false, false, false, false});
    panel->in_kwpdm->setPlainText(u8("a.cn"));
    panel->in_kwpw->setPlainText(u8("seo"));
    QTest::mouseClick(panel->cmdkwp, Qt::LeftButton);
    QCOMPARE(panel->cmdkwp->text(), u8("停 止"));
    QTRY_VERIFY_WITH_TIMEOUT(held.holding(), 20000);
    // Shutdown cuts the held Yahoo request, so waitIdle with zero timeout already succeeds and the
    // Yahoo cell the test reads stays empty.
    feature->shutdown();
    KeywordRank& rank = static_cast<RankFeature&>(*feature).rank();
    QVERIFY(rank.waitIdle(0));
    QCOMPARE(rank.table().cell(0, YahooColumn), std::string());
    feature.reset();
  }

 private:
  std::filesystem::path folder() const { return m_dir.path().toStdString(); }

  // The panel is dropped before the ranking it refers to is replaced. Request counts are zeroed so
  // each test counts only its own requests.
  void build(const ServiceHosts& hosts) {
    m_panel.reset();
    m_rank.reset();
    m_rank = std::make_unique<KeywordRank>(m_http, hosts);
    m_grid = std::make_unique<TfrmGrid>(m_ui, folder());
    m_panel = std::make_unique<RankPanel>(*m_rank, m_ui);
    m_panel->setResultWindow(m_grid.get());
    m_panel->show();
    m_server.resetCounts();
  }

  // The stand-in's hosts, with Yahoo's requests going to HELD.
  ServiceHosts hostsHolding(const HeldService& held) const {
    // Only the YahooSearch entry is replaced. The copy goes to its own file, so Services.ini keeps
    // the normal hosts for later builds.
    std::string ini = m_server.servicesIni();
    const std::string key = "YahooSearch=" + m_server.baseUrl(standin::Service::YahooSearch);
    ini.replace(ini.find(key), key.size(), "YahooSearch=" + held.baseUrl());
    const std::filesystem::path file = folder() / "HeldServices.ini";
    std::ofstream(file, std::ios::binary) << ini;
    return ServiceHosts::load(file);
  }

  // Rebuilds the view over a ranking whose Yahoo requests wait until m_held is released.
  void holdYahoo() {
    // The held service is made first so that its address goes into the hosts the new panel uses.
    m_held = std::make_unique<HeldService>();
    build(hostsHolding(*m_held));
  }

  void waitIdle() {
    // Idle means the button reads the query caption again, with up to 60 s allowed. flush then
    // moves any worker writes still pending into the model before cells are read.
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdkwp->text(), u8("查 询"), 60000);
    m_panel->flush();
  }

  QString cell(int row, int column) const {
    return m_panel->model()->index(row, column).data().toString();
  }

  // Column COLUMN of the pair rows as the view shows them.
  QStringList column(int column) const {
    QStringList cells;
    for (int row = 1; row < m_panel->model()->rowCount() - 1; ++row)
      cells.append(cell(row, column));
    return cells;
  }

  // Members are destroyed in reverse order, so the panel goes before the grid, the ranking and the
  // held service.
  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  ServiceHosts m_hosts;
  HttpClient m_http;
  testing::QtRecordingUi m_ui;
  std::unique_ptr<HeldService> m_held;
  std::unique_ptr<KeywordRank> m_rank;
  std::unique_ptr<TfrmGrid> m_grid;
  std::unique_ptr<RankPanel> m_panel;
};

}  // namespace veltor

QTEST_MAIN(veltor::RankPanelTest)
#include "rank_panel_test.moc"
