#pragma once

// Personal data taken out of plain text: every occurrence of every sensitive string replaced by a
// run of full blocks, the longest strings first, over a text of any length handed over in pieces.
// A string is taken only as a whole word (never "Ann" in "Annex") and in any of its canonically
// equal forms (composed or decomposed accents); the text around it is given back as it was.

#include <QSet>
#include <QString>
#include <QStringView>

#include <memory>

namespace zintu::ai {

// The run of full blocks that stands for `sensitive`: one a character, at least 3 and at most 12.
QString replacementRun(const QString& sensitive);

// Replaces the strings of `sensitive` as one pass of replacements per string would, longest
// first: a string inside a longer one is replaced only where it stands alone, and one that
// overlaps a longer one where that is replaced stays unreplaced there. All strings are looked for
// at once, so the time grows with the text and the occurrences, not with the number of strings.
// Strings of equal length go in the order of their text.
class TextRedactor {
public:
    // The set is let go of once it is read: pass it moved when it is long. The strings of `kept`
    // stand as they are written and keep what they hold from shorter strings ("Der Koch" keeps
    // "Koch"), as a longer string replaced would.
    explicit TextRedactor(QSet<QString> sensitive, QSet<QString> kept = {});
    ~TextRedactor();
    TextRedactor(const TextRedactor&) = delete;
    TextRedactor& operator=(const TextRedactor&) = delete;

    // The next piece of the text; gives the redacted text of what is settled so far (the
    // replacements near the end wait for the text after it).
    QString add(QStringView piece);
    // The rest of the redacted text.
    QString finish();
    // After finish(): true when no string of the set occurs in the redacted text as a whole word
    // in any form (compared composed) outside a kept string, which holds unless a string holds a
    // full block itself or the text writes one with its accents partly composed.
    bool verified() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

// `text` redacted whole by a TextRedactor; `verified` tells how its check went.
QString redactedText(const QString& text, const QSet<QString>& sensitive, bool* verified = nullptr,
                     const QSet<QString>& kept = {});

// Whether the `length` units of `text` at `at` stand as a whole word there: no letter, digit or
// mark of a script that spaces its words runs on from either end of them into the text around.
bool standsAlone(QStringView text, qsizetype at, qsizetype length);

}  // namespace zintu::ai
