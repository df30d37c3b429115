#pragma once

// Word and sentence statistics of a document's text: the model-sized sections of a long text, the
// frequent words that stand in for tags, and the sentences that stand in for a summary when no
// language model is set up. Characters are counted as a person sees them (grapheme clusters).

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <utility>

namespace zintu::ai {

// The text cut at blank lines into chunks of at most `maxLength` characters (a longer paragraph
// into pieces of exactly that size); never empty: a text without a chunk gives itself.
QStringList chunkText(const QString& text, qsizetype maxLength);

// The number of characters as a person counts them.
qsizetype characterCount(const QString& text);
// The first `count` characters (all of a shorter text).
QString firstCharacters(const QString& text, qsizetype count);

// The maximal runs of letters (characters whose first code point is alphabetic), in order.
QStringList letterWords(const QString& text);
// The same words handed to `word` one by one as views of `text`, until it returns false: a caller
// that looks for one word, or reads each once, copies none.
void forEachLetterWord(QStringView text, const std::function<bool(QStringView)>& word);

// The words of at least three letters that are no stop words, lower-cased, with their counts, in
// the order of their first occurrence.
QList<std::pair<QString, double>> wordFrequencies(const QString& text);

// The `count` most frequent of those words; equal counts keep their first-occurrence order.
QStringList frequencyKeywords(const QString& text, int count);

// The sentences of the text in document order (a title such as "Mr." ends none).
QStringList sentences(const QString& text);

// The `count` sentences (of at least 21 characters, trimmed) whose words are most frequent in the
// whole text, in document order, joined by single spaces; equal scores keep document order. The
// text's lines are read as running text first (joinedLines), so that a sentence broken over a line
// end is one sentence.
QString extractiveSummary(const QString& text, int count);

}  // namespace zintu::ai
