/*
 * Covers the identity copy, the build probe, and how four file operations treat a document package
 * inside a dropped folder. Most tests write a small tree to a temporary folder, run an operation
 * and compare the output names, contents and summary with fixed values. The package test runs all
 * four operations on one shared list of inputs, each with an output folder of its own, and then
 * repeats the case through the command line program.
 */
#include "OperationRuns.h"
#include "TestTools.h"
#include "app/IdentityCopyOperation.h"
#include "framework/OperationRunner.h"
#include "operations/utilities/BatchRenameOperation.h"
#include "operations/utilities/DMGProbeOperation.h"
#include "operations/utilities/DuplicateFinderOperation.h"
#include "operations/utilities/HashFilesOperation.h"
#include "operations/utilities/SortGroupOperation.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Sorted, so the checks don't depend on the order in which the outputs are listed.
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
        // The generator fills 32-bit words: 300000 / 4 = 75000 of them cover the array exactly. A
        // size that isn't a multiple of four would leave its last bytes unset.
        QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        writeFile(dir.filePath("archive.tar.gz"), bytes);
        writeFile(dir.filePath("README"), "no extension\n");
        const QByteArray before = sha256(dir.filePath("archive.tar.gz"));

        const auto& type = OperationType::of<IdentityCopyOperation>();
        QCOMPARE(type.kind, OperationKind::PerFile);
        QVERIFY(!type.canRun({}));
        const OperationResult result =
            runOperation(type, {dir.filePath("archive.tar.gz"), dir.filePath("README")});
        // " (copy)" goes before the last extension only, so archive.tar.gz becomes "archive.tar
        // (copy).gz". A name without an extension gets it at the end.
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
        // Contents are compared as a sorted list, so the test doesn't say which of the two inputs
        // gets the plain name, only that neither is lost or overwritten.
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
        // A symbolic link with a relative target, so the one in the copied tree can keep the same
        // text and still lead to a file beside it.
        QVERIFY(QFile::link("a.txt", tree + "/link"));
        // Made directly so that the folder stays a single input. inputsFor would take in what the
        // folder holds instead, as the package test below shows.
        const auto input = InputFile::make(QUrl::fromLocalFile(tree));
        QVERIFY(input);
        const OperationResult result =
            runOnInputs<IdentityCopyOperation>({*input}, nullptr, OperationContext());
        QCOMPARE(names(result), QStringList{"notes (copy)"});
        // diff -r compares the whole tree, links as links (--no-dereference).
        mustRun("diff", {"-r", "--no-dereference", tree, dir.filePath("notes (copy)")});
    }

    // A dropped folder that holds a document package: an operation that takes files only runs on the
    // rest of the folder and names the package as not taken, rather than refusing the folder or
    // stopping at the package; the command line says so with exit 2.
    void packageInAFolderIsNotTaken() {
        QTemporaryDir dir;
        const QString box = dir.filePath("box");
        writeFile(box + "/a.txt", "same");
        writeFile(box + "/b.txt", "same");
        writeFile(box + "/pic.rtfd/TXT.rtf", "{\\rtf1 Hello}");
        writeFile(box + "/pic.rtfd/picture.png", "png");
        const InputList inputs = inputsFor({box});
        // The two text files and the package, which counts as one input: the files inside it
        // aren't listed.
        QCOMPARE(inputs.size(), 3);
        // The package is the only directory among the inputs. Its id is needed for the failure
        // that each run is expected to report.
        const auto package =
            std::find_if(inputs.begin(), inputs.end(), [](const InputFile& i) { return i.isDirectory; });
        QVERIFY(package != inputs.end());

        const struct {
            const OperationType& type;
            QStringList made;  // in the run's own output folder
        } cases[] = {
            {OperationType::of<BatchRenameOperation>(), {"a.txt", "b.txt"}},
            {OperationType::of<HashFilesOperation>(), {"a (checksums).txt", "b (checksums).txt"}},
            {OperationType::of<DuplicateFinderOperation>(), {"Duplicates (report).txt"}},
            {OperationType::of<SortGroupOperation>(), {"Sorted/Documents/a.txt", "Sorted/Documents/b.txt"}},
        };
        for (const auto& [type, made] : cases) {
            const QString title = type.title();
            // One input that can't be taken must not keep the operation from being offered for the
            // others.
            QVERIFY2(type.canRun(inputs), qPrintable(title));
            // Each operation writes to a folder named after its title, which keeps the listings
            // apart. The report is read again below through the title "Find Duplicate Files".
            const QString out = dir.filePath(title);
            QVERIFY(QDir().mkpath(out));
            const OperationResult result = runOperation(type, inputs, nullptr, OperationContext(3, out));
            const QString why = title + QStringLiteral(" doesn't take a document package.");
            // Exactly one failure is expected, with the same wording for all four operations
            // except for the title.
            QCOMPARE(result.failures, (QList<FileFailure>{{package->id, QStringLiteral("pic.rtfd"), why}}));
            QVERIFY2(
                result.summary && result.summary->endsWith(QStringLiteral(" pic.rtfd was not taken: ") + why),
                qPrintable(result.summary.value_or(title)));
            QStringList written;
            for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                written.append(QDir(out).relativeFilePath(it.next()));
            written.sort();
            // The full list is compared, so a file made from the package's contents would show up
            // here.
            QCOMPARE(written, made);
        }
        // The report counts the two files, not the package.
        QVERIFY(readText(dir.filePath("Find Duplicate Files/Duplicates (report).txt"))
                    .contains("Scanned 2 files."));
        // The preview of new names is the run's: the package has no row, so the numbers match.
        const auto config = OperationType::of<BatchRenameOperation>().makeConfig(inputs);
        // The config was made from all three inputs, but only the two text files may have a row.
        QCOMPARE(qobject_cast<BatchRenameConfig*>(config.get())->preview().size(), 2);

        const ToolRun cli = runTool(zintuBinary(), {"run", "text.hash-files", box});
        QCOMPARE(cli.exitCode, 2);
        QVERIFY2(cli.err.contains("pic.rtfd: Hash Files doesn't take a document package.\n"),
                 cli.err.constData());
        // Standard output has one line for each file taken. The message about the package goes to
        // the error output, and the exit code is 2 although both files were handled.
        QCOMPARE(cli.out.count('\n'), 2);
    }

    void probeReportsWhatEchoPrinted() {
        const auto& type = OperationType::of<DMGProbeOperation>();
        // The probe works without inputs, unlike the identity copy, which refuses an empty list.
        QVERIFY(type.canRun({}));
        QCOMPARE(type.kind, OperationKind::Plain);
        const OperationResult result = runOperation(type, {});
        QVERIFY(result.outputs.isEmpty() && result.failures.isEmpty());
        const QString summary = *result.summary;
        const QString prefix = QStringLiteral("Build probe ok \u2014 Zintu build \u2014 subprocess OK at ");
        QVERIFY2(summary.startsWith(prefix), qPrintable(summary));
        // The rest of the summary has to match the format from end to end, with +0000 as fixed
        // text. The time is only parsed, not compared with the clock.
        const QDateTime stamp =
            QDateTime::fromString(summary.mid(prefix.size()), "yyyy-MM-dd HH:mm:ss +0000");
        QVERIFY(stamp.isValid());
        QVERIFY(!summary.endsWith(u'\n'));
    }
};

// As no display is needed, the tests run under a QCoreApplication.
QTEST_GUILESS_MAIN(UtilitiesTest)
#include "tst_utilities.moc"
