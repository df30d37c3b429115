#include "framework/Helpers.h"

#include <QDesktopServices>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace zintu {
bool isAllNumeric(QStringView text) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (qsizetype start = 0, end; (end = graphemes.toNextBoundary()) != -1; start = end) {
        const char32_t first = text.mid(start, end - start).toUcs4().value(0);
        if (u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    }
    return true;
}

void openInPreview(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) QDesktopServices::openUrl(url);
}

}  // namespace zintu
