/*
 * Lays out the mining panel's widgets at fixed design sizes, turns the inputs into a MiningRequest
 * and back, and mirrors the miner's shared state on screen. Three LiveLinks watch the miner's run
 * state, named values and result list, and call back applyRunState, applyValues and drainList when
 * they change; flush pushes all three at once. The start button either asks a running miner to
 * stop or starts it with the typed request, and a refusal message from start is shown through the
 * UI bridge. The speed field is kept to allowed characters by eventFilter for typed keys and by a
 * validator for pasted text.
 */
#include "mining/mining_panel.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "platform/desktop.h"
#include "shell/design_layout.h"
#include "shell/fonts.h"
#include "shell/live.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cstdint>

namespace veltor {
namespace {

// The start button's caption in each run state.
QString captionOf(RunState state) {
  return runCaption(state, {"开始挖掘", "停止挖掘", "正在停止挖掘..."});
}

// Colours handed to setTextColor and setBackground below; kColumnLine fills the one-pixel divider
// between the two columns.
constexpr std::uint32_t kNavy = 0x800000;
constexpr std::uint32_t kProgressText = 7952454;
constexpr std::uint32_t kSaveHintText = 4276545;
constexpr std::uint32_t kSaveHintBand = 15400943;
constexpr std::uint32_t kColumnLine = 15592681;

// Each of the helpers adds what it makes to ROW at SIZE of the design.
QLabel* label(QWidget* parent, const char* name, const char* text, QBoxLayout* row, QSize size) {
  auto* result = new QLabel(u8(text), parent);
  result->setObjectName(QString::fromLatin1(name));
  addDesigned(row, result, size);
  return result;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* text, QBoxLayout* row,
                    QSize size) {
  auto* box = new QCheckBox(u8(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  addDesigned(row, box, size);
  return box;
}

QLineEdit* edit(QWidget* parent, const char* name, QBoxLayout* row, QSize size) {
  auto* result = new QLineEdit(parent);
  result->setObjectName(QString::fromLatin1(name));
  addDesigned(row, result, size);
  return result;
}

// The frame is not put in a layout here: bandRow or addDesigned places it.
QFrame* band(QWidget* parent, const char* name, std::uint32_t colour) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  setBackground(frame, colour);
  return frame;
}

// A band of the right column with a row of texts on it, TOP pixels below the band's top.
QHBoxLayout* bandRow(QBoxLayout* column, QFrame* band, QSize size, int top) {
  QVBoxLayout* texts = overBand(column, band, size, Qt::Horizontal);
  // TOP spacing, then the row, then a stretch, so the row sits TOP pixels down and any extra
  // height goes below it.
  texts->addSpacing(top);
  QHBoxLayout* row = addRow(texts);
  texts->addStretch();
  return row;
}

}  // namespace

MiningPanel::MiningPanel(KeywordMiner& miner, UiBridge& ui, QWidget* parent)
    : QWidget(parent),
      m_miner(miner),
      m_ui(ui),
      m_openFolder([](const std::string& path) { return desktop::openPath(path); }) {
  setObjectName(QStringLiteral("KPanel8"));
  resize(659, 337);
  setBackground(this, palette::kWindow);
  setFont(uiFont(u8("宋体"), 12));
  // The widgets must exist before the links attach, because every callback and the applyRunState
  // call below touch them.
  buildControls();

  m_stateLink = new LiveLink(this);
  m_stateLink->attach(
      m_miner.state(), [this] { applyRunState(); }, 0);
  m_valuesLink = new LiveLink(this);
  m_valuesLink->attach(m_miner.values(), [this] { applyValues(); });
  m_listLink = new LiveLink(this);
  m_listLink->attach(m_miner.list(), [this] { drainList(); });
  // Brings the caption and the enabled inputs in line with the miner's current state before any
  // change notification arrives.
  applyRunState();
  // applyValues only reads changes taken from the miner, so the progress line's current value is
  // copied once here.
  kwding->setText(toQString(m_miner.values().get("kwding")));
}

void MiningPanel::buildControls() {
  // Left column: the inputs. Right: the progress line, the list and the save hint.
  auto* layout = new QHBoxLayout(this);
  makeTight(layout);
  // The left column holds the inputs, then a 5-pixel gap, the divider, 6 pixels and the right
  // column.
  QVBoxLayout* left = addColumn(layout);
  layout->addSpacing(5);

  left->addSpacing(6);
  QHBoxLayout* title = addRow(left);
  title->addSpacing(6);
  Label17 = label(this, "Label17", "控制面板", title, {80, 18});
  Label17->setFont(uiFont(u8("宋体"), 14, true));
  // A clickable label; its clicked signal opens the tutorial through kwdNewHandClick.
  kwdNewHand = new LinkLabel(u8("新手教程"), this);
  kwdNewHand->setObjectName(QStringLiteral("kwdNewHand"));
  title->addSpacing(48);
  addDesigned(title, kwdNewHand, {52, 14});
  title->addStretch();
  setTextColor(kwdNewHand, kNavy);
  connect(kwdNewHand, &LinkLabel::clicked, this, &MiningPanel::kwdNewHandClick);

  // The sources: two rows of switches 17 pixels apart.
  left->addSpacing(3);
  QHBoxLayout* sources = addRow(left);
  sources->addSpacing(4);
  // The caption gets its own column so it stays beside the first row of switches while both switch
  // rows stack in the next column.
  QVBoxLayout* sourceTitle = addColumn(sources);
  sourceTitle->addSpacing(2);
  sources->addSpacing(2);
  QVBoxLayout* switches = addColumn(sources);
  sources->addStretch();
  // Baidu, Google and Soso go on the first row, Sogou and Taobao on the second, in the order
  // request and setSettings index them.
  QHBoxLayout* firstSources = addRow(switches);
  QHBoxLayout* moreSources = addRow(switches);
  Label5 = label(this, "Label5", "挖 掘 源", sourceTitle, {48, 14});
  sourceTitle->addStretch();
  in_kwdbd = checkBox(this, "in_kwdbd", "百度", firstSources, {44, 17});
  in_kwdgg = checkBox(this, "in_kwdgg", "谷歌", firstSources, {44, 17});
  in_kwdss = checkBox(this, "in_kwdss", "搜搜", firstSources, {46, 17});
  in_kwdsg = checkBox(this, "in_kwdsg", "搜狗", moreSources, {44, 17});
  in_kwdtb = checkBox(this, "in_kwdtb", "淘宝", moreSources, {44, 17});
  firstSources->addStretch();
  moreSources->addStretch();
  // Baidu starts ticked; setSettings overwrites every switch when stored settings are loaded.
  in_kwdbd->setChecked(true);

  // The fields with their captions, 25 pixels apart.
  auto fieldRow = [left](int gap) {
    left->addSpacing(gap);
    QHBoxLayout* row = addRow(left);
    row->addSpacing(4);
    return row;
  };
  // The field rows sit 3, 5 and 5 pixels below their predecessors, the three filter boxes 4, 1 and
  // 1.
  QHBoxLayout* row = fieldRow(3);
  Label2 = label(this, "Label2", "源关键词", row, {48, 14});
  row->addSpacing(2);
  in_kwd1 = edit(this, "in_kwd1", row, {134, 20});
  row->addStretch();
  row = fieldRow(5);
  Label4 = label(this, "Label4", "补 充 词", row, {48, 14});
  row->addSpacing(2);
  in_kwd2 = edit(this, "in_kwd2", row, {134, 20});
  row->addStretch();
  row = fieldRow(5);
  Label3 = label(this, "Label3", "挖掘速度", row, {48, 14});
  row->addSpacing(2);
  in_kwdspeed = edit(this, "in_kwdspeed", row, {80, 20});
  // The caption beside the field gives the unit, milliseconds per query; the value stays text
  // until the miner reads it.
  in_kwdspeed->setText(QStringLiteral("500"));
  // Typed keys are filtered below; the validator keeps pasted text to the same characters.
  in_kwdspeed->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), in_kwdspeed));
  // Routes the field's key presses through eventFilter, where in_kwdspeedKeyPress decides which
  // are dropped.
  in_kwdspeed->installEventFilter(this);
  row->addSpacing(6);
  Label19 = label(this, "Label19", "毫秒/次", row, {48, 14});
  row->addStretch();

  row = fieldRow(4);
  in_kwdiskey = checkBox(this, "in_kwdiskey", "结果必须包含源关键词", row, {184, 18});
  row->addStretch();
  row = fieldRow(1);
  in_kwdiskey2 = checkBox(this, "in_kwdiskey2", "结果必须包含补充词", row, {184, 18});
  row->addStretch();
  row = fieldRow(1);
  in_kwdFilter = checkBox(this, "in_kwdFilter", "去掉重复长尾关键词(推荐)", row, {184, 18});
  row->addStretch();
  // Duplicate removal starts ticked; stored settings can change it.
  in_kwdFilter->setChecked(true);

  // The idle caption is only the start value; applyRunState at the end of the constructor sets the
  // real one.
  cmdkwd = new QPushButton(captionOf(RunState::Idle), this);
  cmdkwd->setObjectName(QStringLiteral("cmdkwd"));
  left->addSpacing(4);
  addDesigned(left, cmdkwd, {188, 28});
  connect(cmdkwd, &QPushButton::clicked, this, &MiningPanel::cmdkwdClick);

  kwddir = new QPushButton(u8("打开保存目录查看最终结果"), this);
  kwddir->setObjectName(QStringLiteral("kwddir"));
  left->addSpacing(6);
  addDesigned(left, kwddir, {188, 26});
  left->addStretch();
  connect(kwddir, &QPushButton::clicked, this, &MiningPanel::kwddirClick);

  // A one-pixel band as tall as the panel's design height divides the columns.
  addDesigned(layout, band(this, "Bevel8", kColumnLine), {1, 337}, Qt::Vertical);
  layout->addSpacing(6);
  QVBoxLayout* right = addColumn(layout);
  layout->addSpacing(2);

  right->addSpacing(4);
  // The progress band is 457 by 22 pixels with its texts 4 pixels below its top.
  QHBoxLayout* progress = bandRow(right, band(this, "Shape16", palette::kBandLight2), {457, 22}, 4);
  progress->addSpacing(6);
  Label20 = label(this, "Label20", "查询进度", progress, {64, 12});
  Label20->setFont(uiFont(u8("宋体"), 12, true));
  setTextColor(Label20, kProgressText);
  progress->addSpacing(5);
  // This placeholder is replaced in the constructor by the miner's current value of kwding.
  kwding = label(this, "kwding", "准备就绪...", progress, {374, 12});
  progress->addStretch();
  setTextColor(kwding, kProgressText);
  // The label gets the band's colour so it does not show a different background over the band.
  setBackground(kwding, palette::kBandLight2);

  kwdmemo2 = new QPlainTextEdit(this);
  kwdmemo2->setObjectName(QStringLiteral("kwdmemo2"));
  right->addSpacing(8);
  addDesigned(right, kwdmemo2, {457, 265}, Qt::Horizontal | Qt::Vertical);
  // The list is output only: no wrap keeps each result on one visual line, and with undo off the
  // many appends build no undo history.
  kwdmemo2->setReadOnly(true);
  kwdmemo2->setLineWrapMode(QPlainTextEdit::NoWrap);
  kwdmemo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  kwdmemo2->setUndoRedoEnabled(false);

  right->addSpacing(6);
  // The save hint band is 26 pixels high with its text 7 pixels down.
  QHBoxLayout* hint = bandRow(right, band(this, "Shape17", kSaveHintBand), {457, 26}, 7);
  right->addSpacing(6);
  hint->addSpacing(8);
  kwdsavedir =
      label(this, "kwdsavedir", "结果保存在Veltor所在目录的Keywords文件夹下。", hint, {440, 14});
  hint->addStretch();
  setTextColor(kwdsavedir, kSaveHintText);
  setBackground(kwdsavedir, kSaveHintBand);
}

MiningRequest MiningPanel::request() const {
  MiningRequest request;
  // Both words pass through fromQString, so the request carries them as narrow text.
  request.keyword = fromQString(in_kwd1->text());
  request.supplement = fromQString(in_kwd2->text());
  // The order is Baidu, Google, Soso, Sogou, Taobao, the same as kMiningSourceOrder and the index
  // order setSettings uses.
  request.sources = {in_kwdbd->isChecked(), in_kwdgg->isChecked(), in_kwdss->isChecked(),
                     in_kwdsg->isChecked(), in_kwdtb->isChecked()};
  request.mustHaveKeyword = in_kwdiskey->isChecked();
  request.mustHaveSupplement = in_kwdiskey2->isChecked();
  request.removeDuplicates = in_kwdFilter->isChecked();
  // The speed is passed on as typed; checking its value is left to the miner's start.
  request.speed = fromQString(in_kwdspeed->text());
  return request;
}

void MiningPanel::setSettings(const MiningRequest& settings) {
  QCheckBox* const sources[] = {in_kwdbd, in_kwdgg, in_kwdss, in_kwdsg, in_kwdtb};
  // Index i of the stored array ticks the box at the same index of kMiningSourceOrder; the two
  // keyword fields are not touched.
  for (std::size_t i = 0; i < kMiningSourceCount; ++i) sources[i]->setChecked(settings.sources[i]);
  in_kwdiskey->setChecked(settings.mustHaveKeyword);
  in_kwdiskey2->setChecked(settings.mustHaveSupplement);
  in_kwdFilter->setChecked(settings.removeDuplicates);
  in_kwdspeed->setText(toQString(settings.speed));
}

void MiningPanel::setFolderOpener(std::function<bool(const std::string&)> opener) {
  m_openFolder = std::move(opener);
}

void MiningPanel::flush() {
  // Each link delivers what it has pending now instead of waiting for its timer.
  m_stateLink->flush();
  m_valuesLink->flush();
  m_listLink->flush();
  // Called again so the caption is current even when the state link had nothing pending.
  applyRunState();
}

bool MiningPanel::in_kwdspeedKeyPress(const QKeyEvent* event) const {
  // Returns true to swallow the key; event text can hold several characters and one rejected
  // character drops them all.
  const QString text = event->text();
  // Keys without a character (arrows, Home, Delete) move and edit as usual.
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (!KeywordMiner::acceptsSpeedKey(c.unicode())) return true;
  return false;
}

bool MiningPanel::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the speed field are filtered; every other event takes the base class path.
  if (watched == in_kwdspeed && event->type() == QEvent::KeyPress &&
      in_kwdspeedKeyPress(static_cast<QKeyEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

void MiningPanel::cmdkwdClick() {
  // A press while stopping does nothing.
  if (m_miner.state().is(RunState::Running)) {
    // Stopping is only requested here; the caption and enabled inputs follow when the state link
    // reports the new state.
    m_miner.requestStop();
  } else {
    const MiningRequest typed = request();
    // A non-empty message means the start was refused: it is shown and the panel returns without
    // flushing.
    const StartResult started = m_miner.start(typed);
    if (!started.message().empty()) {
      tellRefusal(m_ui, started);
      return;
    }
    // After a successful start the box is unticked when the request the miner applies drops that
    // filter, so the box matches the run; it is never ticked here.
    if (started && !KeywordMiner::effectiveRequest(typed).mustHaveSupplement)
      in_kwdiskey2->setChecked(false);
  }
  // The new caption, the cleared list and its line 0 show at once.
  flush();
}

void MiningPanel::kwddirClick() {
  // ensureKeywordsFolder gives no path when the folder cannot be made; the message then names the
  // folder from keywordsFolder, converted to narrow text.
  const auto folder = m_miner.ensureKeywordsFolder();
  if (!folder) {
    m_ui.messageBox(gbk("无法创建保存目录：") + utf8ToNarrow(m_miner.keywordsFolder().string()),
                    gbk("提示"));
    return;
  }
  // The opener's result is not checked.
  m_openFolder(folder->string());
}

void MiningPanel::kwdNewHandClick() { m_ui.openUrl(m_miner.tutorialUrl()); }

void MiningPanel::applyRunState() {
  const RunState state = m_miner.state().get();
  cmdkwd->setText(captionOf(state));
  // Every input is editable only while idle, so a running or stopping run cannot have its request
  // changed under it.
  const bool idle = state == RunState::Idle;
  for (QWidget* input : std::initializer_list<QWidget*>{in_kwdbd, in_kwdgg, in_kwdss, in_kwdsg,
                                                        in_kwdtb, in_kwd1, in_kwd2, in_kwdspeed,
                                                        in_kwdiskey, in_kwdiskey2, in_kwdFilter})
    input->setEnabled(idle);
  // The button stays usable while running, as a stop button, and is disabled only while stopping.
  cmdkwd->setEnabled(state != RunState::Stopping);
}

void MiningPanel::applyValues() {
  // takeChanges drains the pending changes; names other than kwding are dropped.
  for (const ValueChange& change : m_miner.values().takeChanges())
    if (change.name == "kwding") kwding->setText(toQString(change.text));
}

void MiningPanel::drainList() {
  MiningListChanges changes = m_miner.list().takeChanges();
  // A reset clears the list before the new lines are added, so a new run never shows the previous
  // run's lines.
  if (changes.reset) kwdmemo2->clear();
  if (changes.lines.empty()) return;
  // One conversion and one append per batch: the document grows by whole batches.
  std::string batch;
  std::size_t size = 0;
  // One byte per line for the separator: for "ab" and "c" this reserves 5 bytes, one more than the
  // 4 of "ab\nc".
  for (const std::string& line : changes.lines) size += line.size() + 1;
  batch.reserve(size);
  for (std::size_t i = 0; i < changes.lines.size(); ++i) {
    if (i > 0) batch += '\n';
    batch += changes.lines[i];
  }
  // appendPlainText starts a new paragraph, so each batch begins on its own line after the
  // previous one.
  kwdmemo2->appendPlainText(toQString(batch));
}

}  // namespace veltor
