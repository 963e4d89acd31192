// The frame with two made-up features: their panels and default buttons behind the navigation,
// their settings pieces visited in order, their workers stopped before any widget goes, and the
// live road from a worker to a widget that is gone.

#include "config/app_version.h"
#include "config/config_store.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "platform/http_client.h"
#include "shell/feature.h"
#include "shell/live.h"
#include "shell/main_window.h"
#include "shell/web_view.h"
#include "window_test_main.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace veltor {
namespace {

QStringList list(std::initializer_list<const char*> texts) {
  QStringList out;
  for (const char* text : texts) out.append(QString::fromUtf8(text));
  return out;
}

// What the made-up features did, in order.
struct Journal {
  QStringList events;
};

class FakeFeature final : public Feature, private SettingsPiece {
 public:
  FakeFeature(const QString& name, int panel, NavigationRow row, const char* button,
              Journal& journal)
      : m_name(name), m_number(panel), m_row(row), m_button(button), m_journal(journal) {
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("KPanel%1").arg(panel));
    auto* main = new QPushButton(name, m_panel);
    main->setObjectName(QLatin1String(button));
    m_label = new QLabel(m_panel);
    m_link = new LiveLink(m_panel);
    m_link->attach(m_values, [this] {
      for (const ValueChange& change : m_values.takeChanges())
        m_label->setText(QString::fromStdString(change.text));
    });
  }

  std::vector<FeaturePanel> panels() override {
    return {
        {.number = m_number, .widget = m_panel, .defaultButton = m_button, .navigation = m_row}};
  }
  SettingsPiece* settingsPiece() override { return this; }
  void navigated(int number) override {
    m_journal.events.append(m_name + QStringLiteral(" shown %1").arg(number));
  }
  void shutdown() override {
    m_journal.events.append(m_name + (m_panel ? QStringLiteral(" stops, panel alive")
                                              : QStringLiteral(" stops, panel gone")));
    m_workers.requestStop();
    m_workers.joinAll();
  }

  // A worker that writes a value until it is stopped.
  void startWorker() {
    m_workers.spawn([this] {
      while (!m_workers.stopRequested()) {
        m_values.set("count", std::to_string(++m_writes));
        std::this_thread::yield();
      }
    });
  }
  ValueBoard& values() { return m_values; }
  QLabel* label() const { return m_label; }

 private:
  void load(const LoadedSettings&) override {
    m_journal.events.append(m_name + QStringLiteral(" load"));
  }
  void store(ConfigValues&) const override {
    m_journal.events.append(m_name + QStringLiteral(" store"));
  }

  QString m_name;
  int m_number;
  NavigationRow m_row;
  const char* m_button;
  Journal& m_journal;
  QPointer<QWidget> m_panel;
  QLabel* m_label = nullptr;
  LiveLink* m_link = nullptr;
  ValueBoard m_values;
  std::atomic<long> m_writes{0};
  WorkerGroup m_workers;
};

class FrameTest final : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_journal.events.clear();
  }

  void panelsDefaultsAndSettingsPiecesOfEachFeature() {
    auto window = makeWindow();
    // LoadSettings at creation visits the pieces in the order of the list.
    QCOMPARE(m_journal.events.mid(0, 2), (list({"alpha load", "beta load"})));

    window->NavBtn4Click();  // KPanel5
    QCOMPARE(window->frontPanel()->objectName(), QStringLiteral("KPanel5"));
    QVERIFY(button(*window, "cmdAlpha")->isDefault());
    QVERIFY(!button(*window, "cmdBeta")->isDefault());
    window->NavBtn9Click();  // KPanel9
    QCOMPARE(window->frontPanel()->objectName(), QStringLiteral("KPanel9"));
    QVERIFY(button(*window, "cmdBeta")->isDefault());
    QVERIFY(!button(*window, "cmdAlpha")->isDefault());
    QCOMPARE(m_journal.events.mid(2), (list({"alpha shown 5", "beta shown 9"})));

    // A panel no feature fills is there, empty.
    window->NavBtn12Click();
    QCOMPARE(window->frontPanel()->objectName(), QStringLiteral("KPanel12"));
    QVERIFY(!button(*window, "cmdBeta")->isDefault());

    // A later LoadSettings saves the pieces before it reloads them, so nothing the user set is
    // lost.
    m_journal.events.clear();
    window->LoadSettings();
    QVERIFY(window->FormClose());
    QCOMPARE(m_journal.events, (list({"alpha store", "beta store", "alpha load", "beta load",
                                      "alpha store", "beta store"})));
  }

  void workersStopBeforeTheWidgetsGo() {
    auto window = makeWindow();
    m_alpha->startWorker();
    QTRY_VERIFY(!m_alpha->label()->text().isEmpty());
    m_journal.events.clear();
    window.reset();
    QCOMPARE(m_journal.events, (list({"alpha stops, panel alive", "beta stops, panel alive"})));
  }

  void lateNotificationsAfterTheWidgetIsGoneDoNothing() {
    ValueBoard board;
    auto* panel = new QWidget;
    QLabel* label = new QLabel(panel);
    auto* link = new LiveLink(panel);
    link->attach(board, [&board, label] {
      for (const ValueChange& change : board.takeChanges())
        label->setText(QString::fromStdString(change.text));
    });
    board.set("a", "1");
    delete panel;
    // Writes from a worker after the panel has gone, and a drain that was already due.
    std::thread late([&board] {
      for (int i = 0; i < 1000; ++i) board.set("a", std::to_string(i));
    });
    late.join();
    QTest::qWait(0);
    QCoreApplication::processEvents();

    // A one-shot result posted to an object that has gone is dropped.
    bool delivered = false;
    auto* target = new QObject;
    const Mailbox mailbox(target);
    delete target;
    mailbox.post([&delivered] { delivered = true; });
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
  }

 private:
  std::unique_ptr<TfrmMain> makeWindow() {
    m_http = std::make_unique<HttpClient>();
    auto window = std::make_unique<TfrmMain>(
        *m_http, std::filesystem::path(m_dir->path().toStdString()), AppVersion(),
        [this](FeatureContext&) {
          std::vector<std::unique_ptr<Feature>> features;
          auto alpha = std::make_unique<FakeFeature>(
              QStringLiteral("alpha"), 5,
              NavigationRow{.button = 4, .caption = "alpha", .top = 207}, "cmdAlpha", m_journal);
          auto beta = std::make_unique<FakeFeature>(
              QStringLiteral("beta"), 9, NavigationRow{.button = 9, .caption = "beta", .top = 324},
              "cmdBeta", m_journal);
          m_alpha = alpha.get();
          features.push_back(std::move(alpha));
          features.push_back(std::move(beta));
          return features;
        });
    // Made and shown at creation: the start shows the first panel.
    m_journal.events.removeAll(QStringLiteral("alpha shown 1"));
    return window;
  }

  static QPushButton* button(const TfrmMain& window, const char* name) {
    return window.findChild<QPushButton*>(QLatin1String(name));
  }

  Journal m_journal;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<HttpClient> m_http;
  FakeFeature* m_alpha = nullptr;
};

}  // namespace
}  // namespace veltor

int main(int argc, char** argv) {
  return veltor::testing::runWindowTest<veltor::FrameTest>(argc, argv);
}

#include "frame_test.moc"
