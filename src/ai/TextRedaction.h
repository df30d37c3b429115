#pragma once

// Personal data taken out of plain text: every occurrence of every sensitive string replaced by a
// run of full blocks, the longest strings first, over a text of any length handed over in pieces.
// Strings and text are compared composed (NFC), as ComposedPieces gives the text.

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
    explicit TextRedactor(const QSet<QString>& sensitive);
    ~TextRedactor();
    TextRedactor(const TextRedactor&) = delete;
    TextRedactor& operator=(const TextRedactor&) = delete;

    // The next piece of the text; gives the redacted text of what is settled so far (the
    // replacements near the end wait for the text after it).
    QString add(QStringView piece);
    // The rest of the redacted text.
    QString finish();
    // After finish(): true when no string of the set occurs in the redacted text, which holds
    // unless a string holds a full block itself.
    bool verified() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

// `text` redacted whole by a TextRedactor; `verified` tells how its check went.
QString redactedText(const QString& text, const QSet<QString>& sensitive, bool* verified = nullptr);

// A text handed over in pieces composed (NFC) piece by piece: each piece is cut where the
// composition cannot reach across, and the rest waits for the next piece.
class ComposedPieces {
public:
    QString add(QStringView piece);
    QString finish();

private:
    QString m_pending;
};

}  // namespace zintu::ai
