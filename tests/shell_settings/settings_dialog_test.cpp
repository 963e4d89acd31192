// The settings dialog on the offscreen platform: its look, the group handlers through the fake
// prompts, the save with its checks and writes, and the keyword fetch against the stand-in.

#include "shell/settings_dialog.h"
#include "core/ui_bridge.h"
#include "memory_secret_store.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "qt_recording_ui.h"
#include "services/api_keys.h"
#include "shell/api_keys_pane.h"
#include "shell/prompter.h"
#include "shell/qt_bridge.h"
#include "shell/store_pane.h"
#include "shell/widgets.h"
#include "standin_server.h"
#include "store/store_passwords.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace veltor {

// Answers the dialog's questions as the test says and records what it was asked.
class FakePrompter final : public Prompter {
 public:
  void message(QWidget* owner, const QString& text, const QString& title) override {
    messages.append(title + QStringLiteral(": ") + text);
    lastOwner = owner;
  }
  void error(QWidget*, const QString& text, const QString&) override { errors.append(text); }
  bool confirm(QWidget*, const QString& text, const QString& title) override {
    questions.append(title + QStringLiteral(": ") + text);
    return confirmAnswer;
  }
  // The next queued answer; with none left the box counts as cancelled (the default comes back).
  QString input(QWidget*, const QString& title, const QString& prompt,
                const QString& defaultText) override {
    inputs.append(title + QLatin1Char('|') + prompt + QLatin1Char('|') + defaultText);
    return answers.isEmpty() ? defaultText : answers.takeFirst();
  }

  void reset() {
    messages.clear();
    errors.clear();
    questions.clear();
    inputs.clear();
    answers.clear();
    confirmAnswer = true;
    lastOwner = nullptr;
  }

  QStringList messages;
  QStringList errors;
  QStringList questions;
  QStringList inputs;
  QStringList answers;
  bool confirmAnswer = true;
  QWidget* lastOwner = nullptr;
};

namespace {

QStringList items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out.append(list->item(i)->text());
  return out;
}

QStringList items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out.append(box->itemText(i));
  return out;
}

}  // namespace

class SettingsDialogTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(m_server.start()); }

  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->path().toStdString();
    m_owner = std::make_unique<QWidget>();
    m_prompter.reset();
    m_ui.opened.clear();
    m_secrets.setAnswering(true);
    m_loads = 0;
  }

  void cleanup() {
    m_dialog.reset();
    m_catalogue.reset();
    m_apiKeys.reset();
    m_owner.reset();
    m_dir.reset();
  }

  void looksAndPages() {
    writeConfig("[Default]\r\nVersion=2.8.4\r\n");
    TfrmConfig& dialog = make();
    QCOMPARE(dialog.windowTitle(), u8("Veltor设置"));
    QCOMPARE(dialog.size(), QSize(381, 304));
    QVERIFY(!dialog.isModal());
    QVERIFY(dialog.isHidden());  // Config.ini exists: nothing shows by itself
    const char* const captions[] = {"我的网站", "综合查询", "关键词", "关 于"};
    const int lefts[] = {17, 101, 185, 269};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(dialog.topButtons[static_cast<std::size_t>(i)]->text(), u8(captions[i]));
      QCOMPARE(dialog.topButtons[static_cast<std::size_t>(i)]->geometry(),
               QRect(lefts[i], 8, 78, 24));
    }
    QCOMPARE(dialog.pages->geometry(), QRect(15, 38, 349, 230));
    QVERIFY(dialog.cmdSave->isDefault());
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("AboutVersion"))->text(), u8("版本 v2.8.4"));
    // The folder in use, whole in its tip.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("AboutFolder"))->toolTip(),
             u8("程序文件夹：") + QString::fromStdString(m_folder.string()));

    dialog.openOn(ConfigPage::About);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.pages->currentWidget()->objectName(), QStringLiteral("OPanelAbout"));
    QCOMPARE(tabColour(dialog, 3), bgrColor(11769723));
    QCOMPARE(tabText(dialog, 3), bgrColor(0xFFFFFF));
    QCOMPARE(tabColour(dialog, 0), bgrColor(14207677));
    QCOMPARE(tabText(dialog, 0), bgrColor(6639674));
    QTest::mouseClick(dialog.aboutLink2, Qt::LeftButton);
    QCOMPARE(m_ui.opened, QStringList{QStringLiteral("http://maker.test/?ver=2.8.4")});

    QTest::mouseClick(dialog.topButtons[2], Qt::LeftButton);
    QCOMPARE(dialog.pages->currentIndex(), 2);
    // Any way of closing returns to the first page for the next opening.
    dialog.close();
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.pages->currentIndex(), 0);
    QCOMPARE(tabColour(dialog, 0), bgrColor(11769723));
    dialog.openOn(ConfigPage::SiteQuery);
    QCOMPARE(dialog.pages->currentIndex(), 1);
    // Opening again while open stays on the page shown.
    dialog.openOn(ConfigPage::Sites);
    QCOMPARE(dialog.pages->currentIndex(), 1);
    QCOMPARE(m_loads, 0);
  }

  // No section Domain or Keyword: one group each, named "Domain" and "默认", saved as such.
  void fallbackGroupsAreSaved() {
    writeConfig("[Default]\r\nVersion=2.8.4\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Sites);
    QCOMPARE(items(dialog.DomainCat), QStringList{QStringLiteral("Domain")});
    QCOMPARE(dialog.DomainCat->currentRow(), 0);
    QCOMPARE(dialog.DomainCatDe->currentText(), QStringLiteral("Domain"));
    QCOMPARE(items(dialog.KeywordCat), QStringList{u8("默认")});
    QCOMPARE(dialog.KeywordCatDe->currentText(), u8("默认"));
    QCOMPARE(dialog.slBatSpeed->text(), QStringLiteral("200"));
    for (QCheckBox* box : dialog.engineBoxes) QVERIFY(box->isChecked());

    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QVERIFY(dialog.isHidden());
    QCOMPARE(m_loads, 1);
    IniFile file = ini();
    QVERIFY(file.valueExists("Domain", "Domain"));
    QCOMPARE(file.readString("Default", "Domain", ""), std::string("Domain"));
    QCOMPARE(file.readString("Keyword", gbk("默认"), ""), std::string("|"));
    QCOMPARE(file.readString("Default", "Keyword", ""), gbk("默认"));
  }

  // Without Config.ini the dialog shows itself at creation, in the form's own state.
  void designStateWithoutConfig() {
    TfrmConfig& dialog = make();
    QVERIFY(dialog.isVisible());
    QCOMPARE(items(dialog.DomainCat), QStringList{u8("默认")});
    QCOMPARE(dialog.DomainCat->currentRow(), 0);
    QCOMPARE(items(dialog.KeywordCat), QStringList{u8("默认")});
    QCOMPARE(dialog.KeywordCat->currentRow(), 0);
    dialog.DomainList->setPlainText(QStringLiteral("first.com"));
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(ini().readString("Domain", gbk("默认"), ""), std::string("first.com"));
    QCOMPARE(ini().readString("Default", "Domain", ""), gbk("默认"));
  }

  void switchingGroupsKeepsEdits() {
    writeThreeGroups("b");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Sites);
    QCOMPARE(items(dialog.DomainCat), (QStringList{u8("a"), u8("b"), u8("c")}));
    QCOMPARE(dialog.DomainCat->currentRow(), 1);
    QCOMPARE(dialog.DomainCatDe->currentIndex(), 1);
    QCOMPARE(dialog.DomainList->toPlainText(), QStringLiteral("b1.com\nb2.com"));

    dialog.DomainList->setPlainText(QStringLiteral("b1.com\nnew.com\n"));
    dialog.DomainCat->setCurrentRow(0);
    QCOMPARE(dialog.DomainList->toPlainText(), QStringLiteral("a1.com"));
    dialog.DomainCat->setCurrentRow(1);
    QCOMPARE(dialog.DomainList->toPlainText(), QStringLiteral("b1.com\nnew.com"));

    // Choosing a default group also shows it.
    dialog.DomainCatDe->setCurrentIndex(2);
    emit dialog.DomainCatDe->activated(2);
    QCOMPARE(dialog.DomainCat->currentRow(), 2);
    QCOMPARE(dialog.DomainList->toPlainText(), QStringLiteral("c1.com"));

    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(ini().readString("Domain", "b", ""), std::string("b1.com,new.com"));
    QCOMPARE(ini().readString("Default", "Domain", ""), std::string("c"));
    QCOMPARE(ini().readSection("Domain"), (std::vector<std::string>{"a", "b", "c"}));
  }

  void deleteFirstOfThree() {
    writeThreeGroups("a");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Sites);
    m_prompter.confirmAnswer = false;
    QTest::mouseClick(dialog.DomainCatDel, Qt::LeftButton);
    QCOMPARE(m_prompter.questions, QStringList{u8("提示: 您正在删除网站分组[a]，确认？")});
    QCOMPARE(dialog.DomainCat->count(), 3);

    m_prompter.confirmAnswer = true;
    QTest::mouseClick(dialog.DomainCatDel, Qt::LeftButton);
    QCOMPARE(items(dialog.DomainCat), (QStringList{u8("b"), u8("c")}));
    QCOMPARE(items(dialog.DomainCatDe), (QStringList{u8("b"), u8("c")}));
    QCOMPARE(dialog.DomainCat->currentRow(), 0);
    QCOMPARE(dialog.DomainList->toPlainText(), QStringLiteral("b1.com\nb2.com"));

    // The deleted group was the default: the first remaining one is saved in its place.
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(ini().readSection("Domain"), (std::vector<std::string>{"b", "c"}));
    QCOMPARE(ini().readString("Default", "Domain", ""), std::string("b"));
  }

  void deleteTheDefaultGroup() {
    writeThreeGroups("c");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Sites);
    QCOMPARE(dialog.DomainCat->currentRow(), 2);
    QTest::mouseClick(dialog.DomainCatDel, Qt::LeftButton);
    QCOMPARE(dialog.DomainCat->currentRow(), 1);  // the group before it
    QCOMPARE(dialog.DomainList->toPlainText(), QStringLiteral("b1.com\nb2.com"));
    QCOMPARE(dialog.DomainCatDe->currentText(), QStringLiteral("a"));
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(ini().readString("Default", "Domain", ""), std::string("a"));
  }

  void renameAndAdd() {
    writeThreeGroups("b");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Sites);

    m_prompter.answers = QStringList{QStringLiteral("b")};
    QTest::mouseClick(dialog.DomainCatEdt, Qt::LeftButton);
    QCOMPARE(m_prompter.inputs, QStringList{u8("编辑网站分组|请输入分组新名称|b")});
    QVERIFY(m_prompter.messages.isEmpty());

    m_prompter.answers = QStringList{QStringLiteral("a")};
    QTest::mouseClick(dialog.DomainCatEdt, Qt::LeftButton);
    QCOMPARE(m_prompter.messages, QStringList{u8("提示: 分组[a]已存在！")});
    QCOMPARE(items(dialog.DomainCat), (QStringList{u8("a"), u8("b"), u8("c")}));

    m_prompter.answers = QStringList{u8("新组")};
    QTest::mouseClick(dialog.DomainCatEdt, Qt::LeftButton);
    QCOMPARE(items(dialog.DomainCat), (QStringList{u8("a"), u8("新组"), u8("c")}));
    QCOMPARE(dialog.DomainCatDe->currentText(), u8("新组"));
    QCOMPARE(dialog.DomainList->toPlainText(), QStringLiteral("b1.com\nb2.com"));

    // Cancel gives back the empty default: nothing is added.
    m_prompter.inputs.clear();
    QTest::mouseClick(dialog.DomainCatAdd, Qt::LeftButton);
    QCOMPARE(m_prompter.inputs, QStringList{u8("添加网站分组|请输入分组名称|")});
    QCOMPARE(dialog.DomainCat->count(), 3);

    dialog.DomainList->setPlainText(QStringLiteral("typed.com"));
    m_prompter.answers = QStringList{QStringLiteral("d")};
    QTest::mouseClick(dialog.DomainCatAdd, Qt::LeftButton);
    QCOMPARE(items(dialog.DomainCatDe).last(), QStringLiteral("d"));
    QCOMPARE(dialog.DomainCat->currentRow(), 3);
    QVERIFY(dialog.DomainList->toPlainText().isEmpty());
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(ini().readString("Domain", gbk("新组"), ""), std::string("typed.com"));
    QCOMPARE(ini().readString("Default", "Domain", ""), gbk("新组"));
  }

  void theOnlyGroupStays() {
    writeConfig("[Keyword]\r\nk=a.com|w1\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Keywords);
    QCOMPARE(dialog.pages->currentIndex(), 2);
    QTest::mouseClick(dialog.KeywordCatDel, Qt::LeftButton);
    QCOMPARE(m_prompter.messages, QStringList{u8("提示: 该分组是唯一的分组，不能删除！")});
    QVERIFY(m_prompter.questions.isEmpty());
    QCOMPARE(dialog.KeywordCat->count(), 1);
  }

  void keywordGroups() {
    writeConfig(
        "[Default]\r\nKeyword=k1\r\n[Domain]\r\nDomain=x.com,y.com\r\n[Keyword]\r\n"
        "k1=a.com|w1,\"two words\"\r\nk2=w3\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Keywords);
    QCOMPARE(dialog.KeywordCat->currentRow(), 0);
    QCOMPARE(dialog.Keyword1->toPlainText(), QStringLiteral("a.com"));
    QCOMPARE(dialog.Keyword2->toPlainText(), QStringLiteral("w1\ntwo words"));
    dialog.KeywordCat->setCurrentRow(1);
    QVERIFY(dialog.Keyword1->toPlainText().isEmpty());  // no "|": all of it is keywords
    QCOMPARE(dialog.Keyword2->toPlainText(), QStringLiteral("w3"));

    // The site page's text box as it stands, unsaved edits included.
    dialog.DomainList->setPlainText(QStringLiteral("x.com\nz.com"));
    QTest::mouseClick(dialog.KeywordReedName, Qt::LeftButton);
    QCOMPARE(dialog.Keyword1->toPlainText(), QStringLiteral("x.com\nz.com"));

    m_prompter.answers = QStringList{QStringLiteral("k1")};
    QTest::mouseClick(dialog.KeywordCatAdd, Qt::LeftButton);
    QCOMPARE(m_prompter.messages, QStringList{u8("提示: 分组[k1]已存在！")});
    m_prompter.answers = QStringList{QStringLiteral("k3")};
    QTest::mouseClick(dialog.KeywordCatAdd, Qt::LeftButton);
    QCOMPARE(dialog.KeywordCat->currentRow(), 2);

    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(ini().readString("Keyword", "k1", ""), std::string("a.com|w1,\"two words\""));
    QCOMPARE(ini().readString("Keyword", "k2", ""), std::string("x.com,z.com|w3"));
    QCOMPARE(ini().readString("Keyword", "k3", ""), std::string("|"));
    QCOMPARE(ini().readString("Default", "Keyword", ""), std::string("k1"));
  }

  void saveNeedsAnEngine() {
    writeConfig("[Default]\r\nVersion=2.8.4\r\n[Indexed]\r\nBSpeed=500\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Sites);
    for (QCheckBox* box : dialog.engineBoxes) box->setChecked(false);
    const std::string before = readConfig();
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(m_prompter.messages, QStringList{u8("提示: [搜索引擎收录查询]至少选择一项！")});
    QCOMPARE(dialog.pages->currentIndex(), 1);
    QVERIFY(dialog.isVisible());
    QCOMPARE(readConfig(), before);
    QCOMPARE(m_loads, 0);

    dialog.engineBoxes[7]->setChecked(true);  // Alexa alone is enough
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QVERIFY(dialog.isHidden());
    QCOMPARE(m_loads, 1);
    const char* const keys[] = {"Se_Baidu", "Se_Google", "Se_Yahoo",  "Se_Sogou",
                                "Se_Soso",  "Se_Bing",   "Se_Youdao", "Se_Alexa"};
    for (int i = 0; i < 8; ++i)
      QCOMPARE(ini().readString("Indexed", keys[i], ""), std::string(i == 7 ? "1" : "0"));
    QCOMPARE(ini().readString("Indexed", "BSpeed", ""), std::string("500"));

    dialog.openOn(ConfigPage::Sites);
    QVERIFY(dialog.engineBoxes[7]->isChecked());
    QVERIFY(!dialog.engineBoxes[0]->isChecked());
  }

  void pauseField() {
    writeConfig("[Indexed]\r\nBSpeed=2.5\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::SiteQuery);
    QCOMPARE(dialog.slBatSpeed->text(), QStringLiteral("2.5"));
    dialog.slBatSpeed->clear();
    QTest::keyClicks(dialog.slBatSpeed, QStringLiteral("12a.5 x-"));
    QCOMPARE(dialog.slBatSpeed->text(), QStringLiteral("12.5"));
    QTest::keyClick(dialog.slBatSpeed, Qt::Key_Backspace);
    QCOMPARE(dialog.slBatSpeed->text(), QStringLiteral("12."));

    // Editing shortcuts pass: select all and type replaces, cut and undo, copy and paste; pasted
    // text keeps only digits and the point.
    QLineEdit* field = dialog.slBatSpeed;
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("300"));
    QCOMPARE(field->text(), QStringLiteral("300"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(field->text(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("300"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field->text(), QStringLiteral("300"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), QStringLiteral("300300"));
    QGuiApplication::clipboard()->setText(u8("约 1 234.5 毫秒\n"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), QStringLiteral("1234.5"));

    dialog.slBatSpeed->clear();
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(ini().readString("Indexed", "BSpeed", ""), std::string("200"));
    QCOMPARE(dialog.slBatSpeed->text(), QStringLiteral("200"));
  }

  // The close prompt's "不再提醒" is undone in the dialog; a dialog that did not touch it leaves
  // the remembered choice alone.
  void closeQuestionCanBeAskedAgain() {
    writeConfig("[Default]\r\nClose_Mode=1\r\nClose_Mode_Rem=1\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::SiteQuery);
    QVERIFY(!dialog.isCloseAsk->isChecked());
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(ini().readString("Default", "Close_Mode_Rem", ""), std::string("1"));
    dialog.openOn(ConfigPage::SiteQuery);
    dialog.isCloseAsk->setChecked(true);
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(ini().readString("Default", "Close_Mode_Rem", ""), std::string("0"));
    QCOMPARE(ini().readString("Default", "Close_Mode", ""), std::string("1"));
  }

  void cancelWritesNothing() {
    writeThreeGroups("a");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Sites);
    const std::string before = readConfig();
    dialog.DomainList->setPlainText(QStringLiteral("changed.com"));
    dialog.engineBoxes[0]->setChecked(false);
    QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
    QVERIFY(dialog.isHidden());
    QCOMPARE(readConfig(), before);
    QCOMPARE(m_loads, 0);
    dialog.openOn(ConfigPage::Sites);
    QCOMPARE(dialog.DomainList->toPlainText(), QStringLiteral("a1.com"));
    QVERIFY(dialog.engineBoxes[0]->isChecked());
  }

  void refusedWriteKeepsTheDialogOpen() {
    std::filesystem::create_directory(m_folder / "Config.ini");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Sites);
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(m_prompter.errors, QStringList{QString::fromStdString(
                                    "Unable to write to " + (m_folder / "Config.ini").string() +
                                    ": 路径是一个文件夹")});
    QVERIFY(dialog.isVisible());
    QCOMPARE(m_loads, 0);
  }

  void keywordFetch() {
    writeConfig("[Default]\r\nVersion=2.8.4\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Keywords);
    const QString site = host() + QStringLiteral("/site/keywords");
    dialog.Keyword1->setPlainText(site + QStringLiteral("\nother.com"));
    dialog.Keyword2->setPlainText(QStringLiteral("old"));

    QTest::mouseClick(dialog.KeywordReedKey, Qt::LeftButton);  // the offered address is taken
    QCOMPARE(m_prompter.inputs,
             QStringList{u8("自动获取网站关键词|请输入网站域名|http://") + site});
    QVERIFY(dialog.keywordFetchRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.keywordFetchRunning(), 20000);
    QCOMPARE(dialog.Keyword2->toPlainText(), u8("示例站点\nSEO查询\n网站收录\n\nPR值，Alexa排名"));
    QVERIFY(m_prompter.messages.isEmpty());

    m_prompter.answers =
        QStringList{QStringLiteral(" http://") + host() + QStringLiteral("/site/keywords-caps ")};
    QTest::mouseClick(dialog.KeywordReedKey, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.keywordFetchRunning(), 20000);
    QCOMPARE(dialog.Keyword2->toPlainText(), QStringLiteral("seo\ntools\nsite\nrank"));

    // No keywords tag, and a failed fetch: the message, owned by the main window.
    for (const char* path : {"/site/plain", "/fault/reset"}) {
      m_prompter.messages.clear();
      m_prompter.answers = QStringList{QStringLiteral("http://") + host() + QLatin1String(path)};
      QTest::mouseClick(dialog.KeywordReedKey, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!dialog.keywordFetchRunning(), 20000);
      QCOMPARE(m_prompter.messages,
               QStringList{u8("提示: 自动获取失败！目标网站可能没有设置关键词")});
      QCOMPARE(m_prompter.lastOwner, m_owner.get());
      QCOMPARE(dialog.Keyword2->toPlainText(), QStringLiteral("seo\ntools\nsite\nrank"));
    }

    // Nothing beyond the scheme: no fetch, no message.
    m_prompter.messages.clear();
    m_prompter.answers = QStringList{QStringLiteral(" http:// ")};
    QTest::mouseClick(dialog.KeywordReedKey, Qt::LeftButton);
    QVERIFY(!dialog.keywordFetchRunning());
    QVERIFY(m_prompter.messages.isEmpty());
  }

  // A fetch still out when the dialog closes is dropped; the next one starts at once.
  void closingDropsAFetchInFlight() {
    writeConfig("[Default]\r\nVersion=2.8.4\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Keywords);
    const QString held = QStringLiteral("http://") + host() + QStringLiteral("/fault/held");
    m_server.holdReplies();
    m_prompter.answers = QStringList{held};
    QTest::mouseClick(dialog.KeywordReedKey, Qt::LeftButton);
    QVERIFY(dialog.keywordFetchRunning());
    QVERIFY(m_server.waitForHeld(1));
    dialog.close();
    QVERIFY(!dialog.keywordFetchRunning());

    // The held reply is still out while the next fetch runs and delivers.
    dialog.openOn(ConfigPage::Keywords);
    m_prompter.answers =
        QStringList{QStringLiteral("http://") + host() + QStringLiteral("/site/keywords-caps")};
    QTest::mouseClick(dialog.KeywordReedKey, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.keywordFetchRunning(), 20000);
    QCOMPARE(dialog.Keyword2->toPlainText(), QStringLiteral("seo\ntools\nsite\nrank"));
    QVERIFY(m_prompter.messages.isEmpty());

    // Destroying the dialog mid-fetch neither waits for the reply (it is never released before
    // the dialog has gone) nor delivers it.
    m_prompter.answers = QStringList{held};
    QTest::mouseClick(dialog.KeywordReedKey, Qt::LeftButton);
    QVERIFY(m_server.waitForHeld(2));
    m_dialog.reset();
    m_server.releaseReplies();
    QCoreApplication::processEvents();
    QVERIFY(m_prompter.messages.isEmpty());
  }

  // The network page shows [Pacing] one row per host and writes back only the rows changed; a row
  // that is not four numbers is named and nothing is saved; a value the table cannot show stays.
  void networkPageEditsPacing() {
    writeConfig(
        "[Default]\r\nVersion=2.8.4\r\n[Pacing]\r\nBaiduSearch=1,500,20,0\r\nGoogleSearch="
        "fast\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Network);
    QCOMPARE(dialog.pages->currentWidget()->objectName(), QStringLiteral("OPanelNet"));
    QTableWidget* table = dialog.PacingTable;
    const auto rowOf = [table](const char* kind) {
      for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == QLatin1String(kind)) return row;
      return -1;
    };
    const int baidu = rowOf("BaiduSearch");
    const int sogou = rowOf("SogouSearch");
    QVERIFY(baidu >= 0 && sogou >= 0 && rowOf("Maker") >= 0);
    QCOMPARE(table->item(baidu, 2)->text(), QStringLiteral("500"));
    QCOMPARE(table->item(baidu, 3)->text(), QStringLiteral("20"));

    table->item(sogou, 2)->setText(QStringLiteral("abc"));
    const std::string before = readConfig();
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(m_prompter.messages,
             QStringList{u8("提示: [SogouSearch]的访问速度应为非负整数，浮动不大于 100。")});
    QCOMPARE(dialog.pages->currentIndex(), 4);
    QCOMPARE(readConfig(), before);

    table->item(sogou, 1)->setText(QStringLiteral("2"));
    table->item(sogou, 2)->setText(QStringLiteral("800"));
    for (int column = 1; column < 5; ++column)
      table->item(baidu, column)->setText(QStringLiteral("0"));
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QVERIFY(dialog.isHidden());
    QCOMPARE(ini().readString("Pacing", "SogouSearch", ""), std::string("2,800,0,0"));
    QVERIFY(!ini().valueExists("Pacing", "BaiduSearch"));
    QCOMPARE(ini().readString("Pacing", "GoogleSearch", ""), std::string("fast"));
  }

  // The proxy part shows [Proxy] without passwords; a bad line or host key is named and nothing
  // is saved; a save writes the list without passwords (the store keeps them), the use and the
  // host keys, and a line left as shown keeps its password.
  void networkPageEditsProxies() {
    writeConfig("[Default]\r\nVersion=2.8.4\r\n[Proxy]\r\nList=socks5://al:pw1@10.0.0.1:1080\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Network);
    QCOMPARE(dialog.ProxyList->toPlainText(), QStringLiteral("socks5://al@10.0.0.1:1080"));
    QCOMPARE(dialog.ProxyUseBox->currentIndex(), 0);
    QVERIFY(dialog.ProxyPasswordNote->isHidden());

    dialog.ProxyList->setPlainText(
        QStringLiteral("socks5://al@10.0.0.1:1080\nhttp://bo:pw2@10.0.0.2\nftp://x:y@z"));
    dialog.ProxyUseBox->setCurrentIndex(2);
    const std::string before = readConfig();
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(m_prompter.messages.size(), 1);
    QVERIFY(m_prompter.messages.front().contains(u8("代理类型")));
    QVERIFY(!m_prompter.messages.front().contains(QStringLiteral("y@z")));
    QCOMPARE(dialog.NetTabs->currentIndex(), 1);
    QCOMPARE(readConfig(), before);

    dialog.ProxyList->setPlainText(
        QStringLiteral("socks5://al@10.0.0.1:1080\nhttp://bo:pw2@10.0.0.2"));
    dialog.ProxyServices->setText(QStringLiteral("Nope"));
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QCOMPARE(m_prompter.messages.size(), 2);
    QCOMPARE(readConfig(), before);

    dialog.ProxyServices->setText(QStringLiteral("baidusearch, GoogleSearch"));
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QVERIFY(dialog.isHidden());
    QCOMPARE(ini().readString("Proxy", "List", ""),
             std::string("socks5://al@10.0.0.1:1080,http://bo@10.0.0.2:80"));
    QCOMPARE(ini().readString("Proxy", "Use", ""), std::string("sticky"));
    QCOMPARE(ini().readString("Proxy", "Services", ""), std::string("BaiduSearch,GoogleSearch"));
    QVERIFY(readConfig().find("pw") == std::string::npos);
    const auto stored = m_secrets.entries();
    QCOMPARE(stored.size(), std::size_t{2});
    QCOMPARE(stored.begin()->second + stored.rbegin()->second, std::string("pw2pw1"));
  }

  // Without a secret store the page says where a proxy password goes instead.
  // The API key tab lists the services whose entries ask for a key; a key typed goes to the
  // secret store at once and never stays in the box or shows in the table.
  void networkPageSetsAndClearsApiKeys() {
    writeConfig("[Default]\r\nVersion=2.8.4\r\n");
    std::filesystem::create_directories(m_folder / "services");
    std::ofstream(m_folder / "services" / "sogou.toml")
        << "[lookups.rank]\ntitle = 'r'\nhost = 'SogouRank'\n"
           "path = '/api/rank?domain={domain}&key={api_key}'\nread = 'json'\n"
           "value = '/data/rank'\ncheck = {}\n";
    const ServiceHosts hosts = ServiceHosts::load(m_folder / "Services.ini");
    auto keys = std::make_shared<ApiKeys>(m_folder, m_secrets);
    m_catalogue = hosts.sharedCatalogue();
    m_apiKeys = keys;
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Network);
    dialog.NetTabs->setCurrentWidget(dialog.ApiKeysTab);
    ApiKeysPane& pane = *dialog.ApiKeysTab;
    QCOMPARE(pane.ApiKeyTable->rowCount(), 1);
    QCOMPARE(pane.ApiKeyTable->item(0, 0)->text(), u8("搜狗（sogou）"));
    QCOMPARE(pane.ApiKeyTable->item(0, 1)->text(), QStringLiteral("sogou.rank"));
    QCOMPARE(pane.ApiKeyTable->item(0, 2)->text(), u8("未设置"));
    QCOMPARE(pane.ApiKeyEdit->echoMode(), QLineEdit::Password);

    pane.ApiKeyEdit->setText(QStringLiteral("key with blank"));
    pane.ApiKeySet->click();
    QVERIFY(pane.ApiKeyNote->text().contains(u8("可打印的 ASCII")));
    QVERIFY(!m_secrets.entries().contains(ApiKeys::storeKey(m_folder, "sogou")));

    pane.ApiKeyEdit->setText(QStringLiteral("k-123"));
    pane.ApiKeySet->click();
    QVERIFY(pane.ApiKeyEdit->text().isEmpty());
    QCOMPARE(m_secrets.entries().at(ApiKeys::storeKey(m_folder, "sogou")), std::string("k-123"));
    QCOMPARE(pane.ApiKeyTable->item(0, 2)->text(), u8("已设置（系统密钥环）"));
    QCOMPARE(keys->key("sogou").key, std::optional<std::string>("k-123"));
    QVERIFY(readConfig().find("k-123") == std::string::npos);

    pane.ApiKeyClear->click();
    QVERIFY(!m_secrets.entries().contains(ApiKeys::storeKey(m_folder, "sogou")));
    QCOMPARE(pane.ApiKeyTable->item(0, 2)->text(), u8("未设置"));
    QCOMPARE(keys->key("sogou").key, std::nullopt);
  }

  // The 数据库 tab keeps the store's address in [Store] Url= (never one with a password in it)
  // and the server's password in the secret store, scrambled in Config.ini where there is none.
  void networkPageKeepsTheStoreAddressAndItsPassword() {
    writeConfig("[Default]\r\nVersion=2.8.4\r\n");
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Network);
    dialog.NetTabs->setCurrentWidget(dialog.StoreTab);
    StorePane& pane = *dialog.StoreTab;
    QCOMPARE(pane.StorePassword->echoMode(), QLineEdit::Password);

    pane.StoreUrl->setText(QStringLiteral("postgresql://veltor:Inl1ne@db.test/runs"));
    pane.StoreUrlSave->click();
    QVERIFY(pane.StoreNote->text().contains(u8("地址无效")));
    QVERIFY(readConfig().find("Inl1ne") == std::string::npos);

    pane.StoreUrl->setText(QStringLiteral(" postgresql://veltor@db.test/runs "));
    pane.StoreUrlSave->click();
    QCOMPARE(ini().readString("Store", "Url", ""), std::string("postgresql://veltor@db.test/runs"));
    const std::string key = StorePasswords::secretKey(m_folder, "veltor@db.test/runs");
    pane.StorePassword->setText(QStringLiteral("Db-pa55"));
    pane.StorePasswordSet->click();
    QVERIFY(pane.StorePassword->text().isEmpty());
    QCOMPARE(m_secrets.entries().at(key), std::string("Db-pa55"));
    QCOMPARE(pane.StorePasswordWhere->text(), u8("已设置（系统密钥环）"));

    m_secrets.setAnswering(false);
    pane.StorePassword->setText(QStringLiteral("Db-pa66"));
    pane.StorePasswordSet->click();
    QVERIFY(pane.StoreNote->text().contains(QStringLiteral("Config.ini")));
    QVERIFY(readConfig().find("Db-pa66") == std::string::npos);
    QCOMPARE(pane.StorePasswordWhere->text(), u8("已设置（Config.ini（已混淆））"));
    m_secrets.setAnswering(true);
    pane.StorePasswordClear->click();
    QVERIFY(!m_secrets.entries().contains(key));
    QVERIFY(readConfig().find("Passwords=") == std::string::npos);
  }

  void networkPageSaysThereIsNoSecretStore() {
    m_secrets.setAnswering(false);
    TfrmConfig& dialog = make();
    dialog.openOn(ConfigPage::Network);
    QVERIFY(!dialog.ProxyPasswordNote->isHidden());
    QVERIFY(dialog.ProxyPasswordNote->text().contains(u8("打乱后保存在 Config.ini 中")));
  }

 private:
  TfrmConfig& make() {
    TfrmConfig::Context context{
        m_http,
        m_folder,
        m_prompter,
        m_ui,
        {u8("Veltor论坛"), "http://maker.test/bbs/"},
        {u8("Veltor官方网站"), "http://maker.test/?ver=2.8.4"},
        QIcon(),
        [this] { ++m_loads; },
        &m_secrets,
        {},
        m_catalogue,
        m_apiKeys,
    };
    m_dialog = std::make_unique<TfrmConfig>(std::move(context), m_owner.get());
    return *m_dialog;
  }

  void writeConfig(const std::string& utf8) {
    std::ofstream(m_folder / "Config.ini", std::ios::binary) << utf8ToNarrow(utf8);
  }

  void writeThreeGroups(const char* defaultGroup) {
    writeConfig(std::string("[Default]\r\nVersion=2.8.4\r\nDomain=") + defaultGroup +
                "\r\n[Domain]\r\na=a1.com\r\nb=b1.com,b2.com\r\nc=c1.com\r\n");
  }

  std::string readConfig() const {
    std::ifstream in(m_folder / "Config.ini", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  IniFile ini() const { return IniFile(m_folder / "Config.ini"); }

  // "127.0.0.1:PORT" of the stand-in's maker service, which serves the sites' pages under /site/.
  QString host() const {
    return QString::fromStdString(m_server.baseUrl(standin::Service::Maker)).mid(7);
  }

  static QColor tabColour(const TfrmConfig& dialog, int tab) {
    return dialog.topButtons[static_cast<std::size_t>(tab)]->palette().color(QPalette::Window);
  }
  static QColor tabText(const TfrmConfig& dialog, int tab) {
    return dialog.topButtons[static_cast<std::size_t>(tab)]->palette().color(QPalette::WindowText);
  }

  standin::StandinServer m_server;
  HttpClient m_http;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::filesystem::path m_folder;
  std::unique_ptr<QWidget> m_owner;
  FakePrompter m_prompter;
  testing::QtRecordingUi m_ui;
  testing::MemorySecretStore m_secrets;
  int m_loads = 0;
  std::shared_ptr<const Catalogue> m_catalogue;
  std::shared_ptr<ApiKeys> m_apiKeys;
  std::unique_ptr<TfrmConfig> m_dialog;
};

}  // namespace veltor

QTEST_MAIN(veltor::SettingsDialogTest)
#include "settings_dialog_test.moc"
