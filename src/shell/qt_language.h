#pragma once

// Qt's own texts (the standard buttons of message and input boxes, the context menus of text
// fields) in Simplified Chinese, to match the program's Chinese interface.

#include <QString>

namespace veltor {

// Loads Qt's Simplified Chinese translation from FOLDER (Qt's translation folder when empty) and
// installs it in the application. False, and the English texts stay, when it is not installed.
// Call once on the window thread after the application object exists.
bool installQtChinese(const QString& folder = {});

}  // namespace veltor
