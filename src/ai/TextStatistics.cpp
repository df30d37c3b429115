/*
 * Splits text into grapheme clusters, letter words and sentences, and builds chunks, keywords and
 * a short summary from them. What a word is gets decided in eachLetterWord alone: the word lists
 * and the frequency table both read through it, so a word looked up later is cut the same way as
 * when it was counted. A summary goes from joined lines to a table of counts, then scores the
 * sentences by that table and puts the best back in reading order. Lengths are counted in clusters
 * but positions in UTF-16 units, and the two must not be mixed.
 */
#include "ai/TextStatistics.h"

#include "ai/DocumentText.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace zintu::ai {

namespace {

// Both limits are compared with characterCount, so they are in clusters, and a sentence or word of
// exactly that length is kept.
constexpr qsizetype kShortestSentence = 21;
constexpr qsizetype kShortestWord = 3;

// Entries must be lower-case, since wordFrequencies looks up words of an already lower-cased text.
const QSet<QString>& stopWords() {
    static const QSet<QString> words{
        "the",   "a",    "an",    "and",    "or",    "but",   "of",    "to",   "in",    "on",   "for",
        "with",  "at",   "by",    "from",   "as",    "is",    "are",   "was",  "were",  "be",   "been",
        "being", "this", "that",  "these",  "those", "it",    "its",   "he",   "she",   "they", "we",
        "you",   "i",    "not",   "no",     "do",    "does",  "did",   "have", "has",   "had",  "will",
        "would", "can",  "could", "should", "may",   "might", "about", "into", "than",  "then", "so",
        "if",    "out",  "up",    "down",   "over",  "under", "also",  "such", "which", "who",  "whom",
        "whose", "what", "when",  "where",  "why",   "how"};
    return words;
}

// Only the first code point decides, so an "e" followed by a combining accent is a letter. A
// character beyond the 16-bit range is put together from its surrogate pair first, as half a pair
// is never alphabetic.
bool startsWithLetter(QStringView cluster) {
    if (cluster.isEmpty()) return false;
    const char32_t first = cluster.size() > 1 && cluster[0].isHighSurrogate()
                               ? QChar::surrogateToUcs4(cluster[0], cluster[1])
                               : char32_t(cluster[0].unicode());
    return u_isUAlphabetic(UChar32(first));
}

// How many grapheme clusters the text has, and where every `step`-th of them ends (none when
// `step` is 0): a long text is measured without a list as long as itself.
struct Measure {
    qsizetype count = 0;
    QList<qsizetype> cuts;
};
// A cut is the UTF-16 position just after a cluster, so cutting there never splits one. With step
// 10, a text of 25 clusters gives cuts after the 10th and 20th; one of 20 gives a second cut at
// its very end, leaving no remainder.
Measure measure(const QString& text, qsizetype step = 0) {
    Measure m;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        ++m.count;
        if (step > 0 && m.count % step == 0) m.cuts.append(finder.position());
    }
    return m;
}

// Hands each maximal run of letters to `word`, in order, a view of `text`, while it asks for the
// next (returns true).
template <class Sink>
void eachLetterWord(QStringView text, Sink&& word) {
    // Text of Latin letters and the common signs (dashes, quotes, currencies) has no character
    // that joins another in a cluster but a line feed after a carriage return, neither a letter:
    // it is read a character at a time.
    const auto alone = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x0300 || (u >= 0x2010 && u <= 0x2027) || (u >= 0x2030 && u <= 0x205E) ||
               (u >= 0x20A0 && u <= 0x20C0) || (u >= 0x2100 && u <= 0x214F);
    };
    // The whole text must qualify: one combining mark or surrogate anywhere sends it to the
    // cluster walk below, where marks stay with their letter.
    if (std::all_of(text.begin(), text.end(), alone)) {
        // Which of the first 256 are letters, as ICU tells them, asked once.
        static const std::array<bool, 256> latin1 = [] {
            std::array<bool, 256> letters{};
            for (UChar32 c = 0; c < 256; ++c) letters[size_t(c)] = u_isUAlphabetic(c);
            return letters;
        }();
        // wordStart is -1 outside a word. In "don't", the apostrophe closes "don" at position 3
        // and "t" is left for the call after the loop, so an apostrophe or digit splits a word in
        // two.
        qsizetype wordStart = -1;
        for (qsizetype at = 0; at < text.size(); ++at) {
            const char16_t c = text[at].unicode();
            if (c < 256 ? latin1[c] : u_isUAlphabetic(UChar32(c))) {
                if (wordStart < 0) wordStart = at;
            } else if (wordStart >= 0) {
                if (!word(text.mid(wordStart, at - wordStart))) return;
                wordStart = -1;
            }
        }
        // A word that reaches the end of the text has no non-letter after it to close it; without
        // this call it would be lost.
        if (wordStart >= 0) word(text.mid(wordStart));
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype wordStart = -1;
    while (finder.toNextBoundary() > 0) {
        const qsizetype end = finder.position();
        if (startsWithLetter(text.mid(start, end - start))) {
            if (wordStart < 0) wordStart = start;
        } else if (wordStart >= 0) {
            if (!word(text.mid(wordStart, start - wordStart))) return;
            wordStart = -1;
        }
        // The end of this cluster is the start of the next, so a word closed above ends where the
        // non-letter cluster begins.
        start = end;
    }
    if (wordStart >= 0) word(text.mid(wordStart));
}

QString trimmedText(const QString& text) { return text.trimmed(); }

}  // namespace

// Walks plain ASCII without a boundary finder and starts over with measure at the first other
// character. "a\r\nb" gives 3, because the line feed after the carriage return adds nothing.
qsizetype characterCount(const QString& text) {
    // Every ASCII character is a character of its own, but a line break written as CR LF.
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) return measure(text).count;
        count += c != u'\n' || i == 0 || text[i - 1] != u'\r';
    }
    return count;
}

// Stops at the boundary of the last wanted cluster, so the rest of a long text is not walked.
QString firstCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() > 0)
        if (++seen == count) return text.left(finder.position());
    return text;
}

// Gathers paragraphs in `pending` until the next one no longer fits. A blank line between two of
// them counts as 2 characters: with maxLength 10, paragraphs of 4 and 4 share a chunk (4 + 4 + 2 =
// 10), while 4 and 5 make 11 and are parted.
QStringList chunkText(const QString& text, qsizetype maxLength) {
    QStringList chunks;
    QString pending;
    qsizetype pendingLength = 0;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n"))) {
        const Measure measured = measure(paragraph, maxLength);
        const qsizetype length = measured.count;
        // An overlong paragraph meets this condition too, so whatever was gathered before it is
        // already out when its pieces are appended, and the order of the text holds.
        if (!pending.isEmpty() && pendingLength + length + 2 > maxLength) {
            chunks.append(pending);
            pending.clear();
            pendingLength = 0;
        }
        if (length > maxLength) {
            qsizetype start = 0;
            for (const qsizetype end : measured.cuts) {
                chunks.append(paragraph.mid(start, end - start));
                start = end;
            }
            // The remainder is a chunk of its own and is not joined with the next paragraph; it is
            // absent when the length is an exact multiple of maxLength.
            if (start < paragraph.size()) chunks.append(paragraph.mid(start));
            continue;
        }
        if (!pending.isEmpty()) {
            pending += QStringLiteral("\n\n");
            pendingLength += 2;
        }
        pending += paragraph;
        pendingLength += length;
    }
    if (!pending.isEmpty()) chunks.append(pending);
    // Reached by an empty text and by one of a single blank-line separator, whose paragraphs are
    // both empty.
    if (chunks.isEmpty()) chunks.append(text);
    return chunks;
}

QStringList letterWords(const QString& text) {
    QStringList words;
    eachLetterWord(text, [&words](QStringView word) {
        words.append(word.toString());
        return true;
    });
    return words;
}

void forEachLetterWord(QStringView text, const std::function<bool(QStringView)>& word) {
    eachLetterWord(text, word);
}

// `index` maps a word to its row in `table`, which gives quick lookup while the rows stay in order
// of first occurrence.
QList<std::pair<QString, double>> wordFrequencies(const QString& text) {
    QList<std::pair<QString, double>> table;
    QHash<QString, qsizetype> index;
    eachLetterWord(text.toLower(), [&](QStringView view) {
        // The view points into the lower-cased temporary, which lives only for this call, so the
        // word is copied.
        const QString word = view.toString();
        if (characterCount(word) < kShortestWord || stopWords().contains(word)) return true;
        const auto found = index.constFind(word);
        if (found != index.constEnd()) {
            table[*found].second += 1.0;
        } else {
            index.insert(word, table.size());
            table.append({word, 1.0});
        }
        return true;
    });
    return table;
}

QStringList frequencyKeywords(const QString& text, int count) {
    QList<std::pair<QString, double>> table = wordFrequencies(text);
    // The sort has to be stable: it is what keeps equal counts in the order of their first
    // occurrence.
    std::stable_sort(table.begin(), table.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList words;
    for (qsizetype i = 0; i < table.size() && i < count; ++i) words.append(table[i].first);
    return words;
}

QStringList sentences(const QString& text) {
    QStringList out;
    UErrorCode status = U_ZERO_ERROR;
    // "ss=standard": the suppressions of the root locale keep "Mr." and its kind from ending a
    // sentence.
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createSentenceInstance(icu::Locale("en@ss=standard"), status));
    // Without a break iterator the whole text counts as one sentence.
    if (U_FAILURE(status) || !breaks) return {text};
    // Borrows the characters of `text` instead of copying them, so `text` must stay unchanged
    // while the iterator is in use. ICU's offsets are UTF-16 units like QString's, so they can go
    // straight to mid().
    const icu::UnicodeString unicode(false, reinterpret_cast<const UChar*>(text.utf16()),
                                     int32_t(text.size()));
    breaks->setText(unicode);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        out.append(text.mid(start, end - start));
    return out;
}

// Ranks sentences by the mean count of their words, takes the top `count`, then restores their
// order. The result is empty when no sentence is long enough.
QString extractiveSummary(const QString& document, int count) {
    // Whatever the text came from (a hard-wrapped text file, recognised lines, a PDF's page), a
    // line break inside a paragraph ends no sentence, and a word broken over it is one word.
    const QString text = joinedLines(document);
    QHash<QString, double> frequency;
    for (const auto& [word, n] : wordFrequencies(text)) frequency.insert(word, n);
    struct Scored {
        qsizetype position;
        QString text;
        double score;
    };
    QList<Scored> kept;
    for (const QString& sentence : sentences(text)) {
        const QString trimmed = trimmedText(sentence);
        if (characterCount(trimmed) < kShortestSentence) continue;
        const QStringList words = letterWords(trimmed.toLower());
        double sum = 0;
        for (const QString& word : words) sum += frequency.value(word, 0.0);
        // Stop words and short words add 0 but still count in the divisor: "the cat sat" with cat
        // 4 and sat 1 scores 5 / 3. The mean keeps a sentence from winning by length alone, and
        // the minimum of 1 avoids dividing by zero where a sentence has no letters.
        kept.append({kept.size(), trimmed, sum / double(std::max<qsizetype>(words.size(), 1))});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    if (kept.size() > count) kept.resize(count);
    // Positions are unique, so a plain sort is enough here, unlike the one by score.
    std::sort(kept.begin(), kept.end(),
              [](const Scored& a, const Scored& b) { return a.position < b.position; });
    QStringList chosen;
    for (const Scored& sentence : kept) chosen.append(sentence.text);
    return chosen.join(u' ');
}

}  // namespace zintu::ai
