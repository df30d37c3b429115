#pragma once

#include <QString>

namespace zintu {

// Names come from files and archives that anyone may have made: a control character in one must
// not reach a terminal, where an escape sequence could retitle the window or rewrite what is on
// screen, nor the window, where it would show as nothing or garble the line. Each one becomes a
// visible "\xNN". Line breaks and tabs stay, as they cannot do more than start a line.
QString withVisibleControls(const QString& text);

}  // namespace zintu
