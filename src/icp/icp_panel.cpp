/*
 * Lays out the KPanel9 view and keeps it in step with one IcpQuery. Clicks and edits write the
 * query's lines, options and code, and two LiveLink bindings read back what the query's workers
 * publish. Named value changes (icpMemo, icpVCode, icpCodeBox, icpimg, icpGridRow) are applied in
 * applyValues, and run-state changes set the start button's caption in applyRunState. The
 * picture-code box shares one grid-layout cell with the table and is raised over it. Event filters
 * on the memo and the code field provide the placeholder, Ctrl+Enter, the switch of Enter's
 * default button and the key filtering.
 */
#include "icp/icp_panel.h"

#include "core/text_list.h"
#include "core/ui_bridge.h"
#include "icp/icp_query.h"
#include "platform/charset.h"
#include "platform/desktop.h"
#include "shell/design_layout.h"
#include "shell/grid_copy.h"
#include "shell/grid_look.h"
#include "shell/grid_window.h"
#include "shell/live.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace veltor {
namespace {

// The start button's caption in each run state.
// A stop gives the start caption back at once.
QString captionOf(RunState state) { return runCaption(state, {"查 询", "停 止", "查 询"}); }

// Text colours handed to setTextColor; kWhite is the picture label's background.
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kNormalText = 0x000000;
constexpr std::uint32_t kLinkColour = 0x800000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr int kRowHeight = 18;
// The exported width is every column but the last one, the hidden identifier column; with the nine
// captions of IcpQuery::header that is eight.
constexpr int kExportedColumns = kIcpColumns - 1;

// The memo's lines as QPlainTextEdit holds them: one paragraph per line.
QString memoText(const std::string& narrowText) {
  QString text = toQString(narrowText);
  // publishMemo joins the lines with CR LF; folding each pair to LF leaves exactly one line break
  // per line in the edit.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

GridLook icpLook() {
  GridLook look;
  // The one rule of this grid: the no-record text in red, on a selected row too.
  look.finalRule = [](const QModelIndex& index, const CellState&, CellColors& colors) {
    // cellColor gives a colour only for the exact no-record text; any other cell keeps the colours
    // the look already gave it.
    const auto colour = IcpQuery::cellColor(fromQString(index.data().toString()));
    if (colour) colors.text = *colour;
  };
  return look;
}

}  // namespace

IcpPanel::IcpPanel(IcpQuery& query, UiBridge& ui, QWidget* parent)
    : QWidget(parent), m_query(query), m_ui(ui) {
  setObjectName(QStringLiteral("KPanel9"));
  resize(659, 337);
  setBackground(this, palette::kWindow);
  auto* layout = new QVBoxLayout(this);
  makeTight(layout);
  buildControls(layout);
  buildGrid();
  buildCodeBox();

  // The values and the grid share one link, so one flush of m_valueLink applies pending memo, box,
  // picture and grid changes together; the state has its own link so the values can be flushed
  // alone.
  m_valueLink = new LiveLink(this);
  m_valueLink->attach(m_query.values(), [this] { applyValues(); });
  m_valueLink->attach(m_query.grid(), [this] { m_model->refresh(); });
  m_stateLink = new LiveLink(this);
  m_stateLink->attach(
      m_query.state(), [this] { applyRunState(); }, 0);
  // Sets the caption from the state the query already has, before any change arrives.
  applyRunState();
}

void IcpPanel::buildControls(QVBoxLayout* layout) {
  Label21 = new QLabel(u8("结果数据来自官方，支持根据域名或备案号批量查询，实时高效。在第一次查询前"
                          "需要输入一次验证码。域名不带http://www。查询的内容也不会被公开。"),
                       this);
  Label21->setObjectName(QStringLiteral("Label21"));
  Label21->setFont(pixelFont(QStringLiteral("Tahoma"), 12));
  Label21->setWordWrap(true);
  Label21->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextColor(Label21, kGrey);
  layout->addSpacing(4);
  addMarginedRow(layout, Label21, {635, 34}, Qt::Horizontal);

  // The query on the left, the grid (with the picture code's box over it) on the right.
  layout->addSpacing(2);
  QHBoxLayout* body = addRow(layout);
  body->addSpacing(12);
  QVBoxLayout* left = addColumn(body);
  body->addSpacing(8);
  // A bare QGridLayout with no margins or spacing, so buildCodeBox can put a second layout into
  // the same cell 0,0 over the grid.
  m_gridArea = new QGridLayout;
  m_gridArea->setContentsMargins(0, 0, 0, 0);
  m_gridArea->setSpacing(0);
  body->addLayout(m_gridArea, 1);
  body->addSpacing(12);
  layout->addSpacing(7);

  icpVisitNet = new LinkLabel(u8(">>访问官方备案查询网站"), this);
  icpVisitNet->setObjectName(QStringLiteral("icpVisitNet"));
  addDesigned(left, icpVisitNet, {212, 18});
  setTextColor(icpVisitNet, kLinkColour);
  connect(icpVisitNet, &LinkLabel::clicked, this, &IcpPanel::icpVisitNetClick);

  icpMemo = new QPlainTextEdit(this);
  icpMemo->setObjectName(QStringLiteral("icpMemo"));
  left->addSpacing(2);
  addDesigned(left, icpMemo, {212, 160});
  icpMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  icpMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  icpMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The panel's eventFilter gives the memo its placeholder on focus changes and turns Ctrl+Enter
  // into a start.
  icpMemo->installEventFilter(this);
  // The memo starts with the placeholder, so m_placeholder is true until it first gets focus.
  showPlaceholder();

  Label24 = new QLabel(u8("提示：你也可以按快捷键Ctrl + Enter开始查询。"), this);
  Label24->setObjectName(QStringLiteral("Label24"));
  left->addSpacing(2);
  addDesigned(left, Label24, {212, 32});
  left->addSpacing(4);
  QHBoxLayout* actions = addRow(left);
  QVBoxLayout* checks = addColumn(actions);
  actions->addSpacing(4);
  QVBoxLayout* buttons = addColumn(actions);
  actions->addStretch();
  Label24->setFont(pixelFont(QStringLiteral("Tahoma"), 12));
  Label24->setWordWrap(true);
  setTextColor(Label24, kGrey);

  // Adds one check box under the previous one, with 4 pixels between boxes and none above the
  // first.
  auto check = [this, checks](QCheckBox*& member, const char* name, const char* caption) {
    member = new QCheckBox(u8(caption), this);
    member->setObjectName(QString::fromLatin1(name));
    if (!checks->isEmpty()) checks->addSpacing(4);
    addDesigned(checks, member, {136, 20});
  };
  check(icpLine1, "icpLine1", "启用备用通道");
  check(isicpLic, "isicpLic", "我输入的是备案号");
  check(isicpEptED, "isicpEptED", "只导出已备案的结果");
  checks->addStretch();
  connect(icpLine1, &QCheckBox::clicked, this, &IcpPanel::icpLine1Click);
  // The license flag follows every toggle; toggled fires only on changes, so the next line copies
  // the box's initial state once.
  connect(isicpLic, &QCheckBox::toggled, this, [this](bool on) { m_query.setLicense(on); });
  m_query.setLicense(isicpLic->isChecked());

  cmdicp = new QPushButton(captionOf(RunState::Idle), this);
  cmdicp->setObjectName(QStringLiteral("cmdicp"));
  buttons->addSpacing(2);
  addDesigned(buttons, cmdicp, {72, 26});
  // cmdicp holds Enter until the code box takes it; makeDefault moves the flag between cmdicp and
  // cmdicp2.
  cmdicp->setDefault(true);
  connect(cmdicp, &QPushButton::clicked, this, &IcpPanel::cmdicpClick);

  cmdicpEpt = new QPushButton(u8("导 出"), this);
  cmdicpEpt->setObjectName(QStringLiteral("cmdicpEpt"));
  buttons->addSpacing(16);
  addDesigned(buttons, cmdicpEpt, {72, 26});
  buttons->addStretch();
  left->addStretch();
  connect(cmdicpEpt, &QPushButton::clicked, this, &IcpPanel::cmdicpEptClick);
}

void IcpPanel::buildGrid() {
  icpGridB = new QFrame(this);
  icpGridB->setObjectName(QStringLiteral("icpGridB"));
  icpGridB->setStyleSheet(QStringLiteral("QFrame#icpGridB { border: 1px solid %1; }")
                              .arg(bgrColor(palette::kFrameLine).name()));

  // The grid beside its frame, not in it: inside, the frame's style sheet would draw its bars.
  icpGrid = new QTableView(this);
  icpGrid->setObjectName(QStringLiteral("icpGrid"));
  m_gridArea->addLayout(framed(icpGridB, icpGrid, {413, 288}, Qt::Horizontal | Qt::Vertical), 0, 0);
  // Row height and the look are set before the model is attached below.
  setUpGridView(icpGrid, new GridHeaderView(icpGrid), {.rowHeight = kRowHeight}, icpLook());

  m_model = new ResultTableModel(m_query.grid(), icpGrid);
  icpGrid->setModel(m_model);
  // m_widths starts from the query's widths and later holds the widths the user dragged, which
  // restoreGridShape applies again.
  for (const int width : IcpQuery::columnWidths()) m_widths.append(width);
  restoreGridShape();
  // A new run empties the grid, which resets the view: the widths the user set stay.
  connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    // Read while the view still has the old columns, just before the reset; restoreGridShape
    // writes them back on modelReset.
    for (int column = 0; column < m_widths.size(); ++column)
      m_widths[column] = icpGrid->columnWidth(column);
  });
  connect(m_model, &QAbstractItemModel::modelReset, this, &IcpPanel::restoreGridShape);
  connect(icpGrid, &QTableView::clicked, this, &IcpPanel::icpGridClick);
}

// Row 0 shows in the header; the identifier column is never shown.
void IcpPanel::restoreGridShape() {
  // The RecordId column gets no width and is hidden instead; its listed width is 0.
  for (int column = 0; column < m_widths.size() && column < kIcpColumns; ++column) {
    if (column == IcpColumn::RecordId) continue;
    icpGrid->setColumnWidth(column, m_widths[column]);
  }
  icpGrid->setColumnHidden(IcpColumn::RecordId, true);
  // Row 0 is hidden only when the model has rows; an empty model has no row 0.
  if (m_model->rowCount() > 0) icpGrid->setRowHidden(0, true);
}

void IcpPanel::buildCodeBox() {
  icpCodeBox = new QFrame(this);
  icpCodeBox->setObjectName(QStringLiteral("icpCodeBox"));
  // The box floats over the grid at its place of the design.
  QVBoxLayout* over = newColumn();
  // Same cell as the grid; the spacings of 60 and 98 place the box inside that cell.
  m_gridArea->addLayout(over, 0, 0);
  over->addSpacing(60);
  QHBoxLayout* overRow = addRow(over);
  over->addStretch();
  overRow->addSpacing(98);
  addDesigned(overRow, icpCodeBox, {220, 140});
  overRow->addStretch();
  auto* box = new QVBoxLayout(icpCodeBox);
  makeTight(box);
  icpCodeBox->setStyleSheet(QStringLiteral("QFrame#icpCodeBox { border: 1px solid %1; }")
                                .arg(bgrColor(palette::kFrameLine).name()));
  setBackground(icpCodeBox, palette::kBandLight);

  Label22 = new QLabel(u8("请输入算式结果"), icpCodeBox);
  Label22->setObjectName(QStringLiteral("Label22"));
  box->addSpacing(8);
  QHBoxLayout* top = addRow(box);
  top->addSpacing(12);
  addDesigned(top, Label22, {120, 20});

  icpImgRe = new LinkLabel(u8("换一张"), icpCodeBox);
  icpImgRe->setObjectName(QStringLiteral("icpImgRe"));
  top->addSpacing(28);
  addDesigned(top, icpImgRe, {50, 20});
  top->addStretch();
  setTextColor(icpImgRe, kLinkColour);
  connect(icpImgRe, &LinkLabel::clicked, this, &IcpPanel::icpImgReClick);

  icpimg = new QLabel(icpCodeBox);
  icpimg->setObjectName(QStringLiteral("icpimg"));
  box->addSpacing(4);
  QHBoxLayout* picture = addRow(box);
  picture->addSpacing(42);
  addDesigned(picture, icpimg, {136, 53});
  picture->addStretch();
  icpimg->setAlignment(Qt::AlignCenter);
  icpimg->setWordWrap(true);
  setBackground(icpimg, kWhite);

  icpVCode = new QLineEdit(icpCodeBox);
  icpVCode->setObjectName(QStringLiteral("icpVCode"));
  box->addSpacing(11);
  QHBoxLayout* answer = addRow(box);
  box->addStretch();
  answer->addSpacing(12);
  addDesigned(answer, icpVCode, {110, 26});
  // Pasted text obeys the same rule as typed keys.
  keepOnlyCharacters(
      icpVCode, [](QChar c) { return c.unicode() != 8 && IcpQuery::acceptsCodeKey(c.unicode()); });
  // The filter moves Enter to cmdicp2 when the field takes focus and refuses typed keys outside
  // the code's characters.
  icpVCode->installEventFilter(this);
  // Every edit goes to the query, where setCode drops again any byte that acceptsCodeKey refuses.
  connect(icpVCode, &QLineEdit::textChanged, this,
          [this](const QString& text) { m_query.setCode(fromQString(text)); });

  cmdicp2 = new QPushButton(u8("确认无误"), icpCodeBox);
  cmdicp2->setObjectName(QStringLiteral("cmdicp2"));
  answer->addSpacing(8);
  addDesigned(answer, cmdicp2, {78, 26});
  answer->addStretch();
  connect(cmdicp2, &QPushButton::clicked, this, &IcpPanel::cmdicp2Click);

  // Hidden until applyValues sees a non-empty icpCodeBox value.
  icpCodeBox->hide();
}

void IcpPanel::showPlaceholder() {
  // The blocker keeps the placeholder's setPlainText from sending change signals.
  const QSignalBlocker block(icpMemo);
  icpMemo->setPlainText(u8("请在此输入域名或备案号，每行一个"));
  setTextColor(icpMemo, kGrey);
  m_placeholder = true;
}

void IcpPanel::icpMemoEnter() {
  // Only the placeholder is cleared on focus; real input stays.
  if (!m_placeholder) return;
  const QSignalBlocker block(icpMemo);
  icpMemo->clear();
  setTextColor(icpMemo, kNormalText);
  m_placeholder = false;
}

void IcpPanel::icpMemoExit() {
  // An empty memo gets the placeholder back when it loses focus.
  if (icpMemo->toPlainText().isEmpty()) showPlaceholder();
}

// While the code field has focus, Enter confirms the code instead of starting a new query.
void IcpPanel::icpVCodeEnter() { makeDefault(cmdicp2); }

// The button Enter presses: one default button at a time on this panel.
void IcpPanel::makeDefault(QPushButton* button) {
  // Every push button of the panel, those in the code box included, loses the flag first.
  for (QPushButton* other : findChildren<QPushButton*>()) other->setDefault(false);
  button->setDefault(true);
}

bool IcpPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == icpMemo) {
    if (event->type() == QEvent::FocusIn) icpMemoEnter();
    if (event->type() == QEvent::FocusOut) icpMemoExit();
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      if (enter && (key->modifiers() & Qt::ControlModifier)) {
        // Ctrl+Enter starts the query instead of breaking the line.
        cmdicpClick();
        return true;
      }
    }
  } else if (watched == icpVCode) {
    if (event->type() == QEvent::FocusIn) icpVCodeEnter();
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const QString text = key->text();
      // A key counts as control when it has no text, when its first character is below 0x20
      // (Enter, Backspace, Tab) or when Ctrl or Alt is held.
      const bool control = text.isEmpty() || text.at(0).unicode() < 0x20 ||
                           (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
      // Typed characters other than the digits and the signs of a sum are refused; editing and
      // moving keys, shortcuts and Enter keep their meaning.
      if (!control && !IcpQuery::acceptsCodeKey(text.at(0).unicode())) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Enter presses the panel's default button; the main window does the same for the panel in
// front, and this keeps the panel whole on its own.
void IcpPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (QPushButton* button : findChildren<QPushButton*>()) {
      // The first default button that is both visible and enabled is clicked, so cmdicp2 in a
      // hidden code box is passed over.
      if (button->isDefault() && button->isVisible() && button->isEnabled()) {
        button->click();
        event->accept();
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

// A plain click carries no confirmation; without a code, start opens the box instead of running.
void IcpPanel::cmdicpClick() { queryOrStop(IcpRequest{}); }

void IcpPanel::cmdicp2Click() {
  // The box hides and cmdicp takes Enter back before the run starts; codeConfirmed makes start
  // clear the icpCodeBox value as well.
  icpCodeBox->hide();
  makeDefault(cmdicp);
  queryOrStop(IcpRequest{.codeConfirmed = true});
}

// The box and the cleared grid show at once; the caption follows the click, and the run state's
// own drain, which every change of the state brings, shows where the run is from then on.
void IcpPanel::queryOrStop(const IcpRequest& request) {
  // The placeholder line is no input.
  m_query.setLines(m_placeholder ? std::vector<std::string>()
                                 : textLines(fromQString(icpMemo->toPlainText())));
  // A confirm during a run turns into a stop below and never reaches start, which clears the box
  // value itself; this clears it on that path.
  if (request.codeConfirmed && !m_query.state().is(RunState::Idle))
    m_query.values().set("icpCodeBox", "");
  // requestStop reports true both while running and while stopping, so either click is a stop and
  // the caption returns to the start caption at once.
  if (m_query.requestStop()) {
    // Applies the lines and the box value just written before the caption changes.
    m_valueLink->flush();
    cmdicp->setText(captionOf(RunState::Idle));
    return;
  }
  const StartResult started = m_query.start(request);
  // The refusal, if any, goes to the UI bridge; a refusal for a missing code has also set the box
  // value, which the flush below shows.
  tellRefusal(m_ui, started);
  m_valueLink->flush();
  // The caption turns to the stop caption only for a started run.
  if (started) cmdicp->setText(captionOf(RunState::Running));
}

void IcpPanel::icpImgReClick() {
  // The picture loads on a worker; focus goes to the answer field now, and showPicture focuses it
  // again once the image arrives.
  m_query.fetchPictureCode();
  icpVCode->setFocus();
}

void IcpPanel::icpLine1Click() {
  // Changing channel clears the code in the query and publishes an empty icpVCode; the flush
  // empties the field at once.
  m_query.chooseChannel(icpLine1->isChecked());
  m_valueLink->flush();
}

void IcpPanel::icpVisitNetClick() { m_query.openQueryWebsite(); }

void IcpPanel::icpGridClick() {
  // tableRow maps the view row to the query grid's row; copyRow gives nothing during a run, for
  // rows out of range and for empty license cells.
  const IcpRowCopy result = m_query.copyRow(m_model->tableRow(icpGrid->currentIndex().row()));
  if (!result.copy) {
    // A click with nothing to copy hides any tip still shown.
    hideTip();
    return;
  }
  desktop::setClipboardText(*result.copy);
  m_ui.showTip(result.tip);
}

// The tip label is the main window's; its own click action hides it.
void IcpPanel::hideTip() {
  QWidget* top = window();
  // A panel shown on its own is its own window and has no tip to hide.
  if (top == this) return;
  if (auto* tip = top->findChild<LinkLabel*>(QStringLiteral("sysRem"))) emit tip->clicked();
}

void IcpPanel::cmdicpEptClick() {
  // Without setResultWindow there is no window to export into.
  if (!m_gridWindow) return;
  const auto table = m_query.exportTable(isicpEptED->isChecked());
  GridData grid = GridData::sized(static_cast<int>(table.size()), kExportedColumns);
  // Widths come from the view's first eight columns, so the exported window matches what the user
  // sized.
  for (int column = 0; column < kExportedColumns; ++column)
    grid.widths[static_cast<std::size_t>(column)] = icpGrid->columnWidth(column);
  for (std::size_t row = 0; row < table.size(); ++row) {
    for (int column = 0; column < kExportedColumns; ++column)
      grid.setCell(static_cast<int>(row), column, table[row][static_cast<std::size_t>(column)]);
  }
  copyGridToWindow(*m_gridWindow, std::move(grid), [](const GridData& data, int row, int column) {
    CellRuleColours colours;
    // Row 0 is the header row exportTable puts first; only the data rows get the no-record colour.
    if (row > 0) colours.text = IcpQuery::cellColor(data.cell(row, column));
    return colours;
  });
}

void IcpPanel::flush() {
  m_valueLink->flush();
  m_stateLink->flush();
}

void IcpPanel::applyValues() {
  // Changes are applied in the order takeChanges returns them; names other than the five below are
  // ignored.
  for (const ValueChange& change : m_query.values().takeChanges()) {
    if (change.name == "icpMemo") {
      // The worker writes the lines back as it normalises them; the caret stays where it was.
      const int caret = icpMemo->textCursor().position();
      const QSignalBlocker block(icpMemo);
      const bool empty = change.text.empty();
      // An empty list while the memo lacks focus brings the placeholder back; with focus the memo
      // just empties, so typing is not disturbed.
      if (empty && !icpMemo->hasFocus()) {
        showPlaceholder();
        continue;
      }
      m_placeholder = false;
      setTextColor(icpMemo, kNormalText);
      icpMemo->setPlainText(memoText(change.text));
      QTextCursor cursor = icpMemo->textCursor();
      // characterCount includes the final paragraph mark, so minus one is the last valid position:
      // for "ab" the count is 3 and a caret at 7 lands at 2, the end.
      cursor.setPosition(
          std::min(caret, static_cast<int>(icpMemo->document()->characterCount()) - 1));
      icpMemo->setTextCursor(cursor);
    } else if (change.name == "icpVCode") {
      // Set only when different, so the field's own edit coming back does not reset its cursor.
      if (icpVCode->text() != toQString(change.text)) icpVCode->setText(toQString(change.text));
    } else if (change.name == "icpCodeBox") {
      // Any non-empty value shows the box; start and the worker write "1", a confirm writes an
      // empty value.
      const bool show = !change.text.empty();
      icpCodeBox->setVisible(show);
      if (show) {
        // raise keeps the box above the table in their shared cell; Enter and the focus move to
        // the code.
        icpCodeBox->raise();
        makeDefault(cmdicp2);
        icpVCode->setFocus();
      }
    } else if (change.name == "icpimg") {
      // The value is only a generation number; the bytes are read from the query.
      showPicture();
    } else if (change.name == "icpGridRow") {
      // The worker sends the index of the last filled grid row, which modelRow turns into a model
      // row; an empty grid sends -1 and nothing is selected.
      const int filled = QString::fromStdString(change.text).toInt();
      const int row = ResultTableModel::modelRow(filled);
      m_model->refresh();
      if (filled >= 0 && row < m_model->rowCount()) {
        icpGrid->selectRow(row);
        icpGrid->scrollTo(m_model->index(row, 0));
      }
    }
  }
}

void IcpPanel::showPicture() {
  const IcpPicture picture = m_query.picture();
  QImage image;
  // No bytes, a failed load or data QImage cannot decode all leave the image null and show the
  // failure text.
  if (!picture.failed && !picture.bytes.empty()) {
    image.loadFromData(reinterpret_cast<const uchar*>(picture.bytes.data()),
                       static_cast<qsizetype>(picture.bytes.size()));
  }
  if (image.isNull()) {
    icpimg->setPixmap(QPixmap());
    icpimg->setText(u8("验证码加载失败，请点“换一张”"));
  } else {
    icpimg->setText(QString());
    icpimg->setPixmap(QPixmap::fromImage(image));
  }
  icpVCode->setFocus();
}

// The state is read fresh here, so a drain that arrives after several changes shows only the
// latest.
void IcpPanel::applyRunState() {
  const RunState state = m_query.state().get();
  // The list, the rows and the selection of a finished run are all on screen once the button
  // reads idle.
  if (state == RunState::Idle) m_valueLink->flush();
  cmdicp->setText(captionOf(state));
}

}  // namespace veltor
