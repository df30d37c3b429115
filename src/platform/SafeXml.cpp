#include "platform/SafeXml.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace zintu {

namespace {

struct ParseReport {
    std::string firstError;
    bool failed = false;
    bool external = false;
};

// The tree parse running on this thread: the contexts libxml2 makes for an entity's content share
// its handlers but not its private field, and a context reset inside the read clears that field.
thread_local ParseReport* currentReport = nullptr;

class ReportScope {
public:
    explicit ReportScope(ParseReport& report) : m_outer(currentReport) { currentReport = &report; }
    ~ReportScope() { currentReport = m_outer; }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

private:
    ParseReport* m_outer;
};

void refuseExternal(void* user) {
    if (ParseReport* report = currentReport) {
        report->failed = report->external = true;
        if (report->firstError.empty()) report->firstError = "external entities are not read";
    }
    xmlStopParser(static_cast<xmlParserCtxtPtr>(user));
}

// libxml2 fetches an external entity (through the process-wide loader) from inside its own entity
// lookup when entities are substituted: the declaration is looked at first, and such a reference
// is refused before libxml2 can reach for the file.
xmlEntityPtr entityOnlyInternal(void* user, const xmlChar* name) {
    const auto* context = static_cast<xmlParserCtxtPtr>(user);
    if (context->myDoc) {
        const xmlEntity* declared = xmlGetDocEntity(context->myDoc, name);
        if (declared && (declared->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
                         declared->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY)) {
            refuseExternal(user);
            return nullptr;
        }
    }
    return xmlSAX2GetEntity(user, name);
}

xmlEntityPtr parameterEntityOnlyInternal(void* user, const xmlChar* name) {
    xmlEntityPtr entity = xmlSAX2GetParameterEntity(user, name);
    if (entity && entity->etype == XML_EXTERNAL_PARAMETER_ENTITY) {
        refuseExternal(user);
        return nullptr;
    }
    return entity;
}

xmlParserInputPtr resolveNothing(void* user, const xmlChar*, const xmlChar*) {
    refuseExternal(user);
    return nullptr;
}

void collectError(void*, xmlErrorPtr error) {
    ParseReport* report = currentReport;
    if (!report || !error || error->level < XML_ERR_ERROR) return;
    report->failed = true;
    if (!report->firstError.empty() || !error->message) return;
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (error->line > 0) message += " (line " + std::to_string(error->line) + ")";
    report->firstError = message;
}

enum class Tree { content, asWritten };

XmlDocument readTree(std::string_view text, Tree tree, bool dropBlanks, std::string* error) {
    const auto fail = [error](std::string message) {
        if (error)
            *error = message.empty() ? std::string("the document could not be read") : std::move(message);
        return XmlDocument();
    };
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return fail("the document is too large");
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return fail("out of memory");
    ParseReport report;
    const ReportScope scope(report);
    // This context's own handlers: errors reach its report, never the process-wide handler, and
    // nothing outside the text is looked up. The external subset is never read (its declaration
    // stays in the tree as written).
    xmlSAXHandler* sax = context->sax;
    sax->serror = collectError;
    sax->getEntity = entityOnlyInternal;
    sax->getParameterEntity = parameterEntityOnlyInternal;
    sax->resolveEntity = resolveNothing;
    sax->externalSubset = nullptr;
    int options = XML_PARSE_NONET | XML_PARSE_NOWARNING;
    if (tree == Tree::content)
        options |= XML_PARSE_NOENT | XML_PARSE_NOCDATA;
    else
        options |= XML_PARSE_NOERROR;
    if (dropBlanks) options |= XML_PARSE_NOBLANKS;
    XmlDocument document(
        xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
    const bool wellFormed = context->wellFormed != 0;
    xmlFreeParserCtxt(context);
    const bool refused = tree == Tree::content ? report.failed : report.external;
    if (!document || !wellFormed || refused) return fail(report.firstError);
    return document;
}

}  // namespace

XmlDocument parseXmlSafely(std::string_view text, bool dropBlanks, std::string* error) {
    return readTree(text, Tree::content, dropBlanks, error);
}

XmlDocument parseXmlAsWritten(std::string_view text) {
    return readTree(text, Tree::asWritten, false, nullptr);
}

// --- Streaming --------------------------------------------------------------------------------

namespace {

// Runs a reader's event; what it throws is kept for the caller of the parse, which it stops, since
// an exception must not cross libxml2's own frames.
template <class Event>
void guarded(std::exception_ptr& thrown, xmlParserCtxtPtr context, Event&& event) {
    if (thrown) return;
    try {
        event();
    } catch (...) {
        thrown = std::current_exception();
        xmlStopParser(context);
    }
}

// Hands bytes to a push parse. libxml2 counts a chunk in an int: a large one goes over in pieces.
// What a reader's event threw is rethrown here; after each piece, `afterPiece` lets the caller
// take what the piece told it.
template <class Failed, class AfterPiece>
bool feedInPieces(xmlParserCtxtPtr context, const std::exception_ptr& thrown, std::string_view bytes,
                  bool last, Failed&& failed, AfterPiece&& afterPiece) {
    constexpr std::size_t kPiece = 1 << 20;
    do {
        if (failed()) return false;
        const std::size_t n = std::min(kPiece, bytes.size());
        const bool final = last && n == bytes.size();
        xmlParseChunk(context, bytes.data(), static_cast<int>(n), final ? 1 : 0);
        if (thrown) std::rethrow_exception(thrown);
        afterPiece();
        bytes.remove_prefix(n);
    } while (!bytes.empty());
    return !failed();
}

}  // namespace

struct XmlPushParser::Callbacks {
    static XmlPushParser& of(void* user) { return *static_cast<XmlPushParser*>(user); }

    static void start(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                      int namespaceCount, const xmlChar** namespaces, int attributeCount, int,
                      const xmlChar** attributes) {
        XmlPushParser& parser = of(user);
        guarded(parser.m_thrown, parser.m_context, [&] {
            parser.m_events.startElement(localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                                         attributes);
        });
    }
    static void end(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
        XmlPushParser& parser = of(user);
        guarded(parser.m_thrown, parser.m_context,
                [&] { parser.m_events.endElement(localName, prefix, uri); });
    }
    static void characters(void* user, const xmlChar* text, int length) {
        XmlPushParser& parser = of(user);
        guarded(parser.m_thrown, parser.m_context, [&] { parser.m_events.characters(text, length); });
    }
    static void cdata(void* user, const xmlChar* text, int length) {
        XmlPushParser& parser = of(user);
        guarded(parser.m_thrown, parser.m_context, [&] { parser.m_events.cdata(text, length); });
    }
    static void internalSubset(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
        XmlPushParser& parser = of(user);
        parser.m_refused = true;
        xmlStopParser(parser.m_context);
    }
    static void ignoreError(void*, xmlErrorPtr) {}
};

XmlPushParser::XmlPushParser(XmlEvents& events) : m_events(events) {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = Callbacks::start;
    handler.endElementNs = Callbacks::end;
    handler.characters = Callbacks::characters;
    // Without a handler of its own, the parser would hand a CDATA section over as text.
    handler.cdataBlock = Callbacks::cdata;
    handler.internalSubset = Callbacks::internalSubset;
    handler.serror = Callbacks::ignoreError;
    m_context = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr);
    if (!m_context) throw std::bad_alloc();
    // Substitution decodes "&amp;" in attribute values (kept as "&#38;" otherwise); with the document
    // type refused, only the predefined entities exist to substitute.
    xmlCtxtUseOptions(m_context, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

XmlPushParser::~XmlPushParser() { xmlFreeParserCtxt(m_context); }

bool XmlPushParser::feed(std::string_view bytes, bool last) {
    return feedInPieces(
        m_context, m_thrown, bytes, last, [this] { return failed(); }, [] {});
}

bool XmlPushParser::failed() const { return m_refused || !m_context->wellFormed || m_context->disableSAX; }

// --- Streaming as written ---------------------------------------------------------------------

// libxml2's own handlers build the document type and check each entity's text the first time it
// is referred to, as a tree's parse does (the entity then keeps what its text makes, so later
// references are not parsed again); everything else of the document goes to the reader's events.
// The context is its own user data, as a tree's parse has it: an entity's text is parsed in a
// context of its own, and what the handlers see there is the entity's, not the document's.
struct XmlAsWrittenParser::Callbacks {
    static XmlAsWrittenParser& of(void* context) {
        return *static_cast<XmlAsWrittenParser*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    }
    // Inside an entity's text, or the document type's subset.
    static bool aside(void* context) {
        const auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
        return ctxt != of(context).m_context || ctxt->inSubset != 0;
    }
    template <class Event>
    static void handOver(void* context, Event&& event) {
        XmlAsWrittenParser& parser = of(context);
        guarded(parser.m_thrown, parser.m_context, [&] { event(parser.m_events); });
    }

    static void start(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                      int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                      const xmlChar** attributes) {
        if (aside(context)) {
            xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                                  defaulted, attributes);
            return;
        }
        handOver(context, [&](XmlWrittenEvents& events) {
            events.startElement(localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                                attributes);
        });
    }
    static void end(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
        if (aside(context)) return xmlSAX2EndElementNs(context, localName, prefix, uri);
        handOver(context, [](XmlWrittenEvents& events) { events.endElement(); });
    }
    static void characters(void* context, const xmlChar* text, int length) {
        if (aside(context)) return xmlSAX2Characters(context, text, length);
        handOver(context, [&](XmlWrittenEvents& events) { events.characters(text, length); });
    }
    static void cdata(void* context, const xmlChar* text, int length) {
        if (aside(context)) return xmlSAX2CDataBlock(context, text, length);
        handOver(context, [&](XmlWrittenEvents& events) { events.cdata(text, length); });
    }
    static void reference(void* context, const xmlChar* name) {
        if (aside(context)) return xmlSAX2Reference(context, name);
        handOver(context, [&](XmlWrittenEvents& events) { events.reference(name); });
    }
    static void instruction(void* context, const xmlChar* target, const xmlChar* data) {
        if (aside(context)) return xmlSAX2ProcessingInstruction(context, target, data);
        handOver(context, [&](XmlWrittenEvents& events) { events.processingInstruction(target, data); });
    }
    static void comment(void* context, const xmlChar* text) {
        if (aside(context)) return xmlSAX2Comment(context, text);
        handOver(context, [](XmlWrittenEvents& events) { events.comment(); });
    }
    // Called once the document type is read; nothing outside the text is ever read for it.
    static void typeRead(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
        const auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
        if (ctxt != of(context).m_context || !ctxt->myDoc || !ctxt->myDoc->intSubset) return;
        handOver(context, [&](XmlWrittenEvents& events) {
            std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
            if (!buffer) throw std::bad_alloc();
            xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
            if (!save) throw std::bad_alloc();
            xmlSaveTree(save, reinterpret_cast<xmlNodePtr>(ctxt->myDoc->intSubset));
            xmlSaveClose(save);
            events.documentType(
                std::string_view(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                                 std::size_t(xmlBufferLength(buffer.get()))));
        });
    }
};

XmlAsWrittenParser::XmlAsWrittenParser(XmlWrittenEvents& events) : m_events(events) {
    xmlSAXHandler handler{};
    xmlSAXVersion(&handler, 2);
    handler.startElementNs = Callbacks::start;
    handler.endElementNs = Callbacks::end;
    handler.characters = Callbacks::characters;
    handler.ignorableWhitespace = Callbacks::characters;
    handler.cdataBlock = Callbacks::cdata;
    handler.reference = Callbacks::reference;
    handler.processingInstruction = Callbacks::instruction;
    handler.comment = Callbacks::comment;
    handler.externalSubset = Callbacks::typeRead;
    handler.getEntity = entityOnlyInternal;
    handler.getParameterEntity = parameterEntityOnlyInternal;
    handler.resolveEntity = resolveNothing;
    handler.serror = collectError;
    m_context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
    m_escaping = xmlNewDoc(BAD_CAST "1.0");
    if (!m_context || !m_escaping) {
        if (m_context) xmlFreeParserCtxt(m_context);
        if (m_escaping) xmlFreeDoc(m_escaping);
        throw std::bad_alloc();
    }
    m_escaping->encoding = xmlStrdup(BAD_CAST "UTF-8");
    m_context->_private = this;
    // Read as UTF-8, as a tree's parse of the same text is told to: a tree's parse decodes the whole
    // text before it reads the declaration, a streaming one only what it has been given, so the
    // declaration is ignored.
    xmlCtxtUseOptions(m_context,
                      XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_IGNORE_ENC);
    if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8"))
        xmlSwitchToEncoding(m_context, utf8);
}

XmlAsWrittenParser::~XmlAsWrittenParser() {
    if (m_context->myDoc) xmlFreeDoc(m_context->myDoc);
    m_context->myDoc = nullptr;
    xmlFreeParserCtxt(m_context);
    xmlFreeDoc(m_escaping);
}

bool XmlAsWrittenParser::feed(std::string_view bytes, bool last) {
    // A UTF-8 byte-order mark is skipped, as a tree's parse skips it when the text it decodes as
    // UTF-8 begins with one; the first bytes wait until there are three to look at.
    std::string head;
    if (m_head) {
        head = *m_head + std::string(bytes);
        if (head.size() < 3 && !last) {
            m_head = head;
            return !failed();
        }
        m_head.reset();
        bytes = head;
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    }
    ParseReport report;
    const ReportScope scope(report);
    return feedInPieces(
        m_context, m_thrown, bytes, last, [this] { return failed(); },
        [&] { m_external = m_external || report.external; });
}

bool XmlAsWrittenParser::failed() const {
    return m_external || !m_context->wellFormed || m_context->disableSAX;
}

// libxml2 reports an expansion past its amplification limit as a loop, and stops there, so the
// loop is the last error it raised.
bool XmlAsWrittenParser::expandedTooFar() const {
    return failed() && !m_external && m_context->errNo == XML_ERR_ENTITY_LOOP;
}

void XmlAsWrittenParser::appendAttributeValue(std::string& out, const xmlChar* value,
                                              const xmlChar* end) const {
    const std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> owned(xmlBufferCreate(), xmlBufferFree);
    xmlBufferPtr buffer = owned.get();
    if (!buffer) throw std::bad_alloc();
    const auto text = [&](const xmlChar* content) {
        xmlAttrSerializeTxtContent(buffer, m_escaping, nullptr, content);
    };
    const int length = int(end - value);
    if (!std::memchr(value, '&', std::size_t(length))) {
        // No reference: the text as it is.
        const std::string copy(reinterpret_cast<const char*>(value), std::size_t(length));
        text(reinterpret_cast<const xmlChar*>(copy.c_str()));
    } else {
        // As a tree holds such a value: text, and references to the entities that are not predefined.
        xmlNodePtr list = xmlStringLenGetNodeList(m_context->myDoc, value, length);
        for (xmlNodePtr node = list; node; node = node->next) {
            if (node->type == XML_TEXT_NODE) {
                text(node->content);
            } else if (node->type == XML_ENTITY_REF_NODE) {
                xmlBufferCCat(buffer, "&");
                xmlBufferCat(buffer, node->name);
                xmlBufferCCat(buffer, ";");
            }
        }
        xmlFreeNodeList(list);
    }
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)), std::size_t(xmlBufferLength(buffer)));
}

}  // namespace zintu
