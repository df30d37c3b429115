/*
 * Checks, decodes, trims and encodes UTF-8. The reading side rests on sequenceAt, which measures
 * one sequence and returns 0 for a malformed one: isValidUtf8 gives up there, while decodeUtf8 and
 * scalarAt move one byte on and report U+FFFD. The trims walk inwards from both ends through
 * scalarAt and return a view into the caller's text, which has to outlive it.
 */
#include "textcodec/Utf8.h"

#include <unicode/uchar.h>

namespace zintu {

namespace {

// Length of the well-formed sequence at `i`, or 0 (the table of Unicode's section 3.9).
std::size_t sequenceAt(std::string_view s, std::size_t i, char32_t& scalar) {
    // Where char is signed, a byte such as 0xE2 would be negative and miss the range tests below.
    // The caller must keep i below s.size().
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        scalar = c;
        return 1;
    }
    std::size_t length = 0;
    // These bound the second byte only. After 0xE0 it starts at 0xA0, as E0 80 80 would be an
    // overlong form; after 0xED it ends at 0x9F, which shuts out the surrogates.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        scalar = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        scalar = c & 0x0F;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        scalar = c & 0x07;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char t = b(i + k);
        if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return 0;
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC. A failure midway leaves a partial value in
        // scalar, which scalarAt overwrites.
        scalar = (scalar << 6) | (t & 0x3F);
    }
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    char32_t scalar = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        // ASCII runs are the common case: skip them eight at a time.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            __builtin_memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The word loop can stop exactly at the end, as with eight ASCII bytes, and sequenceAt
        // would then read past it.
        if (i >= bytes.size()) break;
        const std::size_t n = sequenceAt(bytes, i, scalar);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t scalar = 0;
        const std::size_t n = sequenceAt(text, i, scalar);
        if (n == 0) {
            out.push_back(0xFFFD);
            // One byte, not the length its lead promised: E2 82 41 decodes to U+FFFD, U+FFFD, A.
            ++i;
        } else {
            out.push_back(scalar);
            i += n;
        }
    }
    return out;
}

std::size_t scalarAt(std::string_view text, std::size_t i, char32_t& scalar) {
    const std::size_t n = sequenceAt(text, i, scalar);
    if (n == 0) scalar = 0xFFFD;
    return n == 0 ? 1 : n;
}

namespace {

template <typename Pred>
std::string_view trimWhere(std::string_view text, Pred isTrimmed) {
    std::size_t start = 0;
    char32_t c = 0;
    while (start < text.size()) {
        const std::size_t n = scalarAt(text, start, c);
        if (!isTrimmed(static_cast<UChar32>(c))) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t lead = end - 1;
        while (lead > start && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
            --lead;
        const std::size_t n = scalarAt(text, lead, c);
        // A stray tail, as in A followed by 0x80, reaches beyond the sequence found at lead. It
        // counts as U+FFFD, which neither predicate trims.
        if (lead + n != end) c = 0xFFFD;
        if (!isTrimmed(static_cast<UChar32>(c))) break;
        end = lead;
    }
    return text.substr(start, end - start);
}

}  // namespace

std::string_view trimUnicodeWhiteSpace(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    // A tab is a control character, not a space separator, so it needs its own test.
    return trimWhere(text, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

// Expects a scalar value, as isScalarValue tells. U+00E9 becomes 0xC0 | 0x03 and 0x80 | 0x29, that
// is C3 A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encodeUtf8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (const char32_t c : scalars) appendUtf8(out, c);
    return out;
}

}  // namespace zintu
