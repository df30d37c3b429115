#pragma once

#include <QByteArray>
#include <QDomDocument>

namespace zintu {

// Outside XML as Qt's DOM, namespaces processed. False, the document left as it was, when the text
// is not well-formed or declares a document type: the declaration is refused before any entity
// it declares could expand, and Qt's reader fetches nothing from outside the text.
bool readXmlDom(QDomDocument& document, const QByteArray& text);

}  // namespace zintu
