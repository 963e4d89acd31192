// The site query view on the offscreen platform: type a domain, click, wait for idle, read labels.

#include "sitequery/site_query_panel.h"
#include "core/ui_bridge.h"
#include "figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "qt_recording_ui.h"
#include "services/service_hosts.h"
#include "shell/qt_bridge.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"
#include "standin_endpoints.h"
#include "standin_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

class SiteQueryPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  // The server, temporary folder and endpoints are set up once and shared by every case; a false
  // return stops the run before any case starts.
  void initTestCase() { QVERIFY(testing::standinEndpoints(m_server, m_dir, m_endpoints)); }

  // A fresh query and panel per case, so captions, label texts and run state from one case cannot
  // leak into the next.
  void init() {
    m_query = std::make_unique<SiteQuery>(m_http, m_endpoints, m_domain, m_ui,
                                          std::filesystem::path(m_dir.path().toStdString()));
    m_panel = std::make_unique<SiteQueryPanel>(*m_query, m_ui);
    m_panel->show();
  }

  // The panel is built over *m_query, so it goes first; the recorded messages and opened URLs are
  // cleared so each case compares only its own.
  void cleanup() {
    m_panel.reset();
    m_query.reset();
    m_ui.messages.clear();
    m_ui.opened.clear();
  }

  void queryFillsLabels() {
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel1"));
    QCOMPARE(m_panel->size(), QSize(659, 337));
    auto* box = m_panel->findChild<QComboBox*>(QStringLiteral("in_url"));
    auto* button = m_panel->findChild<QPushButton*>(QStringLiteral("cmdslChk"));
    QVERIFY(box && button);
    QVERIFY(button->isDefault());
    QCOMPARE(button->text(), QStringLiteral("查 询"));
    QVERIFY(m_panel->findChild<QWidget*>(QStringLiteral("GoWebSite"))->isHidden());

    QTest::keyClicks(box->lineEdit(), QStringLiteral("HTTP://Example.COM/"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(box->currentText(), QStringLiteral("example.com"));
    // While the query runs the caption is "查询中" (see escapeStopsARunningQuery), so its return to
    // "查 询" marks the end; the wait allows up to 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("查 询"), 30000);
    QVERIFY(button->isEnabled());
    QVERIFY(box->isEnabled());
    // GoWebSite starts hidden and must be shown once a query has finished.
    QVERIFY(!m_panel->findChild<QWidget*>(QStringLiteral("GoWebSite"))->isHidden());

    // The expected figures come from standin::siteFigures for the same domain, so no number is
    // fixed in this test.
    const auto f = standin::siteFigures("example.com");
    auto text = [this](const char* name) {
      return m_panel->findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    QCOMPARE(text("s_bd"), QString::number(f.baiduSite));
    QCOMPARE(text("sl_gg"), QString::number(f.googleLink));
    QCOMPARE(text("out_pr"), QString::number(f.pageRank));
    QCOMPARE(text("out_alexa"), QString::number(f.alexaRank));
    QCOMPARE(text("out_bdcache"), QString::fromStdString(f.baiduSnapshot));
    QCOMPARE(text("bdy"), QString::number(f.baiduMonth));
    QCOMPARE(text("sl_yh"), QStringLiteral("--"));
    // The expected text is chosen by the baiduHomeFirst flag of the same figures.
    QCOMPARE(text("bdsite"),
             f.baiduHomeFirst ? QStringLiteral("首页第一") : QStringLiteral("首页不在第一"));

    // A result label opens its search page; PageRank opens nothing.
    QTest::mouseClick(m_panel->resultLabel(QStringLiteral("s_gg")), Qt::LeftButton);
    // Of the two clicks only s_gg records a URL, GoogleSiteUrl plus the domain; out_pr maps to an
    // empty string in clickUrl and adds nothing.
    QTest::mouseClick(m_panel->resultLabel(QStringLiteral("out_pr")), Qt::LeftButton);
    QCOMPARE(m_ui.opened, QStringList{toQString(m_endpoints.GoogleSiteUrl + "example.com")});
  }

  void absentValueTipSaysWhy() {
    auto* box = m_panel->findChild<QComboBox*>(QStringLiteral("in_url"));
    auto* button = m_panel->findChild<QPushButton*>(QStringLiteral("cmdslChk"));
    QLabel* label = m_panel->resultLabel(QStringLiteral("s_bd"));
    const QString ownTip = label->toolTip();
    // For this domain the case expects s_bd to end as "X" with a tooltip naming a verification
    // page instead of the label's own tip.
    QTest::keyClicks(box->lineEdit(), QStringLiteral("captcha.fault.test"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("查 询"), 30000);
    QCOMPARE(label->text(), QStringLiteral("X"));
    QCOMPARE(label->toolTip(), QStringLiteral("服务返回了验证页面"));

    // A value that is there gives the label its own tip back.
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("example.com"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("查 询"), 30000);
    // The tip saved before the failing query must come back once s_bd holds a real value.
    QCOMPARE(label->toolTip(), ownTip);
  }

  // A seven-digit count keeps the counts' size: its column takes room its neighbours spare, the
  // table keeps its width and the engines' names stay over their counts.
  void longCountsWidenTheirColumnAndKeepTheirSize() {
    QLabel* first = m_panel->resultLabel(QStringLiteral("s_bd"));
    QLabel* wide = m_panel->resultLabel(QStringLiteral("sl_gg"));
    QLabel* over = m_panel->resultLabel(QStringLiteral("s_gg"));
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    // The table's right edge is taken before any long value, so both rounds below can check that
    // the table kept its width.
    const int tableRight = m_panel->resultLabel(QStringLiteral("s_yd"))->geometry().right();
    // Two seven-digit counts and a one-digit count: sl_gg must widen past 48 while s_bd gives up
    // room and drops below 48.
    m_query->values().set("sl_gg", "1776546");
    m_query->values().set("s_yh", "4967100");
    m_query->values().set("s_bd", "3");
    // The values, then every layout they asked to be redone.
    const auto apply = [this] {
      // flushValues pushes the stored values into the labels; a relayout can post further layout
      // requests, hence several rounds of sending and processing them.
      m_panel->flushValues();
      for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
      }
    };
    apply();
    QLabel* next = m_panel->resultLabel(QStringLiteral("s_yh"));
    // s_yh must start exactly where s_gg ends, so the columns stay adjacent after widening.
    QCOMPARE(next->geometry().left(), over->geometry().left() + over->width());
    QVERIFY(first->width() < 48);
    const QFontMetrics metrics(wide->font());
    for (const char* name : {"sl_gg", "s_yh"}) {
      QLabel* label = m_panel->resultLabel(QString::fromLatin1(name));
      // Each long count must fit its contents rectangle, measured with sl_gg's font.
      QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(), name);
    }
    QVERIFY(wide->width() > 48);
    // s_gg sits over sl_gg, so the two must share left edge and width.
    QCOMPARE(over->geometry().left(), wide->geometry().left());
    QCOMPARE(over->width(), wide->width());
    QCOMPARE(m_panel->resultLabel(QStringLiteral("s_yd"))->geometry().right(), tableRight);

    // Counts the row cannot hold whole share it by their lengths (and shrink as they are drawn).
    for (const char* name : {"s_bd", "s_gg", "s_yh", "s_sg", "s_ss", "s_by", "s_yd"})
      m_query->values().set(name, "123456789");
    apply();
    for (const char* name : {"s_bd", "s_gg", "s_yh", "s_sg", "s_ss", "s_by", "s_yd"})
      QCOMPARE(m_panel->resultLabel(QString::fromLatin1(name))->width(), 48);
    QCOMPARE(m_panel->resultLabel(QStringLiteral("s_yd"))->geometry().right(), tableRight);
  }

  // Esc cuts a running single query: the button comes back while the stand-in still holds every
  // request; its captions stay those of the query.
  void escapeStopsARunningQuery() {
    auto* button = m_panel->findChild<QPushButton*>(QStringLiteral("cmdslChk"));
    m_panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
    // Replies are held before the click so the query is still running when Esc arrives.
    m_server.holdReplies();
    QTest::keyClicks(m_panel->in_url->lineEdit(), QString::fromLatin1(standin::kHeldDomain));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->text(), QStringLiteral("查询中"));
    // Checked while the replies are surely held: a query against the loopback stand-in may end
    // before the test looks.
    QVERIFY(!m_panel->in_url->isEnabled());
    QVERIFY(m_server.waitForHeld(8));
    QTest::keyClick(m_panel.get(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("查 询"), 30000);
    // Replies still held after the caption returns prove the query ended by the cut, not by
    // answers; releasing them keeps the server free for later cases.
    QVERIFY(m_server.heldReplies() > 0);
    m_server.releaseReplies();
    QVERIFY(button->isEnabled());
    QVERIFY(m_panel->in_url->isEnabled());
  }

  void emptyDomainAsks() {
    auto* button = m_panel->findChild<QPushButton*>(QStringLiteral("cmdslChk"));
    // With an empty box the click only records one prompt message, and the caption shows no query
    // started.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_ui.messages, QStringList{QStringLiteral("提示: 请输入查询的域名！")});
    QCOMPARE(button->text(), QStringLiteral("查 询"));
  }

  void domainThatCannotBeAHostIsRefused() {
    auto* button = m_panel->findChild<QPushButton*>(QStringLiteral("cmdslChk"));
    // The "]" cannot appear in a host name, so the domain is refused before any request.
    QTest::keyClicks(m_panel->in_url->lineEdit(), QStringLiteral("a]b.com"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_ui.messages.size(), 1);
    QVERIFY(m_ui.messages.first().contains(QStringLiteral("“a]b.com”不是有效的域名")));
    QCOMPARE(button->text(), QStringLiteral("查 询"));
    QVERIFY(m_panel->in_url->isEnabled());
    // Idle proves the refusal happened before the query started running.
    QVERIFY(m_query->state().is(RunState::Idle));
  }

  void typingMirrorsDomain() {
    QSignalSpy spy(m_panel.get(), &SiteQueryPanel::domainTextChanged);
    QTest::keyClicks(m_panel->in_url->lineEdit(), QStringLiteral("ab"));
    // One signal per keystroke, "a" then "ab"; the last carries the whole text.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("ab"));
  }

  void clickTargetsAppendTheDomain() {
    const auto& e = m_endpoints;
    // clickUrl is static, so the table needs no query run; the bdr, bdz and bdy rows differ from
    // s_bd only by their lm suffix, GoWebSite yields the bare domain and out_pr an empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"s_bd", e.BaiduSiteUrl + "a.cn"},
        {"bdsite", e.BaiduSiteUrl + "a.cn"},
        {"bdr", e.BaiduSiteUrl + "a.cn&lm=1"},
        {"bdz", e.BaiduSiteUrl + "a.cn&lm=7"},
        {"bdy", e.BaiduSiteUrl + "a.cn&lm=30"},
        {"out_bdcache", e.BaiduSearchUrl + "a.cn"},
        {"sl_bd", e.BaiduDomainUrl + "a.cn"},
        {"s_gg", e.GoogleSiteUrl + "a.cn"},
        {"sl_gg", e.GoogleLinkUrl + "a.cn"},
        {"s_yh", e.YahooSiteUrl + "a.cn"},
        {"sl_yh", e.YahooLinkUrl + "a.cn"},
        {"s_sg", e.SogouSiteUrl + "a.cn"},
        {"sl_sg", e.SogouLinkUrl + "a.cn"},
        {"out_sgrank", e.SogouLinkUrl + "a.cn"},
        {"s_ss", e.SosoSiteUrl + "a.cn"},
        {"sl_ss", e.SosoLinkUrl + "a.cn"},
        {"s_by", e.BingSiteUrl + "a.cn"},
        {"sl_by", e.BingLinkUrl + "a.cn"},
        {"s_yd", e.YoudaoSiteUrl + "a.cn"},
        {"sl_yd", e.YoudaoLinkUrl + "a.cn"},
        {"out_alexa", e.AlexaInfoUrl + "a.cn"},
        {"GoWebSite", "a.cn"},
        {"out_pr", ""},
    };
    for (const auto& [label, url] : cases)
      QCOMPARE(SiteQueryPanel::clickUrl(m_endpoints, "a.cn", label), url);
  }

 private:
  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::QtRecordingUi m_ui;
  Endpoints m_endpoints;
  // The owning pointers are declared last so the panel and query are destroyed before the server,
  // folder and endpoints they use.
  std::unique_ptr<SiteQuery> m_query;
  std::unique_ptr<SiteQueryPanel> m_panel;
};

}  // namespace veltor

// QTEST_MAIN supplies main and the application object the widgets need before any slot runs.
QTEST_MAIN(veltor::SiteQueryPanelTest)
#include "site_query_panel_test.moc"
