#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace zintu {

class XmlEvents;
class XmlPushParser;

// Turns an XML document into plain handlers, so that a reader of an Office part is a few small
// functions over its own state. With onStart, onEnd and onText, names arrive as written, prefix
// included ("w:t", "r:id"); with onElement and onElementEnd, by namespace URI and local name,
// whatever prefix the document bound, which is how a reader of outside packages has to match
// them. Attribute values and text arrive with character and entity references decoded; CDATA as
// its raw content (dropped when not UTF-8). Character data may come in several pieces.
//
// The parser resolves no external entity and uses no network, and it refuses any document with
// a DOCTYPE: the parts it reads have none, and without one no entity can expand.
class XMLWalker {
public:
    XMLWalker();
    ~XMLWalker();
    XMLWalker(const XMLWalker&) = delete;
    XMLWalker& operator=(const XMLWalker&) = delete;

    std::function<void(const QString& name, const QMap<QString, QString>& attributes)> onStart;
    std::function<void(const QString& name)> onEnd;
    std::function<void(const QString& text)> onText;

    struct Attribute {
        QString uri;  // empty for an attribute without a prefix
        QString local;
        QString value;
    };
    struct Element {
        QString uri;
        QString local;
        QList<Attribute> attributes;
        bool is(QStringView namespaceUri, QStringView localName) const {
            return local == localName && uri == namespaceUri;
        }
        // The value of the attribute, or a null string when the element has none.
        QString attribute(QStringView namespaceUri, QStringView localName) const;
    };
    std::function<void(const Element& element)> onElement;
    std::function<void(const QString& uri, const QString& local)> onElementEnd;

    // The same by namespace URI and local name with nothing copied, for readers of long parts:
    // every name, value and text is a UTF-8 view into the parser's own memory, good only during
    // the call, though a name or URI keeps its address for the whole parse (the parser holds
    // one copy of each). Text is what onText gives, as UTF-8.
    struct AttributeBytes {
        QByteArrayView uri;  // null for an attribute without a prefix
        QByteArrayView local;
        QByteArrayView value;
    };
    struct ElementBytes {
        QByteArrayView uri;
        QByteArrayView local;
        std::vector<AttributeBytes> attributes;
        // The value of the attribute, or a null view when the element has none.
        QByteArrayView attribute(QByteArrayView namespaceUri, QByteArrayView localName) const;
    };
    std::function<void(const ElementBytes& element)> onElementBytes;
    std::function<void(QByteArrayView uri, QByteArrayView local)> onElementEndBytes;
    std::function<void(QByteArrayView text)> onTextBytes;

    // Parses the whole document, calling the handlers in document order. False when the
    // document is not well-formed (or has a DOCTYPE); the events before the fault stand.
    bool parse(const QByteArray& document);

    // The same over a document handed over in pieces, for parts that are never held whole.
    // False once the document is known to be unreadable; finish() ends it.
    bool feed(QByteArrayView bytes);
    bool finish();

    // Whether the document was refused because it declares a document type (for its reader to
    // say so), rather than for not being well-formed.
    bool declaredDocumentType() const { return m_declaredDocumentType; }

private:
    std::unique_ptr<XmlEvents> m_events;
    std::unique_ptr<XmlPushParser> m_parser;
    bool m_declaredDocumentType = false;
};

}  // namespace zintu
