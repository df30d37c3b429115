#include "textcodec/CharacterReferences.h"
#include "textcodec/CharsetTables.h"
#include "textcodec/DelimitedText.h"
#include "textcodec/PieceTranscoder.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include "TestTools.h"

#include <QStringEncoder>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Every operation that reads a delimited file, and the output each makes of "<stem>.csv".
const QList<std::pair<QString, QString>> kDelimitedReaders{
    {"text.csv-convert", " (converted).json"},
    {"contacts.vcard-csv", " (contacts).vcf"},
    {"contacts.ics-csv", " (calendar).ics"},
    {"office.csv-xlsx", " (spreadsheet).xlsx"},
};

// The text of an operation's output: a workbook's worksheet, any other file as it is.
QString outputText(const QString& path) {
    if (!path.endsWith(".xlsx")) return readText(path);
    return QString::fromUtf8(mustRun("unzip", {"-p", path, "xl/worksheets/sheet1.xml"}));
}

using Irregular = DelimitedParser::Irregular;

// The records of `text` handed over `piece` UTF-16 units at a time, fields joined with "|" and
// records with "/"; "malformed" when the reader refuses the text.
QString records(const QString& text, QChar delimiter, Irregular irregular, qsizetype piece) {
    QStringList rows;
    DelimitedParser parser(
        delimiter, [&](QStringList& fields) { rows.append(fields.join(u'|')); }, irregular);
    bool ok = true;
    for (qsizetype at = 0; at < text.size() && ok; at += piece)
        ok = parser.feed(QStringView(text).mid(at, piece));
    if (!ok || !parser.finish()) return QStringLiteral("malformed");
    return rows.join(u'/');
}

QList<QStringList> readBack(const QByteArray& written, QChar delimiter) {
    QList<QStringList> read;
    DelimitedParser parser(delimiter, [&](QStringList& fields) { read.append(fields); });
    const QString text = QString::fromUtf8(written);
    if (!parser.feed(text) || !parser.finish()) return {{QStringLiteral("malformed")}};
    return read;
}

}  // namespace

class TextCodecTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void delimitedRecords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("refused");  // what a reader that refuses irregular text gives
        QTest::addColumn<QString>("kept");     // and one that keeps it
        const auto both = [](const char* name, const QString& text, const QString& rows,
                             const QString& delimiter = QStringLiteral(",")) {
            QTest::newRow(name) << text << delimiter << rows << rows;
        };
        both("CR LF, LF and a lone CR end records", "a,b\r\nc,d\ne,f\rg\r", "a|b/c|d/e|f/g");
        both("a quote inside an unquoted field is text", "door,7\" tall,x\nb,\"q\"\n", "door|7\" tall|x/b|q");
        both("quoted delimiter, doubled quote, line breaks", "\"x, \"\"y\"\"\nz\r\",w", "x, \"y\"\nz\r|w");
        both("blank lines go, empty fields stay", "\n\n,,\n\"\"\n\r\n", "||/");
        both("a delimiter with a mark after it", "a,\u0301b,c", "a|\u0301b|c");
        both("a quote with a mark after it opens quoting", "\"\u0308x,y\"", "\u0308x,y");
        both("tab separated", "a\tb,c\n", "a|b,c", "\t");
        QTest::newRow("text after a closing quote") << "\"a\"b\"c,d\n"
                                                    << ","
                                                    << "malformed"
                                                    << "ab\"c|d";
        QTest::newRow("a quote left open") << "a,\"b\nc"
                                           << ","
                                           << "malformed"
                                           << "a|b\nc";
    }
    void delimitedRecords() {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        QFETCH(QString, refused);
        QFETCH(QString, kept);
        // Whole, and one UTF-16 unit at a time: a piece may end anywhere.
        for (const qsizetype piece : {text.size() + 1, qsizetype(1)}) {
            QCOMPARE(records(text, delimiter.front(), Irregular::refuse, piece), refused);
            QCOMPARE(records(text, delimiter.front(), Irregular::keep, piece), kept);
        }
    }

    // Whatever the writer is given, the reader gives back.
    void writtenRecordsReadBack() {
        const QStringList fields = {"",           "plain",       "a,b",          "q\"uote",  "\"",
                                    "\"\"",       "line\nbreak", "cr\rhere",     "crlf\r\n", " spaced ",
                                    "\u0301mark", "\"\u0301",    "\uFEFFmarked", ",",        "\t"};
        for (const char delimiter : {',', '\t'}) {
            QList<QStringList> records;
            for (const QString& field : fields) records.append({field});
            records.append(fields);
            records.append({QString(), QString()});
            DelimitedWriter writer(delimiter, delimiter == ',' ? "\r\n" : "\n");
            QByteArray written;
            for (const QStringList& record : records) {
                for (const QString& field : record) writer.appendField(written, field);
                writer.endRecord(written);
            }
            QCOMPARE(readBack(written, QChar(delimiter)), records);
        }
        QByteArray quoted;
        appendDelimitedField(quoted, "plain", ',', true);
        QCOMPARE(quoted, QByteArray("\"plain\""));
    }

    // Every operation that reads a delimited file reads the same files alike: UTF-16 with its
    // mark and Windows-1252 as the text they are; a quote left open at the end, which would
    // swallow what follows into one field, and text after a closing quote, refused by all alike.
    void everyReaderReadsAlike_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");
        const QString text = QStringLiteral(
            "Name,Email,Summary,Location\r\n"
            "Zo\u00eb \u00c4rger,zoe@example.com,Fr\u00fchst\u00fcck,Caf\u00e9 Rose\r\n"
            "Ann,ann@example.com,Lunch,\"Caf\u00e9, Rose\"\r\n");
        QStringEncoder wide(QStringEncoder::Utf16LE);
        QTest::newRow("utf-16 with its mark") << QByteArray("\xFF\xFE") + QByteArray(wide.encode(text)) << "";
        QStringEncoder western("windows-1252");
        QTest::newRow("windows-1252") << QByteArray(western.encode(text)) << "";
        QTest::newRow("utf-8") << text.toUtf8() << "";
        const QString malformed =
            QString::fromUtf8("Couldn't read people.csv as a table — check it is well-formed.");
        QTest::newRow("quote left open at the end") << text.chopped(3).toUtf8() + "\r\n" << malformed;
        QTest::newRow("text after a closing quote") << text.toUtf8() + "Bo,\"b@x\" Lee,Tea,Home\r\n"
                                                    << malformed;
    }
    void everyReaderReadsAlike() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        for (const auto& [operation, output] : kDelimitedReaders) {
            QTemporaryDir dir;
            writeFile(dir.filePath("people.csv"), bytes);
            const ToolRun run = runTool(zintuBinary(), {"run", operation, dir.filePath("people.csv")});
            if (!refusal.isEmpty()) {
                QVERIFY2(run.exitCode != 0, qPrintable(operation));
                QVERIFY2(QString::fromUtf8(run.err).contains(refusal),
                         qPrintable(operation + ": " + run.err));
                QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"people.csv"});
                continue;
            }
            QVERIFY2(run.exitCode == 0, qPrintable(operation + ": " + QString::fromUtf8(run.err)));
            const QString written = outputText(dir.filePath("people" + output));
            // A contact is made of the name and the e-mail; an event, a row and a cell hold the rest.
            const QStringList expected =
                operation == "contacts.vcard-csv"
                    ? QStringList{QStringLiteral("Zo\u00eb \u00c4rger"), QStringLiteral("ann@example.com")}
                    : QStringList{QStringLiteral("Fr\u00fchst\u00fcck"), QStringLiteral("Caf\u00e9")};
            for (const QString& part : expected)
                QVERIFY2(written.contains(part), qPrintable(operation + ": " + written.left(2000)));
        }
    }

    // A field far past what any reader holds is refused by every one as soon as it passes the
    // bound, in memory that does not grow with it: the file is made on disk a piece at a time.
    void oneHugeField() {
        QTemporaryDir dir;
        writeFile(dir.filePath("small.csv"), "Name,Email,Summary,Location\nAnn,ann@example.com,Lunch,Home\n");
        const QString huge = dir.filePath("huge.csv");
        {
            QFile file(huge);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("Name,Email,Summary,Location\nAnn,ann@example.com,Lunch,\"") > 0);
            const QByteArray piece(1 << 20, 'x');
            for (int i = 0; i < 256; ++i) QCOMPARE(file.write(piece), piece.size());
            QVERIFY(file.write("\"\n") == 2);
        }
        for (const auto& [operation, output] : kDelimitedReaders) {
            const MeasuredRun baseline =
                runMeasured(zintuBinary(), {"run", operation, dir.filePath("small.csv")});
            QVERIFY2(baseline.exitCode == 0, baseline.err.constData());
            const MeasuredRun run = runMeasured(zintuBinary(), {"run", operation, huge}, 10 * kEventually);
            QVERIFY2(run.exitCode != 0, qPrintable(operation));
            // The field fills its row: either bound may be the one met first.
            QVERIFY2(run.err.contains("huge.csv has a field longer than") ||
                         run.err.contains("huge.csv has a row too large to process"),
                     run.err.constData());
            QVERIFY(baseline.peakKiB > 0 && run.peakKiB > 0);
            QVERIFY2(
                run.peakKiB - baseline.peakKiB <= memoryGrowthAllowance(96 * 1024),
                qPrintable(operation +
                           QStringLiteral(": %1 KiB over %2 KiB").arg(run.peakKiB).arg(baseline.peakKiB)));
            QVERIFY(!QFileInfo::exists(dir.filePath("huge" + output)));
        }
    }

    // A line that another program appended to a UTF-16 file with its mark (a script's line added to
    // a PowerShell log) keeps its text: it is read in its own encoding, of either length, after
    // UTF-16 of Latin or Cyrillic letters, of either order, and after more than a piece of UTF-16
    // or as more than a piece itself; the note names where the UTF-16 stops and what follows.
    // UTF-16 that runs to its end stays UTF-16 (the last line of a text in two scripts, without a
    // line break), and an odd last byte alone is one U+FFFD.
    void appendedTail_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        const auto utf16 = [](const QString& text, bool little) -> QByteArray {
            QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            QStringEncoder encoder(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
            return bytes + QByteArray(encoder.encode(text));
        };
        const auto in = [](const char* charset, const QString& text) -> QByteArray {
            QStringEncoder encoder(charset);
            return QByteArray(encoder.encode(text));
        };
        const auto row = [&](const char* name, const QString& body, bool little, const QByteArray& tail,
                             const QString& tailText, const QString& charset) {
            const QByteArray head = utf16(body, little);
            QTest::newRow(name) << head + tail << body + tailText
                                << QStringLiteral(
                                       "tail.txt: it is UTF-16%1 up to byte %2, and %3 from there on.")
                                       .arg(little ? "LE" : "BE", QLocale::c().toString(head.size()),
                                            charset);
        };
        const QString latin =
            QStringLiteral("Transcript started\r\nCopying the documents\r\nDone: 412 files\r\n");
        const QString cyrillic = QStringLiteral("Журнал копирования\r\nСкопировано файлов: 412\r\n");
        const QString appended = QStringLiteral("appended later by a script!\n");
        row("ASCII of an even length", latin, true, appended.toLatin1(), appended, "UTF-8");
        row("ASCII of an odd length", latin, false, appended.toLatin1() + ' ', appended + ' ', "UTF-8");
        const QString german = QStringLiteral("Größe geändert: 12 Dateien, die Sicherung ist fertig\r\n");
        row("Windows-1252", latin, true, in("windows-1252", german), german, "Windows-1252");
        const QString russian = QStringLiteral("Резервное копирование завершено без ошибок\r\n");
        row("UTF-8 after Cyrillic", cyrillic, false, russian.toUtf8(), russian, "UTF-8");
        row("Windows-1251 after Cyrillic", cyrillic, true, in("windows-1251", russian), russian,
            "Windows-1251");
        row("after more than a piece of UTF-16", latin.repeated(30000), true, in("windows-1252", german),
            german, "Windows-1252");
        const QString lines = russian.repeated((1 << 20) / russian.size() + 2);
        row("more than a piece appended", latin, true, in("windows-1251", lines), lines, "Windows-1251");

        const QString mixed = QStringLiteral("Notes\r\n他不知道");
        QTest::newRow("UTF-16 to the end") << utf16(mixed, true) << mixed << QString();
        const QString chinese = QStringLiteral("会议纪要\r\n他不知道\r\n");
        QTest::newRow("an odd last byte")
            << utf16(chinese, false) + '\n'
            << chinese + QChar(QChar::ReplacementCharacter)
            << QStringLiteral("tail.txt: it is UTF-16BE up to byte %1 and not after it")
                   .arg(utf16(chinese, false).size());
    }
    void appendedTail() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, note);
        QTemporaryDir dir;
        writeFile(dir.filePath("tail.txt"), bytes);
        const ToolRun encoded = runTool(zintuBinary(), {"run", "text.encoding", dir.filePath("tail.txt")});
        QVERIFY2(encoded.exitCode == 0, encoded.err.constData());
        QCOMPARE(readText(dir.filePath("tail (encoded).txt")), text);
        if (note.isEmpty())
            QVERIFY2(!encoded.err.contains("tail.txt:"), encoded.err.constData());
        else
            QVERIFY2(QString::fromUtf8(encoded.err).contains(note), encoded.err.constData());
        // The reader of pieces, which Line Endings writes through, reads alike.
        const ToolRun newlines =
            runTool(zintuBinary(), {"run", "text.line-endings", dir.filePath("tail.txt")});
        QVERIFY2(newlines.exitCode == 0, newlines.err.constData());
        QCOMPARE(readText(dir.filePath("tail (newlines).txt")), QString(text).replace("\r\n", "\n"));
    }

    void lineBreaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<LineBreaks>("breaks");
        QTest::addColumn<QString>("lines");  // joined with "|"
        QTest::newRow("newlines") << "a\r\nb\rc\nd" << LineBreaks::newlines << "a|b|c|d";
        QTest::newRow("a break at the end leaves an empty line") << "a\n" << LineBreaks::newlines << "a|";
        QTest::newRow("no text is one empty line") << "" << LineBreaks::newlines << "";
        QTest::newRow("CR, then CR LF") << "\r\r\nx" << LineBreaks::newlines << "||x";
        QTest::newRow("line feeds keep a lone CR") << "a\r\nb\rc\r" << LineBreaks::lineFeeds << "a|b\rc\r";
        QTest::newRow("CR before CR LF") << "a\r\r\nb" << LineBreaks::lineFeeds << "a\r|b";
        QTest::newRow("unicode") << "a\u2028b\vc\fd\u0085e\r\nf\u2029" << LineBreaks::unicode
                                 << "a|b|c|d|e|f|";
    }
    void lineBreaks() {
        QFETCH(QString, text);
        QFETCH(LineBreaks, breaks);
        QFETCH(QString, lines);
        // Whole, and one UTF-16 unit at a time: a CR LF may be cut between pieces.
        for (const qsizetype piece : {text.size() + 1, qsizetype(1)}) {
            QStringList got;
            LineSplitter splitter(breaks, [&](QString& line) { got.append(line); });
            for (qsizetype at = 0; at < text.size(); at += piece)
                QVERIFY(splitter.feed(QStringView(text).mid(at, piece)));
            QVERIFY(splitter.finish());
            QCOMPARE(got.join(u'|'), lines);
        }
        // The bound: a line as long as it is read, one longer stops the text at its number.
        QStringList got;
        LineSplitter bounded(
            LineBreaks::newlines, [&](QString& line) { got.append(line); }, 3);
        QVERIFY(bounded.feed(u"abc\nab"));
        QVERIFY(!bounded.feed(u"cd\nx"));
        QCOMPARE(bounded.lineNumber(), 2);
        QVERIFY(!bounded.finish());
        QCOMPARE(got, QStringList{"abc"});
    }

    // A line far past what any reader holds, at every reader of lines, of JSON text and of JSON
    // documents: refused as soon as it passes the bound, naming the line, in memory that does not
    // grow with it.
    void oneHugeLine() {
        QTemporaryDir dir;
        const QByteArray huge(32 << 20, 'x');
        const auto file = [&](const QString& name, const QByteArray& head, const QByteArray& tail) {
            writeFile(dir.filePath(name), head + huge + tail);
            return dir.filePath(name);
        };
        const QString vcf = file("long.vcf", "BEGIN:VCARD\nFN:A\nNOTE:", "\nEND:VCARD\n");
        const QString ics = file("long.ics", "BEGIN:VEVENT\r\nSUMMARY:", "\r\nEND:VEVENT\r\n");
        const QString sums = file("long.sha256", "", "  a.txt\n");
        const QString json = file("long.json", "[{\"a\": \"", "\"}]");
        const QString geojson = file("long.geojson", "{\"type\": \"", "\"}");
        const QString markdown = file("long.md", "# Title\n\n", "\n");
        const QString text = file("long.txt", "first\n", "\nlast\n");
        const QString eml = file("long.eml", "From: a@x.org\nSubject: ", "\n\nBody\n");
        writeFile(dir.filePath("small.json"), "[{\"a\": \"x\"}]");
        writeFile(dir.filePath("small.txt"), "first\nlast\n");
        const QString past = QStringLiteral(" is longer than 8,388,608 characters, more than can be read.");
        const QString string =
            QStringLiteral("long.json has a string longer than 8,388,608 characters, more than can be read.");
        const QList<std::tuple<QString, QStringList, QString>> runs{
            {"contacts.vcard-csv", {vcf}, "Line 3 of long.vcf" + past},
            {"contacts.dedupe", {vcf}, "Line 3 of long.vcf" + past},
            {"contacts.ics-csv", {ics}, "Line 2 of long.ics" + past},
            {"text.verify-checksums", {sums}, "Line 1 of long.sha256" + past},
            {"text.csv-convert", {json}, string},
            {"text.json-diff", {json, dir.filePath("small.json")}, string},
            {"geo.convert", {geojson}, "long.geojson" + string.mid(9)},
            {"text.markdown", {markdown}, "Line 3 of long.md" + past},
            {"text.diff", {dir.filePath("small.txt"), text}, "Line 2 of long.txt" + past},
            {"contacts.eml-extract", {eml}, "long.eml has a header" + string.mid(22)},
        };
        const MeasuredRun baseline =
            runMeasured(zintuBinary(), {"run", "text.csv-convert", dir.filePath("small.json")});
        QVERIFY2(baseline.exitCode == 0, baseline.err.constData());
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        for (const auto& [operation, inputs, message] : runs) {
            const MeasuredRun run =
                runMeasured(zintuBinary(), QStringList{"run", operation} + inputs, 10 * kEventually);
            QVERIFY2(run.exitCode != 0, qPrintable(operation));
            QVERIFY2(run.err.contains(message.toUtf8()), qPrintable(operation + ": " + run.err));
            QVERIFY2(
                run.peakKiB - baseline.peakKiB <= memoryGrowthAllowance(96 * 1024),
                qPrintable(operation +
                           QStringLiteral(": %1 KiB over %2 KiB").arg(run.peakKiB).arg(baseline.peakKiB)));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
        }
    }

    void characterReferences_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ReferenceNames>("names");
        QTest::addColumn<UnusableReference>("unusable");
        QTest::addColumn<QString>("expected");
        const QString named = "&lt;&gt;&amp;&quot;&apos; &nbsp;&copy;&mdash;";
        QTest::newRow("xml names") << named << ReferenceNames::xml << UnusableReference::kept
                                   << "<>&\"' &nbsp;&copy;&mdash;";
        QTest::newRow("markup names")
            << named << ReferenceNames::markup << UnusableReference::kept << "<>&\"' \u00A0&copy;&mdash;";
        QTest::newRow("html names") << named << ReferenceNames::html << UnusableReference::replaced
                                    << "<>&\"' \u00A0©—";
        QTest::newRow("marks") << "&lrm;a&rlm;" << ReferenceNames::html << UnusableReference::replaced
                               << "\u200Ea\u200F";
        QTest::newRow("numeric") << "&#233;&#xE9;&#X1F600;&#0065;" << ReferenceNames::xml
                                 << UnusableReference::kept << "éé\U0001F600A";
        QTest::newRow("each read once") << "&amp;lt; &#38;lt; &amp;#38;" << ReferenceNames::html
                                        << UnusableReference::replaced << "&lt; &lt; &#38;";
        const QString unusable = "&#0;&#xD800;&#x110000;&#99999999999;";
        QTest::newRow("no character, replaced")
            << unusable << ReferenceNames::html << UnusableReference::replaced << "\uFFFD\uFFFD\uFFFD\uFFFD";
        QTest::newRow("no character, kept")
            << unusable << ReferenceNames::markup << UnusableReference::kept << unusable;
        const QString notReferences = "AT&T &unknown; &amp &#; &#x; &#12a; & ; &LT; &ampx; &middotx; x& &#12";
        QTest::newRow("not references")
            << notReferences << ReferenceNames::html << UnusableReference::replaced << notReferences;
    }
    void characterReferences() {
        QFETCH(QString, text);
        QFETCH(ReferenceNames, names);
        QFETCH(UnusableReference, unusable);
        QFETCH(QString, expected);
        QCOMPARE(decodeCharacterReferences(text, names, unusable), expected);
        QCOMPARE(QString::fromStdString(decodeCharacterReferences(text.toStdString(), names, unusable)),
                 expected);
    }

    // A reference is short: a text of many "&" or of one long run of digits is read in one pass.
    void characterReferencesLinear() {
        const QString ampersands = QString(1 << 20, u'&') + u"amp;";
        QCOMPARE(decodeCharacterReferences(ampersands, ReferenceNames::html).size(), 1 << 20);
        const QString digits = u"&#" + QString(1 << 20, u'7') + u"&#";
        QCOMPARE(decodeCharacterReferences(digits, ReferenceNames::html), digits);
    }

    // A single-byte page's bytes come out as their characters' UTF-8 wherever they stand among the
    // ASCII, which goes a word at a time: at each offset in and across a word, one alone or several
    // together, and a byte the page does not read stops the text where it stands.
    void tableTranscodingAtEveryOffset() {
        const textcodec::SingleByteCharset* set = textcodec::singleByteCharset("windows-1251");
        QVERIFY(set);
        TextEncoding encoding;
        encoding.kind = TextEncoding::Kind::singleByte;
        encoding.name = "windows-1251";
        encoding.table = set->table;
        const auto utf8 = [&](QByteArrayView bytes) {
            QString text;
            for (const char c : bytes) text += QChar((*set->table)[static_cast<unsigned char>(c)]);
            return text.toUtf8();
        };
        // One byte of two bytes' UTF-8, one of three (the euro sign), and a run of both.
        for (const QByteArray& beyond :
             {QByteArray("\xE9"), QByteArray("\x88"), QByteArray("\xC0\x88\xFF")}) {
            for (qsizetype at = 0; at <= 17; ++at) {
                const QByteArray bytes = QByteArray(at, 'a') + beyond + QByteArray(17 - at, 'z');
                QByteArray out("lead");
                QCOMPARE(textcodec::PieceTranscoder(encoding, "UTF-8").feed(bytes, true, out),
                         Transcoded::done);
                QCOMPARE(out, "lead" + utf8(bytes));
            }
        }
        // Read as a C1 control, which stops a page chosen where no byte was one.
        QCOMPARE(int((*set->table)[0x98]), 0x98);
        for (qsizetype at = 0; at <= 17; ++at) {
            QByteArray out;
            const QByteArray bytes = QByteArray(at, 'a') + "\x98" + QByteArray(17 - at, 'z');
            QCOMPARE(textcodec::PieceTranscoder(encoding, "UTF-8", true).feed(bytes, true, out),
                     Transcoded::undecodable);
            QCOMPARE(out, QByteArray(at, 'a'));
        }
    }

    // Every byte outside ASCII is counted, wherever it stands in a word of eight: a byte the chosen
    // page leaves unassigned, put at each offset in turn among Greek text, is one more replaced.
    void bytesOutsideAsciiCountedAtEveryOffset() {
        QStringEncoder greek("windows-1253");
        QByteArray bytes = greek.encode(
            QString::fromUtf8("Το δημοτικό συμβούλιο ενέκρινε τον προϋπολογισμό για το επόμενο έτος.\n")
                .repeated(20));
        QVERIFY(!greek.hasError());
        // 0xD2 at offsets 0 to 15 from the start and again past the 32-byte blocks' first run.
        for (qsizetype at = 0; at < 16; ++at) bytes[at * 41 + at % 8] = '\xD2';
        const std::optional<TextEncoding> read = detectTextEncoding(bytes, UnknownCharset::refuse);
        QVERIFY(read);
        QCOMPARE(read->name, "windows-1253");
        QCOMPARE(read->replaced, 16);
    }
};

QTEST_GUILESS_MAIN(TextCodecTest)
#include "tst_textcodec.moc"
