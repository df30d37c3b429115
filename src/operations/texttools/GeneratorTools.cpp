// Generators and formatters: UUIDs, passwords, Base64, identifier case, JSON layout, URL slugs.

#include "operations/texttools/JsonText.h"
#include "operations/texttools/TextTools.h"
#include "textcodec/Utf8.h"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

namespace zintu::texttools {

namespace {

// ---- UUID

std::string formatUUIDBytes(const unsigned char (&b)[16]) {
    // Digits are produced in lower case; generateUUIDs raises them afterwards when asked.
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // A dash goes before bytes 4, 6, 8 and 10, giving the usual 8-4-4-4-12 grouping of hex
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 15]);
    }
    return out;
}

// Fills the sixteen bytes from two 64-bit draws, low byte first, so a given pair of draws always
// yields the same id.
std::string makeUUIDv4(const RandomDraw& draw) {
    unsigned char b[16];
    for (int half = 0; half < 2; ++half) {
        const std::uint64_t r = draw();
        for (int k = 0; k < 8; ++k) b[half * 8 + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    // The high half of byte 6 holds the version and the top two bits of byte 8 the variant: 0xAB
    // becomes 0x4B, and 0xFF becomes 0xBF. This must follow the random fill, which would overwrite
    // it, and leaves 122 random bits.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    return formatUUIDBytes(b);
}

// Puts the time in the first six bytes and random data in the other ten, so ids from different
// milliseconds sort by time. Ids made within the same millisecond have no set order among
// themselves.
std::string makeUUIDv7(const RandomDraw& draw, double nowSeconds) {
    unsigned char b[16] = {};
    const double millis = nowSeconds * 1000.0;
    // A clock at or before 1970 gives zero, because converting a negative double to an unsigned
    // integer is undefined.
    const std::uint64_t ms = millis <= 0 ? 0 : static_cast<std::uint64_t>(millis);
    // Most significant byte first: the shift goes from 40 down to 0. This order is what makes
    // plain text comparison follow time.
    for (int k = 0; k < 6; ++k) b[k] = static_cast<unsigned char>(ms >> (40 - 8 * k));
    // One draw is spent on each byte and only its low eight bits are used, so an id takes ten
    // draws here against two in makeUUIDv4.
    for (int k = 6; k < 16; ++k) b[k] = static_cast<unsigned char>(draw());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x70);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    return formatUUIDBytes(b);
}

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The input text is ignored. The random source and the time are passed in as arguments, so
// generateUUIDs depends on neither directly and gives repeatable output for a fixed pair.
std::string uuidTransform(std::string_view, const ToolOptions& options) {
    return generateUUIDs(options, secureRandom64, nowSeconds());
}

// ---- password

std::string passwordTransform(std::string_view, const ToolOptions& options) {
    return generatePasswords(options, secureRandom64);
}

// ---- Base64

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string_view trimmed(std::string_view s) { return trimUnicodeWhiteSpace(s); }

// Accepts only complete groups of four from the standard alphabet; white space inside the text or
// missing padding is an error. Empty text decodes to an empty string.
std::string decodeBase64Strict(std::string_view text) {
    const auto fail = [] { return ToolError("Not valid Base64."); };
    if (text.size() % 4 != 0) throw fail();
    // The reverse of kBase64, built once on first use. Entries of -1 mark bytes outside the
    // alphabet, including '='.
    static const auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64[i])] = static_cast<signed char>(i);
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            int v;
            // Padding is allowed only as the third or fourth character of the final group;
            // anywhere else '=' goes to the table lookup and fails.
            if (c == '=' && last && k >= 2) {
                ++pad;
                v = 0;
            } else {
                v = table[static_cast<unsigned char>(c)];
                // The test on pad refuses a letter after padding, as in "QQ=A".
                if (v < 0 || pad > 0) throw fail();
            }
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        // Four 6-bit values make 24 bits, cut into up to three bytes, one fewer for each '='.
        // "SGk=" has the values 18, 6, 36 and 0, which pack to 0x486900; with one pad, only 0x48
        // and 0x69 are written, giving "Hi".
        out.push_back(static_cast<char>(group >> 16));
        if (pad < 2) out.push_back(static_cast<char>(group >> 8));
        if (pad < 1) out.push_back(static_cast<char>(group));
    }
    return out;
}

std::string base64Transform(std::string_view input, const ToolOptions& options) {
    const bool url = options.boolean("url");
    if (options.string("mode", "Encode") == "Encode") {
        std::string out = encodeBase64(input);
        // The URL-safe form is made from the standard one by swapping the two characters that have
        // a meaning in URLs and dropping the padding.
        if (url) {
            for (char& c : out) {
                if (c == '+')
                    c = '-';
                else if (c == '/')
                    c = '_';
            }
            while (!out.empty() && out.back() == '=') out.pop_back();
        }
        return out;
    }
    std::string text(trimmed(input));
    // Undoes the URL-safe changes so that one strict decoder serves both forms: "QQ" is padded to
    // "QQ==". A length one over a multiple of four would get three pads, and the decoder refuses
    // the first of them.
    if (url) {
        for (char& c : text) {
            if (c == '-')
                c = '+';
            else if (c == '_')
                c = '/';
        }
        while (text.size() % 4 != 0) text.push_back('=');
    }
    std::string bytes = decodeBase64Strict(text);
    // The result is shown as text, so valid Base64 of arbitrary binary data is refused too.
    if (!isValidUtf8(bytes)) throw ToolError("Decoded bytes aren\u2019t valid UTF-8 text.");
    return bytes;
}

// ---- case

// Letters and digits of any script make words; a combining mark stays with the letter before it,
// so text in decomposed form keeps its accents. Everything else (spaces, punctuation, emoji)
// only separates.
bool isWordCharacter(UChar32 c, bool inWord) {
    if (u_isalnum(c)) return true;
    const auto category = U_GET_GC_MASK(c);
    return inWord && (category & (U_GC_MN_MASK | U_GC_MC_MASK | U_GC_ME_MASK)) != 0;
}

// Ends a word at any character that is not part of one, and before a capital that follows a
// lower-case letter or a digit. "brownFox" gives "brown" and "Fox", while "HTTPServerError" gives
// "HTTPServer" and "Error", as no cut is made between two capitals.
std::vector<icu::UnicodeString> splitIntoWords(std::u32string_view line) {
    std::vector<icu::UnicodeString> words;
    icu::UnicodeString word;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<UChar32>(line[i]);
        if (i > 0 && u_isUUppercase(c)) {
            const auto prev = static_cast<UChar32>(line[i - 1]);
            // The check for a non-empty word avoids storing empty words. Digits do not start a
            // word of their own: "v2Beta" splits into "v2" and "Beta".
            if ((u_isULowercase(prev) || u_getIntPropertyValue(prev, UCHAR_NUMERIC_TYPE) != U_NT_NONE) &&
                !word.isEmpty()) {
                words.push_back(std::move(word));
                // The string was moved from, so it is reset before more characters are added.
                word.remove();
            }
        }
        // Runs for the capital that has just caused a cut as well, making it the first letter of
        // the new word.
        if (isWordCharacter(c, !word.isEmpty())) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.push_back(std::move(word));
            word.remove();
        }
    }
    if (!word.isEmpty()) words.push_back(std::move(word));
    return words;
}

// Full case mappings, language-neutral: "ß" upper-cased is "SS", a Greek sigma ending a word is "ς".
icu::UnicodeString lowered(icu::UnicodeString s) { return std::move(s.toLower(icu::Locale::getRoot())); }
icu::UnicodeString uppered(icu::UnicodeString s) { return std::move(s.toUpper(icu::Locale::getRoot())); }
// The word lower-cased, then its first letter in title case ("ǆ" gives "ǅ", "ß" gives "Ss").
icu::UnicodeString capitalised(const icu::UnicodeString& s) {
    icu::UnicodeString rest = lowered(s);
    // Nothing can be read at index 0 of an empty string, so it is returned as it is.
    if (rest.isEmpty()) return rest;
    // One or two UTF-16 units, measured before title-casing because the first letter may grow: "ß"
    // is one unit but becomes "Ss". The rest must still be taken from the old length.
    const int32_t firstLength = U16_LENGTH(rest.char32At(0));
    icu::UnicodeString first(rest, 0, firstLength);
    // The flags limit the call to title-casing: the text is already lower case, and the position
    // must not be moved to look for a later letter.
    first.toTitle(nullptr, icu::Locale::getRoot(),
                  U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    return first.append(rest, firstLength, INT32_MAX);
}

// Enough for the hex digits and dashes of a UUID, the only text it is given here, and independent
// of locale.
std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Looks the style up by name, splits the line into words, then recases and joins them. Camel case
// needs a separate rule for the first word: "the quick brownFox" becomes "theQuickBrownFox". A
// line without any word characters comes out empty.
std::string recaseLine(std::string_view line, const std::string& style) {
    enum class Word { lower, upper, capital };
    struct Style {
        const char* name;
        Word first;
        Word rest;
        const char* joiner;
    };
    static constexpr Style kStyles[] = {
        {"camelCase", Word::lower, Word::capital, ""},    {"PascalCase", Word::capital, Word::capital, ""},
        {"snake_case", Word::lower, Word::lower, "_"},    {"kebab-case", Word::lower, Word::lower, "-"},
        {"CONSTANT_CASE", Word::upper, Word::upper, "_"}, {"Title Case", Word::capital, Word::capital, " "},
        {"lower", Word::lower, Word::lower, " "},         {"UPPER", Word::upper, Word::upper, " "},
    };
    const Style* chosen = nullptr;
    for (const Style& s : kStyles)
        if (style == s.name) chosen = &s;
    // An unknown style name leaves the line unchanged instead of failing.
    if (!chosen) return std::string(line);
    const std::vector<icu::UnicodeString> words = splitIntoWords(decodeUtf8(line));
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += chosen->joiner;
        switch (i == 0 ? chosen->first : chosen->rest) {
            case Word::lower:
                // toUTF8String appends, so the words gather in out with no temporary strings.
                lowered(words[i]).toUTF8String(out);
                break;
            case Word::upper:
                uppered(words[i]).toUTF8String(out);
                break;
            case Word::capital:
                capitalised(words[i]).toUTF8String(out);
                break;
        }
    }
    return out;
}

// Applies f to each line without its newline and joins the results with '\n', so line breaks in
// the input keep their count. Empty input still calls f once, with an empty line, and a trailing
// newline leads to a final call of the same kind.
template <class LineFunction>
std::string eachLine(std::string_view input, LineFunction&& f) {
    std::string out;
    out.reserve(input.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = input.find('\n', start);
        out += f(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

std::string caseTransform(std::string_view input, const ToolOptions& options) {
    const std::string style = options.string("style", "snake_case");
    return eachLine(input, [&](std::string_view line) { return recaseLine(line, style); });
}

// ---- JSON

std::string jsonTransform(std::string_view input, const ToolOptions& options) {
    const std::string_view text = trimmed(input);
    // Blank input gives blank output rather than an "Invalid JSON." error.
    if (text.empty()) return {};
    // Declared outside the try block because the tree is still needed for writing, and so that the
    // first handler covers parsing alone.
    std::unique_ptr<ParsedJson<OrderedJson>> document;
    try {
        document = std::make_unique<ParsedJson<OrderedJson>>(text);
    } catch (const JsonRefused&) {
        throw ToolError("Invalid JSON.");
    }
    // Only an object or an array is accepted at the top level; a bare number or string such as 42
    // parses but is refused here.
    if (!document->root().is_structured()) throw ToolError("Couldn\u2019t serialise JSON.");
    try {
        // Any mode other than "Pretty" gives the compact layout.
        return writeJson(document->root(), options.string("mode", "Pretty") == "Pretty",
                         options.boolean("sort"), document.get());
    } catch (const nlohmann::json::exception&) {
        throw ToolError("Couldn\u2019t serialise JSON.");
    }
}

// ---- slug

std::string slugTransform(std::string_view input, const ToolOptions& options) {
    const std::string sep = options.string("sep", "-");
    // ICU transliterators are not safe to share between threads: one per call.
    UErrorCode status = U_ZERO_ERROR;
    // Decomposes each letter, drops the accents and recomposes what is left, so "é" ends up as a
    // plain "e". Without this step the byte loop below would treat the accented letter as a
    // separator.
    std::unique_ptr<icu::Transliterator> fold(
        icu::Transliterator::createInstance("NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !fold) throw std::runtime_error("no transliterator");
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), static_cast<int32_t>(input.size())));
    fold->transliterate(text);
    // Lower-casing comes before the loop, which keeps only 'a' to 'z' and digits and would
    // otherwise lose capitals.
    text.toLower(icu::Locale::getRoot());
    std::string folded;
    text.toUTF8String(folded);
    // Folding is done once for the whole input, and only the filtering goes line by line, giving
    // one slug for each line.
    return eachLine(folded, [&](std::string_view line) {
        std::string out;
        bool inRun = false;
        for (const char c : line) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                out.push_back(c);
                inRun = false;
            } else if (!inRun) {
                out += sep;
                inRun = true;
            }
        }
        // Removes the separator that leading or trailing punctuation leaves behind. A line with no
        // usable characters holds only separators and returns empty.
        const std::size_t first = out.find_first_not_of(sep);
        if (first == std::string::npos) return std::string();
        const std::size_t last = out.find_last_not_of(sep);
        return out.substr(first, last - first + 1);
    });
}

}  // namespace

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit digits, the reverse
// of decodeBase64Strict. The input may be any bytes, not just text.
std::string encodeBase64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) {
        // Goes through unsigned char first; a negative char would otherwise be sign-extended and
        // spoil the higher bits of the group.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t g = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out.push_back(kBase64[g >> 18]);
        out.push_back(kBase64[(g >> 12) & 63]);
        out.push_back(kBase64[(g >> 6) & 63]);
        out.push_back(kBase64[g & 63]);
    }
    // Handles the one or two bytes left over; a length divisible by three skips this and gets no
    // padding. The second byte is read only when it exists. "Hi" gives "SGk=", and a single "M"
    // gives "TQ==".
    if (const std::size_t rest = bytes.size() - i) {
        const std::uint32_t g = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
        out.push_back(kBase64[g >> 18]);
        out.push_back(kBase64[(g >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64[(g >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Makes count ids, one per line with no trailing newline; a count of zero or less gives an empty
// string. Any version other than "v7" means v4. All v7 ids in a batch share the one time passed
// in, so they differ only in their random part.
std::string generateUUIDs(const ToolOptions& options, const RandomDraw& draw, double now) {
    const std::int64_t count = std::max<std::int64_t>(0, options.integer("count", 5));
    const bool v7 = options.string("version", "v4") == "v7";
    const bool upper = options.boolean("uppercase");
    const bool braces = options.boolean("braces");
    std::string out;
    for (std::int64_t i = 0; i < count; ++i) {
        std::string id = v7 ? makeUUIDv7(draw, now) : makeUUIDv4(draw);
        // Done before the braces are added, though either order would give the same text, as only
        // letters change.
        if (upper) id = upperAscii(std::move(id));
        if (braces) id = "{" + id + "}";
        if (i > 0) out.push_back('\n');
        out += id;
    }
    return out;
}

// Picks every character independently from one combined alphabet, so a chosen class widens the
// choice but need not appear in a given password.
std::string generatePasswords(const ToolOptions& options, const RandomDraw& draw) {
    // Lower-case letters are always included, so the alphabet is never empty when randomBelow is
    // called. The look-alikes 'l', 'I', 'O', '0' and '1' are left out of the sets.
    std::string alphabet = "abcdefghijkmnopqrstuvwxyz";
    if (options.boolean("upper")) alphabet += "ABCDEFGHJKLMNPQRSTUVWXYZ";
    if (options.boolean("digits")) alphabet += "23456789";
    if (options.boolean("symbols")) alphabet += "!@#$%^&*()-_=+[]{}<>?";
    const std::int64_t length = std::max<std::int64_t>(0, options.integer("length", 20));
    const std::int64_t count = std::max<std::int64_t>(0, options.integer("count", 5));
    std::string out;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i > 0) out.push_back('\n');
        for (std::int64_t k = 0; k < length; ++k) out.push_back(alphabet[randomBelow(alphabet.size(), draw)]);
    }
    char note[96];
    // Length times log2 of the alphabet size. With all four sets there are 25 + 24 + 8 + 21 = 78
    // characters, so length 20 gives 20 × 6.285, printed as 126 bits. The figure describes one
    // password, not the batch.
    std::snprintf(note, sizeof note, "\n\n# ~%.0f bits of entropy each (%d-char alphabet)",
                  static_cast<double>(length) * std::log2(static_cast<double>(alphabet.size())),
                  static_cast<int>(alphabet.size()));
    // The note is part of the returned text, set off by a blank line and a leading '#', and is
    // added even when no password was asked for.
    return out + note;
}

// The limits of 1 and 500 belong to the control; generateUUIDs itself only raises negative counts
// to zero.
ZINTU_TEXT_TOOL(UUIDGeneratorOperation){
    .operation = opensInWorkbench({.id = "dev.uuid",
                                   .title = "UUID Generator",
                                   .icon = "number",
                                   .category = OperationCategory::dev,
                                   .keywords = {"uuid", "guid", "unique id", "v4", "v7"}}),
    .shortName = "uuid",
    .blurb = "Generate random or time-ordered unique identifiers.",
    .inputPlaceholder = "Paste or type here\u2026",
    .isGenerator = true,
    .controls = {ToolControl::stepper("count", "Count", 1, 500, 5),
                 ToolControl::choice("version", "Version", {"v4", "v7"}, "v4"),
                 ToolControl::toggle("uppercase", "Uppercase", false),
                 ToolControl::toggle("braces", "Braces", false)},
    .transform = uuidTransform,
};

// The default alphabet toggles match the 78-character case. The ids here are the keys that
// generatePasswords reads, so the two must change together.
ZINTU_TEXT_TOOL(PasswordGeneratorOperation){
    .operation = opensInWorkbench({.id = "dev.password",
                                   .title = "Password Generator",
                                   .icon = "key.horizontal",
                                   .category = OperationCategory::dev,
                                   .keywords = {"password", "passphrase", "random password", "secret"}}),
    .shortName = "password",
    .blurb = "Strong random passwords with a live entropy estimate.",
    .inputPlaceholder = "Paste or type here\u2026",
    .isGenerator = true,
    .controls = {ToolControl::stepper("length", "Length", 4, 128, 20),
                 ToolControl::stepper("count", "Count", 1, 50, 5), ToolControl::toggle("upper", "A-Z", true),
                 ToolControl::toggle("digits", "0-9", true), ToolControl::toggle("symbols", "Symbols", true)},
    .transform = passwordTransform,
};

ZINTU_TEXT_TOOL(Base64Operation){
    .operation = opensInWorkbench({.id = "dev.base64",
                                   .title = "Base64",
                                   .icon = "textformat.abc.dottedunderline",
                                   .category = OperationCategory::dev,
                                   .keywords = {"base64", "b64", "encode", "decode"}}),
    .shortName = "base64",
    .blurb = "Encode text to Base64 or decode it back.",
    .inputPlaceholder = "Text to encode, or Base64 to decode\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Encode", "Decode"}, "Encode"),
                 ToolControl::toggle("url", "URL-safe", false)},
    .sampleInput = "Hello, Zintu!",
    .transform = base64Transform,
};

// These choices must be spelled exactly as the names in recaseLine's table; one that differs would
// return its input unchanged.
ZINTU_TEXT_TOOL(CaseConverterOperation){
    .operation = opensInWorkbench({.id = "dev.case",
                                   .title = "Case Converter",
                                   .icon = "textformat",
                                   .category = OperationCategory::dev,
                                   .keywords = {"case", "camel", "snake", "kebab", "pascal", "title case"}}),
    .shortName = "case",
    .blurb = "Recase identifiers and titles between every common convention.",
    .inputPlaceholder = "Identifier or phrase per line\u2026",
    .controls = {ToolControl::choice("style", "Style",
                                     {"camelCase", "PascalCase", "snake_case", "kebab-case", "CONSTANT_CASE",
                                      "Title Case", "lower", "UPPER"},
                                     "snake_case")},
    .sampleInput = "the quick brownFox\nHTTPServerError",
    .transform = caseTransform,
};

ZINTU_TEXT_TOOL(JSONFormatOperation){
    .operation = opensInWorkbench({.id = "dev.json",
                                   .title = "JSON Format",
                                   .icon = "curlybraces",
                                   .category = OperationCategory::dev,
                                   .keywords = {"json", "format json", "minify json", "validate json",
                                                "prettify", "beautify"}},
                                  {"json"}),
    .shortName = "json",
    .blurb = "Pretty-print, minify, or validate JSON.",
    .inputPlaceholder = "Paste JSON\u2026",
    .outputExtension = "json",
    .controls = {ToolControl::choice("mode", "Mode", {"Pretty", "Minify"}, "Pretty"),
                 ToolControl::toggle("sort", "Sort keys", false)},
    .sampleInput = R"({"b":1,"a":[3,2,1],"nested":{"y":true,"x":null}})",
    .transform = jsonTransform,
};

// Both separators are single characters, which the trimming in slugTransform relies on, since it
// treats the separator as a set of characters.
ZINTU_TEXT_TOOL(SlugOperation){
    .operation = opensInWorkbench({.id = "dev.slug",
                                   .title = "Slug Generator",
                                   .icon = "link",
                                   .category = OperationCategory::dev,
                                   .keywords = {"slug", "url slug", "permalink", "kebab"}}),
    .shortName = "slug",
    .blurb = "Turn any title into a clean URL slug.",
    .inputPlaceholder = "A Title to Slugify\u2026",
    .controls = {ToolControl::choice("sep", "Separator", {"-", "_"}, "-")},
    .sampleInput = "Hello, World! \u2014 Zintu\u2019s 1st Release",
    .transform = slugTransform,
};

}  // namespace zintu::texttools
