/*
 * Turns the push parser's callbacks into calls on the handlers a reader has set on XMLWalker. The
 * first feed() builds a WalkEvents over the walker and a parser over that. As bytes are fed, the
 * events reach WalkEvents, which makes names and values into strings or views and passes them to
 * the handlers that are set. finish() tells the parser that the input has ended, keeps the
 * document type answer and drops both objects.
 */
#include "platform/XMLWalker.h"

#include "platform/SafeXml.h"

#include <array>
#include <cstring>

namespace zintu {

namespace {

QString fromUtf8(const xmlChar* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

// Prefix "w" and local name "t" give "w:t"; a null prefix gives "t" alone.
QString qualified(const xmlChar* prefix, const xmlChar* local) {
    const QString name = fromUtf8(local);
    if (!prefix) return name;
    return fromUtf8(prefix) + u':' + name;
}

// One object serves one parser, because its name tables are keyed by pointers that stand for the
// same text only within one parse. Several kinds of handler may be set together: an element's
// start goes to onStart, then onElementBytes, then onElement.
class WalkEvents final : public XmlEvents {
public:
    explicit WalkEvents(XMLWalker& walker) : m_walker(walker) {}

    void startElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                      const xmlChar** namespaces, int attributeCount, const xmlChar** attributes) override {
        if (m_walker.onStart)
            startAsWritten(local, prefix, namespaceCount, namespaces, attributeCount, attributes);
        if (m_walker.onElementBytes) {
            m_bytes.uri = view(uri);
            m_bytes.local = view(local);
            m_bytes.attributes.clear();  // the capacity stays for the next element
            for (int i = 0; i < attributeCount; ++i) {
                // Five pointers describe each attribute: local name, prefix, URI, and the start
                // and end of the value, so attribute 2 begins at index 10. The value has no
                // terminating zero; its length is the distance between the last two.
                const xmlChar** a = attributes + 5 * i;
                const auto* begin = reinterpret_cast<const char*>(a[3]);
                const auto* end = reinterpret_cast<const char*>(a[4]);
                m_bytes.attributes.push_back({view(a[2]), view(a[0]), QByteArrayView(begin, end - begin)});
            }
            m_walker.onElementBytes(m_bytes);
        }
        if (!m_walker.onElement) return;
        // The same Element is filled again for each start tag, so a handler that keeps the
        // reference sees it change; it has to copy what it needs later.
        m_element.uri = interned(uri);
        m_element.local = interned(local);
        m_element.attributes.clear();
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar** a = attributes + 5 * i;
            const auto* begin = reinterpret_cast<const char*>(a[3]);
            const auto* end = reinterpret_cast<const char*>(a[4]);
            m_element.attributes.append(
                {interned(a[2]), interned(a[0]), QString::fromUtf8(begin, end - begin)});
        }
        m_walker.onElement(m_element);
    }

    void endElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) override {
        if (m_walker.onEnd) m_walker.onEnd(qualified(prefix, local));
        if (m_walker.onElementEnd) m_walker.onElementEnd(interned(uri), interned(local));
        if (m_walker.onElementEndBytes) m_walker.onElementEndBytes(view(uri), view(local));
    }

    void characters(const xmlChar* text, int length) override {
        const QByteArrayView bytes(reinterpret_cast<const char*>(text), length);
        if (m_walker.onTextBytes) m_walker.onTextBytes(bytes);
        if (m_walker.onText) m_walker.onText(QString::fromUtf8(bytes));
    }

    void cdata(const xmlChar* text, int length) override {
        if (!m_walker.onText && !m_walker.onTextBytes) return;
        const QByteArrayView bytes(reinterpret_cast<const char*>(text), length);
        // Checked once ahead of both handlers, so they get the same sections: fromUtf8 would put
        // replacement characters for bad bytes, while the view would pass them on raw.
        if (!bytes.isValidUtf8()) return;
        if (m_walker.onTextBytes) m_walker.onTextBytes(bytes);
        if (m_walker.onText) m_walker.onText(QString::fromUtf8(bytes));
    }

private:
    void startAsWritten(const xmlChar* local, const xmlChar* prefix, int namespaceCount,
                        const xmlChar** namespaces, int attributeCount, const xmlChar** attributes) {
        QMap<QString, QString> map;
        // Namespace declarations are attributes as written, as a parser without namespaces shows them.
        for (int i = 0; i < namespaceCount; ++i) {
            // Declarations come as pairs of prefix and URI. A null prefix is the default
            // namespace, stored under "xmlns"; prefix "w" is stored under "xmlns:w".
            const xmlChar* declared = namespaces[2 * i];
            const QString key =
                declared ? QStringLiteral("xmlns:") + fromUtf8(declared) : QStringLiteral("xmlns");
            map.insert(key, fromUtf8(namespaces[2 * i + 1]));
        }
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar** a = attributes + 5 * i;
            const auto* begin = reinterpret_cast<const char*>(a[3]);
            const auto* end = reinterpret_cast<const char*>(a[4]);
            map.insert(qualified(a[1], a[0]), QString::fromUtf8(begin, end - begin));
        }
        m_walker.onStart(qualified(prefix, local), map);
    }

    // Names and URIs come from the parser's dictionary, one pointer per distinct text for the
    // whole parse: each becomes a QString once, kept in a small table by its pointer.
    QString interned(const xmlChar* text) {
        if (!text) return {};
        // The slot is the address divided by 16, modulo 256: 0x1000 and 0x1008 share slot 0,
        // 0x1010 falls in slot 1. Two names in one slot replace each other, which costs another
        // conversion but gives no wrong name, since the whole pointer is compared.
        Interned& slot = m_names[(reinterpret_cast<quintptr>(text) >> 4) % m_names.size()];
        if (slot.key != text) {
            slot.key = text;
            slot.name = fromUtf8(text);
        }
        return slot.name;
    }

    // Names and URIs as views, their lengths kept by pointer as the strings above are.
    QByteArrayView view(const xmlChar* text) {
        if (!text) return {};
        Measured& slot = m_lengths[(reinterpret_cast<quintptr>(text) >> 4) % m_lengths.size()];
        if (slot.key != text) {
            slot.key = text;
            slot.length = qsizetype(std::strlen(reinterpret_cast<const char*>(text)));
        }
        // The view points at the parser's text, not into the table, so it stays good when its slot
        // is taken over.
        return QByteArrayView(reinterpret_cast<const char*>(text), slot.length);
    }

    // A null key marks a slot not used yet; null text returns before the lookup and so cannot
    // match one.
    struct Measured {
        const xmlChar* key = nullptr;
        qsizetype length = 0;
    };

    struct Interned {
        const xmlChar* key = nullptr;
        QString name;
    };

private:
    XMLWalker& m_walker;
    XMLWalker::Element m_element;
    XMLWalker::ElementBytes m_bytes;
    std::array<Interned, 256> m_names;
    std::array<Measured, 256> m_lengths;
};

}  // namespace

QString XMLWalker::Element::attribute(QStringView namespaceUri, QStringView localName) const {
    // An attribute without a prefix has a null URI, which equals an empty `namespaceUri`, so it is
    // found by passing an empty one.
    for (const Attribute& a : attributes)
        if (a.local == localName && a.uri == namespaceUri) return a.value;
    return {};
}

QByteArrayView XMLWalker::ElementBytes::attribute(QByteArrayView namespaceUri,
                                                  QByteArrayView localName) const {
    for (const AttributeBytes& a : attributes)
        if (a.local == localName && a.uri == namespaceUri) return a.value;
    return {};
}

XMLWalker::XMLWalker() = default;
// Defined here, where XmlEvents and XmlPushParser are complete types, as their unique_ptr members
// need. Members go in reverse order, the parser before the events it was built over.
XMLWalker::~XMLWalker() = default;

bool XMLWalker::parse(const QByteArray& document) { return feed(document) && finish(); }

bool XMLWalker::feed(QByteArrayView bytes) {
    if (!m_parser) {
        m_events = std::make_unique<WalkEvents>(*this);
        m_parser = std::make_unique<XmlPushParser>(*m_events);
    }
    const bool ok = m_parser->feed(std::string_view(bytes.data(), std::size_t(bytes.size())), false);
    // Copied after each piece, because finish() destroys the parser and the answer must outlast
    // it.
    m_declaredDocumentType = m_parser->declaredDocumentType();
    return ok;
}

bool XMLWalker::finish() {
    // With nothing fed there is no parser yet; an empty piece creates one, so that an empty
    // document also gets its verdict from the parser.
    if (!m_parser) feed({});
    const bool ok = m_parser->feed({}, true);
    m_declaredDocumentType = m_parser->declaredDocumentType();
    // The parser goes first, as it was given a reference to the events object.
    m_parser.reset();
    m_events.reset();
    return ok;
}

}  // namespace zintu
