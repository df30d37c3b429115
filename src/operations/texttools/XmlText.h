#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

namespace zintu::texttools {

// A node's XML as one line of a match list: markup and children, an attribute as name="value",
// text as its escaped text, a namespace node as its declaration; trimmed at both ends. Empty
// elements are written self-closing.
std::string xmlNodeText(xmlDoc* document, xmlNode* node);

// The document's bytes: indented one element per line, or compact. Empty when libxml2 writes
// nothing or the bytes are not UTF-8.
std::string writeXmlDocument(xmlDoc* document, bool pretty);

// A name as written in the document, prefix included.
std::string qualifiedName(const xmlChar* prefix, const xmlChar* name);

}  // namespace zintu::texttools
