/*
 * Builds the Whois view and binds it to a WhoisLookup: the constructor lays out the domain box,
 * the two buttons, a separator line and the read-only record, then attaches a LiveLink to the
 * lookup's values and run state. A click starts a lookup from the box's text. The worker's writes
 * arrive as value changes that applyValues drains into the widgets. Run-state changes go to
 * applyRunState, which sets the start button's caption and whether it can be pressed. Text the
 * user types or picks is mirrored to the other panels' domain boxes, while the program's own
 * writes to the box are kept from reaching them.
 */
#include "whois/whois_panel.h"

#include "shell/domain_mirror.h"

#include "platform/charset.h"
#include "platform/desktop.h"
#include "shell/design_layout.h"
#include "shell/live.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"
#include "whois/whois_lookup.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace veltor {
namespace {

// The start button's caption in each run state.
QString captionOf(RunState state) { return runCaption(state, {"查 询", "查询中", nullptr}); }

// The separator's background, given to setBackground as a single packed number like the palette
// entries.
constexpr std::uint32_t kLineColour = 15592681;

}  // namespace

WhoisPanel::WhoisPanel(WhoisLookup& lookup, QWidget* parent) : QWidget(parent), m_lookup(lookup) {
  setObjectName(QStringLiteral("KPanel3"));
  resize(659, 337);
  setBackground(this, palette::kWindow);
  auto* layout = new QVBoxLayout(this);
  makeTight(layout);
  layout->addSpacing(6);
  QHBoxLayout* top = addRow(layout);
  top->addSpacing(45);

  Label9 = new QLabel(QStringLiteral("http://"), this);
  Label9->setObjectName(QStringLiteral("Label9"));
  addDesignedAt(top, Label9, {60, 20}, 1);
  Label9->setFont(pixelFont(QStringLiteral("Verdana"), 17));

  in_whois = new QComboBox(this);
  in_whois->setObjectName(QStringLiteral("in_whois"));
  in_whois->setEditable(true);
  in_whois->setInsertPolicy(QComboBox::NoInsert);
  top->addSpacing(5);
  addDesigned(top, in_whois, {350, 26});
  in_whois->setFont(pixelFont(QStringLiteral("Verdana"), 16));
  // Only the user's changes: typing, and choosing an entry of the list.
  connect(in_whois->lineEdit(), &QLineEdit::textEdited, this, &WhoisPanel::in_whoisChange);
  connect(in_whois, &QComboBox::textActivated, this, &WhoisPanel::in_whoisChange);

  // Starts with the idle caption; applyRunState at the constructor's end sets it from the lookup's
  // actual state.
  cmdWhois = new QPushButton(captionOf(RunState::Idle), this);
  cmdWhois->setObjectName(QStringLiteral("cmdWhois"));
  top->addSpacing(5);
  addDesigned(top, cmdWhois, {75, 26});
  cmdWhois->setDefault(true);
  connect(cmdWhois, &QPushButton::clicked, this, &WhoisPanel::cmdWhoisClick);

  cmdCopyWhois = new QPushButton(u8("复制结果"), this);
  cmdCopyWhois->setObjectName(QStringLiteral("cmdCopyWhois"));
  top->addSpacing(3);
  addDesigned(top, cmdCopyWhois, {73, 26});
  top->addStretch();
  connect(cmdCopyWhois, &QPushButton::clicked, this, &WhoisPanel::cmdCopyWhoisClick);

  Shape20 = new QFrame(this);
  Shape20->setObjectName(QStringLiteral("Shape20"));
  layout->addSpacing(8);
  addMarginedRow(layout, Shape20, {650, 1}, Qt::Horizontal, 3, 6);
  setBackground(Shape20, kLineColour);

  out_whois = new QPlainTextEdit(this);
  out_whois->setObjectName(QStringLiteral("out_whois"));
  layout->addSpacing(7);
  addMarginedRow(layout, out_whois, {641, 278}, Qt::Horizontal | Qt::Vertical, 8, 10);
  layout->addSpacing(11);
  out_whois->setReadOnly(true);
  out_whois->setFrameShape(QFrame::NoFrame);
  out_whois->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  out_whois->setFont(pixelFont(QStringLiteral("Verdana"), 12));
  QPalette colours = out_whois->palette();
  colours.setColor(QPalette::Base, bgrColor(palette::kWindow));
  out_whois->setPalette(colours);

  // Value changes and run-state changes reach the widgets only through this link, on the GUI side,
  // not from the worker directly.
  m_link = new LiveLink(this);
  m_link->attach(m_lookup.values(), [this] { applyValues(); });
  m_link->attach(
      m_lookup.state(), [this] { applyRunState(); }, 0);
  // Brings the button in line with a lookup that may already be running when the panel is built.
  applyRunState();
}

void WhoisPanel::setDomainList(const QStringList& domains) {
  // Blocking both the combo box and its line edit keeps textEdited and textActivated from firing,
  // so in_whoisChange does not run and no other domain box is mirrored.
  const QSignalBlocker block(in_whois);
  const QSignalBlocker blockEdit(in_whois->lineEdit());
  in_whois->clear();
  in_whois->addItems(domains);
  in_whois->setEditText(domains.isEmpty() ? QString() : domains.first());
}

void WhoisPanel::cmdWhoisClick() {
  // A refused start, such as one made while a lookup runs, leaves the button as it is.
  if (!m_lookup.start({fromQString(in_whois->currentText())})) return;
  // Busy from the click on; the worker's end comes through the run state.
  cmdWhois->setText(captionOf(RunState::Running));
  cmdWhois->setEnabled(false);
}

void WhoisPanel::cmdCopyWhoisClick() {
  // Pending worker writes are applied first, so the record on screen matches the text handed to
  // the clipboard.
  flush();
  m_lookup.copyRecord([](const std::string& text) { desktop::setClipboardText(text); });
}

void WhoisPanel::in_whoisChange(const QString& text) { mirrorDomainText(in_whois, text); }

void WhoisPanel::flush() { m_link->flush(); }

void WhoisPanel::applyValues() {
  // takeChanges drains the board, so each change is applied once, in the order the worker wrote
  // it.
  for (const ValueChange& change : m_lookup.values().takeChanges()) {
    QString text = toQString(change.text);
    if (change.name == "in_whois") {
      // The normalised domain is shown; it is the program's write, not the user's.
      const QSignalBlocker block(in_whois);
      const QSignalBlocker blockEdit(in_whois->lineEdit());
      in_whois->setEditText(text);
    } else if (change.name == "out_whois") {
      // The record text uses CR LF line ends; each pair becomes a single break for the plain-text
      // widget.
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      // A failed lookup reads "X" with its reason shown beside it, not a record that is not.
      if (!change.reason.empty()) text += QStringLiteral("\n") + toQString(change.reason);
      out_whois->setPlainText(text);
      // The reason is passed even when empty, so a successful record is shown with no reason
      // beside it.
      showMissingReason(out_whois, change.reason);
    }
  }
}

void WhoisPanel::applyRunState() {
  const RunState state = m_lookup.state().get();
  const bool idle = state == RunState::Idle;
  // The record is on screen before the button reads idle.
  if (idle) applyValues();
  cmdWhois->setText(captionOf(state));
  cmdWhois->setEnabled(idle);
}

}  // namespace veltor
