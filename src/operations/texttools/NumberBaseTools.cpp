// Numbers between bases, and text to and from its UTF-8 bytes in hexadecimal.

#include "operations/texttools/TextTools.h"
#include "textcodec/Utf8.h"

#include <unicode/uchar.h>

namespace zintu::texttools {

namespace {

// Rewrites each input line as one unsigned 64-bit number in four bases, and turns text into hex
// byte pairs or back. For numbers, a line is trimmed with trimSpaces, lowercased, stripped of its
// prefix and digit grouping, read by parseUnsigned and printed by inBase. For bytes, encoding is
// done in place by the transform, while decoding goes through decodeHexBytes, which gathers all
// digits before pairing them. Bad input raises a ToolError and no partial output is returned.
bool isSpaceOrTab(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Trims by whole code points, not bytes, because a space may take several bytes in UTF-8, such as
// the three of U+3000. Returns a view into the line, empty when the line is all spaces.
std::string_view trimSpaces(std::string_view line) {
    std::size_t start = 0;
    char32_t c = 0;
    while (start < line.size()) {
        const std::size_t n = scalarAt(line, start, c);
        if (!isSpaceOrTab(c)) break;
        start += n;
    }
    std::size_t end = line.size();
    while (end > start) {
        // Steps back over continuation bytes (those of the form 10xxxxxx) to the first byte of the
        // last character, so that it can be decoded whole. For U+3000, stored as E3 80 80, this
        // moves back from the last 80 to E3.
        std::size_t lead = end - 1;
        while (lead > start && (static_cast<unsigned char>(line[lead]) & 0xC0) == 0x80) --lead;
        scalarAt(line, lead, c);
        if (!isSpaceOrTab(c)) break;
        end = lead;
    }
    return line.substr(start, end - start);
}

// Takes the lowest digit first and puts it in front: 255 in base 16 gives 15, then 15, so "FF".
// The digit table limits the base to 16.
std::string inBase(std::uint64_t value, unsigned base) {
    static const char kDigits[] = "0123456789ABCDEF";
    // The loop below would produce no digits at all for zero.
    if (value == 0) return "0";
    std::string out;
    while (value > 0) {
        out.insert(out.begin(), kDigits[value % base]);
        value /= base;
    }
    return out;
}

// Expects lowercase digits with prefix and grouping already removed; uppercase letters are
// rejected. Writes value just on success, so a failed call leaves the caller's variable as it was.
bool parseUnsigned(std::string text, unsigned base, std::uint64_t& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'z')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
        // Letters up to z were given values up to 35, so this is what rejects "9" in octal or "g"
        // in hexadecimal.
        if (digit >= base) return false;
        // Checks both steps for overflow. For 18446744073709551616 the product
        // 18446744073709551610 still fits, but adding the final 6 does not.
        if (__builtin_mul_overflow(result, base, &result) || __builtin_add_overflow(result, digit, &result))
            return false;
    }
    // A minus sign is accepted for zero alone, as the result is unsigned: "-0" is 0 and "-5"
    // fails.
    if (negative && result != 0) return false;
    value = result;
    return true;
}

std::string numberBaseTransform(std::string_view input, const ToolOptions& options) {
    const std::string from = options.string("from", "Decimal");
    unsigned base = 10;
    std::string baseName = "decimal";
    if (from == "Hexadecimal")
        base = 16, baseName = "hexadecimal";
    else if (from == "Binary")
        base = 2, baseName = "binary";
    else if (from == "Octal")
        base = 8, baseName = "octal";

    std::string out;
    std::size_t start = 0;
    // The flag is set before the line is handled, so the last line is still processed when no line
    // break follows it. In that case start wraps around, but the loop ends before it is used
    // again.
    for (bool more = true; more;) {
        const std::size_t end = input.find('\n', start);
        more = end != std::string_view::npos;
        const std::string_view line =
            trimSpaces(input.substr(start, more ? end - start : std::string_view::npos));
        start = end + 1;
        if (line.empty()) continue;
        // Works on a copy, because the error message quotes the line as it was typed.
        std::string text(line);
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        unsigned lineBase = base;
        // A prefix overrides the chosen base for its own line, so "0xFF" can stand among decimal
        // numbers.
        if (text.starts_with("0x"))
            lineBase = 16;
        else if (text.starts_with("0b"))
            lineBase = 2;
        else if (text.starts_with("0o"))
            lineBase = 8;
        if (text.starts_with("0x") || text.starts_with("0b") || text.starts_with("0o")) text.erase(0, 2);
        // Removes digit grouping, so "1_000 000" reads as 1000000. Spaces inside the line are
        // still there at this point, since trimming took off just the ends.
        std::erase_if(text, [](char c) { return c == '_' || c == ' '; });
        std::uint64_t value = 0;
        if (!parseUnsigned(text, lineBase, value))
            throw ToolError("Could not parse \"" + std::string(line) + "\" as a " + baseName +
                            " number, or it exceeds the unsigned 64-bit limit (max 18446744073709551615).");
        // Tests the output, not the line number, so skipped blank lines leave no empty lines in
        // the result.
        if (!out.empty()) out.push_back('\n');
        out += "DEC: " + inBase(value, 10) + " | HEX: 0x" + inBase(value, 16) + " | OCT: 0o" +
               inBase(value, 8) + " | BIN: 0b" + inBase(value, 2);
    }
    return out;
}

// Encodes unless the mode is exactly the decoding one. "Zi" becomes "5a69", or "5a 69" with
// spacing.
std::string hexBytesTransform(std::string_view input, const ToolOptions& options) {
    if (options.string("mode", "Text\u2192Hex") == "Hex\u2192Text") {
        std::string bytes = decodeHexBytes(input);
        // Decoding can yield any bytes, but the result is shown as text, so the single byte FF,
        // for example, is refused here.
        if (!isValidUtf8(bytes)) throw ToolError("Decoded bytes are not valid UTF-8 text.");
        return bytes;
    }
    // Written straight out: a list of pairs would cost far more than the text it makes.
    static const char kHex[] = "0123456789abcdef";
    const bool spaced = options.string("sep", "none") == "space";
    std::string out;
    // Two characters per byte, plus one for the space. With spacing this is one more than needed,
    // as no space precedes the first pair.
    out.reserve(input.size() * (spaced ? 3 : 2));
    for (const char b : input) {
        // A plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // index outside the digit table.
        const auto v = static_cast<unsigned char>(b);
        if (spaced && !out.empty()) out.push_back(' ');
        out.push_back(kHex[v >> 4]);
        out.push_back(kHex[v & 15]);
    }
    return out;
}

}  // namespace

// Gives one two-character string per byte, leading zero included, so byte 10 is "0a" and the
// result has as many elements as there are bytes.
std::vector<std::string> hexByteStrings(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::vector<std::string> out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        out.push_back(std::string{kHex[v >> 4], kHex[v & 15]});
    }
    return out;
}

// Accepts "48 69", "4869" and "0x48 0x69" alike; all three give the bytes of "Hi". The result is
// raw bytes that may not be UTF-8, which the caller has to check. Empty input gives an empty
// string.
std::string decodeHexBytes(std::string_view text) {
    // Pieces between blanks and line ends, each without a leading "0x"; full-width digits count.
    std::u32string digits;
    std::u32string piece;
    // The prefix is removed per piece and not in the joined digits, so "0x48 0x69" loses both. An
    // "x" elsewhere stays in and is later refused as an invalid character.
    const auto flush = [&] {
        if (piece.size() >= 2 && piece[0] == U'0' && piece[1] == U'x') piece.erase(0, 2);
        digits += piece;
        piece.clear();
    };
    for (char32_t c : decodeUtf8(text)) {
        if (c == U' ' || c == U'\n' || c == U'\r' || c == U'\t') {
            flush();
            continue;
        }
        // Lowercasing comes before the flush, so "0X" is recognised as a prefix, and it also maps
        // full-width capitals to the full-width small letters that value understands.
        c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        piece.push_back(c);
    }
    // Adds the last piece, which has no blank after it to trigger the flush.
    flush();
    // Counted over all pieces together, so pairs may cross blanks: "4 8" is one byte. The check
    // also guarantees that digits[i + 1] exists in the loop below.
    if (digits.size() % 2 != 0) throw ToolError("Hex input must have an even number of digits.");
    // Moves full-width digits and letters to their ASCII counterparts first, then gives 0 to 15,
    // or -1 for any other character.
    const auto value = [](char32_t c) -> int {
        if (c >= 0xFF10 && c <= 0xFF19)
            c = c - 0xFF10 + U'0';
        else if (c >= 0xFF41 && c <= 0xFF46)
            c = c - 0xFF41 + U'a';
        if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
        if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
        return -1;
    };
    std::string out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = value(digits[i]), lo = value(digits[i + 1]);
        if (hi < 0 || lo < 0) throw ToolError("Invalid hex character \u2014 only 0-9 and a-f are allowed.");
        // "4" and "8" give 4 * 16 + 8 = 72, the letter H.
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// The sample mixes a plain number, a prefixed one and digits that look binary but are read in the
// chosen base.
ZINTU_TEXT_TOOL(NumberBaseOperation){
    .operation = opensInWorkbench({.id = "dev.base-convert",
                                   .title = "Number Base Converter",
                                   .icon = "number.square",
                                   .category = OperationCategory::dev,
                                   .keywords = {"base", "radix", "hex", "binary", "octal", "decimal", "dec",
                                                "bin", "oct"}}),
    .shortName = "base",
    .blurb = "Convert numbers between decimal, hexadecimal, octal, and binary (one per line).",
    .inputPlaceholder = "One number per line\u2026",
    .controls = {ToolControl::choice("from", "From base", {"Decimal", "Hexadecimal", "Binary", "Octal"},
                                     "Decimal")},
    .sampleInput = "255\n0xFF\n1010",
    .transform = numberBaseTransform,
};

// The sample ends in a character outside ASCII, which shows that one character can become several
// bytes: U+2615 becomes e29895.
ZINTU_TEXT_TOOL(HexBytesOperation){
    .operation = opensInWorkbench({.id = "dev.hex-bytes",
                                   .title = "Text \u2194 Hex Bytes",
                                   .icon = "textformat.abc.dottedunderline",
                                   .category = OperationCategory::dev,
                                   .keywords = {"hex", "bytes", "hexadecimal", "text to hex",
                                                "hex to text"}}),
    .shortName = "hexbytes",
    .blurb = "Convert text to its UTF-8 hex bytes, or decode hex bytes back to text.",
    .inputPlaceholder = "Paste or type here\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Text\u2192Hex", "Hex\u2192Text"}, "Text\u2192Hex"),
                 ToolControl::choice("sep", "Spacing", {"none", "space"}, "none")},
    .sampleInput = "Zintu \u2615",
    .transform = hexBytesTransform,
};

}  // namespace zintu::texttools
