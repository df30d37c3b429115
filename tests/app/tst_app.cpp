#include "BuiltInOperations.h"
#include "OperationError.h"
#include "OperationRegistry.h"
#include "TestTools.h"
#include "ZintuRouter.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

ToolRun runZintu(const QStringList& arguments, const QString& workingDirectory = {}) {
    return runTool(zintuBinary(), arguments, workingDirectory);
}

QStringList lines(const QByteArray& text) { return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts); }

// Accepts only PDFs; stands in for any operation that refuses some inputs.
class PdfOnlyOperation final : public Operation {
public:
    static OperationMetadata metadata() {
        return {"test.pdf-only", "PDF Only", "doc", OperationCategory::pdf, {}};
    }
    static bool canRun(const InputList& inputs) {
        return !inputs.isEmpty() &&
               std::all_of(inputs.begin(), inputs.end(), [](const InputFile& f) { return f.contentType.conformsTo(UniformType::PDF); });
    }
    OperationResult run(const InputList&, OperationContext&) override { return {}; }
};

class Editor final : public TextWorkbenchOperation {
public:
    static OperationMetadata metadata() { return {"test.editor", "Base64", "textformat", OperationCategory::dev, {}}; }
    static bool canRun(const InputList&) { return true; }
};

}  // namespace

class AppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        registerAllOperations();
        OperationRegistry::shared().add<PdfOnlyOperation>();
        OperationRegistry::shared().add<Editor>();
    }

    void registrationFollowsTheCanonicalOrder() {
        const auto& canonical = canonicalOperationOrder();
        const auto& registered = OperationRegistry::shared().operations();
        const qsizetype builtIns = registered.indexOf(OperationRegistry::shared().byID("dmg.probe"));
        QVERIFY(builtIns >= 1);
        QCOMPARE(registered.size(), builtIns + 3);  // the probe, then this test's own two

        // Every built-in is a canonical row, in order, with that row's title, kind and category.
        qsizetype row = 0;
        for (qsizetype i = 0; i < builtIns; ++i) {
            const OperationType* type = registered[i];
            while (row < canonical.size() && QString::fromUtf16(canonical[row].id) != type->id()) ++row;
            QVERIFY2(row < canonical.size(), qPrintable(type->id() + " is out of order or unknown"));
            QCOMPARE(type->title(), QString::fromUtf16(canonical[row].title));
            QCOMPARE(type->kind, canonical[row].kind);
            QCOMPARE(type->metadata.category, canonical[row].category);
            ++row;
        }
    }

    void headlessRefusals_data() {
        QTest::addColumn<QString>("opID");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown") << "no.such" << QStringList{"a.txt"}
                                 << QStringLiteral("Zintu doesn\u2019t have an operation called \u201Cno.such.\u201D");
        QTest::newRow("case-sensitive") << "STUB.IDENTITY" << QStringList{"a.txt"}
                                        << QStringLiteral("Zintu doesn\u2019t have an operation called \u201CSTUB.IDENTITY.\u201D");
        QTest::newRow("needs editor") << "test.editor" << QStringList{}
                                      << QStringLiteral("Base64 needs the editor \u2014 open it in the app instead.");
        QTest::newRow("nothing readable") << "stub.identity" << QStringList{"missing.txt"}
                                          << QStringLiteral("None of those files could be read.");
        QTest::newRow("no files") << "stub.identity" << QStringList{} << QStringLiteral("None of those files could be read.");
        QTest::newRow("not accepted") << "test.pdf-only" << QStringList{"a.txt"}
                                      << QStringLiteral("PDF Only can\u2019t run on these files.");
    }
    void headlessRefusals() {
        QFETCH(QString, opID);
        QFETCH(QStringList, files);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "a");
        QList<QUrl> urls;
        for (const QString& f : files) urls.append(QUrl::fromLocalFile(dir.filePath(f)));
        try {
            ZintuRouter::runHeadless(opID, urls);
            QFAIL("not refused");
        } catch (const OperationError& e) {
            QCOMPARE(e.kind(), OperationError::Kind::unsupportedInput);
            QCOMPARE(e.reason(), reason);
        }
    }

    void commandLineList() {
        const ToolRun run = runZintu({"list"});
        QCOMPARE(run.exitCode, 0);
        const QStringList rows = lines(run.out);
        QVERIFY(rows.size() >= 2);
        QVERIFY(rows.first().startsWith(OperationRegistry::shared().operations().first()->id() + u' '));
        QVERIFY(rows.last().startsWith("dmg.probe "));
        QVERIFY(rows.last().endsWith("DMG Probe"));
    }

    void commandLineRun() {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "hello\n");
        const QByteArray before = sha256(dir.filePath("a.txt"));

        ToolRun run = runZintu({"run", "stub.identity", "a.txt"}, dir.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(lines(run.out), QStringList{dir.filePath("a (copy).txt")});
        QVERIFY(run.err.isEmpty());
        run = runZintu({"run", "stub.identity", "a.txt"}, dir.path());
        QCOMPARE(lines(run.out), QStringList{dir.filePath("a (copy) (1).txt")});
        QCOMPARE(sha256(dir.filePath("a.txt")), before);
        QCOMPARE(sha256(dir.filePath("a (copy) (1).txt")), before);

        run = runZintu({"run", "no.such", "a.txt"}, dir.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.err).trimmed(),
                 QStringLiteral("Zintu doesn\u2019t have an operation called \u201Cno.such.\u201D"));

        run = runZintu({"run", "dmg.probe"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QString::fromUtf8(run.out).startsWith(
            QStringLiteral("DMG build probe ok \u2014 Zintu DMG build \u2014 subprocess OK at ")));

        QCOMPARE(runZintu({"frobnicate"}).exitCode, 1);
    }

    void commandLineReportsPartialFailure() {
        // A copy next to /proc/version cannot be written; the other file still goes through.
        QTemporaryDir dir;
        writeFile(dir.filePath("ok.txt"), "ok");
        const ToolRun run = runZintu({"run", "stub.identity", dir.filePath("ok.txt"), "/proc/version"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(lines(run.out), QStringList{dir.filePath("ok (copy).txt")});
        const QStringList errors = lines(run.err);
        QVERIFY(errors.contains(QStringLiteral("version: Couldn't write version (copy).")));
        QVERIFY(errors.contains(QStringLiteral("Created 1 of 2. 1 couldn\u2019t be processed: version.")));
        QVERIFY(!QFile::exists("/proc/version (copy)"));
    }

    void twoProcessesNeverReplaceEachOther() {
        // Each process reserves names only for itself; the no-replace commit keeps them apart.
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "same stem\n");
        QStringList arguments{"run", "stub.identity"};
        for (int i = 0; i < 25; ++i) arguments.append(dir.filePath("a.txt"));
        QProcess first, second;
        first.start(zintuBinary(), arguments);
        second.start(zintuBinary(), arguments);
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        const QStringList outputs = lines(first.readAllStandardOutput()) + lines(second.readAllStandardOutput());
        QCOMPARE(QSet<QString>(outputs.begin(), outputs.end()).size(), 50);
        const QStringList onDisk = QDir(dir.path()).entryList({"a (copy)*.txt"}, QDir::Files);
        QCOMPARE(onDisk.size(), 50);
        for (const QString& name : onDisk) QCOMPARE(sha256(dir.filePath(name)), sha256(dir.filePath("a.txt")));
        QCOMPARE(QDir(dir.path()).entryList({".zintu-*"}, QDir::Hidden | QDir::Files).size(), 0);
    }

    void interruptLeavesNoPartialOutput() {
        // A large copy stopped by Ctrl+C: the run is cancelled, nothing stays under any name.
        QTemporaryDir dir;
        {
            QFile big(dir.filePath("big.bin"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            const QByteArray block(1 << 20, 'z');
            for (int i = 0; i < 64; ++i) big.write(block);
        }
        QStringList arguments{"run", "stub.identity"};
        for (int i = 0; i < 40; ++i) arguments.append(dir.filePath("big.bin"));
        QProcess process;
        process.start(zintuBinary(), arguments);
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(dir.path()).entryList({"big (copy)*"}, QDir::Files).isEmpty() ||
                                     process.state() == QProcess::NotRunning,
                                 kEventually);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        if (process.exitCode() == 0) QSKIP("the copies finished before the interrupt arrived");
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()).trimmed(), QStringLiteral("Cancelled."));
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QCOMPARE(QDir(dir.path()).entryList({".zintu-*"}, QDir::Hidden | QDir::Files).size(), 0);
        // Copies finished before the interrupt stay, whole.
        for (const QString& name : QDir(dir.path()).entryList({"big (copy)*"}, QDir::Files)) {
            QCOMPARE(QFileInfo(dir.filePath(name)).size(), qint64(64) << 20);
        }
    }
};

QTEST_GUILESS_MAIN(AppTest)
#include "tst_app.moc"
