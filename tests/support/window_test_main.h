#pragma once

// The main() of a QtTest that builds the whole window, web engine included: offscreen unless the
// caller chose a platform, the engine prepared before the application exists, and its sandbox off
// (it does not run inside the test harness).

#include "shell/web_view.h"

#include <QApplication>
#include <QtTest/QtTest>

namespace veltor::testing {

template <typename Test>
int runWindowTest(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  prepareWebEngine();
  QApplication app(argc, argv);
  Test test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace veltor::testing
