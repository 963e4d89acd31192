/*
 * Decides and asks what the window's close box does, using two integers in Config.ini.
 * closeBoxDecision maps the stored pair to a decision without showing anything. TfrmClose is the
 * modeless prompt for the Ask case. FormShow runs on each show() and selects the stored mode,
 * taking tray availability into account. cmdOKClick writes the mode, and the remember flag when
 * ticked, then closes and emits hideChosen or exitChosen for the owner to carry out.
 */
#include "shell/close_prompt.h"

#include "config/config_layout.h"
#include "platform/ini_file.h"
#include "shell/artwork.h"
#include "shell/design_layout.h"
#include "shell/palette.h"
#include "shell/tray.h"
#include "shell/widgets.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

namespace veltor {
namespace {

long long readDefault(const IniFile& ini, const ConfigEntry& entry) {
  // An absent key reads as the entry's numberDefault.
  return ini.readInteger(entry.section, entry.key, entry.numberDefault);
}

}  // namespace

CloseDecision closeBoxDecision(const IniFile& config) {
  const long long remembered = readDefault(config, ConfigKey::CloseModeRem);
  const long long mode = readDefault(config, ConfigKey::CloseMode);
  // Remembered 0 asks, and 1 with mode 0 or 1 hides or exits. Any other pair, such as remembered 1
  // with mode 5 or remembered 2, gives Nothing.
  if (remembered == 0) return CloseDecision::Ask;
  if (remembered == 1 && mode == 0) return CloseDecision::Hide;
  if (remembered == 1 && mode == 1) return CloseDecision::Exit;
  return CloseDecision::Nothing;
}

// The config path is FOLDER joined with kConfigFileName. Tray availability is sampled once here
// and can be overridden with setTrayAvailable before showing.
TfrmClose::TfrmClose(std::filesystem::path folder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(std::move(folder) / kConfigFileName),
      m_tray(TrayIcon::available()) {
  setObjectName(QStringLiteral("frmClose"));
  setWindowTitle(u8("关闭提示"));
  setModal(false);
  setBackground(this, 0xFFFFFF);

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image1"));
  image->setPixmap(windowIcon().pixmap(48, 48));
  image->setAlignment(Qt::AlignCenter);

  auto* label = new QLabel(u8("您点击了关闭按钮，您是想："), this);
  label->setObjectName(QStringLiteral("Label1"));

  ModeR0 = new QRadioButton(u8("最小化到系统托盘区，不退出程序"), this);
  ModeR0->setObjectName(QStringLiteral("ModeR0"));
  // Hidden without a tray, it keeps its place: the other choice stays where it is.
  keepPlaceWhenHidden(ModeR0);
  ModeR1 = new QRadioButton(u8("退出程序"), this);
  ModeR1->setObjectName(QStringLiteral("ModeR1"));

  // The band along the bottom, under the check box and the buttons.
  auto* line = new QWidget(this);
  line->setObjectName(QStringLiteral("bandLine"));
  setBackground(line, palette::kFrameLine);
  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("band"));
  setBackground(band, palette::kBandLight);

  DontRem = new QCheckBox(u8("不再提醒"), this);
  DontRem->setObjectName(QStringLiteral("DontRem"));
  cmdOK = new QPushButton(u8("确认"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  cmdCan = new QPushButton(u8("取消"), this);
  cmdCan->setObjectName(QStringLiteral("cmdCan"));
  connect(cmdOK, &QPushButton::clicked, this, &TfrmClose::cmdOKClick);
  connect(cmdCan, &QPushButton::clicked, this, &TfrmClose::cmdCanClick);

  // The design's 293 x 125 at the default font; as much more as a larger font asks.
  QVBoxLayout* layout = newColumn();
  setLayout(layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  QHBoxLayout* question = addRow(layout);
  question->addSpacing(10);
  addDesignedAt(question, image, {58, 58}, 19);
  question->addSpacing(8);
  QVBoxLayout* texts = addColumn(question);
  texts->addSpacing(20);
  QHBoxLayout* caption = addRow(texts);
  addDesigned(caption, label, {210, 16});
  caption->addStretch();
  for (QRadioButton* choice : {ModeR0, ModeR1}) {
    texts->addSpacing(4);
    QHBoxLayout* row = addRow(texts);
    row->addSpacing(7);
    addDesigned(row, choice, {205, 18});
    row->addStretch();
  }
  texts->addStretch();
  question->addSpacing(5);
  question->addStretch();
  layout->addSpacing(16);
  addDesigned(layout, line, {293, 1}, Qt::Horizontal);
  QHBoxLayout* answer = addRow(overBand(layout, band, {293, 28}, Qt::Horizontal));
  answer->addSpacing(12);
  addDesignedAt(answer, DontRem, {100, 17}, 6);
  answer->addSpacing(23);
  addDesignedAt(answer, cmdOK, {70, 20}, 4);
  answer->addSpacing(8);
  addDesignedAt(answer, cmdCan, {70, 20}, 4);
  answer->addSpacing(10);
  answer->addStretch();
  layout->activate();
}

void TfrmClose::ask() {
  if (QWidget* owner = parentWidget()) {
    // Activating the layout first fixes width() and height(), so the very first showing is centred
    // on its final size.
    layout()->activate();
    // The centre is taken from the owner's geometry, so it is computed in the owner's coordinates
    // rather than from the screen.
    move(owner->geometry().center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
  activateWindow();
}

void TfrmClose::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, not from show(), so they leave the current
  // selection untouched.
  if (!event->spontaneous()) FormShow();
}

void TfrmClose::FormShow() {
  const IniFile ini(m_config);
  // A missing Config.ini counts as mode 0.
  const long long mode = ini.exists() ? readDefault(ini, ConfigKey::CloseMode) : 0;
  // Without a tray a hidden window could not be brought back: exiting is the only choice.
  const bool tray = m_tray;
  ModeR0->setVisible(tray);
  // The two radio buttons share a parent and are auto-exclusive, so checking one unchecks the
  // other. A stored mode other than 0 or 1 checks neither, which leaves the previous selection.
  if (mode == 0 && tray) ModeR0->setChecked(true);
  if (mode == 1 || !tray) ModeR1->setChecked(true);
}

void TfrmClose::cmdOKClick() {
  const bool exiting = ModeR1->isChecked() || !m_tray;
  // With a tray and neither choice checked, OK does nothing and the prompt stays open.
  if (!exiting && !ModeR0->isChecked()) return;
  IniFile ini(m_config, 0600);
  // The choice is carried out even when the file refuses it; it is asked again at the next close.
  const ConfigEntry& mode = ConfigKey::CloseMode;
  const ConfigEntry& remember = ConfigKey::CloseModeRem;
  const bool rememberIt = DontRem->isChecked();
  (void)ini.update([&](IniFile::Editor& editor) {
    editor.writeInteger(mode.section, mode.key, exiting ? 1 : 0);
    // The remember flag is only ever set to 1 here; an unticked box leaves any earlier value in
    // place.
    if (rememberIt) editor.writeInteger(remember.section, remember.key, 1);
  });
  // The prompt is closed before either signal, so it is gone when the receiver hides or ends the
  // program.
  close();
  if (exiting)
    emit exitChosen();
  else
    emit hideChosen();
}

void TfrmClose::cmdCanClick() { close(); }

}  // namespace veltor
