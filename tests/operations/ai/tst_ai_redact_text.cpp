#include "operations/ai/SmartRedactOperation.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

const QString kEmail = QStringLiteral("anna.berg@example.com");
// What the AI tools read of a text for the model; Smart Redact reads on past it.
constexpr qsizetype kCap = 16 * 1024 * 1024;

}  // namespace

// Smart Redact of long texts and word-processor documents, which become redacted text files; no
// model is set up.
class AiRedactTextTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path())); }

    // A text of numbers is redacted in time that grows with its length: every detector runs over
    // bounded windows. The bound is far above what the run takes, and far below what a detector
    // that reads the rest of the text at every number took (four minutes and more).
    void numbersInBulk() {
#ifdef ZINTU_SANITIZE
        // The sanitizer slows the detectors several times over: a smaller text keeps the run short
        // and still checks that the whole of it is redacted.
        constexpr qsizetype kSize = 1'000'000;
#else
        constexpr qsizetype kSize = 4'000'000;
#endif
        QTemporaryDir dir;
        QRandomGenerator random(11);
        QByteArray text;
        while (text.size() < kSize) {
            text += "Order " + QByteArray::number(random.bounded(100000)) + " qty " +
                    QByteArray::number(random.bounded(100)) + " call " +
                    QByteArray::number(200 + random.bounded(700)) + "-555-" +
                    QByteArray::number(1000 + random.bounded(9000)) + " ref " +
                    QByteArray::number(random.bounded(1u << 30)) + "\n";
        }
        writeFile(dir.filePath("orders.log"), text);
        const ToolRun run = runTool(zintuBinary(), {"run", "ai.smart-redact", dir.filePath("orders.log")}, {},
                                    2 * kEventually);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QByteArray redacted = readBytes(dir.filePath("orders (redacted).txt"));
        QVERIFY(redacted.contains("\xe2\x96\x88"));
        QCOMPARE(redacted.count('\n'), text.count('\n'));
    }

    // A text past what is read for the model is redacted whole: its tail is neither dropped nor
    // left unredacted.
    void tailPastTheCap() {
        QTemporaryDir dir;
        QByteArray text = ("Write to " + kEmail + " first.\n").toUtf8();
        while (text.size() < 16 * 1024 * 1024 + 100'000) text += "plain words of a long log line here\n";
        text += ("The end: mail " + kEmail + " again.\n").toUtf8();
        writeFile(dir.filePath("long.txt"), text);
        runOperation<AISmartRedactOperation>({dir.filePath("long.txt")});
        const QByteArray blocks = QString(12, QChar(0x2588)).toUtf8();
        QByteArray expected = text;
        expected.replace(kEmail.toUtf8(), blocks);
        const QByteArray redacted = readBytes(dir.filePath("long (redacted).txt"));
        QCOMPARE(redacted.size(), expected.size());
        QVERIFY(redacted == expected);
    }

    // A text is read as the one decoder reads it, alike below and past the cap: UTF-16 and a
    // legacy charset are redacted whole, and everything around the redactions comes out as it was
    // read (decomposed accents stay decomposed), as UTF-8.
    void encodings_data() {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<qsizetype>("size");  // in bytes, at least
        const qsizetype past = kCap + 100'000;
        QTest::newRow("UTF-16LE past the cap") << QByteArray("UTF-16LE") << QByteArray("\xff\xfe") << past;
        QTest::newRow("windows-1252 past the cap") << QByteArray("windows-1252") << QByteArray() << past;
        QTest::newRow("UTF-16BE, small") << QByteArray("UTF-16BE") << QByteArray() << qsizetype(2000);
        QTest::newRow("windows-1252, small") << QByteArray("windows-1252") << QByteArray() << qsizetype(2000);
        QTest::newRow("UTF-8, decomposed") << QByteArray("UTF-8") << QByteArray() << qsizetype(2000);
        QTest::newRow("UTF-32LE, small")
            << QByteArray("UTF-32LE") << QByteArray("\xff\xfe\0\0", 4) << qsizetype(2000);
        QTest::newRow("UTF-32BE past the cap")
            << QByteArray("UTF-32BE") << QByteArray("\0\0\xfe\xff", 4) << past;
    }
    void encodings() {
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, mark);
        QFETCH(qsizetype, size);
        const bool decomposed = charset == "UTF-8";
        const QString email = QStringLiteral("zoe.muller@example.com"),
                      phone = QStringLiteral("+1 650-253-0000");
        const QString pii = "Write to " + email + " or call " + phone + ".\n";
        QString filler = QStringLiteral(
            "the caf\u00e9 cr\u00e8me was na\u00efve about the fa\u00e7ade, "
            "\u201equoted\u201c at 5 \u20ac\n");
        if (decomposed) filler = filler.normalized(QString::NormalizationForm_D);
        QStringEncoder encoder(charset.constData());
        QVERIFY(encoder.isValid());
        const qsizetype fillerBytes = QByteArray(encoder.encode(filler)).size();
        QString text = pii;
        text.reserve(size / qMax<qsizetype>(1, fillerBytes / filler.size()) + 4 * pii.size());
        for (qsizetype bytes = 0; bytes < size; bytes += fillerBytes) text += filler;
        text += pii;
        QTemporaryDir dir;
        writeFile(dir.filePath("mail.txt"), mark + QByteArray(encoder.encode(text)));
        text.replace(email, QString(12, QChar(0x2588)));
        text.replace(phone, QString(12, QChar(0x2588)));
        const QByteArray expected = text.toUtf8();
        text.clear();

        runOperation<AISmartRedactOperation>({dir.filePath("mail.txt")});
        const QByteArray redacted = readBytes(dir.filePath("mail (redacted).txt"));
        QCOMPARE(redacted.size(), expected.size());
        QVERIFY(redacted == expected);
    }

    // Where the UTF-16 stops (a line of 8-bit text another program appended), the rest is read in
    // its own encoding and redacted as the rest is, and the run says from which byte.
    void brokenUtf16Said() {
        const QString line = QStringLiteral("Write to zoe.muller@example.com today.\r\n");
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        const QByteArray utf16 = "\xff\xfe" + QByteArray(encoder.encode(line));
        QTemporaryDir dir;
        writeFile(dir.filePath("mail.txt"), utf16 + "added by bob.lee@example.org\n");
        const OperationResult result = runOperation<AISmartRedactOperation>({dir.filePath("mail.txt")});
        QCOMPARE(QString::fromUtf8(readBytes(dir.filePath("mail (redacted).txt"))),
                 QString(line).replace(QStringLiteral("zoe.muller@example.com"), QString(12, QChar(0x2588))) +
                     QStringLiteral("added by ") + QString(12, QChar(0x2588)) + u'\n');
        QVERIFY2(result.summary &&
                     result.summary->endsWith(
                         QStringLiteral(" mail.txt: it is UTF-16LE up to byte %1, and UTF-8 from there on.")
                             .arg(utf16.size())),
                 qPrintable(result.summary.value_or(QString())));
    }

    // Bytes that no encoding reads are refused as unreadable, saying why, never taken for a text
    // with nothing in it to redact.
    void unreadableTextSaysWhy_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("utf-32 mark, not utf-32")
            << QByteArray("\xFF\xFE\0\0a\0\0\0\0\xD8\0\0", 12)
            << QStringLiteral("it begins with UTF-32's byte-order mark but is not UTF-32");
        QTest::newRow("a stray byte") << QByteArray("Mail anna@example.com \x81\x8D\x8F\x90\x9D\x80")
                                      << QStringLiteral(
                                             "the byte 0x81 at offset 22 is not UTF-8, and no other "
                                             "character set reads the file");
    }
    void unreadableTextSaysWhy() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QTemporaryDir dir;
        writeFile(dir.filePath("odd.txt"), bytes);
        QCOMPARE(failureOf<AISmartRedactOperation>({dir.filePath("odd.txt")}).userMessage(),
                 QStringLiteral("Zintu can't run this on these files. Couldn't read odd.txt: ") + why + u'.');
    }

    // A word-processor document becomes the text file of its whole text, redacted; a DOCX's
    // paragraphs stay apart by blank lines, as its own text reader gives them.
    void documentBecomesText() {
        QTemporaryDir dir;
        mustRun("/usr/bin/python3", {"-c",
                                     "import docx,sys\nd=docx.Document()\nd.add_heading('Lease', level=1)\n"
                                     "d.add_paragraph('Write to " +
                                         kEmail +
                                         " about the keys.')\nd.add_paragraph('Thanks.')\n"
                                         "d.save(sys.argv[1])",
                                     dir.filePath("Lease.docx")});
        writeFile(dir.filePath("note.rtf"), ("{\\rtf1\\ansi Mail " + kEmail + "\\par soon.}").toUtf8());
        runOperation<AISmartRedactOperation>({dir.filePath("Lease.docx"), dir.filePath("note.rtf")});
        const QString blocks(12, QChar(0x2588));
        QCOMPARE(readText(dir.filePath("Lease (redacted).txt")).trimmed(),
                 "Lease\n\nWrite to " + blocks + " about the keys.\n\nThanks.");
        QCOMPARE(readText(dir.filePath("note (redacted).txt")).trimmed(), "Mail " + blocks + "\nsoon.");
    }

    // Phone numbers written the way their countries write them are found whatever the locale (an
    // Italian mobile such as "347 1234567" is shaped as an American number, and is read as one):
    // a letter with French, British, German, American, Italian and Spanish numbers in their
    // national forms, under an English and a German locale, loses every one of them, and keeps
    // its order numbers, amounts, ISBN and invoice references.
    void phonesOfEveryCountry_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << "en_US.UTF-8";
        QTest::newRow("German") << "de_DE.UTF-8";
        QTest::newRow("British") << "en_GB.UTF-8";
    }
    void phonesOfEveryCountry() {
        QFETCH(QString, locale);
        const QStringList phones{"06 12 34 56 78", "01 42 68 53 00",   "020 7946 0958", "0161 496 0000",
                                 "030 1234567",    "0171 1234567",     "089 12345678",  "(650) 253-0000",
                                 "212-555-0143",   "06 6982 1234",     "02 1234 5678",  "912 34 56 78",
                                 "612 345 678",    "+33 6 12 34 56 78"};
        const QStringList kept{
            "48213",          "5 000",     "1 234 567", "12.500,00",  "1.234.567",   "978-3-16-148410-0",
            "INV-2024-00123", "2024/0815", "4 x 250 g", "12 345 678", "Order 771-20"};
        QString text = QStringLiteral("Dear team,\nthe office moves next week; here is who to call.\n");
        for (qsizetype i = 0; i < phones.size(); ++i)
            text += QStringLiteral("Desk %1 answers on %2 during the day.\n")
                        .arg(QChar(char16_t(u'A' + i)))
                        .arg(phones[i]);
        for (const QString& figure : kept)
            text += QStringLiteral("The ledger lists %1 for the quarter.\n").arg(figure);
        QTemporaryDir dir;
        writeFile(dir.filePath("moves.txt"), text.toUtf8());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANGUAGE"})
            environment.remove(name);
        environment.insert("LANG", locale);
        environment.insert("LC_ALL", locale);
        const ToolRun run = runTool(zintuBinary(), {"run", "ai.smart-redact", dir.filePath("moves.txt")}, {},
                                    kEventually, {}, environment);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString redacted = readText(dir.filePath("moves (redacted).txt"));
        for (const QString& phone : phones)
            QVERIFY2(!redacted.contains(phone), qPrintable(phone + " left in\n" + redacted));
        for (const QString& figure : kept)
            QVERIFY2(redacted.contains("lists " + figure + " for"),
                     qPrintable(figure + " taken from\n" + redacted));
    }

    // What names no one stays as it is: amounts with and without their currency, references led by
    // a zero, a town alone (a town in a postal address goes with the address); a number written as
    // its own country writes it is found in a letter of another language, though the text's own
    // region would write it alike.
    void figuresAndPlaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("amounts") << "The desk costs 2202.72 and the chair costs 8127.55. The invoice comes "
                                    "to 1.234,56 \u20ac, the "
                                    "card was charged $ 1,299.00 and 12 345,50 CHF; the debt is 4 111 111 "
                                    "111 111 111,00 \u20ac.\nWrite to " +
                                        kEmail + "."
                                 << QStringList{kEmail}
                                 << QStringList{"costs 2202.72 and",   "costs 8127.55.",
                                                "to 1.234,56 \u20ac,", "$ 1,299.00 and",
                                                "12 345,50 CHF",       "4 111 111 111 111 111,00"};
        QTest::newRow("references led by a zero")
            << "Your files 03585/25 and 069232/25 are ready; call 030/1234567 for them.\nWrite to " + kEmail +
                   "."
            << QStringList{kEmail, "030/1234567"} << QStringList{"files 03585/25 and 069232/25 are"};
        QTest::newRow("towns alone and in an address")
            << "We met in Berlin and Lyon, then flew on to New York and Portugal. The parcel goes to "
               "Lindenweg 12, 80331 M\u00fcnchen, and the letter to Hauptstra\u00dfe 5\n10115 Berlin."
            << QStringList{"Lindenweg 12", "80331 M\u00fcnchen", "Hauptstra\u00dfe 5", "10115 Berlin"}
            << QStringList{"in Berlin and Lyon,", "to New York and Portugal."};
        QTest::newRow("Mexican numbers in an English letter")
            << "Dear customer,\nour office in Puebla answers on 222 125 7393 during the week, the Monterrey "
               "desk on 81 8123 4567. Order 890313 1263 ships on Monday; (555) 012-3457 is no one's."
            << QStringList{"222 125 7393", "81 8123 4567"}
            << QStringList{"in Puebla answers", "the Monterrey desk", "Order 890313 1263 ships",
                           "(555) 012-3457 is"};
        // A time of day and a picture's size are no phone numbers, nor are their digits a part of
        // one beside them.
        QTest::newRow("times and sizes")
            << "The log shows Thu Mar  3 23:05:25 2005 and Fr, 18. Nov 2005 15:05:42; the camera takes "
               "2304x1728 or 2592x1944 and the screen shows 1920\u00d71080. Call +49 30 2847 5519 from "
               "09:00.\nWrite to " +
                   kEmail + "."
            << QStringList{kEmail, "+49 30 2847 5519"}
            << QStringList{"23:05:25 2005 and", "15:05:42;", "2304x1728 or 2592x1944 and", "1920\u00d71080.",
                           "from 09:00."};
    }
    void figuresAndPlaces() {
        QFETCH(QString, text);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);
        QTemporaryDir dir;
        writeFile(dir.filePath("letter.txt"), text.toUtf8());
        runOperation<AISmartRedactOperation>({dir.filePath("letter.txt")});
        const QString redacted = readText(dir.filePath("letter (redacted).txt"));
        for (const QString& each : gone)
            QVERIFY2(!redacted.contains(each), qPrintable(each + ": " + redacted));
        for (const QString& each : kept)
            QVERIFY2(redacted.contains(each), qPrintable(each + ": " + redacted));
    }

    // A table of many rows: the names in it go, its towns and amounts stay, row for row; a table of
    // ids and amounts alone names no one.
    void tables() {
#ifdef ZINTU_SANITIZE
        constexpr int kRows = 10'000;
#else
        constexpr int kRows = 50'000;
#endif
        const QStringList given{"Anna", "Peter", "Maria", "Thomas", "Julia", "Laura", "David", "Sophie"};
        const QStringList surnames{"Berg",  "Schmidt", "Keller", "Novak",
                                   "Rossi", "Dubois",  "Jensen", "Moreau"};
        const QStringList towns{"Berlin", "Hamburg", "Vienna", "Paris", "Lyon", "Madrid", "Rome", "Lisbon"};
        QRandomGenerator random(23);
        QByteArray people = "name,city,amount\n", figures = "id,amount\n";
        QList<QByteArray> rows;
        for (int i = 0; i < kRows; ++i) {
            const QByteArray amount = QByteArray::number(1 + random.bounded(9999)) + '.' +
                                      QByteArray::number(random.bounded(100)).rightJustified(2, '0');
            const QByteArray town = towns[random.bounded(towns.size())].toUtf8();
            people += (given[random.bounded(given.size())] + ' ' + surnames[random.bounded(surnames.size())])
                          .toUtf8() +
                      ',' + town + ',' + amount + '\n';
            rows.append(',' + town + ',' + amount);
            figures += QByteArray::number(10'000 + random.bounded(990'000)) + ',' + amount + '\n';
        }
        QTemporaryDir dir;
        writeFile(dir.filePath("people.csv"), people);
        writeFile(dir.filePath("figures.csv"), figures);
        runOperation<AISmartRedactOperation>({dir.filePath("people.csv")});
        const QList<QByteArray> redacted = readBytes(dir.filePath("people (redacted).txt")).split('\n');
        QCOMPARE(redacted.size(), kRows + 2);
        for (int i = 0; i < kRows; ++i) {
            const QByteArray& row = redacted[i + 1];
            QVERIFY2(row.startsWith("\xe2\x96\x88") && row.endsWith(rows[i]) &&
                         !QString::fromUtf8(row.chopped(rows[i].size())).contains(QRegularExpression("\\w")),
                     row.constData());
        }
        QCOMPARE(
            failureOf<AISmartRedactOperation>({dir.filePath("figures.csv")}).userMessage(),
            QStringLiteral("Zintu can't run this on these files. No personal information found to redact."));
    }

    // A document read whole that holds nothing but blanks says so alike for every kind and reader
    // (its own XML, the office suite, the RTF reader, the text decoder), and writes nothing.
    void documentsWithoutText() {
        QTemporaryDir dir;
        mustRun("/usr/bin/python3",
                {"-c",
                 "import docx,sys,zipfile\ndocx.Document().save(sys.argv[1]+'/empty.docx')\n"
                 "z=zipfile.ZipFile(sys.argv[1]+'/empty.odt','w')\n"
                 "z.writestr('mimetype','application/vnd.oasis.opendocument.text')\n"
                 "z.writestr('META-INF/manifest.xml','<?xml version=\"1.0\"?><manifest:manifest "
                 "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                 "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
                 "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
                 "<manifest:file-entry manifest:full-path=\"content.xml\" "
                 "manifest:media-type=\"text/xml\"/></manifest:manifest>')\n"
                 "z.writestr('content.xml','<?xml version=\"1.0\"?><office:document-content "
                 "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                 "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                 "office:version=\"1.2\"><office:body><office:text><text:p/>"
                 "</office:text></office:body></office:document-content>')\n"
                 "z.close()",
                 dir.path()});
        writeFile(dir.filePath("empty.rtf"), "{\\rtf1\\ansi }");
        writeFile(dir.filePath("blank.txt"), " \n\n\t \n");
        writeFile(dir.filePath("empty.txt"), "");
        for (const QString& name :
             QStringList{"empty.docx", "empty.odt", "empty.rtf", "blank.txt", "empty.txt"}) {
            const OperationError error = failureOf<AISmartRedactOperation>({dir.filePath(name)});
            QCOMPARE(error.userMessage(),
                     "Zintu can't run this on these files. No text to redact in " + name + ".");
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 5);
    }
};

QTEST_MAIN(AiRedactTextTest)
#include "tst_ai_redact_text.moc"
