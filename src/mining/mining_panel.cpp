#include "mining/mining_panel.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "platform/desktop.h"
#include "shell/fonts.h"
#include "shell/live.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <cstdint>

namespace veltor {
namespace {

// The start button's caption in each run state.
QString captionOf(RunState state) {
  return runCaption(state, {"开始挖掘", "停止挖掘", "正在停止挖掘..."});
}

constexpr std::uint32_t kNavy = 0x800000;
constexpr std::uint32_t kProgressText = 7952454;
constexpr std::uint32_t kSaveHintText = 4276545;
constexpr std::uint32_t kSaveHintBand = 15400943;
constexpr std::uint32_t kColumnLine = 15592681;

QLabel* label(QWidget* parent, const char* name, const char* text, const QRect& place) {
  auto* result = new QLabel(u8(text), parent);
  result->setObjectName(QString::fromLatin1(name));
  result->setGeometry(place);
  return result;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* text, const QRect& place) {
  auto* box = new QCheckBox(u8(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(place);
  return box;
}

QLineEdit* edit(QWidget* parent, const char* name, const QRect& place) {
  auto* result = new QLineEdit(parent);
  result->setObjectName(QString::fromLatin1(name));
  result->setGeometry(place);
  return result;
}

QFrame* band(QWidget* parent, const char* name, const QRect& place, std::uint32_t colour) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setGeometry(place);
  setBackground(frame, colour);
  return frame;
}

}  // namespace

MiningPanel::MiningPanel(KeywordMiner& miner, UiBridge& ui, QWidget* parent)
    : QWidget(parent),
      m_miner(miner),
      m_ui(ui),
      m_openFolder([](const std::string& path) { return desktop::openPath(path); }) {
  setObjectName(QStringLiteral("KPanel8"));
  setFixedSize(659, 337);
  setBackground(this, palette::kWindow);
  setFont(uiFont(u8("宋体"), 12));
  buildControls();

  m_stateLink = new LiveLink(this);
  m_stateLink->attach(
      m_miner.state(), [this] { applyRunState(); }, 0);
  m_valuesLink = new LiveLink(this);
  m_valuesLink->attach(m_miner.values(), [this] { applyValues(); });
  m_listLink = new LiveLink(this);
  m_listLink->attach(m_miner.list(), [this] { drainList(); });
  applyRunState();
  kwding->setText(toQString(m_miner.values().get("kwding")));
}

void MiningPanel::buildControls() {
  // Left column: the inputs. Right: the progress line, the list and the save hint.
  Label17 = label(this, "Label17", "控制面板", QRect(6, 6, 80, 18));
  Label17->setFont(uiFont(u8("宋体"), 14, true));
  kwdNewHand = new LinkLabel(u8("新手教程"), this);
  kwdNewHand->setObjectName(QStringLiteral("kwdNewHand"));
  kwdNewHand->setGeometry(134, 8, 52, 14);
  setTextColor(kwdNewHand, kNavy);
  connect(kwdNewHand, &LinkLabel::clicked, this, &MiningPanel::kwdNewHandClick);

  Label5 = label(this, "Label5", "挖 掘 源", QRect(4, 29, 48, 14));
  in_kwdbd = checkBox(this, "in_kwdbd", "百度", QRect(54, 27, 44, 18));
  in_kwdgg = checkBox(this, "in_kwdgg", "谷歌", QRect(98, 27, 44, 18));
  in_kwdss = checkBox(this, "in_kwdss", "搜搜", QRect(142, 27, 46, 18));
  in_kwdsg = checkBox(this, "in_kwdsg", "搜狗", QRect(54, 44, 44, 18));
  in_kwdtb = checkBox(this, "in_kwdtb", "淘宝", QRect(98, 44, 44, 18));
  in_kwdbd->setChecked(true);

  Label2 = label(this, "Label2", "源关键词", QRect(4, 67, 48, 14));
  in_kwd1 = edit(this, "in_kwd1", QRect(54, 64, 134, 20));
  Label4 = label(this, "Label4", "补 充 词", QRect(4, 92, 48, 14));
  in_kwd2 = edit(this, "in_kwd2", QRect(54, 89, 134, 20));
  Label3 = label(this, "Label3", "挖掘速度", QRect(4, 117, 48, 14));
  in_kwdspeed = edit(this, "in_kwdspeed", QRect(54, 114, 80, 20));
  in_kwdspeed->setText(QStringLiteral("500"));
  // Typed keys are filtered below; the validator keeps pasted text to the same characters.
  in_kwdspeed->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), in_kwdspeed));
  in_kwdspeed->installEventFilter(this);
  Label19 = label(this, "Label19", "毫秒/次", QRect(140, 117, 48, 14));

  in_kwdiskey = checkBox(this, "in_kwdiskey", "结果必须包含源关键词", QRect(4, 138, 184, 18));
  in_kwdiskey2 = checkBox(this, "in_kwdiskey2", "结果必须包含补充词", QRect(4, 157, 184, 18));
  in_kwdFilter = checkBox(this, "in_kwdFilter", "去掉重复长尾关键词(推荐)", QRect(4, 176, 184, 18));
  in_kwdFilter->setChecked(true);

  cmdkwd = new QPushButton(captionOf(RunState::Idle), this);
  cmdkwd->setObjectName(QStringLiteral("cmdkwd"));
  cmdkwd->setGeometry(0, 198, 188, 28);
  connect(cmdkwd, &QPushButton::clicked, this, &MiningPanel::cmdkwdClick);

  kwddir = new QPushButton(u8("打开保存目录查看最终结果"), this);
  kwddir->setObjectName(QStringLiteral("kwddir"));
  kwddir->setGeometry(0, 232, 188, 26);
  connect(kwddir, &QPushButton::clicked, this, &MiningPanel::kwddirClick);

  band(this, "Bevel8", QRect(193, 0, 1, 337), kColumnLine);

  band(this, "Shape16", QRect(200, 4, 457, 22), palette::kBandLight2);
  Label20 = label(this, "Label20", "查询进度", QRect(206, 8, 64, 12));
  Label20->setFont(uiFont(u8("宋体"), 12, true));
  setTextColor(Label20, kProgressText);
  kwding = label(this, "kwding", "准备就绪...", QRect(275, 8, 374, 12));
  setTextColor(kwding, kProgressText);
  setBackground(kwding, palette::kBandLight2);

  kwdmemo2 = new QPlainTextEdit(this);
  kwdmemo2->setObjectName(QStringLiteral("kwdmemo2"));
  kwdmemo2->setGeometry(200, 34, 457, 265);
  kwdmemo2->setReadOnly(true);
  kwdmemo2->setLineWrapMode(QPlainTextEdit::NoWrap);
  kwdmemo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  kwdmemo2->setUndoRedoEnabled(false);

  band(this, "Shape17", QRect(200, 305, 457, 26), kSaveHintBand);
  kwdsavedir = label(this, "kwdsavedir", "结果保存在Veltor所在目录的Keywords文件夹下。",
                     QRect(208, 312, 440, 14));
  setTextColor(kwdsavedir, kSaveHintText);
  setBackground(kwdsavedir, kSaveHintBand);
}

MiningRequest MiningPanel::request() const {
  MiningRequest request;
  request.keyword = fromQString(in_kwd1->text());
  request.supplement = fromQString(in_kwd2->text());
  request.sources = {in_kwdbd->isChecked(), in_kwdgg->isChecked(), in_kwdss->isChecked(),
                     in_kwdsg->isChecked(), in_kwdtb->isChecked()};
  request.mustHaveKeyword = in_kwdiskey->isChecked();
  request.mustHaveSupplement = in_kwdiskey2->isChecked();
  request.removeDuplicates = in_kwdFilter->isChecked();
  request.speed = fromQString(in_kwdspeed->text());
  return request;
}

void MiningPanel::setSettings(const MiningRequest& settings) {
  QCheckBox* const sources[] = {in_kwdbd, in_kwdgg, in_kwdss, in_kwdsg, in_kwdtb};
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
  m_stateLink->flush();
  m_valuesLink->flush();
  m_listLink->flush();
  applyRunState();
}

bool MiningPanel::in_kwdspeedKeyPress(const QKeyEvent* event) const {
  const QString text = event->text();
  // Keys without a character (arrows, Home, Delete) move and edit as usual.
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (!KeywordMiner::acceptsSpeedKey(c.unicode())) return true;
  return false;
}

bool MiningPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == in_kwdspeed && event->type() == QEvent::KeyPress &&
      in_kwdspeedKeyPress(static_cast<QKeyEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

void MiningPanel::cmdkwdClick() {
  // A press while stopping does nothing.
  if (m_miner.state().is(RunState::Running)) {
    m_miner.requestStop();
  } else {
    const MiningRequest typed = request();
    const StartResult started = m_miner.start(typed);
    if (!started.message().empty()) {
      tellRefusal(m_ui, started);
      return;
    }
    if (started && !KeywordMiner::effectiveRequest(typed).mustHaveSupplement)
      in_kwdiskey2->setChecked(false);
  }
  // The new caption, the cleared list and its line 0 show at once.
  flush();
}

void MiningPanel::kwddirClick() {
  const auto folder = m_miner.ensureKeywordsFolder();
  if (!folder) {
    m_ui.messageBox(gbk("无法创建保存目录：") + utf8ToNarrow(m_miner.keywordsFolder().string()),
                    gbk("提示"));
    return;
  }
  m_openFolder(folder->string());
}

void MiningPanel::kwdNewHandClick() { m_ui.openUrl(m_miner.tutorialUrl()); }

void MiningPanel::applyRunState() {
  const RunState state = m_miner.state().get();
  cmdkwd->setText(captionOf(state));
  const bool idle = state == RunState::Idle;
  for (QWidget* input : std::initializer_list<QWidget*>{in_kwdbd, in_kwdgg, in_kwdss, in_kwdsg,
                                                        in_kwdtb, in_kwd1, in_kwd2, in_kwdspeed,
                                                        in_kwdiskey, in_kwdiskey2, in_kwdFilter})
    input->setEnabled(idle);
  cmdkwd->setEnabled(state != RunState::Stopping);
}

void MiningPanel::applyValues() {
  for (const ValueChange& change : m_miner.values().takeChanges())
    if (change.name == "kwding") kwding->setText(toQString(change.text));
}

void MiningPanel::drainList() {
  MiningListChanges changes = m_miner.list().takeChanges();
  if (changes.reset) kwdmemo2->clear();
  if (changes.lines.empty()) return;
  // One conversion and one append per batch: the document grows by whole batches.
  std::string batch;
  std::size_t size = 0;
  for (const std::string& line : changes.lines) size += line.size() + 1;
  batch.reserve(size);
  for (std::size_t i = 0; i < changes.lines.size(); ++i) {
    if (i > 0) batch += '\n';
    batch += changes.lines[i];
  }
  kwdmemo2->appendPlainText(toQString(batch));
}

}  // namespace veltor
