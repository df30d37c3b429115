/*
 * Ranks a candidate text against a query by fuzzy subsequence matching over user-perceived
 * characters instead of code units. fuzzyMatch passes both texts through fold, which cuts them
 * into grapheme clusters and strips case and diacritics while remembering the original character
 * behind each folded one. It then takes matches greedily from left to right, scores their
 * positions and maps them back through that memory into ranges of the original text. The break
 * iterator is kept between calls, one for each thread, so concurrent calls don't disturb one
 * another.
 */
#include "app/FuzzyMatcher.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace zintu {

namespace {

// A span of UTF-16 code units inside some buffer.
struct Span {
    qsizetype begin = 0;
    qsizetype length = 0;
};

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// One character break iterator per thread: opening one costs far more than a whole match.
UBreakIterator* characterIterator() {
    // The lambda runs on a thread's first call only, so a failed open leaves a null pointer for
    // the rest of that thread's life, and callers must be ready for null.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(U_SUCCESS(status) ? it : nullptr);
    }();
    return iterator.get();
}

bool isAscii(const char16_t* text, qsizetype length) {
    for (qsizetype i = 0; i < length; ++i)
        if (text[i] >= 0x80) return false;
    return true;
}

// Grapheme clusters of a buffer as spans.
std::vector<Span> splitGraphemes(const char16_t* text, qsizetype length) {
    std::vector<Span> spans;
    spans.reserve(size_t(length));
    if (length == 0) return spans;
    if (isAscii(text, length)) {
        for (qsizetype i = 0; i < length; ++i) {
            // CR LF is one character; every other ASCII code unit is one on its own.
            if (text[i] == u'\r' && i + 1 < length && text[i + 1] == u'\n') {
                spans.push_back({i, 2});
                ++i;
            } else {
                spans.push_back({i, 1});
            }
        }
        return spans;
    }
    UBreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (it) ubrk_setText(it, reinterpret_cast<const UChar*>(text), int32_t(length), &status);
    if (!it || U_FAILURE(status)) {
        // Without ICU's data every code point stands alone, which still never reads out of bounds.
        for (qsizetype i = 0; i < length;) {
            const qsizetype n =
                (QChar::isHighSurrogate(text[i]) && i + 1 < length && QChar::isLowSurrogate(text[i + 1])) ? 2
                                                                                                          : 1;
            spans.push_back({i, n});
            i += n;
        }
        return spans;
    }
    int32_t start = ubrk_first(it);
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it))
        spans.push_back({start, end - start});
    // The iterator outlives this call, so it is pointed away from the caller's buffer, which may
    // be freed before the next use.
    ubrk_setText(it, nullptr, 0, &status);
    return spans;
}

std::u16string normalize(const UNormalizer2* normalizer, const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // Three units per input unit is a first guess, and the extra 4 keeps the buffer non-empty for
    // empty text. On overflow ICU still returns the length it needs, and the second call uses
    // exactly that.
    std::u16string out(text.size() * 3 + 4, u'\0');
    int32_t n =
        unorm2_normalize(normalizer, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()),
                         reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(size_t(n), u'\0');
        n = unorm2_normalize(normalizer, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()),
                             reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    }
    if (U_FAILURE(status)) return text;
    out.resize(size_t(n));
    return out;
}

// Canonical decomposition, non-spacing marks dropped, recomposition, full case folding ("ß"
// becomes "ss"): the case- and diacritic-insensitive form of one character.
std::u16string foldGrapheme(const char16_t* text, qsizetype length) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    std::u16string source(text, size_t(length));
    if (U_FAILURE(status)) return source;
    const std::u16string decomposed = normalize(nfd, source);
    std::u16string stripped;
    stripped.reserve(decomposed.size());
    for (size_t i = 0; i < decomposed.size();) {
        UChar32 c;
        const size_t start = i;
        U16_NEXT(decomposed.data(), i, decomposed.size(), c);
        // U16_NEXT has already moved i past the code point, so start to i covers one or two units.
        // Letters that decomposition split apart, such as Hangul syllables, aren't non-spacing
        // marks; they survive here and are joined again by the recomposition below.
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(decomposed, start, i - start);
    }
    const std::u16string composed = normalize(nfc, stripped);
    std::u16string folded(composed.size() * 3 + 4, u'\0');
    status = U_ZERO_ERROR;
    int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), int32_t(folded.size()),
                              reinterpret_cast<const UChar*>(composed.data()), int32_t(composed.size()),
                              U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return composed;
    folded.resize(size_t(n));
    return folded;
}

// A text split into characters, and the same text folded, each folded character remembering the
// character of the original it came from.
struct FoldedText {
    // Points into the caller's text without copying it, so this struct must not be used after that
    // text is gone.
    const char16_t* original = nullptr;
    std::vector<Span> originalChars;
    std::u16string buffer;          // folded code units
    std::vector<Span> chars;        // folded characters in `buffer`
    // Runs parallel to chars and never decreases. For "Éß" the buffer is "ess", cut into three
    // characters, and source holds 0, 1, 1.
    std::vector<qsizetype> source;  // index into originalChars for each folded character

    std::u16string_view at(qsizetype k) const {
        return std::u16string_view(buffer).substr(size_t(chars[size_t(k)].begin),
                                                  size_t(chars[size_t(k)].length));
    }
    std::u16string_view originalAt(qsizetype k) const {
        const Span s = originalChars[size_t(k)];
        return std::u16string_view(original + s.begin, size_t(s.length));
    }
};

FoldedText fold(QStringView text) {
    FoldedText out;
    out.original = reinterpret_cast<const char16_t*>(text.utf16());
    out.originalChars = splitGraphemes(out.original, text.size());
    out.buffer.reserve(size_t(text.size()));
    out.chars.reserve(out.originalChars.size());
    out.source.reserve(out.originalChars.size());
    for (size_t g = 0; g < out.originalChars.size(); ++g) {
        const Span span = out.originalChars[g];
        const char16_t* p = out.original + span.begin;
        // Plain ASCII skips ICU. The length test keeps out CR LF and a letter followed by a
        // combining mark, which have to be folded as whole clusters.
        if (span.length == 1 && p[0] < 0x80) {
            char16_t c = p[0];
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            out.chars.push_back({qsizetype(out.buffer.size()), 1});
            out.buffer.push_back(c);
            out.source.push_back(qsizetype(g));
            continue;
        }
        const std::u16string folded = foldGrapheme(p, span.length);
        // Folding can turn one character into several ("ß" into "ss") or into none (a lone mark).
        const std::vector<Span> pieces = splitGraphemes(folded.data(), qsizetype(folded.size()));
        const qsizetype base = qsizetype(out.buffer.size());
        out.buffer.append(folded);
        for (const Span& piece : pieces) {
            out.chars.push_back({base + piece.begin, piece.length});
            out.source.push_back(qsizetype(g));
        }
    }
    return out;
}

UChar32 firstScalar(std::u16string_view c) {
    if (c.empty()) return -1;
    size_t i = 0;
    UChar32 cp;
    U16_NEXT(c.data(), i, c.size(), cp);
    return cp;
}

bool isSingleScalar(std::u16string_view c) {
    return c.size() == 1 || (c.size() == 2 && U16_IS_LEAD(c[0]) && U16_IS_TRAIL(c[1]));
}

bool isWhitespace(std::u16string_view c) {
    const UChar32 cp = firstScalar(c);
    return cp >= 0 && u_isUWhiteSpace(cp);
}

bool isSeparator(std::u16string_view c) {
    static constexpr std::u16string_view separators = u"-_/.,()[]:";
    return c.size() == 1 && separators.find(c[0]) != std::u16string_view::npos;
}

bool isNumber(std::u16string_view c) {
    const UChar32 cp = firstScalar(c);
    return cp >= 0 && u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::u16string mapCase(std::u16string_view c, bool upper) {
    std::u16string out(c.size() * 3 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const auto fn = upper ? u_strToUpper : u_strToLower;
    const int32_t n = fn(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                         reinterpret_cast<const UChar*>(c.data()), int32_t(c.size()), "", &status);
    if (U_FAILURE(status)) return std::u16string(c);
    out.resize(size_t(n));
    return out;
}

bool isCased(std::u16string_view c) {
    if (isSingleScalar(c)) return u_hasBinaryProperty(firstScalar(c), UCHAR_CASED);
    // A cluster of several code points has no case property of its own, so it counts as cased if
    // either mapping changes it: e with a combining acute does, a digit with a combining mark
    // doesn't.
    return mapCase(c, false) != c || mapCase(c, true) != c;
}

bool hasCase(std::u16string_view c, bool upper) {
    if (isSingleScalar(c))
        return u_hasBinaryProperty(firstScalar(c), upper ? UCHAR_UPPERCASE : UCHAR_LOWERCASE);
    return mapCase(c, upper) == c && isCased(c);
}

}  // namespace

QList<qsizetype> graphemeBoundaries(QStringView text) {
    const std::vector<Span> spans =
        splitGraphemes(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    QList<qsizetype> out;
    out.reserve(qsizetype(spans.size()) + 1);
    for (const Span& s : spans) out.append(s.begin);
    out.append(text.size());
    return out;
}

QList<CharacterRange> rangesForOffsets(const QList<qsizetype>& offsets) {
    QList<CharacterRange> ranges;
    for (qsizetype i = 0; i < offsets.size();) {
        // j moves to the last offset of an unbroken run. Offsets must ascend strictly: a repeated
        // one would end the run and start a second range over the same character.
        qsizetype j = i;
        while (j + 1 < offsets.size() && offsets[j + 1] == offsets[j] + 1) ++j;
        ranges.append({offsets[i], offsets[j] + 1});
        i = j + 1;
    }
    return ranges;
}

// Worked through for "ob" in "FooBar": the folded matches sit at 1 and 3, and the score starts at
// 2, one point per query character. The step from "o" to "B" adds 1.5, the one skipped character
// costs 0.15, and the four unmatched characters cost 0.04, which gives 3.31 with the ranges [1, 2)
// and [3, 4).
std::optional<FuzzyMatch> fuzzyMatch(QStringView query, QStringView candidate) {
    // Tested before the candidate, so an empty query matches an empty candidate too, with score 0
    // and no ranges.
    if (query.isEmpty()) return FuzzyMatch{0.0, {}};
    if (candidate.isEmpty()) return std::nullopt;

    const FoldedText q = fold(query);
    const FoldedText c = fold(candidate);
    const qsizetype m = qsizetype(q.chars.size());
    const qsizetype n = qsizetype(c.chars.size());

    // Greedy: the first occurrence of each query character, in order.
    std::vector<qsizetype> p;
    p.reserve(size_t(m));
    // Taking the earliest place each time finds a match whenever one exists, in a single pass. The
    // score belongs to these positions, not to the best possible ones: "b" in "ab b" is matched at
    // 1, not at the word start at 3.
    for (qsizetype j = 0; j < n && qsizetype(p.size()) < m; ++j)
        if (c.at(j) == q.at(qsizetype(p.size()))) p.push_back(j);
    if (qsizetype(p.size()) < m) return std::nullopt;

    double s = double(m);
    // A query that folds to nothing (only combining marks) matched nothing to reward.
    if (m > 0) {
        if (p[0] == 0) s += 6.0;
        // Starting at -2 keeps a first match at 0 from looking adjacent to an earlier one, which
        // -1 would do.
        qsizetype prev = -2;
        int run = 0;
        for (qsizetype k = 0; k < m; ++k) {
            const qsizetype pk = p[size_t(k)];
            if (pk >= 1) {
                const std::u16string_view before = c.at(pk - 1);
                if (isWhitespace(before) || isSeparator(before)) {
                    s += 2.0;
                } else {
                    // The case step reads the original text. A character that folded into several
                    // ("ß") is judged by its first piece only, so the reads stay inside the text.
                    const qsizetype src = c.source[size_t(pk)];
                    const bool firstPiece = c.source[size_t(pk - 1)] != src;
                    if (firstPiece && src >= 1) {
                        const std::u16string_view o0 = c.originalAt(src - 1);
                        const std::u16string_view o1 = c.originalAt(src);
                        if ((hasCase(o0, false) || isNumber(o0)) && hasCase(o1, true)) s += 1.5;
                    }
                }
            }
            if (pk == prev + 1) {
                ++run;
                // The reward grows with the run: 1.3 for the second adjacent match, 1.6 for the
                // third. "abc" against itself scores 3 + 6 + 1.3 + 1.6 = 11.9.
                s += 1.0 + 0.3 * run;
            } else {
                run = 0;
                // Costs 0.15 per skipped character and stops growing at ten. Characters before the
                // first match aren't a gap; they only count in the length cost below.
                if (k > 0) s -= std::min(0.15 * double(pk - prev - 1), 1.5);
            }
            prev = pk;
        }
    }
    s += double(n - m) * -0.01;

    // Ranges point at characters of the candidate as given; pieces of one character count once.
    QList<qsizetype> offsets;
    offsets.reserve(m);
    for (qsizetype pk : p) {
        const qsizetype src = c.source[size_t(pk)];
        // "ss" in "ß" matches folded characters 0 and 1, both from original character 0, so a
        // single offset and the range [0, 1) result. Comparing with the last offset is enough
        // because source never goes down.
        if (offsets.isEmpty() || offsets.last() != src) offsets.append(src);
    }
    return FuzzyMatch{s, rangesForOffsets(offsets)};
}

}  // namespace zintu
