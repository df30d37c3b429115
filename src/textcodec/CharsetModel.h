#pragma once

// How running text is written in each language whose legacy pages the decoder reads: how often
// each character occurs and how often one follows another, spaces, digits, punctuation, signs and
// the frames of box-drawing characters included, learned from the running text a Debian machine
// holds (src/textcodec/model, whose README says from what and how). Readings of the same bytes in
// two pages are told apart by how likely each reading's characters are as text.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

#include <limits>
#include <vector>

namespace zintu::charsets {

// How well a reading's characters beyond ASCII fit running text: every pair of characters of which
// one or both lie beyond ASCII (`€1`, `0–2`, `a–B`, `ää`) is weighed by how often the language
// that fits the reading best writes the second after the first. The ASCII words around those
// characters, which every reading of the bytes reads alike, are weighed too, for the language: a
// reading whose characters fit only a language that the words around them are not in fits worse.
struct TextFit {
    // The negative natural logarithm of the likelihood of the pairs, of the words around them in
    // the language and of the language's cost given with the reading: the lower, the likelier.
    double cost = 0;
    // Of that, the part of the pairs beyond ASCII.
    double beyond = 0;
    // How many pairs beyond ASCII were weighed (at most a few thousand of a long text, spread over
    // it).
    qsizetype pairs = 0;
    // The language that fits best, as the model names it ("de", "sr-Latn", "zh-Hant"); empty
    // where there was nothing to weigh.
    QByteArray language;
    // What a pair beyond ASCII of that language's running text costs on average (no more than
    // the middle of its script's languages').
    double typical = 0;
};

// The bytes beyond ASCII whose pairs a reading is weighed on at most: a longer text's are thinned
// to as many pairs.
constexpr qsizetype kBytesWeighed = 2048;

// The languages of the model, as it names them, in its order: the order of the costs a reading is
// weighed with.
const QList<QByteArray>& modelLanguages();

// Weighs readings of the same bytes, the ASCII around their characters beyond ASCII read from
// `context` (any one of them) once for all. Where a reading reads `bytes` one byte a character,
// they tell which of its characters stand for bytes beyond ASCII (a page may read one as an
// ASCII sign); else its characters beyond ASCII are those.
class TextFitter {
public:
    explicit TextFitter(QStringView context, QByteArrayView bytes = {});
    // `languageCosts`, where given, add to the cost of the reading in each language (in the order
    // of modelLanguages()): what the page it was read in says of the language.
    // A reading whose cost grows past `bound` before all its pairs are weighed is weighed no
    // further: its cost is then infinite, and it has no language.
    TextFit fit(QStringView reading, QByteArrayView bytes = {}, const std::vector<double>& languageCosts = {},
                double bound = std::numeric_limits<double>::infinity()) const;

private:
    // How much worse than the language that fits them best each language writes the words around
    // the characters beyond ASCII, by language.
    std::vector<double> m_context;
};

}  // namespace zintu::charsets
