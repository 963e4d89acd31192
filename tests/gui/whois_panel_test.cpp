// The Whois view on the offscreen platform against the stand-in's Whois services: typing mirrors
// into the other panels' domain boxes (and the program's own writes do not), the lookup shows the
// cleaned and translated record, the copy, input without a domain, and the settings piece.

#include "whois/whois_panel.h"
#include "config/config_store.h"
#include "core/current_domain.h"
#include "platform/http_client.h"
#include "qt_recording_ui.h"
#include "services/service_hosts.h"
#include "shell/domain_mirror.h"
#include "shell/qt_bridge.h"
#include "standin_endpoints.h"
#include "standin_server.h"
#include "whois/whois_feature.h"
#include "whois/whois_lookup.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

class WhoisPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(testing::standinEndpoints(m_server, m_dir, m_endpoints)); }

  void init() {
    // The lookup is built before the panel because the panel is constructed from it. It shares
    // m_domain and m_ui with every test, which is why cleanup() empties both.
    m_lookup = std::make_unique<WhoisLookup>(m_http, m_endpoints, m_domain, m_ui);
    // The other panels' domain boxes, as inputs of several kinds.
    m_window = std::make_unique<QWidget>();
    m_url = new QComboBox(m_window.get());
    m_url->setObjectName(QStringLiteral("in_url"));
    // Editable, so currentText() follows whatever text is written in. The second test turns this
    // off to see how a pick-only box behaves.
    m_url->setEditable(true);
    m_pagerank = new QLineEdit(m_window.get());
    m_pagerank->setObjectName(QStringLiteral("in_Pagerank"));
    m_link = new QComboBox(m_window.get());
    m_link->setObjectName(QStringLiteral("in_link"));
    m_link->setEditable(true);
    m_ela = new QPlainTextEdit(m_window.get());
    m_ela->setObjectName(QStringLiteral("in_ela"));
    // Watches the url box's own change signal. Typing in in_whois must leave the count at 0, so
    // mirrored writes may not fire it.
    m_urlChanges = std::make_unique<QSignalSpy>(m_url, &QComboBox::currentTextChanged);
    // The panel is parented to m_window, so resetting the window deletes it and the four boxes.
    // The raw pointers are never nulled and are reset by the next init().
    m_panel = new WhoisPanel(*m_lookup, m_window.get());
    // The boxes the frame names from its features' panels.
    setDomainBoxes(m_window.get(), {QStringLiteral("in_url"), QStringLiteral("in_Pagerank"),
                                    QStringLiteral("in_whois"), QStringLiteral("in_link"),
                                    QStringLiteral("in_ela")});
    m_window->show();
  }

  // The order matters. The lookup stops before the widgets it writes into go away. The spy goes
  // before m_url, which it watches. The window, which holds the panel, goes before the lookup that
  // the panel refers to.
  void cleanup() {
    m_lookup->shutdown();
    m_urlChanges.reset();
    m_window.reset();
    m_lookup.reset();
    m_domain.set("");
    m_ui.clear();
  }

  void typingMirrorsAndTheLookupShowsTheRecord() {
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel3"));
    // Size, geometry and labels are pinned exactly, so any layout or text change fails here first.
    QCOMPARE(m_panel->size(), QSize(659, 337));
    QCOMPARE(m_panel->in_whois->geometry(), QRect(110, 6, 350, 26));
    QCOMPARE(m_panel->cmdWhois->text(), QStringLiteral("查 询"));
    QCOMPARE(m_panel->cmdCopyWhois->text(), QStringLiteral("复制结果"));
    QVERIFY(m_panel->out_whois->isReadOnly());

    // Scheme, www, upper case and a path are all typed. The mirror copies this raw text, while
    // only the lookup turns it into example.com.
    const QString typed = QStringLiteral("HTTP://WWW.Example.COM/a/b");
    QTest::keyClicks(m_panel->in_whois->lineEdit(), typed);
    // Four values, not five: in_whois is the source of the text, so it is not read back by
    // mirrored().
    QCOMPARE(mirrored(), (QStringList{typed, typed, typed, typed}));
    // The other box took the text as a program's write: its own change handler did not run.
    QCOMPARE(m_urlChanges->count(), 0);

    QTest::mouseClick(m_panel->cmdWhois, Qt::LeftButton);
    // Right after the click, before any reply, the button is disabled and shows its busy label.
    // QTRY then polls the event loop for up to 10 s until the reply re-enables it.
    QCOMPARE(m_panel->cmdWhois->text(), QStringLiteral("查询中"));
    QVERIFY(!m_panel->cmdWhois->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->cmdWhois->isEnabled(), 10000);
    QCOMPARE(m_panel->cmdWhois->text(), QStringLiteral("查 询"));

    // The lookup's own writes into in_whois are not mirrored.
    QCOMPARE(m_panel->in_whois->currentText(), QStringLiteral("example.com"));
    QCOMPARE(mirrored(), (QStringList{typed, typed, typed, typed}));
    // The shared current domain takes the cleaned name, not the typed text.
    QCOMPARE(m_domain.get(), std::string("example.com"));
    const QString record = m_panel->out_whois->toPlainText();
    QVERIFY2(record.startsWith(QStringLiteral("域名： EXAMPLE.COM\n域名注册商： ")),
             qPrintable(record));
    QVERIFY(record.contains(QStringLiteral("\n注册时间：")));
    QVERIFY(record.contains(QStringLiteral(">>> Last update")));
    QVERIFY(!record.contains(QStringLiteral("<br"), Qt::CaseInsensitive));

    QTest::mouseClick(m_panel->cmdCopyWhois, Qt::LeftButton);
    QString copied = QGuiApplication::clipboard()->text();
    // The copy carries CRLF line ends. They are folded to \n so it compares equal to the text
    // box's plain text.
    copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(copied, record);
    // Exactly one notice is recorded, so the copy raised nothing else.
    QCOMPARE(m_ui.messages, QStringList{QStringLiteral("提示: 查询结果已复制到剪切板！")});
  }

  void choosingAnEntryMirrorsAndTheListLoadsQuietly() {
    WhoisSettings settings(*m_panel);
    LoadedSettings loaded;
    loaded.domains = {"a.com", "b.com"};
    settings.load(loaded);
    QCOMPARE(m_panel->in_whois->count(), 2);
    QCOMPARE(m_panel->in_whois->currentText(), QStringLiteral("a.com"));
    // QStringList(4) is four empty strings. Loading the list set in_whois to "a.com" without
    // mirroring it.
    QCOMPARE(mirrored(), QStringList(4));

    // Picking the next entry with the arrow key is a user change, so "b.com" is mirrored to every
    // box.
    QTest::keyClick(m_panel->in_whois, Qt::Key_Down);
    const QString chosen = QStringLiteral("b.com");
    QCOMPARE(m_panel->in_whois->currentText(), chosen);
    QCOMPARE(mirrored(), (QStringList{chosen, chosen, chosen, chosen}));

    // A pick-only box (a batch being browsed) keeps its entry.
    m_url->setEditable(false);
    // The first item added to an empty non-editable combo becomes current. The typed "x" then
    // leaves it at "kept.com", while the line edit gets "b.com" + "x".
    m_url->addItem(QStringLiteral("kept.com"));
    QTest::keyClicks(m_panel->in_whois->lineEdit(), QStringLiteral("x"));
    QCOMPARE(m_url->currentText(), QStringLiteral("kept.com"));
    QCOMPARE(m_pagerank->text(), QStringLiteral("b.comx"));

    loaded.domains.clear();
    // An empty list clears both the entries and the edit text.
    settings.load(loaded);
    QCOMPARE(m_panel->in_whois->count(), 0);
    QCOMPARE(m_panel->in_whois->currentText(), QString());
  }

  void inputWithoutADomainAsksNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("请输入需要查询的域名！");
    QTest::newRow("one label") << QStringLiteral("LocalHost") << QStringLiteral("localhost")
                               << QStringLiteral("[localhost]不是可以查询的域名");
    QTest::newRow("other scheme") << QStringLiteral("ftp://example.com") << QStringLiteral("ftp:")
                                  << QStringLiteral("[ftp:]不是可以查询的域名");
  }

  void inputWithoutADomainAsksNothing() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, line);
    // The request counts of both Whois services are taken before the click, so the comparison
    // below proves that neither was asked.
    const long asked = m_server.requestCount(standin::Service::Whois) +
                       m_server.requestCount(standin::Service::WhoisCn);
    m_panel->in_whois->setEditText(typed);
    QTest::mouseClick(m_panel->cmdWhois, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->cmdWhois->isEnabled(), 10000);
    QVERIFY2(m_panel->out_whois->toPlainText().startsWith(line),
             qPrintable(m_panel->out_whois->toPlainText()));
    QCOMPARE(m_panel->in_whois->currentText(), shown);
    QCOMPARE(m_server.requestCount(standin::Service::Whois) +
                 m_server.requestCount(standin::Service::WhoisCn),
             asked);
    // cleanup() empties the current domain after every test, so an empty value here means the
    // rejected input never set it.
    QCOMPARE(m_domain.get(), std::string());
  }

 private:
  QStringList mirrored() const {
    // The order follows the domain boxes given to setDomainBoxes, with in_whois left out.
    return {m_url->currentText(), m_pagerank->text(), m_link->currentText(), m_ela->toPlainText()};
  }

  // Declared first, so it is destroyed last, after everything that talks to its endpoints.
  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::QtRecordingUi m_ui;
  WhoisEndpoints m_endpoints;
  std::unique_ptr<WhoisLookup> m_lookup;
  std::unique_ptr<QWidget> m_window;
  // Owned by m_window through Qt parenting, not by the fixture.
  WhoisPanel* m_panel = nullptr;
  QComboBox* m_url = nullptr;
  QLineEdit* m_pagerank = nullptr;
  QComboBox* m_link = nullptr;
  QPlainTextEdit* m_ela = nullptr;
  std::unique_ptr<QSignalSpy> m_urlChanges;
};

}  // namespace veltor

// Builds the application object and runs every private slot, calling init() before each test and
// cleanup() after it.
QTEST_MAIN(veltor::WhoisPanelTest)
#include "whois_panel_test.moc"
