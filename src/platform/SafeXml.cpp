#include "platform/SafeXml.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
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

struct XmlPushParser::Callbacks {
    static XmlPushParser& of(void* user) { return *static_cast<XmlPushParser*>(user); }

    static void start(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                      int namespaceCount, const xmlChar** namespaces, int attributeCount, int,
                      const xmlChar** attributes) {
        of(user).m_events.startElement(localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                                       attributes);
    }
    static void end(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
        of(user).m_events.endElement(localName, prefix, uri);
    }
    static void characters(void* user, const xmlChar* text, int length) {
        of(user).m_events.characters(text, length);
    }
    static void cdata(void* user, const xmlChar* text, int length) { of(user).m_events.cdata(text, length); }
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
    // libxml2 counts a chunk in an int: a large one goes over in pieces.
    constexpr std::size_t kPiece = 1 << 20;
    do {
        if (failed()) return false;
        const std::size_t n = std::min(kPiece, bytes.size());
        const bool final = last && n == bytes.size();
        xmlParseChunk(m_context, bytes.data(), static_cast<int>(n), final ? 1 : 0);
        bytes.remove_prefix(n);
    } while (!bytes.empty());
    return !failed();
}

bool XmlPushParser::failed() const { return m_refused || !m_context->wellFormed || m_context->disableSAX; }

}  // namespace zintu
