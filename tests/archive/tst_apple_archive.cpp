#include "OperationRuns.h"
#include "TestTools.h"
#include "archive/AAEncryption.h"
#include "archive/AppleArchive.h"
#include "archive/Lzfse.h"
#include "framework/OperationError.h"
#include "operations/archive/AppleArchiveOperations.h"
#include "operations/archive/EncryptArchiveOperation.h"

#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <array>

#include <sys/stat.h>
#include <unistd.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

InputFile inputFor(const QString& path) {
    auto file = InputFile::make(QUrl::fromLocalFile(path));
    if (!file) throw std::runtime_error(QString(QStringLiteral("no input: ") + path).toStdString());
    return *file;
}

// Everything below `root`, as "relative path: what it is": a file's SHA-256 and permissions, a
// link's target, a folder's permissions.
QStringList describeTree(const QString& root) {
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = path.mid(root.size() + 1);
        struct stat st;
        ::lstat(QFile::encodeName(path).constData(), &st);
        const QString mode = QString::number(st.st_mode & 0777, 8);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            lines.append(name + QStringLiteral(" -> ") +
                         QString::fromLocal8Bit(target, qMax<ssize_t>(length, 0)));
        } else if (S_ISDIR(st.st_mode))
            lines.append(name + QStringLiteral("/ ") + mode);
        else
            lines.append(name + u' ' + mode + u' ' +
                         QString::fromLatin1(
                             QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha256).toHex()));
    }
    lines.sort();
    return lines;
}

void appendLE(QByteArray& out, quint64 value, int size) {
    for (int i = 0; i < size; ++i) out.append(char((value >> (8 * i)) & 0xff));
}
void appendBE64(QByteArray& out, quint64 value) {
    for (int i = 7; i >= 0; --i) out.append(char((value >> (8 * i)) & 0xff));
}

// A header field in the format's layout: key, type letter, value.
QByteArray field(const char* key, char type, const QByteArray& value) {
    return QByteArray(key) + type + value;
}
QByteArray number(quint64 value, int size) {
    QByteArray out;
    appendLE(out, value, size);
    return out;
}
QByteArray text(const QByteArray& value) { return number(quint64(value.size()), 2) + value; }

// One entry: "AA01", its size, the fields; then the blobs.
QByteArray entry(const QByteArray& fields, const QByteArray& blobs = {}) {
    QByteArray out("AA01");
    appendLE(out, quint64(6 + fields.size()), 2);
    return out + fields + blobs;
}

QByteArray fileEntry(const QByteArray& path, const QByteArray& data, quint64 mode = 0644) {
    return entry(field("TYP", '1', "F") + field("PAT", 'P', text(path)) + field("MOD", '2', number(mode, 2)) +
                     field("DAT", 'B', number(quint64(data.size()), 4)),
                 data);
}

// A compression stream of the given blocks (raw size, stored bytes).
QByteArray pbz(char algorithm, quint64 blockSize, const QList<std::pair<quint64, QByteArray>>& blocks) {
    QByteArray out("pbz");
    out.append(algorithm);
    appendBE64(out, blockSize);
    for (const auto& [raw, stored] : blocks) {
        appendBE64(out, raw);
        appendBE64(out, quint64(stored.size()));
        out += stored;
    }
    return out;
}

// ---- LZFSE blocks, built from the format's description ----

QByteArray stored(const QByteArray& bytes) { return "bvx-" + number(quint64(bytes.size()), 4) + bytes; }

QByteArray lzvnBlock(const QByteArray& body, quint64 rawSize) {
    return "bvxn" + number(rawSize, 4) + number(quint64(body.size()), 4) + body;
}

// An LZVN body using every opcode once: literals small and large, matches at small, medium,
// large and repeated distance, match-only opcodes small and large, a no-op, the end.
const QByteArray kLzvnBody = QByteArray::fromHex("e4") + "abcd"  // 4 literals
                             + QByteArray::fromHex("1004")       // match 5 at distance 4
                             + QByteArray::fromHex("46") + "X"   // 1 literal, match 3 at the last distance
                             + QByteArray::fromHex("a13700")     // match 10 at distance 13
                             + QByteArray::fromHex("070100")     // match 3 at distance 1
                             + QByteArray::fromHex("f2")         // match 2, same distance
                             + QByteArray::fromHex("f000")       // match 16, same distance
                             + QByteArray::fromHex("e000") + "0123456789ABCDEF"  // 16 literals
                             + QByteArray::fromHex("0e")                         // nothing
                             + QByteArray::fromHex("0600000000000000");          // end
const QByteArray kLzvnOutput = "abcdabcdaXcdaabcdabcdaXXXXXXXXXXXXXXXXXXXXXX0123456789ABCDEF";

// An entropy-coded block: eight literals from a two-symbol table ('L' and 'Z', 512 states each,
// one bit a state), then two matches from one-symbol L, M and D tables whose values come from
// their extra bits: L = 4; M = 16 + 3 bits (5, then 2); D = 4 + 1 bit (0, then 1).
struct EntropyBlock {
    quint32 literalStates[4] = {300, 600, 10, 1000};           // L Z L Z, then Z L L Z
    QByteArray literalPayload = QByteArray(7, '\0');           // bits that only pick between twin states
    QByteArray lmdPayload = QByteArray(7, '\0') + char(0xA5);  // 101 0, 010 1 read from the top
    quint32 rawSize = 47;
    quint32 literalCount = 8, matchCount = 2;
    std::array<quint16, 360> freq() const {
        std::array<quint16, 360> f{};
        f[4] = 64;        // L symbol 4: value 4
        f[20 + 16] = 64;  // M symbol 16: 16 + 3 extra bits
        f[40 + 4] = 256;  // D symbol 4: 4 + 1 extra bit
        f[104 + 'L'] = f[104 + 'Z'] = 512;
        return f;
    }
};
const QByteArray kEntropyOutput = "LZLZLZLZLZLZLZLZLZLZLZLZLZLLZLZLLZLZLLZLZLLZLZL";

QByteArray plainTablesBlock(const EntropyBlock& b) {
    QByteArray out("bvx1");
    out += number(b.rawSize, 4) + number(quint64(b.literalPayload.size() + b.lmdPayload.size()), 4) +
           number(b.literalCount, 4) + number(b.matchCount, 4) + number(quint64(b.literalPayload.size()), 4) +
           number(quint64(b.lmdPayload.size()), 4) + number(0, 4);
    for (quint32 state : b.literalStates) out += number(state, 2);
    out += number(0, 4) + number(0, 2) + number(0, 2) + number(0, 2);
    for (quint16 f : b.freq()) out += number(f, 2);
    out += QByteArray(2, '\0');  // the header is 772 bytes
    return out + b.literalPayload + b.lmdPayload;
}

QByteArray packedTablesBlock(const EntropyBlock& b) {
    // Frequencies in the variable-length code: 0 "00", 1 "10", 2 "001", 3 "101", 4…7 five bits
    // ending "011", 8…23 eight bits ending "0111", from 24 fourteen bits ending "1111".
    quint64 accum = 0;
    int bits = 0;
    QByteArray tables;
    const auto put = [&](quint32 code, int length) {
        accum |= quint64(code) << bits;
        bits += length;
        while (bits >= 8) {
            tables.append(char(accum & 0xff));
            accum >>= 8;
            bits -= 8;
        }
    };
    for (quint16 f : b.freq()) {
        if (f == 0)
            put(0, 2);
        else if (f == 1)
            put(2, 2);
        else if (f == 2)
            put(1, 3);
        else if (f == 3)
            put(5, 3);
        else if (f < 8)
            put(3 | (f - 4) << 3, 5);
        else if (f < 24)
            put(7 | (f - 8) << 4, 8);
        else
            put(15 | (f - 24) << 4, 14);
    }
    if (bits > 0) tables.append(char(accum & 0xff));
    const quint64 v0 = b.literalCount | quint64(b.literalPayload.size()) << 20 | quint64(b.matchCount) << 40 |
                       quint64(7) << 60;
    const quint64 v1 = b.literalStates[0] | quint64(b.literalStates[1]) << 10 |
                       quint64(b.literalStates[2]) << 20 | quint64(b.literalStates[3]) << 30 |
                       quint64(b.lmdPayload.size()) << 40 | quint64(7) << 60;
    const quint64 v2 = quint64(32 + tables.size());
    return "bvx2" + number(b.rawSize, 4) + number(v0, 8) + number(v1, 8) + number(v2, 8) + tables +
           b.literalPayload + b.lmdPayload;
}

QByteArray python(const QString& script, const QStringList& arguments = {}) {
    return mustRun(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
}

// The encrypted container read as the public description of the format has it, in Python's own
// cryptography: HKDF-SHA256 keys, HMAC-SHA256 over salt, data and the salt's length, AES-256-CTR.
// Prints each segment as its raw and stored sizes, its checksum and its stored bytes; fails on any
// MAC or size that does not hold.
const char* kIndependentDecrypt = R"(
import sys, struct, hmac, hashlib
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
def hk(n, ikm, info, salt=b""):
    return HKDF(hashes.SHA256(), n, salt or None, info).derive(ikm)
def dec(k, d, s, m):
    assert hmac.digest(k[:32], s + d + struct.pack("<Q", len(s)), "sha256") == m, "mac"
    return Cipher(algorithms.AES(k[32:64]), modes.CTR(k[64:])).decryptor().update(d)
key = hashlib.pbkdf2_hmac("sha256", sys.argv[2].encode(), b"Plomb.xyz.hkd.w2", 210000, 32)
d = open(sys.argv[1], "rb").read()
assert d[:8] == b"AEA1\x01\x00\x00\x00"
auth = struct.unpack("<I", d[8:12])[0]; p = 12 + auth
salt, rmac, rh, cmac = d[p:p+32], d[p+32:p+64], d[p+64:p+112], d[p+112:p+144]; p += 144
mk = hk(32, key, b"AEA_AMK" + d[4:8], salt)
size, total, seg, spc, comp, ck = struct.unpack("<QQIIcB", dec(hk(80, mk, b"AEA_RHEK"), rh, cmac + d[12:12+auth], rmac)[:26])
assert total == len(d) and ck == 2
out = b""; done = 0; ci = 0
while done < size:
    ckey = hk(32, mk, b"AEA_CK" + struct.pack("<I", ci))
    hs = spc * 40
    heads, nxt, macs = d[p:p+hs], d[p+hs:p+hs+32], d[p+hs+32:p+hs+32+32*spc]; p += hs + 32 + 32 * spc
    heads = dec(hk(80, ckey, b"AEA_CHEK"), heads, nxt + macs, cmac)
    for i in range(spc):
        o, e = struct.unpack("<II", heads[40*i:40*i+8])
        seg = dec(hk(80, ckey, b"AEA_SK" + struct.pack("<I", i)), d[p:p+e], b"", macs[32*i:32*i+32]); p += e
        assert e <= o
        out += struct.pack("<II", o, e) + heads[40*i+8:40*i+40] + seg
        done += o
        if done >= size: break
    cmac = nxt; ci += 1
assert p == len(d) and done == size
sys.stdout.buffer.write(out)
)";

}  // namespace

class AppleArchiveTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString makeTree(const QString& at, qint64 bigSize) {
        QDir().mkpath(at + QStringLiteral("/docs/empty"));
        QDir().mkpath(at + QStringLiteral("/docs/private"));
        writeFile(at + QStringLiteral("/docs/notes.txt"), "hello\n");
        writeFile(at + QStringLiteral("/docs/private/key.txt"), "secret");
        writeFile(at + QStringLiteral("/docs/words.txt"),
                  QByteArray("many the same words, line after line\n").repeated(80000));
        QByteArray big(bigSize, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
        writeFile(at + QStringLiteral("/docs/big.bin"), big);
        ::chmod(QFile::encodeName(at + QStringLiteral("/docs/private/key.txt")).constData(), 0600);
        ::chmod(QFile::encodeName(at + QStringLiteral("/docs/private")).constData(), 0750);
        QFile::link(QStringLiteral("private/key.txt"), at + QStringLiteral("/docs/link"));
        return at + QStringLiteral("/docs");
    }

    QString extract(const QString& archive, const QString& password, QList<FileFailure>* failures = nullptr) {
        AppleArchiveExtractConfig config;
        config.setPassword(password);
        OperationContext context;
        const OperationResult result =
            runOnInputs<AppleArchiveExtractOperation>({inputFor(archive)}, &config, context);
        if (failures) *failures = result.failures;
        return result.outputs.value(0).path();
    }

    QString failureOfExtract(const QString& archive, const QString& password) {
        try {
            extract(archive, password);
        } catch (const OperationError& error) {
            return error.userMessage();
        }
        return QStringLiteral("<no error>");
    }

    QString archiveBytes(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A tree with a link, an empty folder, a private folder and a large file comes back the same,
    // plain and encrypted; the encrypted container reads the same to an independent reader.
    void roundTrip_data() {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }
    void roundTrip() {
        QFETCH(bool, encrypted);
        const QString work = m_dir.filePath(QStringLiteral("round-%1").arg(encrypted));
        const QString tree = makeTree(work, 20 << 20);
        OperationContext context;
        OperationResult made;
        if (encrypted) {
            EncryptArchiveConfig config;
            config.setPassword(QStringLiteral("pässword"));
            config.setFormat(EncryptArchiveConfig::Format::aea);
            made = runOnInputs<EncryptArchiveOperation>({inputFor(tree)}, &config, context);
        } else {
            made = runOnInputs<AppleArchiveCreateOperation>({inputFor(tree)}, nullptr, context);
        }
        const QString archive = made.outputs.value(0).path();
        QCOMPARE(QFileInfo(archive).fileName(),
                 encrypted ? QStringLiteral("docs (encrypted).aea") : QStringLiteral("docs (archive).aar"));
        QCOMPARE(*made.summary,
                 QString::fromUtf8(encrypted ? "Encrypted " : "Created ") + QFileInfo(archive).fileName());
        QVERIFY(made.failures.isEmpty());
        const QByteArray head = readBytes(archive).left(12);
        QVERIFY(head.startsWith(encrypted ? "AEA1" : "pbze"));
        // The words compress; the random bytes are kept as they are.
        QVERIFY(QFileInfo(archive).size() < (20 << 20) + (1 << 20));

        const QString out = extract(archive, encrypted ? QStringLiteral("pässword") : QString());
        QCOMPARE(QFileInfo(out).fileName(), encrypted ? QStringLiteral("docs (encrypted) (extracted)")
                                                      : QStringLiteral("docs (archive) (extracted)"));
        QCOMPARE(describeTree(out + QStringLiteral("/docs")), describeTree(tree));
        QVERIFY(QFileInfo(out + QStringLiteral("/docs/empty")).isDir());

        if (encrypted) {
            // Segments that were compressed are decompressed here; every checksum must hold.
            const QByteArray segments =
                python(QString::fromUtf8(kIndependentDecrypt), {archive, QStringLiteral("pässword")});
            QByteArray plain;
            int compressed = 0;
            for (qsizetype at = 0; at < segments.size();) {
                const quint32 raw = qFromLittleEndian<quint32>(segments.constData() + at);
                const quint32 stored = qFromLittleEndian<quint32>(segments.constData() + at + 4);
                const QByteArray sum = segments.mid(at + 8, 32);
                QByteArray bytes = segments.mid(at + 40, stored);
                at += 40 + stored;
                if (stored < raw) {
                    bytes = lzfseDecode(bytes, raw).value_or(QByteArray());
                    ++compressed;
                }
                QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), sum);
                plain += bytes;
            }
            QVERIFY(compressed > 0);
            QVERIFY(plain.startsWith("AA01"));
            // The plain bytes are an archive of their own, with no compression stream around them.
            const QString raw = archiveBytes(QStringLiteral("decrypted.aar"), plain);
            QCOMPARE(describeTree(extract(raw, {}) + QStringLiteral("/docs")), describeTree(tree));
        }
    }

    void passwordsAndMismatchedNames() {
        const QString tree = makeTree(m_dir.filePath(QStringLiteral("pw")), 1000);
        OperationContext context;
        EncryptArchiveConfig config;
        config.setPassword(QStringLiteral("right horse"));
        config.setFormat(EncryptArchiveConfig::Format::aea);
        const QString encrypted =
            runOnInputs<EncryptArchiveOperation>({inputFor(tree)}, &config, context).outputs[0].path();
        const QString plain =
            runOnInputs<AppleArchiveCreateOperation>({inputFor(tree)}, nullptr, context).outputs[0].path();
        const QString prefix = QStringLiteral("Zintu can't run this on these files. ");

        QCOMPARE(failureOfExtract(encrypted, QStringLiteral("wrong horse")),
                 prefix + QStringLiteral("Wrong password, or the archive is damaged."));
        QCOMPARE(failureOfExtract(encrypted, {}), prefix + QStringLiteral("Enter the archive password."));
        const QString plainNamedEncrypted = m_dir.filePath(QStringLiteral("pw/plain.aea"));
        QFile::copy(plain, plainNamedEncrypted);
        QCOMPARE(failureOfExtract(plainNamedEncrypted, QStringLiteral("right horse")),
                 prefix + QStringLiteral("This isn't an encrypted archive."));
        const QString encryptedNamedPlain = m_dir.filePath(QStringLiteral("pw/encrypted.aar"));
        QFile::copy(encrypted, encryptedNamedPlain);
        QCOMPARE(
            failureOfExtract(encryptedNamedPlain, {}),
            prefix + QStringLiteral("Couldn't read the archive. encrypted.aar is encrypted, but its name "
                                    "doesn't end in .aea."));
        // A flipped byte inside a segment is caught by its MAC.
        QByteArray damaged = readBytes(encrypted);
        damaged[damaged.size() - 10] = char(damaged[damaged.size() - 10] ^ 1);
        QCOMPARE(
            failureOfExtract(archiveBytes(QStringLiteral("pw/damaged.aea"), damaged),
                             QStringLiteral("right horse")),
            prefix + QStringLiteral("Wrong password, or the archive is damaged. damaged.aea is damaged: its "
                                    "checksum doesn't match."));
        // No failed extraction leaves a folder behind.
        const QStringList left =
            QDir(m_dir.filePath(QStringLiteral("pw"))).entryList({QStringLiteral("*extracted*")});
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("pw/docs (encrypted) (extracted)"))));
    }

    // Names: one file less two extensions, several inputs "Archive" beside the first, the
    // collision counter; two files of one name from different folders both kept.
    void namesAndSeveralInputs() {
        const QString work = m_dir.filePath(QStringLiteral("names"));
        writeFile(work + QStringLiteral("/D/notes.txt"), "one");
        writeFile(work + QStringLiteral("/D/summary.final.pdf"), "pdf");
        writeFile(work + QStringLiteral("/E/notes.txt"), "two");
        OperationContext context;
        const auto create = [&](const InputList& inputs) {
            return QFileInfo(
                       runOnInputs<AppleArchiveCreateOperation>(inputs, nullptr, context).outputs[0].path())
                .fileName();
        };
        const InputFile notes = inputFor(work + QStringLiteral("/D/notes.txt"));
        QCOMPARE(create({notes}), QStringLiteral("notes (archive).aar"));
        QCOMPARE(create({notes}), QStringLiteral("notes (archive) (1).aar"));
        QCOMPARE(create({inputFor(work + QStringLiteral("/D/summary.final.pdf"))}),
                 QStringLiteral("summary (archive).aar"));
        QCOMPARE(create({notes, inputFor(work + QStringLiteral("/E/notes.txt"))}),
                 QStringLiteral("Archive (archive).aar"));
        const QString out = extract(work + QStringLiteral("/D/Archive (archive).aar"), {});
        QCOMPARE(QFileInfo(out).fileName(), QStringLiteral("Archive (archive) (extracted)"));
        QCOMPARE(readBytes(out + QStringLiteral("/notes.txt")), QByteArray("one"));
        QCOMPARE(readBytes(out + QStringLiteral("/notes (1).txt")), QByteArray("two"));
        // The extension decides encryption whatever its case.
        QFile::copy(work + QStringLiteral("/D/notes (archive).aar"), work + QStringLiteral("/D/upper.AEA"));
        QCOMPARE(failureOfExtract(work + QStringLiteral("/D/upper.AEA"), {}),
                 QStringLiteral("Zintu can't run this on these files. Enter the archive password."));
        QVERIFY(AppleArchiveExtractOperation::descriptor.accepts.admits(
            {inputFor(work + QStringLiteral("/D/upper.AEA"))}));
        QVERIFY(!AppleArchiveExtractOperation::descriptor.accepts.admits({notes}));
        QVERIFY(!AppleArchiveExtractOperation::descriptor.accepts.admits({}));
        QVERIFY(!AppleArchiveCreateOperation::descriptor.accepts.admits({}));
        QVERIFY(AppleArchiveExtractConfig::needsPassword({QStringLiteral("a.aar"), QStringLiteral("b.Aea")}));
        QVERIFY(!AppleArchiveExtractConfig::needsPassword({QStringLiteral("a.aar")}));
    }

    // Every field type of the header, hand-built, read back to its value; blobs before the data
    // are passed over.
    void headerFieldTypes() {
        const QByteArray hash20(20, 'g'), hash32(32, 'h'), hash48(48, 'i'), hash64(64, 'j');
        const QByteArray fields =
            field("TYP", '1', "F") + field("PAT", 'P', text("dir/é.txt")) + field("FLG", '*', {}) +
            field("UID", '2', number(501, 2)) + field("GID", '4', number(20, 4)) +
            field("INO", '8', number(0x1122334455667788ull, 8)) + field("CKS", 'F', number(0xdeadbeef, 4)) +
            field("SH1", 'G', hash20) + field("SH2", 'H', hash32) + field("SH3", 'I', hash48) +
            field("SH5", 'J', hash64) + field("CTM", 'S', number(1700000000, 8)) +
            field("MTM", 'T', number(1600000000, 8) + number(5, 4)) + field("XAT", 'A', number(3, 2)) +
            field("ACL", 'C', number(2, 8)) + field("DAT", 'B', number(5, 4)) +
            field("MOD", '2', number(0640, 2));
        const ArchiveEntryHeader header = parseArchiveEntryHeader(fields);
        QCOMPARE(header.fields.size(), 17);
        QCOMPARE(header.field("PAT")->bytes, QByteArray("dir/é.txt"));
        QCOMPARE(header.field("FLG")->type, '*');
        QCOMPARE(header.field("UID")->number, 501u);
        QCOMPARE(header.field("GID")->number, 20u);
        QCOMPARE(header.field("INO")->number, 0x1122334455667788ull);
        QCOMPARE(header.field("CKS")->bytes, number(0xdeadbeef, 4));
        QCOMPARE(header.field("SH5")->bytes, hash64);
        QCOMPARE(header.field("CTM")->number, 1700000000u);
        QCOMPARE(header.field("MTM")->nanoseconds, 5u);
        QCOMPARE(header.blobs().size(), 3);
        QCOMPARE(header.blobs()[1]->number, 2u);
        // Written back, the same bytes.
        QCOMPARE(encodeArchiveEntryHeader(header), entry(fields));

        const QString archive = archiveBytes(QStringLiteral("fields.aar"),
                                             entry(field("TYP", '1', "D") + field("PAT", 'P', text("dir"))) +
                                                 entry(fields, "xyz" + QByteArray("ab") + "12345"));
        const QString out = extract(archive, {});
        QCOMPARE(readBytes(out + QStringLiteral("/dir/é.txt")), QByteArray("12345"));
        QCOMPARE(QFileInfo(out + QStringLiteral("/dir/é.txt")).lastModified().toSecsSinceEpoch(), 1600000000);
        const mode_t umask = ::umask(0);
        ::umask(umask);
        struct stat st;
        ::stat(QFile::encodeName(out + QStringLiteral("/dir/é.txt")).constData(), &st);
        QCOMPARE(st.st_mode & 0777, 0640u & ~umask);
    }

    // Each kind of LZFSE block decodes to its bytes; a match may reach into an earlier block;
    // damage anywhere gives nothing.
    void lzfseBlocks() {
        const EntropyBlock block;
        const QByteArray end("bvx$");
        QCOMPARE(*lzfseDecode(stored("hello") + end, 1000), QByteArray("hello"));
        QCOMPARE(*lzfseDecode(lzvnBlock(kLzvnBody, kLzvnOutput.size()) + end, 1000), kLzvnOutput);
        QCOMPARE(*lzfseDecode(plainTablesBlock(block) + end, 1000), kEntropyOutput);
        QCOMPARE(*lzfseDecode(packedTablesBlock(block) + end, 1000), kEntropyOutput);
        // "hello" again, copied from the block before.
        QCOMPARE(
            *lzfseDecode(stored("hello") + lzvnBlock(QByteArray::fromHex("1005 0600000000000000"), 5) + end,
                         1000),
            QByteArray("hellohello"));
        QCOMPARE(
            *lzfseDecode(packedTablesBlock(block) + lzvnBlock(kLzvnBody, kLzvnOutput.size()) + end, 1000),
            kEntropyOutput + kLzvnOutput);

        const auto fails = [](const QByteArray& stream, qint64 limit = 1000) {
            return !lzfseDecode(stream, limit);
        };
        QVERIFY(fails(stored("hello")));           // no end
        QVERIFY(fails(stored("hello") + end, 4));  // more than allowed
        QVERIFY(fails(lzvnBlock(QByteArray::fromHex("1005 0600000000000000"), 5) + end));  // before the start
        QVERIFY(fails(lzvnBlock(kLzvnBody, kLzvnOutput.size() + 1) + end));                // sizes disagree
        QVERIFY(fails(lzvnBlock(kLzvnBody.left(kLzvnBody.size() - 3), kLzvnOutput.size()) + end));
        QVERIFY(
            fails(lzvnBlock(QByteArray::fromHex("70") + kLzvnBody, kLzvnOutput.size()) + end));  // undefined
        EntropyBlock tooFar;
        tooFar.lmdPayload = QByteArray(7, '\0') + char(0xB5);  // the first match reaches before the start
        QVERIFY(fails(plainTablesBlock(tooFar) + end));
        EntropyBlock noState;
        noState.literalStates[0] = 1024;  // a state that does not exist
        QVERIFY(fails(plainTablesBlock(noState) + end));
        QVERIFY(fails(packedTablesBlock(block).left(40) + end));
        QByteArray overfull = plainTablesBlock(block);
        overfull[50 + 2 * 4] = 65;  // the L table holds more than its 64 states
        QVERIFY(fails(overfull + end));
        QVERIFY(fails("bvxZ" + end));

        // The same inside a plain archive: one stored block with the header, one LZFSE block with
        // the data, which a few more long matches make smaller than what it gives.
        const QByteArray longer = kLzvnBody.left(kLzvnBody.size() - 8) +
                                  QByteArray::fromHex("f0ff").repeated(4) +
                                  QByteArray::fromHex("0600000000000000");
        const QByteArray data = kEntropyOutput + kLzvnOutput + QByteArray(4 * 271, 'F');
        const QByteArray headerWithSize = entry(field("TYP", '1', "F") + field("PAT", 'P', text("lz.txt")) +
                                                field("DAT", 'B', number(quint64(data.size()), 4)));
        const QByteArray lzfse =
            packedTablesBlock(block) + lzvnBlock(longer, kLzvnOutput.size() + 4 * 271) + end;
        QVERIFY(lzfse.size() < data.size());
        const QString archive = archiveBytes(
            QStringLiteral("lzfse.aar"),
            pbz('e', 1 << 20,
                {{quint64(headerWithSize.size()), headerWithSize}, {quint64(data.size()), lzfse}}));
        QCOMPARE(readBytes(extract(archive, {}) + QStringLiteral("/lz.txt")), data);
    }

    // What the writer compresses reads back the same: every opcode the encoder picks (distances
    // short, medium and long, matches beyond one opcode's reach, literal runs of every length).
    void lzfseEncoderRoundTrip() {
        QRandomGenerator generator(11);
        const auto random = [&](qint64 size) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (char& c : bytes) c = char(generator.bounded(256));
            return bytes;
        };
        const QByteArray chunk = random(300);
        const QList<QByteArray> inputs{
            {},
            QByteArray("a"),
            QByteArray("abcabcabc"),
            QByteArray(100000, 'z'),
            random(70000),
            chunk + random(1000) + chunk + random(20000) + chunk + random(50000) + chunk,
            QByteArray("0123456789").repeated(5000) + random(17) + QByteArray("xy").repeated(3),
        };
        for (const QByteArray& input : inputs) {
            const QByteArray packed = lzfseEncode(input.constData(), input.size());
            QCOMPARE(lzfseDecode(packed, input.size()).value_or(QByteArray("<none>")), input);
        }
        QVERIFY(lzfseEncode(QByteArray(100000, 'z').constData(), 100000).size() < 1000);
    }

    // Hostile archives: nothing lands outside the extraction folder, declared sizes are not
    // believed, and a refused archive leaves no folder.
    void hostileArchives() {
        const QString work = m_dir.filePath(QStringLiteral("hostile"));
        QDir().mkpath(work);
        const QString prefix = QStringLiteral("Zintu can't run this on these files. ");
        const auto extractIn = [&](const QString& name, const QByteArray& bytes) {
            return failureOfExtract(archiveBytes(QStringLiteral("hostile/") + name, bytes), {});
        };
        QCOMPARE(extractIn(QStringLiteral("dots.aar"),
                           fileEntry("ok.txt", "fine") + fileEntry("../evil.txt", "x")),
                 prefix + QStringLiteral("Unsafe path in archive: ../evil.txt"));
        QCOMPARE(
            extractIn(QStringLiteral("absolute.aar"), fileEntry(QFile::encodeName(work) + "/abs.txt", "x")),
            prefix + QStringLiteral("Unsafe path in archive: ") + work + QStringLiteral("/abs.txt"));
        // A file that says it holds a terabyte, and a block that says it unpacks to one.
        QByteArray huge = entry(field("TYP", '1', "F") + field("PAT", 'P', text("huge")) +
                                    field("DAT", 'C', number(1ull << 40, 8)),
                                "only a little");
        QCOMPARE(
            extractIn(QStringLiteral("huge.aar"), huge),
            prefix + QStringLiteral("Couldn't read the archive. huge.aar is cut short: it ends before its "
                                    "last entry does."));
        QCOMPARE(extractIn(QStringLiteral("block.aar"), pbz('z', 1ull << 40, {{1ull << 40, "x"}})),
                 prefix + QStringLiteral("Couldn't read the archive. block.aar is damaged: a block of its "
                                         "compressed data can't be unpacked."));
        QCOMPARE(
            extractIn(QStringLiteral("header.aar"), "AA01" + number(0xffff, 2) + "TYP1F"),
            prefix + QStringLiteral("Couldn't read the archive. header.aar is cut short: it ends before its "
                                    "last entry does."));
        QVERIFY(QDir(work).entryList({QStringLiteral("*extracted*")}).isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("evil.txt"))));
        QVERIFY(!QFile::exists(work + QStringLiteral("/abs.txt")));

        // Links: one to "/", a file "under" it, one out of the folder, one inside, a FIFO. The file goes
        // into a real folder; only the link inside is made; the others are reported.
        const auto link = [](const QByteArray& name, const QByteArray& target) {
            return entry(field("TYP", '1', "L") + field("PAT", 'P', text(name)) +
                         field("LNK", 'P', text(target)));
        };
        const QString archive =
            archiveBytes(QStringLiteral("hostile/links.aar"),
                         link("root", "/") + fileEntry("root/planted.txt", "x") + link("up", "../..") +
                             fileEntry("ok.txt", "y") + link("in", "ok.txt") +
                             entry(field("TYP", '1', "P") + field("PAT", 'P', text("fifo"))));
        QList<FileFailure> failures;
        const QString out = extract(archive, {}, &failures);
        QCOMPARE(readBytes(out + QStringLiteral("/root/planted.txt")), QByteArray("x"));
        QVERIFY(QFileInfo(out + QStringLiteral("/root")).isDir() &&
                !QFileInfo(out + QStringLiteral("/root")).isSymLink());
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/up")) &&
                !QFileInfo(out + QStringLiteral("/up")).isSymLink());
        QCOMPARE(QFileInfo(out + QStringLiteral("/in")).symLinkTarget(), out + QStringLiteral("/ok.txt"));
        QStringList messages;
        for (const FileFailure& failure : failures) messages.append(failure.message);
        messages.sort();
        QCOMPARE(messages,
                 QStringList(
                     {QStringLiteral("fifo wasn't extracted: it is a FIFO."),
                      QStringLiteral("root wasn't extracted: it is a link to /, outside the archive."),
                      QStringLiteral("up wasn't extracted: it is a link to ../.., outside the archive.")}));
    }

    // Each kind of damage is named after the sentence for an archive that can't be read.
    void damageIsNamed_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("damage");
        const QByteArray file = fileEntry("a.txt", QByteArray("The quick brown fox. ").repeated(40));
        QTest::newRow("not an archive")
            << QByteArray("plain text, no archive at all") << "isn't an Apple Archive.";
        QTest::newRow("cut short") << file.left(file.size() - 30)
                                   << "is cut short: it ends before its last entry does.";
        QTest::newRow("damaged header")
            << entry(field("TYP", '1', "F") + "PATQ") << "is damaged: a header in it doesn't make sense.";
        QTest::newRow("unknown compression") << pbz('q', 1 << 20, {{quint64(file.size()), "qqqq"}})
                                             << "is compressed with a method Zintu can't unpack.";
        QTest::newRow("block that doesn't decompress")
            << pbz('z', 1 << 20, {{quint64(file.size()), "not deflate data"}})
            << "is damaged: a block of its compressed data can't be unpacked.";
    }
    void damageIsNamed() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, damage);
        const QString archive = archiveBytes(
            QStringLiteral("damage-%1.aar").arg(QTest::currentDataTag()).replace(u' ', u'-'), bytes);
        QCOMPARE(failureOfExtract(archive, {}),
                 QStringLiteral("Zintu can't run this on these files. Couldn't read the archive. ") +
                     QFileInfo(archive).fileName() + u' ' + damage);
    }

    // Two files of one name both stay, the second counted; what the blocks unpack to counts
    // against the family's expansion budget, whose allowance a test may only lower.
    void duplicatesAndExpansion() {
        QList<FileFailure> failures;
        const QString twice = extract(
            archiveBytes(QStringLiteral("twice.aar"), fileEntry("a.txt", "one") + fileEntry("a.txt", "two") +
                                                          fileEntry("a (1).txt", "three")),
            {}, &failures);
        QVERIFY(failures.isEmpty());
        QCOMPARE(readBytes(twice + QStringLiteral("/a.txt")), QByteArray("one"));
        QCOMPARE(readBytes(twice + QStringLiteral("/a (1).txt")), QByteArray("two"));
        QCOMPARE(readBytes(twice + QStringLiteral("/a (1) (1).txt")), QByteArray("three"));

        // 16 MiB of zeros in xz blocks of a few hundred bytes each, after the entry's header as it is.
        const QByteArray whole = fileEntry("zeros.bin", QByteArray(16 << 20, '\0'));
        const QByteArray header = whole.left(whole.size() - (16 << 20));
        const QByteArray zeros =
            python(QStringLiteral("import sys,lzma;sys.stdout.buffer.write(lzma.compress(bytes(1 << 20)))"));
        QList<std::pair<quint64, QByteArray>> blocks{{quint64(header.size()), header}};
        for (int i = 0; i < 16; ++i) blocks.append({quint64(1 << 20), zeros});
        const QString bomb = archiveBytes(QStringLiteral("bomb/zeros.aar"), pbz('x', 1 << 20, blocks));
        QVERIFY(QFileInfo(bomb).size() < 16 << 10);
        qputenv("ZINTU_EXPANSION_ALLOWANCE", QByteArray::number(1 << 20));
        const QString refused = failureOfExtract(bomb, {});
        qunsetenv("ZINTU_EXPANSION_ALLOWANCE");
        QCOMPARE(refused, QStringLiteral("Zintu can't run this on these files. zeros.aar expands too much to "
                                         "extract safely."));
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("bomb")))
                    .entryList({QStringLiteral("*extracted*")})
                    .isEmpty());
        // Within the allowance in force everywhere else, the same zeros extract.
        QCOMPARE(QFileInfo(extract(bomb, {}) + QStringLiteral("/zeros.bin")).size(), 16 << 20);
    }

    // The compression stream: a stored block, then one block of each algorithm, each giving its
    // bytes; a block whose declared sizes do not hold fails the archive.
    void blockLayout() {
        const QByteArray content = fileEntry("a.txt", QByteArray("The quick brown fox. ").repeated(40));
        const qint64 third = content.size() / 3;
        const QByteArray first = content.left(third), second = content.mid(third, third),
                         rest = content.mid(2 * third);
        // zlib with its header, and bare, as the two kinds of writer make them.
        const QByteArray zlibbed =
            python(QStringLiteral(
                       "import sys,zlib;sys.stdout.buffer.write(zlib.compress(bytes.fromhex(sys.argv[1])))"),
                   {QString::fromLatin1(second.toHex())});
        const QByteArray bare =
            python(QStringLiteral("import "
                                  "sys,zlib;c=zlib.compressobj(9,zlib.DEFLATED,-15);sys.stdout.buffer.write("
                                  "c.compress(bytes.fromhex(sys.argv[1]))+c.flush())"),
                   {QString::fromLatin1(rest.toHex())});
        const QString zlibArchive =
            archiveBytes(QStringLiteral("blocks-z.aar"), pbz('z', 1 << 20,
                                                             {{quint64(first.size()), first},
                                                              {quint64(second.size()), zlibbed},
                                                              {quint64(rest.size()), bare}}));
        QCOMPARE(readBytes(extract(zlibArchive, {}) + QStringLiteral("/a.txt")),
                 QByteArray("The quick brown fox. ").repeated(40));

        const QByteArray xz =
            python(QStringLiteral(
                       "import sys,lzma;sys.stdout.buffer.write(lzma.compress(bytes.fromhex(sys.argv[1])))"),
                   {QString::fromLatin1(content.toHex())});
        QCOMPARE(readBytes(extract(archiveBytes(QStringLiteral("blocks-x.aar"),
                                                pbz('x', 1 << 20, {{quint64(content.size()), xz}})),
                                   {}) +
                           QStringLiteral("/a.txt")),
                 QByteArray("The quick brown fox. ").repeated(40));

        // LZ4: "abcd" and a match of 36 at distance 4, then the last five literals; bare and framed.
        const QByteArray lz4Block = QByteArray::fromHex("4f61626364040011") + QByteArray("\x50wxyz!", 6);
        const QByteArray expected = QByteArray("abcd").repeated(10) + "wxyz!";
        QCOMPARE(*decodeArchiveBlock('4', lz4Block.constData(), lz4Block.size(), expected.size()), expected);
        QByteArray framed("bv41");
        appendLE(framed, quint64(expected.size()), 4);
        appendLE(framed, quint64(lz4Block.size()), 4);
        framed += lz4Block + "bv4-" + number(3, 4) + "end" + "bv4$";
        QCOMPARE(*decodeArchiveBlock('4', framed.constData(), framed.size(), expected.size() + 3),
                 expected + "end");

        // Declared sizes that lie: more raw bytes than the block holds, a stored block cut short.
        QByteArray lying = pbz('z', 1 << 20, {{quint64(second.size()) + 1, zlibbed}});
        QCOMPARE(
            failureOfExtract(archiveBytes(QStringLiteral("lying.aar"), lying), {}),
            QStringLiteral("Zintu can't run this on these files. Couldn't read the archive. lying.aar is "
                           "damaged: a block of its compressed data can't be unpacked."));
        QByteArray cut = pbz('e', 1 << 20, {{quint64(content.size()), content}});
        cut.chop(10);
        QCOMPARE(
            failureOfExtract(archiveBytes(QStringLiteral("cut.aar"), cut), {}),
            QStringLiteral("Zintu can't run this on these files. Couldn't read the archive. cut.aar is cut "
                           "short: it ends before its last entry does."));
    }
};

QTEST_GUILESS_MAIN(AppleArchiveTest)
#include "tst_apple_archive.moc"
