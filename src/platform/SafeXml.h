#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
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
    bool feed(std::string_view bytes, bool last);
    bool failed() const;
    // Whether it failed because the document declares a document type.
    bool declaredDocumentType() const { return m_refused; }

private:
    struct Callbacks;
    XmlEvents& m_events;
    xmlParserCtxtPtr m_context = nullptr;
    bool m_refused = false;
};

}  // namespace zintu
