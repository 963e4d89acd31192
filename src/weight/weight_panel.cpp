/*
 * Builds the weight query's panel: a domain list, three service check boxes and a start button
 * beside a table that shows the grid a BaiduWeight worker fills. Each check box writes its state
 * straight into the BaiduWeight through setEnabled, and the button passes the typed lines to
 * start. A LiveLink watches the worker's grid and calls applyGrid, which refreshes the
 * ResultTableModel and hides row 0, because that row holds the headings that WeightHeaderView
 * paints above the rows. cellLook serves both the header view and the grid look, so the heading
 * and the body agree on which columns are banded.
 */
#include "weight/weight_panel.h"

#include "core/text_list.h"
#include "platform/charset.h"
#include "shell/design_layout.h"
#include "shell/grid_look.h"
#include "shell/live.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"
#include "weight/baidu_weight.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace veltor {
namespace {

// Row height and default column width in pixels, handed to setUpGridView; buildGrid then sets each
// column listed in BaiduWeight::columnWidths() to its own width.
constexpr int kRowHeight = 23;
constexpr int kDefaultWidth = 78;
// Colours in the 0x00BBGGRR form that bgrColor and the style helpers take: the tab pair colours
// Label12, and the band pair colours the banded columns.
constexpr std::uint32_t kTabBackground = 14207677;
constexpr std::uint32_t kTabText = 6639674;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBandBackground = 15400959;
constexpr std::uint32_t kBandText = 4276545;
constexpr std::uint32_t kBlack = 0;

// "host[:port]" of a base address.
std::string_view hostOf(std::string_view base) {
  const auto scheme = base.find("://");
  return scheme == std::string_view::npos ? base : base.substr(scheme + 3);
}

// Also true for an empty host; checkBoxCaption uses it to keep a dotted numeric address whole
// instead of cutting it to two labels.
bool isNumericHost(std::string_view host) {
  for (const char c : host)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

// A column counts as banded when cellLook gives a body cell of it a background other than white,
// so the band columns are decided in one place.
GridLook weightLook() {
  GridLook look;
  look.variant = GridLook::Variant::Banded;
  look.headerRows = 1;
  look.bandedColumn = [](int column) {
    return WeightPanel::cellLook(1, column, kWhite, grid_colors::kText).background != kWhite;
  };
  look.shortRightLine = true;
  return look;
}

// The heading row stays in view above the rows, painted as the grid paints its heading cells.
class WeightHeaderView final : public QHeaderView {
 public:
  explicit WeightHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
  Q_DISABLE_COPY_MOVE(WeightHeaderView)

 protected:
  // The face is one pixel smaller than the section, so the grid-line colour drawn on the right and
  // bottom edges stays visible; the text is clipped to the face and inset 3 px from the left and 5
  // px from the top.
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    if (!model()) return;
    const WeightCellLook look = WeightPanel::cellLook(0, logicalIndex, kWhite, grid_colors::kText);
    painter->save();
    const QRect face(rect.left(), rect.top(), rect.width() - 1, rect.height() - 1);
    painter->fillRect(face, bgrColor(look.background));
    painter->setPen(QPen(bgrColor(grid_colors::kLine), 1));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom() - 1);
    painter->setPen(bgrColor(look.text));
    painter->setClipRect(face);
    painter->drawText(face.adjusted(3, 5, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      model()->headerData(logicalIndex, Qt::Horizontal).toString());
    painter->restore();
  }
};

}  // namespace

std::string WeightPanel::checkBoxCaption(WeightService service, std::string_view base) {
  std::string_view host = hostOf(base);
  const bool plainName = host.find(':') == std::string_view::npos && !isNumericHost(host);
  if (plainName) {
    const auto last = host.rfind('.');
    if (last != std::string_view::npos && last > 0) {
      const auto before = host.rfind('.', last - 1);
      if (before != std::string_view::npos) host.remove_prefix(before + 1);
    }
  }
  // Indexed by the service's numeric value, so the order of this table and the order of
  // WeightService are tied together; the name is converted with gbk before the host is appended.
  static const char* const kNames[] = {"爱站", "Chinaz", "51La"};
  return gbk(kNames[static_cast<std::size_t>(service)]) + "(" + std::string(host) + ")";
}

// Columns WeightAizhan and Weight51La take the band pair in every row; only row 0 changes, and
// only its text, which becomes black. cellLook(5, WeightAizhan, white, t) gives the band colours,
// while cellLook(0, WeightAizhan, …) gives the band background with black text.
WeightCellLook WeightPanel::cellLook(int row, int column, std::uint32_t normalBackground,
                                     std::uint32_t normalText) {
  const bool banded = column == WeightAizhan || column == Weight51La;
  WeightCellLook look{banded ? kBandBackground : normalBackground, banded ? kBandText : normalText};
  if (row == 0) look.text = kBlack;
  return look;
}

WeightPanel::WeightPanel(BaiduWeight& weight, const std::array<std::string, 3>& bases,
                         QWidget* parent)
    : QWidget(parent), m_weight(weight) {
  setObjectName(QStringLiteral("KPanel13"));
  resize(659, 337);
  // This panel keeps the system's face colour.
  setAutoFillBackground(true);
  QPalette face = palette();
  face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
  setPalette(face);
  // The domain list and the grid side by side; the service switches and the button below.
  auto* layout = new QVBoxLayout(this);
  makeTight(layout);
  layout->addSpacing(12);
  QHBoxLayout* lists = addRow(layout);
  lists->addSpacing(12);
  QVBoxLayout* domains = addColumn(lists);
  lists->addSpacing(8);
  layout->addSpacing(8);
  QHBoxLayout* bottom = addRow(layout);
  bottom->addSpacing(12);
  layout->addSpacing(9);

  Label12 = new QLabel(u8("查询域名"), this);
  Label12->setObjectName(QStringLiteral("Label12"));
  addDesigned(domains, Label12, {180, 22});
  Label12->setAlignment(Qt::AlignCenter);
  setBackground(Label12, kTabBackground);
  setTextColor(Label12, kTabText);

  in_bdqz = new QPlainTextEdit(this);
  in_bdqz->setObjectName(QStringLiteral("in_bdqz"));
  addDesigned(domains, in_bdqz, {180, 258}, Qt::Vertical);
  in_bdqz->setFrameShape(QFrame::NoFrame);
  in_bdqz->setLineWrapMode(QPlainTextEdit::NoWrap);
  in_bdqz->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  const WeightService services[] = {WeightService::Aizhan, WeightService::Chinaz,
                                    WeightService::La51};
  // These are addresses of the member pointers, so the loop can store each new box in isbdqzaz,
  // isbdqzcz or isbdqz51, in the same order as services and bases.
  QCheckBox** boxes[] = {&isbdqzaz, &isbdqzcz, &isbdqz51};
  const char* names[] = {"isbdqzaz", "isbdqzcz", "isbdqz51"};
  for (std::size_t i = 0; i < 3; ++i) {
    const WeightService service = services[i];
    auto* box = new QCheckBox(toQString(checkBoxCaption(service, bases[i])), this);
    box->setObjectName(QString::fromLatin1(names[i]));
    if (i > 0) bottom->addSpacing(4);
    addDesigned(bottom, box, {176, 24});
    // The box starts from the switch the BaiduWeight holds now; the panel keeps no copy of its
    // own.
    box->setChecked(m_weight.enabled(service));
    // The worker reads the switches anew for every line.
    connect(box, &QCheckBox::toggled, this,
            [this, service](bool on) { m_weight.setEnabled(service, on); });
    *boxes[i] = box;
  }

  cmdbdqz = new QPushButton(u8("查 询"), this);
  cmdbdqz->setObjectName(QStringLiteral("cmdbdqz"));
  // The stretch pushes the button to the right edge, past the three boxes.
  bottom->addStretch();
  addDesigned(bottom, cmdbdqz, {80, 28});
  bottom->addSpacing(12);
  cmdbdqz->setDefault(true);
  connect(cmdbdqz, &QPushButton::clicked, this, &WeightPanel::cmdbdqzClick);

  // The grid must exist before the link is attached, because applyGrid dereferences m_model and
  // bdqzGrid; the direct call then shows whatever the grid already holds.
  buildGrid(lists);
  m_gridLink = new LiveLink(this);
  m_gridLink->attach(m_weight.grid(), [this] { applyGrid(); });
  applyGrid();
}

void WeightPanel::buildGrid(QHBoxLayout* lists) {
  bdqzGridB = new QFrame(this);
  bdqzGridB->setObjectName(QStringLiteral("bdqzGridB"));
  bdqzGridB->setStyleSheet(QStringLiteral("QFrame#bdqzGridB { border: 1px solid %1; }")
                               .arg(bgrColor(grid_colors::kLine).name()));

  bdqzGrid = new QTableView(this);
  bdqzGrid->setObjectName(QStringLiteral("bdqzGrid"));
  lists->addLayout(framed(bdqzGridB, bdqzGrid, {445, 278}, Qt::Horizontal | Qt::Vertical));
  lists->addSpacing(12);
  setUpGridView(bdqzGrid, new WeightHeaderView(bdqzGrid),
                {.rowHeight = kRowHeight, .columnWidth = kDefaultWidth}, weightLook());

  // The model reads the BaiduWeight's grid directly and is parented to the table view.
  m_model = new ResultTableModel(m_weight.grid(), bdqzGrid);
  bdqzGrid->setModel(m_model);
  const std::vector<int>& widths = BaiduWeight::columnWidths();
  for (std::size_t column = 0; column < widths.size(); ++column)
    bdqzGrid->setColumnWidth(static_cast<int>(column), widths[column]);
}

void WeightPanel::flush() { m_gridLink->flush(); }

// Only after a successful start is the link flushed, so what the start wrote shows at once instead
// of waiting for the coalescing timer.
void WeightPanel::cmdbdqzClick() {
  // A click while a query runs is ignored: the grid is never written by two runs.
  if (m_weight.start({textLines(fromQString(in_bdqz->toPlainText()))})) flush();
}

// Row 0 is hidden again on every apply; when the grid has no rows yet, the guard skips the hiding.
void WeightPanel::applyGrid() {
  m_model->refresh();
  // Row 0 is the heading, shown by the header above the rows.
  if (m_model->rowCount() > 0) bdqzGrid->setRowHidden(0, true);
}

}  // namespace veltor
