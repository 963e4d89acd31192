// One window per program folder: a second start on the folder asks the first to come to the
// front and ends; another folder, or the same one after the first window has gone, starts anew.

#include "shell/single_instance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace veltor {

class SingleInstanceTest final : public QObject {
  Q_OBJECT

 private slots:
  void secondStartOnAFolderRaisesTheFirst() {
    QTemporaryDir one;
    QTemporaryDir two;
    QVERIFY(one.isValid() && two.isValid());
    const std::filesystem::path folder = one.path().toStdString();

    auto first = std::make_unique<SingleInstance>(folder);
    QVERIFY(first->claim());
    QSignalSpy raised(first.get(), &SingleInstance::raiseRequested);
    SingleInstance second(folder);
    QVERIFY(!second.claim());
    QVERIFY(raised.wait(10000));

    // Another folder has a window of its own.
    SingleInstance elsewhere(std::filesystem::path(two.path().toStdString()));
    QVERIFY(elsewhere.claim());

    // Once the first window has gone, the folder is free again.
    first.reset();
    SingleInstance third(folder);
    QVERIFY(third.claim());
  }
};

}  // namespace veltor

QTEST_MAIN(veltor::SingleInstanceTest)
#include "single_instance_test.moc"
