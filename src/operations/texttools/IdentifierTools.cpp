// Identifier and placeholder generators: Nano IDs, ULIDs and lorem ipsum.

#include "operations/texttools/TextTools.h"

#include <algorithm>
#include <chrono>

namespace zintu::texttools {

namespace {

// Holds 64 symbols: 26 upper-case letters, 26 lower-case letters, 10 digits, "_" and "-". Each
// character of an ID therefore carries up to 6 bits.
constexpr std::string_view kNanoAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
// Holds 32 symbols, one for each 5-bit value, without I, L, O and U. They stand in ascending ASCII
// order, so encodings of equal length sort as text in the same order as their numbers.
constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Each word must be non-empty and start with a lower-case ASCII letter, because loremWord
// capitalises by arithmetic on the first character.
constexpr std::string_view kLoremWords[] = {
    "lorem",      "ipsum",        "dolor",
    "sit",        "amet",         "consectetur",
    "adipiscing", "elit",         "sed",
    "do",         "eiusmod",      "tempor",
    "incididunt", "ut",           "labore",
    "et",         "dolore",       "magna",
    "aliqua",     "enim",         "ad",
    "minim",      "veniam",       "quis",
    "nostrud",    "exercitation", "ullamco",
    "laboris",    "nisi",         "aliquip",
    "ex",         "ea",           "commodo",
    "consequat",  "duis",         "aute",
    "irure",      "in",           "reprehenderit",
    "voluptate",  "velit",        "esse",
    "cillum",     "eu",           "fugiat",
    "nulla",      "pariatur",     "excepteur",
    "sint",       "occaecat",     "cupidatat",
    "non",        "proident",     "sunt",
    "culpa",      "qui",          "officia",
    "deserunt",   "mollit",       "anim",
    "id",         "est",          "laborum",
};
constexpr std::size_t kLoremCount = std::size(kLoremWords);

// The workbench keeps counts and sizes within their steppers; any other caller is held there too.
std::int64_t boundedOption(const ToolOptions& options, const char* key, std::int64_t fallback,
                           std::int64_t low, std::int64_t high) {
    // A stored count of 500 with limits 1 and 100 gives 100, and 0 gives 1, so the generators
    // below always produce at least one item. The fallback applies before the clamp, and low must
    // not exceed high.
    return std::clamp(options.integer(key, fallback), low, high);
}

double wallClockSeconds() {
    using namespace std::chrono;
    // Keeps the fraction of a second, which generateULIDs needs to get milliseconds. This clock
    // can be set back, so later calls may return smaller values.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string loremWord(const RandomDraw& draw, bool capital) {
    std::string word(kLoremWords[randomBelow(kLoremCount, draw)]);
    // Shifts from the lower-case to the upper-case ASCII range: 'l' is 108, and 108 - 97 + 65 = 76
    // is 'L'.
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

std::string loremWords(std::int64_t count, const RandomDraw& draw) {
    std::string out;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i > 0) out.push_back(' ');
        // Only the first word is capitalised, so a run of words reads like the start of a
        // sentence, and loremSentence only has to add the full stop.
        out += loremWord(draw, i == 0);
    }
    return out;
}

std::string loremSentence(const RandomDraw& draw) {
    // Gives 8 to 15 words. The length is drawn before the words, so the same sequence of draws
    // yields the same sentence.
    return loremWords(8 + static_cast<std::int64_t>(randomBelow(8, draw)), draw) + ".";
}

std::string loremSentences(std::int64_t count, const RandomDraw& draw) {
    std::string out;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i > 0) out.push_back(' ');
        out += loremSentence(draw);
    }
    return out;
}

// Generators ignore the input text. This wrapper and the two after it only supply the real random
// source and clock; the public functions take them as parameters, so a caller can pass a fixed
// sequence and get repeatable output.
std::string nanoTransform(std::string_view, const ToolOptions& options) {
    return generateNanoIDs(options, secureRandom64);
}
std::string ulidTransform(std::string_view, const ToolOptions& options) {
    return generateULIDs(options, secureRandom64, wallClockSeconds);
}
std::string loremTransform(std::string_view, const ToolOptions& options) {
    return generateLorem(options, secureRandom64);
}

}  // namespace

// Writes the value as exactly `length` base-32 symbols, highest first, padded with '0'. For
// example 33 with length 2 gives "11", since 33 >> 5 is 1 and 33 & 31 is 1. Bits that do not fit
// in the length are dropped.
std::string encodeULIDTime(std::uint64_t value, int length) {
    std::string out;
    for (int i = length - 1; i >= 0; --i) {
        const int shift = 5 * i;
        // Shifting a 64-bit value by 64 or more is undefined in C++, so positions from the
        // fourteenth symbol up are written as zero instead.
        out.push_back(kCrockford[shift >= 64 ? 0 : (value >> shift) & 31]);
    }
    return out;
}

std::string generateNanoIDs(const ToolOptions& options, const RandomDraw& draw) {
    const std::int64_t size = boundedOption(options, "size", 21, 4, 64);
    const std::int64_t count = boundedOption(options, "count", 5, 1, 100);
    std::string out;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i > 0) out.push_back('\n');
        for (std::int64_t k = 0; k < size; ++k)
            out.push_back(kNanoAlphabet[randomBelow(kNanoAlphabet.size(), draw)]);
    }
    return out;
}

std::string generateULIDs(const ToolOptions& options, const RandomDraw& draw, double (*clock)()) {
    const std::int64_t count = boundedOption(options, "count", 5, 1, 100);
    std::string out;
    for (std::int64_t i = 0; i < count; ++i) {
        // The clock is read again for each ID, so a batch can span several milliseconds. IDs that
        // share a millisecond are ordered by their random part alone.
        const double millis = clock() * 1000;
        // A clock before 1970 or beyond 64 bits has no ULID time; it reads as the nearest end.
        const std::uint64_t ms = !(millis > 0)                      ? 0
                                 : millis >= 18446744073709551615.0 ? ~std::uint64_t{0}
                                                                    : static_cast<std::uint64_t>(millis);
        if (i > 0) out.push_back('\n');
        // Ten symbols could hold 50 bits, but the time field has 48, so the first symbol is never
        // above '7'. The largest clamped time comes out as "7ZZZZZZZZZ".
        out += encodeULIDTime(ms & ((std::uint64_t{1} << 48) - 1), 10);
        // The top five bits of a 64-bit draw give an index from 0 to 31. Sixteen of them add 80
        // random bits and bring the ID to 26 characters.
        for (int k = 0; k < 16; ++k) out.push_back(kCrockford[draw() >> 59]);
    }
    return out;
}

std::string generateLorem(const ToolOptions& options, const RandomDraw& draw) {
    const std::int64_t count = boundedOption(options, "count", 3, 1, 50);
    // The count applies to the chosen unit; a unit other than "Words" or "Sentences" is treated as
    // paragraphs.
    const std::string unit = options.string("unit", "Paragraphs");
    if (unit == "Words") return loremWords(count, draw);
    if (unit == "Sentences") return loremSentences(count, draw);
    std::string out;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i > 0) out += "\n\n";
        // Each paragraph has 3 to 5 sentences, the number being drawn before the sentences
        // themselves.
        out += loremSentences(3 + static_cast<std::int64_t>(randomBelow(3, draw)), draw);
    }
    return out;
}

// The stepper limits and defaults repeat those in generateNanoIDs; change both together, or the
// clamp there will override what the control shows.
ZINTU_TEXT_TOOL(NanoIDOperation){
    .operation = opensInWorkbench({.id = "dev.nanoid",
                                   .title = "Nano ID Generator",
                                   .icon = "number.square",
                                   .category = OperationCategory::dev,
                                   .keywords = {"nanoid", "nano id", "short id", "unique id", "random id"}}),
    .shortName = "nanoid",
    .blurb = "Generate compact, URL-safe random identifiers.",
    .inputPlaceholder = "Paste or type here\u2026",
    .isGenerator = true,
    .controls = {ToolControl::stepper("size", "Size", 4, 64, 21),
                 ToolControl::stepper("count", "Count", 1, 100, 5)},
    .transform = nanoTransform,
};

ZINTU_TEXT_TOOL(ULIDOperation){
    .operation = opensInWorkbench({.id = "dev.ulid",
                                   .title = "ULID Generator",
                                   .icon = "clock.badge",
                                   .category = OperationCategory::dev,
                                   .keywords = {"ulid", "sortable id", "lexicographic id", "unique id"}}),
    .shortName = "ulid",
    .blurb = "Time-sortable unique identifiers (Crockford base32).",
    .inputPlaceholder = "Paste or type here\u2026",
    .isGenerator = true,
    .controls = {ToolControl::stepper("count", "Count", 1, 100, 5)},
    .transform = ulidTransform,
};

// The "Words" and "Sentences" choices are compared literally in generateLorem, and the count
// limits of 1 to 50 are repeated there.
ZINTU_TEXT_TOOL(LoremIpsumOperation){
    .operation = opensInWorkbench({.id = "dev.lorem",
                                   .title = "Lorem Ipsum",
                                   .icon = "text.alignleft",
                                   .category = OperationCategory::dev,
                                   .keywords = {"lorem", "lorem ipsum", "placeholder", "dummy text",
                                                "filler"}}),
    .shortName = "lorem",
    .blurb = "Generate classic placeholder text.",
    .inputPlaceholder = "Paste or type here\u2026",
    .isGenerator = true,
    .controls = {ToolControl::choice("unit", "Unit", {"Paragraphs", "Sentences", "Words"}, "Paragraphs"),
                 ToolControl::stepper("count", "Count", 1, 50, 3)},
    .transform = loremTransform,
};

}  // namespace zintu::texttools
