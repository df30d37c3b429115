// Backslash escapes of string literals: JavaScript/JSON strings, C-style control escapes, and
// Unicode code points in three styles.

#include "operations/texttools/TextTools.h"
#include "textcodec/Utf8.h"

#include <cstdio>

namespace zintu::texttools {

namespace {

// Converts text to and from backslash escapes through three transforms, one for each tool record
// at the end, which hands its function over as `.transform`. Each transform decodes the UTF-8
// input to code points, reads the "mode" option, then either escapes in one pass or scans with an
// index that jumps past each escape it has read. The hex helpers report failure by a negative or
// false result, and the transforms turn that into a ToolError. No state is kept between calls.
int hexValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

std::string format(const char* pattern, unsigned value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// Four hex digits at `p`, or -1.
long fourHex(const std::u32string& s, std::size_t p) {
    if (p + 4 > s.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int d = hexValue(s[p + k]);
        if (d < 0) return -1;
        // Each digit shifts the earlier ones up by four bits: "00E9" runs through 0, 0, 14 and
        // ends at 233.
        v = v * 16 + d;
    }
    return v;
}

// The four-digit escape after "\u" at `p`, with a following low surrogate joined to a high one;
// an unpaired surrogate reads as U+FFFD. False when four hex digits do not follow.
bool decodeUnicodeEscape(const std::u32string& s, std::size_t& p, char32_t& out) {
    // On failure `p` and `out` stay untouched. On success `p` ends just past everything consumed,
    // so the caller can go on scanning from there.
    const long v = fourHex(s, p);
    if (v < 0) return false;
    p += 4;
    if (v < 0xD800 || v >= 0xE000) {
        out = static_cast<char32_t>(v);
    } else if (v <= 0xDBFF) {
        const long w = p + 1 < s.size() && s[p] == U'\\' && s[p + 1] == U'u' ? fourHex(s, p + 2) : -1;
        if (w >= 0xDC00 && w <= 0xDFFF) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            out = static_cast<char32_t>(0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00));
            p += 6;
        } else {
            // Only the first escape is consumed here, so whatever follows the unpaired half is
            // still decoded on its own.
            out = 0xFFFD;
        }
    } else {
        out = 0xFFFD;
    }
    return true;
}

// Shared by jsTransform and unicodeTransform, the two callers of decodeUnicodeEscape.
const char* kMalformedU = "Malformed \\u escape \u2014 expected four hex digits.";

std::string jsTransform(std::string_view input, const ToolOptions& options) {
    const std::u32string s = decodeUtf8(input);
    std::string out;
    out.reserve(input.size());
    // Any mode other than "Escape" decodes.
    if (options.string("mode", "Escape") == "Escape") {
        for (const char32_t c : s) {
            switch (c) {
                case 0x08:
                    out += "\\b";
                    break;
                case 0x09:
                    out += "\\t";
                    break;
                case 0x0A:
                    out += "\\n";
                    break;
                case 0x0C:
                    out += "\\f";
                    break;
                case 0x0D:
                    out += "\\r";
                    break;
                case 0x22:
                    out += "\\\"";
                    break;
                case 0x5C:
                    out += "\\\\";
                    break;
                default:
                    if (c < 0x20 || c == 0x2028 || c == 0x2029)
                        out += format("\\u%04X", c);
                    else
                        appendUtf8(out, c);
            }
        }
        return out;
    }
    for (std::size_t i = 0; i < s.size();) {
        // A backslash that is the very last character has nothing to escape and is copied as it
        // is. This test also makes reading s[i + 1] below valid.
        if (s[i] != U'\\' || i + 1 == s.size()) {
            appendUtf8(out, s[i++]);
            continue;
        }
        const char32_t next = s[i + 1];
        switch (next) {
            case U'n':
                out.push_back('\n');
                break;
            case U'r':
                out.push_back('\r');
                break;
            case U't':
                out.push_back('\t');
                break;
            case U'b':
                out.push_back('\b');
                break;
            case U'f':
                out.push_back('\f');
                break;
            case U'u': {
                // The helper moves `p` by four or ten characters, so `i` takes its value and
                // `continue` skips the fixed two-character step after the switch.
                std::size_t p = i + 2;
                char32_t c = 0;
                if (!decodeUnicodeEscape(s, p, c)) throw ToolError(kMalformedU);
                appendUtf8(out, c);
                i = p;
                continue;
            }
            default:
                appendUtf8(out, next);
        }
        i += 2;
    }
    return out;
}

std::string backslashTransform(std::string_view input, const ToolOptions& options) {
    const std::u32string s = decodeUtf8(input);
    std::string out;
    out.reserve(input.size());
    if (options.string("mode", "Escape") == "Escape") {
        for (const char32_t c : s) {
            switch (c) {
                case 0x09:
                    out += "\\t";
                    break;
                case 0x0A:
                    out += "\\n";
                    break;
                case 0x0D:
                    out += "\\r";
                    break;
                case 0x5C:
                    out += "\\\\";
                    break;
                default:
                    // The values reaching this format are below 0x20 or exactly 0x7F, so two hex
                    // digits always suffice; 0x1B becomes \x1B. Characters above that range stay
                    // readable.
                    if (c < 0x20 || c == 0x7F)
                        out += format("\\x%02X", c);
                    else
                        appendUtf8(out, c);
            }
        }
        return out;
    }
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != U'\\' || i + 1 == s.size()) {
            appendUtf8(out, s[i++]);
            continue;
        }
        const char32_t next = s[i + 1];
        switch (next) {
            case U'n':
                out.push_back('\n');
                break;
            case U't':
                out.push_back('\t');
                break;
            case U'r':
                out.push_back('\r');
                break;
            case U'x':
            case U'X': {
                // Each digit is read only if it lies inside the text, and `lo` is -1 whenever `hi`
                // is. The single test on `lo` therefore catches a missing or bad digit in either
                // place.
                const int hi = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
                const int lo = hi >= 0 && i + 3 < s.size() ? hexValue(s[i + 3]) : -1;
                if (lo < 0) throw ToolError("Malformed \\x escape \u2014 expected two hex digits.");
                // The two digits name a code point, not a raw byte: \xE9 yields U+00E9, which is
                // written as two UTF-8 bytes.
                appendUtf8(out, static_cast<char32_t>(hi * 16 + lo));
                i += 4;
                continue;
            }
            default:
                appendUtf8(out, next);
        }
        i += 2;
    }
    return out;
}

std::string unicodeTransform(std::string_view input, const ToolOptions& options) {
    const std::u32string s = decodeUtf8(input);
    std::string out;
    out.reserve(input.size());
    if (options.string("mode", "Escape") == "Escape") {
        // The style matters only when escaping. Decoding accepts all three notations, even mixed
        // in one text.
        const std::string style = options.string("style", "\\uXXXX (JS)");
        for (const char32_t c : s) {
            // ASCII passes through unchanged in every style, control characters and backslashes
            // included.
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (style == "\\u{...} (Swift)") {
                out += format("\\u{%X}", c);
            } else if (style == "U+XXXX") {
                out += format("U+%04X", c);
            } else if (c < 0x10000) {
                out += format("\\u%04X", c);
            } else {
                out += format("\\u%04X", 0xD800 + ((c - 0x10000) >> 10));
                out += format("\\u%04X", 0xDC00 + (c & 0x3FF));
            }
        }
        return out;
    }
    for (std::size_t i = 0; i < s.size();) {
        // The braced form has to be tested before the plain one, which would take the brace for a
        // bad hex digit and throw.
        if (s[i] == U'\\' && i + 2 < s.size() && s[i + 1] == U'u' && s[i + 2] == U'{') {
            std::size_t p = i + 3;
            std::uint64_t v = 0;
            bool overflow = false;
            while (p < s.size() && hexValue(s[p]) >= 0) {
                v = v * 16 + static_cast<unsigned>(hexValue(s[p]));
                // Pinning the value just above 32 bits keeps the next multiplication within 64
                // bits however long the digit run is, while the loop still walks to its end.
                if (v > 0xFFFFFFFFULL) overflow = true, v = 0x100000000ULL;
                ++p;
            }
            // `p == i + 3` means empty braces. `overflow` is tested before isScalarValue, so the
            // pinned value never reaches that check.
            if (p >= s.size() || s[p] != U'}' || p == i + 3 || overflow || !isScalarValue(v))
                throw ToolError("Malformed \\u{\u2026} escape \u2014 expected hex digits in braces.");
            appendUtf8(out, static_cast<char32_t>(v));
            i = p + 1;
        } else if (s[i] == U'\\' && i + 1 < s.size() && s[i + 1] == U'u') {
            std::size_t p = i + 2;
            char32_t c = 0;
            if (!decodeUnicodeEscape(s, p, c)) throw ToolError(kMalformedU);
            appendUtf8(out, c);
            i = p;
        } else if (s[i] == U'U' && i + 1 < s.size() && s[i + 1] == U'+') {
            std::size_t p = i + 2;
            std::uint64_t v = 0;
            bool overflow = false;
            while (p < s.size() && hexValue(s[p]) >= 0) {
                v = v * 16 + static_cast<unsigned>(hexValue(s[p]));
                if (v > 0xFFFFFFFFULL) overflow = true, v = 0x100000000ULL;
                ++p;
            }
            // Unlike the backslash forms, a "U+" that does not lead to a valid code point is no
            // error, since it can occur in ordinary text.
            if (p > i + 2 && !overflow && isScalarValue(v)) {
                appendUtf8(out, static_cast<char32_t>(v));
                i = p;
            } else {
                // Only the "U" is copied here; the "+" and what follows go through the loop again
                // as ordinary characters.
                out.push_back('U');
                i += 1;
            }
        } else {
            appendUtf8(out, s[i++]);
        }
    }
    return out;
}

}  // namespace

// jsTransform compares the mode with the literal "Escape", so that choice must keep its spelling
// here and there. The transform handles the body of a literal only and neither adds nor strips the
// surrounding quotes.
ZINTU_TEXT_TOOL(JSStringEscapeOperation){
    .operation = opensInWorkbench({.id = "dev.js-escape",
                                   .title = "JS String Escape/Unescape",
                                   .icon = "curlybraces",
                                   .category = OperationCategory::dev,
                                   .keywords = {"js escape", "javascript string", "json string",
                                                "escape string", "unescape string"}}),
    .shortName = "js",
    .blurb = "Escape text into a JavaScript/JSON string literal, or decode one.",
    .inputPlaceholder = "Text to escape, or an escaped string body\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Escape", "Unescape"}, "Escape")},
    .sampleInput = "Line1\nTab\there \"quoted\"",
    .transform = jsTransform,
};

ZINTU_TEXT_TOOL(BackslashEscapeOperation){
    .operation = opensInWorkbench({.id = "dev.backslash",
                                   .title = "Backslash Escape/Unescape",
                                   .icon = "textformat",
                                   .category = OperationCategory::dev,
                                   .keywords = {"backslash", "escape control", "c escape",
                                                "whitespace escape"}}),
    .shortName = "backslash",
    .blurb = "Escape control characters to \\n \\t \\xHH, or decode them back.",
    .inputPlaceholder = "Text to escape, or escaped text to decode\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Escape", "Unescape"}, "Escape")},
    .sampleInput = "tab\there\nnewline",
    .transform = backslashTransform,
};

// unicodeTransform compares the style with the Swift and U+ strings character for character.
// Renaming one of them here alone would silently select the JS form, which is the fallback.
ZINTU_TEXT_TOOL(UnicodeEscapeOperation){
    .operation = opensInWorkbench({.id = "dev.unicode-escape",
                                   .title = "Unicode Escape/Unescape",
                                   .icon = "number",
                                   .category = OperationCategory::dev,
                                   .keywords = {"unicode escape", "code point", "u+", "ascii escape",
                                                "escape unicode"}}),
    .shortName = "unicode",
    .blurb = "Escape non-ASCII characters to code points, or decode them back.",
    .inputPlaceholder = "Text to escape, or escaped code points to decode\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Escape", "Unescape"}, "Escape"),
                 ToolControl::choice("style", "Style", {"\\uXXXX (JS)", "\\u{...} (Swift)", "U+XXXX"},
                                     "\\uXXXX (JS)")},
    .sampleInput = "caf\u00E9 \u2192 \u2615 \u2192 \U0001D7D9",
    .transform = unicodeTransform,
};

}  // namespace zintu::texttools
