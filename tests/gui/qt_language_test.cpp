// Qt's own buttons in Chinese once its translation is installed.

#include "shell/qt_language.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace veltor {

// Each slot builds its own button box after the install call, so the captions show whether a
// Chinese translator was in effect at that moment.
class QtLanguageTest final : public QObject {
  Q_OBJECT

 private slots:
  void missingTranslationKeepsEnglish() {
    QTemporaryDir empty;
    // An empty temporary folder holds no qtbase_zh_CN.qm, so the call must report failure and the
    // Ok button must keep Qt's English caption.
    QVERIFY(!installQtChinese(empty.path()));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
  }

  void standardButtonsReadChinese() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The catalogue is looked for in Qt's own translations folder; without it the case is skipped,
    // not failed.
    if (!QFileInfo::exists(folder + QStringLiteral("/qtbase_zh_CN.qm")))
      QSKIP("Qt's translations are not installed (scripts/install-deps.sh installs them)");
    QVERIFY(installQtChinese());
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QString::fromUtf8("确定"));
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
  }
};

}  // namespace veltor

QTEST_MAIN(veltor::QtLanguageTest)
#include "qt_language_test.moc"
