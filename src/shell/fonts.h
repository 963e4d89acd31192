#pragma once

// Fonts of the windows: the family a control asks for when the machine has it, otherwise an
// installed font for Simplified Chinese, so the Chinese texts render with their own glyph forms.

#include <QFont>
#include <QString>

namespace veltor {

// FAMILY ("宋体", "微软雅黑", "Verdana", …) at PIXELS pixel size, falling back to the installed
// Chinese fonts. Call on the window thread.
QFont uiFont(const QString& family, int pixels, bool bold = false);

// Lets every font of the Chinese families the forms name ("宋体", "微软雅黑", …) fall back to the
// installed Chinese fonts where the machine lacks them, also for fonts made without uiFont.
// Idempotent; call on the window thread before the windows are built.
void installFontSubstitutes();

}  // namespace veltor
