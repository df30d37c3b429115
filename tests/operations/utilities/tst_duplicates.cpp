/*
 * Runs the duplicate finder on real files in temporary folders and checks its report, its summary
 * and which files it opens. Two helpers turn the report and the output of fdupes into the same
 * shape, a set of groups that are sets of paths, so the two can be compared without regard to
 * order. Inputs are either collected and run in one step, or collected first with inputsFor and
 * run later, which lets a test change a file or start watching the folder in between. The tools
 * fdupes, bash and rm must be on the machine.
 */
#include "operations/utilities/DuplicateFinderOperation.h"

#include "OperationRuns.h"
#include "TestTools.h"
#include "platform/LocalNames.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

using namespace zintu;
using namespace zintu::testing;

namespace {

using Groups = QSet<QSet<QString>>;

// The identical groups a report lists, each path read back to its bytes as `printf '%b'` reads
// the command line's form, and held with stand-ins.
Groups reportGroups(const QString& report) {
    // Reads the report line by line. A group has no end mark: the next "Group " header closes it,
    // and the last one is closed after the loop.
    Groups groups;
    QSet<QString> current;
    bool inGroups = false;
    for (const QString& line : report.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Group "))) {
            if (!current.isEmpty()) groups.insert(current);
            current.clear();
            inGroups = true;
        } else if (line.startsWith(QStringLiteral("Same filename"))) {
            // Bullets from here on belong to the list of shared names, not to identical files, so
            // they must not reach a group.
            inGroups = false;
        } else if (inGroups && line.startsWith(QStringLiteral("  • "))) {
            // Cuts two spaces, the bullet and one space: four UTF-16 units, since the bullet takes
            // only one.
            current.insert(line.mid(4));
        }
    }
    if (!current.isEmpty()) groups.insert(current);
    QStringList shown;
    for (const QSet<QString>& group : groups) shown += group.values();
    // One bash run decodes every path. The "-" becomes $0, so the first path is $1 and isn't lost
    // to the loop. Each path comes back as one output line, so this suits trees whose names hold
    // no line break.
    const QList<QByteArray> bytes = mustRun("env", QStringList{"LC_ALL=C.UTF-8", "bash", "-c",
                                                               "for a; do printf '%b\\n' \"$a\"; done", "-"} +
                                                       shown)
                                        .split('\n');
    Groups read;
    qsizetype at = 0;
    // The decoded lines carry no group marks. They are dealt out again by walking the unchanged
    // `groups` in the same order as above and taking as many lines as each group has paths.
    for (const QSet<QString>& group : groups) {
        QSet<QString> paths;
        for (qsizetype k = 0; k < group.size(); ++k) paths.insert(nameFromNative(bytes.at(at++)));
        read.insert(paths);
    }
    return read;
}

// fdupes' groups: blocks of paths separated by blank lines.
Groups fdupesGroups(const QString& folder) {
    Groups groups;
    QSet<QString> current;
    // With -r fdupes goes into subfolders, and with -q it prints no progress.
    for (const QByteArray& line : mustRun("fdupes", {"-r", "-q", folder}).split('\n')) {
        if (line.isEmpty()) {
            // Text that ends in a line break splits into an extra empty piece: "a\nb\n\n" gives a,
            // b and two empties. The second empty finds `current` already cleared and must not add
            // an empty group.
            if (!current.isEmpty()) groups.insert(current);
            current.clear();
        } else {
            current.insert(nameFromNative(line));
        }
    }
    if (!current.isEmpty()) groups.insert(current);
    return groups;
}

// The names of the ".bin" files in `folder` that were opened while `work` ran. The kernel queues
// each open as it happens, so the queue is complete when `work` returns.
QSet<QString> namesOpenedDuring(const QString& folder, const std::function<void()>& work) {
    // Without IN_NONBLOCK the read loop below would wait for ever once the queue is drained; with
    // it, read returns -1 and the loop ends.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A watch on a folder reports opens of its direct children but not of files in subfolders, so
    // the files of interest must lie right in `folder`. It has to be in place before `work`
    // starts.
    if (watch < 0 || ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN) < 0)
        qFatal("inotify: %s", strerror(errno));
    work();
    QSet<QString> names;
    // The events are read in place through a cast pointer, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t got;
    while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An overflow means that events were dropped. The set would then lack names without
            // any sign of it, so the test program stops.
            if (event->mask & IN_Q_OVERFLOW) qFatal("inotify queue overflowed");
            // An event about the folder itself has no name and a length of 0. Otherwise the name
            // is padded with zero bytes, and decoding stops at the first of them.
            const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
            if (name.endsWith(QStringLiteral(".bin"))) names.insert(name);
            // `len` counts the padding too, so header plus `len` lands exactly on the next event.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return names;
}

// The array starts uninitialized and the loop sets every byte, each from 0 to 255. The same
// generator state gives the same bytes again.
QByteArray randomBytes(qsizetype n, QRandomGenerator& generator) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) bytes[i] = char(generator.bounded(256));
    return bytes;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Each one makes its own temporary folder, so
// nothing carries over between them.
class DuplicatesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A tree of 2,000 files with planted copies: our groups are fdupes' groups.
    // A name that is not UTF-8 is listed by its path, as fdupes lists it, not by the alias it was
    // read through.
    void groupsMatchFdupes() {
        QTemporaryDir dir;
        // Declared after `dir`, so it runs before the folder's own cleanup, and also when a failed
        // check returns early.
        const auto cleanup = qScopeGuard([&] {
            mustRun("rm", {"-rf", dir.path()});
            removeAliases();
        });
        const QString tree = dir.filePath("tree");
        // The fixed seed gives the same sizes and contents on every run, so the group count
        // checked below can't change by chance.
        QRandomGenerator generator(7);
        int made = 0;
        // File number `made` goes into folder d(made % 37), so the copies of one group land in
        // different folders. File 1 gets a name with the lone byte E9, which is not UTF-8; it
        // belongs to the first group of four, so the comparison with fdupes has to cover it.
        const auto place = [&](const QString& name, const QByteArray& bytes) {
            const QString folder = tree + QStringLiteral("/d%1").arg(made % 37);
            QVERIFY(QDir().mkpath(folder));
            writeFile(
                made == 1 ? pathFromNative(QFile::encodeName(folder) + "/caf\xe9.bin") : folder + u'/' + name,
                bytes);
            ++made;
        };
        // These are 25 files in nine groups, which leaves 25 - 9 = 16 redundant ones. The three
        // empty files below add one group and two more, hence the 10 groups and 18 files in the
        // summary.
        for (int copies : {4, 4, 3, 3, 3, 2, 2, 2, 2}) {
            const QByteArray bytes = randomBytes(generator.bounded(1, 70000), generator);
            for (int c = 0; c < copies; ++c) place(QStringLiteral("copy%1-%2.bin").arg(made).arg(c), bytes);
        }
        // Same size, same first 16 KiB, different end: told apart only by the full digest.
        const QByteArray head = randomBytes(40000, generator);
        place("tail-a.bin", head + "A");
        place("tail-b.bin", head + "B");
        for (int e = 0; e < 3; ++e) place(QStringLiteral("empty%1").arg(e), {});
        // Five files of one name and one size, nine bytes, but different content. They are files
        // 30 to 34 and go to d30 to d34, so none overwrites another.
        for (int s = 0; s < 5; ++s) {
            place("same-name.txt", QByteArray("variant ") + QByteArray::number(s));
        }
        while (made < 2000)
            place(QStringLiteral("unique%1.dat").arg(made),
                  randomBytes(generator.bounded(1, 3000), generator));

        // Taken before the operation runs, so its report isn't yet in the tree for fdupes to find.
        const Groups expected = fdupesGroups(tree);
        QCOMPARE(expected.size(), 10);  // the nine planted groups and the empty files
        const OperationResult result = runOperation<DuplicateFinderOperation>({tree});
        QCOMPARE(result.outputs.size(), 1);
        // With no output folder given, the report is expected next to the tree's first file.
        QCOMPARE(result.outputs[0].path(), tree + "/d0/Duplicates (report).txt");
        QCOMPARE(reportGroups(readText(result.outputs[0].path())), expected);
        QCOMPARE(*result.summary, QStringLiteral("Found 10 duplicate groups (18 redundant files)."));
    }

    void reportTexts() {
        QTemporaryDir dir;
        const QString d = dir.path();
        // Groups of 3, 2 and 4 files come out largest first.
        for (const char* name : {"a/x.txt", "b/x.txt", "c/y.txt"}) writeFile(d + u'/' + name, "three");
        for (const char* name : {"d/p.txt", "e/q.txt"}) writeFile(d + u'/' + name, "two");
        for (const char* name : {"f/1", "f/2", "f/3", "f/4"}) writeFile(d + u'/' + name, "four!");
        writeFile(d + "/g/Notes.TXT", "one");
        writeFile(d + "/h/notes.txt", "other");
        const QStringList paths{d + "/a/x.txt", d + "/b/x.txt",     d + "/c/y.txt",    d + "/d/p.txt",
                                d + "/e/q.txt", d + "/f/1",         d + "/f/2",        d + "/f/3",
                                d + "/f/4",     d + "/g/Notes.TXT", d + "/h/notes.txt"};
        writeFile(d + "/out/.keep", "");
        const OperationResult result = runOperation<DuplicateFinderOperation>(paths, nullptr, d + "/out");
        QCOMPARE(result.outputs[0].path(), d + "/out/Duplicates (report).txt");
        QCOMPARE(*result.summary, QStringLiteral("Found 3 duplicate groups (6 redundant files)."));
        // The reclaimable bytes count every copy but one: 3 × 5 for "four!", 2 × 5 for "three" and
        // 1 × 3 for "two" make 28. Notes.TXT and notes.txt share one entry, so names are matched
        // without regard to case.
        const QString expected =
            "Duplicate File Report\nScanned 11 files.\nSummary: 3 groups, 6 redundant files, 28 bytes "
            "reclaimable.\n\n"
            "Identical files (same content):\n\n"
            "Group 1 — 4 identical copies:\n  • " +
            d + "/f/1\n  • " + d + "/f/2\n  • " + d + "/f/3\n  • " + d +
            "/f/4\n\nGroup 2 — 3 identical copies:\n  • " + d + "/a/x.txt\n  • " + d + "/b/x.txt\n  • " + d +
            "/c/y.txt\n\nGroup 3 — 2 identical copies:\n  • " + d + "/d/p.txt\n  • " + d +
            "/e/q.txt\n\n"
            "Same filename, different content (review manually):\n\n  notes.txt:\n    • " +
            d + "/g/Notes.TXT\n    • " + d + "/h/notes.txt\n\n  x.txt:\n    • " + d + "/a/x.txt\n    • " + d +
            "/b/x.txt\n";
        QCOMPARE(readText(result.outputs[0].path()), expected);

        // Nothing alike: three lines, and names are not looked at.
        const OperationResult none =
            runOperation<DuplicateFinderOperation>({d + "/g/Notes.TXT", d + "/h/notes.txt", d + "/d/p.txt"});
        QCOMPARE(readText(none.outputs[0].path()),
                 QStringLiteral("Duplicate File Report\nScanned 3 files.\nNo duplicate files found.\n"));
        QCOMPARE(*none.summary, QStringLiteral("No duplicate files found among 3 files."));
        QCOMPARE(none.outputs[0].path(), d + "/g/Duplicates (report).txt");
        // One group of two: each count agrees with its noun, in the summary and the report.
        const OperationResult one = runOperation<DuplicateFinderOperation>({d + "/d/p.txt", d + "/e/q.txt"});
        QCOMPARE(*one.summary, QStringLiteral("Found 1 duplicate group (1 redundant file)."));
        QVERIFY(
            readText(one.outputs[0].path()).contains(QStringLiteral("Summary: 1 group, 1 redundant file, ")));
        // A single file has nothing to be compared with, so the operation can't be run on it.
        QVERIFY(!OperationType::of<DuplicateFinderOperation>().canRun(inputsFor({d + "/d/p.txt"})));

        // Names that hold a line break or a backslash keep their lines, written as the command line
        // writes them.
        writeFile(d + "/k/new\nline.txt", "odd names");
        writeFile(d + "/k/back\\slash.txt", "odd names");
        const OperationResult odd =
            runOperation<DuplicateFinderOperation>({d + "/k/new\nline.txt", d + "/k/back\\slash.txt"});
        // A line break is written as the four characters \x0a and a backslash is doubled. Within
        // the group the paths keep the order of the inputs, not that of the alphabet.
        QVERIFY(readText(odd.outputs[0].path())
                    .endsWith(QStringLiteral("copies:\n  • ") + d +
                              QStringLiteral("/k/new\\x0aline.txt\n  • ") + d +
                              QStringLiteral("/k/back\\\\slash.txt\n")));
    }

    // The search opens only files that share a size with another.
    void opensOnlyFilesOfSharedSizes() {
        QTemporaryDir dir;
        const QString tree = dir.filePath("tree");
        // Sizes 1 to 20, each used once, so none of these files can have a duplicate.
        for (int i = 0; i < 20; ++i)
            writeFile(tree + QStringLiteral("/u%1.bin").arg(i), QByteArray(i + 1, 'u'));
        writeFile(tree + "/same-a.bin", QByteArray(100, 'x'));
        writeFile(tree + "/same-b.bin", QByteArray(100, 'y'));
        writeFile(tree + "/copy-a.bin", QByteArray(50000, 'z'));
        writeFile(tree + "/copy-b.bin", QByteArray(50000, 'z'));
        // Collected before the watch begins, so a file opened while the inputs are taken in isn't
        // counted against the search.
        const InputList inputs = inputsFor({tree});
        QCOMPARE(inputs.size(), 24);
        std::optional<OperationResult> result;
        const QSet<QString> opened = namesOpenedDuring(tree, [&] {
            result = runOnInputs<DuplicateFinderOperation>(inputs, nullptr, OperationContext(1));
        });
        QVERIFY(result);
        QCOMPARE(*result->summary, QStringLiteral("Found 1 duplicate group (1 redundant file)."));
        // The two same-* files must be opened although they form no group: their sizes match, and
        // only their content tells them apart.
        QCOMPARE(opened, (QSet<QString>{"same-a.bin", "same-b.bin", "copy-a.bin", "copy-b.bin"}));
    }

    // Files are judged as they are when the run starts: one rewritten since it was taken in (a
    // window's files wait for Run) is compared by its new size and content.
    void filesChangedAfterIntakeAreJudgedAsTheyAre() {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.bin"), QByteArray(100, 'x'));
        writeFile(dir.filePath("b.bin"), QByteArray(50, 'x'));
        // Taken in while b.bin has 50 bytes. A run that relied on the size from this moment would
        // see 100 against 50 and find no pair.
        const InputList inputs = inputsFor({dir.filePath("a.bin"), dir.filePath("b.bin")});
        writeFile(dir.filePath("b.bin"), QByteArray(100, 'x'));
        const OperationResult result =
            runOnInputs<DuplicateFinderOperation>(inputs, nullptr, OperationContext(2));
        QCOMPARE(*result.summary, QStringLiteral("Found 1 duplicate group (1 redundant file)."));
    }

    // One file under two names is one file; a pipe is never read.
    void hardLinksCountOnceAndPipesAreRefused() {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.bin"), "same");
        QVERIFY(::link(QFile::encodeName(dir.filePath("a.bin")).constData(),
                       QFile::encodeName(dir.filePath("link.bin")).constData()) == 0);
        const OperationResult result =
            runOperation<DuplicateFinderOperation>({dir.filePath("a.bin"), dir.filePath("link.bin")});
        // Both names count as scanned, yet they form no group.
        QCOMPARE(*result.summary, QStringLiteral("No duplicate files found among 2 files."));

        writeFile(dir.filePath("b.bin"), "same");
        // b.bin is still a regular file here and is swapped for a pipe afterwards, so the run
        // itself has to notice. Opening a pipe for reading normally blocks until a writer comes,
        // and none ever does here.
        const InputList inputs = inputsFor({dir.filePath("a.bin"), dir.filePath("b.bin")});
        QVERIFY(QFile::remove(dir.filePath("b.bin")));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("b.bin")).constData(), 0600) == 0);
        try {
            runOnInputs<DuplicateFinderOperation>(inputs, nullptr, OperationContext(2));
            QFAIL("a pipe was hashed");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(), QStringLiteral("Couldn't read b.bin."));
        }
    }
};

// Runs under a QCoreApplication, so no display is needed. The .moc file is included because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(DuplicatesTest)
#include "tst_duplicates.moc"
