#include "operations/documents/CSVConvertOperation.h"
#include "operations/documents/MarkdownConvertOperation.h"
#include "operations/documents/MarkdownRenderer.h"
#include "operations/documents/PagePrinter.h"
#include "operations/documents/TableEngine.h"
#include "operations/documents/TextConvertOperations.h"
#include "operations/documents/TextToPDFOperation.h"
#include "pdfrender/PdfRender.h"
#include "platform/TextBounds.h"
#include "platform/XMLWalker.h"
#include "textcodec/DelimitedText.h"
#include "textcodec/TextDecoding.h"

#include "EmojiPictures.h"
#include "OperationRuns.h"
#include "OutputBudgets.h"
#include "TestTools.h"
#include "platform/TempFolders.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <charconv>
#include <thread>

#include <cstdio>

#include <sys/stat.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

QString decoded(const QByteArray& bytes) {
    return decodeText(bytes, TextFallback::windows1252).value_or(QStringLiteral("<none>"));
}

QByteArray tableAsJSON(const Table& table) {
    QByteArray out;
    writeTable(table, *makeJSONTableWriter([&](QByteArrayView bytes) { out.append(bytes); }));
    return out;
}

QByteArray csvAsJSON(const QString& text, bool infer = true) {
    return tableAsJSON(readDelimitedText(text, u',', infer, QStringLiteral("t.csv")));
}

// A run on a thread of its own while this one goes on serving events, as the web engine that prints
// a page needs: its result, or the message it failed with.
std::pair<std::optional<OperationResult>, QString> inWorker(const std::function<OperationResult()>& run) {
    std::optional<OperationResult> result;
    QString failure;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        try {
            result = run();
        } catch (const OperationError& error) {
            failure = error.userMessage();
        }
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    worker.join();
    return std::make_pair(result, failure);
}

template <class F>
QString messageOf(F&& f) {
    try {
        f();
    } catch (const OperationError& error) {
        return error.userMessage();
    }
    return QStringLiteral("<no error>");
}

QString jqSorted(const QString& path) {
    return QString::fromUtf8(
        mustRun(QStringLiteral("jq"), {QStringLiteral("-S"), QStringLiteral("."), path}));
}

}  // namespace

class DocumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("utf-16 le mark") << QByteArray(
                                               "\xFF\xFE"
                                               "A\0",
                                               4)
                                        << "A";
        QTest::newRow("utf-16 be mark") << QByteArray("\xFE\xFF\0A", 4) << "A";
        QTest::newRow("utf-8 mark dropped") << QByteArray(
                                                   "\xEF\xBB\xBF"
                                                   "caf\xC3\xA9")
                                            << QString::fromUtf8("café");
        QTest::newRow("latin-1 stays latin") << QByteArray("caf\xE9") << QString::fromUtf8("café");
        QTest::newRow("latin-1 sentence")
            << QByteArray("Le caf\xE9 cr\xE8me est tr\xE8s bon, m\xEAme \xE0 No\xEBl.")
            << QString::fromUtf8("Le café crème est très bon, même à Noël.");
        // The mark decides: the byte that is no UTF-16 unit reads as U+FFFD.
        QTest::newRow("mark with odd tail") << QByteArray(
                                                   "\xFE\xFF"
                                                   "A")
                                            << QString(QChar::ReplacementCharacter);
        // Files of more than one piece: the charset is the whole file's, and a character may
        // straddle the pieces.
        QTest::newRow("windows-1252 after a MiB of ascii")
            << QByteArray(1 << 20, 'a') + "caf\xE9" << QString(1 << 20, u'a') + QString::fromUtf8("café");
        QTest::newRow("utf-8 across the first MiB") << QByteArray((1 << 20) - 1, 'a') + "\xE2\x82\xAC"
                                                    << QString((1 << 20) - 1, u'a') + QString::fromUtf8("€");
        QTest::newRow("utf-16 le without mark")
            << QByteArray("h\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0", 22) << "hello world";
        QTest::newRow("windows-1252 euro") << QByteArray(
                                                  "price \x80"
                                                  "5 and more words here")
                                           << QString::fromUtf8("price €5 and more words here");
        QTest::newRow("utf-8") << QByteArray("\xE2\x82\xAC") << QString::fromUtf8("€");
        QTest::newRow("utf-8 mark and U+FEFF dropped") << QByteArray(
                                                              "\xEF\xBB\xBF\xEF\xBB\xBF"
                                                              "caf\xC3\xA9")
                                                       << QString::fromUtf8("café");
        // UTF-32 reads only with its mark; with the mark, text that isn't UTF-32 reads as nothing
        // (in UTF-16 it would be text with a NUL after every character).
        QTest::newRow("utf-32 le mark")
            << QByteArray("\xFF\xFE\0\0A\0\0\0\x00\xF6\x01\0", 12) << QString::fromUtf8("A\xF0\x9F\x98\x80");
        QTest::newRow("utf-32 be mark")
            << QByteArray("\0\0\xFE\xFF\0\0\0A\0\x01\xF6\x00", 12) << QString::fromUtf8("A\xF0\x9F\x98\x80");
        QTest::newRow("utf-32 mark, not utf-32")
            << QByteArray("\xFF\xFE\0\0A\0\0\0\0\xD8\0\0", 12) << "<none>";
        // Western text with a few accents, which the detector alone takes for a Nordic or Baltic
        // page: Windows-1252, as long as the accents stay sparse.
        QByteArray places("comune,provincia,abitanti\n");
        QString placesText = QString::fromLatin1(places);
        for (int i = 0; i < 400; ++i) {
            const char* name = i % 20 == 0 ? "Agli\xE8" : i % 20 == 10 ? "Forl\xEC" : "Torino";
            const QByteArray row = QByteArray(name) + ",TO," + QByteArray::number(1000 + i * 7) + "\n";
            places += row;
            placesText += QString::fromLatin1(row);
        }
        QTest::newRow("italian places in latin-1") << places << placesText;
        QByteArray people("name,city,team\n");
        for (int i = 0; i < 60; ++i) people += "Smith,London,north\nJones,Paris,south\n";
        people +=
            "\xD5"
            "akman,Tallinn,east\n";
        QTest::newRow("one estonian name in latin-1") << people << QString::fromLatin1(people);
        const QString czech = QString::fromUtf8("Příliš žluťoučký kůň úpěl ďábelské ódy. ").repeated(20);
        QTest::newRow("czech stays windows-1250")
            << QByteArray(QStringEncoder("windows-1250").encode(czech)) << czech;
        // UTF-16 with its mark stays UTF-16 when a surrogate lacks its other half: that unit
        // reads as U+FFFD, the rest as written (not the whole file as Windows-1252 with NULs).
        QTest::newRow("utf-16 le mark, lone high surrogate") << QByteArray(
                                                                    "\xFF\xFE"
                                                                    "a\0b\0\x00\xD8"
                                                                    "c\0d\0",
                                                                    12)
                                                             << QString::fromUtf8(
                                                                    "ab\xEF\xBF\xBD"
                                                                    "cd");
        QTest::newRow("utf-16 be mark, lone low surrogate, pair kept")
            << QByteArray("\xFE\xFF\0a\xDC\x00\xD8\x3D\xDE\x00\0b", 12)
            << QString::fromUtf8(
                   "a\xEF\xBF\xBD\xF0\x9F\x98\x80"
                   "b");
        QTest::newRow("utf-16 le mark, ends in a high surrogate") << QByteArray(
                                                                         "\xFF\xFE"
                                                                         "a\0\x3D\xD8",
                                                                         6)
                                                                  << QString::fromUtf8("a\xEF\xBF\xBD");
        // A pair split between the first MiB's piece and the next stays one character.
        QByteArray acrossPieces("\xFF\xFE", 2);
        while (acrossPieces.size() < (1 << 20) - 2) acrossPieces.append("a\0", 2);
        acrossPieces.append("\x3D\xD8\x00\xDE", 4);  // the pair's high half ends the first MiB
        QTest::newRow("utf-16 le mark, pair across pieces")
            << acrossPieces << QString(((1 << 20) - 4) / 2, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80");
        // Each language in the code page its files are written in: a Western page must not take
        // over text of a Baltic or Central European one whose own letters are sparse (š read as ð).
        const struct {
            const char* name;
            const char* codec;
            const char* text;
        } languages[] = {
            {"german", "windows-1252",
             "Die Stadt hat viele Stra\u00DFen und H\u00E4user. Im Sommer ist es sch\u00F6n. "},
            {"french", "windows-1252", "Le conseil a vot\u00E9 le budget pour la prochaine ann\u00E9e. "},
            {"spanish", "windows-1252",
             "El ayuntamiento aprob\u00F3 el presupuesto. La ciudad est\u00E1 tranquila. "},
            {"portuguese", "windows-1252",
             "A c\u00E2mara aprovou o or\u00E7amento. A cidade n\u00E3o \u00E9 grande. "},
            {"lithuanian", "windows-1257",
             "Lietuvos Respublika yra demokratin\u0117 valstyb\u0117. \u0160iandien gra\u017Ei diena. "},
            {"latvian", "windows-1257",
             "Latvijas Republika ir neatkar\u012Bga demokr\u0101tiska valsts. \u0160odien ir skaista "
             "diena. "},
            {"estonian", "windows-1257",
             "Eesti Vabariik on iseseisev riik. T\u00E4na on ilus p\u00E4ev ja \u0161okolaad on hea. "},
            {"polish", "ISO-8859-2",
             "Rada miasta przyj\u0119\u0142a bud\u017Cet na przysz\u0142y rok. Miasto jest ma\u0142e. "},
            {"polish, few accents", "ISO-8859-2",
             "Rada miasta przyjela budzet na przyszly rok. Prace zaczna sie w maju, a potem b\u0119d\u0105 "
             "wakacje. Wszystko dobrze. "},
            {"czech", "windows-1250",
             "M\u011Bstsk\u00E1 rada schv\u00E1lila rozpo\u010Det na p\u0159\u00ED\u0161t\u00ED rok. "},
        };
        for (const auto& language : languages) {
            const QString text = QString::fromUtf8(language.text).repeated(20);
            QStringEncoder encoder(language.codec);
            QTest::newRow(language.name) << QByteArray(encoder.encode(text)) << text;
        }
        QStringEncoder japanese("Shift_JIS");
        const QString haiku =
            QString::fromUtf8("古池や蛙飛び込む水の音、閑さや岩にしみ入る蝉の声。\n").repeated(20);
        QTest::newRow("shift_jis") << QByteArray(japanese.encode(haiku)) << haiku;
    }
    // The text of a file in UTF-8 is the decoded text's UTF-8.
    void decoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decoded(bytes), text);
        QTemporaryDir dir;
        writeFile(dir.filePath("t.txt"), bytes);
        // What the decoder does not read, a file of it is refused as unreadable.
        if (text == u"<none>") {
            QVERIFY(messageOf([&] {
                        readTextFileUtf8(dir.filePath("t.txt"), TextFallback::windows1252);
                    }).contains(QStringLiteral("Couldn't read t.txt")));
            return;
        }
        QCOMPARE(readTextFileUtf8(dir.filePath("t.txt"), TextFallback::windows1252), text.toUtf8());
    }

    // Bytes that nothing reads are refused or taken byte for byte, as the reader asks; a file is
    // read within its bound, and a pipe is refused without waiting for a writer.
    void readingTextFromOutside() {
        const QByteArray unread("\x81\x8D\x8F\x90\x9D\x80");
        QCOMPARE(decodeText(unread, TextFallback::refuse), std::nullopt);
        QCOMPARE(decodeText(unread, TextFallback::windows1252),
                 QString::fromLatin1(unread.chopped(1)) + QString::fromUtf8("€"));
        QCOMPARE(decodeText(unread, TextFallback::latin1), QString::fromLatin1(unread));

        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.txt");
        writeFile(notes, QByteArray("\xFF\xFE"
                                    "c\0a\0f\0\xE9\0",
                                    10));
        QCOMPARE(readTextFile(notes, TextFallback::refuse, 10), QString::fromUtf8("café"));
        QCOMPARE(messageOf([&] { readTextFile(notes, TextFallback::refuse, 9); }),
                 QStringLiteral("Zintu can't run this on these files. notes.txt is too large."));
        QTemporaryDir other;
        const QString odd = other.filePath("odd.txt");
        writeFile(odd, unread);
        QCOMPARE(messageOf([&] { readTextFile(odd, TextFallback::refuse); }),
                 QStringLiteral("Zintu can't run this on these files. Couldn't read odd.txt as text."));
        QCOMPARE(readTextFile(odd, TextFallback::latin1), QString::fromLatin1(unread));
        QCOMPARE(readTextFileUtf8(odd, TextFallback::latin1), QString::fromLatin1(unread).toUtf8());
        QCOMPARE(messageOf([&] { readTextFileUtf8(odd, TextFallback::refuse); }),
                 QStringLiteral("Zintu can't run this on these files. Couldn't read odd.txt as text."));
        const QString pipe = dir.filePath("pipe.txt");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QCOMPARE(messageOf([&] { readTextFile(pipe, TextFallback::latin1); }),
                 QStringLiteral("Couldn't read pipe.txt."));
    }

    // The streamed reading of a file gives the same text as the whole buffer, also when a
    // character straddles two pieces.
    void decodingStreamsAcrossPieces() {
        QTemporaryDir dir;
        QByteArray bytes(1 << 20, 'a');
        bytes.chop(1);
        bytes += QString::fromUtf8("€ and ü").toUtf8().repeated(1000);
        const QString path = dir.filePath("big.txt");
        writeFile(path, bytes);
        const auto encoding = detectFileEncoding(path);
        QVERIFY(encoding);
        QString text;
        forEachTextPiece(path, *encoding, [&](QStringView piece) { text += piece; });
        QCOMPARE(text, QString::fromUtf8(bytes));
    }

    void extensions() {
        QTemporaryDir dir;
        const auto inputs = [&](const QStringList& names) {
            QStringList paths;
            for (const QString& name : names) {
                writeFile(dir.filePath(name), "x");
                paths.append(dir.filePath(name));
            }
            return inputsFor(paths);
        };
        const auto& text = OperationType::of<LineEndingOperation>();
        QVERIFY(text.canRun(inputs({"notes.TXT", "a.Md", "c.YAML"})));
        QVERIFY(!text.canRun(inputs({"archive.txt.gz"})));
        QVERIFY(!text.canRun(inputs({"README"})));
        QVERIFY(!text.canRun(inputs({"notes.txt", "README"})));
        QVERIFY(!text.canRun({}));
        const auto& csv = OperationType::of<CSVConvertOperation>();
        QVERIFY(csv.canRun(inputs({"data.JSON", "data.json", "a.tsv", "b.csv"})));
        QVERIFY(!csv.canRun(inputs({"notes.txt"})));
        QVERIFY(!csv.canRun({}));
    }

    // The layout, the number forms and the string escapes, byte for byte.
    void jsonGoldenBytes() {
        const QString csv = QString::fromUtf8(
            "name,n,x,ok,empty\n"
            "\"a\tb\nc\u0001/é\",3,2.5,true,\n"
            "plain,0,1e+15,FALSE,NA\n");
        QCOMPARE(csvAsJSON(csv), QByteArray("[\n"
                                            "  {\n"
                                            "    \"name\": \"a\\tb\\nc\\u0001/\xC3\xA9\",\n"
                                            "    \"n\": 3,\n"
                                            "    \"x\": 2.5,\n"
                                            "    \"ok\": true,\n"
                                            "    \"empty\": null\n"
                                            "  },\n"
                                            "  {\n"
                                            "    \"name\": \"plain\",\n"
                                            "    \"n\": 0,\n"
                                            "    \"x\": 1e+15,\n"
                                            "    \"ok\": false,\n"
                                            "    \"empty\": null\n"
                                            "  }\n"
                                            "]\n"));
        QCOMPARE(csvAsJSON("a,b\n"), QByteArray("[\n]\n"));
        QCOMPARE(formatJSONNumber(3.0), QByteArray("3"));
        QCOMPARE(formatJSONNumber(0.1), QByteArray("0.1"));
        QCOMPARE(formatJSONNumber(-0.0), QByteArray("0"));
    }

    void delimitedReading_data() {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<bool>("infer");
        QTest::addColumn<QByteArray>("json");
        const auto one = [](const QByteArray& members) -> QByteArray {
            return "[\n  {\n" + members + "\n  }\n]\n";
        };
        QTest::newRow("no inference keeps text")
            << "a,b,c\n007,true,NA\n"
            << false << one("    \"a\": \"007\",\n    \"b\": \"true\",\n    \"c\": null");
        QTest::newRow("quoted header with comma") << "\"a,b\",c\n\"1\",2\n"
                                                  << false << one("    \"a,b\": \"1\",\n    \"c\": \"2\"");
        QTest::newRow("empty and repeated names") << ",x,x,\n1,2,3,4\n"
                                                  << false
                                                  << one("    \"Column 1\": \"1\",\n    \"x\": \"2\",\n"
                                                         "    \"x (2)\": \"3\",\n    \"Column 4\": \"4\"");
        QTest::newRow("0 and 1 are integers")
            << "f\n0\n1\n"
            << true << QByteArray("[\n  {\n    \"f\": 0\n  },\n  {\n    \"f\": 1\n  }\n]\n");
        QTest::newRow("beyond 2^53 stays text")
            << "big,small\n9007199254740993,1\n"
            << true << one("    \"big\": \"9007199254740993\",\n    \"small\": 1");
        QTest::newRow("a code with a leading zero makes its column text")
            << "zip,n\n12345,1\n08123,2\n"
            << true
            << QByteArray(
                   "[\n  {\n    \"zip\": \"12345\",\n    \"n\": 1\n  },\n"
                   "  {\n    \"zip\": \"08123\",\n    \"n\": 2\n  }\n]\n");
        QTest::newRow("mixed column is text")
            << "v\n12\nabc\n"
            << true << QByteArray("[\n  {\n    \"v\": \"12\"\n  },\n  {\n    \"v\": \"abc\"\n  }\n]\n");
        QTest::newRow("crlf, blank lines, short row")
            << "a,b\r\n\r\n\"x\"\"y\"\r\n"
            << true << one("    \"a\": \"x\\\"y\",\n    \"b\": null");
    }
    void delimitedReading() {
        QFETCH(QString, csv);
        QFETCH(bool, infer);
        QFETCH(QByteArray, json);
        QCOMPARE(csvAsJSON(csv, infer), json);
    }

    // A cell becomes a JSON number only when that number prints back as the cell was written, or
    // would but for zeros at the end of its fraction, which it keeps.
    void numbersPrintBack_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QByteArray>("value");
        const QList<std::pair<const char*, const char*>> cases{
            {"08123", "\"08123\""},
            {"007", "\"007\""},
            {"1e5", "\"1e5\""},
            {"1.50", "1.50"},
            {"1.0", "1.0"},
            {"-12.00", "-12.00"},
            {"0.10", "0.10"},
            {"01.50", "\"01.50\""},
            {"-0.00", "\"-0.00\""},
            {"1.50e2", "\"1.50e2\""},
            {"1.", "\"1.\""},
            {"123456789012345678.50", "\"123456789012345678.50\""},
            {".5", "\".5\""},
            {"+1", "\"+1\""},
            {"-0", "\"-0\""},
            {"12345678901234567890", "\"12345678901234567890\""},
            {"NaN", "\"NaN\""},
            {"Infinity", "\"Infinity\""},
            {"0", "0"},
            {"1", "1"},
            {"-3", "-3"},
            {"0.5", "0.5"},
            {"-2.25", "-2.25"},
            {"1e+15", "1e+15"},
            {"9007199254740992", "9007199254740992"},
            {"123456789012345", "123456789012345"},
            {"-98765.43210", "-98765.43210"},
            {"99999999999999.9", "99999999999999.9"},
            {"999999999999999.9", "999999999999999.9"},
            {"100.000000000000000000", "100.000000000000000000"},
            {"1.2.3", "\"1.2.3\""},
            {"1-2", "\"1-2\""},
        };
        for (const auto& [cell, value] : cases)
            QTest::newRow(cell) << QString::fromLatin1(cell) << QByteArray(value);
    }
    void numbersPrintBack() {
        QFETCH(QString, cell);
        QFETCH(QByteArray, value);
        QCOMPARE(csvAsJSON("v\n" + cell + "\n"), "[\n  {\n    \"v\": " + value + "\n  }\n]\n");
    }

    // A price column of decimals written with zeros at the end is a column of numbers, each as it
    // was written, as Python's reader sees them; beside a cell of text the column stays text.
    void pricesAreNumbers() {
        QTemporaryDir dir;
        const QString input = dir.filePath("prices.csv");
        writeFile(input, "item,price,code\ntea,1.50,A1\ncake,12.00,7.50\nbun,0.5,B2\n");
        CSVConvertConfig config;
        config.setTargetName("JSON");
        const OperationResult result = runOperation<CSVConvertOperation>({input}, &config);
        const QByteArray script =
            "import json, sys\n"
            "rows = json.load(open(sys.argv[1]), parse_float=lambda text: 'number ' + text)\n"
            "print(' '.join(str(row['price']) + '|' + str(row['code']) for row in rows))\n";
        QCOMPARE(
            mustRun("python3", {"-c", QString::fromLatin1(script), result.outputs.front().path()}).trimmed(),
            QByteArray("number 1.50|A1 number 12.00|7.50 number 0.5|B2"));
    }

    // Numbers of up to fifteen digits, a point anywhere among them, some with zeros at the end of
    // the fraction: each cell's value is what the standard reader reads of its text, and its text
    // is kept.
    void numbersReadAsTheStandardReaderDoes() {
        QRandomGenerator random(97);
        QString csv = QStringLiteral("v\n");
        QStringList cells;
        for (int i = 0; i < 5000; ++i) {
            const int digits = 1 + int(random.bounded(15));
            const int point = int(random.bounded(digits + 1));
            QString cell = random.bounded(2) ? QStringLiteral("-") : QString();
            cell += QChar(u'1' + random.bounded(9));
            for (int d = 1; d < digits; ++d) {
                if (d == point) cell += u'.';
                cell += QChar(u'0' + random.bounded(10));
            }
            if (random.bounded(8) == 0) cell += point > 0 && point < digits ? "00" : ".50";
            cells << cell;
            csv += cell + u'\n';
        }
        const Table table = readDelimitedText(csv, u',', true, "t.csv");
        QCOMPARE(table.rows.size(), size_t(cells.size()));
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const JSONValue& value = table.rows[size_t(i)].front();
            const QByteArray text = cells[i].toLatin1();
            double expected = 0;
            std::from_chars(text.constData(), text.constData() + text.size(), expected);
            QVERIFY2(
                value.kind == JSONValue::Kind::number && value.number == expected &&
                    (value.text.isEmpty() ? formatJSONNumber(value.number) : value.text.toLatin1()) == text,
                text.constData());
        }
    }

    // The way back and sideways keeps the digits too: an integer JSON number past what a double
    // holds, and a code that CSV → TSV with inference would once have read as a number.
    void numbersKeepTheirDigits() {
        const auto delimited = [](const Table& table, QChar delimiter) {
            QByteArray out;
            writeTable(table, *makeDelimitedTableWriter([&](QByteArrayView bytes) { out.append(bytes); },
                                                        delimiter));
            return out;
        };
        const Table json = readJSONTable(
            R"([{"big":12345678901234567890,"low":-9223372036854775807,"f":1.5,"i":42}])", "p.json");
        QCOMPARE(delimited(json, u','),
                 QByteArray("big,low,f,i\n12345678901234567890,-9223372036854775807,1.5,42\n"));
        QCOMPARE(tableAsJSON(json), QByteArray("[\n  {\n    \"big\": 12345678901234567890,\n"
                                               "    \"low\": -9223372036854775807,\n    \"f\": 1.5,\n"
                                               "    \"i\": 42\n  }\n]\n"));
        QCOMPARE(delimited(readDelimitedText(u"zip,price\n08123,1.50\n", u',', true, "t.csv"), u'\t'),
                 QByteArray("zip\tprice\n08123\t1.50\n"));
    }

    // A JSON number is written as it was read, whichever way the table goes: digits past a
    // double's, an exponent past its range and the notation it was written in. Checked by a reader
    // that keeps every number's text.
    void jsonNumbersKeepTheirText_data() {
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993");
        QTest::newRow("a 30-digit id") << QByteArray("123456789012345678901234567890");
        QTest::newRow("past a double's range") << QByteArray("1e400");
        QTest::newRow("a 1,000-digit decimal") << QByteArray(999, '7') + ".5";
        QTest::newRow("a price") << QByteArray("1.50");
        QTest::newRow("minus zero") << QByteArray("-0");
        QTest::newRow("an exponent") << QByteArray("2.5E-3");
    }
    void jsonNumbersKeepTheirText() {
        QFETCH(QByteArray, number);
        QTemporaryDir dir;
        const QString input = dir.filePath("n.json");
        writeFile(input, "[{\"n\": " + number + ", \"list\": [" + number + ", {\"k\": " + number + "}]}]");
        // Each value as its text, read back by Python with every number kept as the text it has.
        const QByteArray script =
            "import csv, json, sys\n"
            "keep = dict(parse_float=str, parse_int=str, parse_constant=str)\n"
            "if sys.argv[1].endswith('.json'):\n"
            "    row = json.load(open(sys.argv[1]), **keep)[0]\n"
            "else:\n"
            "    row = next(csv.DictReader(open(sys.argv[1], newline='')))\n"
            "print(row['n'])\n"
            "print(json.dumps(json.loads(row['list'], **keep)))\n";
        for (const char* target : {"JSON", "CSV"}) {
            CSVConvertConfig config;
            config.setTargetName(target);
            const OperationResult result = runOperation<CSVConvertOperation>({input}, &config);
            QCOMPARE(result.failures.size(), 0);
            const QList<QByteArray> read =
                mustRun("python3", {"-c", QString::fromLatin1(script), result.outputs.front().path()})
                    .trimmed()
                    .split('\n');
            QCOMPARE(read.value(0), number);
            QCOMPARE(read.value(1), "[\"" + number + "\", {\"k\": \"" + number + "\"}]");
        }
    }

    // Both passes over a file read the one file opened at the start: another put in its place by
    // rename between them, as editors and sync clients save, changes nothing.
    void tableReadFromTheFileItOpened() {
        QTemporaryDir dir;
        const QString replacement = dir.filePath("new");
        writeFile(replacement, "[{\"b\": 9}]");
        const auto replace = [&](const QString& path) {
            QVERIFY(::rename(QFile::encodeName(replacement).constData(),
                             QFile::encodeName(path).constData()) == 0);
        };
        const QString json = dir.filePath("t.json");
        writeFile(json, "[{\"a\": 1}, {\"a\": 2}]");
        const JSONTableFile file(json, "t.json");
        replace(json);
        TableCollector rows;
        file.read(rows);
        QCOMPARE(tableAsJSON(rows.table),
                 QByteArray("[\n  {\n    \"a\": 1\n  },\n  {\n    \"a\": 2\n  }\n]\n"));

        writeFile(replacement, "b\n9\n");
        const QString csv = dir.filePath("t.csv");
        writeFile(csv, "a\n1\n2\n");
        const DelimitedFile delimited(csv, u',');
        replace(csv);
        QStringList records;
        delimited.read([&](QStringList& fields) {
            records += fields.join(u',');
            return true;
        });
        QCOMPARE(records, QStringList({"a", "1", "2"}));
    }

    void tableErrors_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("Zintu can't run this on these files. ");
        QTest::newRow("only line breaks") << QByteArray("\n\r\n\n") << "t.csv" << refused + "t.csv is empty.";
        QTest::newRow("open quote") << QByteArray("a\n\"x\n") << "t.csv"
                                    << refused +
                                           QString::fromUtf8(
                                               "Couldn't read t.csv as a table — check it is well-formed.");
        QTest::newRow("row too wide")
            << QByteArray("a\n1,2\n") << "t.csv"
            << refused + QString::fromUtf8("Couldn't read t.csv as a table — check it is well-formed.");
        QTest::newRow("top-level object")
            << QByteArray("{\"a\":1}") << "p.json" << refused + "Expected a JSON array of objects in p.json.";
        QTest::newRow("array of numbers") << QByteArray("[{\"a\":1},2]") << "p.json"
                                          << refused + "Every item in p.json must be a flat JSON object.";
        QTest::newRow("truncated") << QByteArray("[{\"a\":") << "p.json"
                                   << refused + "p.json is not valid JSON.";
        // A lone scalar is valid JSON, only no table; text that merely starts like one is not JSON.
        for (const char* scalar : {"42", "\"x\"", " null ", "true"})
            QTest::addRow("scalar %s", scalar)
                << QByteArray(scalar) << "p.json" << refused + "p.json holds no table.";
        for (const char* broken : {"4 2", "nul", "\"x", "true,"})
            QTest::addRow("broken %s", broken)
                << QByteArray(broken) << "p.json" << refused + "p.json is not valid JSON.";
        // A cell is a field: a list whose compact text passes the bound any reader of text keeps is
        // refused as it is built.
        QTest::newRow("a nested value past the bound")
            << "[{\"a\": [\"" + QByteArray(4 << 20, 'x') + "\", \"" + QByteArray(4 << 20, 'y') + "\"]}]"
            << "p.json"
            << refused + "p.json has a value longer than 8,388,608 characters, more than can be read.";
        QTest::newRow("a million levels")
            << (QByteArray(1000000, '[') + QByteArray(1000000, ']')) << "people.json"
            << refused + "people.json is nested more than 512 levels deep.";
    }
    void tableErrors() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QCOMPARE(messageOf([&] {
                     if (name.endsWith(".json"))
                         readJSONTable(bytes, name);
                     else
                         readDelimitedText(*decodeText(bytes, TextFallback::windows1252), u',', true, name);
                 }),
                 message);
    }

    void jsonColumns() {
        const Table table = readJSONTable(
            R"([{"b":1,"a":{"z":[1,2],"y":"/"}},{"c":"","a":null,"caf\u00e9":true,"n":[]}])", "p.json");
        QCOMPARE(table.columns, QStringList({"b", "a", "c", QString::fromUtf8("café"), "n"}));
        QCOMPARE(tableAsJSON(table), QByteArray("[\n"
                                                "  {\n"
                                                "    \"b\": 1,\n"
                                                "    \"a\": \"{\\\"y\\\":\\\"/\\\",\\\"z\\\":[1,2]}\",\n"
                                                "    \"c\": null,\n"
                                                "    \"caf\xC3\xA9\": null,\n"
                                                "    \"n\": null\n"
                                                "  },\n"
                                                "  {\n"
                                                "    \"b\": null,\n"
                                                "    \"a\": null,\n"
                                                "    \"c\": null,\n"
                                                "    \"caf\xC3\xA9\": true,\n"
                                                "    \"n\": \"[]\"\n"
                                                "  }\n"
                                                "]\n"));
        QVERIFY(readJSONTable("[]", "p.json").columns.isEmpty());
        QVERIFY(readJSONTable("[{}]", "p.json").columns.isEmpty());
    }

    // A JSON file is read a piece at a time in its own encoding: UTF-16 whose first piece ends
    // between the two halves of a character, and UTF-8 with a mark, give what plain UTF-8 gives.
    void jsonFilesReadInPieces() {
        QTemporaryDir dir;
        QString emoji;
        for (int i = 0; i < 400000; ++i) emoji += QStringLiteral("\U0001F600");
        // Eight units before the first pair, so that pairs start at even units and the first
        // MiB (its mark and 524,287 units) ends on the first half of one.
        const QString text = "[{\"k\": \"" + emoji + "\"}]";
        QStringEncoder utf16(QStringEncoder::Utf16LE);
        const QByteArray wide = "\xFF\xFE" + QByteArray(utf16.encode(text));
        QVERIFY(text.at((1 << 19) - 2).isHighSurrogate());
        writeFile(dir.filePath("plain.json"), text.toUtf8());
        writeFile(dir.filePath("marked.json"), "\xEF\xBB\xBF" + text.toUtf8());
        writeFile(dir.filePath("wide.json"), wide);
        CSVConvertConfig toCSV;
        toCSV.setTargetName("CSV");
        const OperationResult result = runOperation<CSVConvertOperation>(
            {dir.filePath("plain.json"), dir.filePath("marked.json"), dir.filePath("wide.json")}, &toCSV);
        QCOMPARE(result.failures.size(), 0);
        for (const char* stem : {"plain", "marked", "wide"})
            QCOMPARE(readBytes(dir.filePath(stem + QStringLiteral(" (converted).csv"))),
                     "k\n" + emoji.toUtf8() + '\n');
    }

    // A nested value whose compact text is as long as the bound is a cell; one a character longer
    // is refused.
    void nestedValuesUpToTheBound() {
        const QByteArray atBound = "[{\"a\": [\"" + QByteArray(kTextLengthBound - 4, 'x') + "\"]}]";
        QCOMPARE(readJSONTable(atBound, "p.json").rows.front().front().text.size(), kTextLengthBound);
        const QByteArray past = "[{\"a\": {\"b\": \"" + QByteArray(kTextLengthBound - 7, 'x') + "\"}}]";
        QCOMPARE(
            messageOf([&] { readJSONTable(past, "p.json"); }),
            "Zintu can't run this on these files. p.json has a value longer than 8,388,608 characters, more "
            "than can be read.");
    }

    // A header of 70,000 names, more than the reader once took, is read whole.
    void wideHeaders() {
        QString csv;
        for (int i = 0; i < 70000; ++i) csv += (i ? ",c" : "c") + QString::number(i);
        csv += "\n" + QString(69999, u',') + "1\n";
        const Table table = readDelimitedText(csv, u',', true, "t.csv");
        QCOMPARE(table.columns.size(), 70000);
        QCOMPARE(table.columns.back(), "c69999");
        QCOMPARE(table.rows.size(), size_t(1));
        QCOMPARE(table.rows.front().back().number, 1.0);
    }

    // 10,000 rows with quoted commas, quotes and line breaks read as Miller reads them.
    void csvToJSONMatchesMiller() {
        QTemporaryDir dir;
        QRandomGenerator random(7);
        QByteArray csv = "id,name,price,note\n";
        for (int i = 0; i < 10000; ++i) {
            const int kind = i % 4;
            const QByteArray name = kind == 0   ? QByteArray("\"Smith, John\"")
                                    : kind == 1 ? QByteArray("\"two\nlines\"")
                                    : kind == 2
                                        ? QByteArray("\"say \"\"hi\"\"\"")
                                        : QByteArray("plain" + QByteArray::number(random.bounded(1000)));
            csv += QByteArray::number(i + 1) + ',' + name + ',' +
                   QByteArray::number((random.bounded(10000) * 10 + 5) / 100.0, 'f', 2) + ",note " +
                   QByteArray::number(random.bounded(50)) + '\n';
        }
        const QString input = dir.filePath("people.csv");
        writeFile(input, csv);
        const OperationResult result = runOperation<CSVConvertOperation>({input});
        QCOMPARE(result.failures.size(), 0);
        const QString ours = dir.filePath("people (converted).json");
        QCOMPARE(result.outputs.front().url.toLocalFile(), ours);
        const QString theirs = dir.filePath("mlr.json");
        writeFile(theirs, mustRun(QStringLiteral("mlr"), {QStringLiteral("--icsv"), QStringLiteral("--ojson"),
                                                          QStringLiteral("cat"), input}));
        QCOMPARE(jqSorted(ours), jqSorted(theirs));
    }

    // CSV → JSON → CSV returns the input; TSV ↔ CSV keeps every cell's text.
    void roundTrips() {
        QTemporaryDir dir;
        const QByteArray csv =
            "name,count,flag\n\"Smith, J\",12,true\n\"line\nbreak\",-3.5,false\n\"q\"\"uote\",,true\n";
        const QString input = dir.filePath("t.csv");
        writeFile(input, csv);
        CSVConvertConfig toJSON;
        runOperation<CSVConvertOperation>({input}, &toJSON);
        CSVConvertConfig toCSV;
        toCSV.setTargetName("CSV");
        const OperationResult back =
            runOperation<CSVConvertOperation>({dir.filePath("t (converted).json")}, &toCSV);
        QCOMPARE(readBytes(back.outputs.front().url.toLocalFile()), csv);

        const QString tsv = dir.filePath("s.tsv");
        writeFile(tsv, "a\tb\n007\tx,y\nNA\t\"q\"\n");
        CSVConvertConfig plain;
        plain.setTargetName("CSV");
        plain.setInferTypes(false);
        OperationContext context;
        const OperationResult converted = runOperation<CSVConvertOperation>({tsv}, &plain, context);
        QCOMPARE(readBytes(converted.outputs.front().url.toLocalFile()),
                 QByteArray("a,b\n007,\"x,y\"\n,q\n"));
    }

    // Every byte of a converted table counts against the budget of its file, whichever way it goes.
    void tablesKeepToTheBudget_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("target");
        const QByteArray csv = "name,count\n\"Smith, J\",12\nLee,\n";
        QTest::newRow("CSV to JSON") << "t.csv" << csv << "JSON";
        QTest::newRow("CSV to TSV") << "t.csv" << csv << "TSV";
        QTest::newRow("JSON to CSV") << "t.json" << QByteArray(R"([{"a":1},{"b":"x,y"}])") << "CSV";
    }
    void tablesKeepToTheBudget() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, target);
        QTemporaryDir dir;
        writeFile(dir.filePath(name), bytes);
        CSVConvertConfig config;
        config.setTargetName(target);
        expectOutputBudgetHeld<CSVConvertOperation>(dir.filePath(name), &config);
    }

    // A header written out again for every row makes a small file ask for far more than a thousand
    // times its size: refused at its budget, with nothing left.
    void repeatedHeaderRefused() {
        QTemporaryDir dir;
        const QString input = dir.filePath("wide.csv");
        QByteArray csv = QByteArray(10000, 'k') + '\n';
        for (int row = 0; row < 2000; ++row) csv += "1\n";
        writeFile(input, csv);
        const QByteArray allowance = qgetenv("ZINTU_EXPANSION_ALLOWANCE");
        qputenv("ZINTU_EXPANSION_ALLOWANCE", "0");
        const auto restore = qScopeGuard([&] { qputenv("ZINTU_EXPANSION_ALLOWANCE", allowance); });
        CSVConvertConfig config;
        try {
            runOperation<CSVConvertOperation>({input}, &config);
            QFAIL("the table was written past its budget");
        } catch (const OperationError& error) {
            QCOMPARE(
                error.userMessage(),
                QStringLiteral(
                    "Zintu can't run this on these files. wide.csv expands too much to convert safely."));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"wide.csv"});
    }

    void namingStatusAndFailures() {
        QTemporaryDir dir;
        const QString input = dir.filePath("people.csv");
        writeFile(input, "a\n1\n");
        const QString empty = dir.filePath("empty.json");
        writeFile(empty, "[]");
        OperationContext context(2);
        CSVConvertConfig config;
        const OperationResult first = runOperation<CSVConvertOperation>({input, empty}, &config, context);
        QCOMPARE(first.outputs.size(), 1);
        QCOMPARE(first.failures.size(), 1);
        QCOMPARE(first.failures.front().message,
                 QStringLiteral("Zintu can't run this on these files. No columns found in empty.json."));
        QCOMPARE(context.status(), QString::fromUtf8("Converted people.csv → JSON"));
        const OperationResult second = runOperation<CSVConvertOperation>({input});
        QCOMPARE(QFileInfo(second.outputs.front().url.toLocalFile()).fileName(),
                 QStringLiteral("people (converted) (1).json"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    }
    void xmlWalker() {
        QStringList events;
        XMLWalker walker;
        walker.onStart = [&](const QString& name, const QMap<QString, QString>& attributes) {
            QStringList pairs;
            for (auto it = attributes.begin(); it != attributes.end(); ++it)
                pairs.append(it.key() + '=' + it.value());
            events.append("start " + name + ' ' + pairs.join(','));
        };
        walker.onEnd = [&](const QString& name) { events.append("end " + name); };
        QString text;
        walker.onText = [&](const QString& piece) { text += piece; };
        QVERIFY(
            walker.parse("<w:document xmlns:w=\"urn:w\"><w:t xml:space=\"preserve\" r:id=\"a&amp;b\">"
                         "Tom &amp; Jerry &#233;<![CDATA[<raw> & ]]></w:t></w:document>"));
        QCOMPARE(events, QStringList({"start w:document xmlns:w=urn:w",
                                      "start w:t r:id=a&b,xml:space=preserve", "end w:t", "end w:document"}));
        QCOMPARE(text, QString::fromUtf8("Tom & Jerry é<raw> & "));

        // Only onStart set: the rest is dropped. A break inside an element keeps what came before.
        XMLWalker starts;
        QStringList seen;
        starts.onStart = [&](const QString& name, const QMap<QString, QString>&) { seen.append(name); };
        QVERIFY(!starts.parse("<a><b>text</b><c>"));
        QCOMPARE(seen, QStringList({"a", "b", "c"}));

        // A DOCTYPE is refused before any entity can grow.
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"haha\">";
        for (char c = 'b'; c <= 'k'; ++c)
            laughs += QByteArray("<!ENTITY ") + c + " \"" +
                      QByteArray(QByteArray("&") + char(c - 1) + ";").repeated(10) + "\">";
        laughs += "]><r>&k;</r>";
        XMLWalker bomb;
        qsizetype received = 0;
        bomb.onText = [&](const QString& piece) { received += piece.size(); };
        QVERIFY(!bomb.parse(laughs));
        QCOMPARE(received, 0);
        QVERIFY(!XMLWalker().parse("<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>"));
    }

    void textToPDF() {
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.txt");
        writeFile(notes, "One line of text.\n");
        OperationContext context;
        const OperationResult one = runOperation<TextToPDFOperation>({notes}, nullptr, context);
        const QString pdf = one.outputs.front().path();
        QCOMPARE(QFileInfo(pdf).fileName(), "notes (pdf).pdf");
        QCOMPARE(context.status(), "Rendered notes.txt");
        const QString info = QString::fromUtf8(mustRun("pdfinfo", {pdf}));
        QVERIFY(info.contains(QRegularExpression("Pages:\\s+1\\n")));
        QVERIFY(info.contains("612 x 792 pts"));

        // Many pages, each starting where the last ended: every line is there once, in order.
        QByteArray lines;
        for (int i = 1; i <= 5000; ++i) lines += "Line number " + QByteArray::number(i) + "\n";
        const QString longText = dir.filePath("long.txt");
        writeFile(longText, lines);
        const QString longPDF = runOperation<TextToPDFOperation>({longText}).outputs.front().path();
        mustRun("qpdf", {"--check", longPDF});
        const QString text = QString::fromUtf8(mustRun("pdftotext", {longPDF, "-"}));
        QVERIFY(text.contains("Line number 5000"));
        QCOMPARE(text.count(QRegularExpression("Line number \\d+")), 5000);
        QVERIFY(text.indexOf("Line number 4999\n") < text.indexOf("Line number 5000"));

        const QString markdown = dir.filePath("styled.md");
        writeFile(markdown,
                  "# Heading\n\nSome **bold** and *italic* and `code` here.\n\n- first\n- second\n");
        const QString styled = runOperation<TextToPDFOperation>({markdown}).outputs.front().path();
        const QString fonts = QString::fromUtf8(mustRun("pdffonts", {styled}));
        for (const char* face :
             {"LiberationSans ", "LiberationSans-Bold", "LiberationSans-Italic", "LiberationMono"})
            QVERIFY2(fonts.contains(face), qPrintable(fonts));
        QVERIFY2(!fonts.contains(QRegularExpression(" no +(yes|no) +(yes|no) ")), qPrintable(fonts));
        const QString markdownText = QString::fromUtf8(mustRun("pdftotext", {styled, "-"}));
        QVERIFY(markdownText.contains("Heading"));
        QVERIFY(markdownText.contains(QString::fromUtf8("• first")));
        QVERIFY(markdownText.contains("Some bold and italic and code here."));

        const QString rtf = dir.filePath("letter.rtf");
        writeFile(
            rtf,
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;\\red255\\green0\\blue0;}"
            "\\f0\\fs24 Price: \\u8364?5 caf\\'e9 {\\b bold}\\par {\\*\\generator hidden}\\cf1 red}");
        const QString rtfText = QString::fromUtf8(
            mustRun("pdftotext", {runOperation<TextToPDFOperation>({rtf}).outputs.front().path(), "-"}));
        QVERIFY2(rtfText.contains(QString::fromUtf8("Price: €5 café bold")), qPrintable(rtfText));
        QVERIFY(rtfText.contains("red") && !rtfText.contains("hidden"));
        const QString notRTF = dir.filePath("plain.rtf");
        writeFile(notRTF, "just {text} \\here");
        QVERIFY(QString::fromUtf8(
                    mustRun("pdftotext",
                            {runOperation<TextToPDFOperation>({notRTF}).outputs.front().path(), "-"}))
                    .contains("just {text} \\here"));

        // A font whose lines are spaced far wider than its size: at 400 points one line outgrows
        // the page, and goes on over the next one instead of failing the file.
        if (QFontDatabase::families().contains(u"cmex10"_qs)) {
            const QString tall = dir.filePath("tall.rtf");
            writeFile(tall, "{\\rtf1\\ansi{\\fonttbl{\\f1 cmex10;}}\\f1\\fs800 A}");
            const QString tallPDF = runOperation<TextToPDFOperation>({tall}).outputs.front().path();
            mustRun("qpdf", {"--check", tallPDF});
            QVERIFY(QString::fromUtf8(mustRun("pdftotext", {tallPDF, "-"})).contains(u'A'));
        }

        const QString empty = dir.filePath("empty.md");
        writeFile(empty, "");
        QCOMPARE(messageOf([&] { runOperation<TextToPDFOperation>({empty}); }),
                 "Zintu can't run this on these files. The file is empty.");
        // Spaces, or characters that draw nothing (a zero-width space, a joiner, a direction
        // mark), are text all the same: one page.
        for (const char* invisible : {"    ", "\u200B", "\u200D\u200E \u2060"}) {
            const QString file = dir.filePath("invisible.txt");
            writeFile(file, invisible);
            const QString pdf = runOperation<TextToPDFOperation>({file}).outputs.front().path();
            mustRun("qpdf", {"--check", pdf});
            QVERIFY(
                QString::fromUtf8(mustRun("pdfinfo", {pdf})).contains(QRegularExpression("Pages:\\s+1\\n")));
        }
    }

    // Every script keeps every character in the PDF's text, in order: shaped clusters (conjuncts,
    // stacks, vowel signs set before their consonant) and characters beyond the first 65,536. A
    // character that no installed font has fails the file, naming it, with nothing written.
    void textToPDFEveryScript() {
        QTemporaryDir dir;
        const QStringList lines = {QString::fromUtf8("Thai ภาษาไทย เมืองไทย"),
                                   QString::fromUtf8("Ethiopic ሰላም ለዓለም"),
                                   QString::fromUtf8("Devanagari नमस्ते दुनिया कि"),
                                   QString::fromUtf8("Bengali বাংলা ভাষা কি"),
                                   QString::fromUtf8("Tamil வணக்கம் உலகம் தெரு"),
                                   QString::fromUtf8("Khmer សួស្តី ពិភពលោក"),
                                   QString::fromUtf8("Tibetan བཀྲ་ཤིས་བདེ་ལེགས།"),
                                   QString::fromUtf8("Gothic 𐌷𐌰𐌹𐌻𐍃"),
                                   QString::fromUtf8("Mongolian ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ"),
                                   QString::fromUtf8("Emoji 👍🏽 and 👨‍👩‍👧 ok"),
                                   QString::fromUtf8("Name 𠮷野家")};
        const QString scripts = dir.filePath("scripts.txt");
        writeFile(scripts, lines.join(u'\n').toUtf8());
        const QString pdf = runOperation<TextToPDFOperation>({scripts}).outputs.front().path();
        mustRun("qpdf", {"--check", pdf});
        QStringList read = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"})).split(u'\n');
        read.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
        QCOMPARE(read, lines);

        const QString gap = dir.filePath("gap.txt");
        writeFile(gap, QString::fromUtf8("Before \u0378 after").toUtf8());
        QCOMPARE(messageOf([&] { runOperation<TextToPDFOperation>({gap}); }),
                 QString::fromUtf8("Zintu can't run this on these files. No installed font has the character "
                                   "“\u0378” (U+0378), so it can't be put in the PDF."));
        QVERIFY(!QFileInfo::exists(dir.filePath("gap (pdf).pdf")));
    }

    // Right-to-left letters come back as they were written, whatever forms their glyphs take:
    // Arabic and Persian letters, not the presentation forms a search does not find, and pointed
    // Hebrew with every letter and point. (Readers put the letters of a ligature, or a letter and
    // its points, in an order of their own.)
    void textToPDFRightToLeftLetters() {
        QTemporaryDir dir;
        const QString arabic = QString::fromUtf8("مرحبا بالعالم");
        const QString persian = QString::fromUtf8("خوش آمدید به دنیای ما");
        const QString hebrew = QString::fromUtf8("בְּרֵאשִׁית בָּרָא אֱלֹהִים");
        const QString file = dir.filePath("rtl.txt");
        writeFile(file, QStringList{arabic, persian, hebrew}.join(u'\n').toUtf8());
        const QString pdf = runOperation<TextToPDFOperation>({file}).outputs.front().path();
        mustRun("qpdf", {"--check", pdf});
        QString read = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"}));
        // The direction marks pdftotext puts around right-to-left text.
        read.remove(QRegularExpression(QString::fromUtf8("[\u202A-\u202E]")));
        for (const QString& words : {arabic, persian}) QVERIFY2(read.contains(words), qPrintable(read));
        QVERIFY2(!read.contains(QRegularExpression(QString::fromUtf8("[\uFB50-\uFDFF\uFE70-\uFEFF]"))),
                 qPrintable(read));
        const auto letters = [](QString text) {
            text.remove(QRegularExpression("\\s"));
            std::sort(text.begin(), text.end());
            return text;
        };
        const QString lastLine = read.trimmed().split(u'\n').last();
        QCOMPARE(letters(lastLine), letters(hebrew));
    }

    // What each page's right-to-left letters stand for is marked on that page, however many pages
    // before it had nothing to mark.
    void textToPDFMarksOnLaterPages() {
        QTemporaryDir dir;
        QStringList lines;
        for (int page = 0; page < 6; ++page) {
            for (int i = 0; i < 60; ++i) lines.append(QStringLiteral("Latin line %1 of page filler").arg(i));
            if (page % 2) lines.append(QString::fromUtf8("مرحبا بالعالم ") + QString::number(page));
        }
        const QString file = dir.filePath("pages.txt");
        writeFile(file, lines.join(u'\n').toUtf8());
        const QString pdf = runOperation<TextToPDFOperation>({file}).outputs.front().path();
        QString read = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"}));
        read.remove(QRegularExpression(QString::fromUtf8("[\u202A-\u202E]")));
        QCOMPARE(read.count(QString::fromUtf8("مرحبا بالعالم")), 3);
        QVERIFY(!read.contains(QRegularExpression(QString::fromUtf8("[\uFB50-\uFDFF\uFE70-\uFEFF]"))));
    }

    // An emoji is drawn in colour, and a Chinese character beyond the first 65,536 in a face that
    // has it: on the page, not a blank or a box.
    void textToPDFDrawsEmojiAndRareHan() {
        QTemporaryDir dir;
        const QString emoji = dir.filePath("emoji.txt");
        writeFile(emoji, QString::fromUtf8("👍🏽").toUtf8());
        const QString han = dir.filePath("han.txt");
        writeFile(han, QString::fromUtf8("𠮷").toUtf8());
        const PageInk emojiInk = pageInk(runOperation<TextToPDFOperation>({emoji}).outputs.front().path());
        QVERIFY2(emojiInk.coloured > 100, qPrintable(QString::number(emojiInk.coloured)));
        const PageInk hanInk = pageInk(runOperation<TextToPDFOperation>({han}).outputs.front().path());
        QVERIFY2(hanInk.dark > 50 && hanInk.coloured == 0, qPrintable(QString::number(hanInk.dark)));
    }

    // Each emoji is drawn within the advance its line gives it, over none of the letters beside it,
    // and the text says it there: whole, with no gap read into it ("😀 thumbs"). The same again
    // for a second file, as a long-lived program converts one after another: once the writer had
    // embedded the emoji face, later lines gave each emoji a quarter of its room.
    void textToPDFEmojiWithinTheirAdvance_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("before letters") << QString::fromUtf8("😀thumbs");
        QTest::newRow("between words") << QString::fromUtf8("Smile 😀 thumbs 👍 end.");
        QTest::newRow("joined sequence") << QString::fromUtf8("family 👨‍👩‍👧flag");
        QTest::newRow("skin tone alone") << QString::fromUtf8("👍🏽");
        QTest::newRow("bold heading") << QString::fromUtf8("# Trip 📸 notes");
    }
    void textToPDFEmojiWithinTheirAdvance() {
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString file = dir.filePath(line.startsWith(u'#') ? "emoji.md" : "emoji.txt");
        writeFile(file, line.toUtf8());
        for (int time = 1; time <= 2; ++time) {
            const QString pdf = runOperation<TextToPDFOperation>({file}).outputs.front().path();
            const QStringList faults = emojiPictureFaults(pdf);
            QVERIFY2(faults.isEmpty(), qPrintable(QString::number(time) + ": " + faults.join("; ")));
            QCOMPARE(QString::fromUtf8(mustRun("pdftotext", {pdf, "-"})).trimmed(),
                     QString(line).remove("# "));
        }
    }

    // Words with a zero-width non-joiner come back whole, in order, the joiner in its place: it is
    // no glyph of its own over the letter before it, which parted the line in four.
    void textToPDFPersianNonJoiners() {
        QTemporaryDir dir;
        const QString sentence =
            QString::fromUtf8("می‌خواهم کتاب‌ها را به خانه‌ام ببرم.");
        const QString file = dir.filePath("persian.txt");
        writeFile(file, sentence.toUtf8());
        const QString pdf = runOperation<TextToPDFOperation>({file}).outputs.front().path();
        QString read = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"}));
        // The direction marks pdftotext puts around right-to-left text.
        read.remove(QRegularExpression(QString::fromUtf8("[\u202A-\u202E]")));
        QCOMPARE(read.trimmed(), sentence);
    }

    // The read-back of a printed page looks at what the page shows: an emoji whose picture is not
    // on it is blank there, though its text is.
    void blankEmojiFound() {
        QTemporaryDir dir;
        const QString file = dir.filePath("emoji.txt");
        writeFile(file, QString::fromUtf8("Smile 😀 thumbs").toUtf8());
        const QString pdf = runOperation<TextToPDFOperation>({file}).outputs.front().path();
        QCOMPARE(pdf::blankEmoji(pdf), QString());
        // The same page without its pictures.
        const QString open = dir.filePath("open.pdf");
        mustRun("qpdf", {"--qdf", "--object-streams=disable", pdf, open});
        QByteArray content = readBytes(open);
        // Each "/ImN Do" blanked, the file's lengths kept.
        for (qsizetype at = content.indexOf("/Im"); at >= 0; at = content.indexOf("/Im", at + 1)) {
            const qsizetype draw = content.indexOf(" Do", at);
            if (draw > at && draw - at < 12)
                for (qsizetype k = at; k < draw + 3; ++k) content[k] = ' ';
        }
        const QString without = dir.filePath("without.pdf");
        writeFile(without, content);
        QVERIFY(QString::fromUtf8(mustRun("pdftotext", {without, "-"})).contains(QString::fromUtf8("😀")));
        QCOMPARE(pdf::blankEmoji(without), QString::fromUtf8("😀"));
    }

    // A file of one endless line is laid out piece by piece: the program's peak stays near what it
    // holds for one short line, and the PDF holds every character of the input, in order.
    void textToPDFOneLongLine_data() {
        QTest::addColumn<QByteArray>("line");
        QByteArray words;
        for (int i = 0; words.size() < 3'000'000; ++i) words += "w" + QByteArray::number(i) + ' ';
        QTest::newRow("words") << words;
        QByteArray word;
        for (int i = 0; word.size() < 1'500'000; ++i)
            word += QByteArray::number(i % 1000).rightJustified(3, '0');
        QTest::newRow("no space at all") << word;
    }
    void textToPDFOneLongLine() {
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        const QString small = dir.filePath("small.txt");
        const QString big = dir.filePath("big.txt");
        writeFile(small, "w0 w1 w2");
        writeFile(big, line);
        const auto run = [&](const QString& file) {
            const MeasuredRun measured =
                runMeasured(zintuBinary(), {"run", "text.to-pdf", file}, 10 * kEventually);
            if (measured.exitCode != 0 || measured.peakKiB <= 0)
                throw std::runtime_error(measured.err.toStdString());
            return measured.peakKiB;
        };
        const qint64 baseline = run(small);
        const qint64 peak = run(big);
        QVERIFY2(peak - baseline < memoryGrowthAllowance(64 * 1024),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(peak).arg(baseline)));
        const QString pdf = dir.filePath("big (pdf).pdf");
        mustRun("qpdf", {"--check", pdf});
        QByteArray text = mustRun("pdftotext", {pdf, "-"}, {}, 10 * kEventually);
        text.removeIf([](char c) { return QChar::isSpace(c); });
        QByteArray expected = line;
        expected.removeIf([](char c) { return QChar::isSpace(c); });
        QVERIFY2(text == expected,
                 qPrintable(QStringLiteral("%1 of %2 characters").arg(text.size()).arg(expected.size())));
    }

    // A long text is laid out as the pages ask for it: the program's peak for a megabyte or two
    // stays near its peak for a quarter of one, and every line, paragraph and fence comes out
    // once, in order.
    // Markdown is parsed a stretch of blocks at a time, never cut inside a fence: the emphasis
    // marks inside each fence stay as written.
    void textToPDFKeepsToThePage_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("kib");
        QTest::newRow("plain text") << "txt" << 2048;
        QTest::newRow("markdown") << "md" << 1024;
    }
    void textToPDFKeepsToThePage() {
        QFETCH(QString, extension);
        QFETCH(int, kib);
        QTemporaryDir dir;
        const bool markdown = extension == u"md";
        const QByteArray words = " with words enough to fill most of a line on a Letter page";
        const auto text = [&](int size) {
            QByteArray out;
            for (int i = 0; out.size() < size << 10; ++i) {
                const QByteArray n = QByteArray::number(i);
                if (!markdown)
                    out += "Line " + n + words + ".\n";
                else if (i % 50 == 49)
                    out += "```\n**kept " + n + "**\n\n**still " + n + "**\n```\n\n";
                else
                    out += "Paragraph " + n + words + ", **bold**" + words + " and *em*" + words + ".\n\n";
            }
            return out;
        };
        const QString small = dir.filePath("small." + extension), big = dir.filePath("big." + extension);
        writeFile(small, text(256));
        const QByteArray bigText = text(kib);
        writeFile(big, bigText);
        const auto peakKiB = [&](const QString& file) {
            const MeasuredRun run =
                runMeasured(zintuBinary(), {"run", "text.to-pdf", file}, 10 * kEventually);
            if (run.exitCode != 0 || run.peakKiB <= 0) throw std::runtime_error(run.err.toStdString());
            return run.peakKiB;
        };
        const qint64 baseline = peakKiB(small), peak = peakKiB(big);
        QVERIFY2(peak - baseline < memoryGrowthAllowance(4 * 1024),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(peak).arg(baseline)));
        const QString pdf = dir.filePath("big (pdf).pdf");
        // Compared without white space, which the page's lines add and pdftotext sets as it likes.
        const auto bare = [](QString text) {
            text.removeIf([](QChar c) { return c.isSpace(); });
            return text;
        };
        const QString read = bare(QString::fromUtf8(mustRun("pdftotext", {pdf, "-"}, {}, 10 * kEventually)));
        qsizetype at = 0;
        for (const QString& line : QString::fromUtf8(bigText).split(u'\n', Qt::SkipEmptyParts)) {
            if (line == u"```") continue;
            const QString shown =
                bare(!markdown || line.startsWith(u"**") ? line : QString(line).remove(u'*'));
            const qsizetype found = read.indexOf(shown, at);
            QVERIFY2(found >= 0, qPrintable(line));
            at = found + shown.size();
        }
    }

    // A line break read as CR at the end of one piece of the file and LF at the start of the next
    // is one break, as it is anywhere else.
    void textToPDFLineBreakBetweenPieces() {
        QTemporaryDir dir;
        const QByteArray first(65535, 'x');
        writeFile(dir.filePath("crlf.txt"), first + "\r\nlast line\r\n");
        writeFile(dir.filePath("lf.txt"), first + "\nlast line\n");
        const auto pages = [&](const QString& name) {
            const QString pdf = runOperation<TextToPDFOperation>({dir.filePath(name)}).outputs.front().path();
            return mustRun("pdftotext", {"-layout", pdf, "-"});
        };
        QCOMPARE(pages("crlf.txt"), pages("lf.txt"));
    }

    // The page is written as the file is read, a line at a time: its peak for 12 MB of Markdown
    // stays near its peak for a kilobyte, and the page is the one the renderer makes of the whole
    // text. A paragraph past the text bound is refused, and nothing is left.
    void markdownPageAsItIsRead() {
        QTemporaryDir dir;
        const QByteArray blocks =
            "# Heading *one*\r\n\r\nA paragraph over\rtwo lines with `code` and a "
            "[link](https://e.com/a_b).\n\n"
            "> quoted **text**\n> more\n\n- item\n- another\n\n1. first\n\n```\n<code> & "
            "*stars*\n```\n\n---\n";
        QByteArray text;
        while (text.size() < 12 << 20) text += blocks;
        const QString big = dir.filePath("big.md"), small = dir.filePath("small.md");
        writeFile(big, text);
        writeFile(small, blocks);
        const auto peakKiB = [&](const QString& file) {
            const MeasuredRun run =
                runMeasured(zintuBinary(), {"run", "text.markdown", file}, 10 * kEventually);
            if (run.exitCode != 0 || run.peakKiB <= 0) throw std::runtime_error(run.err.toStdString());
            return run.peakKiB;
        };
        const qint64 baseline = peakKiB(small), peak = peakKiB(big);
        QVERIFY2(peak - baseline < memoryGrowthAllowance(32 * 1024),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(peak).arg(baseline)));
        QVERIFY(readBytes(dir.filePath("big (rendered).html")) ==
                renderMarkdownPage(QString::fromUtf8(text), u"big").toUtf8());

        const QString paragraph = dir.filePath("paragraph.md");
        QByteArray lines;
        while (lines.size() <= kTextLengthBound) lines += QByteArray(1023, 'w') + '\n';
        writeFile(paragraph, lines);
        QCOMPARE(messageOf([&] { runOperation<MarkdownConvertOperation>({paragraph}); }),
                 "Zintu can't run this on these files. paragraph.md has a paragraph longer than 8,388,608 "
                 "characters, more than can be read.");
        QVERIFY(!QFileInfo::exists(dir.filePath("paragraph (rendered).html")));
    }

    void markdownBody_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");
        QTest::newRow("blocks")
            << "# Hi\n\nSome *text* here\n- a\n- b"
            << "<h1>Hi</h1>\n<p>Some <em>text</em> here</p>\n<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("not headings") << "#Title\n\n#\n\n####### x\n\n## A ##"
                                      << "<p>#Title</p>\n<p>#</p>\n<p>####### x</p>\n<h2>A ##</h2>\n";
        QTest::newRow("rules") << "Title\n---\n- - -\n* * *\n--"
                               << "<p>Title</p>\n<hr>\n<hr>\n<hr>\n<p>--</p>\n";
        QTest::newRow("lists")
            << "1. one\n2) two\n- three\n* four\n+ five"
            << "<ol>\n<li>one</li>\n<li>two</li>\n</ol>\n<ul>\n<li>three</li>\n<li>four</li>\n"
               "<li>five</li>\n</ul>\n";
        QTest::newRow("indented item, then text") << "- a\n  - b\n  plain"
                                                  << "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<p>plain</p>\n";
        QTest::newRow("open fence") << "```js\n  <b>*x*</b>\n"
                                    << "<pre><code>  &lt;b&gt;*x*&lt;/b&gt;\n</code></pre>\n";
        QTest::newRow("fence on last line") << "```"
                                            << "<pre><code></code></pre>\n";
        QTest::newRow("quotes") << "> a\n> b\n\n>> deep\n\n> > x"
                                << "<blockquote>a b</blockquote>\n<blockquote>deep</blockquote>\n"
                                   "<blockquote>&gt; x</blockquote>\n";
        QTest::newRow("empty pairs") << "a **** b"
                                     << "<p>a * b</p>\n";
        QTest::newRow("code span untouched")
            << "`a**b**c` and `snake_case_name`"
            << "<p><code>a**b**c</code> and <code>snake_case_name</code></p>\n";
        QTest::newRow("href untouched")
            << "[x](a_b_c) and [y](https://e.com/*x*)"
            << "<p><a href=\"a_b_c\">x</a> and <a href=\"https://e.com/*x*\">y</a></p>\n";
        QTest::newRow("links")
            << "[x](javascript:alert(1)) [x](HTTP://Example) [x](#top) [x] [x] (y) ![logo](a.png)"
            << "<p><a href=\"#\">x</a>) <a href=\"HTTP://Example\">x</a> <a href=\"#top\">x</a> "
               "[x] [x] (y) !<a href=\"a.png\">logo</a></p>\n";
        QTest::newRow("escaping") << "<b> & \"q\" 'a'"
                                  << "<p>&lt;b&gt; &amp; &quot;q&quot; &#39;a&#39;</p>\n";
        QTest::newRow("cr line ends") << "# A\r\rb\r\nc"
                                      << "<h1>A</h1>\n<p>b c</p>\n";
        QTest::newRow("right to left")
            << "# כותרת\n\nשלום, world.\n\nEnglish שלום.\n- פריט\n- item\n- 42\n\n> ציטוט"
            << "<h1 dir=\"rtl\">כותרת</h1>\n<p dir=\"rtl\">שלום, world.</p>\n<p>English שלום.</p>\n<ul "
               "dir=\"rtl\">\n"
               "<li>פריט</li>\n<li dir=\"ltr\">item</li>\n<li>42</li>\n</ul>\n<blockquote "
               "dir=\"rtl\">ציטוט</blockquote>\n";
        QTest::newRow("emphasis inside words") << "snake_case_name"
                                               << "<p>snake<em>case</em>name</p>\n";
    }
    void markdownBody() {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        QCOMPARE(renderMarkdownBody(markdown), html);
    }

    // On the common ground (headings, one-line paragraphs, flat lists, emphasis, links) the body
    // is what cmark makes.
    void markdownMatchesCmark() {
        QTemporaryDir dir;
        const QByteArray markdown =
            "# Title\n\nA paragraph with *em* and **strong** and a [link](https://example.com/a).\n\n"
            "## Second\n\n- one\n- two *x*\n- three\n\n1. first\n2. second\n\n"
            "### Third\n\nText & more here.\n";
        writeFile(dir.filePath("a.md"), markdown);
        QCOMPARE(renderMarkdownBody(QString::fromUtf8(markdown)),
                 QString::fromUtf8(mustRun("cmark", {dir.filePath("a.md")})));
    }

    void markdownPage() {
        const QString page = renderMarkdownPage(QString(), QStringLiteral("a \"b\""));
        QVERIFY(page.startsWith("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
        QVERIFY(page.contains("<title>a &quot;b&quot;</title>\n<style>\n:root { color-scheme: light; }\n"));
        QVERIFY(page.endsWith("</style>\n</head>\n<body>\n\n</body>\n</html>"));
        QCOMPARE(page.count(QLatin1Char(10)), 30);
        QVERIFY(renderMarkdownPage(QStringLiteral("x"), QStringLiteral("t"))
                    .endsWith("<body>\n<p>x</p>\n\n</body>\n</html>"));
    }

    void markdownToHTML() {
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.md");
        writeFile(notes,
                  QByteArray("\xFF\xFE", 2) +
                      QByteArray(reinterpret_cast<const char*>(QStringLiteral("# Caf\u00E9\n").utf16()), 16));
        OperationContext context;
        const OperationResult result = runOperation<MarkdownConvertOperation>({notes}, nullptr, context);
        const QString html = result.outputs.front().path();
        QCOMPARE(QFileInfo(html).fileName(), "notes (rendered).html");
        QCOMPARE(context.status(), QString::fromUtf8("Rendered notes.md → HTML"));
        const QString page = QString::fromUtf8(readBytes(html));
        QVERIFY(page.contains("<title>notes</title>"));
        QVERIFY(page.contains(QString::fromUtf8("<h1>Café</h1>")));
        const QString headless = dir.filePath("headless.md");
        writeFile(headless, "# Hi\n");
        QCOMPARE(QString::fromUtf8(mustRun(zintuBinary(), {"run", "text.markdown", headless})).trimmed(),
                 dir.filePath("headless (rendered).html"));
        const auto& type = OperationType::of<MarkdownConvertOperation>();
        writeFile(dir.filePath("Notes.MD"), "x");
        writeFile(dir.filePath("b.txt"), "x");
        QVERIFY(type.canRun(inputsFor({dir.filePath("Notes.MD")})));
        QVERIFY(!type.canRun(inputsFor({notes, dir.filePath("b.txt")})));
        QVERIFY(!type.canRun({}));
    }

    // Printed by the web engine in a process of its own while the run waits on another thread.
    void markdownToPDF() {
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.md");
        writeFile(notes,
                  "# First heading\n\nSome text with a [remote](https://example.com/x.png) link.\n\n"
                  "## Second heading\n\n- a\n- b\n");
        const QStringList before = QDir(temporaryRoot()).entryList({"zintu-md-*"});
        MarkdownConvertConfig pdf;
        pdf.setTargetName("PDF");
        const auto [result, failure] =
            inWorker([&] { return runOperation<MarkdownConvertOperation>({notes}, &pdf); });
        QVERIFY2(result, qPrintable(failure));
        const QString out = result->outputs.front().path();
        QCOMPARE(QFileInfo(out).fileName(), "notes (rendered).pdf");
        const QString info = QString::fromUtf8(mustRun("pdfinfo", {out}));
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+612 x ")), qPrintable(info));
        const QString text = QString::fromUtf8(mustRun("pdftotext", {out, "-"}));
        QVERIFY(text.contains("First heading") && text.contains("Second heading"));

        // An emoji in a heading, set in a heavier weight, is drawn, not left blank.
        const QString trip = dir.filePath("trip.md");
        writeFile(trip, QString::fromUtf8("# Trip 📸 notes\n\n**Bold 📸 words**\n").toUtf8());
        const auto [tripResult, tripFailure] =
            inWorker([&] { return runOperation<MarkdownConvertOperation>({trip}, &pdf); });
        QVERIFY2(tripResult && tripResult->failures.isEmpty(), qPrintable(tripFailure));
        const QStringList faults = emojiPictureFaults(tripResult->outputs.front().path());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));

        // A failed write leaves no temporary page behind.
        const auto [none, message] = inWorker([&] {
            return runOperation<MarkdownConvertOperation>({notes}, &pdf, dir.filePath("missing/folder"));
        });
        QVERIFY(!message.isEmpty() || (none && !none->failures.isEmpty()));
        QCOMPARE(QDir(temporaryRoot()).entryList({"zintu-md-*"}), before);
    }

    // A right-to-left paragraph is laid out from the right edge in the bidirectional algorithm's
    // order, whichever way its direction comes: from its own letters in Markdown, on the web
    // engine's page and on Text → PDF's; from \\rtlpar in RTF, English words too (their full stop
    // then at their left), while \\ltrpar turns a Hebrew paragraph left to right. Each line is on
    // its side ('R', 'L') with the character its paragraph starts with at that edge of the page.
    void rightToLeftParagraphs_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("page");
        QTest::addColumn<QString>("sides");
        QTest::addColumn<QString>("edges");
        const QByteArray markdown = "# כותרת עברית\n\nשלום לכם, זו פסקה בעברית.\n\nAn English paragraph.\n";
        QTest::newRow("Markdown page") << "notes.md" << markdown << true << "RRL"
                                       << "כשA";
        QTest::newRow("Markdown text") << "notes.md" << markdown << false << "RRL"
                                       << "כשA";
        const QByteArray hebrew = "\\u1513?\\u1500?\\u1493?\\u1501? \\u1500?\\u1499?\\u1501?";  // "שלום לכם"
        QTest::newRow("RTF")
            << "notes.rtf"
            << "{\\rtf1\\ansi \\pard\\rtlpar Right words here.\\par \\pard Left words here.\\par "
               "\\pard\\ltrpar " +
                   hebrew + " ltr.\\par \\pard " + hebrew + " auto.}"
            << false << "RLLR"
            << "eLםש";
    }
    void rightToLeftParagraphs() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, page);
        QFETCH(QString, sides);
        QFETCH(QString, edges);
        QTemporaryDir dir;
        writeFile(dir.filePath(file), content);
        MarkdownConvertConfig pdf;
        pdf.setTargetName("PDF");
        const auto [result, failure] = inWorker([&] {
            return page ? runOperation<MarkdownConvertOperation>({dir.filePath(file)}, &pdf)
                        : runOperation<TextToPDFOperation>({dir.filePath(file)});
        });
        QVERIFY2(result && result->outputs.size() == 1, qPrintable(failure));
        const QList<PageLine> lines = pageLines(result->outputs.front().path());
        QCOMPARE(lines.size(), sides.size());
        double leftEdge = lines.front().left, rightEdge = lines.front().right;
        for (const PageLine& line : lines) {
            leftEdge = std::min(leftEdge, line.left);
            rightEdge = std::max(rightEdge, line.right);
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const PageLine& line = lines[i];
            QStringList words;
            for (const PageWord& word : line.words) words << word.text;
            const QString seen = words.join(' ');
            if (sides[i] == u'R') {
                QVERIFY2(line.right > rightEdge - 1.5 && line.left > leftEdge + 50, qPrintable(seen));
                QVERIFY2(line.words.last().text.endsWith(edges[i]), qPrintable(seen));
            } else {
                QVERIFY2(line.left < leftEdge + 1.5 && line.right < rightEdge - 50, qPrintable(seen));
                QVERIFY2(line.words.first().text.startsWith(edges[i]), qPrintable(seen));
            }
        }
    }

    // Every target against iconv, from a UTF-8 source and from Latin-1 and UTF-16 ones.
    void encodingsMatchIconv_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("iconvName");
        QTest::newRow("utf-8") << "UTF-8"
                               << "UTF-8";
        QTest::newRow("utf-16 le") << "UTF-16 LE"
                                   << "UTF-16LE";
        QTest::newRow("utf-16 be") << "UTF-16 BE"
                                   << "UTF-16BE";
        QTest::newRow("latin-1") << "ISO-8859-1 (Latin-1)"
                                 << "ISO-8859-1";
        QTest::newRow("windows-1252") << "Windows-1252"
                                      << "WINDOWS-1252";
        QTest::newRow("mac roman") << "Mac Roman"
                                   << "MACINTOSH";
    }
    void encodingsMatchIconv() {
        QFETCH(QString, target);
        QFETCH(QString, iconvName);
        QTemporaryDir dir;
        const QByteArray text =
            QString::fromUtf8("Café crème, naïve façade.\r\nZweite Zeile: äöü ß\n").toUtf8();
        const QString source = dir.filePath("notes.txt");
        writeFile(source, text.repeated(20000));  // several pieces
        const QString latin = dir.filePath("latin.txt");
        writeFile(latin, mustRun("iconv", {"-f", "UTF-8", "-t", "ISO-8859-1", source}));
        const QString wide = dir.filePath("wide.txt");
        writeFile(wide, "\xFF\xFE" + mustRun("iconv", {"-f", "UTF-8", "-t", "UTF-16LE", source}));
        const QByteArray expected = mustRun("iconv", {"-f", "UTF-8", "-t", iconvName, source});
        for (const QString& input : {source, latin, wide}) {
            EncodingConvertConfig config;
            config.setTargetName(target);
            const OperationResult result = runOperation<EncodingConvertOperation>({input}, &config);
            QCOMPARE(result.failures.size(), 0);
            QVERIFY(readBytes(result.outputs.front().url.toLocalFile()) == expected);
        }
        const QByteArray viaUconv = mustRun("uconv", {"-f", "UTF-8", "-t", iconvName, source});
        QVERIFY(viaUconv == expected);
    }

    // Only the head of a file is sampled, yet the whole file decides how it reads: where the
    // rest belies the head, the output is what the whole file's charset gives.
    void encodingChosenForTheWholeFile_data() {
        QTest::addColumn<QByteArray>("head");  // repeated past the sampled head
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("iconvTarget");
        QTest::addColumn<QString>("readAs");  // the charset iconv reads the whole file in
        // What the tail comes out as where iconv cannot read it, and the note that then ends the
        // run's summary.
        QTest::addColumn<QByteArray>("tailOut");
        QTest::addColumn<QString>("note");
        const QByteArray greek =
            pipeThrough("iconv", {"-f", "UTF-8", "-t", "ISO-8859-7"},
                        QString::fromUtf8("Ξεσκεπάζω την ψυχοφθόρα βδελυγμία.\n").toUtf8());
        // Windows-1252 is what reads bytes that neither UTF-8 nor the sampled charset reads.
        QTest::newRow("UTF-8, then a Latin-1 byte")
            << QByteArray("caf\xC3\xA9 ") << QByteArray("caf\xE9\n") << "UTF-8"
            << "UTF-8"
            << "CP1252" << QByteArray() << QString();
        // The letter stops the conversion before the Latin-1 byte is reached.
        QTest::newRow("UTF-8 with a letter Windows-1252 lacks, then a Latin-1 byte")
            << QByteArray("\xD0\x96 caf\xC3\xA9 ") << QByteArray("caf\xE9\n") << "Windows-1252"
            << "CP1252"
            << "CP1252" << QByteArray() << QString();
        // One byte the Greek pages leave unassigned, after a megabyte and a half of Greek, is no
        // reason to read all of it as Western text: that byte alone is replaced, and the run says so
        // (naming the Windows page, which reads these bytes as the ISO page does).
        QTest::newRow("ISO-8859-7, then a byte it leaves unassigned")
            << greek << QByteArray("x\xD2\n") << "UTF-8"
            << "UTF-8"
            << "ISO-8859-7" << QByteArray("x\xEF\xBF\xBD\n")
            << QString::fromUtf8(
                   " mixed.txt: read as Windows-1253, in which 1 byte is no text; each was replaced by the "
                   "character \u2018\uFFFD\u2019.");
    }
    void encodingChosenForTheWholeFile() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(QString, target);
        QFETCH(QString, iconvTarget);
        QFETCH(QString, readAs);
        QFETCH(QByteArray, tailOut);
        QFETCH(QString, note);
        QTemporaryDir dir;
        const QByteArray body = head.repeated(int((qsizetype(3) << 19) / head.size()));
        const QString input = dir.filePath("mixed.txt");
        writeFile(input, body + tail);
        EncodingConvertConfig config;
        config.setTargetName(target);
        const OperationResult result = runOperation<EncodingConvertOperation>({input}, &config);
        QCOMPARE(result.failures.size(), 0);
        QByteArray expected;
        if (tailOut.isNull()) {
            expected = mustRun("iconv", {"-f", readAs, "-t", iconvTarget, input});
        } else {
            const QString bodyOnly = dir.filePath("body.txt");
            writeFile(bodyOnly, body);
            expected = mustRun("iconv", {"-f", readAs, "-t", iconvTarget, bodyOnly}) + tailOut;
        }
        QVERIFY(readBytes(result.outputs.front().url.toLocalFile()) == expected);
        if (!note.isEmpty())
            QVERIFY2(result.summary && result.summary->endsWith(note),
                     qPrintable(result.summary.value_or(QString())));
    }

    void encodingEdges() {
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.txt");
        writeFile(notes, QString::fromUtf8("costs 5 €").toUtf8());
        EncodingConvertConfig windows;
        windows.setTargetName("Windows-1252");
        OperationContext done;
        const OperationResult converted = runOperation<EncodingConvertOperation>({notes}, &windows, done);
        QCOMPARE(readBytes(converted.outputs.front().url.toLocalFile()), QByteArray("costs 5 \x80"));
        QCOMPARE(QFileInfo(converted.outputs.front().url.toLocalFile()).fileName(), "notes (encoded).txt");
        QCOMPARE(done.status(), QString::fromUtf8("Encoded notes.txt → Windows-1252"));
        QVERIFY(!converted.summary);
        // Bytes that no charset reads as text are converted all the same, saying which was assumed:
        // the two bytes inside the word are controls in the Windows and ISO pages, and a capital
        // after a small letter in the DOS and Mac pages.
        QTemporaryDir other;
        const QString odd = other.filePath("odd.txt");
        writeFile(odd, "caf\xE9 x\x81\x8Dy");
        EncodingConvertConfig utf8;
        const OperationResult assumed = runOperation<EncodingConvertOperation>({odd}, &utf8);
        QCOMPARE(readBytes(assumed.outputs.front().url.toLocalFile()),
                 QByteArray("caf\xC3\xA9 x\xC2\x81\xC2\x8Dy"));
        QVERIFY2(assumed.summary &&
                     assumed.summary->endsWith(QStringLiteral(
                         " odd.txt: no character set reads it as text, so it was read as Windows-1252.")),
                 qPrintable(assumed.summary.value_or(QString())));

        EncodingConvertConfig latin;
        latin.setTargetName("ISO-8859-1 (Latin-1)");
        QCOMPARE(
            messageOf([&] { runOperation<EncodingConvertOperation>({notes}, &latin); }),
            QStringLiteral("Zintu can't run this on these files. ISO-8859-1 (Latin-1) can't represent every "
                           "character in notes.txt."));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"notes (encoded).txt", "notes.txt"}));

        const QString a = dir.filePath("a.txt");
        writeFile(a, "A");
        EncodingConvertConfig utf16;
        utf16.setTargetName("UTF-16");
        QCOMPARE(
            readBytes(runOperation<EncodingConvertOperation>({a}, &utf16).outputs.front().url.toLocalFile()),
            QByteArray("\xFF\xFE"
                       "A\0",
                       4));
        const QString empty = dir.filePath("empty.txt");
        writeFile(empty, "");
        const OperationResult nothing = runOperation<EncodingConvertOperation>({empty});
        QCOMPARE(readBytes(nothing.outputs.front().url.toLocalFile()), QByteArray());

        const auto& type = OperationType::of<EncodingConvertOperation>();
        writeFile(dir.filePath("b.rtf"), "x");
        writeFile(dir.filePath("README.MD"), "x");
        QVERIFY(!type.canRun(inputsFor({a, dir.filePath("b.rtf")})));
        QVERIFY(!type.canRun({}));
        QVERIFY(type.canRun(inputsFor({dir.filePath("README.MD")})));
    }

    void lineEndings_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("mixed to lf") << QByteArray("a\r\nb\rc\nd") << "LF (Unix)" << QByteArray("a\nb\nc\nd");
        QTest::newRow("mixed to crlf")
            << QByteArray("a\r\nb\rc\nd") << "CRLF (Windows)" << QByteArray("a\r\nb\r\nc\r\nd");
        QTest::newRow("mixed to cr") << QByteArray("a\r\nb\rc\nd") << "CR (classic Mac)"
                                     << QByteArray("a\rb\rc\rd");
        QTest::newRow("lf cr is two") << QByteArray("x\n\ry") << "CRLF (Windows)" << QByteArray("x\r\n\r\ny");
        QTest::newRow("cr cr lf is two") << QByteArray("x\r\r\ny") << "LF (Unix)" << QByteArray("x\n\ny");
        QTest::newRow("crlf stays crlf")
            << QByteArray("a\r\nb\r\n") << "CRLF (Windows)" << QByteArray("a\r\nb\r\n");
        QTest::newRow("no line end") << QByteArray("plain") << "CR (classic Mac)" << QByteArray("plain");
        QTest::newRow("latin-1 becomes utf-8")
            << QByteArray("caf\xE9\r\n") << "LF (Unix)" << QByteArray("caf\xC3\xA9\n");
    }
    void lineEndings() {
        QFETCH(QByteArray, input);
        QFETCH(QString, target);
        QFETCH(QByteArray, output);
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        writeFile(path, input);
        LineEndingConfig config;
        config.setTargetName(target);
        OperationContext context;
        const OperationResult result = runOperation<LineEndingOperation>({path}, &config, context);
        QCOMPARE(readBytes(result.outputs.front().url.toLocalFile()), output);
        QCOMPARE(QFileInfo(result.outputs.front().url.toLocalFile()).fileName(), "log (newlines).txt");
        QCOMPARE(context.status(), "Newlines log.txt → " + target);
    }

    // Large files, with a CR LF pair split across two pieces, against the standard tools.
    void lineEndingsMatchTools() {
        QTemporaryDir dir;
        QByteArray dos;
        while (dos.size() < (1 << 20) + 100) dos += "some line of text\r\n";
        dos = dos.left((1 << 20) - 1) + "\r\nend\r\n";
        const QString input = dir.filePath("dos.txt");
        writeFile(input, dos);
        mustRun("dos2unix", {"-q", "-n", input, dir.filePath("unix.txt")});
        const OperationResult toLF = runOperation<LineEndingOperation>({input});
        QVERIFY(readBytes(toLF.outputs.front().url.toLocalFile()) == readBytes(dir.filePath("unix.txt")));

        mustRun("unix2dos", {"-q", "-n", dir.filePath("unix.txt"), dir.filePath("back.txt")});
        LineEndingConfig crlf;
        crlf.setTargetName("CRLF (Windows)");
        const OperationResult toCRLF = runOperation<LineEndingOperation>({dir.filePath("unix.txt")}, &crlf);
        QVERIFY(readBytes(toCRLF.outputs.front().url.toLocalFile()) == readBytes(dir.filePath("back.txt")));

        LineEndingConfig cr;
        cr.setTargetName("CR (classic Mac)");
        const OperationResult toCR = runOperation<LineEndingOperation>({dir.filePath("unix.txt")}, &cr);
        QByteArray trOut = readBytes(dir.filePath("unix.txt"));
        trOut.replace('\n', '\r');
        QVERIFY(readBytes(toCR.outputs.front().url.toLocalFile()) == trOut);
    }
};

int main(int argc, char** argv) {
    // A private temporary root of this test's own: it counts what is left there, and other test
    // programs running beside it work in the user's shared one.
    QTemporaryDir runtime;
    if (!runtime.isValid()) return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QGuiApplication app(argc, argv);
    DocumentsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_documents.moc"
