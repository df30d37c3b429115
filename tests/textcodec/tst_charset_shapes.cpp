// How often the one decoder reads the shapes of ordinary text exactly as they were written, beside
// how often uchardet alone does (its answer read by the converter it names): signs among words
// (prices, ranges, sizes, quotes, bullets), words joined by a dash or by a word of another script,
// DOS frames and menus, lines of scripts written without spaces, headed Hebrew and Arabic, a table
// of ten thousand ASCII rows with one cell of another script, a legacy line after twenty ASCII
// ones, UTF-16 with a line of another encoding appended, names of one word, lines of languages few
// write, lists of names, mail headers, settings files, one CSV row among ASCII ones, five cells in
// fifty thousand rows, Markdown, subtitles, commit logs, two pages in one file and an 8-bit line
// between two UTF-16 writes. Prints both rates per class, how much signs-only Western text and how
// many texts of ten words and more are read right.
//
// Each class is held to a bar: uchardet's count of texts read right, and every text for
// signs-only Western text and for texts of ten words and more. A class the decoder reads worse
// than its bar today is listed in below-bar.txt with today's figures (BelowBar.h): the table fails
// for a class below its bar that the file does not list, for a listed class read worse than the
// file says, and for a listed class that meets its bar (its line is then taken out). Once the
// decoder meets every bar, the file holds no line for this table.

#include "textcodec/TextDecoding.h"

#include "AnswerGate.h"
#include "BelowBar.h"
#include "CharsetSamples.h"
#include "TestTools.h"
#include "TextShapes.h"
#include "UchardetName.h"

#include <QFile>
#include <QtTest>

#include <cstdio>

using namespace zintu;
using namespace zintu::testing;
using namespace Qt::StringLiterals;

namespace {

// The classes in the order they print; each row of shapes.txt names its class.
const QStringList kClasses{u"signs"_s,    u"joined"_s,   u"frames"_s,  u"unspaced"_s, u"headings"_s,
                           u"sparse"_s,   u"late"_s,     u"tail"_s,    u"names"_s,    u"lines"_s,
                           u"namelist"_s, u"header"_s,   u"config"_s,  u"row"_s,      u"cells"_s,
                           u"markdown"_s, u"subtitle"_s, u"commits"_s, u"twopages"_s, u"midutf16"_s};
// The classes whose files are in more than one encoding: each part read in its own is right only
// where the reader is told so.
const QStringList kNoted{u"twopages"_s, u"midutf16"_s};

struct Entry {
    QString shape;
    QStringList charsets;
    QString text;
};

QList<Entry> load() {
    QFile file(u":/shapes.txt"_s);
    if (!file.open(QIODevice::ReadOnly)) qFatal("the shapes are missing");
    QList<Entry> entries;
    QString shape;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'#') || line.isEmpty()) continue;
        if (line.startsWith(u"== ")) {
            shape = line.mid(3);
            if (!kClasses.contains(shape)) qFatal("no class %s", qPrintable(shape));
        } else if (line.startsWith(u'|') && !entries.isEmpty()) {
            QString& text = entries.last().text;
            text += (text.isEmpty() ? QString() : u"\n"_s) + line.mid(1);
        } else if (const qsizetype colon = line.indexOf(u':'); colon > 0 && !shape.isEmpty()) {
            entries.append(
                {shape, line.left(colon).split(u' ', Qt::SkipEmptyParts), line.mid(colon + 1).trimmed()});
        } else {
            qFatal("a line of no row: %s", qPrintable(line));
        }
    }
    return entries;
}

// One text as its file holds it.
struct Reading {
    QString shape;
    QString what;  // the charsets, for the report
    QString id;    // for the kept answers
    QString text;
    QByteArray bytes;
};

// The first line with a letter in it, to tell a row by.
QString headOf(const QString& text) {
    for (const QString& line : text.split(u'\n'))
        if (std::any_of(line.begin(), line.end(), [](QChar c) { return c.isLetter(); }))
            return line.simplified().left(40);
    return text.simplified().left(40);
}

// Whether every character beyond ASCII is a sign rather than a letter: Western text that only a
// price, a dash or a quote takes out of ASCII.
bool signsOnly(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 || !c.isLetter(); });
}

// The bytes of `text` in `charset`; the table's rows are written so that each charset has them.
QByteArray bytesOf(const QString& text, const QString& charset) {
    const std::optional<QByteArray> bytes = encoded(text, charset);
    if (!bytes) qFatal("%s is not in %s", qPrintable(headOf(text)), qPrintable(charset));
    return *bytes;
}

// `cells` counts the sparse tables made so far, each of which puts its cell in another place.
QList<Reading> readingsOf(const Entry& entry, int& cells) {
    QList<Reading> readings;
    const auto add = [&](const QString& charset, const QString& key, const QString& text) {
        readings.append({entry.shape, charset, AnswerGate::idOf({entry.shape, charset, key}), text,
                         bytesOf(text, charset)});
    };
    for (const QString& charset : entry.charsets) {
        if (entry.shape == u"sparse") {
            // The cell first, last, and in between, as far as the detector's samples can miss it.
            static const int places[] = {5000, 17, 9990, 2500, 7503, 1234, 8765, 4321};
            add(charset, entry.text, priceList({{places[cells++ % std::size(places)], entry.text}}, 10000));
        } else if (entry.shape == u"cells") {
            // Five customers beyond ASCII among fifty thousand rows, none where another's is.
            QHash<int, QString> names;
            const QStringList five = entry.text.split(u" | "_s);
            for (qsizetype i = 0; i < five.size(); ++i) names.insert(int(i) * 9973 + 3217, five[i]);
            add(charset, entry.text, priceList(names, 50000));
        } else if (entry.shape == u"header") {
            add(charset, entry.text, headerBlock(entry.text));
        } else if (entry.shape == u"config") {
            add(charset, u"properties "_s + entry.text, settings(entry.text, false));
            add(charset, u"ini "_s + entry.text, settings(entry.text, true));
        } else if (entry.shape == u"row") {
            add(charset, entry.text, csvWithRow(entry.text));
        } else if (entry.shape == u"commits") {
            add(charset, entry.text, commitLog(entry.text));
        } else if (entry.shape == u"twopages") {
            // One paragraph in the first charset, the others in the second.
            const QStringList pages = charset.split(u'+');
            const qsizetype cut = entry.text.indexOf(u"\n\n"_s) + 2;
            const QString first = entry.text.left(cut), second = entry.text.mid(cut) + u'\n';
            readings.append({entry.shape, charset, AnswerGate::idOf({entry.shape, charset, headOf(first)}),
                             first + second, bytesOf(first, pages[0]) + bytesOf(second, pages[1])});
        } else if (entry.shape == u"midutf16") {
            // A program wrote UTF-16, another appended a line, and the first wrote again.
            static const QString more = u"Maria Rossi\t+39 06 5550 123\tRoma\r\n"_s;
            for (const bool little : {true, false})
                for (const QString& end : {u"\n"_s, u"\r\n"_s}) {
                    const QString utf16 = little ? u"UTF-16LE"_s : u"UTF-16BE"_s;
                    const QString line = entry.text + end;
                    const QByteArray bytes =
                        (little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2)) +
                        bytesOf(kUtf16Heads[0], utf16) + bytesOf(line, charset) + bytesOf(more, utf16);
                    const QString what = utf16 + u'+' + charset + u'+' + utf16;
                    readings.append({entry.shape, what, AnswerGate::idOf({entry.shape, what, line}),
                                     kUtf16Heads[0] + line + more, bytes});
                }
        } else if (entry.shape == u"late") {
            add(charset, u"log "_s + entry.text, lateText(entry.text, true));
            add(charset, u"csv "_s + entry.text, lateText(entry.text, false));
        } else if (entry.shape == u"tail") {
            for (int head = 0; head < int(std::size(kUtf16Heads)); ++head)
                for (const bool little : {true, false})
                    for (const QString& end : {u"\n"_s, u"\r\n"_s}) {
                        const QString utf16 = little ? u"UTF-16LE"_s : u"UTF-16BE"_s;
                        const QString line = entry.text + end;
                        QByteArray bytes = little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
                        bytes += *encoded(kUtf16Heads[head], utf16);
                        const std::optional<QByteArray> appended = encoded(line, charset);
                        if (!appended) qFatal("%s is not in %s", qPrintable(line), qPrintable(charset));
                        bytes += *appended;
                        const QString what = utf16 + u'+' + charset;
                        readings.append({entry.shape, what,
                                         AnswerGate::idOf({entry.shape, what, QString::number(head), line}),
                                         kUtf16Heads[head] + line, bytes});
                    }
        } else if (entry.shape == u"frames") {
            // DOS ends its lines with CR LF.
            add(charset, headOf(entry.text), QString(entry.text).replace(u"\n"_s, u"\r\n"_s) + u"\r\n"_s);
        } else {
            add(charset, headOf(entry.text), entry.text);
        }
    }
    return readings;
}

}  // namespace

class CharsetShapesTest : public QObject {
    Q_OBJECT

    AnswerGate m_gate{u"shapes"_s};

private Q_SLOTS:
    void shapes() {
        const QList<Entry> entries = load();
        QList<Reading> readings;
        int cells = 0;
        for (const Entry& entry : entries) {
            if (entry.shape == u"unspaced")
                QVERIFY2(entry.text.size() >= 20 && entry.text.size() <= 300, qPrintable(entry.text));
            readings.append(readingsOf(entry, cells));
        }
        for (const QString& shape : kClasses)
            QVERIFY2(std::any_of(readings.begin(), readings.end(),
                                 [&](const Reading& r) { return r.shape == shape; }),
                     qPrintable(u"no rows of "_s + shape));

        QHash<QString, int> texts, ours, theirs;
        ClassFigures westernSigns{u"signs-only Western"_s, 0, 0, 0, u"all"_s},
            long_{u"ten words and more"_s, 0, 0, 0, u"all"_s};
        QStringList misread;
        for (const Reading& reading : readings) {
            const std::optional<QString> read = decodeText(reading.bytes, TextFallback::windows1252);
            const std::optional<QString> strict = decodeText(reading.bytes, TextFallback::refuse);
            const QByteArray detected = testing::uchardetName(reading.bytes);
            const bool detectorRight = sameText(decoded(reading.bytes, detected), reading.text);
            bool decoderRight = sameText(read, reading.text) && strict == read;
            // A file in two encodings read each in its own is read right where the reader is told.
            if (decoderRight && kNoted.contains(reading.shape)) {
                const std::optional<TextEncoding> encoding = detectTextEncoding(reading.bytes);
                decoderRight = encoding && !encodingNote(*encoding, u"f"_s).isEmpty();
            }
            ++texts[reading.shape];
            ours[reading.shape] += decoderRight;
            theirs[reading.shape] += detectorRight;
            for (auto [figures, counts] :
                 {std::pair(&westernSigns, reading.shape == u"signs" && signsOnly(reading.text)),
                  std::pair(&long_, testing::wordsOfText(reading.text).size() >= 10)})
                if (counts) {
                    ++figures->texts;
                    ++figures->bar;
                    figures->right += decoderRight;
                }
            const QString id =
                m_gate.record(reading.id, decoderRight, reading.bytes, reading.text, read, strict);
            if (decoderRight) continue;
            misread.append(u"  "_s + id + u" → "_s +
                           AnswerGate::misread(reading.bytes, reading.text, read, strict) + u"; uchardet "_s +
                           QString::fromLatin1(detected) + (detectorRight ? u" right"_s : u""_s));
        }
        std::printf("%-10s %6s %10s %10s\n", "class", "texts", "decoder", "uchardet");
        QList<ClassFigures> figures;
        for (const QString& shape : kClasses) {
            std::printf("%-10s %6d %9.1f%% %9.1f%%\n", qPrintable(shape), texts[shape],
                        100.0 * ours[shape] / texts[shape], 100.0 * theirs[shape] / texts[shape]);
            figures.append({shape, texts[shape], ours[shape], theirs[shape],
                            u"uchardet "_s + QString::number(theirs[shape])});
        }
        std::printf("read otherwise:\n%s\n", qPrintable(misread.join(u'\n')));
        for (const ClassFigures& c : {westernSigns, long_})
            std::printf("%s: %d of %d read right, %.1f%%\n", qPrintable(c.name), c.right, c.texts,
                        100.0 * c.right / c.texts);
        figures << westernSigns << long_;
        const QStringList failures = BelowBar(u"shapes"_s).failures(figures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));
    }

    // No text read right before is read otherwise now.
    void answersKept() {
        QVERIFY(!m_gate.empty());
        const QStringList worse = m_gate.regressions();
        QVERIFY2(worse.isEmpty(), qPrintable(u"read otherwise now: "_s + worse.join(u", "_s)));
    }
};

QTEST_GUILESS_MAIN(CharsetShapesTest)
#include "tst_charset_shapes.moc"
