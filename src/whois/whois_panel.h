#pragma once

// The Whois view (KPanel3): the domain box, the start and copy buttons and the read-only record,
// bound to a WhoisLookup whose worker fills them. Typing in the domain box copies the text into
// the domain boxes of the other panels that share it.

#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace veltor {

class LiveLink;
class WhoisLookup;

class WhoisPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit WhoisPanel(WhoisLookup& lookup, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(WhoisPanel)

  QLabel* Label9 = nullptr;
  QComboBox* in_whois = nullptr;
  QPushButton* cmdWhois = nullptr;
  QPushButton* cmdCopyWhois = nullptr;
  QFrame* Shape20 = nullptr;
  QPlainTextEdit* out_whois = nullptr;

  // Fills the list of in_whois with DOMAINS and shows the first (none: empty); no other domain
  // box follows this write.
  void setDomainList(const QStringList& domains);

  // Applies every change the worker wrote so far (the coalescing timers do this by themselves).
  void flush();

 public slots:
  void cmdWhoisClick();
  void cmdCopyWhoisClick();
  // The user changed the text of in_whois, by typing or by choosing an entry.
  void in_whoisChange(const QString& text);

 private:
  void applyValues();
  void applyRunState();

  WhoisLookup& m_lookup;
  LiveLink* m_link = nullptr;
};

}  // namespace veltor
