#include "shell/settings_dialog.h"

#include "config/app_version.h"
#include "core/text_list.h"

#include "core/ui_bridge.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/comma_text.h"
#include "platform/host_pacer.h"
#include "services/pacing.h"
#include "services/service_hosts.h"
#include "shell/api_keys_pane.h"
#include "shell/design_layout.h"
#include "shell/fonts.h"
#include "shell/meta_keywords.h"
#include "shell/palette.h"
#include "shell/prompter.h"
#include "shell/qt_bridge.h"
#include "shell/store_pane.h"
#include "shell/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace veltor {
namespace {

// The dialog's width of the design, at the default font (its height, 304, is the tabs', the
// pages' and the buttons'), and its pages' size.
constexpr int kClientWidth = 381;
constexpr QSize kPageSize(349, 230);

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kTabText = 6639674;     // 0x65503A
constexpr std::uint32_t kTabActive = 11769723;  // 0xB3977B
constexpr std::uint32_t kPageBand = 15856113;
constexpr std::uint32_t kGroupLinkText = 3355443;
constexpr std::uint32_t kNavy = 0x800000;
constexpr std::uint32_t kAboutLink = 15232275;
// The about page's width of the design and its left margin, kept on the right too.
constexpr int kAboutPageWidth = 349;
constexpr int kAboutMargin = 24;

QString latin(const char* name) { return QString::fromLatin1(name); }

QString title() { return u8("提示"); }

QWidget* band(QWidget* parent, std::uint32_t colour) {
  auto* rect = new QWidget(parent);
  setBackground(rect, colour);
  return rect;
}

// Widgets side by side in a row, each at its place of the design (in the coordinates of the
// page or the dialog): the gaps between them stay, and a widget that grows pushes the ones
// after it along.
class DesignRow final {
 public:
  // The row begins at ORIGIN, where its cell's top left corner lies.
  DesignRow(QBoxLayout* parent, QPoint origin)
      : m_row(addRow(parent)), m_top(origin.y()), m_x(origin.x()) {}

  DesignRow& add(QWidget* widget, const QRect& place) {
    gapTo(place.x());
    addDesignedAt(m_row, widget, place.size(), place.y() - m_top);
    m_x = place.right() + 1;
    m_bottom = std::max(m_bottom, place.bottom() + 1);
    return *this;
  }
  // WIDGET at its natural size (its caption's at the default font) with its top left at AT.
  DesignRow& add(QWidget* widget, QPoint at) { return add(widget, QRect(at, widget->sizeHint())); }
  // A column from LEFT whose widgets end at RIGHT and BOTTOM in the design.
  QVBoxLayout* column(int left, int right, int bottom) {
    gapTo(left);
    m_x = right;
    m_bottom = std::max(m_bottom, bottom);
    return addColumn(m_row);
  }
  // Where the lowest of the row's widgets ends in the design.
  int bottom() const { return m_bottom; }
  void end() { m_row->addStretch(); }

 private:
  void gapTo(int x) {
    if (x > m_x) m_row->addSpacing(x - m_x);
  }

  QHBoxLayout* m_row;
  int m_top;
  int m_x;
  int m_bottom = 0;
};

// One column of a group page's lower band, from ROW: CAPTION over LIST at LIST_PLACE, and the
// LINKS (each with its left edge) beneath the list. A caption or link that grows moves the
// columns to its right along, the captions staying over their lists.
void addListColumn(DesignRow& row, QWidget* caption, QWidget* list, const QRect& listPlace,
                   std::initializer_list<std::pair<QWidget*, int>> links) {
  constexpr int kCaptionTop = 38;
  constexpr int kLinkTop = 209;
  const int left = listPlace.x();
  const QRect captionPlace(QPoint(left, kCaptionTop), caption->sizeHint());
  int right = std::max(captionPlace.right(), listPlace.right()) + 1;
  int bottom = listPlace.bottom() + 1;
  for (const auto& [link, x] : links) {
    const QRect place(QPoint(x, kLinkTop), link->sizeHint());
    right = std::max(right, place.right() + 1);
    bottom = std::max(bottom, place.bottom() + 1);
  }
  QVBoxLayout* column = row.column(left, right, bottom);
  DesignRow(column, {left, kCaptionTop}).add(caption, captionPlace).end();
  column->addSpacing(std::max(listPlace.y() - captionPlace.bottom() - 1, 0));
  DesignRow(column, listPlace.topLeft()).add(list, listPlace).end();
  if (links.size() > 0) {
    column->addSpacing(std::max(kLinkTop - listPlace.bottom() - 1, 0));
    DesignRow below(column, {left, kLinkTop});
    for (const auto& [link, x] : links) below.add(link, QPoint(x, kLinkTop));
    below.end();
  }
  column->addStretch();
}

QLabel* label(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(u8(text), parent);
  l->setObjectName(latin(name));
  return l;
}

// The links of the group pages: always underlined, dark grey on the page's lower band.
LinkLabel* groupLink(QWidget* parent, const char* name, const char* text) {
  auto* link = new LinkLabel(u8(text), parent, false);
  link->setObjectName(latin(name));
  QFont font = link->font();
  font.setUnderline(true);
  link->setFont(font);
  setTextColor(link, kGroupLinkText);
  setBackground(link, kPageBand);
  return link;
}

QPlainTextEdit* memo(QWidget* parent, const char* name) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(latin(name));
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  return box;
}

// What tells the group pages apart: the object names (the list's, which the pick ("De") and the
// links ("Add", "Del", "Edt") extend; the pick's caption and note; the list's caption), the list's
// caption and place, and its links' left edges.
struct GroupPageDesign {
  const char* prefix;
  const char* pickCaptionName;
  const char* pickNoteName;
  const char* listCaptionName;
  const char* listCaption;
  QRect listPlace;
  std::array<int, 3> linkLefts;
};

const GroupPageDesign kSitesPage{
    "DomainCat", "Label2", "Label4", "Label3", "网站分组：", QRect(10, 56, 110, 146), {10, 48, 86}};
const GroupPageDesign kKeywordsPage{
    "KeywordCat", "Label15", "Label16", "Label11", "分组：", QRect(10, 56, 94, 146), {10, 46, 82}};

// A group page: the default-group pick on the upper band, and on the lower band the group list
// with its three links, then the columns MORE_COLUMNS adds to the band's row (made after the
// group links, so that the focus goes along the page in that order). The design state: one group
// "默认" in both lists.
void buildGroupPage(QWidget* page, const GroupPageDesign& design, const GroupPageParts& parts,
                    const std::function<void(DesignRow&)>& moreColumns) {
  QVBoxLayout* column = newColumn();
  page->setLayout(column);
  QVBoxLayout* head = overBand(column, band(page, palette::kBandLight2), {349, 30}, Qt::Horizontal);
  QVBoxLayout* body = overBand(column, band(page, kPageBand), {349, 200}, Qt::Horizontal);
  column->addStretch();

  const QString prefix = latin(design.prefix);
  auto* pickCaption = label(page, design.pickCaptionName, "启用分组：");
  parts.pick = new QComboBox(page);
  parts.pick->setObjectName(prefix + QStringLiteral("De"));
  auto* pickNote = label(page, design.pickNoteName, "快速切换，高效管理");
  DesignRow(head, {0, 0})
      .add(pickCaption, QPoint(10, 9))
      .add(parts.pick, QRect(72, 4, 130, 22))
      .add(pickNote, QPoint(212, 9))
      .end();

  auto* listCaption = label(page, design.listCaptionName, design.listCaption);
  parts.list = new QListWidget(page);
  parts.list->setObjectName(prefix);
  const auto link = [&](const char* suffix, const char* text) {
    return groupLink(page, (std::string(design.prefix) + suffix).c_str(), text);
  };
  parts.add = link("Add", "添加+");
  parts.del = link("Del", "删除-");
  parts.edit = link("Edt", "编辑");

  body->addSpacing(8);
  DesignRow lists(body, {0, 38});
  addListColumn(lists, listCaption, parts.list, design.listPlace,
                {{parts.add, design.linkLefts[0]},
                 {parts.del, design.linkLefts[1]},
                 {parts.edit, design.linkLefts[2]}});
  moreColumns(lists);
  lists.end();
  body->addStretch();

  parts.list->addItem(u8("默认"));
  parts.list->setCurrentRow(0);
  parts.pick->addItem(u8("默认"));
}

// The lines of a text box as a string list holds them: a final line break starts no line.
std::vector<std::string> memoLines(const QPlainTextEdit* box) {
  return textLines(fromQString(box->toPlainText()));
}

void setMemoLines(QPlainTextEdit* box, const std::vector<std::string>& lines) {
  box->setPlainText(toQString(joinLines(lines)));
}

QString bracketed(const char* before, const std::string& name, const char* after) {
  return u8(before) + toQString(name) + u8(after);
}

}  // namespace

TfrmConfig::TfrmConfig(Context context, QWidget* owner)
    : QDialog(owner),
      m_http(context.http),
      m_catalogue(std::move(context.catalogue)),
      m_apiKeys(std::move(context.apiKeys)),
      m_ini(configIni(context.folder)),
      m_hosts(context.hosts.begin(), context.hosts.end()),
      m_prompter(context.prompter),
      m_ui(context.ui),
      m_aboutLink1(std::move(context.aboutLink1)),
      m_aboutLink2(std::move(context.aboutLink2)),
      m_loadSettings(std::move(context.loadSettings)),
      m_secrets(context.secrets ? *context.secrets : m_noSecrets),
      m_mailbox(this) {
  setObjectName(QStringLiteral("frmConfig"));
  setWindowTitle(u8("Veltor设置"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setModal(false);
  setBackground(this, kWhite);
  setFont(uiFont(u8("宋体"), 12));
  // The design's size at the default font; as much more as a larger font asks.
  QVBoxLayout* layout = newColumn();
  setLayout(layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  m_syncing = true;
  buildTabs();
  pages = new QStackedWidget(this);
  pages->setObjectName(QStringLiteral("OPanels"));
  layout->addSpacing(6);
  QHBoxLayout* pageRow = addRow(layout);
  pageRow->addSpacing(15);
  addDesigned(pageRow, pages, kPageSize)->setFollowsLayout(true);
  pageRow->addSpacing(17);
  pageRow->addStretch();
  layout->addSpacing(7);
  const char* const names[] = {"OPanel1", "OPanel2", "OPanel3", "OPanelAbout", "OPanelNet"};
  for (const char* name : names) {
    auto* page = new QWidget;
    page->setObjectName(latin(name));
    setBackground(page, kWhite);
    // The stack sizes only the page in front: until then a page has the design's size.
    page->resize(kPageSize);
    pages->addWidget(page);
  }
  buildSitesPage(pages->widget(0));
  buildSiteQueryPage(pages->widget(1));
  buildKeywordsPage(pages->widget(2));
  buildAboutPage(pages->widget(3));
  buildNetworkPage(pages->widget(4));
  const QIcon icon = context.icon.isNull() ? QGuiApplication::windowIcon() : context.icon;
  if (auto* picture = findChild<QLabel*>(QStringLiteral("AboutIcon")))
    picture->setPixmap(icon.pixmap(48, 48));
  buildButtons();
  TopBtn1Click();
  m_syncing = false;

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    layout->activate();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }

  // FormCreate: without Config.ini (its creation by the main window failed) the dialog asks
  // for the settings at once.
  if (!m_ini.exists()) {
    show();
    activateWindow();
  }
}

TfrmConfig::~TfrmConfig() {
  if (m_fetchCancel) m_fetchCancel->store(true);
  m_fetchWorkers.joinAll();
}

void TfrmConfig::buildTabs() {
  auto* dialog = static_cast<QVBoxLayout*>(layout());
  // The tabs stand on the band and over its line.
  auto* top = new QGridLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  dialog->addLayout(top);
  QVBoxLayout* bands = newColumn();
  top->addLayout(bands, 0, 0);
  addDesigned(bands, band(this, palette::kBandLight), {kClientWidth, 30}, Qt::Horizontal);
  addDesigned(bands, band(this, palette::kFrameLine), {kClientWidth, 2}, Qt::Horizontal);
  QVBoxLayout* tabs = newColumn();
  top->addLayout(tabs, 0, 0);
  DesignRow row(tabs, {0, 0});
  const char* const names[] = {"TopBtn1", "TopBtn2", "TopBtn3", "TopBtnAbout"};
  const char* const captions[] = {"我的网站", "综合查询", "关键词", "关 于"};
  const int lefts[] = {17, 101, 185, 269};
  for (std::size_t i = 0; i < topButtons.size(); ++i) {
    auto* tab = new LinkLabel(u8(captions[i]), this, false);
    tab->setObjectName(latin(names[i]));
    row.add(tab, QRect(lefts[i], 8, 78, 24));
    tab->setAlignment(Qt::AlignCenter);
    topButtons[i] = tab;
  }
  row.end();
  connect(static_cast<LinkLabel*>(topButtons[0]), &LinkLabel::clicked, this,
          &TfrmConfig::TopBtn1Click);
  connect(static_cast<LinkLabel*>(topButtons[1]), &LinkLabel::clicked, this,
          &TfrmConfig::TopBtn2Click);
  connect(static_cast<LinkLabel*>(topButtons[2]), &LinkLabel::clicked, this,
          &TfrmConfig::TopBtn3Click);
  connect(static_cast<LinkLabel*>(topButtons[3]), &LinkLabel::clicked, this,
          &TfrmConfig::TopBtnAboutClick);
}

void TfrmConfig::buildSitesPage(QWidget* page) {
  const GroupPageParts parts{DomainCatDe, DomainCat, DomainCatAdd, DomainCatDel, DomainCatEdt};
  buildGroupPage(page, kSitesPage, parts, [&](DesignRow& lists) {
    auto* Label1 = label(page, "Label1", "网站列表，每行一个，首行为默认网站");
    DomainList = memo(page, "DomainList");
    addListColumn(lists, Label1, DomainList, QRect(130, 56, 209, 166), {});
  });
  connectGroupPage(parts, &TfrmConfig::DomainCatClick, &TfrmConfig::DomainCatAddClick,
                   &TfrmConfig::DomainCatDelClick, &TfrmConfig::DomainCatEdtClick);
  connect(DomainCatDe, &QComboBox::activated, this, &TfrmConfig::DomainCatDeSelect);
}

void TfrmConfig::buildSiteQueryPage(QWidget* page) {
  QVBoxLayout* column = newColumn();
  page->setLayout(column);
  auto* Label5 = label(page, "Label5", "搜索引擎收录查询");
  setTextColor(Label5, kNavy);
  column->addSpacing(10);
  DesignRow title(column, {0, 10});
  title.add(Label5, QPoint(10, 10)).end();
  int bottom = title.bottom();

  const char* const names[] = {"isslbd", "isslgg", "isslyh", "isslsg",
                               "isslss", "isslby", "isslyd", "isslax"};
  const char* const captions[] = {"百度", "谷歌", "雅虎", "搜狗", "搜搜", "必应", "有道", "Alexa"};
  for (int line = 0; line < 2; ++line) {
    const int top = 34 + line * 26;
    column->addSpacing(std::max(top - bottom, 0));
    DesignRow engines(column, {0, top});
    for (int i = line * 4; i < line * 4 + 4; ++i) {
      auto* box = new QCheckBox(u8(captions[i]), page);
      box->setObjectName(latin(names[i]));
      engines.add(box, QRect(20 + (i % 4) * 75, top, 70, 20));
      box->setChecked(true);
      engineBoxes[static_cast<std::size_t>(i)] = box;
    }
    engines.end();
    bottom = engines.bottom();
  }

  auto* Label6 = label(page, "Label6", "批量查询设置");
  setTextColor(Label6, kNavy);
  column->addSpacing(std::max(100 - bottom, 0));
  DesignRow batch(column, {0, 100});
  batch.add(Label6, QPoint(10, 100)).end();
  auto* Label7 = label(page, "Label7", "间隔时间");
  slBatSpeed = new QLineEdit(u8("200"), page);
  slBatSpeed->setObjectName(QStringLiteral("slBatSpeed"));
  // Typed characters only, as the key filter sees them; an input method would slip past it.
  slBatSpeed->setAttribute(Qt::WA_InputMethodEnabled, false);
  slBatSpeed->installEventFilter(this);
  // Pasted or dropped text keeps only what the key filter lets through.
  keepOnlyCharacters(slBatSpeed, [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
  });
  auto* Label8 = label(page, "Label8", "毫秒（1000毫秒=1秒）");
  column->addSpacing(std::max(124 - batch.bottom(), 0));
  DesignRow speed(column, {0, 124});
  speed.add(Label7, QPoint(20, 128))
      .add(slBatSpeed, QRect(78, 124, 80, 21))
      .add(Label8, QPoint(164, 128))
      .end();

  // The close prompt's "不再提醒" is undone here.
  isCloseAsk = new QCheckBox(u8("点击关闭按钮时询问（最小化到托盘或退出程序）"), page);
  isCloseAsk->setObjectName(QStringLiteral("isCloseAsk"));
  column->addSpacing(std::max(164 - speed.bottom(), 0));
  DesignRow(column, {0, 164}).add(isCloseAsk, QRect(10, 164, 330, 20)).end();
  isCloseAsk->setChecked(true);
  column->addStretch();
}

void TfrmConfig::buildKeywordsPage(QWidget* page) {
  // The groups, the domains and the keywords of the group, each with its links.
  const GroupPageParts parts{KeywordCatDe, KeywordCat, KeywordCatAdd, KeywordCatDel, KeywordCatEdt};
  buildGroupPage(page, kKeywordsPage, parts, [&](DesignRow& lists) {
    auto* Label10 = label(page, "Label10", "域名，一行一个");
    Keyword1 = memo(page, "Keyword1");
    KeywordReedName = groupLink(page, "KeywordReedName", "+读取设置域名");
    auto* Label9 = label(page, "Label9", "关键词，一行一个");
    Keyword2 = memo(page, "Keyword2");
    KeywordReedKey = groupLink(page, "KeywordReedKey", "+自动获取关键词");
    addListColumn(lists, Label10, Keyword1, QRect(112, 56, 110, 146), {{KeywordReedName, 112}});
    addListColumn(lists, Label9, Keyword2, QRect(230, 56, 110, 146), {{KeywordReedKey, 230}});
  });
  connectGroupPage(parts, &TfrmConfig::KeywordCatClick, &TfrmConfig::KeywordCatAddClick,
                   &TfrmConfig::KeywordCatDelClick, &TfrmConfig::KeywordCatEdtClick);
  connect(KeywordCatDe, &QComboBox::activated, this,
          [this](int index) { m_settings.keywords.setDefault(index); });
  connect(KeywordReedName, &LinkLabel::clicked, this, &TfrmConfig::KeywordReedNameClick);
  connect(KeywordReedKey, &LinkLabel::clicked, this, &TfrmConfig::cmdkwpwClick);
}

void TfrmConfig::connectGroupPage(const GroupPageParts& parts, void (TfrmConfig::*click)(),
                                  void (TfrmConfig::*add)(), void (TfrmConfig::*del)(),
                                  void (TfrmConfig::*edit)()) {
  connect(parts.list, &QListWidget::currentRowChanged, this, [this, click] {
    if (!m_syncing) (this->*click)();
  });
  connect(parts.add, &LinkLabel::clicked, this, add);
  connect(parts.del, &LinkLabel::clicked, this, del);
  connect(parts.edit, &LinkLabel::clicked, this, edit);
}

void TfrmConfig::buildAboutPage(QWidget* page) {
  QVBoxLayout* column = newColumn();
  page->setLayout(column);
  auto* icon = new QLabel(page);
  icon->setObjectName(QStringLiteral("AboutIcon"));

  auto* name = new QLabel(QStringLiteral("Veltor"), page);
  name->setObjectName(QStringLiteral("AboutName"));
  name->setFont(uiFont(QStringLiteral("Verdana"), 20, true));
  // The version as the title bar, the maker's pages and veltor-cli --version give it.
  auto* version = label(page, "AboutVersion", "");
  version->setText(u8("版本 v") + QString::fromStdString(AppVersion()));
  auto* copyright = label(page, "AboutCopyright", "Copyright © 2011 Veltor Studio");

  aboutLink1 = new LinkLabel(m_aboutLink1.caption, page);
  aboutLink1->setObjectName(QStringLiteral("aboutLink1"));
  aboutLink2 = new LinkLabel(m_aboutLink2.caption, page);
  aboutLink2->setObjectName(QStringLiteral("aboutLink2"));
  for (LinkLabel* link : {aboutLink1, aboutLink2}) setTextColor(link, kAboutLink);
  // Where Config.ini and the other files are read and written: not always beside the program.
  // A path longer than the page's width between its margins is shortened in its middle; the tip
  // holds it whole.
  auto* folder = label(page, "AboutFolder", "");
  const QString folderText =
      u8("程序文件夹：") + QString::fromStdString(m_ini.path().parent_path().string());
  folder->setToolTip(folderText);
  folder->setText(folder->fontMetrics().elidedText(folderText, Qt::ElideMiddle,
                                                   kAboutPageWidth - 2 * kAboutMargin));

  // The icon, and the name over the version beside it.
  column->addSpacing(24);
  DesignRow top(column, {0, 24});
  top.add(icon, QRect(24, 24, 48, 48));
  const QRect namePlace(QPoint(88, 24), name->sizeHint());
  const QRect versionPlace(QPoint(90, 56), version->sizeHint());
  QVBoxLayout* title = top.column(88, std::max(namePlace.right(), versionPlace.right()) + 1,
                                  versionPlace.bottom() + 1);
  DesignRow(title, {88, 24}).add(name, namePlace).end();
  title->addSpacing(std::max(56 - namePlace.bottom() - 1, 0));
  DesignRow(title, {88, 56}).add(version, versionPlace).end();
  title->addStretch();
  top.end();
  int bottom = top.bottom();
  for (const auto& [widget, at] : {std::pair<QWidget*, QPoint>{copyright, {24, 100}},
                                   {aboutLink1, {24, 130}},
                                   {aboutLink2, {24, 154}},
                                   {folder, {24, 184}}}) {
    column->addSpacing(std::max(at.y() - bottom, 0));
    DesignRow line(column, {0, at.y()});
    line.add(widget, at).end();
    bottom = line.bottom();
  }
  column->addStretch();
  connect(aboutLink1, &LinkLabel::clicked, this, &TfrmConfig::aboutLink1Click);
  connect(aboutLink2, &LinkLabel::clicked, this, &TfrmConfig::aboutLink2Click);
}

void TfrmConfig::buildNetworkPage(QWidget* page) {
  NetTabs = new QTabWidget(page);
  NetTabs->setObjectName(QStringLiteral("NetTabs"));
  QVBoxLayout* column = newColumn();
  page->setLayout(column);
  addDesigned(column, NetTabs, kPageSize, Qt::Horizontal | Qt::Vertical)->setFollowsLayout(true);

  auto* pacing = new QWidget;
  auto* pacingLayout = new QVBoxLayout(pacing);
  pacingLayout->setContentsMargins(2, 4, 2, 2);
  auto* pacingLabel = new QLabel(u8("访问各服务的速度（0 为不限）"));
  pacingLabel->setObjectName(QStringLiteral("LabelPacing"));
  setTextColor(pacingLabel, kNavy);
  pacingLayout->addWidget(pacingLabel);
  PacingTable = new QTableWidget;
  PacingTable->setObjectName(QStringLiteral("PacingTable"));
  pacingLayout->addWidget(PacingTable);
  NetTabs->addTab(pacing, u8("访问速度"));
  const QStringList headers = {u8("服务"), u8("同时"), u8("间隔毫秒"), u8("浮动%"), u8("每日上限")};
  PacingTable->setColumnCount(static_cast<int>(headers.size()));
  PacingTable->setHorizontalHeaderLabels(headers);
  PacingTable->verticalHeader()->setVisible(false);
  PacingTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < 5; ++column) PacingTable->setColumnWidth(column, 52);
  const std::vector<std::string> kinds = ServiceHosts::allKinds(m_hosts);
  PacingTable->setRowCount(static_cast<int>(kinds.size()));
  for (std::size_t row = 0; row < kinds.size(); ++row) {
    auto* name = new QTableWidgetItem(QString::fromStdString(kinds[row]));
    name->setFlags(Qt::ItemIsEnabled);
    PacingTable->setItem(static_cast<int>(row), 0, name);
    for (int column = 1; column < 5; ++column)
      PacingTable->setItem(static_cast<int>(row), column,
                           new QTableWidgetItem(QStringLiteral("0")));
  }

  auto* proxies = new QWidget;
  auto* proxyLayout = new QVBoxLayout(proxies);
  proxyLayout->setContentsMargins(2, 4, 2, 2);
  auto* listLabel = new QLabel(u8("代理，每行一个（密码不显示；改密码写成 用户名:密码@）"));
  listLabel->setObjectName(QStringLiteral("LabelProxyList"));
  setTextColor(listLabel, kNavy);
  proxyLayout->addWidget(listLabel);
  ProxyList = new QPlainTextEdit;
  ProxyList->setObjectName(QStringLiteral("ProxyList"));
  ProxyList->setLineWrapMode(QPlainTextEdit::NoWrap);
  ProxyList->setPlaceholderText(QStringLiteral("socks5://user:password@10.0.0.1:1080"));
  proxyLayout->addWidget(ProxyList);
  auto* form = new QFormLayout;
  ProxyUseBox = new QComboBox;
  ProxyUseBox->setObjectName(QStringLiteral("ProxyUseBox"));
  // In the order of ProxyUse.
  ProxyUseBox->addItems({u8("不使用"), u8("轮流使用"), u8("每个服务固定一个")});
  form->addRow(u8("使用方式"), ProxyUseBox);
  ProxyServices = new QLineEdit;
  ProxyServices->setObjectName(QStringLiteral("ProxyServices"));
  ProxyServices->setPlaceholderText(u8("留空为全部服务，如 BaiduSearch,GoogleSearch"));
  form->addRow(u8("适用服务"), ProxyServices);
  proxyLayout->addLayout(form);
  // Where the desktop has no secret store a proxy password goes scrambled into Config.ini, which
  // anyone with the file can undo: the page says so.
  ProxyPasswordNote = new QLabel;
  ProxyPasswordNote->setObjectName(QStringLiteral("ProxyPasswordNote"));
  ProxyPasswordNote->setWordWrap(true);
  if (const SecretStore::Reply store = m_secrets.availability();
      store.status == SecretStore::Status::Unavailable) {
    ProxyPasswordNote->setText(QString::fromStdString(store.reason) +
                               u8("：代理密码打乱后保存在 Config.ini 中（仅本人可读），并未加密"));
  } else {
    ProxyPasswordNote->hide();
  }
  proxyLayout->addWidget(ProxyPasswordNote);
  NetTabs->addTab(proxies, u8("代理"));

  ApiKeysTab = new ApiKeysPane(m_catalogue, m_apiKeys);
  ApiKeysTab->setObjectName(QStringLiteral("ApiKeysTab"));
  NetTabs->addTab(ApiKeysTab, u8("API 密钥"));

  StoreTab = new StorePane(m_ini.path().parent_path(), m_secrets);
  StoreTab->setObjectName(QStringLiteral("StoreTab"));
  NetTabs->addTab(StoreTab, u8("数据库"));
}

void TfrmConfig::showPacing() {
  m_pacingShown.clear();
  for (int row = 0; row < PacingTable->rowCount(); ++row) {
    const std::string kind = PacingTable->item(row, 0)->text().toStdString();
    const std::string value = m_ini.readString(kPacingSection, kind, "");
    m_pacingShown[kind] = value;
    const PaceRule rule = parsePaceRule(value).value_or(PaceRule{});
    const long long cells[] = {rule.atOnce, rule.interval.count(), rule.spreadPercent,
                               rule.dailyBudget};
    for (int column = 1; column < 5; ++column)
      PacingTable->item(row, column)->setText(QString::number(cells[column - 1]));
  }
}

std::optional<std::map<std::string, std::string>> TfrmConfig::pacingChanges() {
  std::map<std::string, std::string> changed;
  for (int row = 0; row < PacingTable->rowCount(); ++row) {
    const std::string kind = PacingTable->item(row, 0)->text().toStdString();
    std::string text;
    for (int column = 1; column < 5; ++column) {
      if (column > 1) text += ',';
      text += PacingTable->item(row, column)->text().trimmed().toStdString();
    }
    const std::optional<PaceRule> rule = parsePaceRule(text);
    if (!rule) {
      NetLinkClick();
      PacingTable->setCurrentCell(row, 1);
      m_prompter.message(this, bracketed("[", kind, "]的访问速度应为非负整数，浮动不大于 100。"),
                         title());
      return std::nullopt;
    }
    const std::string shown = m_pacingShown[kind];
    const std::optional<PaceRule> before = parsePaceRule(shown);
    // A row as it was shown keeps its text (a malformed one too); an unset row stays unset.
    if (before.value_or(PaceRule{}) == *rule) continue;
    changed[kind] = rule->paces() ? formatPaceRule(*rule) : std::string();
  }
  return changed;
}

bool TfrmConfig::savePacing(const std::map<std::string, std::string>& changed) {
  if (changed.empty()) return true;
  const WriteResult result = m_ini.update([&](IniFile::Editor& editor) {
    for (const auto& [kind, value] : changed) {
      if (value.empty())
        editor.deleteKey(kPacingSection, kind);
      else
        editor.writeString(kPacingSection, kind, value);
    }
  });
  if (result) {
    m_prompter.error(this, QString::fromStdString(result->message()),
                     QGuiApplication::applicationDisplayName());
    return false;
  }
  showPacing();
  return true;
}

void TfrmConfig::showProxies() {
  const ProxySettings settings = readProxySettings(m_ini.path(), m_hosts);
  QStringList lines;
  for (const ProxyAddress& proxy : settings.list) lines.append(toQString(proxy.shown()));
  QStringList services;
  for (const std::string& kind : settings.services) services.append(toQString(kind));
  m_proxyListShown = lines.join(QLatin1Char('\n'));
  m_proxyUseShown = static_cast<int>(settings.use);
  m_proxyServicesShown = services.join(QLatin1Char(','));
  ProxyList->setPlainText(m_proxyListShown);
  ProxyUseBox->setCurrentIndex(m_proxyUseShown);
  ProxyServices->setText(m_proxyServicesShown);
}

bool TfrmConfig::proxyChanges(std::optional<ProxySettings>* proxies) {
  proxies->reset();
  if (ProxyList->toPlainText().trimmed() == m_proxyListShown.trimmed() &&
      ProxyUseBox->currentIndex() == m_proxyUseShown &&
      ProxyServices->text().trimmed() == m_proxyServicesShown)
    return true;
  const auto refuse = [this](QWidget* field, const QString& text) {
    NetLinkClick();
    NetTabs->setCurrentIndex(1);
    field->setFocus();
    m_prompter.message(this, text, title());
    return false;
  };
  ProxySettings typed;
  typed.use = static_cast<ProxyUse>(ProxyUseBox->currentIndex());
  for (const std::string& line : memoLines(ProxyList)) {
    const std::string entry = fromQString(toQString(line).trimmed());
    if (entry.empty()) continue;
    std::string why;
    std::optional<ProxyAddress> address = parseProxyAddress(entry, &why);
    if (!address) {
      // The line itself is not repeated: it may hold a password.
      return refuse(ProxyList, u8("代理地址无效：") + QString::fromStdString(why));
    }
    if (std::find(typed.list.begin(), typed.list.end(), *address) == typed.list.end())
      typed.list.push_back(std::move(*address));
  }
  for (const QString& part : ProxyServices->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const std::string name = fromQString(part.trimmed());
    if (name.empty()) continue;
    const std::optional<std::string> kind = ServiceHosts::kindNamed(name, m_hosts);
    if (!kind) return refuse(ProxyServices, bracketed("[", name, "]不是 Services.ini 中的服务。"));
    if (std::find(typed.services.begin(), typed.services.end(), *kind) == typed.services.end())
      typed.services.push_back(*kind);
  }
  if (typed.use != ProxyUse::None && typed.list.empty())
    return refuse(ProxyList, u8("要使用代理，请至少填写一个代理地址。"));
  *proxies = std::move(typed);
  return true;
}

bool TfrmConfig::saveProxies(const std::optional<ProxySettings>& proxies) {
  if (!proxies) return true;
  ProxySettings typed = *proxies;
  // A line left as shown keeps the password stored for it.
  ProxySettings stored = readProxySettings(m_ini.path(), m_hosts);
  readProxyPasswords(stored, m_ini.path(), m_secrets);
  keepProxyPasswords(typed, stored);
  if (const WriteResult refused = saveProxySettings(m_ini.path().parent_path(), typed, m_secrets)) {
    m_prompter.error(this, QString::fromStdString(refused->message()),
                     QGuiApplication::applicationDisplayName());
    return false;
  }
  showProxies();
  return true;
}

void TfrmConfig::buildButtons() {
  auto* dialog = static_cast<QVBoxLayout*>(layout());
  addDesigned(dialog, band(this, palette::kFrameLine), {kClientWidth, 1}, Qt::Horizontal);
  QVBoxLayout* bottom =
      overBand(dialog, band(this, palette::kBandLight), {kClientWidth, 28}, Qt::Horizontal);
  NetLink = new LinkLabel(u8("网络"), this, false);
  NetLink->setObjectName(QStringLiteral("NetLink"));
  NetLink->setAlignment(Qt::AlignCenter);
  connect(NetLink, &LinkLabel::clicked, this, &TfrmConfig::NetLinkClick);
  cmdSave = new QPushButton(u8("确认"), this);
  cmdSave->setObjectName(QStringLiteral("cmdSave"));
  cmdSave->setDefault(true);
  cmdCancel = new QPushButton(u8("取消"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel->setAutoDefault(false);
  // The network link at the left, the buttons at the right.
  QHBoxLayout* row = addRow(bottom);
  row->addSpacing(15);
  addDesignedAt(row, NetLink, {48, 22}, 3);
  row->addStretch();
  addDesignedAt(row, cmdSave, {66, 22}, 3);
  row->addSpacing(8);
  addDesignedAt(row, cmdCancel, {66, 22}, 3);
  row->addSpacing(15);
  connect(cmdSave, &QPushButton::clicked, this, &TfrmConfig::cmdSaveClick);
  connect(cmdCancel, &QPushButton::clicked, this, &TfrmConfig::cmdCancelClick);
}

void TfrmConfig::openOn(ConfigPage page) {
  show();
  raise();
  activateWindow();
  switch (page) {
    case ConfigPage::Sites:
      break;
    case ConfigPage::SiteQuery:
      TopBtn2Click();
      break;
    case ConfigPage::Keywords:
      TopBtn3Click();
      break;
    case ConfigPage::About:
      TopBtnAboutClick();
      break;
    case ConfigPage::Network:
      NetLinkClick();
      break;
  }
}

void TfrmConfig::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TfrmConfig::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TfrmConfig::FormShow() {
  std::optional<DialogSettings> stored = DialogSettings::read(m_ini);
  if (!stored) {
    // No Config.ini: the lists show the form's own state; every other control keeps its own.
    m_settings.sites.loadDesign(gbk("默认"));
    m_settings.keywords.loadDesign(gbk("默认"));
    refreshGroupWidgets(m_settings.sites, DomainCat, DomainCatDe);
    refreshGroupWidgets(m_settings.keywords, KeywordCat, KeywordCatDe);
    return;
  }
  m_settings = std::move(*stored);
  refreshGroupWidgets(m_settings.sites, DomainCat, DomainCatDe);
  const int site = m_settings.sites.current();
  showSiteValue(site >= 0 ? m_settings.sites.value(static_cast<std::size_t>(site)) : std::string());
  refreshGroupWidgets(m_settings.keywords, KeywordCat, KeywordCatDe);
  const int keyword = m_settings.keywords.current();
  showKeywordValue(keyword >= 0 ? m_settings.keywords.value(static_cast<std::size_t>(keyword))
                                : std::string());
  for (std::size_t i = 0; i < engineBoxes.size(); ++i)
    engineBoxes[i]->setChecked(m_settings.engines[i]);
  slBatSpeed->setText(toQString(m_settings.batchSpeed));
  isCloseAsk->setChecked(m_settings.closeModeRem == 0);
  showPacing();
  showProxies();
}

void TfrmConfig::FormClose() {
  TopBtn1Click();
  m_settings.sites.clear();
  m_settings.keywords.clear();
  cancelKeywordFetch();
}

void TfrmConfig::refreshGroupWidgets(const GroupList& groups, QListWidget* list,
                                     QComboBox* defaults) {
  m_syncing = true;
  list->clear();
  defaults->clear();
  for (const auto& group : groups.groups()) {
    list->addItem(toQString(group.first));
    defaults->addItem(toQString(group.first));
  }
  list->setCurrentRow(groups.current());
  defaults->setCurrentIndex(groups.defaultIndex());
  m_syncing = false;
}

std::string TfrmConfig::shownSiteValue() const { return joinCommaText(memoLines(DomainList)); }

std::string TfrmConfig::shownKeywordValue() const {
  return keywordGroupValue(memoLines(Keyword1), memoLines(Keyword2));
}

void TfrmConfig::showSiteValue(const std::string& value) {
  setMemoLines(DomainList, splitCommaText(value));
}

void TfrmConfig::showKeywordValue(const std::string& value) {
  std::vector<std::string> domains;
  std::vector<std::string> keywords;
  splitKeywordGroup(value, domains, keywords);
  setMemoLines(Keyword1, domains);
  setMemoLines(Keyword2, keywords);
}

void TfrmConfig::switchTab(int index) {
  for (QLabel* tab : topButtons) {
    setBackground(tab, palette::kFrameLine);
    setTextColor(tab, kTabText);
  }
  if (static_cast<std::size_t>(index) < topButtons.size()) {
    setBackground(topButtons[static_cast<std::size_t>(index)], kTabActive);
    setTextColor(topButtons[static_cast<std::size_t>(index)], kWhite);
  }
  pages->setCurrentIndex(index);
}

void TfrmConfig::TopBtn1Click() { switchTab(0); }
void TfrmConfig::TopBtn2Click() { switchTab(1); }
void TfrmConfig::TopBtn3Click() { switchTab(2); }
void TfrmConfig::TopBtnAboutClick() { switchTab(3); }
void TfrmConfig::NetLinkClick() { switchTab(4); }

void TfrmConfig::DomainCatClick() {
  const std::string value = m_settings.sites.select(DomainCat->currentRow(), shownSiteValue());
  showSiteValue(value);
}

void TfrmConfig::DomainCatDeSelect(int index) {
  m_settings.sites.setDefault(index);
  m_syncing = true;
  DomainCat->setCurrentRow(index);
  m_syncing = false;
  DomainCatClick();
}

void TfrmConfig::DomainCatAddClick() { addGroup(sitePage()); }
void TfrmConfig::DomainCatEdtClick() { renameGroup(sitePage()); }
void TfrmConfig::DomainCatDelClick() { deleteGroup(sitePage()); }

void TfrmConfig::KeywordCatClick() {
  const std::string value =
      m_settings.keywords.select(KeywordCat->currentRow(), shownKeywordValue());
  showKeywordValue(value);
}

void TfrmConfig::KeywordCatAddClick() { addGroup(keywordPage()); }
void TfrmConfig::KeywordCatEdtClick() { renameGroup(keywordPage()); }
void TfrmConfig::KeywordCatDelClick() { deleteGroup(keywordPage()); }

TfrmConfig::GroupPage TfrmConfig::sitePage() {
  return {m_settings.sites,
          DomainCat,
          DomainCatDe,
          "添加网站分组",
          "编辑网站分组",
          "您正在删除网站分组[",
          [this] { return shownSiteValue(); },
          [this](const std::string& value) { showSiteValue(value); }};
}

TfrmConfig::GroupPage TfrmConfig::keywordPage() {
  return {m_settings.keywords,
          KeywordCat,
          KeywordCatDe,
          "添加关键词分组",
          "编辑关键词分组",
          "您正在删除关键词分组[",
          [this] { return shownKeywordValue(); },
          [this](const std::string& value) { showKeywordValue(value); }};
}

// Site groups and keyword groups are edited the same way; only their lists and texts differ.
void TfrmConfig::addGroup(const GroupPage& page) {
  const QString name = m_prompter.input(this, u8(page.addTitle), u8("请输入分组名称"), QString());
  const std::string narrowName = fromQString(name);
  switch (page.groups.add(narrowName, page.shown())) {
    case GroupList::Outcome::Unchanged:
      return;
    case GroupList::Outcome::Exists:
      m_prompter.message(this, bracketed("分组[", narrowName, "]已存在！"), title());
      return;
    case GroupList::Outcome::Done:
      break;
  }
  refreshGroupWidgets(page.groups, page.list, page.defaults);
  page.show(std::string());
}

void TfrmConfig::renameGroup(const GroupPage& page) {
  const int current = page.groups.current();
  // Without a selected group (a stored default that names none) there is nothing to rename.
  if (current < 0) return;
  const QString name =
      m_prompter.input(this, u8(page.editTitle), u8("请输入分组新名称"),
                       toQString(page.groups.name(static_cast<std::size_t>(current))));
  const std::string narrowName = fromQString(name);
  switch (page.groups.rename(narrowName)) {
    case GroupList::Outcome::Unchanged:
      return;
    case GroupList::Outcome::Exists:
      m_prompter.message(this, bracketed("分组[", narrowName, "]已存在！"), title());
      return;
    case GroupList::Outcome::Done:
      break;
  }
  refreshGroupWidgets(page.groups, page.list, page.defaults);
}

void TfrmConfig::deleteGroup(const GroupPage& page) {
  if (page.groups.size() == 1) {
    m_prompter.message(this, u8("该分组是唯一的分组，不能删除！"), title());
    return;
  }
  const int current = page.groups.current();
  if (current < 0) return;
  const std::string name = page.groups.name(static_cast<std::size_t>(current));
  if (!m_prompter.confirm(this, bracketed(page.deletePrompt, name, "]，确认？"), title())) return;
  page.groups.removeCurrent();
  refreshGroupWidgets(page.groups, page.list, page.defaults);
  page.show(page.groups.value(static_cast<std::size_t>(page.groups.current())));
}

void TfrmConfig::KeywordReedNameClick() { setMemoLines(Keyword1, memoLines(DomainList)); }

void TfrmConfig::cmdkwpwClick() {
  // One fetch at a time; its result fills the box the user is looking at.
  if (m_fetching) return;
  const std::vector<std::string> domains = memoLines(Keyword1);
  const QString offered =
      QStringLiteral("http://") + (domains.empty() ? QString() : toQString(domains.front()));
  const QString answer =
      m_prompter.input(this, u8("自动获取网站关键词"), u8("请输入网站域名"), offered);
  const std::optional<std::string> address = keywordPageAddress(fromQString(answer));
  if (!address) return;

  m_fetchCancel = std::make_shared<std::atomic<bool>>(false);
  m_fetching = true;
  const unsigned session = m_session;
  m_fetchWorkers.spawn([this, session, url = *address, cancel = m_fetchCancel] {
    const PageFetcher fetcher(m_http, cancel.get());
    std::optional<std::vector<std::string>> keywords = MetaKeywords(fetcher.FetchPageAuto(url));
    m_mailbox.post([this, session, keywords] { keywordFetchDone(session, keywords); });
  });
}

void TfrmConfig::keywordFetchDone(unsigned session,
                                  const std::optional<std::vector<std::string>>& keywords) {
  // The dialog was closed since the fetch began: its boxes belong to another showing.
  if (session != m_session) return;
  m_fetching = false;
  if (!keywords) {
    m_prompter.message(messageOwner(), u8("自动获取失败！目标网站可能没有设置关键词"), title());
    return;
  }
  setMemoLines(Keyword2, *keywords);
}

void TfrmConfig::cancelKeywordFetch() {
  ++m_session;
  if (!m_fetching) return;
  if (m_fetchCancel) m_fetchCancel->store(true);
  m_fetching = false;
}

QWidget* TfrmConfig::messageOwner() { return parentWidget() ? parentWidget() : this; }

bool TfrmConfig::slBatSpeedKeyPress(const QKeyEvent& event) const {
  // Keys that type nothing (arrows, Delete) are no characters; Enter, Tab and Escape belong to
  // the dialog (default button, focus, close); shortcuts (select all, copy, paste, cut, undo)
  // edit the field as anywhere else.
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return true;
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
      return true;
    default:
      break;
  }
  const QString text = event.text();
  if (text.isEmpty()) return true;
  if (text.size() != 1) return false;
  const QChar c = text.front();
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
         c == QLatin1Char('\b');
}

bool TfrmConfig::eventFilter(QObject* watched, QEvent* event) {
  if (watched == slBatSpeed && event->type() == QEvent::KeyPress)
    return !slBatSpeedKeyPress(*static_cast<QKeyEvent*>(event));
  return QDialog::eventFilter(watched, event);
}

void TfrmConfig::cmdSaveClick() {
  for (std::size_t i = 0; i < engineBoxes.size(); ++i)
    m_settings.engines[i] = engineBoxes[i]->isChecked();
  if (!m_settings.anyEngine()) {
    m_prompter.message(this, u8("[搜索引擎收录查询]至少选择一项！"), title());
    TopBtn2Click();
    return;
  }
  // Every page is checked before anything is written, so a refused page leaves the file as it was.
  const std::optional<std::map<std::string, std::string>> pacing = pacingChanges();
  if (!pacing) return;
  std::optional<ProxySettings> proxies;
  if (!proxyChanges(&proxies)) return;
  if (slBatSpeed->text().isEmpty()) slBatSpeed->setText(QStringLiteral("200"));
  DomainCatClick();
  KeywordCatClick();
  m_settings.batchSpeed = fromQString(slBatSpeed->text());
  if (isCloseAsk->isChecked() != (m_settings.closeModeRem == 0))
    m_settings.closeModeRem = isCloseAsk->isChecked() ? 0 : 1;
  if (const std::optional<WriteRefused> refused = m_settings.save(m_ini)) {
    m_prompter.error(this, QString::fromStdString(refused->message()),
                     QGuiApplication::applicationDisplayName());
    return;
  }
  if (!savePacing(*pacing)) return;
  if (!saveProxies(proxies)) return;
  close();
  if (m_loadSettings) m_loadSettings();
}

void TfrmConfig::cmdCancelClick() {
  DomainCatClick();
  close();
}

void TfrmConfig::aboutLink1Click() { m_ui.openUrl(m_aboutLink1.address); }

void TfrmConfig::aboutLink2Click() { m_ui.openUrl(m_aboutLink2.address); }

}  // namespace veltor
