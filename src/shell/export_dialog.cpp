#include "shell/export_dialog.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "shell/design_layout.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace veltor {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr int kWidth = 417;

}  // namespace

TfrmExport::TfrmExport(UiBridge& ui, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ui(ui) {
  setObjectName(QStringLiteral("frmExport"));
  setWindowTitle(u8("查询结果复制"));
  setModal(false);
  setBackground(this, kWhite);

  Shape1 = new QFrame(this);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  setBackground(Shape1, palette::kBandLight);

  Label1 = new QLabel(u8("查询结果复制"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(pixelFont(u8("宋体"), 14, true));

  Shape2 = new QFrame(this);
  Shape2->setObjectName(QStringLiteral("Shape2"));
  setBackground(Shape2, palette::kFrameLine);

  TextOut = new QPlainTextEdit(this);
  TextOut->setObjectName(QStringLiteral("TextOut"));
  TextOut->setFont(pixelFont(QStringLiteral("Verdana"), 12));
  TextOut->setLineWrapMode(QPlainTextEdit::NoWrap);
  TextOut->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TextOut->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  Button1 = new QPushButton(u8("复制"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button1->setAutoDefault(true);

  // The band with the title and the button, its line, and the text: the dialog keeps the size
  // they need, the designed one unless a text needs more.
  QVBoxLayout* column = newColumn();
  column->setSizeConstraint(QLayout::SetFixedSize);
  setLayout(column);
  QHBoxLayout* top = addRow(overBand(column, Shape1, {kWidth, 30}, Qt::Horizontal));
  top->addSpacing(16);
  // The title keeps within the band, its text at the top where it always stood.
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  addDesignedAt(top, Label1, {Label1->sizeHint().width(), 30 - 10}, 10);
  top->addStretch();
  addDesignedAt(top, Button1, {81, 20}, 6);
  top->addSpacing(16);
  addDesigned(column, Shape2, {kWidth, 2}, Qt::Horizontal);
  column->addSpacing(14);
  addMarginedRow(column, TextOut, {kWidth - 32, 209}, Qt::Horizontal | Qt::Vertical, 16, 16);
  column->addSpacing(15);
  layout()->activate();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect placed(QPoint(0, 0), size());
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
  }
  connect(Button1, &QPushButton::clicked, this, &TfrmExport::Button1Click);
}

void TfrmExport::showReport(std::string_view narrowText) {
  QString text = toQString(narrowText);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  TextOut->setPlainText(text);
  show();
  raise();
  activateWindow();
}

void TfrmExport::Button1Click() {
  // The box holds paragraphs; the clipboard gets the report's own CR LF line ends back. The text
  // goes over as typed: narrowing it would turn what GBK cannot hold into "?".
  QString text = TextOut->toPlainText();
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  m_ui.messageBox(gbk("查询结果已复制到剪贴板！"), gbk("提示"));
}

}  // namespace veltor
