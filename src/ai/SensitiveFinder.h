#pragma once

// The shape every finder of personal data has, one finder to a file beside this one: e-mail
// addresses and links, phone numbers, dates and postal addresses, account numbers, names of people,
// places and organisations. SensitiveDataScanner hands each the windows of a text and gathers what
// they find.

#include "ai/SensitiveData.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zintu::ai {

// An item and where it starts in the window it was found in.
struct Found {
    qsizetype at;
    SensitiveItem item;
};
using Items = QList<Found>;

// How often each word stands in a text where it might name a person alone, counted by the finders
// of all its passages together: a program's name met again and again in passages of several
// languages is met as often in each language's reading of the text.
struct WordTally {
    std::mutex mutex;
    QHash<QString, int> counts;
};

// What the start of a text tells of it, read once before its first window is looked at.
struct TextTraits {
    // The languages it is written in, the dominant first, where they can be told surely; empty
    // otherwise.
    QStringList languages;
    // The first of them; empty where none can be told.
    QString language;
    // The text's, shared by the finders of every passage.
    std::shared_ptr<WordTally> tally;
};

class SensitiveFinder {
public:
    virtual ~SensitiveFinder() = default;
    // Once for each text, before its first window.
    virtual void begin(const TextTraits&) {}
    // The text in order, each part once, before the windows in it are looked at (`final` with the
    // last), to the finders of the text's start alone: what only a reading in order tells (a
    // table's header, which says what its columns hold).
    virtual void readInOrder(QStringView, bool /*final*/) {}
    // The items of one window, each placed where it starts in `window`. The window's own stretch
    // runs from `ownFrom` to `ownEnd`, the rest is the context it shares with the windows beside
    // it: what starts at `ownEnd` or later belongs to the next window and may be left out, and
    // what is counted is counted only in the own stretch, once in the text. Called for several
    // windows at once.
    virtual void find(const QString& window, qsizetype ownFrom, qsizetype ownEnd, Items& out) = 0;
    // Once the whole text is seen: what only the whole tells (a name's parts, wherever they stand
    // again), each found in the text as it stands.
    virtual QList<SensitiveItem> wholeTextItems() { return {}; }
    // Once the whole text is seen: whether an item a window found still stands.
    virtual bool keeps(const QString&) const { return true; }
};

std::unique_ptr<SensitiveFinder> makeEmailFinder();
std::unique_ptr<SensitiveFinder> makeLinkFinder();
std::unique_ptr<SensitiveFinder> makePhoneFinder();
std::unique_ptr<SensitiveFinder> makeDateFinder();
std::unique_ptr<SensitiveFinder> makeAddressFinder();
std::unique_ptr<SensitiveFinder> makeAccountFinder();
std::unique_ptr<SensitiveFinder> makeNameFinder();

// An ASCII digit, as the patterns write \d.
inline bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
// An ASCII capital, as the patterns write [A-Z].
inline bool isAsciiCapital(QChar c) { return c.unicode() >= u'A' && c.unicode() <= u'Z'; }

// What a pattern cannot match without, told before it is run over a window: each run reads the
// whole window, and a log or a table of figures holds what few of the patterns need. Whether
// `text` holds characters side by side that pass `tests` one after the other (objects, not
// functions, so that they are inlined: the test runs for every character of the window). The tests
// most of them take:
inline constexpr auto digitChar = [](QChar c) { return isAsciiDigit(c); };
inline constexpr auto capitalChar = [](QChar c) { return isAsciiCapital(c); };
inline constexpr auto blankChar = [](QChar c) { return c == u' '; };
template <class... Tests>
bool holdsRun(QStringView text, Tests... tests) {
    constexpr qsizetype length = sizeof...(Tests);
    for (qsizetype at = 0; at + length <= text.size(); ++at) {
        qsizetype k = at;
        if ((tests(text[k++]) && ...)) return true;
    }
    return false;
}

// Hands `each` every place from `from` on where `c` stands in `text`, in order: the places the
// starts of a pattern are looked for from (a blank, a comma), read a character at a time, where
// the string's own search is called again for each and costs more for it than it saves between
// blanks a few characters apart.
template <class Each>
void forEachPlaceOf(QStringView text, char16_t c, qsizetype from, Each&& each) {
    const char16_t* s = text.utf16();
    for (qsizetype at = std::max<qsizetype>(from, 0); at < text.size(); ++at)
        if (s[at] == c) each(at);
}

// Whether `text` is well-formed UTF-16, as QStringView::isValidUtf16 tells, which is asked only
// where a surrogate stands: most windows have none, and the plain look for one costs a fraction
// of the decoding that check does for every character.
inline bool wellFormedUtf16(QStringView text) {
    // Four characters at a time: a character is a surrogate where its top five bits are 11011,
    // and a lane of the word that is zero after the mask and the flip tells one.
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype at = 0;
    for (; at + 4 <= n; at += 4) {
        std::uint64_t word;
        std::memcpy(&word, s + at, sizeof word);
        const std::uint64_t flipped = (word & 0xF800F800F800F800ULL) ^ 0xD800D800D800D800ULL;
        if ((flipped - 0x0001000100010001ULL) & ~flipped & 0x8000800080008000ULL) return text.isValidUtf16();
    }
    for (; at < n; ++at)
        if ((s[at] & 0xF800) == 0xD800) return text.isValidUtf16();
    return true;
}

// `pattern` anchored by \G at the offset it is asked at, with its options: the engine's compiled
// code takes that, where an anchoring option at match time sends every match to its interpreter.
// One copy a pattern, made the first time it is asked for.
const QRegularExpression& anchoredCopy(const QRegularExpression& pattern);

// The matches of `pattern` in `text` as its global search gives them (leftmost first, none
// overlapping another), told where each match starts at one of `starts` (ascending) and none of
// them is empty: the pattern is run only there, anchored, and a window with few such places costs
// little more than finding them, where a search tries every character of it.
// (`wellFormed`: whether the text is well-formed UTF-16, which the engine is then told rather than
// checking it at each place; a text that is not is searched whole, as before.)
template <class Each>
void forEachMatchAt(const QRegularExpression& pattern, const QString& text,
                    const std::vector<qsizetype>& starts, bool wellFormed, Each&& each) {
    if (!wellFormed) {
        for (const QRegularExpressionMatch& match : pattern.globalMatch(text)) each(match);
        return;
    }
    const QRegularExpression& anchored = anchoredCopy(pattern);
    qsizetype from = 0;
    for (const qsizetype at : starts) {
        if (at < from) continue;
        const QRegularExpressionMatch match = anchored.match(
            text, at, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!match.hasMatch()) continue;
        each(match);
        from = match.capturedEnd();
    }
}
template <class Each>
void forEachMatchAt(const QRegularExpression& pattern, const QString& text,
                    const std::vector<qsizetype>& starts, Each&& each) {
    forEachMatchAt(pattern, text, starts, wellFormedUtf16(text), std::forward<Each>(each));
}

// The patterns that are run only where they can start, with where that is in a text, for the
// tests that hold them to their own search; the dates' for the months of `languages`.
struct StartedPattern {
    const char* name;
    const QRegularExpression* pattern;
    std::function<std::vector<qsizetype>(const QString&)> starts;
};
std::vector<StartedPattern> linkPatterns();
std::vector<StartedPattern> dateAndAddressPatterns(const QStringList& languages);

// Where the decimal amount that starts at `at` ends: digits, in groups of three parted by one
// sign throughout or in none, then a decimal point or comma of the other kind and one or two
// digits ("2202.72", "1.234,56", "1,299.00", "12 345,50"); -1 where none starts there, also
// inside a longer run of digits and points ("650.253.0000", "21.03.2024", "06.12.34.56.78"). An
// amount is no one's phone or account number, whatever currency stands beside it.
qsizetype amountEnd(QStringView text, qsizetype at);

}  // namespace zintu::ai
