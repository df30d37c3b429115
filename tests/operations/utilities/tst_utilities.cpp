#include "OperationRuns.h"
#include "TestTools.h"
#include "app/IdentityCopyOperation.h"
#include "framework/OperationRunner.h"
#include "operations/utilities/DMGProbeOperation.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

QStringList names(const OperationResult& result) {
    QStringList list;
    for (const OutputFile& o : result.outputs) list.append(QFileInfo(o.path()).fileName());
    list.sort();
    return list;
}

}  // namespace

class UtilitiesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void identityCopyKeepsEveryByte() {
        QTemporaryDir dir;
        QByteArray bytes(300000, Qt::Uninitialized);
        QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        writeFile(dir.filePath("archive.tar.gz"), bytes);
        writeFile(dir.filePath("README"), "no extension\n");
        const QByteArray before = sha256(dir.filePath("archive.tar.gz"));

        const auto& type = OperationType::of<IdentityCopyOperation>();
        QCOMPARE(type.kind, OperationKind::PerFile);
        QVERIFY(!type.canRun({}));
        const OperationResult result =
            runOperation(type, {dir.filePath("archive.tar.gz"), dir.filePath("README")});
        QCOMPARE(names(result), (QStringList{"README (copy)", "archive.tar (copy).gz"}));
        QVERIFY(!result.summary);
        QCOMPARE(sha256(dir.filePath("archive.tar (copy).gz")), before);
        QCOMPARE(sha256(dir.filePath("archive.tar.gz")), before);  // the input is untouched
        mustRun("cmp", {dir.filePath("README"), dir.filePath("README (copy)")});

        // Again: the first name is taken now.
        QCOMPARE(names(runOperation(type, {dir.filePath("README")})), QStringList{"README (copy) (1)"});
    }

    void identityCopyIntoAnOutputFolder() {
        QTemporaryDir dir;
        writeFile(dir.filePath("one/photo.jpg"), "first");
        writeFile(dir.filePath("two/photo.jpg"), "second");
        QDir().mkpath(dir.filePath("out"));
        const OperationResult result = runOperation(
            OperationType::of<IdentityCopyOperation>(),
            {dir.filePath("one/photo.jpg"), dir.filePath("two/photo.jpg")}, nullptr, dir.filePath("out"));
        QCOMPARE(names(result), (QStringList{"photo (copy) (1).jpg", "photo (copy).jpg"}));
        for (const OutputFile& o : result.outputs)
            QCOMPARE(QFileInfo(o.path()).absolutePath(), dir.filePath("out"));
        QStringList contents;
        for (const OutputFile& o : result.outputs) {
            QFile f(o.path());
            QVERIFY(f.open(QIODevice::ReadOnly));
            contents.append(QString::fromUtf8(f.readAll()));
        }
        contents.sort();
        QCOMPARE(contents, (QStringList{"first", "second"}));
    }

    void identityCopyOfAFolder() {
        QTemporaryDir dir;
        const QString tree = dir.filePath("notes");
        writeFile(tree + "/a.txt", "a");
        writeFile(tree + "/.hidden", "h");
        writeFile(tree + "/sub/b.bin", QByteArray(70000, 'b'));
        QVERIFY(QFile::link("a.txt", tree + "/link"));
        const auto input = InputFile::make(QUrl::fromLocalFile(tree));
        QVERIFY(input);
        const OperationResult result =
            runOnInputs<IdentityCopyOperation>({*input}, nullptr, OperationContext());
        QCOMPARE(names(result), QStringList{"notes (copy)"});
        // diff -r compares the whole tree, links as links (--no-dereference).
        mustRun("diff", {"-r", "--no-dereference", tree, dir.filePath("notes (copy)")});
    }

    void probeReportsWhatEchoPrinted() {
        const auto& type = OperationType::of<DMGProbeOperation>();
        QVERIFY(type.canRun({}));
        QCOMPARE(type.kind, OperationKind::Plain);
        const OperationResult result = runOperation(type, {});
        QVERIFY(result.outputs.isEmpty() && result.failures.isEmpty());
        const QString summary = *result.summary;
        const QString prefix = QStringLiteral("Build probe ok \u2014 Zintu build \u2014 subprocess OK at ");
        QVERIFY2(summary.startsWith(prefix), qPrintable(summary));
        const QDateTime stamp =
            QDateTime::fromString(summary.mid(prefix.size()), "yyyy-MM-dd HH:mm:ss +0000");
        QVERIFY(stamp.isValid());
        QVERIFY(!summary.endsWith(u'\n'));
    }
};

QTEST_GUILESS_MAIN(UtilitiesTest)
#include "tst_utilities.moc"
