#include "operations/documents/XMLWalker.h"

#include "platform/SafeXml.h"

#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

namespace zintu {

namespace {

struct WalkState {
    XMLWalker* walker = nullptr;
    xmlParserCtxtPtr context = nullptr;
    bool refused = false;
};

WalkState* stateOf(void* user) {
    auto* context = static_cast<xmlParserCtxtPtr>(user);
    return static_cast<WalkState*>(context->_private);
}

QString qualified(const xmlChar* prefix, const xmlChar* local) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(local));
    if (!prefix) return name;
    return QString::fromUtf8(reinterpret_cast<const char*>(prefix)) + u':' + name;
}

void saxStart(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int namespaceCount,
              const xmlChar** namespaces, int attributeCount, int, const xmlChar** attributes) {
    WalkState* state = stateOf(user);
    if (!state->walker->onStart) return;
    QMap<QString, QString> map;
    // Namespace declarations are attributes as written, as a parser without namespaces shows them.
    for (int i = 0; i < namespaceCount; ++i) {
        const xmlChar* declared = namespaces[2 * i];
        const QString key =
            declared ? QStringLiteral("xmlns:") + QString::fromUtf8(reinterpret_cast<const char*>(declared))
                     : QStringLiteral("xmlns");
        map.insert(key, QString::fromUtf8(reinterpret_cast<const char*>(namespaces[2 * i + 1])));
    }
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** a = attributes + 5 * i;
        const auto* begin = reinterpret_cast<const char*>(a[3]);
        const auto* end = reinterpret_cast<const char*>(a[4]);
        map.insert(qualified(a[1], a[0]), QString::fromUtf8(begin, end - begin));
    }
    state->walker->onStart(qualified(prefix, local), map);
}

void saxEnd(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    WalkState* state = stateOf(user);
    if (state->walker->onEnd) state->walker->onEnd(qualified(prefix, local));
}

void saxCharacters(void* user, const xmlChar* text, int length) {
    WalkState* state = stateOf(user);
    if (state->walker->onText)
        state->walker->onText(QString::fromUtf8(reinterpret_cast<const char*>(text), length));
}

void saxCData(void* user, const xmlChar* text, int length) {
    WalkState* state = stateOf(user);
    if (!state->walker->onText) return;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(QByteArrayView(reinterpret_cast<const char*>(text), length));
    if (!utf8.hasError()) state->walker->onText(decoded);
}

void saxInternalSubset(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    WalkState* state = stateOf(user);
    state->refused = true;
    xmlStopParser(state->context);
}

void saxError(void*, xmlErrorPtr) {}

}  // namespace

bool XMLWalker::parse(const QByteArray& document) {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = saxStart;
    handler.endElementNs = saxEnd;
    handler.characters = saxCharacters;
    handler.cdataBlock = saxCData;
    handler.internalSubset = saxInternalSubset;
    handler.serror = saxError;

    WalkState state;
    state.walker = this;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
    if (!context) return false;
    state.context = context;
    context->_private = &state;
    // The SAX user data is the context itself (xmlCreatePushParserCtxt with no user data), so the
    // callbacks reach the state through it.
    context->userData = context;
    // Entities are substituted so that references in attribute values arrive decoded; with every
    // DOCTYPE refused, only the five predefined ones and character references exist.
    refuseExternalEntities();
    xmlCtxtUseOptions(context, kSafeXmlParseOptions | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    constexpr int kChunk = 1 << 20;
    bool ok = true;
    for (qsizetype at = 0; ok && !state.refused;) {
        const qsizetype n = std::min<qsizetype>(kChunk, document.size() - at);
        const bool last = at + n >= document.size();
        ok = xmlParseChunk(context, document.constData() + at, int(n), last ? 1 : 0) == 0;
        at += n;
        if (last) break;
    }
    ok = ok && !state.refused && context->wellFormed;
    xmlFreeParserCtxt(context);
    return ok;
}

}  // namespace zintu
