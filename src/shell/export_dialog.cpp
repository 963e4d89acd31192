#include "shell/export_dialog.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"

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

}  // namespace

TfrmExport::TfrmExport(UiBridge& ui, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ui(ui) {
  setObjectName(QStringLiteral("frmExport"));
  setWindowTitle(u8("查询结果复制"));
  setModal(false);
  setFixedSize(417, 270);
  setBackground(this, kWhite);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect placed(QPoint(0, 0), size());
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
  }

  Shape1 = new QFrame(this);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  Shape1->setGeometry(0, 0, 417, 30);
  setBackground(Shape1, palette::kBandLight);

  Label1 = new QLabel(u8("查询结果复制"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(pixelFont(u8("宋体"), 14, true));
  Label1->move(16, 10);
  Label1->adjustSize();

  Shape2 = new QFrame(this);
  Shape2->setObjectName(QStringLiteral("Shape2"));
  Shape2->setGeometry(0, 30, 417, 2);
  setBackground(Shape2, palette::kFrameLine);

  TextOut = new QPlainTextEdit(this);
  TextOut->setObjectName(QStringLiteral("TextOut"));
  TextOut->setGeometry(16, 46, 385, 209);
  TextOut->setFont(pixelFont(QStringLiteral("Verdana"), 12));
  TextOut->setLineWrapMode(QPlainTextEdit::NoWrap);
  TextOut->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TextOut->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  Button1 = new QPushButton(u8("复制"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(320, 6, 81, 20);
  Button1->setDefault(true);
  Button1->setAutoDefault(true);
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
