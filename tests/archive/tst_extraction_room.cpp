// The room every extraction keeps on its disk, the same for each of the family's extractors: what
// an archive holds is refused before a byte of it is written when it would not fit above the
// reserve, and a disk that fills meanwhile (a bomb of repeated bytes within its budget, or another
// program writing beside it) stops the extraction with the disk-full failure while the disk still
// has room. Either way nothing is left.
#include "ArchiveTestTools.h"
#include "OperationRuns.h"
#include "TestTools.h"
#include "archive/ArchiveLimits.h"
#include "framework/OperationError.h"
#include "operations/archive/AppleArchiveOperations.h"
#include "operations/archive/TarGzipOperations.h"
#include "operations/archive/ZipOperations.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <atomic>

using namespace zintu;
using namespace zintu::testing;

namespace {

// NAME ("<stem>.<kind>") holding one member "<stem>.bin" of MEGABYTES repeated bytes: zeros when
// the stem starts with "zeros", else letters. The Apple Archive is written from the format's
// description: one file entry whose data follows in xz blocks of a mebibyte.
const char* const kMakeArchive = R"(
import io, lzma, struct, sys, tarfile, zipfile
folder, name, size = sys.argv[1], sys.argv[2], int(sys.argv[3]) << 20
member = name.split('.')[0] + '.bin'
byte = b'\0' if name.startswith('zeros') else b'A'
path = folder + '/' + name
if name.endswith('.tar.gz'):
    with tarfile.open(path, 'w:gz', compresslevel=1) as t:
        i = tarfile.TarInfo(member); i.size = size
        t.addfile(i, io.BytesIO(byte * size))
elif name.endswith('.gz'):
    import gzip
    open(path, 'wb').write(gzip.compress(byte * size, 1))
elif name.endswith('.zip'):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr(member, byte * size)
else:
    p = member.encode()
    fields = b'TYP1F' + b'PATP' + struct.pack('<H', len(p)) + p + b'DATB' + struct.pack('<I', size)
    header = b'AA01' + struct.pack('<H', 6 + len(fields)) + fields
    data = lzma.compress(byte * (1 << 20))
    out = b'pbzx' + struct.pack('>Q', 1 << 20) + struct.pack('>QQ', len(header), len(header)) + header
    out += (struct.pack('>QQ', 1 << 20, len(data)) + data) * (size >> 20)
    open(path, 'wb').write(out)
)";

// What the files below `folder` take on the disk.
qint64 diskUse(const QString& folder) {
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st {};
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0) bytes += qint64(st.st_blocks) * 512;
    }
    return bytes;
}

}  // namespace

class ExtractionRoomTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    // Unpacks the archive as its operation does, in-process, so that the disk probe applies.
    static void unpack(const QString& path) {
        const OperationContext context(1, QString());
        const InputList inputs{inputFor(path)};
        if (path.endsWith(QStringLiteral(".zip"))) {
            ZipExtractConfig config;
            runOnInputs<ZipExtractOperation>(inputs, &config, context);
        } else if (path.endsWith(QStringLiteral(".aar"))) {
            AppleArchiveExtractConfig config;
            runOnInputs<AppleArchiveExtractOperation>(inputs, &config, context);
        } else if (path.endsWith(QStringLiteral(".tar.gz"))) {
            runOnInputs<TarExtractOperation>(inputs, nullptr, context);
        } else {
            runOnInputs<GzipOperation>(inputs, nullptr, context);
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_root.isValid()); }

    // The disk is the row's folder, given a size of 48 MB through the probe: its free space is that
    // size less what its files take and, from its third look on (once the extraction is under
    // way), what the other program wrote. A failure empty of "needs" is the disk-full one.
    void extractionKeepsItsRoom_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("megabytes");  // of repeated bytes in it
        QTest::addColumn<qint64>("others");  // what the other program writes
        QTest::addColumn<QString>("failure");
        for (const char* kind : {"zip", "tar.gz", "aar"}) {
            const QString zeros = QStringLiteral("zeros.") + QLatin1String(kind);
            const QString letters = QStringLiteral("letters.") + QLatin1String(kind);
            QTest::addRow("%s of 64 MB refused first", kind)
                << zeros << 64 << qint64(0)
                << QStringLiteral("Zintu can't run this on these files. ") + zeros +
                       QStringLiteral(" needs ");
            QTest::addRow("%s beside another writer", kind)
                << letters << 40 << qint64(20 << 20)
                << QStringLiteral("Couldn't write letters.bin \u2014 the disk is full.");
        }
        // A file unpacked from gzip says nothing of its size beforehand: only the look as it is
        // written holds it.
        QTest::newRow("gzip of zeros")
            << "zeros.bin.gz" << 64 << qint64(0) << "Couldn't write zeros (gz).bin \u2014 the disk is full.";
        QTest::newRow("gzip beside another writer")
            << "letters.bin.gz" << 40 << qint64(20 << 20)
            << "Couldn't write letters (gz).bin \u2014 the disk is full.";
    }
    void extractionKeepsItsRoom() {
        QFETCH(QString, archive);
        QFETCH(int, megabytes);
        QFETCH(qint64, others);
        QFETCH(QString, failure);
        constexpr qint64 kDiskSize = qint64(48) << 20;
        const QString folder = m_root.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        mustRun(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kMakeArchive), folder,
                                            archive, QString::number(megabytes)});
        const qint64 archiveUse = diskUse(folder);
        std::atomic<qint64> looks = 0, fullest = 0;
        testing::setDiskSpaceProbe([&](const QString& path) -> std::optional<DiskSpace> {
            if (!path.startsWith(folder)) return std::nullopt;
            const qint64 taken = diskUse(folder) + (looks++ >= 2 ? others : 0);
            for (qint64 was = fullest; taken > was && !fullest.compare_exchange_weak(was, taken);) {
            }
            return DiskSpace{quint64(std::max<qint64>(kDiskSize - taken, 0)), quint64(kDiskSize)};
        });
        const auto restore = qScopeGuard([] { testing::setDiskSpaceProbe(nullptr); });
        const QString message = failureOf([&] { unpack(folder + u'/' + archive); });
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{archive});
        if (failure.endsWith(QStringLiteral(" needs "))) {
            QVERIFY2(message.startsWith(failure) && message.endsWith(QStringLiteral(" are free there.")),
                     qPrintable(message));
            // Refused before a byte of the member was written.
            QVERIFY2(fullest - archiveUse < (qint64(1) << 20), qPrintable(QString::number(fullest)));
            return;
        }
        QCOMPARE(message, failure);
        // Looked at often enough that the disk never filled.
        QVERIFY(looks > 2);
        QVERIFY2(fullest < kDiskSize, qPrintable(QString::number(fullest)));
    }
};

QTEST_GUILESS_MAIN(ExtractionRoomTest)
#include "tst_extraction_room.moc"
