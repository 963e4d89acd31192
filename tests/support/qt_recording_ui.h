#pragma once

// The recording user interface for panel tests, in QStrings (used on the window thread).

#include "core/ui_bridge.h"
#include "shell/qt_bridge.h"

#include <QStringList>

namespace veltor::testing {

class QtRecordingUi final : public UiBridge {
 public:
  void messageBox(std::string_view text, std::string_view title) override {
    messages.append(toQString(title) + QStringLiteral(": ") + toQString(text));
    messageTexts.append(toQString(text));
  }
  void showTip(std::string_view text) override { tips.append(toQString(text)); }
  void openUrl(std::string_view url) override { opened.append(toQString(url)); }

  void clear() {
    messages.clear();
    messageTexts.clear();
    tips.clear();
    opened.clear();
  }

  QStringList messages;      // "title: text"
  QStringList messageTexts;  // the texts alone
  QStringList tips;
  QStringList opened;
};

}  // namespace veltor::testing
