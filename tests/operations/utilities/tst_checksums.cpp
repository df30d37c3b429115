/*
 * Hashes files with HashFilesOperation, checks lists with ChecksumVerifyOperation, and holds both
 * to what the coreutils programs say of the same files. Tests write their files into a temporary
 * folder, run an operation in the process, or the whole program where exit code, messages or
 * memory matter, and read back the lists and reports it wrote. reportCounts and toolCounts bring
 * our report and the coreutils output into the same four numbers so that they can be compared
 * directly. Much of the rest is about names: escaped characters, bytes that are not UTF-8, and
 * paths that lead out of the list's folder.
 */
#include "framework/OperationRunner.h"
#include "operations/utilities/ChecksumVerifyOperation.h"
#include "operations/utilities/FileReading.h"
#include "operations/utilities/HashFilesOperation.h"
#include "platform/LocalNames.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The same seed gives the same bytes, so a failure can be repeated. The array starts uninitialized
// because the loop writes every byte of it.
QByteArray randomBytes(qsizetype n, quint32 seed) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < n; ++i) bytes[i] = char(generator.bounded(256));
    return bytes;
}

// Sorted, so that a comparison doesn't depend on the order in which the outputs were finished.
QStringList outputPaths(const OperationResult& result) {
    QStringList paths;
    for (const OutputFile& o : result.outputs) paths.append(o.path());
    paths.sort();
    return paths;
}

// The counts at the end of a verification report: ok, failed, missing, skipped.
QList<int> reportCounts(const QString& reportPath) {
    // Group 4, the total, is left out. The skipped part is optional, and an absent group reads as
    // 0: "1 OK, 1 failed, 1 missing of 6 entries. 3 skipped" gives 1, 1, 1, 3. A report without
    // the summary gives an empty list, which equals no set of four counts.
    const QString text = QString::fromUtf8(readBytes(reportPath));
    static const QRegularExpression summary(QStringLiteral(
        "(\\d+) OK, (\\d+) failed, (\\d+) missing of (\\d+) entr(?:y|ies)\\.(?: (\\d+) skipped)?"));
    const QRegularExpressionMatch m = summary.match(text);
    if (!m.hasMatch()) return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(5).toInt()};
}

// What a coreutils checker says of a list: OK, FAILED, and "FAILED open or read" lines.
QList<int> toolCounts(const QString& tool, const QString& list, const QString& folder) {
    // Runs in the given folder because the names in a list are relative to it. The exit code is
    // not looked at, since a list with damaged files is expected to fail.
    const ToolRun run = runTool(tool, {QStringLiteral("-c"), list}, folder);
    int ok = 0, failed = 0, unreadable = 0;
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.endsWith(": OK"))
            ++ok;
        else if (line.endsWith(": FAILED open or read"))
            ++unreadable;
        else if (line.endsWith(": FAILED"))
            ++failed;
    }
    // An unreadable file stands where our report counts a missing one. The last number is the
    // skipped count, for which these lines have no counterpart.
    return {ok, failed, unreadable, 0};
}

}  // namespace

// Each test makes its own temporary folder, so no test depends on files or lists left by another.
class ChecksumsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hashListsVerifyWithCoreutils_data() {
        // Each row pairs the name that the configuration takes with the coreutils program that
        // checks that digest.
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<QString>("tool");
        QTest::newRow("sha256") << "SHA-256"
                                << "sha256sum";
        QTest::newRow("sha1") << "SHA-1"
                              << "sha1sum";
        QTest::newRow("sha512") << "SHA-512"
                                << "sha512sum";
        QTest::newRow("md5") << "MD5"
                             << "md5sum";
    }

    void hashListsVerifyWithCoreutils() {
        QFETCH(QString, algorithm);
        QFETCH(QString, tool);
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        // The sizes cover nothing at all, one byte, a whole mebibyte and one byte beyond it. The
        // names cover what a list must escape. The one with a backslash followed by the letter n
        // must not come back as a newline, unlike the name that holds a real one.
        const QList<std::pair<QString, QByteArray>> files{
            {"empty", {}},
            {"one byte.bin", "x"},
            {"mebibyte.bin", randomBytes(1 << 20, 1)},
            {"mebibyte plus one.bin", randomBytes((1 << 20) + 1, 2)},
            {QString::fromUtf8("n\u00e4me \u65e5\u672c.txt"), "non-ascii\n"},
            {"new\nline.txt", "newline\n"},
            {"back\\slash\\n.txt", "backslash\n"},
            {"carriage\rreturn", "cr\n"},
        };
        QStringList paths;
        for (const auto& [name, bytes] : files) {
            paths.append(in + u'/' + name);
            writeFile(paths.last(), bytes);
        }
        HashFilesConfig config;
        config.setAlgorithmName(algorithm);
        // Reading the name back shows that the configuration took it, before any result is judged
        // by it.
        QCOMPARE(config.algorithmName(), algorithm);
        const OperationResult result = runOperation<HashFilesOperation>(paths, &config);
        // There is one list per input, not one list for the whole run.
        QCOMPARE(result.outputs.size(), paths.size());
        QVERIFY(result.failures.isEmpty());
        QStringList arguments{QStringLiteral("-c")};
        for (const OutputFile& o : result.outputs) {
            QCOMPARE(QFileInfo(o.path()).absolutePath(), in);
            QVERIFY(o.path().endsWith(QStringLiteral(" (checksums).txt")));
            arguments.append(o.path());
        }
        // The lists hold bare file names, so the tool has to run in the folder of the files.
        const ToolRun check = runTool(tool, arguments, in);
        QVERIFY2(check.exitCode == 0, check.err.constData());
        // One OK line per file is asked for as well as the exit code, so that every list is seen
        // to have had its entry checked.
        QCOMPARE(int(check.out.count(": OK\n")), paths.size());

        // Our own verification reads the same lists back.
        QStringList lists;
        for (const OutputFile& o : result.outputs) {
            // Cuts off ".txt" and adds ".sums". The copy leaves the list that was just checked as
            // it was.
            const QString list = o.path().chopped(4) + QStringLiteral(".sums");
            QVERIFY(QFile::copy(o.path(), list));
            lists.append(list);
        }
        // No algorithm is handed over, so the verification has to find it from the list itself for
        // each of the four rows.
        const OperationResult verified = runOperation<ChecksumVerifyOperation>(lists);
        QVERIFY(verified.failures.isEmpty());
        for (const OutputFile& o : verified.outputs)
            QCOMPARE(reportCounts(o.path()), (QList<int>{1, 0, 0, 0}));
    }

    // A name is bytes: one that is not UTF-8 is written into its list as it is, so that sha256sum
    // verifies it, and a list sha256sum wrote of such names verifies here. A list is read as bytes
    // too: a Latin-1 name it holds is that file or none, never the file whose name reads alike in
    // UTF-8, even with the same content. The report writes such a byte as the command line does.
    void namesThatAreNotUtf8Verify() {
        QTemporaryDir dir;
        // The folder is kept as bytes, so that names which are not UTF-8 can be appended without
        // passing through QString.
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray latin = folder + "/cr\xeape.txt";
        // These files are unlinked by their bytes, because a QString can't hold such names as they
        // are. The guard is declared after the folder, so it runs before the folder is removed,
        // and it also runs when a failed check leaves the test early.
        const auto cleanup = qScopeGuard([&] {
            for (const char* name :
                 {"/cr\xeape.txt", "/cr\xeape (checksums).txt", "/l\xe9.sha256", "/l\xe9 (verify).txt"})
                ::unlink(QByteArray(folder + name).constData());
            removeAliases();
        });
        writeFile(pathFromNative(latin), "latin-1 name");
        writeFile(dir.filePath(QString::fromUtf8("n\u00e9.txt")), "utf-8 name");
        const OperationResult hashed = runOperation<HashFilesOperation>({pathFromNative(latin)});
        QCOMPARE(hashed.outputs.size(), 1);
        QCOMPARE(nativeFromPath(hashed.outputs.first().path()), folder + "/cr\xeape (checksums).txt");
        const QByteArray list = readBytes(hashed.outputs.first().path());
        // The raw byte 0xEA must stand in the list, neither replaced nor escaped.
        QVERIFY2(list.endsWith("  cr\xeape.txt\n"), list.constData());
        // The list goes in through standard input, and --strict makes a badly formed line fail the
        // run instead of just giving a warning.
        const ToolRun check = runTool("sha256sum", {"-c", "--strict", "-"}, dir.path(), 30000, list);
        QVERIFY2(check.exitCode == 0, check.err.constData());
        QCOMPARE(check.out, QByteArray("cr\xeape.txt: OK\n"));

        // The shell's pattern finds the file, so the byte never has to be part of an argument
        // built here. The list of checksums doesn't match, as its name ends otherwise.
        QByteArray lists = mustRun("sh", {"-c", "sha256sum cr*pe.txt"}, dir.path());
        // This line joins the hash of the existing UTF-8 file to the Latin-1 spelling of its name.
        // If the two spellings were taken for one file the entry would be OK; it has to be
        // missing.
        lists += sha256(dir.filePath(QString::fromUtf8("n\u00e9.txt"))) + "  n\xe9.txt\n";
        writeFile(dir.filePath("SHA256SUMS"), lists);
        const OperationResult verified = runOperation<ChecksumVerifyOperation>({dir.filePath("SHA256SUMS")});
        QCOMPARE(verified.outputs.size(), 1);
        const QByteArray report = readBytes(verified.outputs.first().path());
        QCOMPARE(reportCounts(verified.outputs.first().path()), (QList<int>{1, 0, 1, 0}));
        // The odd bytes are written as the four characters \xea and \xe9 and not as bytes.
        QVERIFY2(report.contains("OK       cr\\xeape.txt\nMISSING  n\\xe9.txt\n"), report.constData());
        // Bytes that are not UTF-8 would be replaced on decoding, so an unchanged round trip shows
        // that the whole report is valid UTF-8.
        QVERIFY(QString::fromUtf8(report).toUtf8() == report);
        // As sha256sum judges the same list.
        const ToolRun tool = runTool("sha256sum", {"-c", "SHA256SUMS"}, dir.path());
        QCOMPARE(tool.out, QByteArray("cr\xeape.txt: OK\nn\xe9.txt: FAILED open or read\n"));

        // A list whose own name is not UTF-8 looks in its own folder, not in the alias's.
        const QByteArray named = folder + "/l\xe9.sha256";
        // The same lines under another list name, so the same counts are due if the names are
        // looked up in the right folder.
        writeFile(pathFromNative(named), lists);
        const OperationResult again = runOperation<ChecksumVerifyOperation>({pathFromNative(named)});
        QCOMPARE(again.outputs.size(), 1);
        QCOMPARE(nativeFromPath(again.outputs.first().path()), folder + "/l\xe9 (verify).txt");
        QCOMPARE(reportCounts(again.outputs.first().path()), (QList<int>{1, 0, 1, 0}));
        // The heading writes the list's own name with the same escape; the three bytes before it
        // are the dash in UTF-8.
        QVERIFY(readBytes(again.outputs.first().path())
                    .startsWith("Checksum verification \xe2\x80\x94 l\\xe9.sha256\n"));
    }

    // A list is read a mebibyte at a time: a name whose accented letter the cut between two pieces
    // falls inside, and one that is not UTF-8 right after the cut, keep every byte and are found.
    void namesAcrossTheListsPieces() {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const auto cleanup = qScopeGuard([&] {
            ::unlink(QByteArray(folder + "/l\xe9.txt").constData());
            removeAliases();
        });
        writeFile(dir.filePath(QString::fromUtf8("n\u00e9.txt")), "utf-8 name");
        writeFile(pathFromNative(folder + "/l\xe9.txt"), "latin-1 name");
        const QByteArray utf8Line =
            sha256(dir.filePath(QString::fromUtf8("n\u00e9.txt"))) + "  n\xc3\xa9.txt\n";
        const QByteArray latinLine = sha256(pathFromNative(folder + "/l\xe9.txt")) + "  l\xe9.txt\n";
        // Must equal the size of the pieces in which a list is read, or the cut falls elsewhere
        // and the test passes without trying anything.
        constexpr qsizetype piece = 1 << 20;
        // The cut falls between the two bytes of "é", then right before the byte 0xE9.
        const qsizetype at = utf8Line.indexOf('\xc3') + 1;
        for (const auto& [line, before] :
             {std::pair{utf8Line, at}, std::pair{latinLine, latinLine.indexOf('\xe9')}}) {
            // The comment line takes piece - before bytes with its "#" and newline, so the byte at
            // index before of the tested line is the first of the second piece. For the UTF-8
            // line, 64 digits, two blanks, the n and the first byte of the letter make before 68:
            // the line starts at 1048508, and 1048508 + 68 = 1048576.
            QByteArray list = "#" + QByteArray(piece - before - 2, 'x') + '\n' + line;
            // Proves the arithmetic before the list is used.
            QCOMPARE(list.indexOf(line) + before, piece);
            writeFile(dir.filePath("SHA256SUMS"), list);
            const OperationResult verified =
                runOperation<ChecksumVerifyOperation>({dir.filePath("SHA256SUMS")});
            QCOMPARE(verified.outputs.size(), 1);
            QCOMPARE(reportCounts(verified.outputs.first().path()), (QList<int>{1, 0, 0, 0}));
            // Removes the report, so that the second round starts with the same files in the
            // folder as the first.
            QFile::remove(verified.outputs.first().path());
        }
    }

    void hashSidecarNamesAndDefaults() {
        QTemporaryDir dir;
        writeFile(dir.filePath("archive.tar.gz"), "abc");
        // The file is there only so that the folder "out" exists.
        writeFile(dir.filePath("out/.keep"), "");
        // No configuration: SHA-256, next to the input, and a second run does not replace the first.
        const OperationResult first = runOperation<HashFilesOperation>({dir.filePath("archive.tar.gz")});
        const OperationResult second = runOperation<HashFilesOperation>({dir.filePath("archive.tar.gz")});
        // Only the last suffix gives way: archive.tar.gz keeps its ".tar". The second run finds
        // the name taken and adds "(1)".
        QCOMPARE(outputPaths(first), QStringList{dir.filePath("archive.tar (checksums).txt")});
        QCOMPARE(outputPaths(second), QStringList{dir.filePath("archive.tar (checksums) (1).txt")});
        // The published SHA-256 example for "abc", followed by two blanks and the bare name with
        // no folder, which is what sha256sum reads.
        QCOMPARE(
            readBytes(first.outputs[0].path()),
            QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  archive.tar.gz\n"));
        const OperationResult elsewhere =
            runOperation<HashFilesOperation>({dir.filePath("archive.tar.gz")}, nullptr, dir.filePath("out"));
        // With a folder given, the list goes there under the plain name, because the two earlier
        // lists lie in another folder.
        QCOMPARE(outputPaths(elsewhere), QStringList{dir.filePath("out/archive.tar (checksums).txt")});

        // An unreadable input fails alone; a FIFO is refused without waiting for a writer.
        writeFile(dir.filePath("locked.bin"), "secret");
        // The order matters: the inputs are gathered while locked.bin is an ordinary file, and
        // only then does a pipe take its name. So it is the operation that meets the pipe, when it
        // comes to read.
        const InputList inputs = inputsFor({dir.filePath("archive.tar.gz"), dir.filePath("locked.bin")});
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600) == 0);
        QVERIFY(QFile::remove(dir.filePath("locked.bin")));
        QVERIFY(QFile::rename(dir.filePath("fifo"), dir.filePath("locked.bin")));
        const OperationResult mixed = runOnInputs<HashFilesOperation>(inputs, nullptr, OperationContext(2));
        // The readable file still gets its list, and the failure names the other file without its
        // folder.
        QCOMPARE(mixed.outputs.size(), 1);
        QCOMPARE(mixed.failures.size(), 1);
        QCOMPARE(mixed.failures[0].message, QStringLiteral("Couldn't read locked.bin."));
    }

    // A pipe inside a handed-in folder is named as left out, not passed over: exit 2.
    void pipeInsideFolderIsNamed() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("set");
        writeFile(folder + "/a.txt", "a");
        // Nobody writes to this pipe, so opening it for reading in the ordinary way would wait for
        // ever.
        QVERIFY(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600) == 0);
        const ToolRun run = runTool(zintuBinary(), {"run", "text.hash-files", folder});
        QCOMPARE(run.exitCode, 2);
        // The paths of the results go to standard output and the complaint to standard error, so
        // the file beside the pipe is still hashed and reported.
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), folder + "/a (checksums).txt");
        QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("pipe: Not a file or a folder.")),
                 run.err);
    }

    // A 3 GiB file is hashed in constant memory by the program itself: its peak stays within
    // 50 MB of the same program hashing a few bytes.
    void hashBigSparseFileInBoundedMemory() {
        QTemporaryDir dir;
        const QString big = dir.filePath("big.img");
        const QString small = dir.filePath("small.txt");
        // truncate sets the length without writing data, so the file takes almost no disk space
        // and reads as zeros. Its length is also more than a signed 32-bit number can hold.
        mustRun("truncate", {"-s", "3G", big});
        writeFile(small, "small\n");
        // A failed run is thrown, because QVERIFY returns without a value and can't be used in a
        // lambda that returns one.
        const auto peakKiB = [&](const QString& file) {
            const MeasuredRun run = runMeasured(zintuBinary(), {"run", "text.hash-files", file}, 600000);
            if (run.exitCode != 0) throw std::runtime_error(run.err.toStdString());
            return run.peakKiB;
        };
        // The small file measures what the program needs by itself; only the growth beyond that is
        // judged.
        const qint64 baseline = peakKiB(small);
        const qint64 peak = peakKiB(big);
        // What sha256sum says of 3 GiB of zero bytes.
        QCOMPARE(readBytes(dir.filePath("big (checksums).txt")),
                 QByteArray("305b66a59d15b252092fbda9d09711230c429f351897cbd430e7b55a35fd3b97  big.img\n"));
        QVERIFY2(peak - baseline < memoryGrowthAllowance(50 * 1024),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(peak).arg(baseline)));
    }

    void parseChecksumLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");  // empty: skipped
        // 64 digits, the length of a SHA-256. The letter is arbitrary, since these rows test
        // reading a line and not hashing.
        const QString h64 = QString(64, u'a');
        QTest::newRow("gnu two blanks") << h64 + "  a.txt"
                                        << "a.txt";
        QTest::newRow("gnu one blank") << h64 + " a.txt"
                                       << "a.txt";
        QTest::newRow("gnu binary mark") << h64 + " *a.txt"
                                         << "a.txt";
        // 32 digits are the length of an MD5, and upper-case digits count as hexadecimal too.
        QTest::newRow("upper-case hash") << QString(32, u'F') + "  a.txt"
                                         << "a.txt";
        // Only blanks separate the hash from the name; a line with a tab there is skipped.
        QTest::newRow("tab separator") << h64 + "\ta.txt"
                                       << "";
        // 60 digits fit none of the digests, so the length alone rules the line out. In the next
        // row the length is right and the last character is wrong.
        QTest::newRow("bad length") << QString(60, u'a') + "  a.txt"
                                    << "";
        QTest::newRow("not hex") << QString(63, u'a') + "g  a.txt"
                                 << "";
        QTest::newRow("comment") << "# " + h64 + "  a.txt"
                                 << "";
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("bsd") << "SHA256 (my file.txt) = " + h64 << "my file.txt";
        // The word says MD5 but the hash has 64 digits, and the line is still accepted: the word
        // before the name does not decide.
        QTest::newRow("bsd word ignored") << "MD5 (a.txt) = " + h64 << "a.txt";
        // Once a line has the BSD form, a hash that doesn't fit makes it skipped. It is not read
        // again as a GNU line.
        QTest::newRow("bsd short hash not tried as gnu") << "SHA256 (a.txt) = " + QString(60, u'a') << "";
        // The name ends at a parenthesis followed by blank, equals sign and blank. The one inside
        // the name has no blanks around the sign, so it stays part of the name.
        QTest::newRow("bsd name with parens and equals") << "SHA256 (a (1)=b.txt) = " + h64 << "a (1)=b.txt";
        // The BSD form is tried first: this line fits it with "z" as the hash, which is not one,
        // so the line yields nothing although its front looks like GNU.
        QTest::newRow("gnu name looking like bsd") << h64 + "  x (y) = z"
                                                   << "";
        // The leading backslash marks a name with escapes. After C++ has read the literal, the
        // line holds a\nb\\c, which stands for a, newline, b, backslash, c.
        QTest::newRow("escaped gnu") << "\\" + h64 + "  a\\nb\\\\c"
                                     << "a\nb\\c";
        QTest::newRow("escaped bsd") << "\\SHA256 (a\\rb) = " + h64 << "a\rb";
        // Blanks at the end never reach the name, so a file whose name ends in a blank can't be
        // listed this way.
        QTest::newRow("trailing blanks trimmed") << h64 + "  a.txt  "
                                                 << "a.txt";
    }

    void parseChecksumLines() {
        QFETCH(QString, line);
        QFETCH(QString, name);
        // Every row is read with a Windows line end, so a carriage return left on the name would
        // fail all the rows that expect one.
        const auto entries = parseChecksumList(line + "\r\n");
        if (name.isEmpty()) {
            QVERIFY(entries.isEmpty());
        } else {
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries[0].name, name);
        }
    }

    // Lists made by the coreutils tools, changed by hand and after damage: our counts are theirs.
    void verifyAgreesWithCoreutils() {
        QTemporaryDir dir;
        const QString root = dir.filePath("set");
        // Five of these stay as they are, among them names with a blank, a newline, a folder and a
        // backslash. The last two are there to be removed and changed.
        const QStringList names{"a.txt",    "b c.txt",  "d\ne.txt", "sub/f.bin",
                                "g\\h.txt", "gone.txt", "bad.txt"};
        // Size and seed both follow the index, so no two files share their content or their hash.
        for (qsizetype i = 0; i < names.size(); ++i)
            writeFile(root + u'/' + names[i], randomBytes(1000 + i, i));
        const QStringList relative = names;
        struct ListKind {
            QString file, tool;
            QStringList arguments;
        };
        const QList<ListKind> kinds{{"SHA256SUMS", "sha256sum", {}},
                                    {"tagged.sha256", "sha256sum", {"--tag"}},
                                    {"binary.md5", "md5sum", {"-b"}}};
        // The lists must be made while all seven files are whole; the damage comes afterwards. The
        // "--" keeps file names from being taken for options.
        for (const ListKind& kind : kinds)
            writeFile(root + u'/' + kind.file,
                      mustRun(kind.tool, QStringList(kind.arguments) << "--" << relative, root));
        // The fourth list has the same entries with Windows line ends.
        QByteArray crlf = readBytes(root + "/SHA256SUMS");
        crlf.replace("\n", "\r\n");
        writeFile(root + "/crlf.sha256", crlf);
        QVERIFY(QFile::remove(root + "/gone.txt"));
        writeFile(root + "/bad.txt", "changed");

        QStringList lists;
        for (const ListKind& kind : kinds) lists.append(root + u'/' + kind.file);
        lists.append(root + "/crlf.sha256");
        const OperationResult result = runOperation<ChecksumVerifyOperation>(lists);
        QCOMPARE(result.outputs.size(), 4);
        // The report drops the list's suffix; SHA256SUMS has none and keeps its whole name.
        const QStringList reports{"SHA256SUMS (verify).txt", "tagged (verify).txt", "binary (verify).txt",
                                  "crlf (verify).txt"};
        for (qsizetype i = 0; i < lists.size(); ++i) {
            // The list at index 2 is the MD5 one; the other three hold SHA-256.
            const QString tool = i == 2 ? "md5sum" : "sha256sum";
            const QList<int> ours = reportCounts(root + u'/' + reports[i]);
            QCOMPARE(ours, toolCounts(tool, lists[i], root));
            // Agreement alone would also hold if both sides counted nothing, so the numbers are
            // fixed too: five whole files, bad.txt failed and gone.txt missing.
            QCOMPARE(ours, (QList<int>{5, 1, 1, 0}));
        }
        // Each name on its own line, written as the command line writes it.
        const QByteArray report = readBytes(root + u'/' + reports[0]);
        QVERIFY2(report.contains("\nOK       d\\x0ae.txt\n") && report.contains("\nOK       g\\\\h.txt\n"),
                 report.constData());
        // A newline written as it is would start a line with the rest of the name.
        QVERIFY(!report.contains("\ne.txt"));
    }

    void verifySkipsPathsOutsideItsFolder() {
        QTemporaryDir dir;
        const QString root = dir.filePath("set");
        writeFile(root + "/x", "x");
        writeFile(root + "/sub/y", "y");
        writeFile(dir.filePath("outside.txt"), "outside");
        QVERIFY(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600) == 0);
        const QString hx = QString::fromLatin1(sha256(root + "/x"));
        // The hash is the right one for the outside file, so reading it would give OK. SKIPPED can
        // only come from judging the path.
        const QString hOutside = QString::fromLatin1(sha256(dir.filePath("outside.txt")));
        // The first entry passes through ".." but ends inside the folder, so it is checked. The
        // third begins inside and ends outside. The absolute path is refused whatever its hash
        // says.
        const QString list = QStringLiteral("# hand-made\n") + hx + "  sub/../x\n" + hOutside +
                             "  ../outside.txt\n" + hOutside + "  sub/../../outside.txt\n" + hx +
                             "  /etc/hosts\n" + hx + "  pipe\n" + hx + "  nothing-here\n" + "garbage line\n";
        writeFile(root + "/hostile.sha256", list.toUtf8());
        const OperationResult result = runOperation<ChecksumVerifyOperation>({root + "/hostile.sha256"});
        QCOMPARE(outputPaths(result), QStringList{root + "/hostile (verify).txt"});
        // Six entries are counted, and 1 + 1 + 1 + 3 adds up to them; the comment and the garbage
        // line are not entries. The pipe exists and so is failed rather than missing, and the
        // check must not wait for a writer.
        const QString expected = QStringLiteral("Checksum verification — hostile.sha256\n") +
                                 QString(40, QChar(0x2014)) +
                                 "\nOK       sub/../x\n"
                                 "SKIPPED  ../outside.txt  (path escapes the checksum file's folder)\n"
                                 "SKIPPED  sub/../../outside.txt  (path escapes the checksum file's folder)\n"
                                 "SKIPPED  /etc/hosts  (path escapes the checksum file's folder)\n"
                                 "FAILED   pipe\n"
                                 "MISSING  nothing-here\n"
                                 "\n1 OK, 1 failed, 1 missing of 6 entries. 3 skipped (unsafe path).\n";
        QCOMPARE(QString::fromUtf8(readBytes(result.outputs[0].path())), expected);

        writeFile(root + "/empty.sha256", "# nothing\n\n");
        // A list with only a comment and an empty line is an error with a message of its own, not
        // a report of zero entries.
        const OperationError error = failureOf<ChecksumVerifyOperation>({root + "/empty.sha256"});
        QVERIFY(error.userMessage().contains(QStringLiteral("No checksum lines found.")));
        // canRun takes the list with the .sha256 suffix and turns down an ordinary text file, so
        // the operation is not open to every input.
        QVERIFY(OperationType::of<ChecksumVerifyOperation>().canRun(inputsFor({root + "/hostile.sha256"})));
        writeFile(root + "/notes.txt", "x");
        QVERIFY(!OperationType::of<ChecksumVerifyOperation>().canRun(inputsFor({root + "/notes.txt"})));
    }
};

// Runs without a display, which also suits the tests that start the program as a separate process.
QTEST_GUILESS_MAIN(ChecksumsTest)
#include "tst_checksums.moc"
