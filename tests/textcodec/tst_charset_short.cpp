// How often the one decoder reads short texts in a legacy charset exactly as they were written,
// beside how often uchardet alone does (its answer read by the converter it names): sentences of
// many languages in the charsets their writers use, cut to 1, 2, 3, 5 and 10 words from the first
// word outside ASCII, and whole; and short texts of the kinds people keep (a name, a title, a
// subtitle line), each at the length of its words. Prints both rates per length; fails where the
// decoder reads fewer right than uchardet at any length, fewer than 98 % at 5 and 10 words, or any
// whole sentence otherwise.

#include "textcodec/TextDecoding.h"

#include "AnswerGate.h"
#include "CharsetSamples.h"
#include "TestTools.h"
#include "UchardetName.h"

#include <QFile>
#include <QtTest>

#include <cstdio>

using namespace zintu;
using namespace zintu::testing;
using namespace Qt::StringLiterals;

namespace {

// 0 stands for the whole sentence.
constexpr int kLengths[] = {1, 2, 3, 5, 10, 0};
constexpr int kLengthCount = int(std::size(kLengths));

struct Language {
    QString code, name;
    QStringList charsets;
    QStringList sentences;
};

struct Example {
    QString charset, text;
};

void load(QList<Language>& languages, QList<Example>& examples) {
    QFile file(u":/short.txt"_s);
    if (!file.open(QIODevice::ReadOnly)) qFatal("the short texts are missing");
    bool inExamples = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'#') || line.isEmpty()) continue;
        if (line == u"== examples") {
            inExamples = true;
        } else if (line.startsWith(u"== ")) {
            const qsizetype colon = line.indexOf(u':');
            const QString head = line.mid(3, colon - 3);
            languages.append({head.section(u' ', 0, 0),
                              head.section(u' ', 1),
                              line.mid(colon + 1).split(u' ', Qt::SkipEmptyParts),
                              {}});
        } else if (inExamples) {
            examples.append({line.section(u": "_s, 0, 0), line.section(u": "_s, 1)});
        } else if (!languages.isEmpty()) {
            languages.last().sentences.append(line);
        }
    }
}

// `length` words of a sentence from its first word outside ASCII (earlier where too few follow
// it), or the whole sentence for 0.
QString cut(const QString& sentence, int length) {
    const QStringList words = testing::wordsOfText(sentence);
    if (length == 0 || length >= words.size()) return sentence;
    qsizetype first = 0;
    while (first < words.size() &&
           std::all_of(words[first].begin(), words[first].end(), [](QChar c) { return c.unicode() < 0x80; }))
        ++first;
    first = std::min(first, words.size() - length);
    return words.mid(first, length).join(QString()).trimmed();
}

// The length whose column a text of `words` words counts in.
int columnOf(qsizetype words) {
    int column = 0;
    for (int i = 0; i + 1 < kLengthCount; ++i)
        if (words >= kLengths[i]) column = i;
    return column;
}

// One text in one charset: what each reader made of it.
struct Reading {
    int column = 0;
    QString what;  // language and charset, for the report
    QString id;    // for the kept answers
    QString text;
    QByteArray bytes;
    // Other texts that the same bytes stand for in another charset of the language (ş and ș).
    QStringList alike;
};

}  // namespace

class CharsetShortTest : public QObject {
    Q_OBJECT

    AnswerGate m_gate{u"short"_s};

private Q_SLOTS:
    void shortTexts() {
        QList<Language> languages;
        QList<Example> examples;
        load(languages, examples);
        QVERIFY(languages.size() >= 30);
        QList<Reading> readings;
        for (const Language& language : languages) {
            for (const QString& charset : language.charsets)
                for (const QString& sentence : language.sentences) {
                    const QString text = fitted(sentence, charset);
                    QVERIFY2(encoded(text, charset), qPrintable(language.name + u" in " + charset));
                }
            for (qsizetype s = 0; s < language.sentences.size(); ++s) {
                for (int column = 0; column < kLengthCount; ++column) {
                    QList<Reading> ofSentence;
                    for (const QString& charset : language.charsets) {
                        Reading reading;
                        reading.column = column;
                        reading.what = language.name + u" in " + charset;
                        reading.id = AnswerGate::idOf(
                            {language.code, charset, QString::number(s),
                             kLengths[column] ? QString::number(kLengths[column]) : u"whole"_s});
                        reading.text = cut(fitted(language.sentences[s], charset), kLengths[column]);
                        reading.bytes = *encoded(reading.text, charset);
                        ofSentence.append(reading);
                    }
                    for (Reading& reading : ofSentence)
                        for (const Reading& other : ofSentence)
                            if (other.bytes == reading.bytes && other.text != reading.text)
                                reading.alike.append(other.text);
                    readings.append(ofSentence);
                }
            }
        }
        for (const Example& example : examples) {
            Reading reading;
            reading.text = fitted(example.text, example.charset);
            reading.column = columnOf(testing::wordsOfText(reading.text).size());
            reading.what = u"example in "_s + example.charset;
            reading.id = AnswerGate::idOf({u"example"_s, example.charset, example.text});
            const std::optional<QByteArray> bytes = encoded(reading.text, example.charset);
            QVERIFY2(bytes, qPrintable(reading.text));
            reading.bytes = *bytes;
            readings.append(reading);
        }

        int texts[kLengthCount] = {}, ours[kLengthCount] = {}, theirs[kLengthCount] = {};
        QStringList misread;
        for (const Reading& reading : readings) {
            const std::optional<QString> read = decodeText(reading.bytes, TextFallback::windows1252);
            const std::optional<QString> strict = decodeText(reading.bytes, TextFallback::refuse);
            const auto right = [&](const std::optional<QString>& text) {
                return text && (*text == reading.text || reading.alike.contains(*text));
            };
            const QByteArray detected = testing::uchardetName(reading.bytes);
            const bool detectorRight = right(decoded(reading.bytes, detected));
            const bool decoderRight = right(read) && strict == read;
            ++texts[reading.column];
            ours[reading.column] += decoderRight;
            theirs[reading.column] += detectorRight;
            m_gate.record(reading.id, decoderRight, reading.bytes, reading.text, read, strict);
            if (!decoderRight)
                misread.append(
                    u"  "_s +
                    (kLengths[reading.column] ? QString::number(kLengths[reading.column]) : u"whole"_s) +
                    u", "_s + reading.what + u": "_s + reading.text.left(40) + u" → "_s +
                    (read ? read->left(40) : u"∅"_s) + (strict ? u""_s : u" (refused)"_s) + u"; uchardet "_s +
                    QString::fromLatin1(detected) + (detectorRight ? u" right"_s : u""_s));
        }
        std::printf("%-8s %6s %10s %10s\n", "words", "texts", "decoder", "uchardet");
        QStringList below;
        for (int column = 0; column < kLengthCount; ++column) {
            const QString length = kLengths[column] ? QString::number(kLengths[column]) : u"whole"_s;
            const double rate = 100.0 * ours[column] / texts[column];
            std::printf("%-8s %6d %9.1f%% %9.1f%%\n", qPrintable(length), texts[column], rate,
                        100.0 * theirs[column] / texts[column]);
            if (ours[column] < theirs[column]) below.append(length + u" words: fewer right than uchardet"_s);
            if ((kLengths[column] == 5 || kLengths[column] == 10) && rate < 98)
                below.append(length + u" words: under 98 %"_s);
            if (kLengths[column] == 0 && ours[column] < texts[column])
                below.append(u"a whole sentence misread"_s);
        }
        std::printf("read otherwise:\n%s\n", qPrintable(misread.join(u'\n')));
        std::fflush(stdout);
        QVERIFY2(below.isEmpty(), qPrintable(below.join(u"; "_s)));
    }

    // No text read right before is read otherwise now.
    void answersKept() {
        QVERIFY(!m_gate.empty());
        const QStringList worse = m_gate.regressions();
        QVERIFY2(worse.isEmpty(), qPrintable(u"read otherwise now: "_s + worse.join(u", "_s)));
    }
};

QTEST_GUILESS_MAIN(CharsetShortTest)
#include "tst_charset_short.moc"
