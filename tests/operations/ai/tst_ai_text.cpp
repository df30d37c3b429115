#include "ai/AccountFinder.h"
#include "ai/DocumentText.h"
#include "ai/NameFinder.h"
#include "ai/PhonePlans.h"
#include "ai/SensitiveData.h"
#include "ai/SensitiveFinder.h"
#include "ai/TextRedaction.h"
#include "ai/TextStatistics.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"

#include "TestTools.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <map>
#include <set>

using namespace zintu;
using namespace zintu::ai;
using zintu::testing::mustRun;
using zintu::testing::writeFile;

namespace {

// The data row's text redacted as its detected strings say: every word of each of `names` gone
// (and the name replaced as one string), every one of `kept` left.
void checkRedaction() {
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QStringList, kept);
    bool verified = false;
    QSet<QString> shielded;
    const QSet<QString> found = detectSensitiveData(text, true, nullptr, &shielded);
    const QString redacted = redactedText(text, found, &verified, shielded);
    QVERIFY(verified);
    for (const QString& name : names) {
        // No word of a name is left, however the name was cut.
        for (const QString& part : name.split(u' ')) {
            const QRegularExpression word("(?<!\\w)" + QRegularExpression::escape(part) + "(?!\\w)");
            QVERIFY2(!redacted.contains(word), qPrintable(part + ": " + redacted));
        }
        QVERIFY2(redacted.contains(replacementRun(name)), qPrintable(redacted));
    }
    for (const QString& word : kept) QVERIFY2(redacted.contains(word), qPrintable(word + ": " + redacted));
}

// Runs a Python script with the system's interpreter, where python-docx is.
void runPython(const QString& script, const QStringList& arguments) {
    mustRun(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
}

QList<qsizetype> lengths(const QStringList& chunks) {
    QList<qsizetype> out;
    for (const QString& chunk : chunks) out.append(chunk.size());
    return out;
}

// A PDF whose pages carry `pages` as their text layer (an empty string: a page without text).
void writeTextPdf(const QString& path, const QStringList& pages) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0) writer.newPage();
        if (!pages[i].isEmpty()) painter.drawText(QPointF(72, 100), pages[i]);
    }
}

}  // namespace

class AiTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chunking_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("expected");
        const QString a3000(3000, u'a');
        QTest::newRow("empty") << QString() << QList<qsizetype>{0};
        QTest::newRow("one long paragraph") << QString(15000, u'x') << QList<qsizetype>{6000, 6000, 3000};
        QTest::newRow("exactly full") << a3000 + "\n\n" + QString(2998, u'b') << QList<qsizetype>{6000};
        QTest::newRow("one over") << a3000 + "\n\n" + QString(2999, u'b') << QList<qsizetype>{3000, 2999};
        QTest::newRow("long between short")
            << "short\n\n" + QString(7000, u'y') + "\n\nend" << QList<qsizetype>{5, 6000, 1000, 3};
        QTest::newRow("blanks only") << QString("   ") << QList<qsizetype>{3};
        QTest::newRow("four line feeds") << QString("a\n\n\n\nb") << QList<qsizetype>{6};
    }
    void chunking() {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, expected);
        QCOMPARE(lengths(chunkText(text, 6000)), expected);
    }

    // Characters are what a person sees: a letter with its combining accent is one.
    void chunksCountCharacters() {
        const QString accented = QString("e\u0301").repeated(5);  // 5 characters, 10 units
        const QStringList chunks = chunkText(accented, 2);
        QCOMPARE(chunks.size(), 3);
        QCOMPARE(chunks[0], QString("e\u0301e\u0301"));
        QCOMPARE(chunks[2], QString("e\u0301"));
    }

    void words() {
        QCOMPARE(letterWords("don't e-mail mp3 Überall"),
                 (QStringList{"don", "t", "e", "mail", "mp", "Überall"}));
        const auto table = wordFrequencies("Budget budget's BUDGET the and of forecast it");
        QCOMPARE(table.size(), 2);
        QCOMPARE(table[0], (std::pair<QString, double>{"budget", 3.0}));
        QCOMPARE(table[1], (std::pair<QString, double>{"forecast", 1.0}));
        // Equal counts keep the order the words first appear in.
        QCOMPARE(frequencyKeywords("zebra apple zebra mango apple kiwi", 3),
                 (QStringList{"zebra", "apple", "mango"}));
    }

    void summaryWithoutModel() {
        // A title ends no sentence.
        QCOMPARE(sentences("Mr. Smith went home. He slept.").size(), 2);
        QCOMPARE(extractiveSummary("Too short. Also short here.", 5), QString());
        const QString three =
            "The budget grew this year again. The forecast for the budget is good. Nothing else happened at "
            "all.";
        QCOMPARE(extractiveSummary(three, 5), three);
        // Two sentences that score the same compete for the last place: the earlier one wins it.
        const QString tie =
            "Alpha beta gamma delta words. Alpha beta gamma delta again. Epsilon zeta eta theta iota.";
        QCOMPARE(extractiveSummary(tie, 1), QString("Alpha beta gamma delta words."));
    }

    // Plain text is read by the one decoder, alike below and past the cap: a byte-order mark,
    // UTF-8, UTF-16, a legacy charset; bytes that no encoding reads are no text.
    void plainText() {
        QTemporaryDir dir;
        const auto read = [&](const QByteArray& bytes) {
            writeFile(dir.filePath("file.txt"), bytes);
            return readPlainText(dir.filePath("file.txt"));
        };
        QVERIFY(!read(""));
        QCOMPARE(read("caf\xe9 cr\xe8me"), std::optional<QString>(QString("caf\u00e9 cr\u00e8me")));
        QCOMPARE(read("\xef\xbb\xbfplain \xc3\xa9"), std::optional<QString>(QString("plain \u00e9")));
        QCOMPARE(read(QByteArray("\xff\xfe"
                                 "a\0\xe9\0",
                                 6)),
                 std::optional<QString>(QString("a\u00e9")));
        QRandomGenerator random(1);
        QByteArray binary(kPlainTextCap + 4096, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(binary.data()), binary.size() / 4);
        QVERIFY_THROWS_EXCEPTION(OperationError, read(binary.left(4096)));
        QVERIFY_THROWS_EXCEPTION(OperationError, read(binary));
        binary.clear();

        // A log past the cap is read up to it; the character the cut falls in becomes U+FFFD, in
        // UTF-8 as in UTF-16, where the cut may part a surrogate pair.
        QByteArray bytes(kPlainTextCap - 1, 'a');
        bytes += "\xc3\xa9";
        bytes += QByteArray(4'000'000, 'b');
        std::optional<QString> text = read(bytes);
        QVERIFY(text);
        QCOMPARE(text->size(), kPlainTextCap);
        QCOMPARE(text->back(), QChar(0xFFFD));
        bytes = QByteArray("\xff\xfe") + QByteArray("a\0", 2).repeated(kPlainTextCap / 2 - 2);
        bytes += QByteArray("\x3d\xd8\x00\xde", 4);  // U+1F600, parted by the cap
        bytes += QByteArray("b\0", 2).repeated(1000);
        text = read(bytes);
        QVERIFY(text);
        QCOMPARE(text->size(), kPlainTextCap / 2 - 1);
        QCOMPARE(text->front(), QChar(u'a'));
        QCOMPARE(text->back(), QChar(0xFFFD));
    }

    void documentText() {
        QTemporaryDir dir;
        const OperationContext context;
        const QString pdf = dir.filePath("REPORT.PDF");
        writeTextPdf(pdf, {"First page words", "Second page words"});
        const std::optional<QString> text = extractDocumentText(pdf, context);
        QVERIFY(text);
        QVERIFY2(text->contains("First page words") && text->contains("Second page words"),
                 qPrintable(*text));

        const QString html = dir.filePath("page.html");
        writeFile(html, "<p>Hello</p>");
        QCOMPARE(extractDocumentText(html, context), std::optional<QString>("<p>Hello</p>"));

        // Rich-text documents are read: one without text gives the empty text.
        writeFile(dir.filePath("letter.rtf"), "{\\rtf1\\ansi Dear Anna,\\par see you.}");
        QCOMPARE(extractDocumentText(dir.filePath("letter.rtf"), context)->trimmed(),
                 QString("Dear Anna,\nsee you."));
        writeFile(dir.filePath("blank.rtf"), "{\\rtf1\\ansi }");
        QCOMPARE(extractDocumentText(dir.filePath("blank.rtf"), context), std::optional<QString>(QString()));
        QVERIFY(isReadableDocument("a/REPORT.PDF") && isReadableDocument("scan.heic"));
        QVERIFY(!isReadableDocument("archive.zip") && !isReadableDocument("README"));
    }

    // A document that can't be read is never taken for one without text: the reader says why.
    void unreadableDocuments_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("damaged PDF") << "damaged.pdf" << QByteArray("%PDF-1.4\nnothing here")
                                     << "Couldn't read damaged.pdf.";
        QTest::newRow("no RTF") << "broken.rtf" << QByteArray("not rtf at all")
                                << "Couldn't read broken.rtf.";
        QTest::newRow("damaged picture")
            << "scan.png" << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << "Couldn't read scan.png.";
        QTest::newRow("no package") << "damaged.docx" << QByteArray("PK\x03\x04 not a package at all")
                                    << "damaged.docx isn't a valid Office file.";
        QTest::newRow("BMP without a header")
            << "cut.bmp" << QByteArray("BM") + QByteArray(60, '\x01') << "Couldn't read cut.bmp.";
        QRandomGenerator random(3);
        QByteArray noise(4096, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QTest::newRow("bytes no encoding reads")
            << "notes.txt" << noise
            << QString::fromUtf8(
                   "Couldn't read notes.txt: the byte 0x9D at offset 0 is not UTF-8, and no other "
                   "character set reads the file.");
    }
    void unreadableDocuments() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QTemporaryDir dir;
        writeFile(dir.filePath(name), bytes);
        try {
            const std::optional<QString> text = extractDocumentText(dir.filePath(name), OperationContext());
            QFAIL(qPrintable("read as " + (text ? '"' + *text + '"' : QString("no text"))));
        } catch (const OperationError& error) {
            QCOMPARE(error.leftOutMessage(), why);
        }
    }

    // A DOCX is read from its own XML, whatever its name and with no office suite on the PATH:
    // its text as it reads, nothing for a picture, the empty text for an empty one (as for an empty
    // RTF); a package without a body says so.
    void docxWithoutOfficeSuite() {
        QTemporaryDir dir;
        const QString picture = dir.filePath("dot.png");
        QImage dot(8, 8, QImage::Format_RGB32);
        dot.fill(Qt::red);
        QVERIFY(dot.save(picture));
        runPython(R"(
import sys, shutil, docx
d = docx.Document()
d.add_heading("Lease", 1)
d.add_paragraph("The flat is let from March.")
d.add_picture(sys.argv[2])
d.add_paragraph("Keys go back in April.")
d.save(sys.argv[1] + "/lease.docx")
shutil.copy(sys.argv[1] + "/lease.docx", sys.argv[1] + "/lease.rtf")
docx.Document().save(sys.argv[1] + "/empty.docx")
)",
                  {dir.path(), picture});
        mustRun("zip", {"-q", dir.filePath("bodiless.docx"), "dot.png"}, dir.path());

        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()));
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        const OperationContext context;
        for (const char* name : {"lease.docx", "lease.rtf"}) {
            const std::optional<QString> text = extractDocumentText(dir.filePath(name), context);
            QVERIFY2(text, name);
            QVERIFY2(!text->contains(QChar(0xFFFC)), name);
            QCOMPARE(text->simplified(), QString("Lease The flat is let from March. Keys go back in April."));
        }
        QCOMPARE(extractDocumentText(dir.filePath("empty.docx"), context), std::optional<QString>(QString()));
        try {
            extractDocumentText(dir.filePath("bodiless.docx"), context);
            QFAIL("a package without a body was read");
        } catch (const OperationError& error) {
            QCOMPARE(error.leftOutMessage(), QString("Couldn't find the document body in bodiless.docx."));
        }
    }

    // DOC and ODT are read through the office suite: without it, the cause names it.
    void officeSuiteMissing() {
        QTemporaryDir dir;
        writeFile(dir.filePath("old.doc"),
                  QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + QByteArray(504, '\0'));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()));
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        try {
            extractDocumentText(dir.filePath("old.doc"), OperationContext());
            QFAIL("read without the office suite");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(), QString("old.doc can only be read with the office suite "
                                                  "(libreoffice-writer-nogui), which is not installed."));
        }
    }

    // A BMP is read through its own decoder, and its text recognised like any picture's.
    void bmpPicture() {
        QTemporaryDir dir;
        QImage page(900, 160, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(40);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(30, 95), QStringLiteral("Invoice for the garden"));
        }
        QVERIFY(page.save(dir.filePath("scan.bmp"), "BMP"));
        const std::optional<QString> text = extractDocumentText(dir.filePath("scan.bmp"), OperationContext());
        QVERIFY(text);
        QVERIFY2(text->contains("Invoice") && text->contains("garden"), qPrintable(*text));
    }

    // A page's lines read as running text: a line break inside a paragraph is a space, a word
    // broken by a hyphen is whole again, and headings, short last lines and blank lines stay.
    void runningLines_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("running");
        QTest::newRow("date over a line end")
            << "The lease of the flat ends on the evening before March 7,\n2025. Keys go back.\n"
            << "The lease of the flat ends on the evening before March 7, 2025. Keys go back.\n";
        QTest::newRow("hyphen dropped")
            << "The council has voted for cheaper public trans-\nport in the town.\n"
            << "The council has voted for cheaper public transport in the town.\n";
        QTest::newRow("hyphen kept") << "For the office of the council call this number: 555-\n0142 today.\n"
                                     << "For the office of the council call this number: 555-0142 today.\n";
        QTest::newRow("name hyphen kept") << "The council letter was written for Mrs Anna-\nLena Berg.\n"
                                          << "The council letter was written for Mrs Anna-Lena Berg.\n";
        QTest::newRow("heading stays") << "Budget\nThe budget of the town grew by twelve percent.\n"
                                       << "Budget\nThe budget of the town grew by twelve percent.\n";
        QTest::newRow("paragraphs stay")
            << "A first paragraph that fills its line.\nAnd ends.\n\nAnother one."
            << "A first paragraph that fills its line. And ends.\n\nAnother one.";
        QTest::newRow("blanks only") << "   "
                                     << "   ";
    }
    void runningLines() {
        QFETCH(QString, page);
        QFETCH(QString, running);
        QCOMPARE(joinedLines(page), running);
    }

    // A text longer than one window, cut after the last blank before 4,096 characters, which
    // falls inside the item: it is found whole, once, and no piece of it besides (but a name's
    // parts, each that person wherever it stands again).
    void itemsAcrossWindows_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("name") << "Anna Berg" << int(SensitiveKind::name)
                              << QStringList{"Anna", "Anna Berg", "Berg"};
        QTest::newRow("phone") << "+1 650-253-0000" << int(SensitiveKind::phone)
                               << QStringList{"+1 650-253-0000"};
        QTest::newRow("date") << "March 7, 2025" << int(SensitiveKind::date) << QStringList{"March 7, 2025"};
        QTest::newRow("address") << "221B Baker Street" << int(SensitiveKind::address)
                                 << QStringList{"221B Baker Street"};
    }
    void itemsAcrossWindows() {
        QFETCH(QString, item);
        QFETCH(int, kind);
        QFETCH(QStringList, found);
        const QString text = QString(4089, u'x') + " " + item + " " + QString(5000, u'y');
        QStringList items;
        for (const SensitiveItem& each : detectSensitiveItems(text, true))
            if (int(each.kind) == kind) items.append(each.text);
        items.sort();
        QCOMPARE(items, found);
    }

    // Longest first, each string over what the longer ones left, as replacing one string after
    // the other does.
    void redactionOrder_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("strings");
        QTest::addColumn<QString>("redacted");
        const auto blocks = [](int n) { return QString(n, QChar(0x2588)); };
        QTest::newRow("inside a longer one") << "Anna Berg met Anna." << QStringList{"Anna", "Anna Berg"}
                                             << blocks(9) + " met " + blocks(4) + ".";
        QTest::newRow("overlapping a longer one")
            << "Anna Berg Street" << QStringList{"Anna Berg", "Berg Street"} << "Anna " + blocks(11);
        QTest::newRow("the same string again") << "-----" << QStringList{"--"} << blocks(3) + blocks(3) + "-";
        // Equal lengths go in the order of their text ('+' before '-'), also where the strings
        // differ only past their first twelve units.
        QTest::newRow("equal lengths") << "-+." << QStringList{"-+", "+."} << "-" + blocks(3);
        QTest::newRow("equal lengths past twelve units")
            << QString(13, u'-') + "+." << QStringList{QString(13, u'-') + "+", QString(12, u'-') + "+."}
            << "-" + blocks(12);
        QTest::newRow("none") << "nothing here" << QStringList{} << "nothing here";
        // Whole words only, in any script that spaces its words; none needed between ideographs.
        QTest::newRow("inside a word")
            << "Ann filed the Annex, see Ann's note (Ann)." << QStringList{"Ann"}
            << blocks(3) + " filed the Annex, see " + blocks(3) + "'s note (" + blocks(3) + ").";
        QTest::newRow("digits run on")
            << "call 650-253-0000 not 1650-253-00001" << QStringList{"650-253-0000"}
            << "call " + blocks(12) + " not 1650-253-00001";
        QTest::newRow("accent after it") << QString("Rene\u0301 met Rene") << QStringList{"Rene"}
                                         << QString("Rene\u0301 met ") + blocks(4);
        QTest::newRow("ideographs") << QString("\u8bf7\u738b\u5c0f\u660e\u6765")
                                    << QStringList{QString("\u738b\u5c0f\u660e")}
                                    << QString("\u8bf7") + blocks(3) + QString("\u6765");
        // The other form of the same accents is taken, and the text around it stays as written.
        QTest::newRow("decomposed text")
            << QString("Zoe\u0301 and Rene\u0301e") << QStringList{QString("Zo\u00e9")}
            << blocks(3) + QString(" and Rene\u0301e");
        QTest::newRow("composed text")
            << QString("Zo\u00e9 and Ren\u00e9e") << QStringList{QString("Zoe\u0301")}
            << blocks(3) + QString(" and Ren\u00e9e");
    }
    void redactionOrder() {
        QFETCH(QString, text);
        QFETCH(QStringList, strings);
        QFETCH(QString, redacted);
        bool verified = false;
        QCOMPARE(redactedText(text, QSet<QString>(strings.begin(), strings.end()), &verified), redacted);
        QVERIFY(verified);
    }

    // A kept string stands as written and holds what it covers from shorter strings, as a longer
    // string replaced would; a longer string replaced still wins over it.
    void keptStrings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("strings");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("redacted");
        const auto blocks = [](int n) { return QString(n, QChar(0x2588)); };
        QTest::newRow("kept over a shorter string")
            << "Dr. Koch called. Der Koch cooks. Koch" << QStringList{"Koch"} << QStringList{"Der Koch"}
            << "Dr. " + blocks(4) + " called. Der Koch cooks. " + blocks(4);
        QTest::newRow("a longer string over a kept one")
            << "Ludwig van der Berg met der Berg." << QStringList{"Ludwig van der Berg", "Berg"}
            << QStringList{"der Berg"} << blocks(12) + " met der Berg.";
        QTest::newRow("both replaced and kept") << "Koch and Koch" << QStringList{"Koch"}
                                                << QStringList{"Koch"} << blocks(4) + " and " + blocks(4);
    }
    void keptStrings() {
        QFETCH(QString, text);
        QFETCH(QStringList, strings);
        QFETCH(QStringList, kept);
        QFETCH(QString, redacted);
        bool verified = false;
        QCOMPARE(redactedText(text, QSet<QString>(strings.begin(), strings.end()), &verified,
                              QSet<QString>(kept.begin(), kept.end())),
                 redacted);
        QVERIFY(verified);
    }

    // A long text in pieces of every size gives what one replacement after another gives over the
    // whole, also where a replacement or its decision falls across pieces.
    void redactionInPieces() {
        QRandomGenerator random(7);
        const QStringList words{"Anna", "Berg", "Anna Berg", "Street", "Berg Street", "and", "x"};
        QString text;
        while (text.size() < 2'500'000) text += words[random.bounded(qsizetype(words.size()))] + u' ';
        const QSet<QString> strings{"Anna Berg", "Berg Street", "Anna", "x and"};
        QStringList ordered(strings.begin(), strings.end());
        std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        QString expected = text;
        for (const QString& s : ordered) expected.replace(s, replacementRun(s));

        TextRedactor redactor(strings);
        QString out;
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype length = std::min<qsizetype>(random.bounded(1, 300'000), text.size() - at);
            out += redactor.add(QStringView(text).mid(at, length));
            at += length;
        }
        out += redactor.finish();
        QVERIFY(out == expected);
        QVERIFY(redactor.verified());
        // A string that overlaps itself, taken across the point where the text is first given back,
        // while a second, overlapping occurrence completes only in the next piece: that one never
        // counts (it overlaps what was replaced).
        {
            const QString head = QString((qsizetype(1) << 20) - 5, u'x') + QStringLiteral("-+-+-");
            TextRedactor self({QStringLiteral("-+-+")});
            QString pieces = self.add(head);
            pieces += self.add(QStringLiteral("+ tail"));
            pieces += self.finish();
            QCOMPARE(pieces, QString(head.size() - 5, u'x') + replacementRun(QStringLiteral("-+-+")) +
                                 QStringLiteral("-+ tail"));
            QVERIFY(self.verified());
        }
        // A string that holds a block is still there after its replacement: the check says so.
        bool verified = true;
        redactedText("a " + replacementRun("abc") + " b", {replacementRun("abc")}, &verified);
        QVERIFY(!verified);
    }

    // Addresses are what the pattern [A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,} matches, leftmost first,
    // however long the text around them.
    void emailMatches_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("dots in the domain") << "a@b.cc.1x.dd" << QStringList{"a@b.cc.1x.dd"};
        QTest::newRow("letters end at a hyphen") << "mail x@y.com-z now" << QStringList{"x@y.com"};
        QTest::newRow("a second @") << "x@y@b.com" << QStringList{"y@b.com"};
        QTest::newRow("one letter after the dot") << "a.b@c.d and e@f.gh" << QStringList{"e@f.gh"};
        QTest::newRow("Kelvin sign") << QString("x@y.\u212Az") << QStringList{QString("x@y.\u212Az")};
        QTest::newRow("run without @") << QString(200'000, u'7') + " z@q.io" << QStringList{"z@q.io"};
        // Read in several windows: the address is found by its @, with the run before it as far as
        // its window reaches.
        QTest::newRow("local part past a window")
            << QString(10'000, u'9') + "@example.com"
            << QStringList{QString(10'000 - 8192 + 512, u'9') + "@example.com"};
    }
    void emailMatches() {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QStringList emails;
        for (const SensitiveItem& item : detectSensitiveItems(text, false))
            if (item.kind == SensitiveKind::email) emails.append(item.text);
        QCOMPARE(emails, found);
    }

    // The patterns run only where they can start find what their own search finds, match for match
    // and capture for capture, in text made to trip them: cases and case folds (the long s, the
    // Kelvin sign, Turkish capitals), combining marks, digits of other scripts, surrogate pairs,
    // and the signs around links, dates and addresses.
    void patternsRunWhereTheyStart() {
        // (Parted by bars.)
        const QStringList pieces =
            QString(
                "http://a.io/x|HTTP\u017F://b.de|ftp://c|https://|://|www.example.com|a.b|x@y.de|"
                "ASP.NET|e.g.|\u017F|\u212A|3 June 2025|June 3|Sep. 3rd, 2024|3. M\u00E4rz|"
                "3 de junio de 2025|14 HAZ\u0130RAN 2024|MAYIS 5|3 \u0131yul|12/03/2024|1.2.24|"
                "2024-03-12|2024-000987|12345 Main Street|7b Old Kent Rd.|Hauptstra\u00DFe 5|"
                "\u00C4u\u00DFere Weg 12a|NY 10001-1234|SW1A 1AA|e\u0301|\U0001F600|"
                "\u0661\u0662 \u0645\u0627\u064A\u0648|\U0001D7D9|\n| |  |-|'|_|.|/|,|0|12|"
                "123456|Anna|de |d|st|\u00BA|\u0130|\u0131|Stra\u00DFe|weg|laan 4")
                .split(u'|');
        std::vector<StartedPattern> patterns = linkPatterns();
        for (StartedPattern& each : dateAndAddressPatterns({"en", "de", "es", "tr", "ru", "ar"}))
            patterns.push_back(std::move(each));
        QRandomGenerator random(85);
        for (int round = 0; round < 40; ++round) {
            QString text;
            for (int i = 0; i < 400; ++i) text += pieces[random.bounded(int(pieces.size()))];
            // (A lone surrogate, in some rounds: such a window is searched whole.)
            if (round % 4 == 3) text.insert(random.bounded(int(text.size())), QChar(0xD83D));
            for (const StartedPattern& each : patterns) {
                const auto spans = [](const QRegularExpressionMatch& m) {
                    QList<qsizetype> all;
                    for (int c = 0; c <= m.lastCapturedIndex(); ++c)
                        all << m.capturedStart(c) << m.capturedEnd(c);
                    return all;
                };
                QList<QList<qsizetype>> searched, started;
                for (const auto& m : each.pattern->globalMatch(text)) searched.append(spans(m));
                forEachMatchAt(*each.pattern, text, each.starts(text),
                               [&](const QRegularExpressionMatch& m) { started.append(spans(m)); });
                if (started != searched) qDebug().noquote() << each.name << text;
                QCOMPARE(started, searched);
            }
        }
    }

    // The account numbers' patterns, run only where they can start, find what their own search
    // finds: numbers in groups and run together, cut short, joined to words, in other scripts'
    // digits, after surrogate pairs, and next to amounts.
    void accountPatternsRunWhereTheyStart() {
        const QStringList pieces =
            QString(
                "DE91 7141 8506 4455 3573 59|GB82WEST12345698765432|NL06 ABNA 1250 8518 27|AB12|x|_|"
                "4111 1111 1111 1111|4111-1111-1111-1111|4111111111111111|5500 0000 0000 0004|1 2 3|12|"
                "-|--| |  "
                "|\n|.|,|1,234.56|\u0661\u0662\u0663\u0664|\u0967|\U0001D7D9|\U0001F600|\u00C9|e\u0301|"
                "DE|\u0661|99|1234 |Z9")
                .split(u'|');
        QRandomGenerator random(91);
        std::map<std::string, int> matches;
        for (int round = 0; round < 60; ++round) {
            QString text;
            for (int i = 0; i < 300; ++i) text += pieces[random.bounded(int(pieces.size()))];
            if (round % 4 == 3) text.insert(random.bounded(int(text.size())), QChar(0xDC00));
            for (const StartedPattern& each : accountPatterns()) {
                QList<std::pair<qsizetype, qsizetype>> searched, started;
                for (const auto& m : each.pattern->globalMatch(text))
                    searched.append({m.capturedStart(), m.capturedEnd()});
                forEachMatchAt(*each.pattern, text, each.starts(text), [&](const QRegularExpressionMatch& m) {
                    started.append({m.capturedStart(), m.capturedEnd()});
                });
                if (started != searched) qDebug().noquote() << each.name << text;
                QCOMPARE(started, searched);
                matches[each.name] += int(searched.size());
            }
        }
        // (Both find numbers in the fixture.)
        QVERIFY(matches["IBAN"] > 100 && matches["card"] > 100);
    }

    // A table's column headed for people names a person in each of its cells, whether the header
    // is plain, after a line of running text with commas, quoted with a delimiter inside a label,
    // or ended by carriage returns. (The cells are no name by any other rule.)
    void tableColumnOfPeople_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain header after a sentence")
            << "Exported, as agreed, from the register on Monday.\nid;Name;Ort\n1;Xqz Vbrt;K\u00F6ln\n";
        QTest::newRow("quoted header") << "\"id\";\"Name\";\"Note; short\"\n1;Xqz Vbrt;none\n";
        QTest::newRow("header with a carriage return inside") << "id|Vorname|Ort\r\n1|Xqz Vbrt|Ulm\r\n";
    }
    void tableColumnOfPeople() {
        QFETCH(QString, text);
        QVERIFY(detectSensitiveData(text, true).contains(QStringLiteral("Xqz Vbrt")));
        // (Without its header, the cell is no one's.)
        QVERIFY(
            !detectSensitiveData(text.mid(text.indexOf(u'1')), true).contains(QStringLiteral("Xqz Vbrt")));
    }

    // The quick look for surrogates that decides whether a window is searched whole says what
    // Qt's own check says, wherever in a group of four characters a surrogate stands, alone or
    // paired, and for the characters just outside the surrogates' block.
    void wellFormedUtf16AsQtTellsIt() {
        const QList<QString> inserts{
            QString(QChar(0xD800)), QString(QChar(0xDBFF)),       QString(QChar(0xDC00)),
            QString(QChar(0xDFFF)), QStringLiteral("\U0001F600"), QString(QChar(0xD7FF)),
            QString(QChar(0xE000)), QString(QChar(0xF800)),       QString(QChar(0xDBFF)) + QChar(0xD800)};
        for (qsizetype length = 0; length <= 9; ++length)
            for (qsizetype at = 0; at <= length; ++at)
                for (const QString& insert : inserts) {
                    QString text(length, u'a');
                    text.insert(at, insert);
                    QCOMPARE(wellFormedUtf16(text), QStringView(text).isValidUtf16());
                    QCOMPARE(wellFormedUtf16(QStringView(text).mid(1)),
                             QStringView(text).mid(1).isValidUtf16());
                }
    }

    // Every detector finds what it must in generated text and leaves the look-alikes; precision and
    // recall are printed per detector.
    void detectors_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("mustFind");
        QTest::addColumn<QStringList>("mustNotFind");
        QTest::newRow("email") << int(SensitiveKind::email)
                               << QStringList{"ANNA.BERG@EXAMPLE.COM", "j.doe+news@mail.example.org"}
                               << QStringList{"user@localhost", "@handle"};
        QTest::newRow("phone") << int(SensitiveKind::phone)
                               << QStringList{"+1 650-253-0000", "+44 20 7946 0958"}
                               << QStringList{"2024-03-15", "12345"};
        QTest::newRow("link") << int(SensitiveKind::link)
                              << QStringList{"https://example.com/a?b=c", "www.example.org",
                                             "shop.example.co.uk/cart"}
                              << QStringList{"notes.txt", "report.pdf", "v1.2"};
        QTest::newRow("date") << int(SensitiveKind::date)
                              << QStringList{"2024-02-29", "15/03/2024", "March 5, 2024", "5 March 2024"}
                              << QStringList{"2023-02-29", "31/31/2024", "February 30, 2024"};
        QTest::newRow("address") << int(SensitiveKind::address)
                                 << QStringList{"1600 Amphitheatre Parkway", "221B Baker Street",
                                                "Hauptstraße 5", "SW1A 1AA"}
                                 << QStringList{"3 apples"};
        QTest::newRow("name") << int(SensitiveKind::name)
                              << QStringList{"Anna Berg", "Okonkwo", "Acme Widgets Inc."}
                              << QStringList{"The", "Report", "Monday", "Germany", "Berlin"};
        QTest::newRow("account") << int(SensitiveKind::account)
                                 << QStringList{"DE89 3704 0044 0532 0130 00", "GB82WEST12345698765432",
                                                "4111 1111 1111 1111", "5500-0000-0000-0004",
                                                "4111111111111111"}
                                 << QStringList{"DE89 3704 0044 0532 0130 01", "4111 1111 1111 1112"};
    }
    void detectors() {
        QFETCH(int, kind);
        QFETCH(QStringList, mustFind);
        QFETCH(QStringList, mustNotFind);
        // Each candidate in a sentence of its own, so that one cannot hide another.
        QString text = "The Report was filed on Monday.\n";
        for (const QString& s : mustFind + mustNotFind) text += "Please see " + s + " for it.\n";
        QSet<QString> found;
        for (const SensitiveItem& item : detectSensitiveItems(text, true))
            if (int(item.kind) == kind) found.insert(item.text);
        int hits = 0;
        for (const QString& s : mustFind) hits += found.contains(s) ? 1 : 0;
        int wrong = 0;
        for (const QString& s : found) {
            const bool expected =
                std::any_of(mustFind.begin(), mustFind.end(), [&](const QString& m) { return m == s; });
            if (!expected && !QStringList({"Please"}).contains(s)) ++wrong;
        }
        qInfo("%s: recall %d/%lld, precision %d/%lld", QTest::currentDataTag(), hits,
              qlonglong(mustFind.size()), int(found.size()) - wrong, qlonglong(found.size()));
        for (const QString& s : mustFind) QVERIFY2(found.contains(s), qPrintable(s + " not found"));
        for (const QString& s : mustNotFind) QVERIFY2(!found.contains(s), qPrintable(s + " found"));
    }

    // Capitalised words are names only on evidence: not a word that starts a sentence, a heading's
    // function word, an acronym or a table cell's label; a name found once is taken wherever it
    // stands as a word, and nowhere inside another.
    void namesAsWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");  // what must go
        QTest::addColumn<QStringList>("kept");   // what must stay
        QTest::newRow("Ann and Annex") << "Dear Ann,\nthe Annex lists what Ann signed.\nAnnex B follows."
                                       << QStringList{"Ann"} << QStringList{"Annex", "Dear"};
        QTest::newRow("function words first")
            << "In March we met.\nIt rained.\nIs it done?\nAt noon.\nOn time.\nAn apple.\nAs agreed.\nBe "
               "there.\nInvoice delivery Italy Island Beware Ontario Assets."
            << QStringList{}
            << QStringList{"In", "It",      "Is",     "At",     "On",    "An",      "As",
                           "Be", "Invoice", "Island", "Beware", "Italy", "Ontario", "Assets"};
        QTest::newRow("closing and acronyms")
            << "Best regards,\nAnna Berg\nSent as HTML from the PDF export." << QStringList{"Anna Berg"}
            << QStringList{"Best", "HTML", "PDF"};
        QTest::newRow("table cells") << "CellA\tCellB\tTotal\nAlpha\tBeta\t12" << QStringList{}
                                     << QStringList{"CellA", "CellB", "Total", "Alpha", "Beta"};
        QTest::newRow("heading words") << "Made In Germany For Bill Smith" << QStringList{"Bill Smith"}
                                       << QStringList{"Made", "In", "Germany", "For"};
        QTest::newRow("mid-sentence capital") << "Yesterday I met Bill at the docks. Bill was late."
                                              << QStringList{"Bill"} << QStringList{"Yesterday"};
        QTest::newRow("unknown name first")
            << "Okonkwo called twice." << QStringList{"Okonkwo"} << QStringList{"called"};
        // A line's first word is no one's before one unknown word, someone's before a verb.
        QTest::newRow("unknown name first on two lines")
            << "Okonkwo ipsumx dolorx.\nOkonkwo called twice." << QStringList{"Okonkwo"}
            << QStringList{"ipsumx", "called"};
        // A language that writes its nouns with a capital: its nouns are words, its names names.
        QTest::newRow("German letter")
            << "Sehr geehrte Frau Schneider,\nmit Bezug auf das Urteil des Landgerichts vom Montag teilen "
               "wir Ihnen mit, dass Anna Weber die Unterlagen erhalten hat. Die Entscheidung des Gerichts "
               "ist "
               "rechtskräftig, und die Kosten des Verfahrens trägt die Beklagte. Wir bitten um Zahlung der "
               "Gebühren bis zum Ende des Monats. Eine Abschrift der Urkunde liegt bei.\nMit freundlichen "
               "Grüßen\nThomas Becker"
            << QStringList{"Schneider", "Anna Weber", "Thomas Becker"}
            << QStringList{"Sehr",       "Bezug",      "Urteil",       "Landgerichts", "Montag",
                           "Ihnen",      "Unterlagen", "Entscheidung", "Gerichts",     "Kosten",
                           "Verfahrens", "Beklagte",   "Zahlung",      "Gebühren",     "Ende",
                           "Monats",     "Abschrift",  "Urkunde",      "Grüßen"};
        QTest::newRow("technical prose")
            << "The Python interpreter raises a TypeError when a function gets an argument of the wrong "
               "type. In Python 3.12 the message names the parameter. Python checks types only at run time, "
               "so a TypeError shows up when the code runs; JavaScript and PowerShell behave alike. Ask "
               "Okonkwo about it."
            << QStringList{"Okonkwo"} << QStringList{"Python", "TypeError", "JavaScript", "PowerShell"};
        QTest::newRow("whole names")
            << "Yesterday Will Smith met Seán Ó Briain and Ludwig van Beethoven at the station."
            << QStringList{"Will Smith", "Seán Ó Briain", "Ludwig van Beethoven"}
            << QStringList{"Yesterday", "station"};
        QTest::newRow("words of other languages first")
            << "Café prices went up again this spring.\nStraße names are long in the north.\nAsk Bill."
            << QStringList{"Bill"} << QStringList{"Café", "Straße"};
        QTest::newRow("ordinary place words") << "Jersey sizes run small.\nGuinea pigs eat hay in Berlin."
                                              << QStringList{} << QStringList{"Jersey", "Guinea", "Berlin"};
    }
    void namesAsWords() { checkRedaction(); }

    // The people a letter greets and is signed by, on one line or two, with or without a comma;
    // full names whose words are words too; surnames led by particles; and people as lists,
    // forms and signatures write them, in capitals, in several languages.
    void peopleOfLettersAndLists_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");  // what must go
        QTest::addColumn<QStringList>("kept");   // what must stay
        QTest::newRow("greeting and a sign-off on one line")
            << "Hi Anna,\n\nthanks for the notes, I will look at them tomorrow.\n\nRegards, Jane\n"
            << QStringList{"Anna", "Jane"} << QStringList{"Hi", "Regards", "thanks"};
        QTest::newRow("German, no comma after the greeting")
            << "Hallo Anna\n\nvielen Dank für die Unterlagen, ich sehe sie mir morgen an.\n\nViele Grüße, "
               "Jana\n"
            << QStringList{"Anna", "Jana"} << QStringList{"Hallo", "Viele Grüße", "Unterlagen"};
        QTest::newRow("Italian sign-off under its closing, and one the lists lack")
            << "Ciao Chiara,\n\nti mando il preventivo domani.\n\nA presto,\nCormac\n"
            << QStringList{"Chiara", "Cormac"} << QStringList{"Ciao", "presto", "preventivo"};
        QTest::newRow("greetings of the time of day")
            << "Buongiorno Gioia,\n\nla consegna dovrebbe arrivare all'inizio della settimana prossima.\n"
            << QStringList{"Gioia"} << QStringList{"Buongiorno", "consegna"};
        QTest::newRow("a form's fields that hold people")
            << "Name: Frank Price\nDate: 12 June 2024\nDepartment: Purchasing\n\nAd Soyad: Gönül "
               "Öztürk\nBirim: "
               "İnsan kaynakları\n"
            << QStringList{"Frank Price", "Gönül Öztürk"} << QStringList{"Department: Purchasing", "Birim"};
        QTest::newRow("a greeting names no ordinary word")
            << "Gentile Cliente,\n\nla sua pratica è stata chiusa.\n\nCordiali saluti,\nIl servizio clienti\n"
            << QStringList{} << QStringList{"Gentile Cliente", "Cordiali saluti"};
        QTest::newRow("full names whose words are words")
            << "Jane Doe will call you.\nDear Barış Demir,\nthe contract was signed."
            << QStringList{"Jane Doe", "Barış Demir"} << QStringList{"will call you", "Dear", "contract"};
        QTest::newRow("Turkish full name after the sentence's first word")
            << "Toplantı ikinci kattaki küçük salonda yapılacak. Sözleşmeyi Barış Demir imzaladı."
            << QStringList{"Barış Demir"} << QStringList{"Sözleşmeyi", "Toplantı", "imzaladı"};
        QTest::newRow("Dutch particles")
            << "Neem voor vragen contact op met Bram de Vries of met Sanne van den Berg.\n"
            << QStringList{"Bram de Vries", "Sanne van den Berg"} << QStringList{"Neem", "vragen"};
        QTest::newRow("German particle after a given name")
            << "Bei Fragen wenden Sie sich bitte an Anna von Berg." << QStringList{"Anna von Berg"}
            << QStringList{"Fragen", "wenden Sie"};
        QTest::newRow("Turkish participant list")
            << "Katılımcı listesi\n\nYAVUZ, Selim\nOKTAY, Gönül\nÇETİN, Hakan\nAYDIN, Barış\n"
            << QStringList{"YAVUZ", "Selim", "OKTAY", "Gönül", "ÇETİN", "Hakan", "AYDIN", "Barış"}
            << QStringList{"Katılımcı listesi"};
        QTest::newRow("surnames that are places or words, in capitals")
            << "Liste des participants\n\nMARTIN, Claire\nFONTAINE, Lucas\n\nParticipants\n\nJack "
               "BROOK\nCormac "
               "WOOD\nS. BELL\n"
            << QStringList{"MARTIN", "Claire", "FONTAINE", "Lucas", "Jack BROOK", "Cormac WOOD", "S. BELL"}
            << QStringList{"Liste des participants", "Participants"};
        QTest::newRow("an entry the lists say little of, in a column")
            << "Elenco dei partecipanti\n\nRICCI, Chiara\nGALLI, Speranza\nGRECO, Marco\n"
            << QStringList{"RICCI", "Chiara", "GALLI", "Speranza", "GRECO", "Marco"}
            << QStringList{"Elenco dei partecipanti"};
        QTest::newRow("signed in capitals under a closing")
            << "The report is attached.\n\nKind regards,\nA. MASON\n\nAnnex\n\nBest wishes,\nGrace DOE\n"
            << QStringList{"A. MASON", "Grace DOE"} << QStringList{"Kind regards", "Best wishes", "Annex"};
        QTest::newRow("Turkish possessive and later mention")
            << "Toplantı ikinci kattaki küçük salonda yapılacak. Ayşe'nin anahtarları masada. Mehmet Yılmaz "
               "sözleşmeyi dün imzaladı ve Mehmet yarın sizi arayacak."
            << QStringList{"Ayşe", "Mehmet Yılmaz", "Mehmet"} << QStringList{"anahtarları", "sözleşmeyi"};
    }
    void peopleOfLettersAndLists() { checkRedaction(); }

    // Words that stand for no one in technical text: a word of the language that the text writes
    // before a number is no later mention of a name it is a part of, an article between two
    // capitalised words or a function word first in a sentence joins no name, the abbreviations of
    // a date and of "for example" are none (the date is one), and a dotted name in code is no link.
    void wordsOfTechnicalText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");  // what must go
        QTest::addColumn<QStringList>("kept");   // what must stay
        QTest::newRow("a program named after a comedy group")
            << "Le nom du langage vient de l'émission « Monty Python ». Python 3 est sorti en 2008, et "
               "Python "
               "reste facile à apprendre. On écrit en Python des scripts courts."
            << QStringList{} << QStringList{"Python 3", "et Python reste", "en Python des"};
        QTest::newRow("German articles between capitalised words")
            << "Hier sehen wir, dass unser iss53 Branch den Branch origin/iss53 verfolgt. Der Branch des "
               "Repositorys wird neu erstellt, und die Konvertierung eines Repositorys von Merkurial ist "
               "einfach."
            << QStringList{}
            << QStringList{"Branch den Branch", "Branch des Repositorys", "Repositorys von Merkurial"};
        QTest::newRow("Italian function word first")
            << "Nel Capitolo 1 vedremo come installare il programma. Nel Capitolo 2 lo useremo."
            << QStringList{} << QStringList{"Nel Capitolo 1", "Nel Capitolo 2"};
        QTest::newRow("abbreviations of dates and of for example")
            << "%a   abgekürzter Name des Wochentags (z. B. Son)\nDate:   Thu Dec 11 14:58:32 2008\n"
               "drwxr-xr-x   2 schacon  staff   68 Sep 17 15:21 DbConnector\n"
            << QStringList{"Dec 11", "Sep 17"} << QStringList{"z. B. Son", "Date:   Thu", "DbConnector"};
        QTest::newRow("dotted names in code")
            << "Run python spam.py and read README.md, then call os.open() and f.read() on self.data, and "
               "import collections.abc or float.as_integer_ratio. Our sites are example.de, sklep.pl and "
               "www.example.info."
            << QStringList{"example.de", "sklep.pl", "www.example.info"}
            << QStringList{"spam.py",   "README.md",       "os.open", "f.read",
                           "self.data", "collections.abc", "float.as"};
    }
    void wordsOfTechnicalText() { checkRedaction(); }

    // Whole names in the languages the text is written in, phone numbers of every region however
    // they are written, references that stay, and the words of each language kept.
    void inTheirLanguages_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");  // what must go, each whole
        QTest::addColumn<QStringList>("kept");   // what must stay
        QTest::newRow("German given names")
            << "Die Sitzung begann am Morgen mit einem Bericht über die Lage des Landes. "
               "Das Protokoll führte Jürgen Weber. Jürgen Hoffmann erklärte, dass die "
               "Weltanschauung eines Unternehmens sich in seiner Arbeit zeigt. Wir "
               "trafen uns danach in München, in Lyon und in Milano."
            << QStringList{"Jürgen Weber", "Jürgen Hoffmann"}
            << QStringList{"Landes", "Weltanschauung", "Protokoll", "Bericht", "München", "Lyon"};
        QTest::newRow("compound surname")
            << "Estimada señora Begoña García-Núñez:\n\nLe escribimos en relación con su "
               "solicitud de información sobre el contrato de mantenimiento. Tras "
               "revisar el expediente, hemos comprobado que el servicio técnico visitó "
               "su instalación en dos ocasiones durante el último trimestre."
            << QStringList{"Begoña García-Núñez"} << QStringList{"Estimada", "contrato"};
        QTest::newRow("surname again")
            << "Gentile dottor Mario Rossi, la pratica è stata assegnata all'ufficio "
               "amministrativo, che ne curerà l'istruttoria nelle prossime settimane. La "
               "dottoressa Giulia Rossi seguirà personalmente il caso e la contatterà."
            << QStringList{"Mario Rossi", "Giulia Rossi"} << QStringList{"Gentile", "pratica"};
        QTest::newRow("Brazilian numbers")
            << "If anything is unclear, our office in the south answers on (11) "
               "3456-7890 and our agent on (11) 98765-4321, from Monday to Friday "
               "during their business hours."
            << QStringList{"(11) 3456-7890", "(11) 98765-4321"} << QStringList{"office", "agent"};
        QTest::newRow("Mexican and Argentine numbers")
            << "Nuestros clientes son atendidos por la oficina central, en el teléfono 200 127 4583, y los "
               "del sur "
               "por nuestra representante, en el móvil 011 15-2345-6789, de lunes a viernes por la mañana."
            << QStringList{"200 127 4583", "011 15-2345-6789"} << QStringList{"oficina", "móvil"};
        QTest::newRow("numbers abroad in English")
            << "Our team in the south answers on (02) 9876 5432 during their business hours. The office in "
               "the "
               "east answers on 6123 4587, the partner in the west on 074104 10123, the depot on (0212) 345 "
               "67 "
               "89 and the agent on 8 (912) 345-67-89."
            << QStringList{"(02) 9876 5432", "6123 4587", "074104 10123", "(0212) 345 67 89",
                           "8 (912) 345-67-89"}
            << QStringList{"answers", "office"};
        QTest::newRow("unassigned number next to a phone word")
            << "Please write to us whenever you have a question about your order.\nWith kind "
               "regards,\nCustomer "
               "Relations\nTel. (555) 012-3456"
            << QStringList{"(555) 012-3456"} << QStringList{"Tel.", "Customer", "Relations"};
        QTest::newRow("references")
            << "Invoice 2024-001234 covers the goods themselves, and the refund appears "
               "under Reference AB-2024-000123 on the next statement. Die Rechnung Nr. "
               "2024-001234 bleibt davon unberührt."
            << QStringList{}
            << QStringList{"Invoice 2024-001234", "Reference AB-2024-000123", "Rechnung Nr. 2024-001234"};
        QTest::newRow("Polish sentence starts")
            << "Prosimy o przyjęcie naszych przeprosin za opóźnienie w realizacji zamówienia. Każdy z "
               "naszych "
               "pracowników dokłada starań, aby przesyłki docierały na czas. Faktura pozostaje bez zmian, a "
               "koszty wysyłki zostaną zwrócone."
            << QStringList{} << QStringList{"Prosimy", "Każdy", "Faktura"};
        QTest::newRow("Dutch sentence starts")
            << "Hartelijk dank voor uw bericht van vorige week. Een medewerker van onze klantenservice heeft "
               "uw "
               "klacht over de late levering bekeken en wij begrijpen uw ongenoegen. Hartelijk welkom bij de "
               "vergadering."
            << QStringList{} << QStringList{"Hartelijk", "Een"};
        QTest::newRow("English words")
            << "I'll summarise where things stand, since I've spoken to the team. The "
               "pages still hold placeholder text. Lorem ipsum dolor sit amet, consectetur "
               "adipiscing elit. The client moved to Node.js and the server to ASP.NET, "
               "and the loader reads settings through System.Text.Json."
            << QStringList{}
            << QStringList{"I'll", "I've", "Lorem", "Node.js", "ASP.NET", "System.Text.Json"};
    }
    void inTheirLanguages() { checkRedaction(); }

    // A person met again after being named in full, a given name where a person stands, a
    // surname after a title or a given name, whatever else each word means; the title stays.
    void mentionsOfPeople_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");  // what must go
        QTest::addColumn<QStringList>("kept");   // what must stay
        QTest::newRow("given name again")
            << "Anna Berg signed the lease. Anna came later." << QStringList{"Anna Berg", "Anna"}
            << QStringList{"signed", "came"};
        QTest::newRow("given names that are words")
            << "Grace Whitaker opened the meeting. Later Grace read the figures, and Mark Ellison was late. "
               "Mark came after lunch. The grace period ends soon; please mark the open items."
            << QStringList{"Grace Whitaker", "Grace", "Mark Ellison", "Mark"}
            << QStringList{"grace period", "please mark"};
        QTest::newRow("French")
            << "Pierre Lambert a signé le bail hier. Pierre est venu plus tard avec les clés."
            << QStringList{"Pierre Lambert", "Pierre"} << QStringList{"signé", "clés"};
        QTest::newRow("Spanish") << "Dolores Ibáñez firmó el contrato. Dolores llegó más tarde a la reunión."
                                 << QStringList{"Dolores Ibáñez", "Dolores"}
                                 << QStringList{"firmó", "reunión"};
        QTest::newRow("German") << "Ernst Müller unterschrieb den Vertrag. Ernst kam später ins Büro."
                                << QStringList{"Ernst Müller", "Ernst"} << QStringList{"Vertrag", "Büro"};
        QTest::newRow("sentence starts")
            << "John and I hope you are well.\nMaria and I went home. Anna and I went home."
            << QStringList{"John", "Maria", "Anna"} << QStringList{"hope", "home"};
        QTest::newRow("greeting and signature")
            << "Dear Grace,\nthank you for the notes.\nBest wishes,\nErnst Bauer"
            << QStringList{"Grace", "Ernst Bauer"} << QStringList{"Dear", "Best", "wishes"};
        QTest::newRow("titles before surnames that are words")
            << "Sehr geehrte Frau Dr. Schneider,\nHerr Prof. Fischer und Frau Dr. Vogel haben die Unterlagen "
               "geprüft. Herr Müller, Frau Koch, Herr Bauer und Frau Weber waren eingeladen."
            << QStringList{"Schneider", "Fischer", "Vogel", "Müller", "Koch", "Bauer", "Weber"}
            << QStringList{"Frau Dr.", "Herr Prof.", "Unterlagen"};
        QTest::newRow("Polish title") << "Szanowna Pani dr Kowalska, dziękujemy za list."
                                      << QStringList{"Kowalska"} << QStringList{"Szanowna Pani dr", "list"};
        QTest::newRow("surname that is a word") << "Die Rechnung prüfte Friederike Kühn."
                                                << QStringList{"Friederike Kühn"} << QStringList{"Rechnung"};
        QTest::newRow("given name that is a word, then its surname")
            << "La consegna è prevista per il 4 marzo. Serena Galli seguirà la pratica, e Serena disse che "
               "i documenti sono già pronti. La giornata era serena."
            << QStringList{"Serena Galli", "Serena"} << QStringList{"pratica", "era serena"};
        QTest::newRow("Polish surname that is a nationality")
            << "Umowę przygotował Jan Czech, a pan Czech zadzwoni w piątek. Pani Czech-Nowak też była."
            << QStringList{"Jan Czech", "Czech", "Czech-Nowak"} << QStringList{"pan", "Pani", "piątek"};
        QTest::newRow("Turkish title after the name")
            << "Sayın Ahmet Yılmaz, sözleşmeniz hazırdır. Ahmet Bey, imzanızı bekliyoruz."
            << QStringList{"Ahmet Yılmaz", "Ahmet"} << QStringList{"Sayın", "Bey"};
    }
    void mentionsOfPeople() { checkRedaction(); }

    // A surname led by a lower-case particle after a title is the person's whole, in every
    // language that writes its surnames so; the title stays, and so does an article and a noun
    // after a title in German.
    void surnamesWithParticles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");  // what must go
        QTest::addColumn<QStringList>("kept");   // what must stay
        QTest::newRow("Dutch, named in full before")
            << "Lotte de Wit vroeg me je te schrijven. Lotte zei dat het pakket later komt. Mevrouw de "
               "Wit belt je nog voor het weekend."
            << QStringList{"Lotte de Wit", "Lotte", "de Wit"} << QStringList{"Mevrouw", "pakket"};
        QTest::newRow("German") << "Sehr geehrter Herr von Berg, vielen Dank für Ihre Nachricht vom Montag."
                                << QStringList{"von Berg"} << QStringList{"Herr", "Nachricht"};
        QTest::newRow("French")
            << "Nous avons reçu hier une lettre envoyée par Mme de la Tour au sujet du contrat."
            << QStringList{"de la Tour"} << QStringList{"Mme", "lettre envoyée"};
        QTest::newRow("Spanish") << "Estimada Señora de la Cruz, le escribimos por su pedido del lunes."
                                 << QStringList{"de la Cruz"} << QStringList{"Señora", "pedido"};
        QTest::newRow("Polish") << "Dzień dobry, Pan van Dijk zadzwonił wczoraj w sprawie umowy."
                                << QStringList{"van Dijk"} << QStringList{"Pan", "umowy"};
        QTest::newRow("German article and noun")
            << "Der Herr der Ringe ist ein Buch. Die Frau des Hauses kam später nach Hause." << QStringList{}
            << QStringList{"Herr der Ringe", "Frau des Hauses"};
    }
    void surnamesWithParticles() { checkRedaction(); }

    // A part of a person's name that the text also uses for a thing, right after one of its
    // language's articles, stays there, and only there: not a word that is no word of the
    // language, nor after a word that is an article in another language only.
    void namePartsUsedAsThings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("redacted");
        const auto blocks = [](int n) { return QString(n, QChar(0x2588)); };
        QTest::newRow("German surname")
            << "Herr Dr. Koch hat angerufen. Der Koch der Kantine kocht heute. Herrn Koch danken wir."
            << "Herr Dr. " + blocks(4) + " hat angerufen. Der Koch der Kantine kocht heute. Herrn " +
                   blocks(4) + " danken wir.";
        QTest::newRow("English given name")
            << "Grace Whitaker opened the meeting. Later Grace read the figures. The Grace period ends soon."
            << blocks(12) + " opened the meeting. Later " + blocks(5) +
                   " read the figures. The Grace period ends soon.";
        QTest::newRow("no word of the language")
            << "Chidi Okonkwo signed the lease. The Okonkwo family came later."
            << blocks(12) + " signed the lease. The " + blocks(7) + " family came later.";
        QTest::newRow("Polish has no articles")
            << "Pan Marek Nowak podpisał umowę w piątek, a Marek przyszedł później z dokumentami."
            << "Pan " + blocks(11) + " podpisał umowę w piątek, a " + blocks(5) +
                   " przyszedł później z dokumentami.";
    }
    void namePartsUsedAsThings() {
        QFETCH(QString, text);
        QFETCH(QString, redacted);
        QSet<QString> kept;
        const QSet<QString> found = detectSensitiveData(text, true, nullptr, &kept);
        bool verified = false;
        QCOMPARE(redactedText(text, found, &verified, kept), redacted);
        QVERIFY(verified);
    }

    // The forty commonest given names of the United States, each where a person stands; the ten
    // commonest Russian surnames after a greeting and a given name.
    void givenNamesWherePeopleStand() {
        const QStringList given{
            "James",  "Robert",   "John",        "Michael", "David",     "William",  "Richard", "Joseph",
            "Thomas", "Charles",  "Christopher", "Daniel",  "Matthew",   "Anthony",  "Mark",    "Donald",
            "Steven", "Paul",     "Andrew",      "Joshua",  "Kenneth",   "Kevin",    "Brian",   "George",
            "Mary",   "Patricia", "Jennifer",    "Linda",   "Elizabeth", "Barbara",  "Susan",   "Jessica",
            "Sarah",  "Karen",    "Lisa",        "Nancy",   "Betty",     "Margaret", "Sandra",  "Ashley"};
        QStringList left;
        for (const QString& name : given) {
            const QString text = name + " and I went home.";
            if (redactedText(text, detectSensitiveData(text, true)).contains(name)) left.append(name);
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
        const QStringList surnames{"Иванов",  "Смирнов", "Кузнецов", "Попов",   "Васильев",
                                   "Петров",  "Соколов", "Михайлов", "Новиков", "Фёдоров",
                                   "Морозов", "Волков",  "Орлов"};
        QString letter = "Уважаемые коллеги!\n";
        for (const QString& surname : surnames)
            letter += "Уважаемый Иван " + surname + ", благодарим вас за письмо и ждём ответа.\n";
        const QString redacted = redactedText(letter, detectSensitiveData(letter, true));
        for (const QString& surname : surnames) QVERIFY2(!redacted.contains(surname), qPrintable(surname));
        QVERIFY(redacted.contains("благодарим"));
    }

    // Numbers of every region in every language, a cue that binds the number after it whatever
    // stands earlier on the line, references written number/year, and dates with a month named,
    // with or without a year (the full stop after one stays).
    void numbersAndDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");  // what must go
        QTest::addColumn<QStringList>("kept");   // what must stay
        QTest::newRow("Brazilian number in Italian")
            << "Gentile cliente, per qualsiasi domanda potete chiamarci al numero (11) 2987-1234 dal lunedì "
               "al venerdì."
            << QStringList{"(11) 2987-1234"} << QStringList{"numero", "lunedì"};
        QTest::newRow("cue after other digits")
            << "Room 12, tel. (555) 012-3457\nOrder 59294 qty 71 call 676-555-8402 ref 407811516"
            << QStringList{"(555) 012-3457", "676-555-8402"}
            << QStringList{"Room 12", "59294", "qty 71", "ref 407811516"};
        // A cue binds what follows it, never a number on a line before it.
        QTest::newRow("cue on a later line") << "(555) 012-3457 is in no plan.\nCall us any time."
                                             << QStringList{} << QStringList{"(555) 012-3457"};
        QTest::newRow("number and year") << "Your order 60412/25 has been received, and so has 2025/60412."
                                         << QStringList{} << QStringList{"60412/25", "2025/60412"};
        QTest::newRow("dates without a year")
            << "Her birthday is 3 June. The payment is due on June 3, and the visit on 3 June 2025."
            << QStringList{"3 June", "June 3", "3 June 2025"}
            << QStringList{"birthday is", ". The", "visit on"};
        QTest::newRow("dates in a log's lines")
            << "Order 59294 qty 71 shipped 3 july\nOrder 59295 qty 2 due 14 AUGUST 2025 ref 2025-08-14"
            << QStringList{"3 july", "14 AUGUST 2025", "2025-08-14"} << QStringList{"qty 71", "qty 2"};
        QTest::newRow("a log's month before the day, with its dot")
            << "Order 59296 qty 5 due Sep. 3" << QStringList{"Sep. 3"} << QStringList{"qty 5"};
        QTest::newRow("a log's month before the day, in capitals")
            << "Order 59297 qty 6 due JUNE 4" << QStringList{"JUNE 4"} << QStringList{"qty 6"};
        QTest::newRow("German date") << "Wir treffen uns am 14. Mai im Büro und noch einmal am 3. Juni."
                                     << QStringList{"14. Mai", "3. Juni"} << QStringList{"treffen", "Büro"};
        // A line right after one in another language, no blank line between, is read in its own.
        QTest::newRow("a German line right after an English one")
            << "The committee reviewed the budget and approved the plan for next year.\nDie Sitzung am 20. "
               "März "
               "2025 fällt leider aus.\n"
            << QStringList{"20. März 2025"} << QStringList{"Die Sitzung am", "fällt leider aus"};
        QTest::newRow("a French line right after a German one")
            << "Unser Büro bleibt am Feiertag geschlossen.\nLa réunion du 3 juin 2025 est malheureusement "
               "annulée.\n"
            << QStringList{"3 juin 2025"} << QStringList{"La réunion du", "Unser Büro"};
        QTest::newRow("Spanish date")
            << "La entrega llega el 12 de abril y la factura el 3 de junio de 2025."
            << QStringList{"12 de abril", "3 de junio de 2025"} << QStringList{"entrega", "factura"};
        QTest::newRow("Turkish months in capitals")
            << "Fatura tarihi 14 MAYIS 2025 olarak belirlendi. Kampanya 3 HAZİRAN günü başlıyor, kargo ise "
               "5 Mayıs günü gelir."
            << QStringList{"14 MAYIS 2025", "3 HAZİRAN", "5 Mayıs"} << QStringList{"Fatura", "Kampanya"};
        // Only English writes a month before its day, abbreviated too; another language's
        // abbreviation before a number is a word there ("Set" of setembro).
        QTest::newRow("abbreviated months before the day")
            << "The visit moved from Sep 3 to Oct 12." << QStringList{"Sep 3", "Oct 12"}
            << QStringList{"visit moved from"};
        QTest::newRow("another language's abbreviation before a number")
            << "A fonte traz os conjuntos Stylistic Set 1 e Stylistic Set 2, que o programa "
               "mostra na lista. A reunião sobre a fonte fica para 15 de setembro ou para 3 set."
            << QStringList{"15 de setembro", "3 set"} << QStringList{"Stylistic Set 1", "Stylistic Set 2"};
    }
    void numbersAndDates() { checkRedaction(); }

    // Words the text's languages write with a capital, and words of another language's text,
    // are no one's name: Turkish lowered as Turkish lowers İ and I, months of every language, a
    // numbered document's label, nationality words, another language's nouns.
    void wordsThatStay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");  // what must go
        QTest::addColumn<QStringList>("kept");   // what must stay
        QTest::newRow("Turkish")
            << "İyi günler dileriz. İnternet bağlantınızla ilgili başvurunuzu aldık. Işıklar yanıp sönüyorsa "
               "modemi yeniden başlatın. İş birliğimizin devamını diliyoruz. Ayşe Demir size yardımcı "
               "olacaktır."
            << QStringList{"Ayşe Demir"} << QStringList{"İyi", "İnternet", "Işıklar", "İş"};
        QTest::newRow("other languages' words in English")
            << "The invoice Rechnung Nr. 2024-001234 was paid. Our office closes in Mai and Juni, the "
               "Italian "
               "branch in Marzo. We had dinner and das schöne Essen was excellent. Our guides are Australian "
               "and Canadian. Ask Okonkwo about it."
            << QStringList{"Okonkwo"}
            << QStringList{"Rechnung", "Mai", "Juni", "Marzo", "Essen", "Australian", "Canadian"};
        QTest::newRow("von after a place")
            << "Wir haben einen Brief aus Budapest von Zsófia Kovács erhalten."
            << QStringList{"Zsófia Kovács"} << QStringList{"Budapest", "von", "Brief"};
        QTest::newRow("institutions")
            << "El informe de las Naciones Unidas sobre el Estado de Derecho fue publicado ayer. La "
               "delegación "
               "presentó sus conclusiones en la sesión plenaria. Escriba a Lucía Romero si tiene preguntas."
            << QStringList{"Lucía Romero"} << QStringList{"Naciones Unidas", "Estado de Derecho"};
        QTest::newRow("institutions in Polish")
            << "Raport Organizacji Narodów Zjednoczonych został opublikowany wczoraj. Delegacja przedstawiła "
               "wnioski na posiedzeniu plenarnym. Proszę pisać do Jana Kowalskiego."
            << QStringList{"Jana Kowalskiego"} << QStringList{"Narodów Zjednoczonych"};
        // A letter with a case ending or an elision is no name; a name's part after an apostrophe
        // has its own capital.
        QTest::newRow("a letter with an ending")
            << "Değer N'den büyükse, çıktı N'ye göre ayarlanır ve şablon en az üç 'X'ler içermelidir.\n"
               "O campo vai do N'ésimo até ao M'ésimo campo, inclusive.\nDear Ms O'Brien, Mr N'Golo "
               "Kanté will call on Friday."
            << QStringList{"O'Brien", "N'Golo Kanté"} << QStringList{"N'den", "N'ye", "X'ler", "M'ésimo"};
    }
    void wordsThatStay() { checkRedaction(); }

    // The name patterns match where their globalMatch over the whole window does, with the same
    // captures, though each is asked only where a match of it may start: at a word's capital or
    // title, before a company's form, a comma, a Turkish title. Words of every shape around them:
    // accents written whole and with combining marks, apostrophes, hyphens, particles, Turkish
    // dotted capitals, title case, capitals beyond the first plane, line starts.
    void namePatternsAsGlobalMatch_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("names and titles") << QString(
            "Frau Dr. Schneider und Herr von Berg, VOGEL, Anna; A. Vogel\nPeter SCHMIDT, "
            "Mme de la Tour. Ahmet Bey ve Ayşe Hanım, Acme Widgets Inc. und The Foo Co-op");
        QTest::newRow("line starts and signs")
            << QString("Álvaro\nÉmile O'Neil-Smith -Aru x/Niet Max= Blake2 _Ab 9Ab .B. C.D. É. Vogel");
        QTest::newRow("combining marks")
            << QString("E\u0301mile Zola\u0301 a\u0301Bc Ångström, E\u0301VA Li\u0307la \u0301Ab");
        QTest::newRow("Turkish and title case")
            << QString("İSTANBUL IŞIK, Işıl İnci Hanımefendi Şükrü Beyefendi \u01C5ivko \u01C8uba Bey");
        QTest::newRow("beyond the first plane") << QString(
            "\U0001D400bc \U00010400\U00010428 x\U00010400Ab \U0001F600Ab Ab\U0001D400, "
            "\U00010400, Anna \U0001D400\U0001D401 Co");
        QTest::newRow("lone surrogate") << QString("Anna Berg ") + QChar(0xD800) + QString(" Peter Vogel");
        // Words of all these shapes strung at random, blanks and signs between them.
        QRandomGenerator random(85);
        const QStringList words{
            "Anna",       "van",        "der",    "de",          "della",      "la",         "y",
            "Berg",       "ÁLVARO",     "Álvaro", "E\u0301mile", "e\u0301",    "O'Neil",     "O’Brien",
            "Jean-Luc",   "İstanbul",   "IŞIK",   "ılık",        "\U0001D400", "\U00010400", "\U00010428",
            "\U0001F600", "Dr",         "dr",     "Frau",        "Herr",       "Mme",        "M",
            "Sig.ra",     "Dipl.-Ing",  "Г-н",    "Иван",        "ΣΩ",         "Bey",        "Hanım",
            "Beyefendi",  "Inc",        "Co",     "Corp",        "GmbH",       "AG",         "plc",
            "University", "Foundation", "&",      "Acme",        "VOGEL",      "A",          "B",
            "x",          "_",          "9",      "\u01C5",      "\u1E9E",     "\u0301",     "Ab2",
            "ab"};
        const QStringList between{" ",  " ",  " ", " ", "  ", "\t", "\n", ",",
                                  ", ", ". ", ".", "-", "/",  "'",  "’",  "="};
        QString text;
        for (int i = 0; i < 20'000; ++i)
            text += words[random.bounded(words.size())] + between[random.bounded(between.size())];
        QTest::newRow("words at random") << text;
    }
    void namePatternsAsGlobalMatch() {
        QFETCH(QString, text);
        const auto offsets = [](const QRegularExpressionMatch& m) {
            QList<qsizetype> all;
            for (int i = 0; i <= m.lastCapturedIndex(); ++i) all << m.capturedStart(i) << m.capturedEnd(i);
            return all;
        };
        for (const NamePattern which :
             {NamePattern::run, NamePattern::cued, NamePattern::cuedAfter, NamePattern::organisation,
              NamePattern::commaForm, NamePattern::capitalsAfter, NamePattern::initial}) {
            QList<QList<qsizetype>> expected, found;
            for (const auto& m : namePattern(which).globalMatch(text)) expected.append(offsets(m));
            for (const auto& m : namePatternMatches(which, text)) found.append(offsets(m));
            QCOMPARE(found, expected);
        }
    }

    // The phone numbers found are those that libphonenumber's matcher finds reading the whole
    // text (runs of more digits than a number holds hidden from it), though it is handed only the
    // stretches that could hold one.
    void phonesAsTheMatcherFinds() {
        using namespace i18n::phonenumbers;
        const QStringList forms{
            "+1 650-253-0000",
            "(650) 253-0000",
            "650.253.0000 ext. 12",
            "tel650-253-0000",
            "650-253-0000x7",
            "+44 20 7946 0958",
            "2012-01-02 08:00",
            "ref 6502530000",
            "Order 12345 qty 7",
            "0x6502530000",
            "15/03/2024",
            "$1,234.56",
            QString("\uff16\uff15\uff10\uff0d\uff12\uff15\uff13\uff0d\uff10\uff10\uff10\uff10"),
            "+1 (650) 253 0000, +1 (212) 555 0100",
            "650-253-0000;ext=55",
            QString(30, u'9') + "+1 650-253-0000",
            "1 800 FLOWERS",
            "+43 1 58801",
            "+683 4002",
            "tel. +49 30 1234567",
            "(+1) 650 253 0000"};
        QRandomGenerator random(5);
        QString text;
        while (text.size() < 30'000) {
            text += forms[random.bounded(qsizetype(forms.size()))];
            text += QStringList{" ", "\n", ", ", " and ", "(", ") "}[random.bounded(6)];
        }
        QString hidden = text;
        static const QRegularExpression longRun(QStringLiteral("[0-9]{24,}"));
        for (const auto& m : longRun.globalMatch(text))
            hidden.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), u'x'));
        std::string region = QLocale::territoryToCode(QLocale::system().territory()).toStdString();
        if (region.size() != 2) region = "US";
        PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), hidden.toStdString(), region,
                                   PhoneNumberMatcher::VALID, 65535);
        PhoneNumberMatch match;
        QSet<QString> expected;
        while (matcher.HasNext() && matcher.Next(&match))
            if (const QString raw = QString::fromStdString(match.raw_string()).trimmed(); raw.size() >= 4)
                expected.insert(raw);
        QVERIFY(expected.size() >= 5);
        QSet<QString> found;
        for (const SensitiveItem& item : detectSensitiveItems(text, false))
            if (item.kind == SensitiveKind::phone) found.insert(item.text);
        const QStringList missing = QSet(expected).subtract(found).values(),
                          extra = QSet(found).subtract(expected).values();
        QVERIFY2(missing.isEmpty() && extra.isEmpty(),
                 qPrintable("missing: " + missing.join(" | ") + "; extra: " + extra.join(" | ")));
    }

    // A number written in a region's own way is read from the numbering plans without the
    // library's matcher: whatever that reading settles must be what the matcher finds, shown the
    // same characters around it, for real numbers of every kind and for digits near them.
    void plansReadAsTheMatcher() {
        using namespace i18n::phonenumbers;
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        QRandomGenerator random(17);
        const auto digits = [&](int count) {
            QString d;
            for (int i = 0; i < count; ++i) d += QChar(u'0' + random.bounded(10));
            return d;
        };
        // Digits in groups parted by hyphens, dots or spaces, the first perhaps in brackets, as the
        // forms read here.
        const auto written = [&](const QString& all) {
            QString out;
            const qsizetype bracketed = random.bounded(4) == 0 ? 1 + random.bounded(all.size()) : 0;
            if (bracketed) out += u'(';
            for (qsizetype i = 0; i < all.size(); ++i) {
                if (bracketed && i == bracketed)
                    out += QStringList{")", ") "}[random.bounded(2)];
                else if (i > 0 && random.bounded(4) == 0)
                    out += QStringList{"-", ".", " "}[random.bounded(3)];
                out += all[i];
            }
            return out;
        };
        const std::vector<PhoneNumberUtil::PhoneNumberType> kinds{
            PhoneNumberUtil::FIXED_LINE,      PhoneNumberUtil::MOBILE,      PhoneNumberUtil::TOLL_FREE,
            PhoneNumberUtil::PREMIUM_RATE,    PhoneNumberUtil::SHARED_COST, PhoneNumberUtil::VOIP,
            PhoneNumberUtil::PERSONAL_NUMBER, PhoneNumberUtil::UAN};
        int numbers = 0, nones = 0, unsure = 0;
        QStringList wrong;
        for (const std::string region : {"US", "CA", "DE", "GB", "FR", "IT", "ES", "AT", "CH", "NL", "BR",
                                         "AR", "MX", "IL", "JP", "IN", "AU", "RU", "CN", "SE", "PL", "BE"}) {
            const PhonePlans::Home* home = PhonePlans::shared().home(region);
            QVERIFY2(home, region.c_str());
            const QString code = QString::number(util.GetCountryCodeForRegion(region));
            QStringList candidates;
            for (const PhoneNumberUtil::PhoneNumberType kind : kinds) {
                PhoneNumber example;
                if (!util.GetExampleNumberForType(region, kind, &example)) continue;
                std::string national;
                util.GetNationalSignificantNumber(example, &national);
                std::string formatted;
                util.Format(example, PhoneNumberUtil::NATIONAL, &formatted);
                QString trunked = QString::fromStdString(formatted);
                trunked.remove(QRegularExpression(QStringLiteral("[^0-9]")));
                const QString nsn = QString::fromStdString(national);
                for (int round = 0; round < 6; ++round) {
                    // The number, with and without its trunk prefix and calling code, and near misses.
                    QString changed = nsn;
                    changed[changed.size() - 1 - random.bounded(std::min<qsizetype>(4, changed.size()))] =
                        QChar(u'0' + random.bounded(10));
                    for (const QString& each : QStringList{
                             nsn, trunked, code + nsn, changed, changed + digits(1), changed.chopped(1),
                             "0" + changed, "00" + code + nsn, "011" + code + nsn})
                        candidates << written(each);
                    candidates << written(trunked) + " " + digits(4) << "+" + written(code + nsn)
                               << "+" + written(code + changed);
                }
            }
            for (int round = 0; round < 300; ++round)
                candidates << written((QStringList{"", "0", "00", "1", code}[random.bounded(5)]) +
                                      digits(2 + random.bounded(13)))
                           << "+" + written(digits(1 + random.bounded(15)));
            for (const QString& candidate : candidates) {
                const PhonePlans::Reading reading = PhonePlans::shared().read(*home, candidate);
                if (reading == PhonePlans::Reading::unsure) {
                    ++unsure;
                    continue;
                }
                // What addPhones hands the matcher: a character before, three after, which the
                // reading is used with.
                const QString after =
                    QStringList{" ab", "\n", ". A", ", b", ");", "!", "? x"}[random.bounded(7)];
                const std::string part = QString(" " + candidate + after).toStdString();
                PhoneNumberMatcher matcher(util, part, region, PhoneNumberMatcher::VALID, 65535);
                PhoneNumberMatch match;
                QStringList found;
                while (matcher.HasNext() && matcher.Next(&match))
                    found << QString::number(match.start()) + ":" +
                                 QString::fromStdString(match.raw_string());
                const QStringList expected =
                    reading == PhonePlans::Reading::number ? QStringList{"1:" + candidate} : QStringList{};
                (reading == PhonePlans::Reading::number ? numbers : nones)++;
                if (found != expected)
                    wrong << QString::fromStdString(region) + " '" + candidate + "' read " +
                                 (expected.isEmpty() ? "none" : "a number") + ", matcher: " + found.join(",");
            }
        }
        QVERIFY2(wrong.isEmpty(),
                 qPrintable(QString::number(wrong.size()) + " wrong: " + wrong.mid(0, 12).join("; ")));
        // Most of what is handed over is settled without the library, both ways.
        QVERIFY2(numbers > 1000 && nones > 3000 && unsure < numbers + nones,
                 qPrintable(QString("%1 numbers, %2 none, %3 unsure").arg(numbers).arg(nones).arg(unsure)));
    }

    // Digits right after a Latin letter are no number's start to the matcher, however strict,
    // when it is shown only that letter before them: the finder asks it nothing about them.
    // Every country's numbers, as it writes them at home and abroad; the same after a blank are
    // numbers, which shows that the fixture holds some.
    void matcherStartsNoNumberAfterALetter() {
        using namespace i18n::phonenumbers;
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        QRandomGenerator random(23);
        std::set<std::string> regions;
        util.GetSupportedRegions(&regions);
        const std::vector<PhoneNumberMatcher::Leniency> strictness{PhoneNumberMatcher::VALID,
                                                                   PhoneNumberMatcher::STRICT_GROUPING,
                                                                   PhoneNumberMatcher::EXACT_GROUPING};
        int afterBlank = 0, candidates = 0;
        QStringList wrong;
        for (const std::string& region : regions) {
            for (const PhoneNumberUtil::PhoneNumberType kind :
                 {PhoneNumberUtil::FIXED_LINE, PhoneNumberUtil::MOBILE}) {
                PhoneNumber example;
                if (!util.GetExampleNumberForType(region, kind, &example)) continue;
                std::string national, international;
                util.Format(example, PhoneNumberUtil::NATIONAL, &national);
                util.Format(example, PhoneNumberUtil::INTERNATIONAL, &international);
                for (std::string written : {national, international.substr(1)}) {
                    // Ones that open with a bracket are read after it.
                    if (written.empty() || written[0] < '0' || written[0] > '9') continue;
                    const PhoneNumberMatcher::Leniency leniency = strictness[random.bounded(3)];
                    const std::string after =
                        QStringList{"", " ab", "\n", ". A", ", b"}[random.bounded(5)].toStdString();
                    const auto startsAtOne = [&](char before) {
                        PhoneNumberMatcher matcher(util, before + written + after, region, leniency, 65535);
                        PhoneNumberMatch match;
                        while (matcher.HasNext() && matcher.Next(&match))
                            if (match.start() <= 1) return true;
                        return false;
                    };
                    const char letter =
                        char(random.bounded(2) ? 'a' + random.bounded(26) : 'A' + random.bounded(26));
                    ++candidates;
                    afterBlank += startsAtOne(' ');
                    if (startsAtOne(letter))
                        wrong << QString::fromStdString(region + " '" + letter + written + "'");
                }
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QVERIFY2(afterBlank > candidates / 2,
                 qPrintable(QString("%1 of %2").arg(afterBlank).arg(candidates)));
    }

    void checksumsAndPresence() {
        QVERIFY(isValidIban("GB82 WEST 1234 5698 7654 32"));
        QVERIFY(!isValidIban("GB82 WEST 1234 5698 7654 33"));
        QVERIFY(passesLuhn("4111-1111-1111-1111") && !passesLuhn("4111 1111 1111"));
        QVERIFY(containsNoneOf("anything", {}));
        QVERIFY(containsNoneOf("anything", {QString()}));
        QVERIFY(containsNoneOf("ANNA wrote", {"Anna"}));
        QVERIFY(!containsNoneOf("Anna wrote", {"Bob", "Anna"}));
        // Without names, none are looked for; the same address twice is one string.
        const QSet<QString> found = detectSensitiveData("Anna Berg: a@b.io and a@b.io", false);
        QCOMPARE(found, QSet<QString>{"a@b.io"});
    }
};

QTEST_MAIN(AiTextTest)
#include "tst_ai_text.moc"
