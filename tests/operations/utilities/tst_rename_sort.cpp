/*
 * Checks batch renaming and sorting into groups by the files they leave on disk and the summaries
 * they return. Name patterns are tested through the config's preview, which needs no files; the
 * other tests run the operations in temporary folders and compare names, folder listings, contents
 * and times. Both operations make copies, and many checks concern what happens when a wanted name
 * is already taken. Later steps in a test often build on files left by earlier ones, so their
 * order matters.
 */
#include "operations/utilities/BatchRenameOperation.h"
#include "operations/utilities/SortGroupOperation.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Keeps the order of the outputs, unlike `listing`, so a test can tell which input got which name.
QStringList fileNames(const OperationResult& result) {
    QStringList names;
    for (const OutputFile& o : result.outputs) names.append(QFileInfo(o.path()).fileName());
    return names;
}

// Every file under a folder, relative, sorted.
QStringList listing(const QString& folder) {
    QStringList files;
    // Hidden files are included, so a stray dot file also makes a comparison fail.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Whole seconds only, or -1 if the file can't be read with stat.
qint64 mtime(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

}  // namespace

class RenameSortTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before `renamePatterns` and then runs that once for each row. Column
    // names and types must match the QFETCH lines there.
    void renamePatterns_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("padding");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("defaults") << "{name}" << 1 << 2 << QStringList{"report.pdf"}
                                  << QStringList{"report.pdf"};
        // The extension is kept without being part of the pattern. "c" has none, so its new name
        // gets no dot either.
        QTest::newRow("numbers") << "{n}" << 1 << 2 << QStringList{"a.jpg", "b.png", "c"}
                                 << QStringList{"01.jpg", "02.png", "03"};
        // Padding is a least width, not a fixed one: with padding 1, numbers 9, 10 and 11 all come
        // out whole.
        QTest::newRow("no cutting") << "Photo {n}" << 9 << 1 << QStringList{"x.jpg", "y.jpg", "z.jpg"}
                                    << QStringList{"Photo 9.jpg", "Photo 10.jpg", "Photo 11.jpg"};
        QTest::newRow("pad 0 is pad 1") << "{n}" << 7 << 0 << QStringList{"a"} << QStringList{"7"};
        // A pattern of nothing but white space gives the name, a space and the number, unlike the
        // default pattern, which gives the name alone.
        QTest::newRow("blank pattern")
            << "  \t " << 1 << 2 << QStringList{"report.pdf"} << QStringList{"report 01.pdf"};
        QTest::newRow("capitals are no token")
            << "{NAME}" << 1 << 2 << QStringList{"a.txt"} << QStringList{"{NAME}.txt"};
        // The file's own name goes in first and the number is put in after that, so a {n} that
        // came from the name is replaced too: "take {n}" with start 5 and padding 3 becomes "take
        // 005".
        QTest::newRow("name holding the number token")
            << "{name}" << 5 << 3 << QStringList{"take {n}.wav"} << QStringList{"take 005.wav"};
        QTest::newRow("last extension only")
            << "{name}-{n}" << 1 << 2 << QStringList{"archive.tar.gz"} << QStringList{"archive.tar-01.gz"};
        // A leading dot doesn't start an extension. The whole of ".bashrc" counts as the name, and
        // ".bak" comes from the pattern.
        QTest::newRow("hidden file") << "{name}.bak" << 1 << 2 << QStringList{".bashrc"}
                                     << QStringList{".bashrc.bak"};
    }

    void renamePatterns() {
        QFETCH(QString, pattern);
        QFETCH(int, start);
        QFETCH(int, padding);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, names);
        BatchRenameConfig config;
        config.templateText = pattern;
        config.setStart(start);
        config.setPadding(padding);
        // This folder is never created here: the preview is worked out from the paths alone.
        for (const QString& input : inputs) config.inputPaths.append("/some/folder/" + input);
        const QVariantList preview = config.preview();
        // Must come before the loop: on a mismatch the test returns here, so the indexes below
        // stay in range.
        QCOMPARE(preview.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            QCOMPARE(preview[i].toMap().value("from").toString(), inputs[i]);
            QCOMPARE(preview[i].toMap().value("to").toString(), names[i]);
        }
    }

    void renameMakesCopies() {
        QTemporaryDir dir;
        // Each file holds its own relative path as content, so cmp can tell from which input a
        // copy was made.
        for (const char* name : {"one/report.pdf", "one/b.pdf", "one/c.pdf", "two/report.pdf"})
            writeFile(dir.filePath(name), name);
        // An old date sets a time taken over from the original apart from the time at which the
        // copy was written.
        mustRun("touch", {"-d", "2021-05-06 07:08:09", dir.filePath("one/report.pdf")});
        // Defaults, no output folder: next to the input, whose own name is taken.
        const OperationResult plain = runOperation<BatchRenameOperation>({dir.filePath("one/report.pdf")});
        QCOMPARE(fileNames(plain), QStringList{"report (1).pdf"});
        QCOMPARE(*plain.summary, QStringLiteral("Renamed 1 file."));
        mustRun("cmp", {dir.filePath("one/report.pdf"), dir.filePath("one/report (1).pdf")});
        QCOMPARE(mtime(dir.filePath("one/report (1).pdf")), mtime(dir.filePath("one/report.pdf")));

        // A pattern without tokens asks for the same name three times. The first input gets it
        // plain, and the others get (1) and (2) in input order.
        BatchRenameConfig invoice;
        invoice.templateText = "Invoice";
        const OperationResult three = runOperation<BatchRenameOperation>(
            {dir.filePath("one/report.pdf"), dir.filePath("one/b.pdf"), dir.filePath("one/c.pdf")}, &invoice);
        QCOMPARE(fileNames(three), (QStringList{"Invoice.pdf", "Invoice (1).pdf", "Invoice (2).pdf"}));
        QCOMPARE(*three.summary, QStringLiteral("Renamed 3 files."));
        // Compares the last input with the last name, which shows that names and contents weren't
        // mixed up.
        mustRun("cmp", {dir.filePath("one/c.pdf"), dir.filePath("one/Invoice (2).pdf")});

        // Writing .keep brings the output folder into being.
        writeFile(dir.filePath("out/.keep"), "");
        BatchRenameConfig same;
        const OperationResult twoFolders = runOperation<BatchRenameOperation>(
            {dir.filePath("one/report.pdf"), dir.filePath("two/report.pdf")}, &same, dir.filePath("out"));
        QCOMPARE(fileNames(twoFolders), (QStringList{"report.pdf", "report (1).pdf"}));
        mustRun("cmp", {dir.filePath("two/report.pdf"), dir.filePath("out/report (1).pdf")});
        // The originals are where they were, unchanged.
        QCOMPARE(listing(dir.filePath("two")), QStringList{"report.pdf"});

        // A pattern that names another folder is refused.
        BatchRenameConfig escape;
        escape.templateText = "../{name}";
        QVERIFY(failureOf<BatchRenameOperation>({dir.filePath("one/b.pdf")}, &escape)
                    .userMessage()
                    .contains(QStringLiteral("can't contain")));
    }

    // A run that stops part way keeps what it made and says so.
    void renameStopsAndListsWhatItMade() {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "a");
        writeFile(dir.filePath("b.txt"), "b");
        writeFile(dir.filePath("c.txt"), "c");
        // The inputs are collected while b.txt is a regular file. It then becomes a pipe, so the
        // trouble shows only when the run reaches the second input.
        const InputList inputs =
            inputsFor({dir.filePath("a.txt"), dir.filePath("b.txt"), dir.filePath("c.txt")});
        QVERIFY(QFile::remove(dir.filePath("b.txt")));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("b.txt")).constData(), 0600) == 0);
        BatchRenameConfig config;
        config.templateText = "{n}";
        const OperationResult result =
            runOnInputs<BatchRenameOperation>(inputs, &config, OperationContext(3));
        // The run returns a result instead of throwing, because one copy was already made. Only
        // b.txt is listed as failed; c.txt was never tried, so 03.txt must not exist.
        QCOMPARE(fileNames(result), QStringList{"01.txt"});
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures[0].fileName, QStringLiteral("b.txt"));
        QCOMPARE(*result.summary,
                 QStringLiteral("Renamed 1 file, then stopped at b.txt: Couldn't read b.txt."));
        QVERIFY(!QFile::exists(dir.filePath("03.txt")));
    }

    // Sizes at the edges, months, kinds and name clashes against a golden listing.
    void sortAndGroup() {
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        // A megabyte is 1,048,576 bytes here, and each lower bound belongs to its group: 1,048,575
        // bytes is under 1 MB, one byte more falls in 1–10 MB, and exactly 100 MB already counts
        // as over.
        const QList<std::pair<QString, qint64>> sized{
            {"below.bin", 1048575}, {"one.bin", 1048576}, {"tens.bin", 10485760}, {"over.bin", 104857600}};
        QDir().mkpath(in);
        QStringList sizeInputs;
        for (const auto& [name, size] : sized) {
            sizeInputs.append(in + u'/' + name);
            // truncate sets the length without writing data, so on common Linux file systems even
            // the 100 MB file takes up almost no disk space.
            mustRun("truncate", {"-s", QString::number(size), sizeInputs.last()});
        }
        writeFile(dir.filePath("out/.keep"), "");
        SortGroupConfig bySize;
        bySize.setGroupByName("Size");
        const OperationResult sizes =
            runOperation<SortGroupOperation>(sizeInputs, &bySize, dir.filePath("out"));
        QCOMPARE(sizes.outputs[0].path(), dir.filePath("out/Sorted"));
        // The listing is sorted by character code: "10–" comes before "1–" because the digit 0 has
        // a lower code than the en dash.
        QCOMPARE(listing(dir.filePath("out/Sorted")),
                 (QStringList{"10–100 MB/tens.bin", "1–10 MB/one.bin", "Over 100 MB/over.bin",
                              "Under 1 MB/below.bin"}));
        QCOMPARE(*sizes.summary, QStringLiteral("Sorted 4 files into 4 groups."));
        // A count of one agrees with its noun.
        const OperationResult single =
            runOperation<SortGroupOperation>({sizeInputs.first()}, &bySize, dir.filePath("out"));
        QCOMPARE(*single.summary, QStringLiteral("Sorted 1 file into 1 group."));

        const QString pic = makeRealFile(in + "/a", "photo.jpg");
        const QString song = makeRealFile(in + "/a", "song.mp3");
        const QString scan1 = makeRealFile(in + "/a", "scan.pdf");
        const QString scan2 = makeRealFile(in + "/b", "scan.pdf");
        const QString zip = makeRealFile(in + "/b", "box.zip");
        // The same five bytes under two names. The unknown extension gives a group of its own, in
        // capitals, while the file without an extension goes to Other.
        writeFile(in + "/b/data.xyz", QByteArray("\x01\x02\x03\xff\xfe", 5));
        writeFile(in + "/b/blob", QByteArray("\x01\x02\x03\xff\xfe", 5));
        writeFile(in + "/b/notes.txt", "text\n");
        const QStringList mixed{
            pic, song, scan1, scan2, zip, in + "/b/data.xyz", in + "/b/blob", in + "/b/notes.txt"};
        // With no config the files are grouped by kind, and with no output folder "Sorted" is made
        // next to the first input.
        const OperationResult kinds = runOperation<SortGroupOperation>(mixed);
        QCOMPARE(kinds.outputs[0].path(), in + "/a/Sorted");
        QCOMPARE(listing(in + "/a/Sorted"),
                 (QStringList{"Archives/box.zip", "Audio/song.mp3", "Documents/notes.txt",
                              "Documents/scan (1).pdf", "Documents/scan.pdf", "Images/photo.jpg",
                              "Other/blob", "XYZ/data.xyz"}));
        // The second scan.pdf in input order gets the (1). The check needs scan2 to be still in
        // its place, so it also shows that sorting copies and doesn't move.
        mustRun("cmp", {scan2, in + "/a/Sorted/Documents/scan (1).pdf"});
        QCOMPARE(*kinds.summary, QStringLiteral("Sorted 8 files into 6 groups."));

        // By month, in local time; "Sorted" and "Sorted (1)" are taken by now.
        QDir().mkpath(in + "/a/Sorted (1)");
        // touch reads the date as local time, the same clock by which the months are expected.
        mustRun("touch", {"-d", "2024-03-15 12:00", pic});
        mustRun("touch", {"-d", "2023-12-31 12:00", song});
        SortGroupConfig byDate;
        byDate.setGroupByName("Date");
        const OperationResult months = runOperation<SortGroupOperation>({pic, song}, &byDate);
        QCOMPARE(months.outputs[0].path(), in + "/a/Sorted (2)");
        QCOMPARE(listing(in + "/a/Sorted (2)"), (QStringList{"2023-12/song.mp3", "2024-03/photo.jpg"}));
        QVERIFY(!OperationType::of<SortGroupOperation>().canRun({}));
    }
};

QTEST_GUILESS_MAIN(RenameSortTest)
#include "tst_rename_sort.moc"
