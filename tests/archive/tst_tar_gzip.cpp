/*
 * Exercises TAR and gzip reading and writing at two levels: the format code on archives held in
 * memory, and the operations on real files, run in-process or through the built program. The
 * helpers at the top make repeatable content, build archives byte by byte with chosen faults, and
 * reduce a folder to a listing that can be compared. Most tests build an input under one shared
 * temporary folder, run an operation, then compare the names, contents and messages, and on
 * failure also check what is left on the disk. Standard tools (tar, bsdtar, gzip, pigz, Python's
 * tarfile) serve as the second opinion in both directions. Each test works in a subfolder of its
 * own, so none relies on another having run.
 */
#include "ArchiveTestTools.h"
#include "OperationRuns.h"
#include "TestTools.h"
#include "archive/ArchiveLimits.h"
#include "archive/Gzip.h"
#include "archive/Tar.h"
#include "framework/OperationError.h"
#include "operations/archive/TarGzipOperations.h"
#include "platform/LocalNames.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Bytes that hardly compress, drawn from a generator seeded by the caller. The same size and seed
// give the same bytes again, so a test can write noise(300000, 1) to a file and later compare
// against a second call instead of keeping the first result.
QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(random.bounded(256));
    return bytes;
}

// Text that compresses, long enough to span many pieces of the compressor.
QByteArray prose(qsizetype size) {
    QByteArray bytes;
    // The running number makes each line differ from the last, so the text is repetitive without
    // being one repeated block. The loop runs past the size by up to a line, and the final cut
    // brings it back to exactly the bytes asked for.
    for (int line = 0; bytes.size() < size; ++line)
        bytes += "line " + QByteArray::number(line) + " of a long and repetitive text\n";
    return bytes.left(size);
}

// Everything below `folder` as a tool sees it: files by content, links by target, folders.
QMap<QString, QString> treeListing(const QString& folder) {
    // Keyed by the path relative to the folder, so two trees in different places compare equal
    // when they hold the same things. Modes, times and hard links are not part of a listing: tests
    // that care about them must check them separately.
    QMap<QString, QString> listing;
    // Hidden and System are needed for a leftover temporary or a link without a target to show up
    // at all. Links to folders are listed but not entered, as the iterator isn't told to follow
    // them.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        const QFileInfo info(path);
        // The link test has to come first: isDir() follows links, so a link to a folder would
        // otherwise be listed as the folder it leads to.
        if (info.isSymLink()) {
            char target[4096];
            // readlink() returns the target's length and writes no terminating zero, which is why
            // the count is passed on when the string is made.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            listing.insert(name, QStringLiteral("link:") + QString::fromUtf8(target, n));
        } else if (info.isDir()) {
            listing.insert(name, QStringLiteral("folder"));
        } else {
            listing.insert(name, QStringLiteral("file:") + QString::fromLatin1(sha256(path)));
        }
    }
    return listing;
}

QString linkTarget(const QString& path) {
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    // A path that is missing or is no link gives a null string, which compares unequal to any real
    // target, so a test that expects a link fails cleanly.
    return n < 0 ? QString() : QString::fromUtf8(target, n);
}

// Python's tarfile writes what no command-line tool writes on request: hostile names, links
// before files, hand-set sizes. Each argument is kind:name[:target], kind one of file, dir,
// symlink, hardlink, long (a GNU long-name record), bigsize (declares 1 TB).
QByteArray pythonTar(const QString& path, const QString& format, const QStringList& entries) {
    // Each argument is split at its first two colons only, so a target may hold colons itself but
    // a name can't. A file given without a target holds "content of " and its name, which lets a
    // test tell from the bytes alone which entry a file on the disk came from.
    static const QString script = QStringLiteral(R"(
import io, sys, tarfile
path, fmt = sys.argv[1], sys.argv[2]
formats = {'gnu': tarfile.GNU_FORMAT, 'pax': tarfile.PAX_FORMAT, 'ustar': tarfile.USTAR_FORMAT}
with tarfile.open(path, 'w', format=formats[fmt]) as t:
    for item in sys.argv[3:]:
        kind, name, *rest = item.split(':', 2)
        info = tarfile.TarInfo(name)
        data = b''
        if kind == 'file':
            data = (rest[0] if rest else 'content of ' + name).encode()
        elif kind == 'dir':
            info.type = tarfile.DIRTYPE
        elif kind == 'symlink':
            info.type, info.linkname = tarfile.SYMTYPE, rest[0]
        elif kind == 'hardlink':
            info.type, info.linkname = tarfile.LNKTYPE, rest[0]
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
)");
    return mustRun(QStringLiteral("python3"),
                   QStringList{QStringLiteral("-c"), script, path, format} + entries);
}

// The checksum of a header block changed by hand, made right again.
void fixChecksum(QByteArray& archive, qsizetype header) {
    // The checksum is the sum of the block's 512 bytes with its own field, 8 bytes at offset 148,
    // counted as spaces; so the field is blanked before the sum is taken. The largest possible
    // sum, 512 * 255 = 130560, is 377000 in octal, so six digits are enough. A zero byte follows
    // them, and the last of the blanks stays as the eighth byte.
    std::memset(archive.data() + header + 148, ' ', 8);
    quint32 sum = 0;
    for (int i = 0; i < 512; ++i) sum += static_cast<quint8>(archive[header + i]);
    const QByteArray digits = QByteArray::number(sum, 8).rightJustified(6, '0');
    std::memcpy(archive.data() + header + 148, digits.constData(), 6);
    archive[header + 154] = '\0';
}

// Only the header, which may be more than one block when the name needs an extended header in
// front. The caller appends data of the declared size, or leaves it out on purpose. The fixed time
// is what numericFieldsAndHeaders() expects to read back.
QByteArray headerOf(const QString& name, quint64 size, char typeflag = '0') {
    TarHeaderFields fields;
    fields.name = name;
    fields.size = size;
    fields.typeflag = typeflag;
    fields.modified = 1700000000;
    return tarHeaderBlocks(fields);
}

// A one-entry TAR in memory: header, data, padding, end blocks.
QByteArray tarOf(const QString& name, const QByteArray& data) {
    QByteArray archive;
    // The writer hands its output to this callback piece by piece, so the archive grows in memory
    // and no file is involved. The order below matters: the header declares the size, the data
    // must match it, pad() fills the last block, and finish() adds the two zero blocks.
    TarWriter writer([&](const char* bytes, qint64 count) { archive.append(bytes, count); });
    TarHeaderFields fields;
    fields.name = name;
    fields.size = static_cast<quint64>(data.size());
    writer.addHeader(fields);
    writer.addData(data.constData(), data.size());
    writer.pad();
    writer.finish();
    return archive;
}

// An extended header ('x' for the next entry, 'g' for all that follow) holding these records.
QByteArray paxHeader(char typeflag, const QList<std::pair<QByteArray, QByteArray>>& records) {
    // Each record reads "<length> <key>=<value>" and a newline, where the length counts the whole
    // record including its own digits.
    QByteArray body;
    for (const auto& [key, value] : records) {
        const QByteArray rest = ' ' + key + '=' + value + '\n';
        // The length depends on how many digits it has itself, so it is corrected until it agrees.
        // For path=file2 the part after the number is 12 bytes: the first guess is 13, two digits
        // make it 14, and 14 holds, giving "14 path=file2". An empty value for path gives 7 + 1 =
        // 8 at once.
        qsizetype length = rest.size() + 1;
        while (QByteArray::number(length).size() + rest.size() != length)
            length = QByteArray::number(length).size() + rest.size();
        body += QByteArray::number(length) + rest;
    }
    // The outer remainder turns a padding of 512 into 0 when the records end exactly on a block; a
    // spare zero block there would be taken for an end block. A body of 14 bytes gets 498 bytes of
    // padding.
    return headerOf(QStringLiteral("PaxHeaders/x"), quint64(body.size()), typeflag) + body +
           QByteArray((512 - body.size() % 512) % 512, '\0');
}

// An entry's header, data and padding, without the end blocks.
QByteArray member(const QString& name, const QByteArray& data, char typeflag = '0',
                  const QString& link = {}) {
    // Members made this way can be joined after extended headers in any order, and the caller adds
    // 1024 zero bytes to end the archive. No data and type '2' make a symbolic link to the given
    // target, type '5' a folder.
    TarHeaderFields fields;
    fields.name = name;
    fields.size = quint64(data.size());
    fields.typeflag = typeflag;
    fields.linkName = link;
    return tarHeaderBlocks(fields) + data + QByteArray((512 - data.size() % 512) % 512, '\0');
}

}  // namespace

// The tests share only the temporary folder; the small methods before the slots wrap one operation
// each, so that a test reads as input, call and expectation. Operations report failure by
// throwing, and the tests that expect one catch it through failureOf() or a lambda of their own.
class TarGzipTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    // Missing parents are made as well, and asking again for a folder that exists just returns its
    // path. Tests therefore call it freely, including for nested names such as "ours/out".
    QString dir(const QString& sub) {
        const QString path = m_root.path() + u'/' + sub;
        QDir().mkpath(path);
        return path;
    }

    // A tree with what trips archivers up: a path of 250 bytes, UTF-8 names, links (one with a
    // target longer than the link-name field), an empty folder, an executable, a file of many
    // compressor pieces. Returns the tree's folder, "<parent>/Tree".
    QString makeTree(const QString& parent, bool hardLink = false) {
        const QString tree = parent + QStringLiteral("/Tree");
        writeFile(tree + QStringLiteral("/notes.txt"), "notes\n");
        // With their slashes these come to 60 + 1 + 60 + 1 + 60 = 182 bytes, and 246 with the
        // file's name. Below "Tree/" no slash splits that into the 155-byte prefix and 100-byte
        // name of a ustar header: before the last folder the name is 124 bytes, before the file
        // the prefix is 187. So the path needs an extended record or a GNU long name.
        const QString longFolder = QString(60, u'd') + u'/' + QString(60, u'e') + u'/' + QString(60, u'f');
        writeFile(tree + u'/' + longFolder + u'/' + QString(63, u'g'), "deep\n");
        writeFile(tree + QStringLiteral("/ünïcödé/日本語.txt"), "utf-8\n");
        // Noise first and text after it: the compressor meets both data it can't shrink and data
        // it shrinks well, within one file of about 1.6 MB.
        writeFile(tree + QStringLiteral("/big.bin"), noise(700 * 1024, 7) + prose(900 * 1024));
        writeFile(tree + QStringLiteral("/run.sh"), "#!/bin/sh\n");
        ::chmod(QFile::encodeName(tree + QStringLiteral("/run.sh")).constData(), 0755);
        QDir().mkpath(tree + QStringLiteral("/empty"));
        QDir().mkpath(tree + QStringLiteral("/links"));
        // The targets are relative to the links' own folder, so they mean the same in the source
        // tree and wherever the tree is unpacked, and the listings of both can be equal.
        QFile::link(QStringLiteral("../notes.txt"), tree + QStringLiteral("/links/to-notes"));
        QFile::link(QStringLiteral("../") + longFolder + u'/' + QString(63, u'g'),
                    tree + QStringLiteral("/links/to-deep"));
        // Made only on request. A listing shows it as one more ordinary file, and it would change
        // the entry count that oursOpenInTheirTools() expects.
        if (hardLink)
            ::link(QFile::encodeName(tree + QStringLiteral("/notes.txt")).constData(),
                   QFile::encodeName(tree + QStringLiteral("/links/hard")).constData());
        return tree;
    }

    // Runs the creation in-process, so a failure reaches the test as an exception and the whole
    // result, summary included, can be looked at. The config lives on this frame, which is enough
    // because the run is over when the call returns.
    OperationResult create(const QStringList& paths, bool gzip, const QString& outputFolder = {}) {
        TarCreateConfig config;
        config.gzip = gzip;
        OperationContext context(1, outputFolder);
        InputList inputs;
        for (const QString& path : paths) inputs.append(inputFor(path));
        return runOnInputs<TarCreateOperation>(inputs, &config, context);
    }

    // Returns the extraction folder. When entries were left out the run still succeeds, so a test
    // that cares passes `result` to see the failures and the summary; a run that fails outright
    // throws and leaves `result` untouched.
    QString extract(const QString& archive, const QString& outputFolder = {},
                    OperationResult* result = nullptr) {
        OperationContext context(1, outputFolder);
        const OperationResult made = runOnInputs<TarExtractOperation>({inputFor(archive)}, nullptr, context);
        if (result) *result = made;
        return made.outputs.value(0).path();
    }

    // One operation works in both directions and takes no setting for it: the input decides. The
    // tests below show a name ending in .gz being decompressed and other names being compressed.
    QString gzipFile(const QString& path, const QString& outputFolder = {}) {
        OperationContext context(1, outputFolder);
        return runOnInputs<GzipOperation>({inputFor(path)}, nullptr, context).outputs.value(0).path();
    }

    // Runs the extraction of an archive that must fail; returns the message.
    QString extractFailure(const QString& archive) {
        return failureOf([&] { extract(archive); });
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip all the tests, which would otherwise write to paths below
    // a folder that doesn't exist.
    void initTestCase() { QVERIFY(m_root.isValid()); }
    // QDir can't name the extracted files whose names aren't UTF-8, so the temporary folder would
    // outlive the run: its tree is removed by bytes first.
    void cleanupTestCase() {
        ::nftw(
            QFile::encodeName(m_root.path()).constData(),
            [](const char* path, const struct stat*, int kind, struct FTW* at) {
                // The walk visits a folder after its contents, so rmdir() meets it empty. Links
                // are not followed, so unlink() removes the link and not what it leads to. Level 0
                // is the temporary folder itself, left for QTemporaryDir to remove.
                if (at->level > 0) kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
        removeAliases();
    }

    // An entry whose name is too long for a file is left out and named; the rest of its archive
    // is extracted, and the run says so by its exit status. ZIP and TAR alike.
    void entryTooLongToName_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("script");
        // The row's name is used again as the archive's extension, so it has to stay "zip" or
        // "tar". Both scripts take the archive's path and the long name as arguments and put a
        // short entry first, whose extraction proves that the run went on.
        QTest::newRow("zip") << "archive.zip-extract"
                             << "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                "z.writestr('ok.txt', 'ok'); z.writestr(sys.argv[2], 'long'); z.close()";
        QTest::newRow("tar")
            << "archive.tar-extract"
            << "import io, sys, tarfile\nt = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)\n"
               "for name in ('ok.txt', sys.argv[2]):\n"
               "    info = tarfile.TarInfo(name); info.size = 2; t.addfile(info, io.BytesIO(b'ok'))\n"
               "t.close()";
    }
    void entryTooLongToName() {
        QFETCH(QString, operation);
        QFETCH(QString, script);
        const QString folder = dir(QStringLiteral("long-") + QString::fromLatin1(QTest::currentDataTag()));
        const QString archive =
            folder + QStringLiteral("/Long.") + QString::fromLatin1(QTest::currentDataTag());
        // The last part of the name is 304 bytes, past the 255 that Linux file systems commonly
        // allow. The short folder before it shows that the limit is on one part of a path, and
        // that the message names the entry by its full path.
        const QString longEntry = QStringLiteral("d/") + QString(300, u'x') + QStringLiteral(".txt");
        mustRun(QStringLiteral("python3"), {QStringLiteral("-c"), script, archive, longEntry});

        // The program itself is run here, not the operation in-process, because the exit status
        // and the split between the two output streams exist only there.
        const ToolRun run = runTool(zintuBinary(), {QStringLiteral("run"), operation, archive});
        // Status 2 means that something was made but not all of it. A run that makes nothing ends
        // with 1, as expansionBudget() checks. The output's path still goes to standard output,
        // and the complaint to standard error.
        QCOMPARE(run.exitCode, 2);
        const QString extracted = QString::fromUtf8(run.out).trimmed();
        QCOMPARE(extracted, folder + QStringLiteral("/Long (extracted)"));
        QCOMPARE(readBytes(extracted + QStringLiteral("/ok.txt")), QByteArray("ok"));
        QVERIFY2(QString::fromUtf8(run.err).contains(
                     longEntry + QStringLiteral(" wasn't extracted: its name is too long.")),
                 run.err.constData());
    }

    void numericFieldsAndHeaders() {
        // A number is written as octal digits that fill the field but for its last byte, which is
        // zero. Seven digits fit in 8 bytes and eleven in 12, so 8589934591, one less than 8 GiB,
        // is the largest size that can be written this way: eleven sevens.
        QCOMPARE(tarNumericField(0644, 8), QByteArray("0000644\0", 8));
        QCOMPARE(tarNumericField(0, 8), QByteArray("0000000\0", 8));
        QCOMPARE(tarNumericField(8589934591ull, 12), QByteArray("77777777777\0", 12));
        // 9 GiB needs a twelfth octal digit, so it is stored in binary instead, which the set top
        // bit of the first byte announces. The header alone is enough to read the size back, as
        // next() is asked for the entry and not for its data.
        const quint64 nine = 9ull << 30;
        const QByteArray big = tarNumericField(nine, 12);
        QCOMPARE(static_cast<quint8>(big[0]), quint8(0x80));
        MemoryByteStream bigHeader(headerOf(QStringLiteral("big"), nine));
        TarReader bigReader(bigHeader);
        QCOMPARE(bigReader.next()->size, nine);

        // Every header written satisfies the checksum rule, and the fields read back.
        struct Case {
            QString name;
            bool pax;  // whether an extended header had to precede it
        };
        const QString hundred = QString(100, u'n');
        const QString splittable = QString(120, u'p') + u'/' + QString(90, u'q');
        const QString unsplittable = QString(30, u'a') + u'/' + QString(130, u'b');
        // The limits count bytes. 100 bytes fill the name field exactly; 120 and 90 split at the
        // slash into prefix and name; 130 after the slash is too long for the name field, so an
        // extended header is needed. The accented name is 103 characters but 105 bytes: it must be
        // split too, leaving 99 for the name.
        for (const Case& c : {Case{hundred, false}, Case{splittable, false}, Case{unsplittable, true},
                              Case{QStringLiteral("ünï/") + QString(99, u'x'), false}}) {
            const QByteArray blocks = headerOf(c.name, 1000);
            // With an extended header there are three blocks: that header, the block with its
            // records, and the entry's own header. The last 512 bytes are therefore the entry's
            // header in both cases.
            QCOMPARE(blocks.size(), c.pax ? 512 * 3 : 512);
            const QByteArray header = blocks.right(512);
            quint32 sum = 0;
            // Summed here independently of fixChecksum() and of the writer, so that a mistake
            // shared by the writer and the reader would still show.
            for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<quint8>(header[i]);
            QCOMPARE(header.mid(148, 8),
                     QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
            QCOMPARE(header.mid(100, 8), QByteArray("0000644\0", 8));
            // The owner and group numbers, both written as 0. The literal is in two parts because
            // a zero escape followed directly by the digit 0 would be read as one longer octal
            // escape, and the bytes would come out short.
            QCOMPARE(header.mid(108, 16), QByteArray("0000000\0"
                                                     "0000000\0",
                                                     16));
            // 1000 bytes of data need 24 of padding to reach 1024, a multiple of 512, and the
            // remaining 1024 are the two end blocks.
            const QByteArray archive = blocks + QByteArray(1000, 'z') + QByteArray(24 + 1024, '\0');
            const auto entries = readTarEntries(archive);
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries[0].name, c.name);
            QCOMPARE(entries[0].size, 1000ull);
            QCOMPARE(entries[0].modified, 1700000000);
        }
        // A name of exactly 100 bytes leaves no room for a terminating zero, so a reader of this
        // field must stop at its width and not look for one.
        QCOMPARE(headerOf(hundred, 0).left(100), hundred.toLatin1());
        // Before 1970 is 0; padding only up to the block.
        TarHeaderFields old;
        old.name = QStringLiteral("old");
        old.modified = -86400;
        QCOMPARE(tarHeaderBlocks(old).mid(136, 12), QByteArray("00000000000\0", 12));
        // 1000 bytes take two blocks of data, 512 take exactly one with no padding after it, and
        // an empty file takes none: its header is followed directly by the end blocks.
        QCOMPARE(tarOf(QStringLiteral("a"), QByteArray(1000, 'a')).size(), 512 + 1024 + 1024);
        QCOMPARE(tarOf(QStringLiteral("a"), QByteArray(512, 'a')).size(), 512 + 512 + 1024);
        QCOMPARE(tarOf(QStringLiteral("a"), {}).size(), 512 + 1024);
    }

    // Headers as other writers make them, and archives that end in odd places.
    void readerEdges() {
        // The layout is 512 bytes of header, 5 of data, 507 of padding and 1024 of end blocks,
        // 2048 in all. The cuts below follow from it: 1536 keeps one end block, 1024 keeps none,
        // and 520 ends three bytes into the padding with the data complete.
        const QByteArray one = tarOf(QStringLiteral("a.txt"), "hello");
        // One end block, or none, is enough.
        QCOMPARE(readTarEntries(one.left(1024 + 512)).size(), 1);
        QCOMPARE(readTarEntries(one.left(1024)).size(), 1);
        // The end inside the padding loses nothing.
        QCOMPARE(readTarEntries(one.left(520)).size(), 1);

        const auto kindOf = [](const QByteArray& archive) {
            try {
                readTarEntries(archive);
            } catch (const TarError& error) {
                return error.kind();
            }
            return TarError::Kind::ioFailed;  // stands for "no error"
        };
        // Trouble in the very first header means that the bytes were no TAR to begin with, and so
        // does having no entry at all: nothing, or only zero blocks. Once one entry has been read,
        // the same trouble counts as an archive cut short or damaged.
        QCOMPARE(kindOf(one.left(300)), TarError::Kind::notATar);
        QCOMPARE(kindOf(QByteArray()), TarError::Kind::notATar);
        QCOMPARE(kindOf(QByteArray(1024, '\0')), TarError::Kind::notATar);
        QCOMPARE(kindOf(one.left(1024) + one.left(300)),
                 TarError::Kind::cutShort);  // inside the second header
        // 2000 bytes hold the header and 1488 of the 5000 bytes of data, so the end comes inside
        // the entry's data rather than its padding.
        QCOMPARE(kindOf(tarOf(QStringLiteral("b"), QByteArray(5000, 'b')).left(2000)),
                 TarError::Kind::cutShort);
        QByteArray flipped = one + one;
        // Byte 1029 lies in the zero block after the first entry. With one byte set the block no
        // longer marks the end, so it is read as a header whose checksum doesn't match. Byte 5,
        // changed next, spoils the first header, and then the answer is that this is no TAR.
        flipped[1024 + 5] = 'X';
        QCOMPARE(kindOf(flipped), TarError::Kind::damaged);
        flipped[5] = 'X';
        QCOMPARE(kindOf(flipped), TarError::Kind::notATar);

        // Numbers padded with spaces count by their digits; a checksum summed over signed bytes
        // (old writers) is accepted.
        QByteArray spaced = tarOf(QString::fromUtf8("é"), "x");
        // The mode field, 8 bytes at offset 100, is rewritten with spaces on both sides of its
        // digits. That changes the block's sum, so the checksum has to be made right before the
        // reader will look at the field.
        std::memcpy(spaced.data() + 100, "  644 \0\0", 8);
        fixChecksum(spaced, 0);
        QCOMPARE(readTarEntries(spaced).value(0).mode, 0644u);
        // The name is "é" because its two bytes are above 127: read as signed each counts 256
        // less, so this sum is 512 below the usual one. With a plain ASCII name both sums would be
        // equal and the test would show nothing.
        qint32 signedSum = 0;
        for (int i = 0; i < 512; ++i)
            signedSum += (i >= 148 && i < 156) ? ' ' : static_cast<signed char>(spaced[i]);
        std::memcpy(spaced.data() + 148, QByteArray::number(signedSum, 8).rightJustified(6, '0').constData(),
                    6);
        QCOMPARE(readTarEntries(spaced).value(0).name, QString::fromUtf8("é"));

        // Records larger than any name are refused, not held.
        QByteArray huge = headerOf(QStringLiteral("././@LongLink"), 2 << 20, 'L') + QByteArray(2 << 20, 'n');
        // The record declares 2 MiB for a name, and the data really is there, followed by a sound
        // archive. Only the size of the record can be the reason for refusing it.
        QCOMPARE(kindOf(huge + one), TarError::Kind::damaged);
    }

    void gzipStreams() {
        const QString folder = dir(QStringLiteral("gzip"));
        // Many pieces on several threads make one ordinary stream, as gzip reads it.
        const QByteArray content = prose(3 << 20) + noise(400 * 1024, 3) + prose(70000);
        // One worker and four must both give a stream that decodes to the same content, so the
        // joining of pieces made on several threads is checked against the simple case.
        for (int workers : {1, 4}) {
            QByteArray member;
            GzipWriter writer([&](const char* b, qint64 n) { member.append(b, n); }, 1700000000, workers);
            // The writes are not aligned with anything: 3625328 bytes go in as 36 writes of 100000
            // and a last one of 25328. The caller's portions must not show in the decoded result.
            for (qsizetype at = 0; at < content.size(); at += 100000)
                writer.write(content.constData() + at, std::min<qsizetype>(100000, content.size() - at));
            // The stream is complete only after this call, as the data's checksum and length come
            // at its end; `member` must not be used before it.
            writer.finish();
            writeFile(folder + QStringLiteral("/ours.gz"), member);
            mustRun(QStringLiteral("gzip"), {QStringLiteral("-t"), folder + QStringLiteral("/ours.gz")});
            QCOMPARE(
                mustRun(QStringLiteral("gzip"), {QStringLiteral("-dc"), folder + QStringLiteral("/ours.gz")}),
                content);
            QCOMPARE(gunzipData(member), content);
        }
        // Bytes 4 to 7 of the header hold the modification time, an unsigned number where 0 means
        // that there is none. A time before 1970 is written as 0 rather than wrapping round to a
        // far future date.
        const QByteArray empty = gzipData({}, -5);
        QCOMPARE(empty.mid(4, 4), QByteArray(4, '\0'));
        QCOMPARE(gunzipData(empty), QByteArray());

        // Theirs: concatenated members, every header flag, trailing zeros.
        writeFile(folder + QStringLiteral("/a"), "first ");
        writeFile(folder + QStringLiteral("/b"), "second");
        mustRun(QStringLiteral("gzip"),
                {QStringLiteral("-kf"), folder + QStringLiteral("/a"), folder + QStringLiteral("/b")});
        const QByteArray a = readBytes(folder + QStringLiteral("/a.gz"));
        const QByteArray b = readBytes(folder + QStringLiteral("/b.gz"));
        // Members that follow one another decode to their contents joined, without a break. Zero
        // bytes after the last member are accepted as padding, while other bytes there are an
        // error, as the "garbage" case below shows.
        QCOMPARE(gunzipData(a + b), QByteArray("first second"));
        QCOMPARE(gunzipData(a + QByteArray(100, '\0')), QByteArray("first "));
        // FEXTRA, FNAME, FCOMMENT and FHCRC, with the header CRC right.
        const QByteArray body = rawDeflate("flags", DeflateDirection::compress, 1 << 20)->output;
        // The flag byte 0x1e is 2 + 4 + 8 + 16: header checksum, extra field, name and comment.
        // The lengths are given to the constructors because the header contains zero bytes, at
        // which a plain C string would end.
        QByteArray flagged("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);
        flagged += QByteArray("\x04\0XYZW", 6) + QByteArray("name\0", 5) + QByteArray("comment\0", 8);
        // The header's own checksum is the low half of the CRC-32 over all header bytes before it,
        // so it can only be added once the extra field, name and comment are in place.
        appendUInt16LE(flagged, static_cast<quint16>(crc32Of(flagged) & 0xFFFF));
        flagged += body;
        // A member ends with the CRC-32 and the length of the uncompressed data, here 5, both with
        // the low byte first.
        appendUInt32LE(flagged, crc32Of("flags"));
        appendUInt32LE(flagged, 5);
        QCOMPARE(gunzipData(flagged), QByteArray("flags"));

        // Every damage is caught, in the last member too.
        const auto kindOf = [](const QByteArray& bytes) {
            // Returns the kind as a plain number so that -1 can stand for success, a value the
            // checks below don't expect.
            try {
                gunzipData(bytes);
            } catch (const GzipError& error) {
                return int(error.kind());
            }
            return -1;
        };
        // The last 8 bytes of a member are four of checksum and four of length. Six from the end
        // is in the checksum. The last byte is the top one of the length, so setting it to 9
        // claims 150994950 bytes instead of 6 while the checksum still holds, and the length check
        // alone has to notice.
        QByteArray crc = a + b;
        crc[crc.size() - 6] = static_cast<char>(crc[crc.size() - 6] ^ 1);
        QByteArray length = a + b;
        length[length.size() - 1] = 9;
        QCOMPARE(kindOf(crc), int(GzipError::Kind::badChecksum));
        QCOMPARE(kindOf(length), int(GzipError::Kind::badLength));
        QCOMPARE(kindOf(a + b.left(b.size() - 3)), int(GzipError::Kind::cutShort));
        QCOMPARE(kindOf(a + "garbage"), int(GzipError::Kind::trailingData));
        QCOMPARE(kindOf("not gzip at all, long enough"), int(GzipError::Kind::notGzip));
        QCOMPARE(kindOf({}), int(GzipError::Kind::notGzip));
        QByteArray deflate = prose(5000);
        QByteArray member = gzipData(deflate, 0);
        member[20] = static_cast<char>(member[20] ^ 0xFF);
        // A byte changed in the middle of the compressed data may make it undecodable, or leave it
        // decodable to other content that only the checksum catches. Which of the two happens
        // depends on the compressor's output, so both are accepted.
        QVERIFY(kindOf(member) == int(GzipError::Kind::damaged) ||
                kindOf(member) == int(GzipError::Kind::badChecksum));
    }

    void gzipOperation() {
        const QString folder = dir(QStringLiteral("gzop"));
        const QString out = dir(QStringLiteral("gzop/out"));
        struct Case {
            QString input;
            QString output;
        };
        // Compressing: the extension kept, ".gz" added.
        for (const Case& c : {Case{QStringLiteral("report.txt"), QStringLiteral("report (gz).txt.gz")},
                              Case{QStringLiteral("README"), QStringLiteral("README (gz).gz")},
                              Case{QStringLiteral("x.tgz"), QStringLiteral("x (gz).tgz.gz")}}) {
            const QString path = folder + u'/' + c.input;
            // The contents are plain text for each of the names, also for x.tgz, which is
            // therefore compressed like any other file and keeps its extension inside the new one.
            writeFile(path, prose(200000));
            const QString made = gzipFile(path, out);
            QCOMPARE(QFileInfo(made).fileName(), c.output);
            mustRun(QStringLiteral("gzip"), {QStringLiteral("-t"), made});
            // gzip and pigz are separate readers, so a stream that merely suits one of them
            // doesn't pass. The content is then compared through gzip, not through our own reader.
            mustRun(QStringLiteral("pigz"), {QStringLiteral("-t"), made});
            QVERIFY(!mustRun(QStringLiteral("gzip"), {QStringLiteral("-lv"), made}).isEmpty());
            QCOMPARE(mustRun(QStringLiteral("gzip"), {QStringLiteral("-dc"), made}), prose(200000));
        }
        // The header carries the file's modification time.
        const QString dated = folder + QStringLiteral("/report.txt");
        QFile file(dated);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime::fromSecsSinceEpoch(1600000000), QFileDevice::FileModificationTime));
        file.close();
        const QByteArray member = readBytes(gzipFile(dated, out));
        // 1600000000 is 5F5E1000 in hexadecimal, so the low byte 00 comes first and 5F last.
        QCOMPARE(member.mid(4, 4), QByteArray("\x00\x10\x5e\x5f", 4));  // 1600000000, little-endian

        // Decompressing: the inner name's extension, or "bin".
        for (const Case& c : {Case{QStringLiteral("data.csv.gz"), QStringLiteral("data (gz).csv")},
                              Case{QStringLiteral("dump.gz"), QStringLiteral("dump (gz).bin")},
                              Case{QStringLiteral("NOTES.GZ"), QStringLiteral("NOTES (gz).bin")}}) {
            const QString path = folder + u'/' + c.input;
            // Any sound gzip stream will do as content, since only the output's name is checked
            // here. The extension is matched without regard to case, as NOTES.GZ shows, and what
            // is left without an extension becomes "bin".
            writeFile(path, readBytes(out + QStringLiteral("/report (gz).txt.gz")));
            QCOMPARE(QFileInfo(gzipFile(path, out)).fileName(), c.output);
        }
        // Theirs, multi-member and empty: streamed to disk whole.
        writeFile(folder + QStringLiteral("/p1"), noise(300000, 1));
        writeFile(folder + QStringLiteral("/p2"), prose(300000));
        writeFile(folder + QStringLiteral("/nothing"), {});
        mustRun(QStringLiteral("gzip"),
                {QStringLiteral("-kf"), folder + QStringLiteral("/p1"), folder + QStringLiteral("/p2"),
                 folder + QStringLiteral("/nothing")});
        // Joining the two files' bytes gives a valid gzip file of two members. A reader that
        // stopped after the first would return only the noise, so the comparison needs both parts.
        writeFile(folder + QStringLiteral("/both.gz"), readBytes(folder + QStringLiteral("/p1.gz")) +
                                                           readBytes(folder + QStringLiteral("/p2.gz")));
        QCOMPARE(readBytes(gzipFile(folder + QStringLiteral("/both.gz"), out)),
                 noise(300000, 1) + prose(300000));
        const QString nothing = gzipFile(folder + QStringLiteral("/nothing.gz"), out);
        // An empty file is a valid content and not an error: the output is still made, with a size
        // of 0.
        QCOMPARE(QFileInfo(nothing).fileName(), QStringLiteral("nothing (gz).bin"));
        QCOMPARE(QFileInfo(nothing).size(), 0);

        // Damage fails the file and leaves nothing.
        const QString damagedFolder = dir(QStringLiteral("gzop/damaged"));
        QByteArray flipped = readBytes(folder + QStringLiteral("/both.gz"));
        // This byte is in the checksum of the second member. The damage can only be noticed after
        // all the data has been unpacked, when the output is already written in full and has to be
        // taken away again.
        flipped[flipped.size() - 6] = static_cast<char>(flipped[flipped.size() - 6] ^ 0x40);
        writeFile(folder + QStringLiteral("/flipped.gz"), flipped);
        QCOMPARE(
            failureOf([&] { gzipFile(folder + QStringLiteral("/flipped.gz"), damagedFolder); }),
            QStringLiteral("Zintu can't run this on these files. flipped.gz is damaged: its checksum doesn't "
                           "match."));
        const QByteArray both = readBytes(folder + QStringLiteral("/both.gz"));
        writeFile(folder + QStringLiteral("/cut.gz"), both.left(both.size() - 100));
        QCOMPARE(failureOf([&] { gzipFile(folder + QStringLiteral("/cut.gz"), damagedFolder); }),
                 QStringLiteral(
                     "Zintu can't run this on these files. cut.gz is cut short: its gzip data ends early."));
        writeFile(folder + QStringLiteral("/other.gz"), "these bytes are not gzip");
        QCOMPARE(failureOf([&] { gzipFile(folder + QStringLiteral("/other.gz"), damagedFolder); }),
                 QStringLiteral("Zintu can't run this on these files. Couldn't decompress other.gz."));
        QCOMPARE(QDir(damagedFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Ours, checked by the standard tools.
    void oursOpenInTheirTools() {
        const QString folder = dir(QStringLiteral("ours"));
        const QString tree = makeTree(folder + QStringLiteral("/src"));
        // Taken from the folder above Tree, because the entries' names begin with "Tree/" and each
        // tool unpacks them into an empty folder below that same name.
        const auto expected = treeListing(folder + QStringLiteral("/src"));
        for (bool gzip : {true, false}) {
            const OperationResult made = create({tree}, gzip, dir(QStringLiteral("ours/out")));
            const QString archive = made.outputs.value(0).path();
            const QString name =
                gzip ? QStringLiteral("Tree (archive).tar.gz") : QStringLiteral("Tree (archive).tar");
            QCOMPARE(QFileInfo(archive).fileName(), name);
            // The seven are five regular files (notes.txt, the deep one, the UTF-8 one, big.bin
            // and run.sh) and the two links. The empty folder is not counted as a file.
            QCOMPARE(*made.summary, QStringLiteral("Created ") + name + QStringLiteral(" (7 files)"));
            const ToolRun listing = runTool(QStringLiteral("tar"), {QStringLiteral("-tvf"), archive});
            QCOMPARE(listing.exitCode, 0);
            // tar can finish with status 0 and still print a warning, so its error output has to
            // be empty as well.
            QCOMPARE(listing.err, QByteArray());
            mustRun(QStringLiteral("bsdtar"), {QStringLiteral("-tvf"), archive});
            const QByteArray names = mustRun(
                QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, tarfile\nfor m in tarfile.open(sys.argv[1]): print(m.name)"),
                 archive});
            QVERIFY(names.contains(QByteArray("Tree/" + QByteArray(60, 'd') + '/' + QByteArray(60, 'e'))));
            // Only the empty folder has an entry of its own. The folders that hold something are
            // implied by the paths of their files.
            QCOMPARE(names.count('\n'), 8);  // 7 files and links, and the empty folder
            const QString byTar = dir(gzip ? QStringLiteral("ours/tar-gz") : QStringLiteral("ours/tar"));
            const ToolRun unpacked =
                runTool(QStringLiteral("tar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), byTar});
            QCOMPARE(unpacked.exitCode, 0);
            QCOMPARE(unpacked.err, QByteArray());
            QCOMPARE(treeListing(byTar), expected);
            // Checked by itself since the listings compared above say nothing of permissions.
            QCOMPARE(QFileInfo(byTar + QStringLiteral("/Tree/run.sh")).permissions() & QFileDevice::ExeOwner,
                     QFileDevice::ExeOwner);
            const QString byBsdtar =
                dir(gzip ? QStringLiteral("ours/bsdtar-gz") : QStringLiteral("ours/bsdtar"));
            mustRun(QStringLiteral("bsdtar"),
                    {QStringLiteral("-xf"), archive, QStringLiteral("-C"), byBsdtar});
            QCOMPARE(treeListing(byBsdtar), expected);
            if (gzip) {
                mustRun(QStringLiteral("gzip"), {QStringLiteral("-t"), archive});
                mustRun(QStringLiteral("pigz"), {QStringLiteral("-t"), archive});
                mustRun(QStringLiteral("gzip"), {QStringLiteral("-lv"), archive});
            }
            // And ours reads it back.
            QCOMPARE(treeListing(extract(archive, dir(QStringLiteral("ours/back")))), expected);
        }
    }

    // Theirs, read by ours.
    void theirsOpenInOurs_data() {
        // The word ARCHIVE stands for the path that is known only when the test runs;
        // theirsOpenInOurs() puts it in. `longNames` says whether the format can hold the tree's
        // deep path and the link to it.
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("longNames");
        const QString tar = QStringLiteral("tar");
        for (const char* format : {"gnu", "pax", "posix", "oldgnu"})
            QTest::newRow(format) << QStringList{tar, QStringLiteral("--format=") + QLatin1String(format),
                                                 QStringLiteral("-czf"), QStringLiteral("ARCHIVE"),
                                                 QStringLiteral("Tree")}
                                  << true;
        QTest::newRow("bsdtar") << QStringList{QStringLiteral("bsdtar"), QStringLiteral("-czf"),
                                               QStringLiteral("ARCHIVE"), QStringLiteral("Tree")}
                                << true;
        QTest::newRow("python-gnu") << QStringList{QStringLiteral("python3"), QStringLiteral("-c"),
                                                   QStringLiteral("import sys, tarfile\n"
                                                                  "tarfile.open(sys.argv[1], 'w:gz', "
                                                                  "format=tarfile.GNU_FORMAT).add('Tree')"),
                                                   QStringLiteral("ARCHIVE")}
                                    << true;
        QTest::newRow("python-pax") << QStringList{QStringLiteral("python3"), QStringLiteral("-c"),
                                                   QStringLiteral("import sys, tarfile\n"
                                                                  "tarfile.open(sys.argv[1], 'w:gz', "
                                                                  "format=tarfile.PAX_FORMAT).add('Tree')"),
                                                   QStringLiteral("ARCHIVE")}
                                    << true;
        // The old formats cannot hold the long names: a tree without them.
        QTest::newRow("ustar") << QStringList{tar, QStringLiteral("--format=ustar"), QStringLiteral("-cf"),
                                              QStringLiteral("ARCHIVE"), QStringLiteral("Tree")}
                               << false;
        QTest::newRow("v7") << QStringList{tar, QStringLiteral("--format=v7"), QStringLiteral("-cf"),
                                           QStringLiteral("ARCHIVE"), QStringLiteral("Tree")}
                            << false;
    }
    void theirsOpenInOurs() {
        QFETCH(QStringList, command);
        QFETCH(bool, longNames);
        const QString folder = dir(QStringLiteral("theirs/") + QLatin1String(QTest::currentDataTag()));
        const QString src = folder + QStringLiteral("/src");
        const QString tree = makeTree(src, true);
        if (!longNames) {
            // The link has to go along with the folder: its target is 249 bytes, too long for the
            // 100-byte link field even if nothing stood at the other end.
            QDir(tree + u'/' + QString(60, u'd')).removeRecursively();
            QFile::remove(tree + QStringLiteral("/links/to-deep"));
        }
        // The name ends in .tgz for each row, though the ustar and v7 rows write without
        // compression. Those rows work only because the reader looks at the content and not at the
        // extension.
        const QString archive = folder + QStringLiteral("/theirs.tgz");
        command.replaceInStrings(QStringLiteral("ARCHIVE"), archive);
        // Run from within src, so that the argument "Tree" is a relative path and becomes the
        // start of each entry's name.
        mustRun(command.first(), command.mid(1), src);
        const QString extracted = extract(archive, folder);
        QCOMPARE(QFileInfo(extracted).fileName(), QStringLiteral("theirs (extracted)"));
        QCOMPARE(treeListing(extracted), treeListing(src));
        // The hard link is one file under two names.
        struct stat one, two;
        QCOMPARE(::stat(QFile::encodeName(extracted + QStringLiteral("/Tree/notes.txt")).constData(), &one),
                 0);
        QCOMPARE(::stat(QFile::encodeName(extracted + QStringLiteral("/Tree/links/hard")).constData(), &two),
                 0);
        // The listing sees two files with equal content, which two separate copies would satisfy
        // too. The same inode number shows that the link was really made.
        QCOMPARE(one.st_ino, two.st_ino);
        QCOMPARE(QFileInfo(extracted + QStringLiteral("/Tree/run.sh")).permissions() & QFileDevice::ExeOwner,
                 QFileDevice::ExeOwner);
    }

    // A 9 GiB member: its size needs base-256 or a pax record. Slow: its own ctest entry.
    void hugeSparseMember() {
        if (qEnvironmentVariableIsEmpty("ZINTU_BIG_TAR_TEST")) QSKIP("run as tst_tar_gzip_huge");
        const QString folder = dir(QStringLiteral("huge"));
        // truncate only sets the length, so the 9 GiB take next to no room on the disk. The size
        // is past the 8 GiB that eleven octal digits can hold.
        mustRun(QStringLiteral("truncate"),
                {QStringLiteral("-s"), QStringLiteral("9G"), folder + QStringLiteral("/big")});
        // A small file after the large one is found only if the reader moved over exactly the
        // declared size; a size cut to fewer bits would lead it into the middle of the zeros.
        writeFile(folder + QStringLiteral("/after.txt"), "after the big one\n");
        for (const char* format : {"gnu", "pax"}) {
            const QString archive =
                folder + QStringLiteral("/big-") + QLatin1String(format) + QStringLiteral(".tar.gz");
            mustRun(
                QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("tar --format=%1 -cf - big after.txt | pigz -1 > '%2'")
                                           .arg(QLatin1String(format), archive)},
                folder, 10 * kEventually);
            const QString extracted = extract(archive, folder);
            QCOMPARE(QFileInfo(extracted + QStringLiteral("/big")).size(), 9ll << 30);
            // /dev/zero has no end, so the comparison is limited to the member's size. That size
            // has been checked just before, so a short file can't slip through.
            mustRun(QStringLiteral("cmp"),
                    {QStringLiteral("-n"), QString::number(9ll << 30), extracted + QStringLiteral("/big"),
                     QStringLiteral("/dev/zero")},
                    {}, 10 * kEventually);
            QCOMPARE(readBytes(extracted + QStringLiteral("/after.txt")), QByteArray("after the big one\n"));
            // Removed before the next format is tried, so that the two large extractions don't
            // stand on the disk together.
            QDir(extracted).removeRecursively();
        }
    }

    void hostileArchives_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("failure");
        const QString unsafe =
            QStringLiteral("Zintu can't run this on these files. Unsafe path in archive: ");
        // The good entry comes first, so this row also shows that an entry before the bad one
        // isn't kept: the archive is refused as a whole.
        QTest::newRow("dot-dot") << "pax"
                                 << QStringList{QStringLiteral("file:ok.txt"),
                                                QStringLiteral("file:../escaped.txt")}
                                 << unsafe + QStringLiteral("../escaped.txt");
        QTest::newRow("absolute") << "ustar" << QStringList{QStringLiteral("file:/tmp/zintu-escaped.txt")}
                                  << unsafe + QStringLiteral("/tmp/zintu-escaped.txt");
        // "a/../../" goes down one folder and up two, so it ends outside although it doesn't begin
        // with "..". The 120 letters make the name too long for the header, so it arrives in a GNU
        // long-name record; the next row sends the same kind of path through a pax record.
        QTest::newRow("long-name-outside")
            << "gnu" << QStringList{QStringLiteral("file:a/../../") + QString(120, u'x')}
            << unsafe + QStringLiteral("a/../../") + QString(120, u'x');
        QTest::newRow("pax-path-outside")
            << "pax" << QStringList{QStringLiteral("file:sub/../../") + QString(120, u'y')}
            << unsafe + QStringLiteral("sub/../../") + QString(120, u'y');
    }
    void hostileArchives() {
        QFETCH(QString, format);
        QFETCH(QStringList, entries);
        QFETCH(QString, failure);
        const QString sandbox = dir(QStringLiteral("hostile/") + QLatin1String(QTest::currentDataTag()));
        // The archive lies one folder deeper than what is compared. A file that climbed out of the
        // extraction folder, or out of inner itself, would still land inside the sandbox and show
        // in the listing.
        const QString archive = sandbox + QStringLiteral("/inner/evil.tar");
        QDir().mkpath(sandbox + QStringLiteral("/inner"));
        pythonTar(archive, format, entries);
        const auto before = treeListing(sandbox);
        QCOMPARE(extractFailure(archive), failure);
        QCOMPARE(treeListing(sandbox), before);
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/zintu-escaped.txt")));
    }

    // Links that lead out, records that lie about sizes: nothing outside, nothing held whole.
    void hostileLinksAndSizes() {
        const QString sandbox = dir(QStringLiteral("links"));
        const QString inner = dir(QStringLiteral("links/inner"));
        // A link to / and a file "under" it: the file lands in a real folder, the link is refused.
        pythonTar(inner + QStringLiteral("/root.tar"), QStringLiteral("gnu"),
                  {QStringLiteral("symlink:l:/"), QStringLiteral("file:l/etc/zintu-evil"),
                   QStringLiteral("symlink:up:../../.."), QStringLiteral("file:safe.txt"),
                   QStringLiteral("symlink:in:safe.txt"), QStringLiteral("hardlink:hard:/etc/passwd")});
        // Listed after the archive is written, so that the archive itself counts as present
        // before. Once the extraction folder is removed, the sandbox must be exactly this again.
        const auto before = treeListing(sandbox);
        OperationResult result;
        const QString extracted = extract(inner + QStringLiteral("/root.tar"), {}, &result);
        // If the link to / had been made first, the next entry would have gone through it into the
        // real /etc. That entry makes "l" a folder instead, and its content shows that it came
        // from this archive.
        QVERIFY(!QFileInfo(extracted + QStringLiteral("/l")).isSymLink());
        QCOMPARE(readBytes(extracted + QStringLiteral("/l/etc/zintu-evil")),
                 QByteArray("content of l/etc/zintu-evil"));
        QCOMPARE(linkTarget(extracted + QStringLiteral("/in")), QStringLiteral("safe.txt"));
        // Both questions are needed: exists() follows links, so a link whose target is missing
        // would look like nothing at all, and only isSymLink() would see it.
        QVERIFY(!QFileInfo::exists(extracted + QStringLiteral("/up")) &&
                !QFileInfo(extracted + QStringLiteral("/up")).isSymLink());
        QVERIFY(!QFileInfo::exists(extracted + QStringLiteral("/hard")));
        QVERIFY(!QFile::exists(QStringLiteral("/etc/zintu-evil")));
        // Links that lead out don't fail the archive, unlike paths that lead out: "l", "up" and
        // "hard" are left out and reported while the rest is extracted. The summary may name them
        // in either of two orders.
        QCOMPARE(result.failures.size(), 3);
        QVERIFY(result.summary->contains(QStringLiteral("3 entries weren't extracted: l, up, hard")) ||
                result.summary->contains(QStringLiteral("3 entries weren't extracted: hard, l, up")));
        QDir(extracted).removeRecursively();
        QCOMPARE(treeListing(sandbox), before);

        // A member that declares 1 TB in a small archive is cut short; an archive cut inside an
        // entry fails whole and leaves no folder.
        QByteArray lie = tarOf(QStringLiteral("lie.bin"), QByteArray(4096, 'l'));
        // The size field is 12 bytes at offset 124. 1 << 40 is too large for octal digits and goes
        // in as binary; the checksum is then made right, so the only false thing in the header is
        // the size.
        std::memcpy(lie.data() + 124, tarNumericField(1ull << 40, 12).constData(), 12);
        fixChecksum(lie, 0);
        writeFile(inner + QStringLiteral("/lie.tar"), lie);
        QCOMPARE(extractFailure(inner + QStringLiteral("/lie.tar")),
                 QStringLiteral(
                     "Zintu can't run this on these files. lie.bin in lie.tar is cut short: the archive "
                     "ends inside it."));
        // The first part stops at 1024 bytes, before its end blocks, so the second header follows
        // directly. 60000 bytes of the second archive are its header and 59488 of 100000 bytes of
        // data. The gzip layer around them is whole, so the fault is found in the TAR inside it.
        writeFile(inner + QStringLiteral("/cut.tar.gz"),
                  gzipData(tarOf(QStringLiteral("ok.txt"), "fine").left(1024) +
                               tarOf(QStringLiteral("half.bin"), noise(100000, 9)).left(60000),
                           0));
        QCOMPARE(extractFailure(inner + QStringLiteral("/cut.tar.gz")),
                 QStringLiteral(
                     "Zintu can't run this on these files. half.bin in cut.tar.gz is cut short: the archive "
                     "ends inside it."));
        // The gzip layer is checked to its end, past the TAR's end blocks.
        QByteArray flipped = gzipData(tarOf(QStringLiteral("ok.txt"), "fine"), 0);
        // This byte belongs to the gzip checksum. The TAR inside reads without any fault up to its
        // end blocks, so a reader that stopped there would have missed it.
        flipped[flipped.size() - 7] = static_cast<char>(flipped[flipped.size() - 7] ^ 1);
        writeFile(inner + QStringLiteral("/flipped.tgz"), flipped);
        QCOMPARE(
            extractFailure(inner + QStringLiteral("/flipped.tgz")),
            QStringLiteral(
                "Zintu can't run this on these files. flipped.tgz is damaged: its checksum doesn't match."));
        // Only the archives themselves: no folder, no hidden temporary.
        for (const QString& name : treeListing(sandbox).keys())
            QVERIFY2(name == QLatin1String("inner") || name.endsWith(QLatin1String("tar")) ||
                         name.endsWith(QLatin1String("gz")),
                     qPrintable(name));
    }

    // Extended records as other readers apply them: of several extended headers before an entry
    // the last is its own; global records name no entry, and an empty value takes one back.
    // Checked against GNU tar's and bsdtar's listings of the same bytes.
    void paxRecordsAsOthersReadThem_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("names");  // as `bsdtar -tf` lists them, and GNU tar but for globals
        const QByteArray end(1024, '\0');
        // The second extended header gives no path, so the entry keeps "bar" from its own header.
        // If the records of the two were merged, the link would be called by the first one's path
        // instead.
        QTest::newRow("several extended headers")
            << paxHeader('x',
                         {{"path", "PAX1/PAX1/long-path-name"}, {"linkpath", "PAX1/long-linkpath-name"}}) +
                   paxHeader('x', {{"linkpath", "PAX2/PAX2/long-linkpath-name"}}) +
                   member(QStringLiteral("bar"), {}, '2', QStringLiteral("foo")) + end
            << QStringList{QStringLiteral("bar")};
        // file1 keeps its header's name though a global path is in force; file2 takes its name
        // from its own record and not from the header. The last entry's own time, 1400000000, has
        // to win over the global 1500000000.
        QTest::newRow("global records")
            << paxHeader('g', {{"path", "global1"}, {"mtime", "1500000000.0"}}) +
                   member(QStringLiteral("file1"), "one") + paxHeader('x', {{"path", "file2"}}) +
                   member(QStringLiteral("ignored"), "two") + paxHeader('g', {{"path", ""}}) +
                   member(QStringLiteral("file3"), "three") + paxHeader('x', {{"mtime", "1400000000"}}) +
                   member(QStringLiteral("file4"), "four") + end
            << QStringList{QStringLiteral("file1"), QStringLiteral("file2"), QStringLiteral("file3"),
                           QStringLiteral("file4")};
        // A folder whose long name ends in a slash: a folder, as every reader has it.
        QTest::newRow("trailing slash")
            << paxHeader('x', {{"path", QByteArray("123456789/").repeated(30)}}) +
                   member(QString(90, u'x') + u'/', {}, '5') + end
            << QStringList{QString::fromLatin1(QByteArray("123456789/").repeated(30))};
    }
    void paxRecordsAsOthersReadThem() {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, names);
        const QString path = dir(QStringLiteral("pax")) + u'/' + QLatin1String(QTest::currentDataTag()) +
                             QStringLiteral(".tar");
        writeFile(path, archive);
        // bsdtar warns of a second extended header before one entry, and lists it all the same; GNU
        // tar gives every entry the global name, where bsdtar leaves global records aside.
        QStringList tools{QStringLiteral("bsdtar")};
        // A single name marks the rows without global records, on which both tools agree. The exit
        // status isn't looked at, since bsdtar's warning may change it while its listing is still
        // the one wanted.
        if (names.size() == 1) tools.append(QStringLiteral("tar"));
        for (const QString& tool : tools) {
            const QString listed =
                QString::fromUtf8(runTool(tool, {QStringLiteral("-tf"), path}).out).trimmed();
            QCOMPARE(listed.split(u'\n'), names);
        }
        QStringList read;
        for (const TarEntry& entry : readTarEntries(archive)) read.append(entry.name);
        QCOMPARE(read, names);
        // For the folder row the kind and the name are all there is to check, so nothing is
        // extracted.
        if (names.first().endsWith(u'/')) {
            QCOMPARE(readTarEntries(archive).first().kind, TarEntry::Kind::folder);
            return;
        }
        const QString extracted = extract(path);
        for (const QString& name : names)
            QVERIFY2(
                QFileInfo(extracted + u'/' + name).isSymLink() || QFileInfo(extracted + u'/' + name).isFile(),
                qPrintable(name));
        // In the rows that get this far, one name means the link row, where the target must come
        // from the second extended header. The link has no file to lead to, so it is read and not
        // opened.
        if (names.size() == 1) {
            QCOMPARE(linkTarget(extracted + QStringLiteral("/bar")),
                     QStringLiteral("PAX2/PAX2/long-linkpath-name"));
        } else {
            QCOMPARE(readBytes(extracted + QStringLiteral("/file2")), QByteArray("two"));
            QCOMPARE(QFileInfo(extracted + QStringLiteral("/file4")).lastModified().toSecsSinceEpoch(),
                     1400000000);
        }
    }

    // A second file of one name is kept under a counter, as ZIP extraction keeps it, and a hard
    // link goes to the last copy; names that are not UTF-8 keep their bytes and stay apart.
    void duplicateAndByteNames() {
        const QString folder = dir(QStringLiteral("dup"));
        const QString archive = folder + QStringLiteral("/dup.tar");
        // With surrogateescape Python writes the characters udce9 and udce8 as the single bytes E9
        // and E8, neither of which is valid UTF-8 here. The hard link comes after both files
        // called a.txt, so its target could mean either of them.
        mustRun(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import io, sys, tarfile\n"
                 "t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT, errors='surrogateescape')\n"
                 "def add(name, data, kind=tarfile.REGTYPE, link=''):\n"
                 "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.size = len(data)\n"
                 "    t.addfile(i, io.BytesIO(data))\n"
                 "add('a.txt', b'one'); add('a.txt', b'two'); add('h', b'', tarfile.LNKTYPE, 'a.txt')\n"
                 "add('caf\\udce9.txt', b'latin-1'); add('caf\\udce8.txt', b'other')\n"
                 "t.close()"),
             archive});
        const QString extracted = extract(archive);
        QCOMPARE(readBytes(extracted + QStringLiteral("/a.txt")), QByteArray("one"));
        QCOMPARE(readBytes(extracted + QStringLiteral("/a (1).txt")), QByteArray("two"));
        QCOMPARE(readBytes(extracted + QStringLiteral("/h")), QByteArray("two"));
        const QByteArray native = QFile::encodeName(extracted);
        // The two names differ only in the byte that isn't UTF-8. If each such byte were replaced
        // by one common character, the files would share a name and one would be lost or renamed.
        for (const auto& [name, content] : {std::pair<QByteArray, QByteArray>{"caf\xe9.txt", "latin-1"},
                                            std::pair<QByteArray, QByteArray>{"caf\xe8.txt", "other"}}) {
            QFile file;
            // Opened through fopen() with the name's exact bytes, because QFile can't be given
            // such a name as a QString. The flag makes QFile close the handle when it goes out of
            // scope.
            QVERIFY(file.open(::fopen(QByteArray(native + '/' + name).constData(), "rb"), QIODevice::ReadOnly,
                              QFileDevice::AutoCloseHandle));
            QCOMPARE(file.readAll(), content);
        }
    }

    // Names that are not UTF-8 go into a TAR as their bytes, in the header or, for a long path, in
    // an extended record that says they are bytes, and come back out as them, links' targets too.
    // An extraction that fails after such a name leaves nothing behind, its working folder neither.
    void byteNamesRoundTrip() {
        const QByteArray source = QFile::encodeName(dir(QStringLiteral("bytes/src")));
        // Long enough to need an extended record. With "src/" in front, a split after the first
        // folder leaves a name of 105 bytes where 100 fit, and a split before the file name leaves
        // a prefix of 190 where 155 fit.
        const QByteArray deep = QByteArray(90, 'd') + "/caf\xe9_" + QByteArray(90, 'd');
        // Made with mkdir() from the raw bytes, outer folder first, since mkdir() doesn't make
        // parents.
        QVERIFY(::mkdir(QByteArray(source + '/' + QByteArray(90, 'd')).constData(), 0755) == 0);
        QVERIFY(::mkdir(QByteArray(source + '/' + deep).constData(), 0755) == 0);
        writeFile(pathFromNative(source + "/cr\xeape.txt"), "short");
        writeFile(pathFromNative(source + '/' + deep + "/cr\xeape.txt"), "deep");
        QVERIFY(::symlink("cr\xeape.txt", QByteArray(source + '/' + deep + "/link").constData()) == 0);
        const QString archive = create({QFile::decodeName(source)}, false, dir(QStringLiteral("bytes/out")))
                                    .outputs.value(0)
                                    .path();
        // Without the literal style tar would print the bytes above 127 as escapes, and the
        // comparison with the raw names would fail.
        QByteArrayList listed = mustRun(QStringLiteral("tar"), {QStringLiteral("--quoting-style=literal"),
                                                                QStringLiteral("-tf"), archive})
                                    .split('\n');
        listed.removeAll(QByteArray());
        // Sorted because the order of entries in the archive is not part of what is promised here.
        // The empty piece after the last newline has been removed just before.
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, (QByteArrayList{"src/cr\xeape.txt", "src/" + deep + "/cr\xeape.txt",
                                         "src/" + deep + "/link"}));
        mustRun(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive});

        const QByteArray back =
            QFile::encodeName(extract(archive, dir(QStringLiteral("bytes/back")))) + "/src/";
        QCOMPARE(readBytes(pathFromNative(back + "cr\xeape.txt")), QByteArray("short"));
        QCOMPARE(readBytes(pathFromNative(back + deep + "/cr\xeape.txt")), QByteArray("deep"));
        // The target is 9 bytes and no zero follows it, so the buffer is cut to the count that
        // readlink() returns.
        QByteArray target(64, '\0');
        target.truncate(
            ::readlink(QByteArray(back + deep + "/link").constData(), target.data(), target.size()));
        QCOMPARE(target, QByteArray("cr\xeape.txt"));

        const QString folder = dir(QStringLiteral("bytes/failing"));
        // The first entry needs a folder and a file whose names aren't UTF-8, and the second makes
        // the run fail. The clean-up thus has to be able to remove names that Qt's own folder
        // functions can't express.
        mustRun(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import io, sys, tarfile\n"
                 "t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT, errors='surrogateescape')\n"
                 "for name in ('caf\\udce9/cr\\udceape.txt', '../evil.txt'):\n"
                 "    i = tarfile.TarInfo(name); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\n"
                 "t.close()"),
             folder + QStringLiteral("/bad.tar")});
        QVERIFY(extractFailure(folder + QStringLiteral("/bad.tar")).contains(QStringLiteral("Unsafe path")));
        QByteArrayList left;
        // Read with readdir() and compared as bytes, so that a leftover with such a name can't be
        // overlooked by the check itself.
        DIR* listing = ::opendir(QFile::encodeName(folder).constData());
        QVERIFY(listing);
        while (const dirent* entry = ::readdir(listing))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                left.append(entry->d_name);
        ::closedir(listing);
        QCOMPARE(left, QByteArrayList{"bad.tar"});
    }

    // A TAR in a compression that is not read here is named by it; the operation is offered on
    // those names so that the person hears which.
    void compressionNamed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");  // turns stdin into the compressed stream
        QTest::addColumn<QString>("compression");
        // Each row's tool runs on the same small TAR, so the outcome depends only on the
        // compression. The name in the message is not always the tool's: zstd is reported as
        // "Zstandard" and lz4 as "LZ4".
        QTest::newRow("bzip2") << "t.tar.bz2"
                               << "bzip2 -c"
                               << "bzip2";
        QTest::newRow("xz") << "t.tar.xz"
                            << "xz -c"
                            << "xz";
        QTest::newRow("zstd") << "t.tar.zst"
                              << "zstd -q -c"
                              << "Zstandard";
        QTest::newRow("lz4") << "t.tar.lz4"
                             << "lz4 -q -c"
                             << "LZ4";
        // No compress(1) is packaged here: its two magic bytes and LZW codes after them.
        QTest::newRow("compress") << "t.tar.Z"
                                  << "printf '\\037\\235\\220'; cat"
                                  << "compress (.Z)";
    }
    void compressionNamed() {
        QFETCH(QString, name);
        QFETCH(QString, command);
        QFETCH(QString, compression);
        const QString folder = dir(QStringLiteral("compressed/") + QLatin1String(QTest::currentDataTag()));
        writeFile(folder + QStringLiteral("/plain.tar"), tarOf(QStringLiteral("a.txt"), "a"));
        // The braces let the redirections hold for the whole command. The last row needs that:
        // printf puts the marker bytes out first, and cat then passes the TAR on to the same
        // output.
        mustRun(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("{ ") + command + QStringLiteral("; } < plain.tar > '") + name + u'\''},
                folder);
        const QString archive = folder + u'/' + name;
        // The name has to be admitted although the extraction is bound to fail; if it were turned
        // away here, the explanation checked below would not be reached.
        QVERIFY(TarExtractOperation::descriptor.accepts.admits({inputFor(archive)}));
        QCOMPARE(
            extractFailure(archive),
            QStringLiteral("Zintu can't run this on these files. ") + name +
                QStringLiteral(" is compressed with ") + compression +
                QStringLiteral(", which Zintu can't unpack: only plain and gzip-compressed TAR archives can "
                               "be extracted."));
    }

    // A .tar.gz and a .gz of zeros past the family's expansion budget (its allowance lowered, as
    // only a test may) are refused and leave nothing; under the allowance in force they unpack.
    void expansionBudget() {
        const QString folder = dir(QStringLiteral("bomb"));
        mustRun(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "import gzip, io, sys, tarfile\n"
                     "zeros = bytes(16 << 20)\n"
                     "with tarfile.open(sys.argv[1] + '/zeros.tar.gz', 'w:gz', compresslevel=9) as t:\n"
                     "    i = tarfile.TarInfo('zeros.bin'); i.size = len(zeros)\n"
                     "    t.addfile(i, io.BytesIO(zeros))\n"
                     "open(sys.argv[1] + '/zeros.bin.gz', 'wb').write(gzip.compress(zeros, 9))"),
                 folder});
        const auto listing = [&] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QStringList before = listing();
        // The variable is inherited by the two programs started below, and 65536 bytes are far
        // less than the 16 MiB of zeros. It is unset again before the in-process runs at the end,
        // which are to work under the usual allowance.
        qputenv("ZINTU_EXPANSION_ALLOWANCE", "65536");
        const ToolRun tarRun =
            runTool(zintuBinary(), {QStringLiteral("run"), QStringLiteral("archive.tar-extract"),
                                    folder + QStringLiteral("/zeros.tar.gz")});
        const ToolRun gzipRun = runTool(zintuBinary(), {QStringLiteral("run"), QStringLiteral("archive.gzip"),
                                                        folder + QStringLiteral("/zeros.bin.gz")});
        qunsetenv("ZINTU_EXPANSION_ALLOWANCE");
        QCOMPARE(
            QString::fromUtf8(tarRun.err),
            QStringLiteral("Zintu can't run this on these files. zeros.tar.gz expands too much to extract "
                           "safely.\n"));
        QCOMPARE(tarRun.exitCode, 1);
        QCOMPARE(
            QString::fromUtf8(gzipRun.err),
            QStringLiteral("Zintu can't run this on these files. zeros.bin.gz expands too much to extract "
                           "safely.\n"));
        QCOMPARE(gzipRun.exitCode, 1);
        // Compared with the listing taken before the refused runs. The successful extractions come
        // after this line because they do add to the folder.
        QCOMPARE(listing(), before);
        QCOMPARE(QFileInfo(extract(folder + QStringLiteral("/zeros.tar.gz")) + QStringLiteral("/zeros.bin"))
                     .size(),
                 16 << 20);
        QCOMPARE(QFileInfo(gzipFile(folder + QStringLiteral("/zeros.bin.gz"))).size(), 16 << 20);
    }

    // An entry that fits in what is free but not above the reserve the extraction keeps is refused
    // before it is begun, saying what it needs, rather than failing once most of it is written.
    void anEntryThatWouldTakeTheReserveIsRefusedFirst() {
        // The entry is 47.5 MiB and the disk is made to look 48 MiB large. It would fit in the
        // bare free space with a little under half a mebibyte to spare, so only the reserve can be
        // the reason for refusing it.
        constexpr qint64 kDiskSize = qint64(48) << 20;
        const QString folder = dir(QStringLiteral("reserve"));
        mustRun(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import io, sys, tarfile\n"
                            "with tarfile.open(sys.argv[1] + '/big.tar.gz', 'w:gz', compresslevel=1) as t:\n"
                            "    i = tarfile.TarInfo('big.bin'); i.size = 47 * 2**20 + 2**19\n"
                            "    t.addfile(i, io.BytesIO(b'A' * i.size))"),
             folder});
        qint64 fullest = 0;
        // Answers for paths in this test's folder only; an empty answer leaves other paths to the
        // real disk. Free space falls as files in the folder grow, and `fullest` keeps the highest
        // use seen, which shows afterwards whether any of the entry was written.
        testing::setDiskSpaceProbe([&](const QString& path) -> std::optional<DiskSpace> {
            if (!path.startsWith(folder)) return std::nullopt;
            qint64 taken = 0;
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) taken += QFileInfo(it.next()).size();
            fullest = std::max(fullest, taken);
            return DiskSpace{quint64(std::max<qint64>(kDiskSize - taken, 0)), quint64(kDiskSize)};
        });
        // The probe refers to local variables, so it must be taken away before they go. The guard
        // is declared after them and therefore runs first, also when a check below returns early.
        const auto restore = qScopeGuard([] { testing::setDiskSpaceProbe(nullptr); });
        const QString message = failureOf([&] { extract(folder + QStringLiteral("/big.tar.gz")); });
        // Only the fixed words are compared. The amounts between them depend on the size of the
        // reserve and of the compressed archive.
        QVERIFY2(message.contains(QStringLiteral("big.tar.gz needs ")) &&
                     message.endsWith(QStringLiteral(" are free there.")),
                 qPrintable(message));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("big.tar.gz")});
        // Refused before anything of the entry was written.
        QVERIFY2(fullest < (qint64(1) << 20), qPrintable(QString::number(fullest)));
    }

    // Cancelled halfway: no archive, no folder, no temporary is left.
    void cancellationLeavesNothing() {
        const QString folder = dir(QStringLiteral("cancel"));
        // Noise, and enough of it for progress to be reported while the work is still going on;
        // the cancellation depends on a report above a fifth but before the end.
        writeFile(folder + QStringLiteral("/src/a.bin"), noise(6 << 20, 5));
        writeFile(folder + QStringLiteral("/src/b.bin"), noise(6 << 20, 6));
        const QString out = dir(QStringLiteral("cancel/out"));
        // Returns true only if the work ended with the cancellation error. Work that runs to its
        // end gives false, so a cancellation that is ignored fails the test.
        const auto cancelled = [](auto&& work) {
            OperationContext context(1, QString());
            const std::shared_ptr<Progress> progress = context.progressHandle();
            // The observer holds the progress only weakly, because the progress keeps the
            // observer: a strong pointer would make the two keep each other alive.
            progress->observeFraction([weak = std::weak_ptr<Progress>(progress)] {
                const auto held = weak.lock();
                if (held && held->fractionCompleted() > 0.2) held->cancel();
            });
            try {
                work(context);
            } catch (const CancellationError&) {
                return true;
            }
            return false;
        };
        QVERIFY(cancelled([&](OperationContext& context) {
            TarCreateConfig config;
            runOnInputs<TarCreateOperation>({inputFor(folder + QStringLiteral("/src/a.bin")),
                                             inputFor(folder + QStringLiteral("/src/b.bin"))},
                                            &config, context);
        }));
        mustRun(QStringLiteral("tar"),
                {QStringLiteral("-C"), folder + QStringLiteral("/src"), QStringLiteral("-cf"),
                 out + QStringLiteral("/big.tar"), QStringLiteral("a.bin"), QStringLiteral("b.bin")});
        QVERIFY(cancelled([&](OperationContext& context) {
            runOnInputs<TarExtractOperation>({inputFor(out + QStringLiteral("/big.tar"))}, nullptr, context);
        }));
        // No output folder was given, so both the sources' folder and the archive's are looked at,
        // hidden files included; each must hold just what the test put there.
        QCOMPARE(QDir(folder + QStringLiteral("/src"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.bin")}));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("big.tar")});
    }

    void operationRules() {
        const QString folder = dir(QStringLiteral("rules"));
        writeFile(folder + QStringLiteral("/notes.final.txt"), QByteArray(1000, 'n'));
        writeFile(folder + QStringLiteral("/other.txt"), "other");
        // One file: its name less two extensions; a plain TAR is header, data, padding, end blocks.
        const OperationResult one = create({folder + QStringLiteral("/notes.final.txt")}, false);
        QCOMPARE(QFileInfo(one.outputs.value(0).path()).fileName(), QStringLiteral("notes (archive).tar"));
        QCOMPARE(*one.summary, QStringLiteral("Created notes (archive).tar (1 file)"));
        // 1000 bytes of data fill two blocks with padding, so the archive is 512 + 1024 + 1024 =
        // 2560 bytes.
        QCOMPARE(QFileInfo(one.outputs.value(0).path()).size(), 512 + 1024 + 1024);
        // With several inputs no single name fits, so the archive is called "Archive".
        const OperationResult two = create(
            {folder + QStringLiteral("/notes.final.txt"), folder + QStringLiteral("/other.txt")}, true);
        QCOMPARE(QFileInfo(two.outputs.value(0).path()).fileName(),
                 QStringLiteral("Archive (archive).tar.gz"));
        // Nothing readable: nothing made.
        writeFile(folder + QStringLiteral("/gone.txt"), "gone");
        // The input is described while the file still exists and the file is removed afterwards,
        // as when something disappears between choosing it and running the operation.
        const InputFile gone = inputFor(folder + QStringLiteral("/gone.txt"));
        QFile::remove(folder + QStringLiteral("/gone.txt"));
        const QStringList beforeFailure =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(failureOf([&] {
                     TarCreateConfig config;
                     OperationContext context(1);
                     runOnInputs<TarCreateOperation>({gone}, &config, context);
                 }),
                 QStringLiteral("Zintu can't run this on these files. Nothing to archive."));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 beforeFailure);

        // Extraction folders, named from the archive less its TAR extensions.
        const QByteArray tar = tarOf(QStringLiteral("a.txt"), "a");
        writeFile(folder + QStringLiteral("/backup.tar.gz"), gzipData(tar, 0));
        writeFile(folder + QStringLiteral("/logs.tgz"), gzipData(tar, 0));
        writeFile(folder + QStringLiteral("/x.tar"), tar);
        // Both "tar.gz" and "tgz" are dropped as a whole, so the folder is "backup (extracted)"
        // and not "backup.tar (extracted)".
        for (const auto& [archive, made] :
             {std::pair{QStringLiteral("backup.tar.gz"), QStringLiteral("backup (extracted)")},
              std::pair{QStringLiteral("logs.tgz"), QStringLiteral("logs (extracted)")},
              std::pair{QStringLiteral("x.tar"), QStringLiteral("x (extracted)")}}) {
            const QString path = extract(folder + u'/' + archive);
            QCOMPARE(QFileInfo(path).fileName(), made);
            QCOMPARE(readBytes(path + QStringLiteral("/a.txt")), QByteArray("a"));
        }
        // An archive of a folder's contents ("-C folder ."): its "./" is the extraction folder.
        writeFile(folder + QStringLiteral("/dot/inside.txt"), "inside");
        mustRun(QStringLiteral("tar"),
                {QStringLiteral("-C"), folder + QStringLiteral("/dot"), QStringLiteral("-czf"),
                 folder + QStringLiteral("/dot.tgz"), QStringLiteral(".")});
        QCOMPARE(readBytes(extract(folder + QStringLiteral("/dot.tgz")) + QStringLiteral("/inside.txt")),
                 QByteArray("inside"));

        // Refusals in the operation's words.
        writeFile(folder + QStringLiteral("/short.tar"), QByteArray(300, 'x'));
        QCOMPARE(extractFailure(folder + QStringLiteral("/short.tar")),
                 QStringLiteral("Zintu can't run this on these files. Not a readable TAR archive."));
        // The first two bytes mark the file as gzip, so it is treated as such and the failure is
        // reported for the compression. Without them it would be judged as a plain TAR, with the
        // message above.
        writeFile(folder + QStringLiteral("/fake.tgz"), QByteArray("\x1f\x8b") + QByteArray(600, 'x'));
        QCOMPARE(extractFailure(folder + QStringLiteral("/fake.tgz")),
                 QStringLiteral(
                     "Zintu can't run this on these files. fake.tgz is damaged and can't be decompressed."));
        // Folders alone are no empty archive: they are made. One folder, as tar writes it ("empty/"),
        // and a tree of them; only "./", the extraction folder itself, holds nothing.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/trees/empty")));
        mustRun(QStringLiteral("tar"),
                {QStringLiteral("-C"), folder + QStringLiteral("/trees"), QStringLiteral("-cf"),
                 folder + QStringLiteral("/empty.tar"), QStringLiteral("empty")});
        QCOMPARE(
            mustRun(QStringLiteral("tar"), {QStringLiteral("-tf"), folder + QStringLiteral("/empty.tar")}),
            QByteArray("empty/\n"));
        // The inner folder is listed after its parent, and neither holds a file, so the folders
        // must come from their own entries and not from the path of something inside them.
        pythonTar(folder + QStringLiteral("/folders.tar"), QStringLiteral("ustar"),
                  {QStringLiteral("dir:one"), QStringLiteral("dir:one/two")});
        for (const auto& [archive, made] :
             {std::pair{QStringLiteral("empty.tar"), QStringLiteral("empty")},
              std::pair{QStringLiteral("folders.tar"), QStringLiteral("one/two")}}) {
            const QString path = extract(folder + u'/' + archive);
            QVERIFY2(QFileInfo(path + u'/' + made).isDir(), qPrintable(archive));
        }
        // The only entry is the folder itself, "./", which stands for the extraction folder and
        // adds nothing to it. That counts as an empty archive, and the extraction folder must not
        // be left behind either.
        mustRun(QStringLiteral("tar"),
                {QStringLiteral("-C"), folder + QStringLiteral("/trees/empty"), QStringLiteral("-cf"),
                 folder + QStringLiteral("/dot-only.tar"), QStringLiteral(".")});
        QCOMPARE(extractFailure(folder + QStringLiteral("/dot-only.tar")),
                 QStringLiteral("Zintu can't run this on these files. Archive is empty."));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/dot-only (extracted)")));

        // What each operation accepts.
        const InputFile file = inputFor(folder + QStringLiteral("/x.tar"));
        InputFile folderInput = inputFor(folder);
        // Every input has to suit the operation: two archives are accepted, but one text file
        // among them turns the whole selection down. gzip takes no folders, while creating a TAR
        // does, though not an empty selection.
        QVERIFY(TarExtractOperation::descriptor.accepts.admits(
            {file, inputFor(folder + QStringLiteral("/logs.tgz"))}));
        QVERIFY(!TarExtractOperation::descriptor.accepts.admits(
            {file, inputFor(folder + QStringLiteral("/other.txt"))}));
        QVERIFY(GzipOperation::descriptor.accepts.admits({file}));
        QVERIFY(!GzipOperation::descriptor.accepts.admits({file, folderInput}));
        QVERIFY(TarCreateOperation::descriptor.accepts.admits({folderInput}));
        QVERIFY(!TarCreateOperation::descriptor.accepts.admits({}));
    }
};

// Runs the tests with a core application only, so no display is needed. The generated file
// included after it is required because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TarGzipTest)
#include "tst_tar_gzip.moc"
