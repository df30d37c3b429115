/*
 * Tests the ZIP reader, the ZIP writer, the AES layer and the archive operations against
 * hand-built archives and against unzip, 7z, bsdtar, zip and Python. Free helpers make input
 * bytes, write archives field by field and turn a folder into a comparable map or list; the test
 * slots feed these to the code either in the same process through runOnInputs or as a separate
 * process through runZintu. A failed QCOMPARE inside a helper returns from that helper alone, so
 * tests ask QTest::currentTestFailed() before they go on. The tests share one temporary folder and
 * keep apart by taking differently named folders in it. Slots ending in _data supply the rows for
 * the slot of the same name, and the row's tag also names its working folder.
 */
#include "ArchiveTestTools.h"
#include "OperationRuns.h"
#include "TestTools.h"
#include "archive/ArchivePaths.h"
#include "archive/ByteReader.h"
#include "archive/ZipAES.h"
#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "framework/OperationError.h"
#include "operations/archive/EncryptArchiveOperation.h"
#include "operations/archive/ZipOperations.h"
#include "platform/LocalNames.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Reads two bytes, low byte first: BD 6D gives 0x6DBD. The casts to quint8 come first because char
// may be signed, and a sign-extended 0xBD would set all the bits of the high byte. The caller must
// make sure that at + 1 lies inside the array.
quint16 u16(const QByteArray& b, qsizetype at) {
    return static_cast<quint16>(static_cast<quint8>(b[at]) | (static_cast<quint8>(b[at + 1]) << 8));
}
// Joins two u16 reads, the low half first. The upper half is widened before the shift, since a
// quint16 promotes to int and 0xFFFF shifted left by 16 does not fit one. Needs four bytes from
// `at` on.
quint32 u32(const QByteArray& b, qsizetype at) {
    return u16(b, at) | (static_cast<quint32>(u16(b, at + 2)) << 16);
}

// Runs a script given as text. With -c the script's sys.argv[0] is the option itself, so the first
// of `arguments` arrives as sys.argv[1].
QByteArray python(const QString& script, const QStringList& arguments = {}) {
    return mustRun(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
}

// Every regular file below `folder`, relative path -> sha256.
QMap<QString, QByteArray> treeHashes(const QString& folder) {
    // Being a QMap, it compares by content whatever order the folder was walked in, so two trees
    // are equal when they hold the same paths with the same hashes.
    QMap<QString, QByteArray> hashes;
    // Files without Dirs reports files only, while Subdirectories still descends. Empty folders
    // and links therefore leave no trace in the map, and tests that care about those use listTree
    // or the entry names instead. Hidden is needed for the dot files that makeTree writes.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A path relative to the root lets trees unpacked in different places compare equal.
        hashes.insert(QDir(folder).relativeFilePath(path), sha256(path));
    }
    return hashes;
}

// Extracts in this process and returns the path of the first output, or an empty object's path if
// there is none. Nothing is caught here, so a refusal reaches the failureOf calls that expect one.
// Without an output folder the result lands beside the archive, which hostileArchives counts on
// when it lists the folder.
QString extractWithOurs(const QString& archive, const QString& password = {},
                        const QString& outputFolder = {}) {
    ZipExtractConfig config;
    config.password = password;
    OperationContext context(1, outputFolder);
    return runOnInputs<ZipExtractOperation>({inputFor(archive)}, &config, context).outputs.value(0).path();
}

// One entry of an archive written field by field, for what no tool writes on request.
struct RawEntry {
    // Written byte for byte into both headers, so it may hold backslashes, escape bytes or a
    // climbing path. A trailing slash is the writer's job here: rawZip adds none for folders.
    QByteArray name;
    QByteArray data;
    // Picks method 8 over method 0. Data is deflated even when that makes it larger, as nothing
    // here compares the two sizes.
    bool deflate = false;
    quint8 host = 3;  // "made by": 0 DOS, 3 Unix, 11 NTFS
    // The Unix mode sits in the upper sixteen bits: 0100644 is 0x81A4, giving 0x81A40000. DOS
    // attributes go in the low byte instead, such as 0x10 for a folder, and are used with a `host`
    // of 0 or 11.
    quint32 attributes = 0100644u << 16;
    qint64 declaredSize = -1;  // the uncompressed size written when not the real one; the CRC follows it
    int alsoListedAs = 0;      // further central records that point at this entry's local header
};

// `prefix` comes before the archive proper without counting in its offsets, as a self-extractor's
// program does; `suffix` comes after the end record; the comment's recorded length can be off.
QByteArray rawZip(const QList<RawEntry>& entries, const QByteArray& prefix = {},
                  const QByteArray& suffix = {}, int commentLengthOff = 0) {
    // Two buffers grow side by side, because a central record needs the offset of a local header
    // that has just been written, while the central directory as a whole must follow the last
    // entry's data.
    QByteArray body, central;
    // Counts central records, not entries, so the copies made for alsoListedAs are included. It is
    // sixteen bits wide like the field it fills, and no ZIP64 form is written, so a test must stay
    // below 65,535 records.
    quint16 records = 0;
    for (const RawEntry& entry : entries) {
        const qint64 size = entry.declaredSize >= 0 ? entry.declaredSize : entry.data.size();
        // left() returns the whole array when size goes past its end. A declared size of 4 for
        // "0123456789" gives the checksum of "0123", so a reader that stops at the declared size
        // passes the check; a declared 0xFFFFFFFE for "x" gives the checksum of "x".
        const quint32 crc = crc32Of(entry.data.left(size));
        // The limit is the largest qint64, so a compressed result of any size comes back and can
        // be dereferenced at once.
        const QByteArray stored = entry.deflate ? rawDeflate(entry.data, DeflateDirection::compress,
                                                             std::numeric_limits<qint64>::max())
                                                      ->output
                                                : entry.data;
        // Writes the run of fields that local and central headers have in common, from the method
        // to the extra field's length. The name is a parameter because the further central records
        // carry names that differ from the local header's.
        const auto header = [&](QByteArray& out, const QByteArray& name) {
            appendUInt16LE(out, entry.deflate ? 8 : 0);
            appendUInt32LE(out, 0x00210000);  // 1980-01-01 00:00
            appendUInt32LE(out, crc);
            // The compressed size is the true one even when the declared size lies, so the reader
            // finds the next header where it expects it.
            appendUInt32LE(out, static_cast<quint32>(stored.size()));
            appendUInt32LE(out, static_cast<quint32>(size));
            appendUInt16LE(out, static_cast<quint16>(name.size()));
            appendUInt16LE(out, 0);
        };
        // Taken before the local header is appended, so it points at that header's first byte. The
        // prefix is left out on purpose: offsets count from the start of the archive proper.
        const quint32 offset = static_cast<quint32>(body.size());
        appendUInt32LE(body, 0x04034b50);
        appendUInt16LE(body, 20);
        // Flags of zero mean no encryption, no sizes after the data and no UTF-8 mark, so a reader
        // must work out the name's encoding from its bytes and the host.
        appendUInt16LE(body, 0);
        header(body, entry.name);
        body += entry.name + stored;
        // Copy 0 is the entry's own record; the rest point at the same local header. With
        // alsoListedAs at 199 the loop writes 200 records that share one piece of data.
        for (int copy = 0; copy <= entry.alsoListedAs; ++copy) {
            // Copies get a suffix such as "bomb.bin-1", so that the records differ in name and a
            // reader cannot fold them as duplicates.
            const QByteArray name = copy == 0 ? entry.name : entry.name + '-' + QByteArray::number(copy);
            appendUInt32LE(central, 0x02014b50);
            // The host goes in the high byte and version 20 in the low one: host 3 gives 0x0314
            // and host 11 gives 0x0B14. The reader's treatment of names and permissions depends on
            // this byte.
            appendUInt16LE(central, static_cast<quint16>(entry.host << 8 | 20));
            appendUInt16LE(central, 20);
            appendUInt16LE(central, 0);
            header(central, name);
            appendUInt16LE(central, 0);  // comment
            appendUInt16LE(central, 0);  // disk
            appendUInt16LE(central, 0);  // internal attributes
            appendUInt32LE(central, entry.attributes);
            // Each copy repeats the same offset, which is what makes the entries overlap.
            appendUInt32LE(central, offset);
            central += name;
            ++records;
        }
    }
    // A comment is written only when its length is to be misstated. It has 12 bytes, so an offset
    // of 1 records 13, one byte past the end of the archive, and -1 records 11, leaving one byte
    // over.
    const QByteArray comment = commentLengthOff != 0 ? QByteArray("made by hand") : QByteArray();
    QByteArray end;
    appendUInt32LE(end, 0x06054b50);
    // One 32-bit zero fills the two 16-bit disk numbers.
    appendUInt32LE(end, 0);
    // The same count goes in twice, once for this disk and once for the whole archive; a
    // single-disk archive has them equal.
    appendUInt16LE(end, records);
    appendUInt16LE(end, records);
    appendUInt32LE(end, static_cast<quint32>(central.size()));
    // The directory's offset is the size of the body, again without the prefix. With 317 bytes in
    // front, the directory really starts 317 bytes later than recorded.
    appendUInt32LE(end, static_cast<quint32>(body.size()));
    appendUInt16LE(end, static_cast<quint16>(comment.size() + commentLengthOff));
    return prefix + body + central + end + comment + suffix;
}

// Everything below `folder`, sorted: "a/b.txt=content", "folder/", "link->target".
QStringList listTree(const QString& folder) {
    QStringList items;
    // System is in the filter for links whose target does not exist: Qt leaves those out
    // otherwise, and the link in folderArchives dangles once it has been unpacked elsewhere. Links
    // to folders are listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        // The link test has to come first, since isDir() follows links and would report a link to
        // a folder as a folder.
        if (it.fileInfo().isSymLink()) {
            char target[4096];
            // readlink gives the link's text as stored, where Qt's own call would give an absolute
            // path. It writes no terminating NUL, so the length is passed on, and a result of -1
            // on failure is raised to 0 to give an empty target.
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            items.append(name + QStringLiteral("->") +
                         QString::fromUtf8(target, std::max<ssize_t>(length, 0)));
        } else if (it.fileInfo().isDir()) {
            items.append(name + u'/');
        } else {
            items.append(name + u'=' + QString::fromUtf8(readBytes(path)));
        }
    }
    // The iterator promises no order. The sort is on the finished strings, so an expected list
    // must be sorted with its marks and contents included: "d (1).txt=third" stands before
    // "d.txt=first" because a space sorts before a dot.
    items.sort();
    return items;
}

// The command line, as someone with this umask runs it: `zintu run <arguments>`.
ToolRun runZintu(const QStringList& arguments, const QString& umask = QStringLiteral("022"),
                 const QString& workingDirectory = {}) {
    // The shell sets the umask and then replaces itself, so the exit code and output are the
    // program's own. The word "sh" after the script becomes $0, which leaves the program, "run"
    // and the arguments as "$@"; the quotes keep a path such as "t (archive).zip" in one piece.
    return runTool(QStringLiteral("sh"),
                   QStringList{QStringLiteral("-c"),
                               QStringLiteral("umask ") + umask + QStringLiteral(" && exec \"$@\""),
                               QStringLiteral("sh"), zintuBinary(), QStringLiteral("run")} +
                       arguments,
                   workingDirectory);
}

// The program prints the path of what it made on its first output line, which is how tests find
// the result. Text without a line break comes back whole.
QString firstLine(const QByteArray& text) { return QString::fromUtf8(text).section(u'\n', 0, 0); }

// Bytes that no compressor shrinks, the same for every run.
QByteArray noise(qsizetype size, quint32 seed) {
    // The buffer starts uninitialized, so the two steps below must between them write each byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, and different seeds give files that do not
    // repeat each other.
    QRandomGenerator generator(seed);
    // Fills whole 32-bit words, size / 4 of them. For 1,572,869 bytes that is 393,217 words, or
    // 1,572,868 bytes.
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    // Fills the one to three bytes that the words left over; a size divisible by four skips the
    // loop.
    for (qsizetype i = size / 4 * 4; i < size; ++i) bytes[i] = static_cast<char>(generator.generate());
    return bytes;
}

// Text that deflate shrinks, varied enough that every 64 KiB differs.
QByteArray prose(qsizetype size) {
    QByteArray text;
    // The loop stops after the line that reaches the size, so the text overshoots by less than one
    // line. The spare 64 bytes take that line without another allocation.
    text.reserve(size + 64);
    // Content depends on the line number alone, so a shorter result is a prefix of a longer one. A
    // size of 0 never enters the loop and gives an empty array.
    for (int line = 0; text.size() < size; ++line)
        text += "line " + QByteArray::number(line) + " of a file that compresses, " +
                QByteArray::number(line * 7919 % 1000) + "\n";
    text.truncate(size);
    return text;
}

// Entries follow each other without a gap, each local header right after the previous entry's
// data, and the central directory right after the last.
void checkContiguous(const QString& path) {
    // Reads the whole archive into memory, which suits the small and middling ones it is given;
    // the 4 GiB test looks at chosen bytes of its file instead.
    const QByteArray archive = readBytes(path);
    QList<ZipFileEntry> entries = readZipEntries(archive);
    // The check walks the file from front to back, so the entries are put in the order of their
    // headers rather than that of the central directory.
    std::sort(entries.begin(), entries.end(), [](const ZipFileEntry& a, const ZipFileEntry& b) {
        return a.localHeaderOffset < b.localHeaderOffset;
    });
    // Where the next local header has to start. Starting from 0 also demands that nothing stands
    // before the first entry.
    quint64 next = 0;
    for (const ZipFileEntry& entry : entries) {
        // On a mismatch this returns from checkContiguous only, and the calling test must look at
        // currentTestFailed() to stop.
        QCOMPARE(entry.localHeaderOffset, next);
        const qsizetype at = static_cast<qsizetype>(entry.localHeaderOffset);
        // The local header is 30 fixed bytes, the name, the extra field and then the data. Both
        // lengths are read from the local header, since the central record may carry an extra
        // field of another length. An empty unencrypted entry "e" gives 30 + 1 + 0 + 0 = 31. A
        // record of sizes after the data would show up here as a gap.
        next = entry.localHeaderOffset + 30 + u16(archive, at + 26) + u16(archive, at + 28) +
               entry.compressedSize;
    }
    const qsizetype end = archive.lastIndexOf(QByteArray("PK\x05\x06", 4));
    // The directory's offset stands 16 bytes into the end record.
    const quint32 directory = u32(archive, end + 16);
    // 0xFFFFFFFF means the real offset is in the ZIP64 records. Then the first central signature
    // at or after `next` is looked up instead, and it must stand exactly at `next`.
    QCOMPARE(
        directory == 0xFFFFFFFFu ? archive.indexOf(QByteArray("PK\x01\x02", 4), qsizetype(next)) : directory,
        next);
}

// The standard tools test the archive and unpack it to the tree it was made from.
void checkWithTheirTools(const QString& zip, const QMap<QString, QByteArray>& expected,
                         const QString& password, const QString& scratch) {
    // The layout comes first, since a gap is easier to understand from this check than from a
    // tool's complaint.
    checkContiguous(zip);
    if (QTest::currentTestFailed()) return;
    // For 7z the password is glued to the option. With no password a bare -p remains, which does
    // no harm on an archive without encrypted entries.
    const QString pw = QStringLiteral("-p") + password;
    // unzip takes part only without a password, because it cannot read AES entries; 7z and bsdtar
    // cover both cases.
    if (password.isEmpty()) {
        mustRun(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
        mustRun(QStringLiteral("7z"), {QStringLiteral("t"), zip});
        mustRun(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), zip});
    } else {
        mustRun(QStringLiteral("7z"), {QStringLiteral("t"), pw, zip});
        mustRun(QStringLiteral("bsdtar"),
                {QStringLiteral("-tf"), zip, QStringLiteral("--passphrase"), password});
    }
    const QString by7z = scratch + QStringLiteral("/7z");
    mustRun(QStringLiteral("7z"), {QStringLiteral("x"), pw, QStringLiteral("-o") + by7z, zip});
    // The hashes cover files alone, so this says nothing about empty folders or links.
    QCOMPARE(treeHashes(by7z), expected);
    const QString byBsdtar = scratch + QStringLiteral("/bsdtar");
    // bsdtar changes into the folder named by -C and needs it to exist, whereas 7z and unzip
    // create the folder they are given.
    QDir().mkpath(byBsdtar);
    QStringList arguments{QStringLiteral("-xf"), zip, QStringLiteral("-C"), byBsdtar};
    if (!password.isEmpty()) arguments += {QStringLiteral("--passphrase"), password};
    mustRun(QStringLiteral("bsdtar"), arguments);
    QCOMPARE(treeHashes(byBsdtar), expected);
    if (password.isEmpty()) {
        const QString byUnzip = scratch + QStringLiteral("/unzip");
        mustRun(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), byUnzip});
        QCOMPARE(treeHashes(byUnzip), expected);
    }
}
}  // namespace

// Qt Test calls the private slots in the order they are declared, on one object. The temporary
// folder is a member, so it lasts through all the tests and goes when the object does; a test must
// therefore pick a folder name that no other test uses, or it will find files it did not write.
class ArchiveTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Creates the folder with its parents and returns its path. A folder that exists already is
    // kept with its contents, so asking twice for one name gives the same place.
    QString dir(const QString& name) {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // A small tree with the sizes that matter: empty, below and above one piece, compressible and not.
    QString makeTree(const QString& root) {
        // The parent folders are not made first, so writeFile is relied on to create them.
        writeFile(root + QStringLiteral("/Photos/empty.txt"), {});
        // 13 bytes repeated 20,000 times make 260,000 bytes, well past 64 KiB and highly
        // compressible.
        writeFile(root + QStringLiteral("/Photos/notes.txt"), QByteArray("line of text\n").repeated(20000));
        // 70,000 bytes is a little over 64 KiB, so noise also crosses that boundary.
        QByteArray random(70000, Qt::Uninitialized);
        for (auto& c : random) c = static_cast<char>(std::rand());
        writeFile(root + QStringLiteral("/Photos/sub/noise.bin"), random);
        // A dot file, there to show that hidden files are archived and unpacked; treeHashes lists
        // it because its filter asks for hidden files.
        writeFile(root + QStringLiteral("/Photos/.hidden"), "secret\n");
        // Returns the tree itself rather than the root, so callers hash the root to get keys that
        // start with "Photos/", as the entry names do.
        return root + QStringLiteral("/Photos");
    }

private Q_SLOTS:
    void byteReaderBounds() {
        // The length is given explicitly, as for the other binary literals here, so that a zero
        // byte would not cut the array short.
        ByteReader reader(QByteArray("\x01\x02\x03\x04\x05", 5));
        reader.offset = 4;
        QCOMPARE(reader.readUInt8(), quint8(5));
        // Reading at the end throws and leaves the offset at 5, so a failed one-byte read moves
        // nothing.
        QVERIFY_THROWS_EXCEPTION(ByteReader::OutOfBounds, reader.readUInt8());
        QCOMPARE(reader.offset, 5);
        // Zero bytes may be read even at the very end, while a negative count is refused instead
        // of moving backwards.
        QCOMPARE(reader.readBytes(0), QByteArray());
        QVERIFY_THROWS_EXCEPTION(ByteReader::OutOfBounds, reader.readBytes(-1));

        ByteReader shortRead(QByteArray(5, 'x'));
        QVERIFY_THROWS_EXCEPTION(ByteReader::OutOfBounds, shortRead.readUInt64LE());
        // The failed eight-byte read has used up the five bytes there were. A caller that catches
        // the exception cannot carry on from the old offset unless it saved it.
        QCOMPARE(shortRead.offset, 5);
    }

    void littleEndianAppends() {
        // The four values go into one array, so the check also shows that each call appends and
        // writes its full width: the value 1 takes four bytes in one call and eight in the next.
        QByteArray data;
        appendUInt16LE(data, 0x1234);
        appendUInt32LE(data, 1);
        appendUInt64LE(data, 1);
        appendUInt64LE(data, 0x0102030405060708ULL);
        QCOMPARE(data.toHex(), QByteArray("3412"
                                          "01000000"
                                          "0100000000000000"
                                          "0807060504030201"));
    }

    void crcAndDeflate() {
        // 0xCBF43926 is the well-known check value of this CRC for the text "123456789".
        QCOMPARE(crc32Of("123456789"), 0xCBF43926u);
        QCOMPARE(crc32Of({}), 0u);
        // crc32Update works on the bare register: the caller starts it with all ones and inverts
        // it at the end, which crc32Of does by itself. Forgetting either step gives a wrong sum,
        // and splitting the input as 1234 and 56789 must not change it.
        quint32 crc = 0xFFFFFFFFu;
        crc32Update(QByteArray("1234"), crc);
        crc32Update(QByteArray("56789"), crc);
        QCOMPARE(crc ^ 0xFFFFFFFFu, 0xCBF43926u);

        // 8 bytes times 5,000, or 40,000 bytes of plain repetition.
        const QByteArray content = QByteArray("abcdefgh").repeated(5000);
        const auto deflated =
            rawDeflate(content, DeflateDirection::compress, std::numeric_limits<qint64>::max());
        QVERIFY(deflated && deflated->output.size() < content.size());
        // The limit is inclusive: exactly 40,000 bytes pass, and a limit of 39,999 yields no
        // result at all rather than a cut-off one.
        QCOMPARE(rawDeflate(deflated->output, DeflateDirection::inflate, content.size())->output, content);
        QVERIFY(!rawDeflate(deflated->output, DeflateDirection::inflate, content.size() - 1));
        const auto trailing =
            rawDeflate(deflated->output + QByteArray(8, 'T'), DeflateDirection::inflate, content.size());
        QVERIFY(trailing);
        // With eight foreign bytes behind the stream, `consumed` tells where the stream really
        // ended. A caller can use it to find or refuse data that follows.
        QCOMPARE(trailing->consumed, deflated->output.size());
        // A stream that breaks off before its final block is complete counts as a failure, even
        // though most of the content could be recovered.
        QVERIFY(!rawDeflate(deflated->output.chopped(3), DeflateDirection::inflate, content.size()));
        QByteArray damaged = deflated->output;
        // In 0xFF the bits that give the first block's type are 11, a type that deflate does not
        // define, so inflating fails at once.
        damaged[0] = static_cast<char>(0xFF);
        QVERIFY(!rawDeflate(damaged, DeflateDirection::inflate, content.size()));
    }

    void aesPayloads() {
        const QByteArray empty = zipAESEncrypt({}, QStringLiteral("pw"));
        // The overhead is fixed: 16 bytes of salt, 2 of password check and 10 of authentication
        // code, 28 in all. The checks below find the salt at 0 and the ciphertext at 18.
        QCOMPARE(empty.size(), 28);
        QCOMPARE(zipAESDecrypt(empty, QStringLiteral("pw")), std::optional<QByteArray>(QByteArray()));
        // One byte less than the overhead cannot be a payload, so nothing is returned and no read
        // goes past the end.
        QVERIFY(!zipAESDecrypt(empty.left(27), QStringLiteral("pw")));

        // One byte over 64 KiB, so the length is a multiple neither of the cipher's block nor of
        // any larger power of two.
        QByteArray plain(65537, Qt::Uninitialized);
        for (int i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
        const QByteArray sealed = zipAESEncrypt(plain, QStringLiteral("pässword"));
        QCOMPARE(sealed.size(), plain.size() + 28);
        // Each call makes its own salt, so the same text under the same password seals to
        // different bytes. Tests must compare what comes out of decryption, never two sealed
        // payloads.
        QVERIFY(sealed != zipAESEncrypt(plain, QStringLiteral("pässword")));
        QCOMPARE(*zipAESDecrypt(sealed, QStringLiteral("pässword")), plain);
        // Differs from the right password in one accented letter, so the letter must not be lost
        // on the way to bytes.
        QVERIFY(!zipAESDecrypt(sealed, QStringLiteral("password")));
        for (qsizetype at : {qsizetype(20), sealed.size() - 1}) {  // ciphertext, then the code
            QByteArray flipped = sealed;
            flipped[at] = static_cast<char>(flipped[at] ^ 1);
            QVERIFY(!zipAESDecrypt(flipped, QStringLiteral("pässword")));
        }
        // The key stream runs on through calls of any length, as one call would give it.
        const QByteArray salt = sealed.left(16);
        ZipAESCipher whole(QStringLiteral("pässword"), salt), pieces(QStringLiteral("pässword"), salt);
        QByteArray once = plain, inPieces = plain;
        whole.transform(once.data(), once.size());
        // The steps run 1, 4, 13, 40, 121, 364, 72 and on, so calls begin and end in the middle of
        // cipher blocks. `at` moves by the old step before the new one is computed, and the min
        // trims the last call to what is left.
        for (qsizetype at = 0, step = 1; at < inPieces.size(); at += step, step = step * 3 % 1021 + 1)
            pieces.transform(inPieces.data() + at, std::min(step, inPieces.size() - at));
        QCOMPARE(inPieces, once);
        // Ties the bare cipher to the payload format: its output equals the bytes after the salt
        // and the 2-byte check, with the 10-byte code left out.
        QCOMPARE(once, sealed.mid(18, plain.size()));

        // The password ends at its first NUL.
        const QByteArray withNul =
            zipAESEncrypt("x", QStringLiteral("abc") + QChar(0) + QStringLiteral("def"));
        QCOMPARE(*zipAESDecrypt(withNul, QStringLiteral("abc")), QByteArray("x"));
    }

    // The key derivation against an independent one, with and without the processor's SHA
    // instructions, for passwords below, at and past the 64 bytes where HMAC hashes its key first.
    void aesKeyDerivation() {
        // Password length, then key material length: AES-256's 66 bytes, AES-128's 34, and more
        // than four SHA-1 outputs.
        for (const auto& [length, material] : {std::pair{0, 66}, {4, 34}, {64, 66}, {65, 100}, {200, 66}}) {
            // The password is plain ASCII of the wanted length; for length 0 it is empty, which
            // the derivation must accept as well.
            const QByteArray password = prose(length);
            // Seeding with the length gives each case its own salt that stays the same from run to
            // run.
            const QByteArray salt = noise(16, static_cast<quint32>(length));
            // Both byte strings travel as hex, since raw salt bytes could not be passed as program
            // arguments unharmed. The script writes its result without a line break, so it
            // compares directly.
            const QByteArray theirs =
                python(QStringLiteral("import hashlib, sys; sys.stdout.write(hashlib.pbkdf2_hmac('sha1', "
                                      "bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2]), 1000, "
                                      "int(sys.argv[3])).hex())"),
                       {QString::fromLatin1(password.toHex()), QString::fromLatin1(salt.toHex()),
                        QString::number(material)});
            QCOMPARE(zipAESKeyMaterial(password, salt, material).toHex(), theirs);
            // The last argument switches between the two ways of computing SHA-1; both must match
            // Python's result.
            QCOMPARE(zipAESKeyMaterial(password, salt, material, true).toHex(), theirs);
        }
    }

    // Archives made on several threads, checked by the standard tools and listed in the order the
    // files were gathered: what does not shrink is stored, also when only its first 64 KiB do not;
    // a large entry is deflated in pieces joined into one stream; with a password, AES.
    void createdArchivesOpenInTheirTools_data() {
        // Columns are fetched by these names in the slot below, so the spelling has to match
        // there.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("password");
        for (const char* shape : {"random bytes", "mixed tree", "many small files"}) {
            QTest::newRow(shape) << QString::fromLatin1(shape) << QString();
            // The same shape with a password. The accented letter and the space check that the
            // password reaches each tool as one argument in the same encoding.
            QTest::newRow(QByteArray(QByteArray(shape) + ", AES").constData())
                << QString::fromLatin1(shape) << QStringLiteral("pässword 1");
        }
    }
    void createdArchivesOpenInTheirTools() {
        QFETCH(QString, shape);
        QFETCH(QString, password);
        // The row's tag is part of the path, since the rows run on one object and would otherwise
        // write into each other's trees.
        const QString base = dir(QStringLiteral("created/") + QLatin1String(QTest::currentDataTag()));
        const QString tree = base + QStringLiteral("/src/tree");
        // Holds just the files written through `add`; folders and the many small files are not in
        // it and have their method left unchecked.
        QMap<QString, quint16> methods;  // entry name -> the method it must have
        // Writes a file and records the method its entry must carry: 0 for stored, 8 for deflated.
        const auto add = [&](const QString& name, const QByteArray& content, quint16 method) {
            writeFile(tree + u'/' + name, content);
            methods.insert(QStringLiteral("tree/") + name, method);
        };
        if (shape == QLatin1String("random bytes")) {
            // 1.5 MiB and 5 bytes, so the length is no round number of pieces.
            add(QStringLiteral("pieces.bin"), noise((3 << 19) + 5, 1), 0);
            add(QStringLiteral("whole.bin"), noise(300000, 2), 0);
            add(QStringLiteral("small.bin"), noise(5000, 3), 0);
        } else if (shape == QLatin1String("mixed tree")) {
            // 3 MiB of text that must come out as one deflated entry although it is compressed in
            // pieces.
            add(QStringLiteral("text/pieces.txt"), prose(3 << 20), 8);
            add(QStringLiteral("text/whole.txt"), prose(200000), 8);
            add(QStringLiteral("empty.txt"), {}, 0);
            add(QStringLiteral("sub/deeper/noise.bin"), noise(700000, 4), 0);
            // The first 65,536 bytes are noise and the remaining 1 MiB would shrink well, yet the
            // entry is stored: the start of the file decides.
            add(QStringLiteral("noise then text.bin"), noise(65536, 5) + prose(1 << 20), 0);
            // The same mix at a smaller total size, which must lead to the same decision.
            add(QStringLiteral("noise then some text.bin"), noise(65536, 6) + prose(200000), 0);
            // treeHashes cannot see this folder; the comparison of listed and gathered names at
            // the end does.
            QDir().mkpath(tree + QStringLiteral("/empty folder"));
        } else {
            // 1,500 files spread over seven folders. Appending the number makes each file's
            // content its own, so two entries whose data were swapped would change the hashes.
            for (int i = 0; i < 1500; ++i) {
                writeFile(tree + QStringLiteral("/f%1/n%2.txt").arg(i % 7).arg(i),
                          prose(i % 300) + QByteArray::number(i));
            }
        }
        // Hashed at the parent of the tree, so the keys start with "tree/" as the entry names do.
        const auto expected = treeHashes(base + QStringLiteral("/src"));

        OperationContext context(1, dir(QStringLiteral("created/") + QLatin1String(QTest::currentDataTag()) +
                                        QStringLiteral("/made")));
        OperationResult made;
        if (password.isEmpty()) {
            // Plain creation has no options, hence the null config; encryption needs one for its
            // password.
            made = runOnInputs<ZipCreateOperation>({inputFor(tree)}, nullptr, context);
        } else {
            EncryptArchiveConfig config;
            config.setPassword(password);
            made = runOnInputs<EncryptArchiveOperation>({inputFor(tree)}, &config, context);
        }
        QVERIFY(made.failures.isEmpty());
        const QString zip = made.outputs.value(0).path();
        checkWithTheirTools(zip, expected, password, base + QStringLiteral("/theirs"));
        // checkWithTheirTools may have returned early on a failure, and going on would bury the
        // first message under later ones.
        if (QTest::currentTestFailed()) return;
        QCOMPARE(treeHashes(
                     extractWithOurs(zip, password,
                                     dir(QStringLiteral("created/") + QLatin1String(QTest::currentDataTag()) +
                                         QStringLiteral("/ours")))),
                 expected);

        // The same walk that the operation does, repeated here to learn the order in which files
        // were gathered.
        QStringList gathered;
        const QList<ArchiveSource> sources = archiveSources({inputFor(tree)});
        for (const ArchiveInputEntry& entry : gatherArchiveEntries(sources.first()).entries)
            gathered.append(entry.name);
        QStringList listed;
        for (const ZipFileEntry& entry : readZipEntries(ZipFileSource(zip))) {
            listed.append(entry.name);
            // Folder entries have no data and stay unencrypted even in an archive made with a
            // password.
            QCOMPARE(entry.isEncrypted, !password.isEmpty() && !entry.isDirectory);
            if (!methods.contains(entry.name)) continue;
            // An encrypted entry's header names method 99, and the method of the data inside is in
            // realMethod, so which of the two to compare depends on the entry.
            QVERIFY2((entry.isEncrypted ? entry.realMethod : entry.method) == methods.value(entry.name),
                     qPrintable(entry.name));
        }
        // Worker threads finish in any order, but the entries must stand in the order of the walk.
        QCOMPARE(listed, gathered);
    }

    // The writer's own list of entries: files whose size changed since they were listed go one by
    // one, an entry in memory larger than a piece goes in pieces, and a full disk is a failure,
    // never a cut-off archive that claims success.
    void writerPipelineEdges() {
        const QString folder = dir(QStringLiteral("pipeline"));
        const QByteArray grew = prose(2 << 20);
        // 1,000 bytes against a hint of 5 MiB further down: the writer must trust what it reads
        // and not the hint.
        const QByteArray shrank = prose(1000);
        writeFile(folder + QStringLiteral("/grew.txt"), grew);
        writeFile(folder + QStringLiteral("/shrank.txt"), shrank);
        std::vector<ZipWriter::Item> items(3);
        items[0].path = folder + QStringLiteral("/grew.txt");
        // The hint says 10 bytes and the file holds 2 MiB, as if it had grown after being listed.
        items[0].sizeHint = 10;
        items[1].path = folder + QStringLiteral("/shrank.txt");
        items[1].sizeHint = 5 << 20;
        // This item has data and no path, so its content comes from memory; 3 MiB is more than one
        // piece.
        items[2].data = prose(3 << 20);
        for (ZipWriter::Item& item : items) {
            item.modified = QDateTime::currentDateTime();
            item.unixMode = 0100644;
        }
        ZipWriter::Callbacks callbacks;
        // Names are asked for by index, and the entry numbers below rely on e0, e1 and e2
        // following the items.
        callbacks.name = [](size_t index) -> std::optional<QString> {
            return QStringLiteral("e") + QString::number(index);
        };
        QList<size_t> added;
        // Called with a null error when the entry is in the archive, and with the error when the
        // source could not be read. The two tests of addAll use the order of these calls as well
        // as their content.
        callbacks.done = [&](size_t index, const ZipSourceReadError* error) {
            if (!error) added.append(index);
        };
        const QString path = folder + QStringLiteral("/p.zip");
        {
            // The writer lives in its own block, so it is finished and destroyed before the file
            // is read back.
            ZipWriter writer(path);
            writer.addAll(items, callbacks, 3);
            writer.finish();
        }
        QCOMPARE(added, (QList<size_t>{0, 1, 2}));
        checkContiguous(path);
        if (QTest::currentTestFailed()) return;
        mustRun(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        mustRun(QStringLiteral("7z"), {QStringLiteral("t"), path});
        const ZipFileSource source(path);
        const QList<ZipFileEntry> entries = readZipEntries(source);
        QCOMPARE(entries.size(), 3);
        const QByteArray contents[] = {grew, shrank, items[2].data};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(entries[i].method, quint16(8));
            // The limit of 8 MiB is above the largest content here, so it cannot be what ends an
            // extraction.
            QCOMPARE(extractZipEntry(entries[i], {}, source, qint64(8) << 20), contents[i]);
        }

        added.clear();
        try {
            // Linux's /dev/full opens like a file and answers each write with "no space left on
            // device", which gives a full disk without filling one.
            ZipWriter full(QStringLiteral("/dev/full"));
            full.addAll({items[2], items[1]}, callbacks, 2);
            // Reached only if addAll returns normally. The failure has to surface from addAll
            // itself, before anyone calls finish().
            QFAIL("wrote to a full disk");
        } catch (const ZipError& error) {
            QCOMPARE(error.kind(), ZipError::Kind::ioFailed);
            QCOMPARE(error.message(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
        }
        // No entry may have been reported as added once its bytes could not be written.
        QVERIFY(added.isEmpty());
    }

    // Small entries are read and deflated in runs, one worker's task each: within a run, a file gone
    // since it was listed, one left out by its name and files that grew past what a run may hold
    // must each fare as they would alone, and the rest keep their order and content.
    void smallEntriesInRuns() {
        const QString folder = dir(QStringLiteral("runs"));
        // Enough files to fill several runs, with the odd ones placed well inside the list.
        constexpr int count = 300;
        // Between 0 and 899 bytes of text plus the file's number, so neighbours differ in length
        // and content.
        const auto content = [](int i) -> QByteArray { return prose(i * 7 % 900) + QByteArray::number(i); };
        const QSet<int> grown{100, 101, 102};
        std::vector<ZipWriter::Item> items(count);
        for (int i = 0; i < count; ++i) {
            items[i].path = folder + QStringLiteral("/f%1.txt").arg(i);
            const QByteArray bytes = content(i);
            // The hint is the size of the small content even for the three grown files, so the
            // writer first plans them as small entries.
            items[i].sizeHint = bytes.size();
            // Each alone fits one piece, but three of them are more than a run holds.
            writeFile(items[i].path,
                      grown.contains(i) ? QByteArray(prose(300000) + QByteArray::number(i)) : bytes);
            items[i].modified = QDateTime::currentDateTime();
            items[i].unixMode = 0100644;
        }
        // Removed after the list was made, so the writer first learns of it when it tries to open
        // the file.
        QVERIFY(QFile::remove(items[50].path));
        QList<int> added;
        QList<int> unreadable;
        ZipWriter::Callbacks callbacks;
        callbacks.name = [](size_t index) -> std::optional<QString> {
            // Returning no name leaves the item out. `done` is not called for it, so 150 must
            // appear neither in `added` nor in `unreadable`.
            if (index == 150) return std::nullopt;
            return QStringLiteral("e%1").arg(index);
        };
        // One callback feeds both lists, and the error pointer decides which.
        callbacks.done = [&](size_t index, const ZipSourceReadError* error) {
            (error ? unreadable : added).append(int(index));
        };
        const QString path = folder + QStringLiteral("/runs.zip");
        {
            ZipWriter writer(path);
            writer.addAll(items, callbacks, 4);
            writer.finish();
        }
        // The missing file is reported once and does not stop the rest of the run.
        QCOMPARE(unreadable, QList<int>{50});
        QList<int> expected;
        for (int i = 0; i < count; ++i)
            if (i != 50 && i != 150) expected.append(i);
        QCOMPARE(added, expected);
        checkContiguous(path);
        if (QTest::currentTestFailed()) return;
        mustRun(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        const ZipFileSource source(path);
        const QList<ZipFileEntry> entries = readZipEntries(source);
        QCOMPARE(entries.size(), expected.size());
        // Entry k belongs to file expected[k], not to file k: entry 50 is file 51, and entry 149
        // is file 151.
        for (qsizetype k = 0; k < entries.size(); ++k) {
            const int i = expected[k];
            QCOMPARE(entries[k].name, QStringLiteral("e%1").arg(i));
            // Compared with the file on disk, which for 100 to 102 is the grown content and not
            // what the hint promised.
            QCOMPARE(extractZipEntry(entries[k], {}, source, qint64(1) << 20), readBytes(items[i].path));
        }
    }

    // On one processor, create and extract still finish: their helper threads are their own, not
    // a shared pool's, whose one thread is busy running the operation.
    void oneProcessor() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        QVERIFY(::sched_getaffinity(0, sizeof allowed, &allowed) == 0);
        // The first processor this process may use. In a container or under a restricted affinity
        // that need not be 0, and taskset would refuse a processor outside the set.
        int cpu = 0;
        while (!CPU_ISSET(cpu, &allowed)) ++cpu;
        const QString folder = dir(QStringLiteral("one processor"));
        writeFile(folder + QStringLiteral("/t/a.txt"), prose(100000));
        writeFile(folder + QStringLiteral("/t/b.bin"), noise(2 << 20, 9));
        // taskset starts the program with its affinity already narrowed, so the program sees one
        // processor from its first moment. Setting it on the test itself would slow everything
        // after it.
        const auto onOne = [&](const QString& operation, const QString& path) {
            return runTool(QStringLiteral("taskset"),
                           {QStringLiteral("-c"), QString::number(cpu), zintuBinary(), QStringLiteral("run"),
                            operation, path},
                           {}, 60000);
        };
        const ToolRun made = onOne(QStringLiteral("archive.zip-create"), folder + QStringLiteral("/t"));
        QCOMPARE(made.exitCode, 0);
        const ToolRun extracted = onOne(QStringLiteral("archive.zip-extract"), firstLine(made.out));
        QCOMPARE(extracted.exitCode, 0);
        // The archive keeps the folder's own name, so the files are in "t" below the extraction
        // folder.
        QCOMPARE(treeHashes(firstLine(extracted.out) + QStringLiteral("/t")),
                 treeHashes(folder + QStringLiteral("/t")));
    }

    void nestedWorkStaysWithinTheBudget() {
        // Sixteen archives of 400 entries at once, each extracting its entries in parallel: the
        // entries go to the threads the runner has for the files, so the process never holds many
        // more threads than the processors, whatever the number of archives.
        const QString folder = dir(QStringLiteral("budget"));
        // Sizes from 8,000 to 12,389 bytes, small enough that the work lies in the number of
        // entries.
        for (int i = 0; i < 400; ++i)
            writeFile(folder + QStringLiteral("/t/f%1.txt").arg(i), prose(8000 + 11 * i));
        const ToolRun made = runTool(
            zintuBinary(),
            {QStringLiteral("run"), QStringLiteral("archive.zip-create"), folder + QStringLiteral("/t")});
        QCOMPARE(made.exitCode, 0);
        QStringList archives;
        for (int a = 0; a < 16; ++a) {
            archives.append(folder + QStringLiteral("/a%1.zip").arg(a));
            // Copies of one archive, so it is created once and the sixteen inputs are alike.
            QVERIFY(QFile::copy(firstLine(made.out), archives.last()));
        }
        QProcess run;
        // Started directly rather than through runTool, because the thread count has to be read
        // while the program is running.
        run.start(zintuBinary(),
                  QStringList{QStringLiteral("run"), QStringLiteral("archive.zip-extract")} + archives);
        QVERIFY(run.waitForStarted());
        const QString status = QStringLiteral("/proc/%1/status").arg(run.processId());
        int peak = 0;
        // waitForFinished(2) gives up after two milliseconds and returns false, so the loop body
        // runs as a sampler until the process ends. `peak` is the highest count among the samples.
        while (!run.waitForFinished(2)) {
            QFile file(status);
            // The status file vanishes with the process, which can happen between the wait and the
            // open; the next wait then ends the loop.
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = file.readAll();
            // The line reads "Threads:", a tab and the number. The label is 8 characters, so the
            // text from at + 8 to the line break is cut out, trimmed and converted.
            const qsizetype at = text.indexOf("Threads:");
            if (at >= 0)
                peak = std::max(peak, text.mid(at + 8, text.indexOf('\n', at) - at - 8).trimmed().toInt());
        }
        QCOMPARE(run.exitCode(), 0);
        // One line of output for each archive shows that all sixteen were extracted.
        QCOMPARE(QString::fromUtf8(run.readAllStandardOutput()).count(u'\n'), 16);
        // The program's own threads beside the runner's: the main one, the run's, the system's few.
        QVERIFY2(peak <= QThread::idealThreadCount() + 8, qPrintable(QStringLiteral("%1 threads").arg(peak)));
    }

    void writerByteLayouts() {
        const QString folder = dir(QStringLiteral("layouts"));
        {
            ZipWriter writer(folder + QStringLiteral("/empty.zip"));
            writer.finish();
        }
        // An archive without entries is the end record alone: a 4-byte signature and 18 zero
        // bytes, 22 in total.
        QCOMPARE(readBytes(folder + QStringLiteral("/empty.zip")),
                 QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        QVERIFY(readZipEntries(readBytes(folder + QStringLiteral("/empty.zip"))).isEmpty());

        // The odd second matters, because DOS times count in steps of two seconds.
        const QDateTime when(QDate(2024, 5, 6), QTime(13, 45, 59));
        {
            ZipWriter writer(folder + QStringLiteral("/one.zip"));
            // Arguments are the name, the content, the password, the time and the mode; an empty
            // password means no encryption.
            writer.addEntry(QStringLiteral("e"), {}, {}, when, 0755);
            writer.finish();
        }
        const QByteArray one = readBytes(folder + QStringLiteral("/one.zip"));
        QCOMPARE(u16(one, 4), quint16(20));       // version needed
        QCOMPARE(u16(one, 6), quint16(0x0800));   // UTF-8 names
        QCOMPARE(u16(one, 8), quint16(0));        // stored
        // 13 << 11 | 45 << 5 | 29 is 28,093, or 0x6DBD. The 59 seconds are halved to 29, which
        // reads back as 58.
        QCOMPARE(u16(one, 10), quint16(0x6DBD));  // 13:45:58
        QCOMPARE(u32(one, 14), 0u);
        QCOMPARE(u32(one, 18), 0u);
        QCOMPARE(u32(one, 22), 0u);
        // The central directory follows the local header's 30 bytes and its 1-byte name, as the
        // entry has neither an extra field nor data.
        const qsizetype central = 31;
        QCOMPARE(u32(one, central), 0x02014b50u);
        // 3 for Unix in the high byte and version 20 in the low one, which tells readers to take
        // the upper attribute bits as a mode.
        QCOMPARE(u16(one, central + 4), quint16(0x0314));
        // 0755 is 0x1ED, moved up by sixteen bits. The mode goes in as the caller gave it, so no
        // file-type bits are added here.
        QCOMPARE(u32(one, central + 38), 0x01ED0000u);

        // A DOS date cannot go below 1980, so the year field becomes 0 while month 7 and day 9
        // stay: 7 << 5 | 9 is 233.
        QCOMPARE(encodeDOSDateTime(QDateTime(QDate(1975, 7, 9), QTime(0, 0))) >> 16, quint32((7 << 5) | 9));
        QCOMPARE(encodeDOSDateTime(when) & 0xFFFF, 0x6DBDu);

        {
            ZipWriter writer(folder + QStringLiteral("/aes.zip"));
            writer.addEntry(QStringLiteral("e"), {}, QStringLiteral("secret"), when, 0644);
            writer.addEntry(QStringLiteral("big"), QByteArray(5000, 'a'), QStringLiteral("secret"), when,
                            0644);
            // The same name a second time, now without a password. The writer takes the list as it
            // comes; keeping names apart is up to its caller, which uniqueEntryName serves.
            writer.addEntry(QStringLiteral("big"), QByteArray("same name"), {}, when, 0644);
            writer.finish();
        }
        const QByteArray aes = readBytes(folder + QStringLiteral("/aes.zip"));
        QCOMPARE(u16(aes, 4), quint16(51));
        // Bit 0 marks the entry as encrypted, added to 0x0800 for UTF-8 names.
        QCOMPARE(u16(aes, 6), quint16(0x0801));
        // Method 99 says AES; the real method moves into the extra field.
        QCOMPARE(u16(aes, 8), quint16(99));
        // The checksum stays 0 with AES, where the 10-byte authentication code does its work and a
        // CRC would tell something about the content.
        QCOMPARE(u32(aes, 14), 0u);
        // An empty entry still has the 28 bytes of AES overhead as its compressed size, while its
        // uncompressed size is 0.
        QCOMPARE(u32(aes, 18), 28u);
        QCOMPARE(u32(aes, 22), 0u);
        // The extra field follows the 1-byte name at 31: id 0x9901, length 7, version 2, the
        // letters "AE", strength 3 for AES-256 and the real method, here 0 for stored.
        QCOMPARE(aes.mid(31, 11), QByteArray("\x01\x99\x07\x00\x02\x00\x41\x45\x03\x00\x00", 11));
        const QList<ZipFileEntry> entries = readZipEntries(aes);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[1].realMethod, quint16(8));
        // 5,000 equal letters shrink to almost nothing before encryption. Encrypting first would
        // leave noise that no longer compresses.
        QVERIFY(entries[1].compressedSize < 100);
        QCOMPARE(extractZipEntry(entries[1], QStringLiteral("secret"), aes), QByteArray(5000, 'a'));
        QCOMPARE(extractZipEntry(entries[2], {}, aes), QByteArray("same name"));
    }

    // A streamed entry between ordinary ones reads back in every tool; one given up unfinished,
    // whether dropped or failing, leaves nothing; nothing else goes in while one is open.
    void streamedEntries() {
        const QString folder = dir(QStringLiteral("streamed"));
        const QString path = folder + QStringLiteral("/s.zip");
        const QDateTime when(QDate(2024, 5, 6), QTime(13, 45, 58));
        // 200,000 rows, 3,288,890 bytes in all, so the content passes 3 MiB and goes through more
        // than one round of compression.
        QByteArray made;
        for (int i = 0; i < 200000; ++i) made += "<row r=\"" + QByteArray::number(i) + "\"/>";
        {
            ZipWriter writer(path);
            writer.addEntry(QStringLiteral("first"), QByteArray("one"), {}, when, 0644);
            {
                // Written to and then left without finish(). Its destructor at the end of the
                // block must take the bytes back out of the archive, so the next entry starts
                // where this one did.
                ZipWriter::StreamedEntry dropped =
                    writer.beginStreamedEntry(QStringLiteral("gone"), when, 0644);
                dropped.write(made.left(3 << 20));
            }
            ZipWriter::StreamedEntry entry =
                writer.beginStreamedEntry(QStringLiteral("made.xml"), when, 0600, 4);
            // The writer has one output position, and a second entry would land in the middle of
            // the open one. The refusal must not harm the open entry, which is written in full
            // right after.
            QVERIFY_THROWS_EXCEPTION(ZipError, writer.addEntry(QStringLiteral("x"), {}, {}, when, 0644));
            QVERIFY_THROWS_EXCEPTION(ZipError, writer.finish());
            // 70,001 bytes a time gives 47 writes whose borders fall at odd places; mid() shortens
            // the last one.
            for (qsizetype at = 0; at < made.size(); at += 70001) entry.write(made.mid(at, 70001));
            // A null pointer is accepted with length 0, so callers need no special case for an
            // empty piece.
            entry.write(nullptr, 0);
            entry.finish();
            // After finish() the entry is closed and must not touch the archive any more.
            QVERIFY_THROWS_EXCEPTION(ZipError, entry.write("late", 4));
            // Finished without a single write: an empty entry is valid and differs from a dropped
            // one.
            writer.beginStreamedEntry(QStringLiteral("empty"), when, 0644).finish();
            writer.addEntry(QStringLiteral("last"), QByteArray("two"), {}, when, 0644);
            writer.finish();
        }
        const QByteArray archive = readBytes(path);
        const QList<ZipFileEntry> entries = readZipEntries(archive);
        // The four are first, made.xml, empty and last. The dropped "gone" must not be counted.
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[1].name, QStringLiteral("made.xml"));
        QCOMPARE(entries[1].method, quint16(8));
        // The size was unknown when the entry began, so the header had to be completed after the
        // data was written.
        QCOMPARE(entries[1].uncompressedSize, quint64(made.size()));
        QCOMPARE(extractZipEntry(entries[1], {}, archive), made);
        QCOMPARE(extractZipEntry(entries[2], {}, archive), QByteArray());
        QCOMPARE(extractZipEntry(entries[3], {}, archive), QByteArray("two"));
        mustRun(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        mustRun(QStringLiteral("7z"), {QStringLiteral("t"), path});
        // With -p unzip writes the entry's content to its output, which gives an independent
        // reading of the bytes.
        QCOMPARE(mustRun(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("made.xml")}),
                 made);

        // A full disk ends the entry with the writer's error and takes it back out.
        if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
            ZipWriter full(QStringLiteral("/dev/full"));
            ZipWriter::StreamedEntry entry = full.beginStreamedEntry(QStringLiteral("e"), when, 0644);
            // Writing is buffered, so the error may come from a later write or only from finish();
            // the block accepts either.
            QVERIFY_THROWS_EXCEPTION(ZipError, {
                for (int i = 0; i < 64; ++i) entry.write(made);
                entry.finish();
            });
            // An entry that has failed stays failed: finishing it again throws rather than
            // reporting success.
            QVERIFY_THROWS_EXCEPTION(ZipError, entry.finish());
        }
    }

    void readerEdgeCases() {
        const QString folder = dir(QStringLiteral("reader"));
        const QString path = folder + QStringLiteral("/a.zip");
        {
            ZipWriter writer(path);
            writer.addEntry(QStringLiteral("a.txt"), "alpha", {}, QDateTime::currentDateTime(), 0644);
            writer.addEntry(QStringLiteral("b.txt"), "beta", {}, QDateTime::currentDateTime(), 0644);
            writer.finish();
        }
        const QByteArray archive = readBytes(path);
        // Without a comment the end record is the last 22 bytes, and the offsets below count from
        // its start.
        const qsizetype end = archive.size() - 22;

        // A comment of the largest size is found, also with a stray byte after it; an end record
        // further back than that is not.
        QByteArray commented = archive;
        // The comment's length is the last field, at 20 and 21. Two bytes of 0xFF make it 65,535,
        // the most the field can hold.
        commented[end + 20] = static_cast<char>(0xFF);
        commented[end + 21] = static_cast<char>(0xFF);
        commented += QByteArray(65535, 'c');
        QCOMPARE(readZipEntries(commented).size(), 2);
        QCOMPARE(readZipEntries(commented + 'x').size(), 2);
        // Two stray bytes put the end record one byte beyond the stretch that is searched, so the
        // archive counts as having none.
        QVERIFY_THROWS_EXCEPTION(ZipError, readZipEntries(commented + QByteArray(2, 'x')));

        // A damaged central directory is an error, never a shorter listing.
        QByteArray claimsThree = archive;
        // Both counts, at 8 and 10, are raised to 3 while the directory holds two records.
        // Changing one alone would test a disagreement between the counts instead.
        claimsThree[end + 8] = claimsThree[end + 10] = 3;
        QVERIFY_THROWS_EXCEPTION(ZipError, readZipEntries(claimsThree));
        QByteArray pastEnd = archive;
        // One byte more than the archive's length, the smallest offset that lies clearly outside.
        const quint32 beyond = static_cast<quint32>(archive.size() + 1);
        // Overwrites the offset at 16 low byte first, shifting by 0, 8, 16 and 24 bits.
        for (int i = 0; i < 4; ++i) pastEnd[end + 16 + i] = static_cast<char>(beyond >> (8 * i));
        try {
            readZipEntries(pastEnd);
            QFAIL("no error");
        } catch (const ZipError& error) {
            QCOMPARE(error.message(), QStringLiteral("CD offset out of range"));
        }

        // A stored entry whose bytes changed fails its checksum.
        QByteArray altered = archive;
        // Works because so short a text is stored as it is, and because the entry's name "a.txt"
        // does not contain the word, so the first hit is the data.
        altered[altered.indexOf("alpha")] = 'A';
        const QList<ZipFileEntry> entries = readZipEntries(altered);
        try {
            extractZipEntry(entries[0], {}, altered);
            QFAIL("no error");
        } catch (const ZipError& error) {
            QCOMPARE(error.detail(), ZipError::Detail::crcMismatch);
        }

        // A short ZIP64 field fills the first marked field only.
        QByteArray extra("\x01\x00\x08\x00", 4);
        appendUInt64LE(extra, 5000000000ull);
        // 0xFFFFFFFF marks a size as held in the extra field. The offset is 0 and thus not marked,
        // so it must stay untouched.
        quint64 uncompressed = 0xFFFFFFFFu, compressed = 0xFFFFFFFFu, offset = 0;
        applyZip64Extra(extra, uncompressed, compressed, offset);
        QCOMPARE(uncompressed, 5000000000ull);
        QCOMPARE(compressed, 0xFFFFFFFFull);
        // With a plain uncompressed size of 7, the same eight bytes now belong to the compressed
        // size, the first field that is still marked.
        uncompressed = 7;
        applyZip64Extra(extra, uncompressed, compressed, offset);
        QCOMPARE(compressed, 5000000000ull);

        // Names: UTF-8 when flagged or valid, otherwise the PC code page.
        QCOMPARE(decodeZipName("fo\x80", false, 0), QStringLiteral("foÇ"));
        // The flag settles the encoding, so the bad byte turns into the replacement character and
        // no other encoding is tried.
        QCOMPARE(decodeZipName("fo\x80", true, 0), QStringLiteral("fo") + QChar(0xFFFD));
        QCOMPARE(decodeZipName("caf\xc3\xa9", false, 0), QStringLiteral("café"));
        // A Unix tool stores the file system's bytes: they come back as they were.
        QCOMPARE(nativeFromPath(decodeZipName("cr\xeape.txt", false, 3)), QByteArray("cr\xeape.txt"));
        QCOMPARE(decodeZipName("caf\xc3\xa9", false, 3), QStringLiteral("café"));
    }

    void pathRules() {
        const QString root = QStringLiteral("/x");
        QCOMPARE(safeExtractionURL(QStringLiteral("docs/a.txt"), root), QStringLiteral("/x/docs/a.txt"));
        // An absolute name, three ways of climbing out, and the empty name. "a/.." comes back to
        // the root itself, which is no place for a file, so it is refused too. An empty result is
        // the refusal.
        for (const char* bad : {"/etc/hosts", "../x", "a/../../x", "a/..", ""}) {
            QVERIFY2(safeExtractionURL(QString::fromUtf8(bad), root).isEmpty(), bad);
        }
        // Dots count as climbing only when they are the whole component, so "..b" is an ordinary
        // name.
        QCOMPARE(safeExtractionURL(QStringLiteral("a/..b/c"), root), QStringLiteral("/x/a/..b/c"));
        // Empty components fall away, whether from a doubled slash or from the slash at the end of
        // a folder's name.
        QCOMPARE(safeExtractionURL(QStringLiteral("a//b"), root), QStringLiteral("/x/a/b"));
        QCOMPARE(safeExtractionURL(QStringLiteral("dir/"), root), QStringLiteral("/x/dir"));

        QVERIFY(isSkippedEntryName(QStringLiteral("__MACOSX/._photo.jpg")));
        // The "._" prefix counts at any depth, on the last component.
        QVERIFY(isSkippedEntryName(QStringLiteral("photos/._IMG_1.jpg")));
        QVERIFY(isSkippedEntryName(QStringLiteral(".DS_Store")));
        // .DS_Store is skipped at the top level but kept inside a folder.
        QVERIFY(!isSkippedEntryName(QStringLiteral("photos/.DS_Store")));
        // Without the slash this is a file that happens to have the name, not something inside
        // that folder.
        QVERIFY(!isSkippedEntryName(QStringLiteral("__MACOSX")));

        // Carries the names given out so far from one call to the next, so the results depend on
        // the order of the calls.
        QSet<QString> used;
        QCOMPARE(uniqueEntryName(QStringLiteral("readme.txt"), used), QStringLiteral("readme.txt"));
        QCOMPARE(uniqueEntryName(QStringLiteral("readme.txt"), used), QStringLiteral("readme (1).txt"));
        QCOMPARE(uniqueEntryName(QStringLiteral("readme.txt"), used), QStringLiteral("readme (2).txt"));
        QCOMPARE(uniqueEntryName(QStringLiteral("d/.env"), used), QStringLiteral("d/.env"));
        // A leading dot starts the name and not an extension, so the counter goes at the end
        // instead of giving "d/ (1).env".
        QCOMPARE(uniqueEntryName(QStringLiteral("d/.env"), used), QStringLiteral("d/.env (1)"));

        const QString folder = dir(QStringLiteral("gather"));
        const QString tree = makeTree(folder);
        QDir().mkpath(tree + QStringLiteral("/e"));
        QVERIFY(QFile::link(QStringLiteral("notes.txt"), tree + QStringLiteral("/l")));
        // A link to a folder is gathered as a link: the expected list has "Photos/subLink" and
        // nothing below it.
        QVERIFY(QFile::link(QStringLiteral("sub"), tree + QStringLiteral("/subLink")));
        InputList inputs{inputFor(tree + QStringLiteral("/notes.txt")), inputFor(tree),
                         inputFor(tree + QStringLiteral("/sub/noise.bin"))};
        // A file the intake found in a folder stands for that folder, which counts once.
        inputs[2].droppedFolder = tree;
        const QList<ArchiveSource> sources = archiveSources(inputs);
        // notes.txt is one source. The folder and the file that was dropped with it are the other,
        // although the file stands in the list as an input of its own.
        QCOMPARE(sources.size(), 2);
        QVERIFY(sources[1].isFolder);
        QCOMPARE(sources[1].path, tree);
        QCOMPARE(sourceAsInput(sources[1]).path(), tree);
        QStringList names;
        for (const auto& entry : gatherArchiveEntries(sources[1]).entries) names.append(entry.name);
        // Sorted by name. The empty folder "e/" has an entry with a slash, while "sub" has none
        // because its file implies it.
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Photos/.hidden"), QStringLiteral("Photos/e/"),
                              QStringLiteral("Photos/empty.txt"), QStringLiteral("Photos/l"),
                              QStringLiteral("Photos/notes.txt"), QStringLiteral("Photos/sub/noise.bin"),
                              QStringLiteral("Photos/subLink")}));
        // A file given by itself is named without its folder, unlike the same file reached through
        // Photos.
        QCOMPARE(gatherArchiveEntries(sources[0]).entries.value(0).name, QStringLiteral("notes.txt"));
    }

    // The walk takes a file's status from its input only while the folder still lists that file:
    // the entries are the ones lstat gives, and a name that took a link or another file since
    // intake is looked at anew.
    void gatherAfterIntake() {
        // The tree is one level below the test's folder, so the entry names start with "t/".
        const QString tree = dir(QStringLiteral("intake")) + QStringLiteral("/t");
        for (const char* name : {"same.txt", "linked.txt", "replaced.txt", "sub/deep.txt"})
            writeFile(tree + u'/' + QLatin1String(name), "intake saw this");
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/empty")));
        writeFile(tree + QStringLiteral("/.hidden"), "left out by intake");
        const InputList taken = makeInputFiles({QUrl::fromLocalFile(tree)});
        // Four of the six things on disk: the hidden file and the empty folder are not inputs, yet
        // the walk must still find them.
        QCOMPARE(taken.size(), 4);
        const auto gathered = [](const InputList& inputs) {
            return gatherArchiveEntries(archiveSources(inputs).value(0)).entries;
        };
        InputList unknown = taken;
        // Clearing the status forces the walk to ask the file system about each file, which makes
        // this list the yardstick for the other.
        for (InputFile& input : unknown) input.status = {};
        QCOMPARE(gathered(taken), gathered(unknown));

        QVERIFY(QFile::remove(tree + QStringLiteral("/linked.txt")));
        QVERIFY(QFile::link(QStringLiteral("same.txt"), tree + QStringLiteral("/linked.txt")));
        // Written under another name and moved into place, so the path ends up holding a different
        // file and not the old one with new content.
        writeFile(tree + QStringLiteral("/replaced.new"), "another file, made after intake");
        QCOMPARE(::chmod(QFile::encodeName(tree + QStringLiteral("/replaced.new")).constData(), 0600), 0);
        QCOMPARE(::rename(QFile::encodeName(tree + QStringLiteral("/replaced.new")).constData(),
                          QFile::encodeName(tree + QStringLiteral("/replaced.txt")).constData()),
                 0);
        const QList<ArchiveInputEntry> after = gathered(taken);
        // `taken` still carries the status from intake, and the result must be the same as without
        // it.
        QCOMPARE(after, gathered(unknown));
        const auto entry = [&](const QString& name) {
            for (const ArchiveInputEntry& item : after)
                if (item.name == QStringLiteral("t/") + name) return item;
            // An unknown name gives a default entry, whose fields then fail the comparisons below.
            return ArchiveInputEntry{};
        };
        QCOMPARE(entry(QStringLiteral("linked.txt")).kind, ArchiveInputEntry::Kind::link);
        QCOMPARE(entry(QStringLiteral("linked.txt")).linkTarget, QByteArray("same.txt"));
        // The length of the new text; the old one had 15 bytes, so a stale status would show here.
        QCOMPARE(entry(QStringLiteral("replaced.txt")).size, qint64(31));
        // The new file's mode of 0600 with the regular-file bits, as lstat reports it.
        QCOMPARE(entry(QStringLiteral("replaced.txt")).mode, quint16(S_IFREG | 0600));
        QCOMPARE(entry(QStringLiteral(".hidden")).size, qint64(18));
        QCOMPARE(entry(QStringLiteral("empty/")).kind, ArchiveInputEntry::Kind::folder);
    }

    // Ours, checked by the standard tools, plain and AES.
    void oursOpensInTheirTools() {
        const QString folder = dir(QStringLiteral("ours"));
        const QString tree = makeTree(folder + QStringLiteral("/src"));
        // Hashed before anything is archived, so an archive written beside Photos cannot get into
        // the expected map.
        const auto expected = treeHashes(folder + QStringLiteral("/src"));
        OperationContext context(1);
        const OperationResult made = runOnInputs<ZipCreateOperation>({inputFor(tree)}, nullptr, context);
        const QString zip = made.outputs.value(0).path();
        QCOMPARE(QFileInfo(zip).fileName(), QStringLiteral("Photos (archive).zip"));
        // Counts files and not the folders that hold them: empty.txt, notes.txt, noise.bin and
        // .hidden.
        QCOMPARE(*made.summary, QStringLiteral("Created Photos (archive).zip (4 files)"));
        mustRun(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
        mustRun(QStringLiteral("7z"), {QStringLiteral("t"), zip});
        mustRun(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), zip});
        mustRun(QStringLiteral("python3"),
                {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-t"), zip});
        const QString byUnzip = dir(QStringLiteral("ours/unzip"));
        mustRun(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), byUnzip});
        QCOMPARE(treeHashes(byUnzip), expected);
        const QString byPython = dir(QStringLiteral("ours/python"));
        mustRun(QStringLiteral("python3"),
                {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-e"), zip, byPython});
        QCOMPARE(treeHashes(byPython), expected);
        EncryptArchiveConfig config;
        // The space shows that the password stays in one argument; these tools are started without
        // a shell.
        config.setPassword(QStringLiteral("correct horse"));
        OperationContext encryptContext(1, dir(QStringLiteral("ours/aes")));
        const OperationResult sealed =
            runOnInputs<EncryptArchiveOperation>({inputFor(tree)}, &config, encryptContext);
        const QString aes = sealed.outputs.value(0).path();
        QCOMPARE(*sealed.summary, QStringLiteral("Encrypted Photos (encrypted).zip (4 files, AES-256)"));
        mustRun(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-pcorrect horse"), aes});
        // The wrong password must fail in 7z too. Otherwise the successful test above could not
        // show that the content is really encrypted.
        QVERIFY(
            runTool(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-pwrong"), aes}).exitCode !=
            0);
        const QString by7z = dir(QStringLiteral("ours/7z"));
        mustRun(QStringLiteral("7z"),
                {QStringLiteral("x"), QStringLiteral("-pcorrect horse"), QStringLiteral("-o") + by7z, aes});
        QCOMPARE(treeHashes(by7z), expected);
        const QString byBsdtar = dir(QStringLiteral("ours/bsdtar"));
        mustRun(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), aes, QStringLiteral("--passphrase"),
                                           QStringLiteral("correct horse"), QStringLiteral("-C"), byBsdtar});
        QCOMPARE(treeHashes(byBsdtar), expected);
        QCOMPARE(treeHashes(extractWithOurs(aes, QStringLiteral("correct horse"))), expected);
    }

    // Theirs, read by ours.
    void theirsOpenInOurs() {
        const QString folder = dir(QStringLiteral("theirs"));
        // The makers run with this as their working folder, so the entry names start with
        // "Photos/" and not with a full path.
        const QString src = folder + QStringLiteral("/src");
        makeTree(src);
        const auto expected = treeHashes(src);
        const QString out = dir(QStringLiteral("theirs/out"));
        const QString pw = QStringLiteral("-ps3cret");
        struct Maker {
            const char* name;
            QStringList command;
        };
        // Each command writes one archive of the same tree. The piped zip cannot seek back in its
        // output, so it puts sizes after the data instead of in the local header, and a reader has
        // to take them from the central directory. The three 7z variants differ in AES key length.
        const QList<Maker> makers{
            {"zip",
             {QStringLiteral("zip"), QStringLiteral("-qr"), folder + QStringLiteral("/zip.zip"),
              QStringLiteral("Photos")}},
            {"zip-stream",
             {QStringLiteral("sh"), QStringLiteral("-c"),
              QStringLiteral("find Photos -type f | zip -q -@ - | cat > ../stream.zip")}},
            {"7z-aes",
             {QStringLiteral("7z"), QStringLiteral("a"), QStringLiteral("-tzip"),
              QStringLiteral("-mem=AES256"), pw, folder + QStringLiteral("/7z-aes.zip"),
              QStringLiteral("Photos")}},
            {"7z-aes128",
             {QStringLiteral("7z"), QStringLiteral("a"), QStringLiteral("-tzip"),
              QStringLiteral("-mem=AES128"), pw, folder + QStringLiteral("/7z-aes128.zip"),
              QStringLiteral("Photos")}},
            {"7z-aes192",
             {QStringLiteral("7z"), QStringLiteral("a"), QStringLiteral("-tzip"),
              QStringLiteral("-mem=AES192"), pw, folder + QStringLiteral("/7z-aes192.zip"),
              QStringLiteral("Photos")}},
            {"bsdtar-aes",
             {QStringLiteral("bsdtar"), QStringLiteral("--format"), QStringLiteral("zip"),
              QStringLiteral("--options"), QStringLiteral("zip:encryption=aes256"),
              QStringLiteral("--passphrase"), QStringLiteral("s3cret"), QStringLiteral("-cf"),
              folder + QStringLiteral("/bsdtar-aes.zip"), QStringLiteral("Photos")}},
            {"python",
             {QStringLiteral("python3"), QStringLiteral("-m"), QStringLiteral("zipfile"),
              QStringLiteral("-c"), folder + QStringLiteral("/python.zip"), QStringLiteral("Photos")}},
        };
        for (const Maker& maker : makers) {
            mustRun(maker.command.first(), maker.command.mid(1), src);
        }
        // These are the archives' file names, which for the piped one is "stream" and not the
        // maker's name.
        for (const char* name :
             {"zip", "stream", "7z-aes", "7z-aes128", "7z-aes192", "bsdtar-aes", "python"}) {
            const QString archive = folder + u'/' + QLatin1String(name) + QStringLiteral(".zip");
            // The password is passed for the plain archives as well, where it must simply have no
            // effect.
            const QString extracted = extractWithOurs(archive, QStringLiteral("s3cret"), out);
            QVERIFY2(treeHashes(extracted) == expected, name);
        }

        // Clear refusals for what the engine does not read.
        mustRun(QStringLiteral("zip"),
                {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("old"),
                 folder + QStringLiteral("/legacy.zip"), QStringLiteral("Photos/notes.txt")},
                src);
        // Older ZIP encryption is named in the refusal even though the password given is the right
        // one, so the user does not go looking for a typing mistake.
        QVERIFY(failureOf([&] {
                    extractWithOurs(folder + QStringLiteral("/legacy.zip"), QStringLiteral("old"), out);
                }).contains(QStringLiteral("old ZIP encryption")));
        mustRun(QStringLiteral("7z"),
                {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mm=BZip2"),
                 folder + QStringLiteral("/bzip2.zip"), QStringLiteral("Photos/notes.txt")},
                src);
        QCOMPARE(
            failureOf([&] { extractWithOurs(folder + QStringLiteral("/bzip2.zip"), {}, out); }),
            QStringLiteral("Zintu can't run this on these files. Photos/notes.txt in bzip2.zip is compressed "
                           "with BZip2, which Zintu can't unpack."));
        // A wrong password, and AES data with one flipped byte, read as the wrong password.
        QCOMPARE(failureOf([&] {
                     extractWithOurs(folder + QStringLiteral("/7z-aes.zip"), QStringLiteral("nope"), out);
                 }),
                 QStringLiteral("Zintu can't run this on these files. Wrong password for 7z-aes.zip."));
        QByteArray flipped = readBytes(folder + QStringLiteral("/7z-aes.zip"));
        // Looks the entry up in the untouched bytes, since the position to change depends on its
        // local header.
        const ZipFileEntry notes = [&] {
            for (const ZipFileEntry& e : readZipEntries(flipped)) {
                if (e.name.endsWith(QLatin1String("notes.txt"))) return e;
            }
            return ZipFileEntry{};
        }();
        // The data starts after the 30 fixed bytes, the name and the extra field, with both
        // lengths read from the local header.
        const qsizetype data = static_cast<qsizetype>(notes.localHeaderOffset) + 30 +
                               u16(flipped, notes.localHeaderOffset + 26) +
                               u16(flipped, notes.localHeaderOffset + 28);
        // The first 18 bytes are the salt and the password check, so this hits byte 12 of the
        // ciphertext. The password check still passes and only the authentication code can notice.
        flipped[data + 30] = static_cast<char>(flipped[data + 30] ^ 0x10);
        writeFile(folder + QStringLiteral("/flipped.zip"), flipped);
        QCOMPARE(failureOf([&] {
                     extractWithOurs(folder + QStringLiteral("/flipped.zip"), QStringLiteral("s3cret"), out);
                 }),
                 QStringLiteral("Zintu can't run this on these files. Wrong password for flipped.zip."));
        // No password at all gets a message of its own, which asks for one instead of calling it
        // wrong.
        QCOMPARE(failureOf([&] { extractWithOurs(folder + QStringLiteral("/7z-aes.zip"), {}, out); }),
                 QStringLiteral("Zintu can't run this on these files. 7z-aes.zip is password-protected — "
                                "enter its password."));
    }

    void hostileArchives() {
        const QString scratch = dir(QStringLiteral("hostile"));
        // Two folders down, so that a link to "../.." still ends inside `scratch`, where the
        // search below would find anything that got out.
        const QString deep = dir(QStringLiteral("hostile/one/two"));
        // Entries in order; a mode of 0o120777 makes a symbolic link whose data is its target.
        const QString maker = QStringLiteral(R"(
import sys, zipfile
path = sys.argv[1]
entries = sys.argv[2:]
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(0, len(entries), 2):
        name, data = entries[i], entries[i + 1]
        info = zipfile.ZipInfo(name)
        if data.startswith('->'):
            info.external_attr = 0o120777 << 16
            data = data[2:]
        else:
            info.external_attr = 0o644 << 16
        z.writestr(info, data)
)");
        // Takes names and contents in turn; a content that starts with "->" becomes a link to the
        // rest of the text.
        const auto make = [&](const QString& name, const QStringList& entries) {
            const QString path = deep + u'/' + name;
            python(maker, QStringList{path} + entries);
            return path;
        };

        // A link to ".", a deeper link to "../.." through it, and a file under the second link.
        const QString chain =
            make(QStringLiteral("chain.zip"),
                 {QStringLiteral("a"), QStringLiteral("->."), QStringLiteral("a/a/a/b"),
                  QStringLiteral("->../.."), QStringLiteral("a/a/a/b/evil.txt"), QStringLiteral("pwned"),
                  QStringLiteral("x"), QStringLiteral("->."), QStringLiteral("y"), QStringLiteral("->x/.."),
                  QStringLiteral("docs/readme"), QStringLiteral("hello"), QStringLiteral("docs/l"),
                  QStringLiteral("->../docs/readme")});
        const QString extracted = extractWithOurs(chain);
        // Searches the whole scratch folder. The file may exist below the extraction folder, since
        // it can be put there as an ordinary file, but nowhere else.
        const QStringList evil =
            QString::fromUtf8(mustRun(QStringLiteral("find"),
                                      {scratch, QStringLiteral("-name"), QStringLiteral("evil.txt")}))
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& found : evil) QVERIFY2(found.startsWith(extracted + u'/'), qPrintable(found));
        // "y" points to "x/..". As x is a link to ".", that leads above the extraction folder,
        // although the text alone looks as if it stayed inside.
        QVERIFY(!QFileInfo(extracted + QStringLiteral("/y")).isSymLink());
        // A link to "." stays within the folder and is kept, so links as such are not refused.
        QVERIFY(QFileInfo(extracted + QStringLiteral("/x")).isSymLink());
        // Reading through the link shows that a climbing target is accepted when it ends inside
        // the folder: from docs, "../docs/readme" does.
        QCOMPARE(readBytes(extracted + QStringLiteral("/docs/l")), QByteArray("hello"));
        QCOMPARE(QDir(deep).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
                 2);  // chain.zip and its folder

        // Climbing and absolute names refuse the archive, and leave no folder behind.
        for (const QString& bad : {QStringLiteral("../evil"), QStringLiteral("/tmp/abs-evil")}) {
            const QString archive =
                make(QStringLiteral("bad.zip"),
                     {QStringLiteral("ok.txt"), QStringLiteral("ok"), bad, QStringLiteral("x")});
            // The message ends with the offending name. The harmless ok.txt that comes before it
            // does not save the archive.
            QCOMPARE(failureOf([&] { extractWithOurs(archive); }),
                     QStringLiteral("Zintu can't run this on these files. Unsafe path in archive: ") + bad);
        }
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/abs-evil")) &&
                !QFile::exists(scratch + QStringLiteral("/one/evil")));

        // A deflate bomb that declares a small size stops with a clear message.
        const QString bomb = deep + QStringLiteral("/bomb.zip");
        // 20 MiB of zeros, then both headers are patched to claim 1,000 bytes: the central size is
        // 24 bytes into its record, and the local one is at 22 because the only entry starts at 0.
        python(QStringLiteral(R"(
import sys, zipfile, struct
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('bomb.bin', b'\0' * (20 << 20))
data = bytearray(open(sys.argv[1], 'rb').read())
cd = data.rfind(b'PK\x01\x02')
struct.pack_into('<I', data, cd + 24, 1000)
struct.pack_into('<I', data, 22, 1000)
open(sys.argv[1], 'wb').write(data)
)"),
               {bomb});
        QCOMPARE(failureOf([&] { extractWithOurs(bomb); }),
                 QStringLiteral(
                     "Zintu can't run this on these files. bomb.bin in bomb.zip unpacks to more than the "
                     "archive says it holds."));

        // Names in the PC code page, without the UTF-8 flag, stay apart.
        const QString cp437 =
            make(QStringLiteral("cp437.zip"), {QStringLiteral("X.txt"), QStringLiteral("e-acute"),
                                               QStringLiteral("Y.txt"), QStringLiteral("e-grave")});
        QByteArray bytes = readBytes(cp437);
        // One byte replaces one byte, so name lengths and offsets still hold. The replacement hits
        // the local headers and the central records alike.
        bytes.replace("X.txt", "\x82.txt").replace("Y.txt", "\x8a.txt");
        // As a DOS or Windows tool writes them: the central records name the host FAT (0).
        for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4))
            bytes[at + 5] = 0;
        writeFile(cp437, bytes);
        const QString names = extractWithOurs(cp437);
        // 0x82 and 0x8A must become two different letters. If both turned into a replacement
        // character, the two files would share one name.
        QCOMPARE(readBytes(names + QStringLiteral("/é.txt")), QByteArray("e-acute"));
        QCOMPARE(readBytes(names + QStringLiteral("/è.txt")), QByteArray("e-grave"));

        // A Unicode path field names the entry when it still belongs to the stored name.
        const QString unicode = deep + QStringLiteral("/unicode.zip");
        // Field 0x7075 holds a version, the CRC of the stored name and the UTF-8 name. The second
        // entry's CRC is that of other bytes, as when a tool renames an entry and leaves the field
        // behind, so its stored name must win.
        python(QStringLiteral(R"(
import sys, zipfile, struct, zlib
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for stored, real in ((b'X.txt', 'ünï.txt'), (b'Y.txt', None)):
        info = zipfile.ZipInfo(stored.decode())
        crc = zlib.crc32(stored) if real else zlib.crc32(b'other')
        name = (real or 'stale.txt').encode()
        info.extra = struct.pack('<HHBI', 0x7075, 5 + len(name), 1, crc) + name
        z.writestr(info, stored)
)"),
               {unicode});
        const QString named = extractWithOurs(unicode);
        QCOMPARE(readBytes(named + QStringLiteral("/ünï.txt")), QByteArray("X.txt"));
        QCOMPARE(readBytes(named + QStringLiteral("/Y.txt")), QByteArray("Y.txt"));

        // Only skipped entries: nothing to extract.
        const QString hollow =
            make(QStringLiteral("hollow.zip"), {QStringLiteral("__MACOSX/._x"), QStringLiteral("m"),
                                                QStringLiteral(".DS_Store"), QStringLiteral("d")});
        // Both entries are of the kind that isSkippedEntryName leaves out, so the archive counts
        // as empty although it has two records.
        QCOMPARE(failureOf([&] { extractWithOurs(hollow); }),
                 QStringLiteral("Zintu can't run this on these files. Archive is empty."));
    }

    void operationRules() {
        const QString folder = dir(QStringLiteral("ops"));
        writeFile(folder + QStringLiteral("/report.final.pdf"), "pdf bytes");
        OperationContext context(1);
        OperationResult made = runOnInputs<ZipCreateOperation>(
            {inputFor(folder + QStringLiteral("/report.final.pdf"))}, nullptr, context);
        // The archive is named "report", so the name is cut at its first dot and not just before
        // the last extension, while the entry inside keeps the full name.
        QCOMPARE(*made.summary, QStringLiteral("Created report (archive).zip (1 file)"));
        QCOMPARE(readZipEntries(ZipFileSource(made.outputs[0].path())).value(0).name,
                 QStringLiteral("report.final.pdf"));

        // Two folders that both hold readme.txt: both survive, the second under a counter.
        writeFile(folder + QStringLiteral("/one/readme.txt"), "first");
        writeFile(folder + QStringLiteral("/two/readme.txt"), "second");
        const QString gone = folder + QStringLiteral("/gone.txt");
        writeFile(gone, "x");
        // The inputs are built while gone.txt still exists and the file is removed afterwards, so
        // the operation meets a file that vanished after it was chosen.
        const InputList inputs{inputFor(folder + QStringLiteral("/one/readme.txt")),
                               inputFor(folder + QStringLiteral("/two/readme.txt")), inputFor(gone)};
        QFile::remove(gone);
        made = runOnInputs<ZipCreateOperation>(inputs, nullptr, context);
        // With several inputs no single name fits, so the archive is called "Archive".
        QCOMPARE(QFileInfo(made.outputs[0].path()).fileName(), QStringLiteral("Archive (archive).zip"));
        QCOMPARE(made.failures.size(), 1);
        QCOMPARE(made.failures[0].message, QStringLiteral("Couldn't read gone.txt \u2014 it was removed."));
        // A file that can't be read does not stop the others: the count covers the two that got
        // in, and the lost one is named.
        QCOMPARE(*made.summary,
                 QStringLiteral("Created Archive (archive).zip (2 files). 1 couldn't be read: gone.txt."));
        const QString extracted = extractWithOurs(made.outputs[0].path());
        QCOMPARE(readBytes(extracted + QStringLiteral("/readme.txt")), QByteArray("first"));
        QCOMPARE(readBytes(extracted + QStringLiteral("/readme (1).txt")), QByteArray("second"));
        QCOMPARE(QFileInfo(extracted).fileName(), QStringLiteral("Archive (archive) (extracted)"));
        // The first archive is still there, so the second gets a counter and overwrites nothing.
        QCOMPARE(
            QFileInfo(
                runOnInputs<ZipCreateOperation>({inputs[0], inputs[1]}, nullptr, context).outputs[0].path())
                .fileName(),
            QStringLiteral("Archive (archive) (1).zip"));

        // Cancelled in the middle of a file: no archive, not even a partial one, is left behind.
        const QString large = dir(QStringLiteral("ops/large")) + QStringLiteral("/large.bin");
        // 3 MiB in one file, so that progress is reported while the file is still being worked on.
        writeFile(large, QByteArray(3 << 20, 'z'));
        const QStringList beforeCancel =
            QDir(QFileInfo(large).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden);
        OperationContext cancelling(1);
        // The observer is kept by the progress object itself. A strong pointer in its capture
        // would make the object keep itself alive, so a weak one is taken and locked on each call.
        std::weak_ptr<Progress> run = cancelling.runProgress();
        cancelling.runProgress()->observeFraction([run] {
            // Cancels at the first sign of progress, not before the start, so there is a partial
            // archive to clean up.
            if (auto progress = run.lock(); progress && progress->fractionCompleted() > 0) progress->cancel();
        });
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 runOnInputs<ZipCreateOperation>({inputFor(large)}, nullptr, cancelling));
        QCOMPARE(QDir(QFileInfo(large).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden),
                 beforeCancel);

        // Nothing readable: no archive is left behind.
        const QString before = QDir(folder).entryList().join(u',');
        // inputs[2] is the removed gone.txt, so no source can be read and the whole run is refused
        // instead of ending with a note.
        QCOMPARE(failureOf([&] { runOnInputs<ZipCreateOperation>({inputs[2]}, nullptr, context); }),
                 QStringLiteral("Zintu can't run this on these files. Nothing to compress."));
        QCOMPARE(QDir(folder).entryList().join(u','), before);

        // Encrypted archives: the password rule, then the missing-password refusal.
        EncryptArchiveConfig config;
        // Three characters, one short of the minimum.
        config.setPassword(QStringLiteral("abc"));
        QCOMPARE(failureOf([&] { runOnInputs<EncryptArchiveOperation>({inputs[0]}, &config, context); }),
                 QStringLiteral(
                     "Zintu can't run this on these files. Choose a password of at least 4 characters."));
        // Length is counted in characters as a reader sees them. The four symbols pass, although
        // one consists of a base and a variation selector; three letters each followed by a
        // combining accent are six code units but only three characters, and fail.
        QVERIFY(EncryptArchiveOperation::isAcceptablePassword(QStringLiteral("🔒🔑🗝️🛡")));
        QVERIFY(!EncryptArchiveOperation::isAcceptablePassword(QStringLiteral("e\u0301e\u0301e\u0301")));
        config.setPassword(QStringLiteral("🔒🔑🗝️🛡"));
        // Two inputs, so the sealed archive holds two entries for the listing below.
        const QString sealed =
            runOnInputs<EncryptArchiveOperation>({inputs[0], inputs[1]}, &config, context).outputs[0].path();
        const QString before2 = QDir(folder).entryList().join(u',');
        QCOMPARE(failureOf([&] { extractWithOurs(sealed); }),
                 QStringLiteral(
                     "Zintu can't run this on these files. Archive (encrypted).zip is password-protected — "
                     "enter its password."));
        // The refusal for the missing password must not leave an empty extraction folder behind.
        QCOMPARE(QDir(folder).entryList().join(u','), before2);

        // Inspect: one line per file, folders counted in the summary only, the locks counted.
        const QString listing =
            runOnInputs<ZipInspectOperation>({inputFor(sealed)}, nullptr, context).outputs.value(0).path();
        const QStringList lines = QString::fromUtf8(readBytes(listing)).split(u'\n');
        // Three lines come before the entries and two from the last entry to the end, summary
        // included: 3 + 2 + 2 makes 7.
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QStringLiteral("Contents of Archive (encrypted).zip"));
        QCOMPARE(lines[1], QString(60, QChar(0x2500)));
        QVERIFY(lines[3].endsWith(QStringLiteral("🔒 readme.txt")));
        QVERIFY(lines[6].startsWith(QStringLiteral("2 entries · ")));
        // Listing needs no password, since names and sizes are not encrypted; here it works from
        // the sealed archive alone.
        QVERIFY(lines[6].endsWith(QStringLiteral(" · 🔒 2 encrypted (AES)")));
        QVERIFY(lines[6].contains(QStringLiteral("% larger)")));  // tiny files grow by the AES framing
    }

    // What an archive unpacks to is counted as it unpacks, never taken from its headers: entries
    // that share their data, more than declared. Zeros pass the thousandfold ratio (deflate reaches
    // about 1030:1) and still extract, within the allowance a zipped disk image needs.
    void expansionLimits_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("refusal");  // empty: extracted
        QTest::addColumn<QString>("file");     // when extracted: this file, of this size
        QTest::addColumn<qint64>("size");
        // 200 records share one deflated block of 8 MiB, so the archive would unpack to 1,600 MiB
        // from a few kilobytes.
        QTest::newRow("overlapping entries")
            << rawZip({{.name = "bomb.bin",
                        .data = QByteArray(8 << 20, '\0'),
                        .deflate = true,
                        .alsoListedAs = 199}})
            << QStringLiteral("bomb.zip is damaged and can't be read.") << QString() << qint64(0);
        // 16 MiB from one entry: a high ratio by itself must not be refused while the total is
        // small.
        QTest::newRow("zeros past the ratio")
            << rawZip({{.name = "zeros.bin", .data = QByteArray(16 << 20, '\0'), .deflate = true}})
            << QString() << QStringLiteral("zeros.bin") << qint64(16 << 20);
        // Declares 1,000 bytes and holds 1 MiB. The checksum matches the first 1,000, so a reader
        // that stopped there would see nothing wrong.
        QTest::newRow("declared size lying small")
            << rawZip({{.name = "lie.bin",
                        .data = QByteArray(1 << 20, '\0'),
                        .deflate = true,
                        .declaredSize = 1000}})
            << QStringLiteral("lie.bin in bomb.zip unpacks to more than the archive says it holds.")
            << QString() << qint64(0);
        // Extracted on several threads, a damaged archive still names its first damaged entry.
        QList<RawEntry> many;
        for (int i = 0; i < 64; ++i) {
            // Entries 20 and 50 declare 100 bytes and hold over 20,000. Whichever thread fails
            // first, the message must name f20, so the result does not depend on timing.
            many.append({.name = "f" + QByteArray::number(i) + ".txt",
                         .data = QByteArray("text ").repeated(4000 + i),
                         .deflate = true,
                         .declaredSize = (i == 20 || i == 50) ? 100 : -1});
        }
        QTest::newRow("two entries lying small")
            << rawZip(many)
            << QStringLiteral("f20.txt in bomb.zip unpacks to more than the archive says it holds.")
            << QString() << qint64(0);
        // 13 bytes times 50,000 is 650,000: ordinary text that compresses very well and must pass
        // without complaint.
        QTest::newRow("well compressed text")
            << rawZip({{.name = "text.txt",
                        .data = QByteArray("line of text\n").repeated(50000),
                        .deflate = true}})
            << QString() << QStringLiteral("text.txt") << qint64(650000);
    }
    void expansionLimits() {
        QFETCH(QByteArray, archive);
        QFETCH(QString, refusal);
        QFETCH(QString, file);
        QFETCH(qint64, size);
        const QString folder = dir(QStringLiteral("limits/") + QLatin1String(QTest::currentDataTag()));
        writeFile(folder + QStringLiteral("/bomb.zip"), archive);
        // Goes through the program, so the message, the exit code and the cleaned-up folder are
        // checked as a user would meet them.
        const ToolRun run =
            runZintu({QStringLiteral("archive.zip-extract"), folder + QStringLiteral("/bomb.zip")});
        if (refusal.isEmpty()) {
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(QFileInfo(firstLine(run.out) + u'/' + file).size(), size);
            // A row with an empty refusal ends here; what follows holds for refused archives only.
            return;
        }
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("Zintu can't run this on these files. ") + refusal + u'\n');
        QCOMPARE(run.exitCode, 1);
        // The archive is alone in its folder, so neither the extraction folder nor a hidden
        // partial one has stayed.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("bomb.zip")});
    }

    // The budget is the archive's, shared by its entries and counted while inflating: an entry
    // that would take it past the end stops there, whatever the headers say.
    void expansionBudgetStopsInflating() {
        const QByteArray archive =
            rawZip({{.name = "zeros.bin", .data = QByteArray(4 << 20, '\0'), .deflate = true}});
        const ZipMemorySource source(archive);
        const QList<ZipFileEntry> entries = readZipEntries(source);
        // Built from the archive's size, since the limit grows with the compressed bytes: size
        // times kRatio plus kAllowance.
        ExpansionBudget budget(source.size());
        // Uses up the whole budget but 3 MiB, as earlier entries would have done. The 4 MiB entry
        // then has to run out on the way.
        QVERIFY(
            budget.take(source.size() * ExpansionBudget::kRatio + ExpansionBudget::kAllowance - (3 << 20)));
        qint64 written = 0;
        try {
            // The sink counts what it is handed and keeps nothing. Its total shows how far
            // inflating went before the stop.
            extractZipEntry(
                entries.first(), {}, source, [&](const char*, qint64 n) { written += n; }, -1, {}, &budget);
            QFAIL("inflated past the budget");
        } catch (const ZipError& error) {
            QCOMPARE(error.detail(), ZipError::Detail::expandsTooMuch);
        }
        // The stop comes before the bytes that would pass the limit are handed on, so the sink
        // never sees more than the 3 MiB that were left.
        QVERIFY(written <= 3 << 20);
    }

    // The family's one rule, as production has it: a test may lower its allowance, never raise it.
    // And what the entries declare must fit the free space before anything is written.
    void expansionRuleAndFreeSpace() {
        // For an archive of 1,000 bytes: a thousand times its size plus 1 GiB, or 1,000,000 +
        // 1,073,741,824 = 1,074,741,824.
        const qint64 rule = 1000 * 1000 + (qint64(1) << 30);
        ExpansionBudget budget(1000);
        // The exact total is still allowed and the next single byte is not, so the limit is
        // inclusive.
        QVERIFY(budget.take(rule));
        QVERIFY(!budget.take(1));
        // Asks for 1 TiB, far above the built-in allowance; the raised budget must come out the
        // same as the first.
        qputenv("ZINTU_EXPANSION_ALLOWANCE", QByteArray::number(qint64(1) << 40));
        ExpansionBudget raised(1000);
        // Cleared right after the budget is built, so the variable does not reach later tests or
        // the programs they start.
        qunsetenv("ZINTU_EXPANSION_ALLOWANCE");
        QVERIFY(raised.take(rule));
        QVERIFY(!raised.take(1));

        QList<RawEntry> entries;
        // 0xFFFFFFFE is the largest size that can stand in the 32-bit field without being read as
        // the ZIP64 mark. 4,096 of them make 17,592,186,036,224 bytes, shown as 17.59 TB.
        for (int i = 0; i < 4096; ++i)
            entries.append({.name = "f" + QByteArray::number(i), .data = "x", .declaredSize = 0xFFFFFFFEll});
        const QString folder = dir(QStringLiteral("space"));
        writeFile(folder + QStringLiteral("/big.zip"), rawZip(entries));
        const ToolRun run =
            runZintu({QStringLiteral("archive.zip-extract"), folder + QStringLiteral("/big.zip")});
        QCOMPARE(run.exitCode, 1);
        const QString err = QString::fromUtf8(run.err);
        // The free space differs from machine to machine, so only the text before and after it is
        // compared.
        QVERIFY2(
            err.startsWith(QStringLiteral("Zintu can't run this on these files. big.zip needs 17.59 TB to "
                                          "extract, and only ")) &&
                err.endsWith(QStringLiteral(" are free there.\n")),
            run.err.constData());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("big.zip")});
    }

    // Permissions as the archive's writer recorded them, less the umask: never set-id, never wider.
    void extractedPermissions_data() {
        QTest::addColumn<QString>("umask");
        QTest::addColumn<QString>("modes");  // as `stat -c '%n %a'` prints them
        // dos.txt carries no Unix mode and unmarked has a mode without permission bits; both come
        // out as an ordinary new file would, 666 less 022, or 644. The set-id bit of 04755 is
        // dropped and leaves 755.
        QTest::newRow("umask 022") << QStringLiteral("022")
                                   << QStringLiteral(
                                          "dir 750\ndir/exec 755\ndos.txt 644\nplain 644\nprivate 600\n"
                                          "setuid 755\nunmarked 644\n");
        // Under 077 the group and others lose everything: 755 becomes 700 and 644 becomes 600. The
        // private file stays at 600 in both rows.
        QTest::newRow("umask 077") << QStringLiteral("077")
                                   << QStringLiteral(
                                          "dir 700\ndir/exec 700\ndos.txt 600\nplain 600\nprivate 600\n"
                                          "setuid 700\nunmarked 600\n");
    }
    void extractedPermissions() {
        QFETCH(QString, umask);
        QFETCH(QString, modes);
        const QString folder = dir(QStringLiteral("modes/") + umask);
        writeFile(folder + QStringLiteral("/modes.zip"),
                  rawZip({{.name = "dir/", .data = {}, .attributes = 040750u << 16},
                          {.name = "dir/exec", .data = "#!/bin/sh\n", .attributes = 0100755u << 16},
                          {.name = "dos.txt", .data = "dos", .host = 0, .attributes = 0x20},
                          {.name = "plain", .data = "plain", .attributes = 0100644u << 16},
                          {.name = "private", .data = "private", .attributes = 0100600u << 16},
                          {.name = "setuid", .data = "setuid", .attributes = 0104755u << 16},
                          {.name = "unmarked", .data = "no bits", .attributes = 0100000u << 16}}));
        // The umask is set in the shell that starts the program, so it does not change the test's
        // own.
        const ToolRun run =
            runZintu({QStringLiteral("archive.zip-extract"), folder + QStringLiteral("/modes.zip")}, umask);
        QCOMPARE(run.exitCode, 0);
        const QStringList names{QStringLiteral("dir"),     QStringLiteral("dir/exec"),
                                QStringLiteral("dos.txt"), QStringLiteral("plain"),
                                QStringLiteral("private"), QStringLiteral("setuid"),
                                QStringLiteral("unmarked")};
        // stat prints in the order of its arguments, so `names` has to follow the order of the
        // lines in `modes`. It runs in the extraction folder, which keeps the printed names
        // relative.
        QCOMPARE(QString::fromUtf8(mustRun(QStringLiteral("stat"),
                                           QStringList{QStringLiteral("-c"), QStringLiteral("%n %a")} + names,
                                           firstLine(run.out))),
                 modes);
    }

    // An archive made here keeps each file's mode, and extracting it gives them back.
    void permissionsRoundTrip() {
        const QString folder = dir(QStringLiteral("roundtrip"));
        // Three modes that differ in who may read and who may run the file, so a default applied
        // to all of them could not pass.
        const QMap<QString, QFile::Permissions> files{
            {QStringLiteral("keep/private"), QFile::ReadOwner | QFile::WriteOwner},
            {QStringLiteral("keep/tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther},
            {QStringLiteral("keep/plain"),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther}};
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            writeFile(folder + u'/' + it.key(), "content");
            // Set after the file is written and explicitly, so the test's own umask has no say in
            // the mode.
            QVERIFY(QFile::setPermissions(folder + u'/' + it.key(), it.value()));
        }
        const ToolRun made =
            runZintu({QStringLiteral("archive.zip-create"), folder + QStringLiteral("/keep")});
        QCOMPARE(made.exitCode, 0);
        const QString zip = firstLine(made.out);
        const QString listing = QString::fromUtf8(mustRun(QStringLiteral("zipinfo"), {zip}));
        for (const auto& [name, mode] :
             {std::pair{"keep/private", "-rw-------"}, std::pair{"keep/tool", "-rwxr-xr-x"},
              std::pair{"keep/plain", "-rw-r--r--"}}) {
            // zipinfo begins a line with the mode and ends it with the name. The multiline option
            // lets ^ and $ match at each line, and the mode is escaped although its characters are
            // mostly plain.
            QVERIFY2(
                QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QLatin1String(mode)) +
                                       QStringLiteral(" .* ") + QLatin1String(name) + u'$',
                                   QRegularExpression::MultilineOption)
                    .match(listing)
                    .hasMatch(),
                qPrintable(listing));
        }
        const ToolRun extracted = runZintu({QStringLiteral("archive.zip-extract"), zip});
        QCOMPARE(extracted.exitCode, 0);
        // The names are given in the order plain, private, tool, which is the order of the
        // expected lines.
        QCOMPARE(QString::fromUtf8(
                     mustRun(QStringLiteral("stat"),
                             {QStringLiteral("-c"), QStringLiteral("%n %a"), QStringLiteral("keep/plain"),
                              QStringLiteral("keep/private"), QStringLiteral("keep/tool")},
                             firstLine(extracted.out))),
                 QStringLiteral("keep/plain 644\nkeep/private 600\nkeep/tool 755\n"));
    }

    // A folder keeps its name and shape, hidden files and links included, and names the archive.
    void folderArchives() {
        const QString base = dir(QStringLiteral("folders"));
        writeFile(base + QStringLiteral("/t/sub1/x.txt"), "one");
        // The same file name in two folders: if the paths were flattened, the two would collide.
        writeFile(base + QStringLiteral("/t/sub2/x.txt"), "two");
        writeFile(base + QStringLiteral("/t/.hidden"), "hidden");
        QDir().mkpath(base + QStringLiteral("/t/empty"));
        writeFile(base + QStringLiteral("/outside.txt"), "outside");
        // The target is given as relative text, and that text is what the archive has to hold.
        QVERIFY(QFile::link(QStringLiteral("../outside.txt"), base + QStringLiteral("/t/up")));
        // unzip -Z1 prints bare names, one to a line, in the order of the archive.
        const auto entriesOf = [](const QString& zip) {
            return QString::fromUtf8(mustRun(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip}))
                .split(u'\n', Qt::SkipEmptyParts);
        };
        // Only the empty folder has an entry of its own; sub1 and sub2 are implied by their files.
        // The order is that of the sorted walk.
        const QStringList folderEntries{QStringLiteral("t/.hidden"), QStringLiteral("t/empty/"),
                                        QStringLiteral("t/sub1/x.txt"), QStringLiteral("t/sub2/x.txt"),
                                        QStringLiteral("t/up")};

        const ToolRun made = runZintu({QStringLiteral("archive.zip-create"), base + QStringLiteral("/t")});
        QCOMPARE(made.exitCode, 0);
        const QString zip = base + QStringLiteral("/t (archive).zip");
        QCOMPARE(firstLine(made.out), zip);
        QCOMPARE(entriesOf(zip), folderEntries);
        // The link is kept as a link: its text, not the file it leads to.
        const QString byUnzip = dir(QStringLiteral("folders/unzip"));
        mustRun(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), byUnzip});
        // The link dangles here, as no outside.txt was unpacked beside "t". Its text in the list
        // proves that it was stored as a link.
        QCOMPARE(listTree(byUnzip),
                 (QStringList{QStringLiteral("t/"), QStringLiteral("t/.hidden=hidden"),
                              QStringLiteral("t/empty/"), QStringLiteral("t/sub1/"),
                              QStringLiteral("t/sub1/x.txt=one"), QStringLiteral("t/sub2/"),
                              QStringLiteral("t/sub2/x.txt=two"), QStringLiteral("t/up->../outside.txt")}));
        // The first archive is still beside the folder, so the same command makes one with a
        // counter and leaves the first alone.
        QCOMPARE(firstLine(runZintu({QStringLiteral("archive.zip-create"), base + QStringLiteral("/t")}).out),
                 base + QStringLiteral("/t (archive) (1).zip"));

        // Loose files and a folder: one archive beside the first input, the folder's paths kept.
        writeFile(base + QStringLiteral("/loose.txt"), "loose");
        const ToolRun mixed = runZintu({QStringLiteral("archive.zip-create"),
                                        base + QStringLiteral("/loose.txt"), base + QStringLiteral("/t")});
        QCOMPARE(mixed.exitCode, 0);
        QCOMPARE(firstLine(mixed.out), base + QStringLiteral("/Archive (archive).zip"));
        // The order of the inputs is kept: the loose file first, then the folder's entries as they
        // were in its own archive.
        QCOMPARE(entriesOf(firstLine(mixed.out)), QStringList{QStringLiteral("loose.txt")} + folderEntries);
    }

    // The command line cannot take a password, so it says where to go.
    void headlessPassword() {
        const QString folder = dir(QStringLiteral("headless"));
        {
            ZipWriter writer(folder + QStringLiteral("/sealed.zip"));
            // Sealed through the writer directly, since the program's command line has no way to
            // pass a password.
            writer.addEntry(QStringLiteral("a.txt"), "secret", QStringLiteral("pw"),
                            QDateTime::currentDateTime(), 0644);
            writer.finish();
        }
        const ToolRun run =
            runZintu({QStringLiteral("archive.zip-extract"), folder + QStringLiteral("/sealed.zip")});
        QCOMPARE(run.exitCode, 1);
        // Unlike the message in theirsOpenInOurs, this one points to the window, where a password
        // can be entered.
        QCOMPARE(
            QString::fromUtf8(run.err),
            QStringLiteral("Zintu can't run this on these files. sealed.zip needs a password: open it in the "
                           "window.\n"));
    }

    // Archives as other tools really write them, read as unzip or bsdtar read them where those agree
    // with each other; what cannot be placed is left out and said, never the whole archive.
    void realWorldQuirks_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reference");  // the tool that extracts it the same way
        // In the form that listTree gives, folders included and already sorted.
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");  // standard error
        // Two ordinary entries, one deflated and one stored. The rows that damage the frame around
        // them expect this content unharmed.
        const QList<RawEntry> plain{
            {.name = "a/one.txt", .data = QByteArray("one\n").repeated(100), .deflate = true},
            {.name = "two.txt", .data = "two"}};
        const QStringList plainTree{
            QStringLiteral("a/"),
            QStringLiteral("a/one.txt=") + QString(QStringLiteral("one\n")).repeated(100),
            QStringLiteral("two.txt=two")};
        // Most rows extract cleanly, so exit code 0 and an empty message are the defaults. An
        // empty reference means that no outside tool is compared.
        const auto row = [](const char* name, const QByteArray& archive, const char* reference,
                            const QStringList& tree, int exitCode = 0, const QString& message = {}) {
            QTest::newRow(name) << archive << QString::fromLatin1(reference) << tree << exitCode << message;
        };
        // The name has no slash at its end, and the DOS attribute 0x10 alone says that it is a
        // folder. Taken for an empty file, it would stand in the way of foo/bar.txt.
        row("DOS folder attribute",
            rawZip({{.name = "foo", .data = {}, .host = 0, .attributes = 0x10},
                    {.name = "foo/bar.txt", .data = "bar", .host = 0, .attributes = 0x20}}),
            "bsdtar", {QStringLiteral("foo/"), QStringLiteral("foo/bar.txt=bar")});
        // a/b cannot be a file and a folder at once. The entry that came first is kept, the later
        // one is reported, and exit code 2 says that the result is incomplete.
        row("a file, then a file below it",
            rawZip({{.name = "a/b", .data = "file"},
                    {.name = "a/b/c", .data = "deeper"},
                    {.name = "z.txt", .data = "z"}}),
            "", {QStringLiteral("a/"), QStringLiteral("a/b=file"), QStringLiteral("z.txt=z")}, 2,
            QStringLiteral("quirk.zip: a/b/c wasn't extracted: the archive also has a file named a/b.\n"
                           "Created quirk (extracted). 1 entry wasn't extracted: a/b/c.\n"));
        // The reverse order: the folder came into being through a/b/c, so now the plain file is
        // the one left out.
        row("a folder, then a file of its name",
            rawZip({{.name = "a/b/c", .data = "deeper"}, {.name = "a/b", .data = "file"}}), "",
            {QStringLiteral("a/"), QStringLiteral("a/b/"), QStringLiteral("a/b/c=deeper")}, 2,
            QStringLiteral("quirk.zip: a/b wasn't extracted: the archive also has a folder named a/b.\n"
                           "Created quirk (extracted). 1 entry wasn't extracted: a/b.\n"));
        // The second d.txt would become "d (1).txt", but the archive has an entry of that name
        // itself. That one keeps its name and the duplicate moves on to (2).
        row("one name twice",
            rawZip({{.name = "d.txt", .data = "first"},
                    {.name = "d.txt", .data = "second"},
                    {.name = "d (1).txt", .data = "third"}}),
            "",
            {QStringLiteral("d (1).txt=third"), QStringLiteral("d (2).txt=second"),
             QStringLiteral("d.txt=first")});
        // 100 zero bytes after the end record, so the record is not at the end of the file.
        row("padded", rawZip(plain, {}, QByteArray(100, '\0')), "unzip", plainTree);
        // 17 bytes of script and 300 of filler shift everything by 317, while the recorded offsets
        // still count from the archive's own start. The reader has to work out the shift.
        row("self-extractor in front",
            rawZip(plain, QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(300, '\x7f')), "unzip", plainTree);
        // The 12-byte comment is recorded as 13, so it seems to run one byte past the end of the
        // file; the next row records 11 and leaves a byte over.
        row("comment length one too long", rawZip(plain, {}, {}, 1), "unzip", plainTree);
        row("comment length one too short", rawZip(plain, {}, {}, -1), "unzip", plainTree);
        // Ten bytes are stored and four declared. The result is the declared four, whose checksum
        // the header holds, and unlike a deflated entry this is no error.
        row("stored data past its declared size",
            rawZip({{.name = "s.txt", .data = "0123456789", .declaredSize = 4}}), "",
            {QStringLiteral("s.txt=0123")});
        // A DOS host means that backslashes are separators, so the entry lands two folders deep.
        row("DOS backslashes",
            rawZip({{.name = "arc\\test\\file.txt", .data = "x", .host = 0, .attributes = 0x20}}), "unzip",
            {QStringLiteral("arc/"), QStringLiteral("arc/test/"), QStringLiteral("arc/test/file.txt=x")});
        row("Windows backslashes",
            rawZip({{.name = "arc\\test\\file.txt", .data = "x", .host = 11, .attributes = 0x20}}), "bsdtar",
            {QStringLiteral("arc/"), QStringLiteral("arc/test/"), QStringLiteral("arc/test/file.txt=x")});
        // Host 3 would normally make the backslash part of the name. With no forward slash
        // anywhere in it, the name is taken to come from a tool that misstated its host.
        row("only backslashes, from Unix", rawZip({{.name = "arc\\test", .data = "x"}}), "",
            {QStringLiteral("arc/"), QStringLiteral("arc/test=x")});
        // Here a forward slash is present, so the backslash is an ordinary character and stays in
        // the file's name.
        row("a backslash in a Unix name", rawZip({{.name = "dir/a\\b", .data = "x"}}), "",
            {QStringLiteral("dir/"), QStringLiteral("dir/a\\b=x")});
        // A folder by itself is something to extract, so this must not be refused as an empty
        // archive.
        row("only a folder", rawZip({{.name = "only/", .data = {}, .attributes = 040755u << 16}}), "bsdtar",
            {QStringLiteral("only/")});
        // When the only entry can't be placed, nothing would be left to show, so the run fails
        // with code 1 instead of giving an empty folder and code 2.
        row("only a link out of the archive",
            rawZip({{.name = "l", .data = "/etc/passwd", .attributes = 0120777u << 16}}), "", {}, 1,
            QStringLiteral("Zintu can't run this on these files. quirk.zip holds only l, and it is a link to "
                           "/etc/passwd, outside the archive.\n"));
    }
    void realWorldQuirks() {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reference);
        QFETCH(QStringList, tree);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString folder = dir(QStringLiteral("quirks/") + QLatin1String(QTest::currentDataTag()));
        const QString zip = folder + QStringLiteral("/quirk.zip");
        writeFile(zip, archive);
        // First makes sure that unzip accepts the hand-made archive, or a mistake in rawZip could
        // pass for a quirk. Exit code 1 from unzip means warnings only.
        if (reference == QLatin1String("unzip")) {
            const ToolRun test = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
            QVERIFY2(test.exitCode <= 1 && test.out.contains("No errors detected"), test.out.constData());
        }
        const ToolRun run = runZintu({QStringLiteral("archive.zip-extract"), zip});
        QCOMPARE(QString::fromUtf8(run.err), message);
        QCOMPARE(run.exitCode, exitCode);
        // Code 1 means that nothing was extracted, so there is no output path to follow. Codes 0
        // and 2 both leave a folder to compare.
        if (exitCode == 1) return;
        QCOMPARE(listTree(firstLine(run.out)), tree);
        if (reference.isEmpty()) return;
        // The other tool unpacks below the row's folder, in a place named after it, away from the
        // program's own result.
        const QString theirs =
            dir(QStringLiteral("quirks/") + QLatin1String(QTest::currentDataTag()) + u'/' + reference);
        const ToolRun extracted =
            reference == QLatin1String("unzip")
                ? runTool(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), theirs})
                : runTool(QStringLiteral("bsdtar"),
                          {QStringLiteral("-xf"), zip, QStringLiteral("-C"), theirs});
        QVERIFY2(extracted.exitCode <= 1, extracted.err.constData());
        // Both results are held against the same list, so agreement between the program and the
        // tool follows from the two checks.
        QCOMPARE(listTree(theirs), tree);
    }

    // Names from an archive reach a terminal escaped once: no escape byte, no double escaping.
    void terminalSafeNames() {
        const QString folder = dir(QStringLiteral("terminal"));
        // The climbing path forces a refusal that quotes the name, and the name carries the
        // sequence that would set a terminal's title.
        writeFile(folder + QStringLiteral("/unsafe.zip"),
                  rawZip({{.name = "../\x1b]0;PWNED\x07", .data = "x"}}));
        const ToolRun unsafe =
            runZintu({QStringLiteral("archive.zip-extract"), folder + QStringLiteral("/unsafe.zip")});
        QVERIFY(!unsafe.err.contains('\x1b'));
        // Each control byte shows as \x and two digits with a single backslash; escaping the text
        // a second time would double it.
        QCOMPARE(QString::fromUtf8(unsafe.err),
                 QStringLiteral(
                     "Zintu can't run this on these files. Unsafe path in archive: ../\\x1b]0;PWNED\\x07\n"));

        // The second entry lies below the first, which is a file, so both names appear in the note
        // about what was left out.
        writeFile(folder + QStringLiteral("/left-out.zip"),
                  rawZip({{.name = "a\x1b[2J", .data = "file"}, {.name = "a\x1b[2J/b", .data = "deeper"}}));
        const ToolRun leftOut =
            runZintu({QStringLiteral("archive.zip-extract"), folder + QStringLiteral("/left-out.zip")});
        // Partly extracted: the file is there and the entry below it is not.
        QCOMPARE(leftOut.exitCode, 2);
        QVERIFY(!leftOut.err.contains('\x1b'));
        QVERIFY2(leftOut.err.contains(
                     "a\\x1b[2J/b wasn't extracted: the archive also has a file named a\\x1b[2J."),
                 leftOut.err.constData());
    }

    // The listing's summary: one entry, archives larger than their content, both kinds of lock.
    void inspectSummaries() {
        const QString folder = dir(QStringLiteral("inspect"));
        // Drops the three heading lines, so first() is the first entry and last() the summary.
        const auto lastLines = [&](const QString& zip) {
            const ToolRun run = runZintu({QStringLiteral("archive.zip-inspect"), zip});
            const QStringList lines = QString::fromUtf8(readBytes(firstLine(run.out))).split(u'\n');
            return lines.mid(3);
        };
        {
            ZipWriter writer(folder + QStringLiteral("/aes.zip"));
            writer.addEntry(QStringLiteral("a.txt"), "tiny", QStringLiteral("pw"),
                            QDateTime::currentDateTime(), 0644);
            writer.finish();
        }
        // Four bytes stay stored and gain 28 of AES overhead, giving 32. The growth is 28 / 4, or
        // 700%.
        QCOMPARE(lastLines(folder + QStringLiteral("/aes.zip")).last(),
                 QStringLiteral("1 entry · 4 bytes → 32 bytes (700% larger) · 🔒 1 encrypted (AES)"));

        writeFile(folder + QStringLiteral("/s.txt"), "secret\n");
        mustRun(QStringLiteral("zip"),
                {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("old"),
                 QStringLiteral("legacy.zip"), QStringLiteral("s.txt")},
                folder);
        const QStringList legacy = lastLines(folder + QStringLiteral("/legacy.zip"));
        QVERIFY(legacy.first().endsWith(QStringLiteral("🔒 s.txt")));
        // The figure depends on zip's own overhead, so only the end of the line is compared.
        QVERIFY2(legacy.last().endsWith(QStringLiteral("% larger) · 🔒 1 encrypted (old ZIP encryption)")),
                 qPrintable(legacy.last()));

        writeFile(folder + QStringLiteral("/empty.zip"),
                  rawZip({{.name = "e.txt", .data = {}}, {.name = "d/", .data = {}}}));
        // With no content there is nothing to divide by, so the summary gives no percentage. The
        // folder is counted beside the entry and not as one.
        QCOMPARE(lastLines(folder + QStringLiteral("/empty.zip")).last(),
                 QStringLiteral("1 entry, 1 folder · Zero KB → Zero KB"));
    }

    // The listing has a line for every entry but the folders, and its count is of those lines:
    // folders are counted apart. Checked against unzip's own list of the archive.
    void inspectCountsWhatItLists() {
        const QString folder = dir(QStringLiteral("inspect-folders"));
        // The three files hold 2, 3 and 4 bytes, which makes the 9 bytes of the summary.
        writeFile(folder + QStringLiteral("/docs/a.txt"), "a\n");
        writeFile(folder + QStringLiteral("/docs/sub/b.txt"), "bb\n");
        writeFile(folder + QStringLiteral("/c.txt"), "ccc\n");
        QVERIFY(QDir(folder).mkpath(QStringLiteral("empty")));
        mustRun(QStringLiteral("zip"),
                {QStringLiteral("-qr"), QStringLiteral("mixed.zip"), QStringLiteral("docs"),
                 QStringLiteral("c.txt"), QStringLiteral("empty")},
                folder);
        // Six names: the three files and the folders docs/, docs/sub/ and empty/, which zip
        // records as entries of their own.
        const QStringList names =
            QString::fromUtf8(mustRun(QStringLiteral("unzip"),
                                      {QStringLiteral("-Z1"), QStringLiteral("mixed.zip")}, folder))
                .split(u'\n', Qt::SkipEmptyParts);
        QStringList files;
        for (const QString& name : names)
            if (!name.endsWith(u'/')) files.append(name);
        QCOMPARE(names.size(), 6);
        QCOMPARE(files.size(), 3);

        const ToolRun run =
            runZintu({QStringLiteral("archive.zip-inspect"), folder + QStringLiteral("/mixed.zip")});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = QString::fromUtf8(readBytes(firstLine(run.out))).split(u'\n');
        // Leaves out the three heading lines and the two closing ones, so what remains has to be
        // one line for each file.
        const QStringList listed = lines.mid(3, lines.size() - 5);
        QCOMPARE(listed.size(), files.size());
        // Compared position by position, so the listing must also keep the archive's order.
        for (int i = 0; i < listed.size(); ++i) QVERIFY2(listed[i].endsWith(files[i]), qPrintable(listed[i]));
        QVERIFY2(lines.last().startsWith(QStringLiteral("3 entries, 3 folders · 9 bytes → ")),
                 qPrintable(lines.last()));
    }

    // Names are shown as the command line writes them: a Latin-1 name that zip stored as its bytes
    // shows each byte that is not UTF-8 as \xNN, a line break in a name stays on its line, and the
    // archive's own name that is not UTF-8 reads as its bytes too.
    void inspectShowsNamesByTheirBytes() {
        const QString folder = dir(QStringLiteral("inspect-bytes"));
        // From here on paths are put together as bytes, because 0xE9 alone is not valid UTF-8 and
        // would not survive in an ordinary string.
        const QByteArray native = QFile::encodeName(folder);
        writeFile(pathFromNative(native + "/cr\xe9pe.txt"), "latin-1\n");
        writeFile(folder + QStringLiteral("/new\nline.txt"), "line break\n");
        // The shell supplies the odd bytes: printf writes octal 351, which is 0xE9, for the
        // archive's name, and the patterns match the two files without spelling out their names.
        mustRun(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("zip -q l\"$(printf '\\351')\".zip cr*pe.txt new*")},
                folder);
        const QString zip = pathFromNative(native + "/l\xe9.zip");
        OperationContext context(1);
        const QString listing =
            runOnInputs<ZipInspectOperation>({inputFor(zip)}, nullptr, context).outputs.value(0).path();
        const QStringList lines = QString::fromUtf8(readBytes(listing)).split(u'\n');
        // Still 7 lines with two entries. A line break printed as it is would have made 8.
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QStringLiteral("Contents of l\\xe9.zip"));
        QVERIFY2(lines[3].endsWith(QStringLiteral("  cr\\xe9pe.txt")), qPrintable(lines[3]));
        QVERIFY2(lines[4].endsWith(QStringLiteral("  new\\x0aline.txt")), qPrintable(lines[4]));
        QVERIFY(lines[6].startsWith(QStringLiteral("2 entries · ")));
        removeTree(nameFromNative(native));
        removeAliases();
    }

    // 65,535 entries take the ZIP64 end records, and every tool lists them all.
    void zip64ManyEntries() {
        const QString path = dir(QStringLiteral("many")) + QStringLiteral("/many.zip");
        {
            ZipWriter writer(path);
            const QDateTime now = QDateTime::currentDateTime();
            // 65,535 is 0xFFFF, the value that marks the 16-bit count as held elsewhere. It is
            // thus the smallest number of entries that needs the ZIP64 records.
            for (int i = 0; i < 65535; ++i) writer.addEntry(QString::number(i), "x", {}, now, 0644);
            writer.finish();
        }
        // The last 98 bytes are the ZIP64 end record of 56, its locator of 20 and the ordinary end
        // record of 22, so they start at 0, 56 and 76.
        const QByteArray tail = readBytes(path).right(22 + 20 + 56);
        QCOMPARE(u32(tail, 0), 0x06064b50u);
        QCOMPARE(u32(tail, 56), 0x07064b50u);
        QCOMPARE(u16(tail, 76 + 10), quint16(0xFFFF));
        // The directory's offset is marked as well, although it is small enough for the field;
        // readers are sent to the ZIP64 record for it.
        QCOMPARE(u32(tail, 76 + 16), 0xFFFFFFFFu);
        QCOMPARE(readZipEntries(ZipFileSource(path)).size(), 65535);

        auto lines = [](const QByteArray& out) { return out.count('\n'); };
        // Each tool prints one name to a line, so counting line breaks counts the entries.
        QCOMPARE(lines(mustRun(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), path})), 65535);
        QCOMPARE(lines(mustRun(QStringLiteral("zipinfo"), {QStringLiteral("-1"), path})), 65535);
        QVERIFY(mustRun(QStringLiteral("7z"), {QStringLiteral("l"), path}).contains("65535 files"));
        QCOMPARE(
            python(QStringLiteral("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))"),
                   {path})
                .trimmed(),
            QByteArray("65535"));
    }

    // One entry past 4 GiB: ZIP64 sizes, checked by 7z and unzip, in bounded memory. Expensive, so
    // it runs as its own test entry (ZINTU_BIG_ZIP_TEST=1).
    void zip64HugeSparseEntry() {
        if (qEnvironmentVariableIntValue("ZINTU_BIG_ZIP_TEST") != 1)
            QSKIP("runs as the tst_archive_zip64 entry");
        const QString folder = dir(QStringLiteral("huge"));
        const QString big = folder + QStringLiteral("/big.bin");
        // truncate makes a sparse file, which takes next to no space on disk. 4200 MiB is
        // 4,404,019,200 bytes, past the 4,294,967,295 that 32 bits can hold.
        mustRun(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("4200M"), big});
        const QString small = folder + QStringLiteral("/small.bin");
        mustRun(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("1K"), small});
        // Returns -1 when the run fails, after printing its error output. A QVERIFY cannot be used
        // in here because it returns without a value, so the callers check for a positive result.
        const auto peakOfZipping = [](const QString& input) -> qint64 {
            const MeasuredRun made = runMeasured(
                zintuBinary(), {QStringLiteral("run"), QStringLiteral("archive.zip-create"), input}, 600000);
            if (made.exitCode != 0) qWarning("%s", made.err.constData());
            return made.exitCode == 0 ? made.peakKiB : -1;
        };
        // The program's own start (far larger in a sanitizer build) is measured on a tiny entry; the
        // 4 GiB entry may add only its buffers to it.
        const qint64 startKB = peakOfZipping(small);
        const qint64 peakKB = peakOfZipping(big);
        QVERIFY(startKB > 0);
        QVERIFY(peakKB > 0);
        // The figures are in KiB, so the margin is 100 MiB. Reading the 4,200 MiB entry into
        // memory would pass it many times over.
        QVERIFY2(peakKB < startKB + 100 * 1024,
                 qPrintable(QStringLiteral("peak %1 KB, start %2 KB").arg(peakKB).arg(startKB)));
        const QString zip = folder + QStringLiteral("/big (archive).zip");

        const QList<ZipFileEntry> entries = readZipEntries(ZipFileSource(zip));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].uncompressedSize, quint64(4200) << 20);
        QCOMPARE(entries[0].method, quint16(8));
        // The ZIP64 form of the local header: version 45, both sizes marked, a 20-byte field.
        QFile file(zip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // 30 fixed bytes, 7 for the name "big.bin" and 20 for the extra field.
        const QByteArray head = file.read(30 + 7 + 20);
        QCOMPARE(u16(head, 4), quint16(45));
        QCOMPARE(u32(head, 18), 0xFFFFFFFFu);
        QCOMPARE(u32(head, 22), 0xFFFFFFFFu);
        QCOMPARE(u16(head, 28), quint16(20));
        // The extra field starts at 30 + 7 = 37 with id 1 and length 16, the two 64-bit sizes.
        // With its own 4-byte head that makes the 20 checked above.
        QCOMPARE(head.mid(37, 4), QByteArray("\x01\x00\x10\x00", 4));
        // Both tools read the whole entry at once.
        QProcess sevenZip, unzip;
        sevenZip.start(QStringLiteral("7z"), {QStringLiteral("t"), zip});
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
        // Both are already running, so waiting for one after the other costs the time of the
        // slower one. Ten minutes replace the default of thirty seconds, too short for this much
        // data.
        QVERIFY(sevenZip.waitForFinished(600000) && unzip.waitForFinished(600000));
        QCOMPARE(sevenZip.exitCode(), 0);
        QCOMPARE(unzip.exitCode(), 0);

        // A streamed entry that turns out past 4 GiB is moved along for its ZIP64 header.
        const QString streamed = folder + QStringLiteral("/streamed.zip");
        const QDateTime when(QDate(2024, 5, 6), QTime(13, 45, 58));
        {
            ZipWriter writer(streamed);
            writer.addEntry(QStringLiteral("a"), QByteArray("first"), {}, when, 0644);
            // The writer cannot know the final size at this point, so it starts with an ordinary
            // header.
            ZipWriter::StreamedEntry entry =
                writer.beginStreamedEntry(QStringLiteral("zeros"), when, 0644, 1);
            // One buffer is written 4,200 times, so the test itself needs just 1 MiB for the
            // content.
            QByteArray piece(1 << 20, '\0');
            piece[0] = 'z';
            for (int i = 0; i < 4200; ++i) entry.write(piece);
            entry.finish();
            // An entry after the large one shows that the writer still knows its position once the
            // data has been moved.
            writer.addEntry(QStringLiteral("b"), QByteArray("last"), {}, when, 0644);
            writer.finish();
        }
        const QList<ZipFileEntry> made = readZipEntries(ZipFileSource(streamed));
        QCOMPARE(made.size(), 3);
        QCOMPARE(made[1].uncompressedSize, quint64(4200) << 20);
        QFile streamedFile(streamed);
        QVERIFY(streamedFile.open(QIODevice::ReadOnly));
        // Skips the first entry: 30 bytes of header, 1 for the name "a" and 5 stored bytes of
        // content.
        QVERIFY(streamedFile.seek(qint64(30 + 1 + 5)));
        const QByteArray local = streamedFile.read(30 + 5 + 20);
        QCOMPARE(u16(local, 4), quint16(45));
        QCOMPARE(u32(local, 22), 0xFFFFFFFFu);
        // The extra field of 20 bytes is present in the local header, which is the room that had
        // to be made after the fact.
        QCOMPARE(u16(local, 28), quint16(20));
        const QList<std::pair<QString, QStringList>> checks{
            {QStringLiteral("7z"), {QStringLiteral("t"), streamed}},
            {QStringLiteral("unzip"), {QStringLiteral("-tq"), streamed}}};
        for (const auto& [program, arguments] : checks) {
            // One tool after the other here, each with a limit of ten minutes of its own.
            QProcess check;
            check.start(program, arguments);
            QVERIFY(check.waitForFinished(600000));
            QVERIFY2(check.exitCode() == 0, qPrintable(program));
        }
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(ArchiveTest)
#include "tst_archive.moc"
