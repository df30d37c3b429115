/*
 * Turns character references such as "&amp;" and "&#xE9;" into the characters they stand for, in
 * UTF-16 and UTF-8 text. One template reads a single reference at the start of a buffer and
 * answers with its length and character, a length of 0 meaning there is none. Both decoders jump
 * from one "&" to the next, ask that template, and copy the untouched text between references in
 * whole runs. Output is never scanned again, so a decoded "&" cannot begin another reference.
 */
#include "textcodec/CharacterReferences.h"

#include "textcodec/Utf8.h"

#include <algorithm>
#include <string_view>

namespace zintu {

namespace {

struct Name {
    std::string_view name;
    char32_t character;
    ReferenceNames from;  // the smallest set that holds it
};

constexpr Name kNames[] = {
    {"amp", U'&', ReferenceNames::xml},         {"lt", U'<', ReferenceNames::xml},
    {"gt", U'>', ReferenceNames::xml},          {"quot", U'"', ReferenceNames::xml},
    {"apos", U'\'', ReferenceNames::xml},       {"nbsp", U'\u00A0', ReferenceNames::markup},
    {"lrm", U'\u200E', ReferenceNames::html},   {"rlm", U'\u200F', ReferenceNames::html},
    {"copy", U'\u00A9', ReferenceNames::html},  {"reg", U'\u00AE', ReferenceNames::html},
    {"trade", U'\u2122', ReferenceNames::html}, {"hellip", U'\u2026', ReferenceNames::html},
    {"mdash", U'\u2014', ReferenceNames::html}, {"ndash", U'\u2013', ReferenceNames::html},
    {"laquo", U'\u00AB', ReferenceNames::html}, {"raquo", U'\u00BB', ReferenceNames::html},
    {"euro", U'\u20AC', ReferenceNames::html},  {"para", U'\u00B6', ReferenceNames::html},
    {"sect", U'\u00A7', ReferenceNames::html},  {"deg", U'\u00B0', ReferenceNames::html},
    {"times", U'\u00D7', ReferenceNames::html}, {"middot", U'\u00B7', ReferenceNames::html},
};
// Length of "hellip" and "middot". The name scan gives up beyond it, so a longer entry in kNames
// would never match unless this grows too.
constexpr qsizetype kLongestName = 6;

template <class Unit>
int digitValue(Unit c, int base) {
    // Going through the unsigned type keeps a UTF-8 byte such as 0xC3 at 0xC3 where char is
    // signed, instead of sign-extending it.
    const char32_t u = char32_t(std::make_unsigned_t<Unit>(c));
    if (u >= '0' && u <= '9') return int(u - '0');
    if (base == 16 && u >= 'a' && u <= 'f') return int(u - 'a' + 10);
    if (base == 16 && u >= 'A' && u <= 'F') return int(u - 'A' + 10);
    return -1;
}

template <class Unit>
bool isAsciiLetterOrDigit(Unit c) {
    const char32_t u = char32_t(std::make_unsigned_t<Unit>(c));
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// One reading of references for UTF-16 and UTF-8 alike: every unit they are made of is ASCII.
template <class Unit>
CharacterReference referenceAt(const Unit* s, qsizetype n, ReferenceNames names, UnusableReference unusable) {
    // Three units are the least that lets s[2] be read below.
    if (n < 3 || s[0] != '&') return {};
    if (s[1] == '#') {
        qsizetype i = 2;
        int base = 10;
        if (s[i] == 'x' || s[i] == 'X') {
            base = 16;
            ++i;
        }
        const qsizetype digits = i;
        char32_t value = 0;
        // Saturates one past U+10FFFF, so a run of digits of any length neither overflows 32 bits
        // nor wraps round to a valid character. For "&#233;" the value goes 2, 23, 233.
        for (int d; i < n && (d = digitValue(s[i], base)) >= 0; ++i)
            value = std::min<char32_t>(value * char32_t(base) + char32_t(d), 0x110000);
        if (i == digits || i >= n || s[i] != ';') return {};
        if (isScalarValue(value) && value != 0) return {i + 1, value};
        if (unusable == UnusableReference::kept) return {};
        return {i + 1, U'\uFFFD'};
    }
    qsizetype i = 1;
    while (i < n && i <= kLongestName && isAsciiLetterOrDigit(s[i])) ++i;
    if (i == 1 || i >= n || s[i] != ';') return {};
    const qsizetype length = i - 1;
    for (const Name& name : kNames) {
        // Relies on the enumerators standing from the smallest set to the largest: with markup,
        // nbsp passes and copy is skipped.
        if (name.from > names || qsizetype(name.name.size()) != length) continue;
        if (std::equal(name.name.begin(), name.name.end(), s + 1,
                       [](char a, Unit b) { return char32_t(std::make_unsigned_t<Unit>(b)) == char32_t(a); }))
            return {i + 1, name.character};
    }
    return {};
}

}  // namespace

CharacterReference characterReferenceAt(QStringView text, ReferenceNames names, UnusableReference unusable) {
    return referenceAt(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), names, unusable);
}

QString decodeCharacterReferences(QStringView text, ReferenceNames names, UnusableReference unusable) {
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at)) {
        const CharacterReference found = characterReferenceAt(text.sliced(at), names, unusable);
        // `copied` stays behind, so this "&" goes out with the next run of plain text.
        if (found.length == 0) {
            ++at;
            continue;
        }
        out += text.sliced(copied, at - copied);
        out += QString::fromUcs4(&found.character, 1);
        at += found.length;
        // For "&amp;lt;" both positions are now 5, and the remaining "lt;" is appended as it
        // stands, giving "&lt;".
        copied = at;
    }
    out += text.sliced(copied);
    return out;
}

std::string decodeCharacterReferences(std::string_view utf8, ReferenceNames names,
                                      UnusableReference unusable) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t copied = 0;
    // A byte search is enough: every byte of a multi-byte UTF-8 sequence is 0x80 or above, so none
    // can equal "&".
    for (std::size_t at = utf8.find('&'); at != std::string_view::npos; at = utf8.find('&', at)) {
        const CharacterReference found =
            referenceAt(utf8.data() + at, qsizetype(utf8.size() - at), names, unusable);
        if (found.length == 0) {
            ++at;
            continue;
        }
        out.append(utf8.substr(copied, at - copied));
        appendUtf8(out, found.character);
        at += std::size_t(found.length);
        copied = at;
    }
    out.append(utf8.substr(copied));
    return out;
}

}  // namespace zintu
