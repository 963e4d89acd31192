// The settings dialog inside the main window: its openers bring it up on their pages, and its
// save makes the main window reload, which refills the site query's domain box.

#include "app/window_features.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "shell/main_window.h"
#include "shell/settings_dialog.h"
#include "sitequery/site_feature.h"
#include "sitequery/site_query_panel.h"
#include "standin_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>

namespace veltor {

namespace {

QStringList items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out.append(box->itemText(i));
  return out;
}

}  // namespace

class MainWindowSettingsTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.writeServicesIni(folder() / "Services.ini"));
    std::ofstream(folder() / "Config.ini", std::ios::binary)
        << "[Default]\r\nVersion=2.8.4\r\nDomain=g1\r\n[Domain]\r\ng1=a.com,b.com\r\n"
           "g2=c.com,d.com\r\n";
    m_window = std::make_unique<TfrmMain>(m_http, folder(), "2.8.4", app::createFeatures);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void cleanupTestCase() { m_window.reset(); }

  void openersPickTheirPages() {
    TfrmConfig* dialog = m_window->frmConfig();
    QVERIFY(dialog);
    QVERIFY(dialog->isHidden());
    QCOMPARE(dialog->parentWidget(), m_window.get());

    QTest::mouseClick(m_window->feature<SiteQueryFeature>()->queryPanel().cmdslConfig,
                      Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->pages->currentIndex(), 1);
    m_window->cmdAboutClick();
    QCOMPARE(dialog->pages->currentIndex(), 3);
    // The about page shows the program's icon, the window's own.
    QVERIFY(!m_window->windowIcon().isNull());
    const auto* aboutIcon = dialog->findChild<QLabel*>(QStringLiteral("AboutIcon"));
    QVERIFY(aboutIcon);
    QVERIFY(!aboutIcon->pixmap().isNull());
    QCOMPARE(aboutIcon->pixmap().size(), QSize(48, 48));
    dialog->close();

    QTest::mouseClick(m_window->findChild<QWidget*>(QStringLiteral("cmdSetup")), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->pages->currentIndex(), 0);
    dialog->close();
  }

  void savingRefillsTheDomainBox() {
    QComboBox* in_url = m_window->feature<SiteQueryFeature>()->queryPanel().in_url;
    QCOMPARE(items(in_url), (QStringList{QStringLiteral("a.com"), QStringLiteral("b.com")}));
    QCOMPARE(in_url->currentText(), QStringLiteral("a.com"));

    // A switch ticked before the save stays ticked after the reload, and is in the file.
    QCheckBox* isslSave = m_window->feature<SiteQueryFeature>()->queryPanel().isslSave;
    QVERIFY(!isslSave->isChecked());
    isslSave->setChecked(true);

    TfrmConfig* dialog = m_window->frmConfig();
    m_window->cmdSetupClick();
    QVERIFY(dialog->isVisible());
    dialog->DomainCatDe->setCurrentIndex(1);
    emit dialog->DomainCatDe->activated(1);
    QCOMPARE(dialog->DomainList->toPlainText(), QStringLiteral("c.com\nd.com"));
    dialog->DomainList->setPlainText(QStringLiteral("e.com\nc.com"));
    QTest::mouseClick(dialog->cmdSave, Qt::LeftButton);

    QVERIFY(dialog->isHidden());
    QCOMPARE(items(in_url), (QStringList{QStringLiteral("e.com"), QStringLiteral("c.com")}));
    QVERIFY(isslSave->isChecked());
    QCOMPARE(IniFile(folder() / "Config.ini").readString("Indexed", "isslSave_Checked", ""),
             std::string("1"));
    QCOMPARE(in_url->currentText(), QStringLiteral("e.com"));
    QCOMPARE(IniFile(folder() / "Config.ini").readString("Default", "Domain", ""),
             std::string("g2"));
  }

 private:
  std::filesystem::path folder() const { return m_dir.path().toStdString(); }

  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  HttpClient m_http;
  std::unique_ptr<TfrmMain> m_window;
};

}  // namespace veltor

QTEST_MAIN(veltor::MainWindowSettingsTest)
#include "main_window_settings_test.moc"
