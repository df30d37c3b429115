// XML layout (pretty, compact, well-formedness) and the fixed XML <-> JSON mapping.

#include "operations/texttools/JsonText.h"
#include "operations/texttools/TextTools.h"
#include "operations/texttools/XmlText.h"
#include "platform/SafeXml.h"
#include "textcodec/Utf8.h"

#include <libxml/xmlsave.h>

#include <map>
#include <memory>
#include <vector>

namespace zintu::texttools {

using Json = OrderedJson;

// A null or empty prefix gives the bare name, and a null name adds nothing, so neither pointer
// needs checking by callers. For example, prefix "svg" with name "rect" gives "svg:rect".
std::string qualifiedName(const xmlChar* prefix, const xmlChar* name) {
    std::string out;
    if (prefix && *prefix) {
        out = reinterpret_cast<const char*>(prefix);
        out.push_back(':');
    }
    if (name) out += reinterpret_cast<const char*>(name);
    return out;
}

namespace {

struct XmlFree {
    void operator()(xmlChar* p) const { xmlFree(p); }
};
using XmlString = std::unique_ptr<xmlChar, XmlFree>;

// Takes ownership of a string allocated by libxml2, which has to go back through xmlFree, and
// returns a copy; null becomes an empty string.
std::string takeXmlString(xmlChar* text) {
    XmlString owned(text);
    return owned ? std::string(reinterpret_cast<const char*>(owned.get())) : std::string();
}

// libxml2 ends a dumped document with a newline, which is dropped here so the output stops at the
// last markup.
std::string stripTrailingNewline(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

std::string writeXmlDocument(xmlDoc* document, bool pretty) {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(document, &bytes, &size, "UTF-8", pretty ? 1 : 0);
    // Owned straight after the dump, so each return below frees the buffer.
    XmlString owned(bytes);
    if (!owned || size <= 0) return {};
    std::string out(reinterpret_cast<const char*>(owned.get()), static_cast<std::size_t>(size));
    if (!isValidUtf8(out)) return {};
    return stripTrailingNewline(std::move(out));
}

std::string xmlNodeText(xmlDoc* document, xmlNode* node) {
    // This test has to come before any other field is read, because an xmlNs has no children or
    // next where an xmlNode has them.
    if (node->type == XML_NAMESPACE_DECL) {
        // A namespace node of a node set is an xmlNs, not an xmlNode: only its type lines up.
        const auto* ns = reinterpret_cast<const xmlNs*>(node);
        std::string out =
            ns->prefix ? "xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix)) : "xmlns";
        // Dumping the URI as a JSON string supplies the quotes: prefix "a" with "urn:x" gives
        // xmlns:a="urn:x". A null href gives an empty pair.
        Json href = ns->href ? std::string(reinterpret_cast<const char*>(ns->href)) : std::string();
        return out + "=" + href.dump();
    }
    std::string out;
    // Appends one node to out through its own buffer. If the buffer can't be created or the dump
    // fails, that node adds nothing and the rest still go through.
    const auto dump = [&](xmlNode* one) {
        xmlBufferPtr buffer = xmlBufferCreate();
        if (!buffer) return;
        // Level 0 and format 0 add no indentation; whitespace already held in the tree is kept.
        if (xmlNodeDump(buffer, document, one, 0, 0) >= 0)
            out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                       static_cast<std::size_t>(xmlBufferLength(buffer)));
        xmlBufferFree(buffer);
    };
    // A document is written child by child, each starting on a new line, so the XML declaration
    // stays out of the result.
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
        for (xmlNode* child = node->children; child; child = child->next) {
            if (!out.empty()) out.push_back('\n');
            dump(child);
        }
    } else {
        dump(node);
    }
    // libxml2 writes an attribute with a space in front, so the trim is what turns ' id="1"' into
    // 'id="1"'.
    return std::string(trimUnicodeWhiteSpace(out));
}

namespace {

// ---- XML format

std::string xmlFormatTransform(std::string_view input, const ToolOptions& options) {
    // Leading whitespace has to go before parsing, since an XML declaration is only legal at the
    // very start. Blank input gives empty output rather than an error.
    const std::string_view text = trimUnicodeWhiteSpace(input);
    if (text.empty()) return {};
    std::string error;
    XmlDocument document = parseXmlSafely(text, true, &error);
    if (!document) throw ToolError("That isn\u2019t valid XML \u2014 " + error);
    const std::string mode = options.string("mode", "Pretty");
    if (mode == "Validate") {
        xmlNode* root = xmlDocGetRootElement(document.get());
        std::string name = root && root->name && *root->name
                               ? qualifiedName(root->ns ? root->ns->prefix : nullptr, root->name)
                               : std::string("document");
        // Counts nodes of every kind directly under the root, not just elements: <a>x<b/></a>
        // counts 2.
        std::size_t children = 0;
        if (root)
            for (xmlNode* child = root->children; child; child = child->next) ++children;
        return "\u2713 Well-formed XML \u2014 " + name + " root, " + std::to_string(children) +
               " top-level children.";
    }
    // Any mode other than "Validate" and "Minify" ends up pretty-printed.
    return writeXmlDocument(document.get(), mode != "Minify");
}

// ---- XML -> JSON

Json elementToJSON(xmlNode* element) {
    // libxml2 refuses documents nested deeper than 256 elements, which bounds this recursion.
    Json object = Json::object();
    // Attributes go in before child elements, and the "@" keeps them apart from a child of the
    // same name, as no XML name can start with it. libxml2 holds xmlns declarations outside this
    // list, so they don't reach the JSON.
    for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (!attribute->name || !*attribute->name) continue;
        const std::string name =
            qualifiedName(attribute->ns ? attribute->ns->prefix : nullptr, attribute->name);
        object["@" + name] = takeXmlString(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute)));
    }
    // The map sorts by name, so this list remembers first appearance: <r><b/><a/><b/></r> gives
    // "b" with two values, then "a".
    std::vector<std::string> order;
    std::map<std::string, std::vector<Json>> groups;
    std::string text;
    for (xmlNode* child = element->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            std::string name = qualifiedName(child->ns ? child->ns->prefix : nullptr, child->name);
            if (name.empty()) name = "_";
            auto [it, fresh] = groups.try_emplace(name);
            if (fresh) order.push_back(name);
            it->second.push_back(elementToJSON(child));
        } else if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
                   child->content) {
            // Text and CDATA runs are joined across child elements, which loses their position:
            // <p>a<b/>c</p> becomes {"b":"","#text":"ac"}.
            text += reinterpret_cast<const char*>(child->content);
        }
    }
    for (const std::string& name : order) {
        // A name seen once becomes a plain value and a repeated one an array, so a list with a
        // single entry doesn't show up as an array.
        std::vector<Json>& values = groups[name];
        if (values.size() == 1)
            object[name] = std::move(values.front());
        else
            object[name] = Json(std::move(values));
    }
    const std::string trimmedText(trimUnicodeWhiteSpace(text));
    // With no attributes or child elements the result is a plain string, and <a/> gives "".
    if (object.empty()) return trimmedText;
    if (!trimmedText.empty()) object["#text"] = trimmedText;
    return object;
}

std::string xmlToJSON(std::string_view text) {
    XmlDocument document = parseXmlSafely(text, false);
    if (!document) throw ToolError("Invalid XML.");
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root || !root->name || !*root->name) throw ToolError("XML has no root element.");
    Json top = Json::object();
    // The root's name becomes the only top-level key, which is the shape jsonToXML reads back as a
    // root element.
    top[qualifiedName(root->ns ? root->ns->prefix : nullptr, root->name)] = elementToJSON(root);
    try {
        std::string out = writeJson(top, true, false);
        if (!isValidUtf8(out)) throw ToolError("Couldn\u2019t serialise JSON.");
        return out;
    } catch (const nlohmann::json::exception&) {
        throw ToolError("Couldn\u2019t serialise JSON.");
    }
}

// ---- JSON -> XML

std::string scalarText(const Json& value, const ParsedJson<Json>& numbers) {
    return jsonPlainText(value, &numbers);
}

// Borrows the string's bytes. A temporary such as key.substr(1) lives until the end of the full
// call, which is enough because libxml2 copies names and values.
const xmlChar* xml(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Reverses elementToJSON: "@" keys become attributes, "#text" becomes content, and other keys
// become child elements. A value that isn't an object, including an array met here directly, is
// added as one piece of text.
void fillElement(xmlNode* element, const Json& value, const ParsedJson<Json>& numbers) {
    // The JSON text was refused beyond 512 levels, which bounds this recursion.
    if (!value.is_object()) {
        // xmlNodeAddContent takes raw text, so "&" and "<" need no escaping here; they are escaped
        // when the document is written.
        xmlNodeAddContent(element, xml(scalarText(value, numbers)));
        return;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        const Json& member = it.value();
        // Tested before the array case, so an array under an "@" key is still written as a single
        // attribute value.
        if (!key.empty() && key.front() == '@') {
            xmlSetProp(element, xml(key.substr(1)), xml(scalarText(member, numbers)));
        } else if (key == "#text") {
            xmlNodeAddContent(element, xml(scalarText(member, numbers)));
        } else if (member.is_array()) {
            // An array repeats the element once per item, and an empty array writes no element.
            // Children are created with null content because xmlNewChild would read entity
            // references in it; the recursive call adds the text instead.
            for (const Json& item : member)
                fillElement(xmlNewChild(element, nullptr, xml(key), nullptr), item, numbers);
        } else {
            fillElement(xmlNewChild(element, nullptr, xml(key), nullptr), member, numbers);
        }
    }
}

std::string jsonToXML(std::string_view text) {
    std::unique_ptr<ParsedJson<Json>> parsed;
    try {
        parsed = std::make_unique<ParsedJson<Json>>(text);
    } catch (const JsonRefused&) {
        throw ToolError("Invalid JSON.");
    }
    // A reference into parsed, which therefore has to outlive the building of the tree.
    const Json& value = parsed->root();
    if (!value.is_structured()) throw ToolError("Invalid JSON.");
    XmlDocument document(xmlNewDoc(BAD_CAST "1.0"));
    if (!document) throw std::bad_alloc();
    // Has to be a libxml2 allocation, because the document frees its encoding along with itself.
    document->encoding = xmlStrdup(BAD_CAST "UTF-8");
    // An object with one member names the root itself: {"note":{}} gives <note/>. Anything else,
    // such as {"a":1,"b":2} or an array, is wrapped in <root>.
    const bool named = value.is_object() && value.size() == 1;
    const std::string rootName = named ? value.begin().key() : std::string("root");
    xmlNode* root = xmlNewDocNode(document.get(), nullptr, xml(rootName), nullptr);
    if (!root) throw std::bad_alloc();
    // The node belongs to the document only from here on, and is then freed with it.
    xmlDocSetRootElement(document.get(), root);
    fillElement(root, named ? value.begin().value() : value, *parsed);
    return writeXmlDocument(document.get(), true);
}

std::string xmlJsonTransform(std::string_view input, const ToolOptions& options) {
    const std::string_view text = trimUnicodeWhiteSpace(input);
    if (text.empty()) return {};
    // Only this exact label selects JSON to XML; any other value converts XML to JSON.
    if (options.string("mode", "XML \u2192 JSON") == "JSON \u2192 XML") return jsonToXML(text);
    return xmlToJSON(text);
}

}  // namespace

// The mode labels are the strings xmlFormatTransform compares, so change both together: a renamed
// "Minify" would pretty-print without any error.
ZINTU_TEXT_TOOL(XMLFormatOperation){
    .operation = opensInWorkbench({.id = "dev.xml",
                                   .title = "XML Format",
                                   .icon = "chevron.left.forwardslash.chevron.right",
                                   .category = OperationCategory::dev,
                                   .keywords = {"xml", "format xml", "minify xml", "validate xml",
                                                "prettify xml", "beautify xml"}},
                                  {"xml"}),
    .shortName = "xml",
    .blurb = "Pretty-print, minify, or validate XML.",
    .inputPlaceholder = "Paste XML\u2026",
    .outputExtension = "xml",
    .controls = {ToolControl::choice("mode", "Mode", {"Pretty", "Minify", "Validate"}, "Pretty")},
    .sampleInput =
        R"(<catalog><book id="1"><title>Zintu</title></book><book id="2"><title>Drovella</title></book></catalog>)",
    .transform = xmlFormatTransform,
};

// The labels must match the one tested in xmlJsonTransform, arrow included. The sample converts to
// {"note":{"@id":"1","to":"Oskel","body":"Ship it"}}.
ZINTU_TEXT_TOOL(XMLJSONOperation){
    .operation = opensInWorkbench({.id = "dev.xml-json",
                                   .title = "XML \u2194 JSON",
                                   .icon = "arrow.left.arrow.right",
                                   .category = OperationCategory::dev,
                                   .keywords = {"xml to json", "json to xml", "xml json", "convert xml"}}),
    .shortName = "xml-json",
    .blurb = "Convert XML to JSON (or back). Lossy \u2014 attributes become \"@name\", text \"#text\".",
    .inputPlaceholder = "Paste XML or JSON\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"XML \u2192 JSON", "JSON \u2192 XML"},
                                     "XML \u2192 JSON")},
    .sampleInput = R"(<note id="1"><to>Oskel</to><body>Ship it</body></note>)",
    .transform = xmlJsonTransform,
};

}  // namespace zintu::texttools
