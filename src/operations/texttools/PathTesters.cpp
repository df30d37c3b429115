// Query testers: XPath 1.0 over XML, and a small JSONPath (keys, indexes, wildcards, "..") over
// JSON. Both list every match.

#include "operations/texttools/JsonText.h"
#include "operations/texttools/TextTools.h"
#include "operations/texttools/XmlText.h"
#include "platform/SafeXml.h"
#include "textcodec/Utf8.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace zintu::texttools {

using Json = OrderedJson;

namespace {

// Runs a path expression over a pasted document and lists what it selects under a match count.
// XPath is handed to libxml2, with a callback that keeps its error text for the user. JSONPath is
// handled here: parse turns the expression into steps, and evaluate carries a list of node
// pointers through them, each step replacing the list with its own matches. Those pointers refer
// into the parsed document, which must outlive them. Both transforms check for an empty path
// before they parse the input, and both finish in matchList.
std::string matchList(const std::vector<std::string>& lines) {
    if (lines.empty()) return "No matches.";
    std::string out = std::to_string(lines.size()) + (lines.size() == 1 ? " match" : " matches") + "\n\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

// ---- XPath

struct XPathErrors {
    std::string first;
};

// Called by libxml2 during evaluation, with user set from context->userData. The text is copied
// because libxml2 owns the error record, and the line break that its messages end with is cut so
// that the reason fits into a sentence.
void collectXPathError(void* user, xmlErrorPtr error) {
    auto* errors = static_cast<XPathErrors*>(user);
    if (!errors || !error || !errors->first.empty() || !error->message) return;
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    errors->first = message;
}

// Results are numbered from 0, so "//book/title" on the sample lists two matches as [0] and [1].
std::string xpathTransform(std::string_view input, const ToolOptions& options) {
    const std::string path(trimSpacesAndTabs(options.string("path", "")));
    if (path.empty()) throw ToolError("Enter an XPath expression.");
    XmlDocument document = parseXmlSafely(trimUnicodeWhiteSpace(input), false);
    if (!document) throw ToolError("Invalid XML.");

    // The declaration order of document, context and result matters: they are released in reverse,
    // so the result and the context go before the tree they point into.
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(document.get()), xmlXPathFreeContext);
    if (!context) throw std::bad_alloc();
    XPathErrors errors;
    // Starts at the document node, above the root element, so a relative path has to name the root
    // element first, as in "catalog/book".
    context->node = reinterpret_cast<xmlNode*>(document.get());
    // Must be set before the evaluation below, or the reason for a bad expression would not reach
    // errors.
    context->error = collectXPathError;
    context->userData = &errors;
    // Prefixes declared on the root element can be written in the expression as they are.
    if (xmlNode* root = xmlDocGetRootElement(document.get()))
        for (xmlNs* ns = root->nsDef; ns; ns = ns->next)
            if (ns->prefix && ns->href) xmlXPathRegisterNs(context.get(), ns->prefix, ns->href);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context.get()),
        xmlXPathFreeObject);
    // A null result means the expression could not be compiled or evaluated; an expression that is
    // valid but selects nothing does give a result.
    if (!result) {
        const std::string reason =
            errors.first.empty() ? std::string("the expression could not be evaluated") : errors.first;
        throw ToolError("That isn\u2019t a valid XPath expression \u2014 " + reason);
    }
    // Expressions such as "count(//book)" are valid XPath but yield a number, a string or a
    // boolean, and there would be no nodes to list.
    if (result->type != XPATH_NODESET)
        throw ToolError(
            "That isn\u2019t a valid XPath expression \u2014 the expression does not select nodes");
    std::vector<std::string> lines;
    // The node set pointer may be null when nothing was selected; lines then stays empty and
    // matchList reports no matches.
    if (const xmlNodeSet* nodes = result->nodesetval) {
        lines.reserve(static_cast<std::size_t>(nodes->nodeNr));
        for (int i = 0; i < nodes->nodeNr; ++i)
            lines.push_back("[" + std::to_string(i) + "] " + xmlNodeText(document.get(), nodes->nodeTab[i]));
    }
    return matchList(lines);
}

}  // namespace

// ---- JSONPath

namespace jsonpath {

// One step of a parsed path. kind decides which of the other fields counts: key for Kind::key,
// index for Kind::index, neither for a wildcard.
struct Step {
    enum class Kind { key, index, wildcard };
    // Set when the step was introduced by "..", so it searches below the current nodes and not
    // just their direct members.
    bool recursive = false;
    Kind kind = Kind::key;
    std::string key;
    // May hold a negative number after parsing; evaluate then selects nothing for it.
    std::int64_t index = 0;
};

namespace {

// The path's user-perceived characters, each as its UTF-8 text.
std::vector<std::string> graphemes(std::string_view text) {
    // Splitting this way keeps a letter and its combining accent together, so the parser can
    // compare whole characters and its messages do not cut one in half.
    std::vector<std::string> out;
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the splitting independent of the user's language settings.
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) throw std::runtime_error("no character break iterator");
    breaks->setText(u);
    // The boundaries are UTF-16 offsets into u, not byte offsets into text, which is why the
    // pieces are cut from u and converted back.
    for (int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        std::string piece;
        u.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

// Joins the characters from `from` up to but not including `to`. A range past the end is cut
// short, so an error raised at the end of the path quotes an empty string.
std::string joinFrom(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
    return out;
}

}  // namespace

// Takes the path without its leading "$". ".store.book[*].title" becomes key store, key book, a
// wildcard and key title. An empty rest gives no steps, which makes "$" select the whole document.
std::vector<Step> parse(std::string_view rest) {
    const std::vector<std::string> c = graphemes(rest);
    const std::size_t n = c.size();
    std::vector<Step> steps;
    std::size_t p = 0;
    // Builds the error without throwing it; the callers throw, which lets the compiler see that
    // control ends there.
    const auto unexpected = [&](std::size_t at) {
        return ToolError("Unexpected character in path near \u201c" + joinFrom(c, at, n) + "\u201d.");
    };
    // Leaves p just after the next "]", or at n when there is none, so the main loop ends.
    const auto skipPastClose = [&] {
        while (p < n && c[p] != "]") ++p;
        if (p < n) ++p;
    };
    while (p < n) {
        bool recursive = false;
        if (c[p] == ".") {
            if (p + 1 < n && c[p + 1] == ".") {
                recursive = true;
                p += 2;
            } else {
                p += 1;
            }
            // The path stopped right after a dot, as in "$.store.".
            if (p >= n) throw unexpected(p);
            // A bracket may follow the dots, as in "$..['title']". In that case control falls
            // through to the bracket code below with recursive still set.
            if (c[p] != "[") {
                const std::size_t start = p;
                while (p < n && c[p] != "." && c[p] != "[") ++p;
                // Reached when another dot follows at once, as in "$...a".
                if (p == start) throw ToolError("Empty step in path.");
                Step step;
                step.recursive = recursive;
                const std::string name = joinFrom(c, start, p);
                // An unquoted star is the wildcard. A member really named "*" can be reached in
                // quotes, as in "$['*']", because the quoted branch leaves kind at key.
                if (name == "*")
                    step.kind = Step::Kind::wildcard;
                else
                    step.key = name;
                steps.push_back(std::move(step));
                continue;
            }
        }
        // Reached without a dot for paths such as "$store", where a name follows directly.
        if (p >= n || c[p] != "[") throw unexpected(p);
        ++p;
        while (p < n && c[p] == " ") ++p;
        Step step;
        step.recursive = recursive;
        if (p < n && (c[p] == "'" || c[p] == "\"")) {
            // Remembers which quote opened the name, so the other kind can appear inside it
            // unescaped, as in ["it's"].
            const std::string quote = c[p++];
            std::string key;
            bool closed = false;
            while (p < n) {
                // A backslash takes the next character literally, whatever it is: \' gives a quote
                // and \n gives the letter n, not a line break. Testing this before the closing
                // quote is what lets an escaped quote stay in the name.
                if (c[p] == "\\" && p + 1 < n) {
                    key += c[p + 1];
                    p += 2;
                } else if (c[p] == quote) {
                    ++p;
                    closed = true;
                    break;
                } else {
                    key += c[p++];
                }
            }
            step.key = std::move(key);
            steps.push_back(std::move(step));
            if (closed && p < n) skipPastClose();
        } else if (p < n && c[p] == "*") {
            step.kind = Step::Kind::wildcard;
            steps.push_back(std::move(step));
            skipPastClose();
        } else {
            const std::size_t start = p;
            while (p < n && c[p] != "]") ++p;
            // Blanks around the number are dropped, so "[ 2 ]" is index 2. An empty bracket or a
            // bare name fails to parse and is reported with its content.
            const std::string content(trimSpacesAndTabs(joinFrom(c, start, p)));
            std::int64_t value = 0;
            if (!parseInteger(content, value))
                throw ToolError("Invalid array index \u201c[" + content + "]\u201d.");
            step.kind = Step::Kind::index;
            step.index = value;
            steps.push_back(std::move(step));
            if (p < n) ++p;
        }
    }
    return steps;
}

// Pre-order below `node` (the node itself excluded), each container before its contents. Walks
// with its own stack so that depth costs no call frames.
std::vector<const Json*> descendants(const Json& node) {
    std::vector<const Json*> out;
    std::vector<const Json*> stack;
    // Children are pushed in document order and the new part is then reversed, so the first child
    // lies on top and is visited next. Without the reversal siblings would come out backwards.
    // [1,[2,3]] gives 1, [2,3], 2, 3.
    const auto pushChildren = [&stack](const Json& parent) {
        if (!parent.is_structured()) return;
        // Marks where this parent's children begin, so that the reversal leaves entries already
        // waiting on the stack in place.
        const std::size_t mark = stack.size();
        for (const Json& child : parent) stack.push_back(&child);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    };
    pushChildren(node);
    while (!stack.empty()) {
        const Json* current = stack.back();
        stack.pop_back();
        out.push_back(current);
        pushChildren(*current);
    }
    return out;
}

// Member `key` of every object at or below `node`, an object's own member before those found
// inside its values.
std::vector<const Json*> collectKey(const Json& node, const std::string& key) {
    std::vector<const Json*> out;
    // Starts with the node itself, unlike descendants, because its own member also counts as a
    // match for "..key".
    std::vector<const Json*> stack{&node};
    while (!stack.empty()) {
        const Json* current = stack.back();
        stack.pop_back();
        if (!current->is_structured()) continue;
        if (current->is_object()) {
            const auto found = current->find(key);
            if (found != current->end()) out.push_back(&*found);
        }
        // The search goes on into the children even after a match, so a member with the same key
        // inside the matched value is found too.
        const std::size_t mark = stack.size();
        for (const Json& child : *current) stack.push_back(&child);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    return out;
}

// Applies the steps from left to right to a set of nodes that starts as the root alone. Returns
// pointers into root, which must stay alive and unchanged while they are used. Repeats are kept:
// on {"x":{"y":{"a":1}}} the path "$..*..a" lists the 1 twice, once through x and once through y.
std::vector<const Json*> evaluate(std::string_view path, const Json& root) {
    if (path.empty() || path.front() != '$') throw ToolError("JSONPath must start with $.");
    const std::vector<Step> steps = parse(path.substr(1));
    std::vector<const Json*> current{&root};
    for (const Step& step : steps) {
        std::vector<const Json*> next;
        // Applies the current step to one node and appends the matches to next. A node of the
        // wrong type adds nothing and raises no error, so "$.a.b" over a number in a simply has no
        // matches.
        const auto pick = [&next, &step](const Json& node) {
            if (step.kind == Step::Kind::index) {
                // The sign is tested before the cast, which would turn -1 into a huge unsigned
                // value. An index past the end selects nothing.
                if (node.is_array() && step.index >= 0 &&
                    static_cast<std::uint64_t>(step.index) < node.size())
                    next.push_back(&node[static_cast<std::size_t>(step.index)]);
            } else if (step.kind == Step::Kind::key) {
                if (node.is_object()) {
                    const auto found = node.find(step.key);
                    if (found != node.end()) next.push_back(&*found);
                }
            } else if (node.is_structured()) {
                for (const Json& child : node) next.push_back(&child);
            }
        };
        if (!step.recursive) {
            for (const Json* node : current) pick(*node);
        } else if (step.kind == Step::Kind::key) {
            for (const Json* node : current) {
                std::vector<const Json*> found = collectKey(*node, step.key);
                next.insert(next.end(), found.begin(), found.end());
            }
        } else {
            std::vector<const Json*> below;
            for (const Json* node : current) {
                std::vector<const Json*> found = descendants(*node);
                below.insert(below.end(), found.begin(), found.end());
            }
            // For a wildcard the descendants are themselves the answer, so no further picking is
            // needed.
            if (step.kind == Step::Kind::wildcard)
                next = std::move(below);
            else
                for (const Json* node : below) pick(*node);
        }
        current = std::move(next);
    }
    return current;
}

// Passing the parsed document along lets fractional numbers appear as they were written. Strings
// come out without quotes, and arrays and objects as compact JSON.
std::string render(const Json& value, const ParsedJson<Json>& numbers) {
    return jsonPlainText(value, &numbers);
}

}  // namespace jsonpath

namespace {

// Matches are listed without numbers, unlike those of XPath.
std::string jsonPathTransform(std::string_view input, const ToolOptions& options) {
    const std::string path(trimSpacesAndTabs(options.string("path", "")));
    if (path.empty()) throw ToolError("Enter a JSONPath expression.");
    // Held by pointer because it is created inside the try block but must live on after it:
    // matches points into this document, and render reads the original number text from it.
    std::unique_ptr<ParsedJson<Json>> document;
    try {
        document = std::make_unique<ParsedJson<Json>>(input);
    } catch (const JsonRefused&) {
        // Replaces the parser's own exception with the error type that the tools here use for
        // messages to the user.
        throw ToolError("Invalid JSON.");
    }
    const std::vector<const Json*> matches = jsonpath::evaluate(path, document->root());
    std::vector<std::string> lines;
    lines.reserve(matches.size());
    for (const Json* match : matches) lines.push_back(jsonpath::render(*match, *document));
    return matchList(lines);
}

}  // namespace

// In the sample both title elements match "//book/title".
ZINTU_TEXT_TOOL(XPathOperation){
    .operation = opensInWorkbench({.id = "dev.xpath",
                                   .title = "XPath Tester",
                                   .icon = "magnifyingglass",
                                   .category = OperationCategory::dev,
                                   .keywords = {"xpath", "xml query", "query xml", "xpath tester"}},
                                  {"xml"}),
    .shortName = "xpath",
    .blurb = "Run an XPath query over XML and see every matching node.",
    .inputPlaceholder = "Paste XML\u2026",
    .controls = {ToolControl::field("path", "XPath", "//book/title", "//node")},
    .sampleInput = "<catalog><book><title>Zintu</title></book><book><title>Drovella</title></book></catalog>",
    .transform = xpathTransform,
};

// On the sample, "$..title" and "$.store.book[*].title" give the same two matches, A and B, one
// through the recursive search and the other step by step.
ZINTU_TEXT_TOOL(JSONPathOperation){
    .operation = opensInWorkbench({.id = "dev.jsonpath",
                                   .title = "JSONPath Tester",
                                   .icon = "magnifyingglass",
                                   .category = OperationCategory::dev,
                                   .keywords = {"jsonpath", "json query", "query json", "jmespath"}},
                                  {"json"}),
    .shortName = "jsonpath",
    .blurb = "Query JSON with $, .key, [n], [*], and ..recursive \u2014 see every match.",
    .inputPlaceholder = "Paste JSON\u2026",
    .controls = {ToolControl::field("path", "JSONPath", "$..title", "$.store.book[*].title")},
    .sampleInput = R"({"store":{"book":[{"title":"A","price":5},{"title":"B","price":9}]}})",
    .transform = jsonPathTransform,
};

}  // namespace zintu::texttools
