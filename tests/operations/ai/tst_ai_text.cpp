#include "ai/DocumentText.h"
#include "ai/SensitiveData.h"
#include "ai/TextStatistics.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"

#include "TestTools.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::ai;
using zintu::testing::writeFile;

namespace {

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

    void plainText() {
        QTemporaryDir dir;
        const QString empty = dir.filePath("empty.txt");
        writeFile(empty, "");
        QVERIFY(!readPlainText(empty));
        const QString latin1 = dir.filePath("latin1.txt");
        writeFile(latin1, "caf\xe9 cr\xe8me");
        QVERIFY(!readPlainText(latin1));
        const QString data = dir.filePath("notes.dat");
        writeFile(data, "\xef\xbb\xbfplain \xc3\xa9");
        QCOMPARE(readPlainText(data), std::optional<QString>(QString("plain é")));

        // A log past the cap is read up to it; the character the cut falls in becomes U+FFFD.
        const QString log = dir.filePath("big.log");
        QByteArray bytes(kPlainTextCap - 1, 'a');
        bytes += "\xc3\xa9";
        bytes += QByteArray(4'000'000, 'b');
        writeFile(log, bytes);
        const std::optional<QString> text = readPlainText(log);
        QVERIFY(text);
        QCOMPARE(text->size(), kPlainTextCap);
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

        const QString damaged = dir.filePath("damaged.pdf");
        writeFile(damaged, "%PDF-1.4\nnothing here");
        QVERIFY(!extractDocumentText(damaged, context));

        const QString html = dir.filePath("page.html");
        writeFile(html, "<p>Hello</p>");
        QCOMPARE(extractDocumentText(html, context), std::optional<QString>("<p>Hello</p>"));

        // Word-processor documents are refused with their cause, not taken for empty.
        const QString docx = dir.filePath("letter.docx");
        writeFile(docx, "PK");
        try {
            extractDocumentText(docx, context);
            QFAIL("a word-processor document was read");
        } catch (const OperationError& error) {
            QCOMPARE(error.kind(), OperationError::Kind::unsupportedInput);
            QVERIFY(error.reason().contains("letter.docx"));
        }
        QVERIFY(isReadableDocument("a/REPORT.PDF") && isReadableDocument("scan.heic"));
        QVERIFY(!isReadableDocument("archive.zip") && !isReadableDocument("README"));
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
                              << QStringList{"Anna Berg", "Okonkwo", "Acme Widgets Inc.", "Germany", "Berlin"}
                              << QStringList{"The", "Report", "Monday"};
        QTest::newRow("account") << int(SensitiveKind::account)
                                 << QStringList{"DE89 3704 0044 0532 0130 00", "GB82WEST12345698765432",
                                                "4111 1111 1111 1111"}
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
