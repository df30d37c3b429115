#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace zintu {

// A half-open run of user-perceived characters (grapheme clusters) of the text as passed in.
struct CharacterRange {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const CharacterRange&, const CharacterRange&) = default;
};

struct FuzzyMatch {
    double score = 0.0;
    QList<CharacterRange> ranges;  // ascending, never touching
};

// Matches `query` as a subsequence of `candidate`, ignoring case and diacritics, and scores the
// match for ranking: a first-character bonus, bonuses at word boundaries and lower-to-upper steps,
// rising rewards for runs of adjacent matches, a capped penalty for gaps and a small cost per
// unmatched character. Pure; safe from any thread.
std::optional<FuzzyMatch> fuzzyMatch(QStringView query, QStringView candidate);

// Consecutive offsets (ascending) grouped into ranges: 0, 1, 2, 5 give [0, 3) and [5, 6).
QList<CharacterRange> rangesForOffsets(const QList<qsizetype>& offsets);

// The UTF-16 position at which each grapheme cluster of `text` starts, plus text.size() at the end.
QList<qsizetype> graphemeBoundaries(QStringView text);

}  // namespace zintu
