/*
 * Bridges the XML push parser's raw UTF-8 events to the walker's QString handlers. parse() puts an
 * adapter on the stack and feeds the whole document in one call, so handlers run synchronously
 * before it returns. The adapter keeps no parse state; a reader tracks its own nesting.
 */
#include "operations/documents/XMLWalker.h"

#include "platform/SafeXml.h"

#include <QStringDecoder>

namespace zintu {

namespace {

QString fromUtf8(const xmlChar* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

// A null prefix leaves the bare name: "w" and "t" give "w:t", but no prefix and "t" gives "t".
QString qualified(const xmlChar* prefix, const xmlChar* local) {
    const QString name = fromUtf8(local);
    if (!prefix) return name;
    return fromUtf8(prefix) + u':' + name;
}

class WalkEvents final : public XmlEvents {
public:
    explicit WalkEvents(XMLWalker& walker) : m_walker(walker) {}

    void startElement(const xmlChar* local, const xmlChar* prefix, int namespaceCount,
                      const xmlChar** namespaces, int attributeCount, const xmlChar** attributes) override {
        // Each handler is optional, and calling an empty std::function would throw; returning here
        // also saves building the map.
        if (!m_walker.onStart) return;
        QMap<QString, QString> map;
        // Namespace declarations are attributes as written, as a parser without namespaces shows them.
        for (int i = 0; i < namespaceCount; ++i) {
            const xmlChar* declared = namespaces[2 * i];
            const QString key =
                declared ? QStringLiteral("xmlns:") + fromUtf8(declared) : QStringLiteral("xmlns");
            map.insert(key, fromUtf8(namespaces[2 * i + 1]));
        }
        for (int i = 0; i < attributeCount; ++i) {
            // Five pointers per attribute: local name, prefix, URI, value start, value end. The
            // value has no terminator, so its length is end - begin: 4 for r:id="rId4".
            const xmlChar** a = attributes + 5 * i;
            const auto* begin = reinterpret_cast<const char*>(a[3]);
            const auto* end = reinterpret_cast<const char*>(a[4]);
            map.insert(qualified(a[1], a[0]), QString::fromUtf8(begin, end - begin));
        }
        m_walker.onStart(qualified(prefix, local), map);
    }

    void endElement(const xmlChar* local, const xmlChar* prefix) override {
        if (m_walker.onEnd) m_walker.onEnd(qualified(prefix, local));
    }

    void characters(const xmlChar* text, int length) override {
        if (m_walker.onText) m_walker.onText(QString::fromUtf8(reinterpret_cast<const char*>(text), length));
    }

    void cdata(const xmlChar* text, int length) override {
        if (!m_walker.onText) return;
        // QString::fromUtf8 would replace bad bytes silently; the decoder reports them.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(QByteArrayView(reinterpret_cast<const char*>(text), length));
        if (!utf8.hasError()) m_walker.onText(decoded);
    }

private:
    XMLWalker& m_walker;
};

}  // namespace

bool XMLWalker::parse(const QByteArray& document) {
    WalkEvents events(*this);
    XmlPushParser parser(events);
    return parser.feed(std::string_view(document.constData(), std::size_t(document.size())), true);
}

}  // namespace zintu
