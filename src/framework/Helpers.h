#pragma once

#include <QList>
#include <QStringView>
#include <QUrl>

namespace zintu {

// True when every character (grapheme) begins with a code point that has a Unicode numeric type:
// digits of any script, fractions, Roman numerals. Signs, points and spaces are not numeric. The
// empty text is all-numeric.
bool isAllNumeric(QStringView text);

// Opens the files with their default applications, in order. Results are not examined.
void openInPreview(const QList<QUrl>& urls);

}  // namespace zintu
