#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zintu {

// Every parse of outside XML goes through here, each with its own parser context: nothing is fetched
// from the network, no external entity or DTD is ever read, whatever parse ran before in the process,
// and entities grow only within libxml2's own amplification and depth limits (never
// XML_PARSE_HUGE, XML_PARSE_DTDLOAD or a process-wide entity loader).

struct XmlDocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentDeleter>;

// The whole document as a tree: internal entities substituted, CDATA sections as text;
// white-space-only text between tags is dropped when `dropBlanks`. Null when the text is not
// well-formed, reports an error, or refers to an external entity; `error` (when given) then holds
// the parser's first message, one line.
XmlDocument parseXmlSafely(std::string_view text, bool dropBlanks, std::string* error = nullptr);

// The whole document as a tree that keeps what was written, for a reader that writes it back:
// entity references, CDATA sections, white space and the internal subset as they came. Null when
// the text is not well-formed or refers to an external entity; an error that leaves the document
// well-formed (an undeclared namespace prefix) does not refuse it.
XmlDocument parseXmlAsWritten(std::string_view text);

// The events of a streaming parse, in document order, as libxml2's SAX2 gives them: names without
// their prefix, with the URI their prefix is bound to (null for none), namespaces as (prefix, URI) pairs,
// attributes as five pointers each (local name, prefix, URI, value start, value end) with references in
// values already decoded.
class XmlEvents {
public:
    virtual ~XmlEvents() = default;
    virtual void startElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                              int namespaceCount, const xmlChar** namespaces, int attributeCount,
                              const xmlChar** attributes) = 0;
    virtual void endElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) = 0;
    // Character data, possibly in several pieces; predefined entities and character references decoded.
    virtual void characters(const xmlChar* text, int length) = 0;
    // A CDATA section's raw content; dropped unless a reader wants it.
    virtual void cdata(const xmlChar*, int) {}
};

// A streaming parse that refuses any document type declaration before its internal subset is
// read: without one, no entity but the five predefined ones exists, so nothing can expand or
// reach outside the text. Errors reach no process-wide handler.
class XmlPushParser {
public:
    explicit XmlPushParser(XmlEvents& events);  // throws std::bad_alloc
    ~XmlPushParser();
    XmlPushParser(const XmlPushParser&) = delete;
    XmlPushParser& operator=(const XmlPushParser&) = delete;

    // Hands over the next bytes, `last` with the final ones. False once the document is known to
    // be unreadable (not well-formed, or declaring a document type); the events before stand.
    // What the events throw stops the parse and passes through.
    bool feed(std::string_view bytes, bool last);
    bool failed() const;
    // Whether it failed because the document declares a document type.
    bool declaredDocumentType() const { return m_refused; }

private:
    struct Callbacks;
    XmlEvents& m_events;
    xmlParserCtxtPtr m_context = nullptr;
    bool m_refused = false;
    std::exception_ptr m_thrown;
};

// The events of a streaming parse that keeps what was written, as parseXmlAsWritten's tree keeps
// it, for a reader that writes a document back as it streams by: entity references stay
// references, a document type is handed over once read, as libxml2 writes it back (its internal
// subset as it was declared), and names and attributes come as XmlEvents has them, the last
// `defaultedCount` of the attributes being those the document type adds (which a tree leaves
// out). What an entity's text holds is never handed over: only the reference.
class XmlWrittenEvents {
public:
    virtual ~XmlWrittenEvents() = default;
    virtual void documentType(std::string_view text) = 0;
    virtual void startElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                              int namespaceCount, const xmlChar** namespaces, int attributeCount,
                              int defaultedCount, const xmlChar** attributes) = 0;
    virtual void endElement() = 0;
    // Character data, possibly in several pieces, with character references and the predefined
    // entities decoded.
    virtual void characters(const xmlChar* text, int length) = 0;
    // A CDATA section's content, possibly in several pieces.
    virtual void cdata(const xmlChar* text, int length) = 0;
    virtual void reference(const xmlChar* name) = 0;
    // `data` is null for a processing instruction without any.
    virtual void processingInstruction(const xmlChar* target, const xmlChar* data) = 0;
    // A comment outside the document type; only where it is.
    virtual void comment() = 0;
};

// A streaming parse of that reading, under the rules of parseXmlAsWritten: nothing outside the
// text is read, a reference to an external entity refuses the document, entities expand only
// within libxml2's own limits, and an error that leaves the document well-formed does not refuse
// it. The text is read as UTF-8 whatever it declares.
class XmlAsWrittenParser {
public:
    explicit XmlAsWrittenParser(XmlWrittenEvents& events);  // throws std::bad_alloc
    ~XmlAsWrittenParser();
    XmlAsWrittenParser(const XmlAsWrittenParser&) = delete;
    XmlAsWrittenParser& operator=(const XmlAsWrittenParser&) = delete;

    // Hands over the next bytes, `last` with the final ones. False once the document is known to
    // be unreadable; the events before stand. What the events throw passes through.
    bool feed(std::string_view bytes, bool last);
    bool failed() const;
    // Whether it failed because its entities would expand past libxml2's limits (a billion laughs,
    // or an entity that refers to itself): a document that may well be well-formed, refused for
    // what it would grow to.
    bool expandedTooFar() const;

    // An attribute's value (as startElement has it) as libxml2 writes a tree's attribute back:
    // the characters a value can't hold as they are escaped, entity references kept.
    void appendAttributeValue(std::string& out, const xmlChar* value, const xmlChar* end) const;

    struct Callbacks;

private:
    XmlWrittenEvents& m_events;
    xmlParserCtxtPtr m_context = nullptr;
    xmlDocPtr m_escaping = nullptr;                     // what attribute values are escaped for: UTF-8 output
    std::optional<std::string> m_head = std::string();  // the first bytes, until a mark can be seen
    bool m_external = false;
    std::exception_ptr m_thrown;
};

}  // namespace zintu
