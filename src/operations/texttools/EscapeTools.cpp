// Escapes for URLs, markup and data: percent-encoding, HTML and XML entities, SQL quotes, CSV fields.

#include "operations/texttools/TextTools.h"
#include "textcodec/CharacterReferences.h"
#include "textcodec/DelimitedText.h"
#include "textcodec/Utf8.h"

#include <cstring>

namespace zintu::texttools {

namespace {

// Rewrites text so it can be placed inside a URL, HTML, XML, a SQL literal or a CSV column, and
// reverses this for the first three. Each transform takes the whole input with the tool's options
// and returns new text, and the records at the end bind it to the controls whose ids it reads. The
// loops go byte by byte, which suits UTF-8 because the ASCII characters they look for cannot occur
// inside a multi-byte sequence. The transforms share no changing state, so they can be called in
// any order.
const char kHex[] = "0123456789ABCDEF";

// Accepts both letter cases and returns -1 for anything else, which the decoder uses as its error
// mark.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Spelled out by range rather than with isalnum, whose answer depends on the C locale.
bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Only ASCII letters and digits (and the URL's own delimiters, unless a whole component is
// encoded) go out as they are: a raw non-ASCII letter is not a valid URL character.
std::string urlTransform(std::string_view input, const ToolOptions& options) {
    // Any mode other than "Encode" falls through to decoding.
    if (options.string("mode", "Encode") == "Encode") {
        // '%' is not in this list, so text that is already encoded is encoded again: "a%20b"
        // becomes "a%2520b". With "component" on, the list is ignored and even '-' and '.' are
        // written as escapes.
        static constexpr std::string_view kReserved = "-._~:/?#[]@!$&'()*+,;=";
        const bool component = options.boolean("component");
        std::string out;
        out.reserve(input.size());
        for (const char ch : input) {
            // Plain char may be signed; without the cast, a byte above 127 could shift to a
            // negative index into kHex.
            const auto c = static_cast<unsigned char>(ch);
            if (isAsciiAlnum(c) || (!component && kReserved.find(ch) != std::string_view::npos)) {
                out.push_back(ch);
            } else {
                // Each byte gets its own escape, so a two-byte "é" becomes "%C3%A9", and a space
                // becomes "%20" rather than '+'.
                out.push_back('%');
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            }
        }
        return out;
    }
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Everything but '%' is copied as it stands, so a '+' stays a plus sign and is not turned
        // into a space.
        if (input[i] != '%') {
            out.push_back(input[i]);
            continue;
        }
        // Both digits must lie inside the input, so "%4" at the very end fails here. The second
        // digit is read only when the first was valid, which also keeps that read in bounds.
        const int hi = i + 2 < input.size() ? hexValue(input[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(input[i + 2]) : -1;
        if (lo < 0)
            throw ToolError(
                "Not valid percent-encoding \u2014 check for a stray \u201C%\u201D or a bad escape.");
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own increment then passes the '%'.
        i += 2;
    }
    // Well-formed escapes can still build broken text: "%FF" decodes to a lone byte that is not
    // UTF-8 and is refused.
    if (!isValidUtf8(out))
        throw ToolError("Not valid percent-encoding \u2014 check for a stray \u201C%\u201D or a bad escape.");
    return out;
}

// Works in a single pass, so the ampersands it writes are not escaped again. An ampersand already
// in the input is, and "&lt;" turns into "&amp;lt;". The caller chooses the apostrophe form
// because the two markup languages differ there.
std::string escapeMarkup(std::string_view input, std::string_view apostrophe) {
    std::string out;
    out.reserve(input.size() + input.size() / 8);
    for (const char c : input) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += apostrophe;
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string htmlTransform(std::string_view input, const ToolOptions& options) {
    // The numeric form is used because "&apos;" is not among the entities of HTML 4.
    if (options.string("mode", "Escape") == "Escape") return escapeMarkup(input, "&#39;");
    return decodeCharacterReferences(input, ReferenceNames::markup, UnusableReference::kept);
}

std::string xmlTransform(std::string_view input, const ToolOptions& options) {
    if (options.string("mode", "Escape") == "Escape") return escapeMarkup(input, "&apos;");
    return decodeCharacterReferences(input, ReferenceNames::xml, UnusableReference::kept);
}

// Changes nothing but single quotes; a backslash, for example, is copied as it is. "O'Reilly"
// becomes "O''Reilly", or "'O''Reilly'" when "wrap" is on.
std::string sqlTransform(std::string_view input, const ToolOptions& options) {
    std::string out;
    // The two extra bytes are for the outer quotes; each doubled quote inside may still make the
    // string grow.
    out.reserve(input.size() + 2);
    const bool wrap = options.boolean("wrap");
    if (wrap) out.push_back('\'');
    for (const char c : input) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    if (wrap) out.push_back('\'');
    return out;
}

// Treats every line as one field of its own. Splitting happens only at '\n', so a carriage return
// before it stays in the field that is passed on.
std::string csvTransform(std::string_view input, const ToolOptions& options) {
    const bool always = options.boolean("always");
    QByteArray out;
    out.reserve(qsizetype(input.size()) + 8);
    for (std::size_t start = 0;;) {
        const std::size_t end = input.find('\n', start);
        const std::string_view line =
            input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        appendDelimitedField(out, QByteArrayView(line.data(), qsizetype(line.size())), ',', always);
        // Tested after the field is written, so the last line is handled even without a newline,
        // and none is added after it. Empty input still passes one empty field to the helper.
        if (end == std::string_view::npos) break;
        out.append('\n');
        start = end + 1;
    }
    return out.toStdString();
}

}  // namespace

// The ids and choice strings must match those read in urlTransform. "component" matters only when
// encoding. As a small case, "a b?q=hé" encodes to "a%20b?q=h%C3%A9" with the toggle off.
ZINTU_TEXT_TOOL(URLEncodeOperation){
    .operation = opensInWorkbench({.id = "dev.url-encode",
                                   .title = "URL Encode/Decode",
                                   .icon = "percent",
                                   .category = OperationCategory::dev,
                                   .keywords = {"url encode", "url decode", "percent encode", "uri",
                                                "escape url"}}),
    .shortName = "url",
    .blurb = "Percent-encode text for URLs, or decode it back.",
    .inputPlaceholder = "URL or text to encode / decode\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Encode", "Decode"}, "Encode"),
                 ToolControl::toggle("component", "Full component", false)},
    .sampleInput = "https://docs.example.org/a b?q=h\u00E9&x=1",
    .transform = urlTransform,
};

ZINTU_TEXT_TOOL(HTMLEscapeOperation){
    .operation = opensInWorkbench({.id = "dev.html-escape",
                                   .title = "HTML Escape/Unescape",
                                   .icon = "chevron.left.forwardslash.chevron.right",
                                   .category = OperationCategory::dev,
                                   .keywords = {"html escape", "html unescape", "html entities",
                                                "encode html", "decode html"}}),
    .shortName = "html",
    .blurb = "Escape text for HTML, or decode entities back to characters.",
    .inputPlaceholder = "HTML or text to escape / unescape\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Escape", "Unescape"}, "Escape")},
    .sampleInput = "<a href=\"x\">Tom & Jerry</a>",
    .transform = htmlTransform,
};

// Differs from the HTML tool in the apostrophe it writes and in the set of names given to the
// decoder.
ZINTU_TEXT_TOOL(XMLEscapeOperation){
    .operation = opensInWorkbench({.id = "dev.xml-escape",
                                   .title = "XML Escape/Unescape",
                                   .icon = "chevron.left.forwardslash.chevron.right",
                                   .category = OperationCategory::dev,
                                   .keywords = {"xml escape", "xml unescape", "xml entities", "encode xml",
                                                "decode xml"}}),
    .shortName = "xml",
    .blurb = "Escape text for XML, or decode the five predefined entities back.",
    .inputPlaceholder = "XML or text to escape / unescape\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Escape", "Unescape"}, "Escape")},
    .sampleInput = "<node attr=\"a&b\">x</node>",
    .transform = xmlTransform,
};

ZINTU_TEXT_TOOL(SQLEscapeOperation){
    .operation = opensInWorkbench({.id = "dev.sql-escape",
                                   .title = "SQL String Escape",
                                   .icon = "tablecells",
                                   .category = OperationCategory::dev,
                                   .keywords = {"sql escape", "sql string", "escape quote", "sql literal"}}),
    .shortName = "sql",
    .blurb = "Escape a string for a SQL literal by doubling single quotes.",
    .inputPlaceholder = "Value to escape for SQL\u2026",
    .controls = {ToolControl::toggle("wrap", "Wrap in quotes", false)},
    .sampleInput = "O'Reilly",
    .transform = sqlTransform,
};

// The "always" toggle is handed straight to the field writer, once for each line.
ZINTU_TEXT_TOOL(CSVFieldEscapeOperation){
    .operation = opensInWorkbench({.id = "dev.csv-escape",
                                   .title = "CSV Field Escape",
                                   .icon = "tablecells",
                                   .category = OperationCategory::dev,
                                   .keywords = {"csv escape", "csv field", "rfc 4180", "quote csv"}}),
    .shortName = "csv",
    .blurb = "Escape each line as one RFC 4180 CSV field, quoting when required.",
    .inputPlaceholder = "One field per line\u2026",
    .outputExtension = "csv",
    .controls = {ToolControl::toggle("always", "Always quote", false)},
    .sampleInput = "Hello, \"World\"\nLine2",
    .transform = csvTransform,
};

}  // namespace zintu::texttools
