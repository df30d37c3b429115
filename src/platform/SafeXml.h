#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace zintu {

// What every reader of outside XML asks of libxml2: entities are substituted (internal ones
// only, within the library's own amplification and depth limits) and nothing is fetched from
// the network. Never add XML_PARSE_DTDLOAD or XML_PARSE_HUGE.
inline constexpr int kSafeXmlParseOptions = XML_PARSE_NONET | XML_PARSE_NOENT;

// Installs, once per process, an external-entity loader that refuses every external entity and
// DTD, whatever the options of the parser asking.
void refuseExternalEntities();

struct XmlDocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentDeleter>;

// The whole document as a tree, CDATA sections as text; white-space-only text between tags is
// dropped when `dropBlanks`. Null when the text is not well-formed, reports an error, or refers
// to an external entity; `error` (when given) then holds the parser's first message, one line.
XmlDocument parseXmlSafely(std::string_view text, bool dropBlanks, std::string* error = nullptr);

}  // namespace zintu
