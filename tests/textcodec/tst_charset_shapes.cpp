// How often the one decoder reads the shapes of ordinary text exactly as they were written, beside
// how often uchardet alone does (its answer read by the converter it names): signs among words
// (prices, ranges, sizes, quotes, bullets), words joined by a dash or by a word of another script,
// DOS frames and menus, lines of scripts written without spaces, headed Hebrew and Arabic, a table
// of ten thousand ASCII rows with one cell of another script, a legacy line after twenty ASCII
// ones, UTF-16 with a line of another encoding appended, and names of one word. Prints both rates
// per class, and how much signs-only Western text is read right; fails where the decoder reads
// fewer right than uchardet in a class, or a text of ten words and more otherwise (unless the kept
// answers hold it as misread: they keep it no worse).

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

// The classes in the order they print; each row of shapes.txt names its class.
const QStringList kClasses{u"signs"_s,  u"joined"_s, u"frames"_s, u"unspaced"_s, u"headings"_s,
                           u"sparse"_s, u"late"_s,   u"tail"_s,   u"names"_s};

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

// A price list exported as CSV: ten thousand rows of ASCII, and at `at` one whose customer is
// `name`.
QString priceList(const QString& name, int at) {
    static const char* const names[] = {"John Smith", "Mary Jones", "Peter Brown", "Linda Clark",
                                        "Tom Walker", "Anna Berg",  "Carlos Diaz", "Sarah Lee"};
    static const char* const cities[] = {"Boston", "Leeds", "Dublin", "Austin", "Perth", "Toronto"};
    QString text = u"id,customer,city,quantity,price\n"_s;
    for (int row = 0; row < 10000; ++row)
        text += QString::number(10000 + row) + u',' +
                (row == at ? name : QString::fromLatin1(names[row % std::size(names)])) + u',' +
                QString::fromLatin1(cities[row * 7 % std::size(cities)]) + u',' +
                QString::number(row % 9 + 1) + u',' + QString::number(row % 97 + 3) + u'.' +
                QString::number(row % 9) + u"0\n"_s;
    return text;
}

// Twenty lines of ASCII before a file's one legacy line: a service's log, or a CSV's header and
// rows.
QString lateText(const QString& line, bool log) {
    QString text;
    if (log) {
        for (int i = 0; i < 20; ++i)
            text += u"2024-03-12 10:%1:%2 INFO worker %3: job %4 done in %5 ms\n"_s.arg(10 + i)
                        .arg(i * 3 % 60, 2, 10, QChar(u'0'))
                        .arg(i % 4)
                        .arg(1180 + i)
                        .arg(40 + i * 13 % 50);
        return text + u"2024-03-12 10:31:07 INFO new contact: "_s + line + u'\n';
    }
    static const char* const rows[] = {"John Smith, Boston",  "Mary Jones, Leeds", "Peter Brown, Dublin",
                                       "Linda Clark, Austin", "Tom Walker, Perth", "Anna Berg, Oslo"};
    text = u"name, city\n"_s;
    for (int i = 0; i < 19; ++i) text += QString::fromLatin1(rows[i % std::size(rows)]) + u'\n';
    return text + line + u'\n';
}

// What a program that writes UTF-16 with a byte-order mark wrote before another appended a line.
const QString kUtf16Heads[] = {
    u"Name\tPhone\tCity\r\nAnna Lindqvist\t+46 8 555 0142\tStockholm\r\nJürgen Weiß\t+49 30 5550 199\tBerlin\r\n"_s,
    u"Список контактов\r\nОльга Смирнова\t+7 495 555-01-42\r\nΓιάννης Νικολάου\t+30 210 555 0199\r\n"_s,
};

// `cells` counts the sparse tables made so far, each of which puts its cell in another place.
QList<Reading> readingsOf(const Entry& entry, int& cells) {
    QList<Reading> readings;
    const auto add = [&](const QString& charset, const QString& key, const QString& text) {
        Reading reading{entry.shape, charset, AnswerGate::idOf({entry.shape, charset, key}), text, {}};
        const std::optional<QByteArray> bytes = encoded(text, charset);
        if (!bytes) qFatal("%s is not in %s", qPrintable(headOf(text)), qPrintable(charset));
        reading.bytes = *bytes;
        readings.append(reading);
    };
    for (const QString& charset : entry.charsets) {
        if (entry.shape == u"sparse") {
            // The cell first, last, and in between, as far as the detector's samples can miss it.
            static const int places[] = {5000, 17, 9990, 2500, 7503, 1234, 8765, 4321};
            add(charset, entry.text, priceList(entry.text, places[cells++ % std::size(places)]));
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

        const QHash<QString, QString> kept = m_gate.kept();
        QHash<QString, int> texts, ours, theirs;
        int westernSigns = 0, westernSignsRight = 0;
        QStringList misread, longMisread, longMisreadKept;
        for (const Reading& reading : readings) {
            const std::optional<QString> read = decodeText(reading.bytes, TextFallback::windows1252);
            const std::optional<QString> strict = decodeText(reading.bytes, TextFallback::refuse);
            const QByteArray detected = testing::uchardetName(reading.bytes);
            const bool detectorRight = decoded(reading.bytes, detected) == reading.text;
            const bool decoderRight = read == reading.text && strict == read;
            ++texts[reading.shape];
            ours[reading.shape] += decoderRight;
            theirs[reading.shape] += detectorRight;
            const bool western = reading.shape == u"signs" && signsOnly(reading.text);
            westernSigns += western;
            westernSignsRight += western && decoderRight;
            const QString id =
                m_gate.record(reading.id, decoderRight, reading.bytes, reading.text, read, strict);
            if (decoderRight) continue;
            const QString line =
                id + u" → "_s + AnswerGate::misread(reading.bytes, reading.text, read, strict) +
                u"; uchardet "_s + QString::fromLatin1(detected) + (detectorRight ? u" right"_s : u""_s);
            misread.append(u"  "_s + line);
            // A long text that the kept answers hold as misread is held there, so that it turns
            // no worse; any other fails.
            if (testing::wordsOfText(reading.text).size() >= 10)
                (kept.contains(id) && kept[id] != u"right" ? longMisreadKept : longMisread).append(line);
        }
        std::printf("%-10s %6s %10s %10s\n", "class", "texts", "decoder", "uchardet");
        for (const QString& shape : kClasses)
            std::printf("%-10s %6d %9.1f%% %9.1f%%\n", qPrintable(shape), texts[shape],
                        100.0 * ours[shape] / texts[shape], 100.0 * theirs[shape] / texts[shape]);
        std::printf("read otherwise:\n%s\n", qPrintable(misread.join(u'\n')));
        const double signsRate = 100.0 * westernSignsRight / westernSigns;
        std::printf("signs-only Western text: %d of %d read right, %.1f%%\n", westernSignsRight, westernSigns,
                    signsRate);
        if (!longMisreadKept.isEmpty())
            std::printf("texts of ten words and more misread, held by the kept answers for now:\n  %s\n",
                        qPrintable(longMisreadKept.join(u"\n  "_s)));
        std::fflush(stdout);
        // Western text whose only bytes beyond ASCII are signs should all but never be misread.
        QVERIFY2(signsRate >= 99, "signs-only Western text read right less than 99 % of the time");
        QVERIFY2(longMisread.isEmpty(),
                 qPrintable(u"texts of ten words and more misread: "_s + longMisread.join(u"; "_s)));
        for (const QString& shape : kClasses)
            QVERIFY2(ours[shape] >= theirs[shape], qPrintable(shape + u": fewer right than uchardet"_s));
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
