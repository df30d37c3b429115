#include "operations/ai/SmartRedactOperation.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

const QString kEmail = QStringLiteral("anna.berg@example.com");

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
#ifdef __SANITIZE_ADDRESS__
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
};

QTEST_MAIN(AiRedactTextTest)
#include "tst_ai_redact_text.moc"
