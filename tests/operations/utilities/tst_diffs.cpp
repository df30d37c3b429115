/*
 * Runs the text and JSON diff operations over small, generated and oversized inputs and checks the
 * report files, their names, the summaries and the failure messages. Where an independent answer
 * exists it comes from an outside program: diff for line counts, jq for equality and a Python walk
 * for whole JSON reports. Table tests come in pairs, in which a slot ending in _data fills rows
 * and the slot of the same name runs once per row, reading the columns with QFETCH. Files are
 * written to a temporary directory local to the test function, so no state passes from one test to
 * another. Some tests skip the files and call the line matcher, the renderer or the JSON
 * comparison directly.
 */
#include "framework/OperationError.h"
#include "operations/utilities/JSONDiffOperation.h"
#include "operations/utilities/TextDiffOperation.h"
#include "platform/TextBounds.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Returns 0 when the text has no more than skipLines lines. A final line feed leaves an empty last
// piece, which no non-empty prefix matches.
int countPrefixed(const QString& text, const QString& prefix, int skipLines = 0) {
    int n = 0;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = skipLines; i < lines.size(); ++i)
        if (lines[i].startsWith(prefix)) ++n;
    return n;
}

QStringList numbered(int from, int to, const QString& prefix = QStringLiteral("line ")) {
    QStringList lines;
    for (int i = from; i <= to; ++i) lines.append(prefix + QString::number(i));
    return lines;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in order of declaration. A
// _data slot isn't run as a test itself, so its name has to match its test exactly.
class DiffsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Generated pairs with repeated lines: as many lines added and removed as diff --minimal finds,
    // and the same verdict on whether they differ.
    void textDiffIsMinimalLikeDiff() {
        QTemporaryDir dir;
        // The fixed seed repeats the same 50 pairs on every run, so a failing pair can be
        // reproduced.
        QRandomGenerator generator(11);
        for (int pair = 0; pair < 50; ++pair) {
            QStringList a;
            // The upper end is excluded, so a file has 0 to 59 lines, drawn from six words. Long
            // files therefore repeat lines heavily, which gives the matcher many possible pairings
            // to choose between.
            const int count = generator.bounded(0, 60);
            for (int i = 0; i < count; ++i) a.append(QStringLiteral("w%1").arg(generator.bounded(6)));
            QStringList b = a;
            // Pair 0 stays unedited, so at least one pair is identical. The others get 1 to 11
            // edits, which may still cancel out, for instance when w3 is replaced by w3; that is
            // why the expected verdict is taken from diff and not from the edit count.
            const int edits = pair == 0 ? 0 : generator.bounded(1, 12);
            for (int e = 0; e < edits; ++e) {
                const int kind = generator.bounded(3);
                // An empty list can only be inserted into, since removing or replacing needs an
                // existing index. The insertion bound is size + 1 so that a line can also go after
                // the last one. New words run to w7, and w6 and w7 don't occur in the old file.
                if (kind == 0 || b.isEmpty())
                    b.insert(generator.bounded(int(b.size()) + 1),
                             QStringLiteral("w%1").arg(generator.bounded(8)));
                else if (kind == 1)
                    b.removeAt(generator.bounded(int(b.size())));
                else
                    b[generator.bounded(int(b.size()))] = QStringLiteral("w%1").arg(generator.bounded(8));
            }
            const QString oldPath = dir.filePath(QStringLiteral("old%1.txt").arg(pair));
            const QString newPath = dir.filePath(QStringLiteral("new%1.txt").arg(pair));
            // The final line feed keeps diff from treating an unterminated last line as different.
            // An empty list is written as an empty file, since a lone line feed would be one empty
            // line to diff.
            writeFile(oldPath, (a.join(u'\n') + (a.isEmpty() ? "" : "\n")).toUtf8());
            writeFile(newPath, (b.join(u'\n') + (b.isEmpty() ? "" : "\n")).toUtf8());
            // diff exits with 0 for equal files and 1 for different ones, so an exit code of 1 is
            // an expected result here.
            const ToolRun diff = runTool("diff", {"--minimal", oldPath, newPath});
            const QString expected = QString::fromUtf8(diff.out);
            const OperationResult result = runOperation<TextDiffOperation>({oldPath, newPath});
            const QString report = readText(result.outputs[0].path());
            // Counts are compared and not the lines themselves, because several shortest answers
            // can exist: from "a b" to "b a" either a or b may be the line kept. In diff's default
            // format "> " marks a line of the new file and "< " one of the old.
            QCOMPARE(countPrefixed(report, "+ ", 2), countPrefixed(expected, "> "));
            QCOMPARE(countPrefixed(report, "- ", 2), countPrefixed(expected, "< "));
            QCOMPARE(*result.summary == QStringLiteral("Files are identical."), diff.exitCode == 0);
        }
    }

    void textDiffCases_data() {
        QTest::addColumn<QByteArray>("oldText");
        QTest::addColumn<QByteArray>("newText");
        QTest::addColumn<QString>("body");  // after the two header lines
        // textDiffCases takes a body that begins with a line feed to mean identical files. Rows
        // with differences begin with "+ ", "- " or two spaces, and a new row has to keep to that.
        const QString identical = QStringLiteral("\n(no differences — files are identical)\n");
        QTest::newRow("same") << QByteArray("a\nb\n") << QByteArray("a\nb\n") << identical;
        // A final line feed ends the last line and doesn't start another, so both sides hold the
        // two lines a and b.
        QTest::newRow("final line feed") << QByteArray("a\nb\n") << QByteArray("a\nb") << identical;
        QTest::newRow("empty and one line feed") << QByteArray() << QByteArray("\n") << identical;
        // An empty file counts as one empty line. Against "a" that line is replaced, which gives
        // "- " with nothing after it, and added lines come before the removed ones.
        QTest::newRow("empty and a line") << QByteArray() << QByteArray("a\n") << QStringLiteral("+ a\n- \n");
        // Lines are split at the line feed alone. The carriage return stays in the line, so "a\r"
        // and "a" differ and the report shows it.
        QTest::newRow("crlf against lf")
            << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n") << QStringLiteral("+ a\n+ b\n- a\r\n- b\r\n");
        QTest::newRow("all lines different")
            << QByteArray("a\nb\nc\n") << QByteArray("x\ny") << QStringLiteral("+ x\n+ y\n- a\n- b\n- c\n");
        // The lengths 9 and 10 are given because a QByteArray made from a plain C string would
        // stop at the NUL. Neither the NUL nor the lone carriage return ends a line.
        QTest::newRow("carriage return and NUL inside lines")
            << QByteArray("a\0bc\nd\re\n", 9) << QByteArray("a\0bc\nd\re\nx", 10)
            << QStringLiteral("  a\0bc\n  d\re\n+ x\n");
        // Canonically equivalent lines are the same line; the old side's bytes are shown.
        QTest::newRow("composed and decomposed")
            << QByteArray("caf\xC3\xA9\nx\n") << QByteArray("cafe\xCC\x81\ny\n")
            << QStringLiteral("  café\n+ y\n- x\n");
        // Matches stand both before and after the changed line, and the expected text keeps the
        // old file's combining accents in all three of them.
        QTest::newRow("decomposed on the old side")
            << QByteArray("e\xCC\x81\nx\ncafe\xCC\x81\nnai\xCC\x88ve\n")
            << QByteArray("\xC3\xA9\ny\ncaf\xC3\xA9\nna\xC3\xAFve\n")
            << QString::fromUtf8("  e\xCC\x81\n+ y\n- x\n  cafe\xCC\x81\n  nai\xCC\x88ve\n");
        // Bytes that no encoding reads are taken as ISO Latin 1.
        QTest::newRow("not text in any encoding")
            << QByteArray("\x81\x8D\x8F\x90\x9D\x80\n") << QByteArray("x\n")
            << QStringLiteral("+ x\n- \u0081\u008D\u008F\u0090\u009D\u0080\n");
        // The byte-order mark is not text, nor is one U+FEFF right after it; a third is.
        QTest::newRow("marks") << QByteArray(
                                      "\xEF\xBB\xBF\xEF\xBB\xBF"
                                      "a\n")
                               << QByteArray("a\n") << identical;
        // The literal is split before the a because a hex escape takes in every hex digit that
        // follows, so \xBFa would be read as a single value.
        QTest::newRow("three marks") << QByteArray(
                                            "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF"
                                            "a\n")
                                     << QByteArray("a\n") << QStringLiteral("+ a\n- \uFEFFa\n");
        QStringList twenty = numbered(1, 20);
        QStringList changed = twenty;
        changed[2] = QStringLiteral("new 3");
        QTest::newRow("line 3 of 20")
            << twenty.join(u'\n').toUtf8() << changed.join(u'\n').toUtf8()
            << QStringLiteral(
                   "  line 1\n  line 2\n+ new 3\n- line 3\n  line 4\n  line 5\n  …\n  line 19\n"
                   "  line 20\n");
        QTest::newRow("run of five kept whole")
            << (numbered(1, 5).join(u'\n') + "\nx").toUtf8() << (numbered(1, 5).join(u'\n') + "\ny").toUtf8()
            << QStringLiteral("  line 1\n  line 2\n  line 3\n  line 4\n  line 5\n+ y\n- x\n");
        QTest::newRow("run of six shortened")
            << (numbered(1, 6).join(u'\n') + "\nx").toUtf8() << (numbered(1, 6).join(u'\n') + "\ny").toUtf8()
            << QStringLiteral("  line 1\n  line 2\n  …\n  line 5\n  line 6\n+ y\n- x\n");
        QTest::newRow("appended") << numbered(1, 8).join(u'\n').toUtf8()
                                  << numbered(1, 9).join(u'\n').toUtf8()
                                  << QStringLiteral(
                                         "  line 1\n  line 2\n  …\n  line 7\n  line 8\n+ line 9\n");
    }

    void textDiffCases() {
        QFETCH(QByteArray, oldText);
        QFETCH(QByteArray, newText);
        QFETCH(QString, body);
        QTemporaryDir dir;
        writeFile(dir.filePath("notes.txt"), oldText);
        writeFile(dir.filePath("notes2.md"), newText);
        const OperationResult result =
            runOperation<TextDiffOperation>({dir.filePath("notes.txt"), dir.filePath("notes2.md")});
        // The report's name joins the two base names without their extensions, which differ here
        // on purpose, and the report goes into the inputs' directory.
        QCOMPARE(result.outputs[0].path(), dir.filePath("notes-vs-notes2 (diff).txt"));
        QCOMPARE(readText(result.outputs[0].path()), "--- notes.txt\n+++ notes2.md\n" + body);
        // The verdict is derived from the body's first character, which saves a separate column in
        // the table.
        const bool same = body.startsWith(u'\n');
        QCOMPARE(*result.summary, same ? QStringLiteral("Files are identical.")
                                       : QStringLiteral("Diff written to notes-vs-notes2 (diff).txt."));
        // The report name is made free with a counter, 1 then 2.
        runOperation<TextDiffOperation>({dir.filePath("notes.txt"), dir.filePath("notes2.md")});
        const OperationResult third =
            runOperation<TextDiffOperation>({dir.filePath("notes.txt"), dir.filePath("notes2.md")});
        QCOMPARE(third.outputs[0].path(), dir.filePath("notes-vs-notes2 (diff) (2).txt"));
    }

    // Text in another encoding than UTF-8 is compared as the text it holds, not as its bytes.
    void textDiffReadsEachFileInItsEncoding_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<QStringList>("lines");
        // Three lines are needed: the test replaces the middle one and expects the first and last
        // to match around it.
        const QStringList french{QStringLiteral("Café crème à la française"),
                                 QStringLiteral("Où est la gare ?"),
                                 QStringLiteral("Le garçon mange une pêche mûre.")};
        const QStringList russian{
            QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю."),
            QStringLiteral(
                "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства."),
            QStringLiteral("В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!")};
        QTest::newRow("UTF-16LE with a mark") << QByteArray("UTF-16LE") << true << french;
        QTest::newRow("UTF-16BE with a mark") << QByteArray("UTF-16BE") << true << russian;
        // Without a mark nothing but the file's own bytes shows its encoding, as the operation is
        // given paths and no encoding name. The Windows-1251 row depends on this too.
        QTest::newRow("UTF-16LE without a mark") << QByteArray("UTF-16LE") << false << french;
        QTest::newRow("Windows-1251") << QByteArray("windows-1251") << false << russian;
    }
    // The old file is in the row's encoding and the new one in UTF-8, so comparing bytes would not
    // match the lines around the change.
    void textDiffReadsEachFileInItsEncoding() {
        QFETCH(QByteArray, encoding);
        QFETCH(bool, mark);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        // WriteBom puts the byte-order mark before the first encoded text, so the whole file is
        // encoded in a single call.
        QStringEncoder encoder(encoding.constData(),
                               mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        // An encoding name that Qt doesn't support gives an invalid encoder, and which names
        // beyond the Unicode ones it knows depends on how Qt was built.
        QVERIFY(encoder.isValid());
        writeFile(dir.filePath("old.txt"), encoder.encode(lines.join(u'\n') + u'\n'));
        QStringList changed = lines;
        changed[1] = QStringLiteral("ünderung");
        writeFile(dir.filePath("new.txt"), (changed.join(u'\n') + u'\n').toUtf8());
        const OperationResult result =
            runOperation<TextDiffOperation>({dir.filePath("old.txt"), dir.filePath("new.txt")});
        QCOMPARE(readText(result.outputs[0].path()), "--- old.txt\n+++ new.txt\n  " + lines[0] +
                                                         "\n+ ünderung\n- " + lines[1] + "\n  " + lines[2] +
                                                         "\n");
    }

    // Two inputs with 200-character names: the report's name is cut to fit, as every output's is.
    void longNamesAreShortened_data() {
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("tail");
        QTest::newRow("text") << false << " (diff).txt";
        QTest::newRow("json") << true << " (json-diff).txt";
    }
    void longNamesAreShortened() {
        QFETCH(bool, json);
        QFETCH(QString, tail);
        QTemporaryDir dir;
        const QString oldStem(200, u'a'), newStem(200, u'b');
        const QString extension = json ? QStringLiteral(".json") : QStringLiteral(".txt");
        const QString oldPath = dir.filePath(oldStem + extension),
                      newPath = dir.filePath(newStem + extension);
        // "[1]" and "[2]" are both plain text and valid JSON, and they differ, so the same
        // contents serve both operations.
        writeFile(oldPath, "[1]");
        writeFile(newPath, "[2]");
        const auto run = [&] {
            return json ? runOperation<JSONDiffOperation>({oldPath, newPath})
                        : runOperation<TextDiffOperation>({oldPath, newPath});
        };
        const QString composed = oldStem + QStringLiteral("-vs-") + newStem;
        const OperationResult first = run();
        // The stem gives way and the tail stays whole, for 255 characters in all. For text the
        // tail has 11, which leaves 244 for the stem: 200 a's, the 4 of "-vs-" and 40 b's.
        QCOMPARE(first.outputs[0].path(), dir.filePath(composed.left(255 - tail.size()) + tail));
        // Only the file name is cut; the report still names the input in full.
        QVERIFY(readText(first.outputs[0].path()).contains(oldStem + extension));
        // The counter goes before the extension and takes room from the stem as well: " (diff)
        // (1).txt" has 15 characters, so the stem drops from 244 to 240.
        const QString counted = tail.chopped(4) + QStringLiteral(" (1).txt");
        QCOMPARE(run().outputs[0].path(), dir.filePath(composed.left(255 - counted.size()) + counted));
    }

    // 200,000 lines with scattered changes: finished, with the right counts; and it can be stopped.
    void longTextDiffFinishesAndCancels() {
        QStringList a = numbered(1, 200000), b = a;
        // Each changed line repeats another line of the file, so that none can be set aside as
        // unmatched beforehand and the search itself has to find them.
        for (int e = 0; e < 100; ++e) b[e * 2000 + 7] = QStringLiteral("line %1").arg(e * 1999 + 1000);
        const TextLines oldLines(a.join(u'\n').toUtf8()), newLines(b.join(u'\n').toUtf8());
        const auto pairs = commonLines(oldLines, newLines);
        QCOMPARE(pairs.size(), 200000 - 100);
        // The callback answers false once and true from then on, so the exception shows that it is
        // asked again after the first time.
        int calls = 0;
        QVERIFY_THROWS_EXCEPTION(CancellationError, renderTextDiff(oldLines, newLines, "a", "b",
                                                                   [&calls] { return ++calls > 1; }));
        QVERIFY(calls > 1);
        // Nothing in common at all costs nothing either.
        QCOMPARE(commonLines(TextLines(numbered(1, 200000, "x").join(u'\n').toUtf8()),
                             TextLines(numbered(1, 200000, "y").join(u'\n').toUtf8()))
                     .size(),
                 0);
    }

    // Both files are held while they are compared: each is read up to its size limit and a line up
    // to the text bound, counted in UTF-16 units as every reader counts them (two for an emoji,
    // one for an accented letter of two bytes), and nothing is written past either.
    void textDiffHeldToItsBounds() {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "first\n");
        QFile sparse(dir.filePath("big.txt"));
        // One byte past the limit is enough. Resizing sets the length without writing data, which
        // takes little disk space where the file system supports sparse files.
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(kMaxDiffFileBytes + 1));
        sparse.close();
        // The small a.txt is always the first input, so the message has to name the second file,
        // the one under test.
        const auto message = [&](const QString& name) {
            return failureOf<TextDiffOperation>({dir.filePath("a.txt"), dir.filePath(name)}).userMessage();
        };
        QCOMPARE(message("big.txt"),
                 QStringLiteral("Zintu can't run this on these files. big.txt is too large."));
        // An emoji takes two UTF-16 units, so bound / 2 + 1 of them make 8,388,610 units, two past
        // the bound, although the number of emoji is only about half of it.
        const qsizetype bound = qsizetype(kTextLengthBound);
        writeFile(dir.filePath("emoji.txt"),
                  "first\n" + QStringLiteral("😀").repeated(bound / 2 + 1).toUtf8());
        QCOMPARE(message("emoji.txt"),
                 QStringLiteral("Zintu can't run this on these files. Line 2 of emoji.txt is "
                                "longer than 8,388,608 characters, more than can be read."));
        // This has to come before the accented file is compared, because that run succeeds and
        // leaves a report matching the pattern.
        QCOMPARE(QDir(dir.path()).entryList({"*(diff)*"}), QStringList());
        // Exactly as many letters as the bound allows, in twice as many bytes. Its success shows
        // that the bound itself is still allowed and that bytes aren't what is counted.
        writeFile(dir.filePath("accents.txt"), "first\n" + QString(bound, u'é').toUtf8());
        const OperationResult result =
            runOperation<TextDiffOperation>({dir.filePath("a.txt"), dir.filePath("accents.txt")});
        QCOMPARE(result.outputs.size(), 1);
    }

    void textDiffAcceptsTextOnly() {
        QTemporaryDir dir;
        const QString pdf = makeRealFile(dir.path(), "doc.pdf");
        writeFile(dir.filePath("a.txt"), "a");
        writeFile(dir.filePath("script.sh"), "#!/bin/sh\necho hi\n");
        // The type is asked whether it can run without running it. A shell script passes as text
        // whatever its extension, a PDF doesn't, and a single file is too few.
        const auto& type = OperationType::of<TextDiffOperation>();
        QVERIFY(type.canRun(inputsFor({dir.filePath("a.txt"), dir.filePath("script.sh")})));
        QVERIFY(!type.canRun(inputsFor({dir.filePath("a.txt"), pdf})));
        QVERIFY(!type.canRun(inputsFor({dir.filePath("a.txt")})));
    }

    void jsonDiffCases_data() {
        QTest::addColumn<QByteArray>("oldJson");
        QTest::addColumn<QByteArray>("newJson");
        // One string for each change, in the order found. The kind of change is padded to nine
        // columns, so "added" is followed by four spaces and the other two words by two.
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("order and space") << QByteArray("{\"a\":1,\"b\":[1,2]}")
                                         << QByteArray("{ \"b\": [1, 2],\n \"a\": 1 }") << QStringList{};
        // A change at the top has no key or index to name it, so (root) stands in for the path.
        QTest::newRow("root scalars")
            << QByteArray("1") << QByteArray("2") << QStringList{"changed  (root): 1 → 2"};
        // An added, removed or replaced container is shown by its size and not by its contents.
        QTest::newRow("added array") << QByteArray("{\"a\":1}") << QByteArray("{\"a\":1,\"b\":[1,2]}")
                                     << QStringList{"added    b: [2 items]"};
        QTest::newRow("removed string") << QByteArray("{\"c\":\"hi there\"}") << QByteArray("{}")
                                        << QStringList{"removed  c: \"hi there\""};
        QTest::newRow("nested") << QByteArray("{\"a\":{\"b\":1}}") << QByteArray("{\"a\":{\"b\":2}}")
                                << QStringList{"changed  a.b: 1 → 2"};
        QTest::newRow("in array") << QByteArray("{\"items\":[{\"price\":3}]}")
                                  << QByteArray("{\"items\":[{\"price\":4}]}")
                                  << QStringList{"changed  items[0].price: 3 → 4"};
        // Arrays are compared index by index with no search for a shift: dropping the 2 makes
        // index 1 a change from 2 to 3 and index 2 a removal.
        QTest::newRow("by position") << QByteArray("[1,2,3]") << QByteArray("[1,3]")
                                     << QStringList{"changed  [1]: 2 → 3", "removed  [2]: 3"};
        QTest::newRow("one and one point zero") << QByteArray("[1]") << QByteArray("[1.0]") << QStringList{};
        QTest::newRow("string against number")
            << QByteArray("[\"1\"]") << QByteArray("[1]") << QStringList{"changed  [0]: \"1\" → 1"};
        // A key that holds null is present, so losing it is a removal.
        QTest::newRow("null against missing")
            << QByteArray("{\"n\":null}") << QByteArray("{}") << QStringList{"removed  n: null"};
        QTest::newRow("kind changes") << QByteArray("{\"tags\":[1,2]}") << QByteArray("{\"tags\":{\"x\":1}}")
                                      << QStringList{"changed  tags: [2 items] → {1 key}"};
        // B is U+0042 and a is U+0061, so capitals come first. The input has the keys in another
        // order, which shows that they are sorted.
        QTest::newRow("keys in code-point order")
            << QByteArray("{\"b\":1,\"B\":1,\"a\":1}") << QByteArray("{}")
            << QStringList{"removed  B: 1", "removed  a: 1", "removed  b: 1"};
        // When both sides hold the same kind of container the walk goes into it and reports the
        // members; sizes appear only where a container has no counterpart of its kind.
        QTest::newRow("counts") << QByteArray("[[],{}]") << QByteArray("[[1],{\"k\":1,\"l\":2}]")
                                << QStringList{"added    [0][0]: 1", "added    [1].k: 1",
                                               "added    [1].l: 2"};
        // Numbers are compared by their exact value and shown as they were written.
        QTest::newRow("ids that differ in their last digit")
            << QByteArray("[123456789012345678901234567890]")
            << QByteArray("[123456789012345678901234567891]")
            << QStringList{"changed  [0]: 123456789012345678901234567890 → 123456789012345678901234567891"};
        // Both numbers overflow a double to infinity and would look equal if they were compared as
        // doubles.
        QTest::newRow("past a double's range") << QByteArray("{\"x\":1e400}") << QByteArray("{\"x\":1e401}")
                                               << QStringList{"changed  x: 1e400 → 1e401"};
        // 10 equals 1e1 and -0 equals 0.0, so just the first item is reported, with its trailing
        // zero kept.
        QTest::newRow("written as read") << QByteArray("[1.50,10,-0]") << QByteArray("[2.50,1e1,0.0]")
                                         << QStringList{"changed  [0]: 1.50 → 2.50"};
        QTest::newRow("booleans and fractions")
            << QByteArray("[true,0.5]") << QByteArray("[false,0.25]")
            << QStringList{"changed  [0]: true → false", "changed  [1]: 0.5 → 0.25"};
    }

    void jsonDiffCases() {
        QFETCH(QByteArray, oldJson);
        QFETCH(QByteArray, newJson);
        QFETCH(QStringList, changes);
        // The texts are passed in directly, and the result is the list of changes without the
        // report's header. The two names are there for error messages.
        QCOMPARE(diffJSONTexts(oldJson, newJson, "a.json", "b.json"), changes);
    }

    // A JSON file in UTF-16 or UTF-32 with a byte-order mark is read as every text file is.
    void jsonDiffReadsEveryUnicodeForm() {
        QTemporaryDir dir;
        // The text has a letter outside ASCII and an emoji outside the Basic Multilingual Plane,
        // which needs a surrogate pair in UTF-16.
        const QString text = QString::fromUtf8("{\"name\": \"Zoë 😀\", \"n\": [1, 2]}");
        const QString plain = dir.filePath("plain.json");
        writeFile(plain, text.toUtf8());
        for (const auto& [form, bytes] : inMarkedUnicodeForms(text)) {
            const QString marked = dir.filePath(form + ".json");
            writeFile(marked, bytes);
            const OperationResult result = runOperation<JSONDiffOperation>({plain, marked});
            QVERIFY2(result.summary == QStringLiteral("JSON files are identical."), qPrintable(form));
        }
        writeFile(dir.filePath("other.json"), "{\"name\": \"Zoe\", \"n\": [1, 2]}");
        // UTF-16BE.json was written by the loop above, so this relies on that form being among
        // those returned, under that name.
        const OperationResult changed =
            runOperation<JSONDiffOperation>({dir.filePath("UTF-16BE.json"), dir.filePath("other.json")});
        // value(0) gives a default object when there is no output, where operator[] would be out
        // of range. The change is the report's last line.
        QVERIFY(readText(changed.outputs.value(0).path())
                    .endsWith(QString::fromUtf8("changed  name: \"Zoë 😀\" → \"Zoe\"\n")));
    }

    // Two documents larger than what a tape keeps in memory, each read onto a tape of its own and
    // walked from there: the report has the lines Python's walk over the same documents finds,
    // in its order.
    void jsonDiffOfLargeDocuments() {
        QTemporaryDir dir;
        const QByteArray script = R"(import json, random, sys
random.seed(86)
keys = ['k%d' % i for i in range(400)] + ['B', 'a.b', 'caf\u00e9', '']
def value(depth):
    r = random.random()
    if depth > 3 or r < 0.4: return random.choice([None, True, False, 0, 7, -3, 'text', 'caf\u00e9', 12345678901])
    if r < 0.7: return [value(depth + 1) for _ in range(random.randint(0, 8))]
    return {random.choice(keys): value(depth + 1) for _ in range(random.randint(0, 12))}
def mutate(v):
    if isinstance(v, list):
        v = [mutate(x) if random.random() < 0.2 else x for x in v]
        return v + [value(3)] if random.random() < 0.1 else v
    if isinstance(v, dict):
        v = {k: (mutate(x) if random.random() < 0.2 else x) for k, x in v.items()}
        if v and random.random() < 0.1: v.pop(random.choice(sorted(v)))
        return v
    return value(3) if random.random() < 0.05 else v
old = [value(0) for _ in range(4000)]
new = mutate(old)
json.dump(old, open(sys.argv[1] + '/old.json', 'w'), ensure_ascii=False)
json.dump(new, open(sys.argv[1] + '/new.json', 'w'))
def describe(v):
    if v is None: return 'null'
    if isinstance(v, bool): return 'true' if v else 'false'
    if isinstance(v, str): return '"' + v + '"'
    if isinstance(v, list): return '[%d item%s]' % (len(v), '' if len(v) == 1 else 's')
    if isinstance(v, dict): return '{%d key%s}' % (len(v), '' if len(v) == 1 else 's')
    return str(v)
def diff(a, b, path, out):
    if isinstance(a, list) and isinstance(b, list):
        for i in range(max(len(a), len(b))):
            p = '%s[%d]' % (path, i)
            if i < len(a) and i < len(b): diff(a[i], b[i], p, out)
            elif i < len(a): out.append('removed  %s: %s' % (p, describe(a[i])))
            else: out.append('added    %s: %s' % (p, describe(b[i])))
    elif isinstance(a, dict) and isinstance(b, dict):
        for key in sorted(a.keys() | b.keys()):
            p = key if not path else path + '.' + key
            if key in a and key in b: diff(a[key], b[key], p, out)
            elif key in a: out.append('removed  %s: %s' % (p, describe(a[key])))
            else: out.append('added    %s: %s' % (p, describe(b[key])))
    elif type(a) != type(b) or a != b:
        out.append('changed  %s: %s \u2192 %s' % (path or '(root)', describe(a), describe(b)))
out = []
diff(old, new, '', out)
sys.stdout.buffer.write('\n'.join(out).encode() + b'\n')
)";
        // This has to run before the operation because it creates both inputs. With -c the first
        // argument after the script is sys.argv[1].
        const QByteArray expected = mustRun("python3", {"-c", QString::fromUtf8(script), dir.path()});
        // The shift binds tighter than the comparison, so the limit is 2 << 20, or 2,097,152
        // bytes.
        QVERIFY(QFileInfo(dir.filePath("old.json")).size() > 2 << 20);
        const OperationResult result =
            runOperation<JSONDiffOperation>({dir.filePath("old.json"), dir.filePath("new.json")});
        const QByteArray report = readBytes(result.outputs.value(0).path());
        // Guards against a nearly empty comparison, which could match without exercising the walk.
        QVERIFY(expected.count('\n') > 100);
        // The lines after the rule.
        QCOMPARE(report.mid(report.lastIndexOf("\xE2\x80\x94\n") + 4), expected);
    }

    // The keys of the objects open at once are held to be sorted, within the text bound.
    void jsonDiffHoldsKeysToTheBound() {
        // With its last letter each key has 4,194,306 characters, which is within the bound alone;
        // the two together have 8,388,612 and pass it.
        const QByteArray key(qsizetype(kTextLengthBound / 2 + 1), 'k');
        try {
            diffJSONTexts("{\"" + key + "a\": 1, \"" + key + "b\": 2}", "{}", "keys.json", "b.json");
            QFAIL("keys past the bound were held");
        } catch (const OperationError& error) {
            QCOMPARE(
                error.userMessage(),
                QStringLiteral("Zintu can't run this on these files. keys.json has an object whose keys "
                               "together are longer than 8,388,608 characters, more than can be compared."));
        }
    }

    void jsonDiffReportsAndFailures() {
        QTemporaryDir dir;
        // In turn: key order alone, a changed value, array order, and an added key. Only the first
        // pair is equal as JSON.
        const QList<std::pair<QByteArray, QByteArray>> pairs{
            {"{\"a\":[1,{\"b\":null}],\"c\":\"x\"}", "{\"c\":\"x\",\"a\":[1,{\"b\":null}]}"},
            {"{\"a\":1}", "{\"a\":2}"},
            {"[1,2]", "[2,1]"},
            {"{\"a\":{\"b\":[true]}}", "{\"a\":{\"b\":[true],\"c\":1}}"},
        };
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            const QString a = dir.filePath(QStringLiteral("a%1.json").arg(i));
            const QString b = dir.filePath(QStringLiteral("b%1.json").arg(i));
            writeFile(a, pairs[i].first);
            writeFile(b, pairs[i].second);
            // With -S jq prints objects with sorted keys and leaves arrays in order, so equal
            // output means equal documents whatever their key order or spacing.
            const bool jqSame = mustRun("jq", {"-S", ".", a}) == mustRun("jq", {"-S", ".", b});
            const OperationResult result = runOperation<JSONDiffOperation>({a, b});
            QCOMPARE(*result.summary == QStringLiteral("JSON files are identical."), jqSame);
            QCOMPARE(QFileInfo(result.outputs[0].path()).fileName(),
                     QStringLiteral("a%1-vs-b%1 (json-diff).txt").arg(i));
        }
        const QString report = readText(dir.filePath("a1-vs-b1 (json-diff).txt"));
        QCOMPARE(report, QStringLiteral("JSON diff\n--- a1.json\n+++ b1.json\n") +
                             QString(40, QChar(0x2014)) + "\nchanged  a: 1 → 2\n");
        // The loop already wrote this pair's report, so the second run gets the counter (1). A
        // single change is counted in the singular.
        QCOMPARE(*runOperation<JSONDiffOperation>({dir.filePath("a1.json"), dir.filePath("b1.json")}).summary,
                 QStringLiteral("1 change written to a1-vs-b1 (json-diff) (1).txt."));
        QCOMPARE(readText(dir.filePath("a0-vs-b0 (json-diff).txt")),
                 QStringLiteral("JSON diff\n--- a0.json\n+++ b0.json\n") + QString(40, QChar(0x2014)) +
                     "\n(identical — no differences)\n");

        writeFile(dir.filePath("broken.json"), "{\"a\": ");
        QCOMPARE(failureOf<JSONDiffOperation>({dir.filePath("broken.json"), dir.filePath("a1.json")})
                     .userMessage(),
                 QStringLiteral("Zintu can't run this on these files. broken.json isn't valid JSON."));
        // 100,000 nested arrays are refused before anything recurses into them.
        writeFile(dir.filePath("deep.json"), QByteArray(100000, '[') + QByteArray(100000, ']'));
        // The valid file comes first here, the reverse of the broken.json case, so the message has
        // to pick out the second input.
        const OperationError deep =
            failureOf<JSONDiffOperation>({dir.filePath("a1.json"), dir.filePath("deep.json")});
        QVERIFY2(deep.userMessage().contains(QStringLiteral("deep.json is nested more than 512 levels deep")),
                 qPrintable(deep.userMessage()));
        // A value past the text bound is refused by what it is: one long number holds no string.
        const qsizetype length = qsizetype(kTextLengthBound) + 1;
        // Each value is one character past the bound, not counting the quotes around the string.
        for (const auto& [value, what] :
             {std::pair{QByteArray(length, '7'), QStringLiteral("a number")},
              std::pair{QByteArray('"' + QByteArray(length, 'x') + '"'), QStringLiteral("a string")}}) {
            writeFile(dir.filePath("long.json"), QByteArray('[' + value + ']'));
            QCOMPARE(failureOf<JSONDiffOperation>({dir.filePath("a1.json"), dir.filePath("long.json")})
                         .userMessage(),
                     "Zintu can't run this on these files. long.json has " + what +
                         " longer than 8,388,608 characters, more than can be read.");
        }
        // Brackets inside strings are not nesting.
        writeFile(dir.filePath("brackets.json"), "{\"s\": \"" + QByteArray(5000, '[') + "\"}");
        // The 5,000 brackets are far past the 512 levels allowed, while the real nesting is a
        // single object. The same file serves as both inputs.
        QCOMPARE(
            *runOperation<JSONDiffOperation>({dir.filePath("brackets.json"), dir.filePath("brackets.json")})
                 .summary,
            QStringLiteral("JSON files are identical."));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(DiffsTest)
#include "tst_diffs.moc"
