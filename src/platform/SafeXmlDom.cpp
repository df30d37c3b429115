#include "platform/SafeXmlDom.h"

#include <QXmlStreamReader>

namespace zintu {

bool readXmlDom(QDomDocument& document, const QByteArray& text) {
    // A first pass over the tokens stops at the declaration, before any reference in the content.
    QXmlStreamReader scan(text);
    while (!scan.atEnd())
        if (scan.readNext() == QXmlStreamReader::DTD) return false;
    if (scan.hasError()) return false;
    QDomDocument read;
    if (!read.setContent(text, true)) return false;
    document = read;
    return true;
}

}  // namespace zintu
