/*
 * Builds the site query's panel and keeps it in step with SiteQuery: a button starts a single
 * query of the typed domain or a batch over the domain box's entries, and the result labels show
 * the values as workers publish them. Values arrive through a LiveLink on the ValueBoard, whose
 * changes applyValues matches to labels by name in m_results. Run-state changes and a batch's move
 * to its next domain both reach applyRunState through a second link. When a batch ends,
 * endBatchView turns the panel into a browser: the domain box lists the result domains, and the
 * arrows or a pick show each domain's cached values. A click on a result label opens the page
 * clickUrl builds; a double-click asks for a trend chart.
 */
#include "sitequery/site_query_panel.h"

#include "core/domain_check.h"
#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "shell/design_layout.h"
#include "shell/export_dialog.h"
#include "shell/grid_copy.h"
#include "shell/grid_window.h"
#include "shell/live.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"
#include "sitequery/batch_cache.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace veltor {
namespace {

// The design's width of a column of the counts table.
constexpr int kCountWidth = 48;

// cmdslChk's caption in each run state: a batch's run takes a stop, a single query's does not.
QString captionOf(RunState state, bool batch) {
  // The middle caption is the only one that depends on the run kind. A running single query reads
  // "查询中", while a running batch reads "停 止" because its button can stop it.
  return runCaption(state, {"查 询", batch ? "停 止" : "查询中", "停止中"});
}

// These colour values go unchanged to setBackground, setTextColor and bgrColor.
constexpr std::uint32_t kTabColour = 13419914;
constexpr std::uint32_t kCountColour = 8344832;
constexpr std::uint32_t kGreen = 0x008000;
constexpr std::uint32_t kTeal = 0x808000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kHeading = 0x7F5500;
constexpr std::uint32_t kYellow = 0x00FFFF;

// cmdslBat's caption in each view.
QString viewCaption(SiteQueryPanel::View view) {
  // Browse is the view after a batch, and its button leads back. Query is the view that offers a
  // batch.
  return view == SiteQueryPanel::View::Browse ? u8("返 回") : u8("批量查询");
}

// Makes the framed, centred, bold caption that heads each rank block (Image5, Image6, Image7,
// Image9). Its border takes the frame-line colour.
QLabel* heading(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignCenter);
  label->setFont(pixelFont(u8("微软雅黑"), 12, true));
  setBackground(label, palette::kBandLight);
  setTextColor(label, kHeading);
  label->setFrameShape(QFrame::Box);
  label->setStyleSheet(
      QStringLiteral("QLabel { border: 1px solid %1; }").arg(bgrColor(palette::kFrameLine).name()));
  return label;
}

}  // namespace

// The result labels must exist before the value link and the catch-up loop below run, so
// buildResults comes first.
SiteQueryPanel::SiteQueryPanel(SiteQuery& query, UiBridge& ui, QWidget* parent)
    : QWidget(parent), m_query(query), m_ui(ui) {
  setObjectName(QStringLiteral("KPanel1"));
  resize(659, 337);
  setBackground(this, palette::kWindow);
  auto* layout = new QVBoxLayout(this);
  makeTight(layout);
  buildControls(layout);
  layout->addSpacing(9);
  buildResults(layout);
  layout->addStretch();

  m_valueLink = new LiveLink(this);
  // Each change on the ValueBoard leads to applyValues, which takes only the changed names.
  m_valueLink->attach(m_query.values(), [this] { applyValues(); });
  m_stateLink = new LiveLink(this);
  // One notifier serves both the run state and the batch, so a change of either one leads to
  // applyRunState.
  const auto stateChanged = m_stateLink->notifier([this] { applyRunState(); }, 0);
  m_query.state().setNotifier(stateChanged);
  // The batch's move to its next domain shows as the selection of the domain box.
  m_query.batch().setNotifier(stateChanged);
  // The maker's address is kept for the copied report that cmdslEptClick builds.
  m_makerAddress = std::string(kMakerSiteName);
  // The button of a single query is greyed while it runs; Esc is its stop. A shortcut of a
  // panel not in front does not fire, so Esc elsewhere stops nothing here.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // The shortcut fires only when this panel's window is active.
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, &SiteQueryPanel::stopSingleQuery);
  // Values written before the panel existed.
  for (auto it = m_results.cbegin(); it != m_results.cend(); ++it)
    it.value()->setText(toQString(m_query.values().get(fromQString(it.key()))));
  // The catch-up texts above may be wider than the columns' starting size, so the columns are
  // fitted once here.
  fitCountColumns();
}

// Builds the panel's rows from top to bottom: the domain row, the options row, the tabs row with
// the browser links, and a dividing line. Each spacing reproduces the designed position.
void SiteQueryPanel::buildControls(QVBoxLayout* layout) {
  layout->addSpacing(10);
  QHBoxLayout* top = addRow(layout);
  auto* label1 = new QLabel(QStringLiteral("http://"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setFont(pixelFont(QStringLiteral("Verdana"), 17));
  top->addSpacing(12);
  addDesigned(top, label1, {58, 26});

  in_url = new QComboBox(this);
  in_url->setObjectName(QStringLiteral("in_url"));
  // Applied before the font because setDomainBoxEditable also sets NoInsert, so that Enter does
  // not add the typed text as a new entry.
  setDomainBoxEditable(true);
  in_url->setFont(pixelFont(QStringLiteral("Verdana"), 16));
  top->addSpacing(2);
  addDesigned(top, in_url, {290, 30});
  connect(in_url, &QComboBox::currentTextChanged, this, &SiteQueryPanel::in_urlChange);

  cmdslChk = new QPushButton(captionOf(RunState::Idle, false), this);
  cmdslChk->setObjectName(QStringLiteral("cmdslChk"));
  top->addSpacing(8);
  addDesigned(top, cmdslChk, {80, 30});
  // As the default button, cmdslChk is pressed when Enter is hit in the panel.
  cmdslChk->setDefault(true);
  connect(cmdslChk, &QPushButton::clicked, this, &SiteQueryPanel::cmdslChkClick);

  cmdslBat = new QPushButton(viewCaption(m_view), this);
  cmdslBat->setObjectName(QStringLiteral("cmdslBat"));
  top->addSpacing(6);
  addDesigned(top, cmdslBat, {90, 30});
  connect(cmdslBat, &QPushButton::clicked, this, &SiteQueryPanel::cmdslBatClick);

  cmdslConfig = new QPushButton(u8("查询设置"), this);
  cmdslConfig->setObjectName(QStringLiteral("cmdslConfig"));
  top->addSpacing(6);
  addDesigned(top, cmdslConfig, {90, 30});
  top->addStretch();
  connect(cmdslConfig, &QPushButton::clicked, this, [this] { emit settingsRequested(1); });

  layout->addSpacing(6);
  QHBoxLayout* options = addRow(layout);
  isslSave = new QCheckBox(u8("自动保存查询结果，作为历史收录查询"), this);
  isslSave->setObjectName(QStringLiteral("isslSave"));
  options->addSpacing(72);
  addDesigned(options, isslSave, {300, 20});
  connect(isslSave, &QCheckBox::toggled, this, [this](bool on) { m_query.setSaveHistory(on); });
  // toggled fires only on a change, so the query takes the box's starting state here.
  m_query.setSaveHistory(isslSave->isChecked());

  isslBat = new QCheckBox(u8("批量查询"), this);
  isslBat->setObjectName(QStringLiteral("isslBat"));
  // The box stays hidden but keeps its room, so the link beside it does not move. cmdslBatClick
  // checks it without showing it.
  keepPlaceWhenHidden(isslBat);
  options->addSpacing(8);
  addDesigned(options, isslBat, {90, 20});
  isslBat->hide();
  connect(isslBat, &QCheckBox::toggled, this, &SiteQueryPanel::isslBatClick);

  cmdslConfig2 = new LinkLabel(u8(">>在下拉列表中添加网址"), this);
  cmdslConfig2->setObjectName(QStringLiteral("cmdslConfig2"));
  addDesigned(options, cmdslConfig2, {170, 20});
  options->addStretch();
  setTextColor(cmdslConfig2, 0x800000);
  connect(cmdslConfig2, &LinkLabel::clicked, this, [this] { emit settingsRequested(0); });

  layout->addSpacing(8);
  QHBoxLayout* tabs = addRow(layout);
  SLTips = new QLabel(u8("查询结果"), this);
  SLTips->setObjectName(QStringLiteral("SLTips"));
  tabs->addSpacing(12);
  addDesigned(tabs, SLTips, {80, 24});
  SLTips->setAlignment(Qt::AlignCenter);
  setBackground(SLTips, kTabColour);
  setTextColor(SLTips, kWhite);

  cmdslHis = new LinkLabel(u8("历史结果"), this);
  cmdslHis->setObjectName(QStringLiteral("cmdslHis"));
  tabs->addSpacing(2);
  addDesigned(tabs, cmdslHis, {80, 24});
  cmdslHis->setAlignment(Qt::AlignCenter);
  setBackground(cmdslHis, palette::kBandLight);
  // The tab can be clicked while setInputsEnabled has greyed it during a run, so the click is
  // ignored then.
  connect(cmdslHis, &LinkLabel::clicked, this, [this] {
    if (cmdslHis->isEnabled()) emit historyRequested();
  });

  // The browser's links sit 4 pixels below the tabs' top, each in its place while others hide.
  tabs->addSpacing(126);
  QVBoxLayout* linkColumn = addColumn(tabs);
  linkColumn->addSpacing(4);
  QHBoxLayout* links = addRow(linkColumn);
  linkColumn->addStretch();
  tabs->addStretch();
  // Each browser link starts hidden in the links row, at its designed gap and width.
  // In/after-batch code shows the ones that apply.
  auto link = [this, links](LinkLabel*& member, const char* name, const char* text, int gap,
                            int w) {
    member = new LinkLabel(u8(text), this);
    member->setObjectName(QString::fromLatin1(name));
    keepPlaceWhenHidden(member);
    links->addSpacing(gap);
    addDesigned(links, member, {w, 18});
    setTextColor(member, 0x800000);
    member->hide();
  };
  link(cmdslleft, "cmdslleft", "上一个", 0, 50);
  link(cmdslright, "cmdslright", "下一个", 2, 50);
  link(SuperGrid1, "SuperGrid1", "显示全部", 2, 60);
  link(cmdslEpt, "cmdslEpt", "复制查询结果", 4, 84);
  link(GoWebSite, "GoWebSite", "访问该网站>>", 4, 90);
  // The current domain is passed as it is, with no scheme added.
  connect(GoWebSite, &LinkLabel::clicked, this,
          [this] { m_ui.openUrl(m_query.currentDomain().get()); });
  connect(cmdslleft, &LinkLabel::clicked, this, &SiteQueryPanel::cmdslleftClick);
  connect(cmdslright, &LinkLabel::clicked, this, &SiteQueryPanel::cmdslrightClick);
  connect(SuperGrid1, &LinkLabel::clicked, this, &SiteQueryPanel::SuperGrid1Click);
  connect(cmdslEpt, &LinkLabel::clicked, this, &SiteQueryPanel::cmdslEptClick);
  // The browser's three links: white on the tab colour, yellow while the mouse is over them.
  for (LinkLabel* label : {cmdslleft, cmdslright, SuperGrid1}) {
    label->setAlignment(Qt::AlignCenter);
    setBackground(label, kTabColour);
    setTextColor(label, kWhite);
    // The filter lets eventFilter swap these three links' colours on hover.
    label->installEventFilter(this);
  }

  auto* line = new QFrame(this);
  // The one-pixel line separates the controls from the results.
  addMarginedRow(layout, line, {635, 1}, Qt::Horizontal);
  setBackground(line, palette::kFrameLine);
}

// Registers a result label under its object name, which is also the ValueBoard name that
// applyValues and clickUrl look up. Labels shrink their text to fit instead of growing. A click
// opens the label's result page, and a double-click emits figureTrendRequested with the label's
// name.
LinkLabel* SiteQueryPanel::addResultLabel(QWidget* parent, const char* name, const QString& initial,
                                          const QFont& font, bool hint) {
  auto* label = new LinkLabel(initial, parent, false);
  const QString objectName = QString::fromLatin1(name);
  label->setObjectName(objectName);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  setTextColor(label, kCountColour);
  if (hint) label->setToolTip(u8("单击打开结果页，双击查看走势图"));
  label->setShrinkToFit(true);
  m_results.insert(objectName, label);
  connect(label, &LinkLabel::clicked, this, [this, objectName] { openResultPage(objectName); });
  connect(label, &LinkLabel::doubleClicked, this,
          [this, objectName] { emit figureTrendRequested(objectName); });
  return label;
}

// Lays out two columns. On the left are the counts table and the Baidu period counts with the
// home-page place. On the right are the rank blocks.
void SiteQueryPanel::buildResults(QVBoxLayout* layout) {
  QHBoxLayout* results = addRow(layout);
  results->addSpacing(12);
  QVBoxLayout* left = addColumn(results);
  results->addSpacing(12);
  QVBoxLayout* right = addColumn(results);
  results->addStretch();

  // The counts table (Image2): engine names, then the site: counts, then the link counts.
  auto* image2 = new QFrame(this);
  image2->setObjectName(QStringLiteral("Image2"));
  addDesigned(left, image2, {420, 96});
  image2->setFrameShape(QFrame::Box);
  image2->setStyleSheet(QStringLiteral("QFrame#Image2 { border: 1px solid %1; background: %2; }")
                            .arg(bgrColor(palette::kFrameLine).name(), bgrColor(kWhite).name()));
  auto* table = new QVBoxLayout(image2);
  makeTight(table);
  // engines and codes run in parallel, and each code forms the value names s_<code> and sl_<code>.
  // Alexa has no column here because its value is out_alexa on the right.
  const char* engines[] = {"百度", "谷歌", "雅虎", "搜狗", "搜搜", "必应", "有道"};
  const char* codes[] = {"bd", "gg", "yh", "sg", "ss", "by", "yd"};
  auto* band = new QWidget(image2);
  setBackground(band, palette::kBandLight);
  addDesigned(table, band, {418, 30}, Qt::Horizontal);
  auto* bandRow = new QHBoxLayout(band);
  makeTight(bandRow);
  QHBoxLayout* siteRow = nullptr;
  QHBoxLayout* linkRow = nullptr;
  // Each of the two value rows is preceded by one pixel of space under the band.
  for (QHBoxLayout** row : {&siteRow, &linkRow}) {
    table->addSpacing(1);
    *row = addRow(table);
  }
  table->addStretch();
  auto rowTitle = [](QWidget* parent, QHBoxLayout* row, const char* text) {
    auto* title = new QLabel(u8(text), parent);
    title->setFont(pixelFont(u8("微软雅黑"), 12, true));
    setTextColor(title, kHeading);
    row->addSpacing(3);
    addDesigned(row, title, {66, 30});
    row->addSpacing(2);
  };
  rowTitle(band, bandRow, "搜索引擎");
  rowTitle(image2, siteRow, "收录数量");
  rowTitle(image2, linkRow, "反向链接");
  const QFont countFont = pixelFont(QStringLiteral("Verdana"), 13, true);
  // A column's width follows its values (fitCountColumns); its cells are 30 pixels high.
  const QSize column(0, 30);
  for (int i = 0; i < 7; ++i) {
    auto* engine = new QLabel(u8(engines[i]), band);
    addDesigned(bandRow, engine, column);
    engine->setAlignment(Qt::AlignCenter);
    engine->setFont(pixelFont(u8("微软雅黑"), 12, true));
    setTextColor(engine, kHeading);
    const std::string site = std::string("s_") + codes[i];
    const std::string link = std::string("sl_") + codes[i];
    LinkLabel* siteCount =
        addResultLabel(image2, site.c_str(), QStringLiteral("..."), countFont, true);
    addDesigned(siteRow, siteCount, column);
    const bool neverAsked = i == 2 || i == 3 || i == 5;  // Yahoo, Sogou and Bing links
    LinkLabel* linkCount =
        addResultLabel(image2, link.c_str(),
                       neverAsked ? QStringLiteral("--") : QStringLiteral("..."), countFont, true);
    addDesigned(linkRow, linkCount, column);
    // Each column's engine name and two counts are kept together, so fitCountColumns can size the
    // three as one column.
    m_countColumns[static_cast<std::size_t>(i)] = {engine, siteCount, linkCount};
  }
  for (QHBoxLayout* row : {bandRow, siteRow, linkRow}) row->addStretch();

  // Baidu extras below the table: the three periods, and the home page's place beside them.
  left->addSpacing(12);
  QHBoxLayout* extras = addRow(left);
  left->addStretch();
  extras->addSpacing(4);
  QVBoxLayout* periods = addColumn(extras);
  const QFont periodFont = pixelFont(QStringLiteral("Verdana"), 12, true);
  // These three arrays run in parallel. bdr, bdz and bdy are the names clickUrl maps to the day,
  // week and month lookups.
  const char* periodLabels[] = {"Label7", "Label8", "Label11"};
  const char* periodTexts[] = {"百度近一天收录:", "百度近一周收录:", "百度近一月收录:"};
  const char* periodValues[] = {"bdr", "bdz", "bdy"};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) periods->addSpacing(4);
    QHBoxLayout* period = addRow(periods);
    auto* caption = new QLabel(u8(periodTexts[i]), this);
    caption->setObjectName(QString::fromLatin1(periodLabels[i]));
    addDesigned(period, caption, {110, 22});
    auto* value = addResultLabel(this, periodValues[i], QStringLiteral("..."), periodFont, false);
    value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    period->addSpacing(2);
    addDesigned(period, value, {90, 22});
    period->addStretch();
  }
  periods->addStretch();
  auto* homeCaption = new QLabel(u8("首页位置:"), this);
  extras->addSpacing(22);
  addDesigned(extras, homeCaption, {70, 22})->setAlignment(Qt::AlignTop);
  // Unlike the other results, the home-page place starts empty, with no "..." placeholder.
  auto* bdsite = addResultLabel(this, "bdsite", QString(), pixelFont(u8("微软雅黑"), 12), false);
  addDesigned(extras, bdsite, {120, 22})->setAlignment(Qt::AlignTop);
  bdsite->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  extras->addStretch();

  // Ranks on the right: PageRank, Sogou rank, Baidu snapshot, Alexa.
  QHBoxLayout* ranks = addRow(right);
  QVBoxLayout* prColumn = addColumn(ranks);
  ranks->addSpacing(6);
  QVBoxLayout* sogouColumn = addColumn(ranks);
  ranks->addStretch();
  addDesigned(prColumn, heading(this, "Image5", u8("谷歌PR值")), {98, 24});
  auto* pr = addResultLabel(this, "out_pr", QStringLiteral("..."),
                            pixelFont(QStringLiteral("Verdana"), 37), false);
  prColumn->addSpacing(2);
  addDesigned(prColumn, pr, {98, 70});
  prColumn->addStretch();
  // openResultPage never opens anything for out_pr, so the label keeps a plain arrow cursor.
  pr->setCursor(Qt::ArrowCursor);
  setTextColor(pr, kGreen);
  addDesigned(sogouColumn, heading(this, "Image6", u8("搜狗评级")), {98, 24});
  auto* sgrank = addResultLabel(this, "out_sgrank", QStringLiteral("..."),
                                pixelFont(QStringLiteral("Verdana"), 32), true);
  sogouColumn->addSpacing(2);
  addDesigned(sogouColumn, sgrank, {98, 70});
  sogouColumn->addStretch();
  setTextColor(sgrank, kTeal);
  right->addSpacing(10);
  addDesigned(right, heading(this, "Image9", u8("百度快照日期")), {202, 24});
  auto* snapshot = addResultLabel(this, "out_bdcache", QStringLiteral("..."),
                                  pixelFont(QStringLiteral("Verdana"), 14), true);
  right->addSpacing(2);
  addDesigned(right, snapshot, {202, 26});
  right->addSpacing(8);
  addDesigned(right, heading(this, "Image7", u8("Alexa世界排名")), {202, 24});
  right->addSpacing(2);
  QHBoxLayout* alexaRow = addRow(right);
  right->addStretch();
  // A fixed triangle glyph in the rank colour stands beside the Alexa rank.
  auto* image8 = new QLabel(QStringLiteral("\u25B2"), this);
  image8->setObjectName(QStringLiteral("Image8"));
  alexaRow->addSpacing(36);
  addDesigned(alexaRow, image8, {16, 24})->setAlignment(Qt::AlignBottom);
  setTextColor(image8, kGreen);
  auto* alexa = addResultLabel(this, "out_alexa", QStringLiteral("..."),
                               pixelFont(QStringLiteral("Verdana"), 16), true);
  alexaRow->addSpacing(2);
  addDesigned(alexaRow, alexa, {140, 26});
  alexaRow->addStretch();
  alexa->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextColor(alexa, kGreen);
}

// Either window may be null. In that case SuperGrid1Click or cmdslEptClick returns at once.
void SiteQueryPanel::setResultWindows(TfrmGrid* grid, TfrmExport* copy) {
  m_gridWindow = grid;
  m_copyDialog = copy;
}

// While a run is going, the button can only stop a running batch; a single query or a stop already
// under way ignores it. From idle, an empty box brings a tip. If isslBat is checked and the list
// has entries, a batch starts; otherwise a single query starts once the normalised text passes
// DomainFault. The controls are locked before the start, and applyRunState later unlocks them.
void SiteQueryPanel::cmdslChkClick() {
  const RunState state = m_query.state().get();
  if (state != RunState::Idle) {
    if (state == RunState::Running && m_query.batch().running()) {
      m_query.requestStop();
      applyRunState();
    }
    return;
  }
  if (in_url->currentText().isEmpty()) {
    m_ui.messageBox(gbk("请输入查询的域名！"), gbk("提示"));
    isslBat->setChecked(false);
    return;
  }
  // If isslBat is checked but the list is empty (count 0), the typed text is queried on its own
  // instead.
  const bool batch = isslBat->isChecked() && in_url->count() >= 1;
  if (!batch) {
    // DomainFault returns an empty string for an acceptable host name. Any other text is the tip
    // shown to the user.
    const std::string fault = DomainFault(normaliseDomain(fromQString(in_url->currentText())));
    if (!fault.empty()) {
      m_ui.messageBox(fault, gbk("提示"));
      return;
    }
  }
  GoWebSite->hide();
  cmdslEpt->hide();
  SuperGrid1->hide();
  setInputsEnabled(false);
  cmdslChk->setText(captionOf(RunState::Running, false));
  cmdslChk->setEnabled(false);
  if (batch) {
    std::vector<std::string> domains;
    for (const QString& domain : domainList()) domains.push_back(fromQString(domain));
    m_browseIndex = 0;
    // m_batchShown is true only when the batch really started. A refused batch therefore falls
    // back to the single-query path of applyRunState.
    m_batchShown = m_query.start(SiteBatchRequest{std::move(domains)}).ok();
  } else {
    const std::string typed = fromQString(in_url->currentText());
    const StartResult started = m_query.start(SiteRequest{typed});
    tellRefusal(m_ui, started);
    if (started) {
      // With the box's signals blocked, showing the normalised domain neither emits
      // domainTextChanged nor runs in_urlChange.
      const QSignalBlocker block(in_url);
      in_url->setEditText(toQString(normaliseDomain(typed)));
    }
  }
  cmdslleft->hide();
  cmdslright->hide();
  // Show the reset labels and the caption at once rather than on the next timer tick; the
  // caption set above stands until the state is applied, idle included (a refused start).
  m_idleApplied = false;
  // The flush puts the reset labels on screen at once.
  flushValues();
  applyRunState();
}

// requestStop returns false when nothing runs, and then the state is not applied again.
void SiteQueryPanel::stopSingleQuery() {
  // Esc stops a single query only; a batch stops by its button.
  if (!m_query.batch().running() && m_query.requestStop()) applyRunState();
}

// From the query view, a list of at least two entries becomes a batch: the box turns pick-only,
// the first entry is selected, isslBat is checked, and the start goes through cmdslChkClick, which
// then takes the batch path. From the browser, all the controls come back, settings are asked to
// reload, and the box becomes editable again.
void SiteQueryPanel::cmdslBatClick() {
  if (m_view == View::Query) {
    if (in_url->count() <= 1) return;
    setDomainBoxEditable(false);
    selectDomainEntry(0);
    isslBat->setChecked(true);
    setView(View::Browse);
    cmdslChkClick();
  } else {
    // Leaving the browser works whatever the list holds: a batch stopped in its first domain
    // leaves a list of one, and the view must not stay a browser for good.
    setView(View::Query);
    cmdslChk->setEnabled(true);
    cmdslHis->setEnabled(true);
    isslSave->setEnabled(true);
    isslBat->setEnabled(true);
    cmdslConfig->setEnabled(true);
    emit loadSettingsRequested();
    setDomainBoxEditable(true);
  }
}

// A list of one entry cannot be a batch, so the box is unchecked again. That setChecked runs this
// handler a second time, with the box off. The domain box is greyed while a batch is chosen.
void SiteQueryPanel::isslBatClick() {
  if (in_url->count() == 1) isslBat->setChecked(false);
  in_url->setEnabled(!isslBat->isChecked());
}

// In the browser, a pick shows that domain's cached values, and the arrows hide at the ends. For
// example, with 3 entries and index 2 picked, only the left arrow shows.
void SiteQueryPanel::in_urlChange(const QString& text) {
  emit domainTextChanged(text);
  if (m_view != View::Browse) return;
  m_browseIndex = in_url->currentIndex();
  ShowCachedResult(m_browseIndex);
  cmdslleft->show();
  cmdslright->show();
  if (m_browseIndex == in_url->count() - 1) cmdslright->hide();
  if (m_browseIndex == 0) cmdslleft->hide();
}

// An index outside the list does nothing. selectDomainEntry blocks signals, so this never
// re-enters in_urlChange. The labels are flushed only when the cache held the domain.
void SiteQueryPanel::ShowCachedResult(int n) {
  if (n < 0 || n >= in_url->count()) return;
  const std::string domain = fromQString(in_url->itemText(n));
  selectDomainEntry(n);
  if (m_query.batch().showCached(domain)) flushValues();
}

void SiteQueryPanel::cmdslleftClick() {
  // After "返 回" the arrows stay and the list may be another one: never step outside it.
  if (m_browseIndex <= 0 || m_browseIndex > in_url->count()) {
    cmdslleft->hide();
    return;
  }
  --m_browseIndex;
  ShowCachedResult(m_browseIndex);
  cmdslright->show();
  if (m_browseIndex == 0) cmdslleft->hide();
}

void SiteQueryPanel::cmdslrightClick() {
  // For example, with 3 entries and index 1, the step goes to 2; then 2 + 1 equals 3, so the right
  // arrow hides.
  if (m_browseIndex + 1 >= in_url->count()) {
    cmdslright->hide();
    return;
  }
  ++m_browseIndex;
  ShowCachedResult(m_browseIndex);
  cmdslleft->show();
  if (m_browseIndex + 1 == in_url->count()) cmdslright->hide();
}

// Reads the cached values of every listed domain in list order and builds the table with
// cachedResultsTable. The rows and columns of the grid come from the table's rows and header, and
// each cell is moved into place. The grid is then copied to the grid window.
void SiteQueryPanel::SuperGrid1Click() {
  if (!m_gridWindow) return;
  std::vector<std::string> domains;
  for (const QString& domain : domainList()) domains.push_back(fromQString(domain));
  const std::vector<std::string> values = m_query.batch().cache().readAll(domains);
  CachedResultsTable table = cachedResultsTable(domains, values);
  GridData grid =
      GridData::sized(static_cast<int>(table.rows.size()), static_cast<int>(table.header.size()));
  grid.widths = table.widths;
  for (std::size_t row = 0; row < table.rows.size(); ++row) {
    for (std::size_t column = 0; column < table.rows[row].size(); ++column)
      grid.setCell(static_cast<int>(row), static_cast<int>(column),
                   std::move(table.rows[row][column]));
  }
  copyGridToWindow(*m_gridWindow, std::move(grid));
}

void SiteQueryPanel::cmdslEptClick() {
  if (!m_copyDialog) return;
  // The flush brings the labels up to date before the report is built. The report is dated with
  // the current local time.
  flushValues();
  m_copyDialog->showReport(siteReportText(m_query.values(), m_query.currentDomain().get(),
                                          SiteQuery::dateTimeText(SiteQuery::localNow()),
                                          m_makerAddress));
}

// The hover colour is swapped only for the three browser links. The event still goes on to
// QWidget, so it is not consumed.
bool SiteQueryPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cmdslleft || watched == cmdslright || watched == SuperGrid1) {
    if (event->type() == QEvent::Enter) setTextColor(static_cast<QWidget*>(watched), kYellow);
    if (event->type() == QEvent::Leave) setTextColor(static_cast<QWidget*>(watched), kWhite);
  }
  return QWidget::eventFilter(watched, event);
}

// The period labels use their lookup's own URL for the domain. The labels in the table get the
// matching URL prefix followed by the domain, so s_gg gives GoogleSiteUrl + d. GoWebSite gives the
// bare domain, and any other name gives an empty string. bdsite shares s_bd's prefix, and
// out_sgrank shares sl_sg's.
std::string SiteQueryPanel::clickUrl(const Endpoints& e, const std::string& d,
                                     std::string_view label) {
  // The day, week and month counts open their own lookup's page.
  const std::pair<std::string_view, const Lookup*> periods[] = {
      {"bdr", &e.lookups.baiduSiteDay},
      {"bdz", &e.lookups.baiduSiteWeek},
      {"bdy", &e.lookups.baiduSiteMonth},
  };
  for (const auto& [name, lookup] : periods) {
    if (name == label) return lookup->url({d});
  }
  const std::pair<std::string_view, const std::string*> table[] = {
      {"s_bd", &e.BaiduSiteUrl},          {"bdsite", &e.BaiduSiteUrl},
      {"out_bdcache", &e.BaiduSearchUrl}, {"sl_bd", &e.BaiduDomainUrl},
      {"s_gg", &e.GoogleSiteUrl},         {"sl_gg", &e.GoogleLinkUrl},
      {"s_yh", &e.YahooSiteUrl},          {"sl_yh", &e.YahooLinkUrl},
      {"s_sg", &e.SogouSiteUrl},          {"sl_sg", &e.SogouLinkUrl},
      {"out_sgrank", &e.SogouLinkUrl},    {"s_ss", &e.SosoSiteUrl},
      {"sl_ss", &e.SosoLinkUrl},          {"s_by", &e.BingSiteUrl},
      {"sl_by", &e.BingLinkUrl},          {"s_yd", &e.YoudaoSiteUrl},
      {"sl_yd", &e.YoudaoLinkUrl},        {"out_alexa", &e.AlexaInfoUrl},
  };
  for (const auto& [name, prefix] : table) {
    if (name == label) return *prefix + d;
  }
  if (label == "GoWebSite") return d;
  return {};
}

void SiteQueryPanel::openResultPage(const QString& label) {
  // PageRank has no result page, and an unknown label yields an empty URL, so neither one opens
  // anything.
  if (label == QStringLiteral("out_pr")) return;
  const std::string url =
      clickUrl(m_query.endpoints(), m_query.currentDomain().get(), fromQString(label));
  if (!url.empty()) m_ui.openUrl(url);
}

// Runs any pending change notice now instead of waiting for the link to deliver it.
void SiteQueryPanel::flushValues() { m_valueLink->flush(); }

void SiteQueryPanel::flushRunState() { m_stateLink->flush(); }

// Only the names changed since the last take are applied, and names with no label here are
// skipped. A "--" that arrives without a reason gets the off-engine tip. A colour is set only when
// the change carries one.
void SiteQueryPanel::applyValues() {
  for (const auto& change : m_query.values().takeChanges()) {
    QLabel* label = m_results.value(toQString(change.name), nullptr);
    if (!label) continue;
    label->setText(toQString(change.text));
    // "--" is no page read: the engine is switched off in the settings, not a value to open.
    showMissingReason(label, change.text == "--" && change.reason.empty()
                                 ? gbk("--：该搜索引擎已在设置中关闭，没有查询")
                                 : change.reason);
    if (change.color) setTextColor(label, *change.color);
  }
  fitCountColumns();
}

// Each column needs the widest of its three texts plus 4 pixels. With seven columns, the room to
// share is 7 × 48 = 336 pixels. A minimum width is set only when it differs, so unchanged columns
// cause no new layout.
void SiteQueryPanel::fitCountColumns() {
  // A long count widens its column at the cost of its neighbours' spare room, so it keeps its
  // size; only when the row cannot hold every count whole do the counts shrink.
  std::vector<int> needs;
  for (const auto& labels : m_countColumns) {
    int need = 0;
    for (const QLabel* label : labels)
      need = std::max(need, label->fontMetrics().horizontalAdvance(label->text()) + 4);
    needs.push_back(need);
  }
  // The design's 48 pixels a column are the columns' room together.
  const std::vector<int> widths =
      shareRoom(needs, static_cast<int>(m_countColumns.size()) * kCountWidth);
  for (std::size_t i = 0; i < m_countColumns.size(); ++i)
    for (QLabel* label : m_countColumns[i])
      if (label->minimumWidth() != widths[i]) label->setMinimumWidth(widths[i]);
}

// Sets the caption and the button for the state. The button is live only when idle or during a
// running batch, and singleQueryRunning tells others when a single query runs. While running, a
// shown batch selects the domain under query. At idle, the values are flushed, and then either the
// batch view ends or the single query's controls come back.
void SiteQueryPanel::applyRunState() {
  const RunState state = m_query.state().get();
  const bool idle = state == RunState::Idle;
  // Idle is applied only once per run: if two idle notices come in a row, the second one returns
  // here. cmdslChkClick clears the flag so that a refused start is still applied.
  if (idle && m_idleApplied) return;
  m_idleApplied = idle;
  // A batch takes a stop; a single query runs to its end.
  const bool batch = m_query.batch().running();
  cmdslChk->setText(captionOf(state, batch));
  cmdslChk->setEnabled(idle || (state == RunState::Running && batch));
  emit singleQueryRunning(state == RunState::Running && !batch);
  if (!idle) {
    if (m_batchShown) selectDomainEntry(m_query.batch().queryIndex());
    return;
  }
  // The values of the finished run must be on screen before the panel reads as idle.
  flushValues();
  if (m_batchShown) {
    endBatchView();
    return;
  }
  GoWebSite->show();
  cmdslEpt->show();
  setInputsEnabled(true);
}

// The batch is over: the view becomes a browser over the cached results.
void SiteQueryPanel::endBatchView() {
  // Clearing m_batchShown makes the next idle take the single-query path. In the browser the query
  // button stays greyed until "返 回" is pressed. The box's entries are replaced by the result
  // domains with signals blocked, and the first result is shown.
  m_batchShown = false;
  GoWebSite->show();
  cmdslEpt->show();
  cmdslChk->setText(captionOf(RunState::Idle, false));
  in_url->setEnabled(true);
  SuperGrid1->show();
  cmdslBat->setEnabled(true);
  cmdslChk->setEnabled(false);
  isslBat->setChecked(false);
  {
    const QSignalBlocker block(in_url);
    in_url->clear();
    for (const std::string& domain : m_query.batch().resultDomains())
      in_url->addItem(toQString(domain));
  }
  // More than one result to step to (BatchIndex counts a domain listed twice twice, the cache
  // once).
  if (m_query.batch().batchIndex() > 1 && in_url->count() > 1) cmdslright->show();
  ShowCachedResult(0);
}

void SiteQueryPanel::setView(View view) {
  m_view = view;
  cmdslBat->setText(viewCaption(view));
}

// cmdslChk is left out here: its state comes from applyRunState or from the caller.
void SiteQueryPanel::setInputsEnabled(bool enabled) {
  in_url->setEnabled(enabled);
  cmdslHis->setEnabled(enabled);
  isslSave->setEnabled(enabled);
  isslBat->setEnabled(enabled);
  cmdslBat->setEnabled(enabled);
  cmdslConfig->setEnabled(enabled);
}

// Editable for single queries, a pick-only list while a batch runs and its results are browsed.
void SiteQueryPanel::setDomainBoxEditable(bool editable) {
  // Signals are blocked because changing editability can change the current text, which would
  // otherwise run in_urlChange.
  const QSignalBlocker block(in_url);
  in_url->setEditable(editable);
  if (editable) in_url->setInsertPolicy(QComboBox::NoInsert);
}

// Selecting an entry from the program is no change by the user: in_urlChange does not run.
void SiteQueryPanel::selectDomainEntry(int n) {
  // An index outside the list, or the one already current, changes nothing.
  if (n < 0 || n >= in_url->count() || in_url->currentIndex() == n) return;
  const QSignalBlocker block(in_url);
  in_url->setCurrentIndex(n);
}

// Copies the box's entries in their order, whether or not the box is editable.
QStringList SiteQueryPanel::domainList() const {
  QStringList list;
  for (int i = 0; i < in_url->count(); ++i) list.append(in_url->itemText(i));
  return list;
}

}  // namespace veltor
