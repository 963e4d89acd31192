#pragma once

// The desktop shell: opening addresses, files and folders with their default handler, and the
// clipboard as plain text. Never goes through a shell command.

#include <string>
#include <string_view>

namespace veltor::desktop {

// Opens an address (narrow text) in the default browser. An address without a scheme is taken as
// http; only http and https addresses are opened. Returns false when none was opened.
bool openUrl(std::string_view narrowUrl);
// Opens a local file or folder with its default application.
bool openPath(const std::string& utf8Path);
// Puts narrow text on the clipboard as plain text.
void setClipboardText(std::string_view narrowText);

}  // namespace veltor::desktop
