// Large pictures in small files, run through the command line under a memory cap of 1 GB over what the
// program takes before it reads its first file (its address space as it ships; its resident memory, with
// the sanitizer's share on top, in a sanitizer build): each run either finishes with outputs of the right
// size or refuses the file as too large to process, and a batch never holds the worst case once per file.
#include "TestTools.h"
#include "imageio/ImageIO.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;

namespace {

constexpr qint64 kRoomForPictures = qint64(1) << 30;

// The program's size once its libraries are loaded, taken while it waits for its first input on a
// pipe: every library the program links grows it, and that is not the pictures' room. Its address
// space as it ships; in a sanitizer build, whose reserved shadow fills terabytes of address space,
// what it holds resident.
qint64 startedProgramSize() {
    QProcess program;
    program.start(zintuBinary(), {"convert-image", "--stdin=probe.png"});
    if (!program.waitForStarted()) return -1;
    const QString proc = QString("/proc/%1/").arg(program.processId());
    const auto readFile = [&proc](const char* name) {
        QFile file(proc + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // A read (system call 0) on descriptor 0: the program is waiting for standard input.
    const bool waiting =
        QTest::qWaitFor([&] { return readFile("syscall").startsWith("0 0x0 "); }, kEventually);
    qint64 size = -1;
#ifdef ZINTU_SANITIZE
    static const QRegularExpression vmSize("VmRSS:\\s+(\\d+) kB");
#else
    static const QRegularExpression vmSize("VmSize:\\s+(\\d+) kB");
#endif
    const QRegularExpressionMatch m = vmSize.match(QString::fromLatin1(readFile("status")));
    if (waiting && m.hasMatch()) size = m.captured(1).toLongLong() * 1024;
    program.closeWriteChannel();
    program.waitForFinished();
    return size;
}

QString header(const QString& file, const char* field) {
    return QString::fromUtf8(mustRun("vipsheader", {"-f", field, file})).trimmed();
}

}  // namespace

class TestImageMemory : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    qint64 m_memoryCap = 0;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        ensureImageIO();
        QVERIFY(m_dir.isValid());
        const qint64 started = startedProgramSize();
        QVERIFY2(started > 0, "the program's size at its start could not be read");
        m_memoryCap = started + memoryGrowthAllowance(kRoomForPictures);
        const auto black = [](int side, VipsBandFormat format) {
            VImage image = VImage::black(side, side, VImage::option()->set("bands", 3)).cast(format);
            return image.copy(VImage::option()->set("interpretation", format == VIPS_FORMAT_USHORT
                                                                          ? VIPS_INTERPRETATION_RGB16
                                                                          : VIPS_INTERPRETATION_sRGB));
        };
        // About 10 KB, 2 MB and 150 KB on disk.
        black(16383, VIPS_FORMAT_UCHAR)
            .webpsave(QFile::encodeName(path("wide.webp")).constData(),
                      VImage::option()->set("lossless", true)->set("effort", 0));
        black(16384, VIPS_FORMAT_USHORT)
            .pngsave(QFile::encodeName(path("deep.png")).constData(),
                     VImage::option()->set("compression", 1));
        black(14000, VIPS_FORMAT_UCHAR).jpegsave(QFile::encodeName(path("photo-1.jpg")).constData());
        for (int i = 1; i <= 3; ++i)
            QVERIFY(QFile::copy(path("wide.webp"), path(QString("wide-%1.webp").arg(i))));
        for (int i = 2; i <= 8; ++i)
            QVERIFY(QFile::copy(path("photo-1.jpg"), path(QString("photo-%1.jpg").arg(i))));
        QVERIFY(QFileInfo(path("wide.webp")).size() < 100'000);
        QVERIFY(QFileInfo(path("deep.png")).size() < 10'000'000);
    }

    void boundedUnderMemoryCap_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("side");            // of every output
        QTest::addColumn<bool>("mayBeTooLarge");  // when the limit leaves too little for the whole picture
        const auto photos = [](int n) {
            QStringList names;
            for (int i = 1; i <= n; ++i) names << QString("photo-%1.jpg").arg(i);
            return names;
        };
        QTest::newRow("16383² lossless WebP, resized")
            << "image.resize" << QStringList{"wide.webp"} << 1920 << false;
        QTest::newRow("16383² lossless WebP, converted")
            << "image.convert" << QStringList{"wide.webp"} << 16383 << true;
        QTest::newRow("16384² 16-bit PNG, resized")
            << "image.resize" << QStringList{"deep.png"} << 1920 << false;
        QTest::newRow("16384² 16-bit PNG, converted")
            << "image.convert" << QStringList{"deep.png"} << 16384 << false;
        QTest::newRow("three WebPs at once, resized")
            << "image.resize" << QStringList{"wide-1.webp", "wide-2.webp", "wide-3.webp"} << 1920 << false;
        QTest::newRow("eight 14000² JPEGs, resized") << "image.resize" << photos(8) << 1920 << false;
        QTest::newRow("eight 14000² JPEGs, converted") << "image.convert" << photos(8) << 14000 << false;
        QTest::newRow("two 14000² JPEGs, rotated") << "image.rotate-flip" << photos(2) << 14000 << true;
    }
    void boundedUnderMemoryCap() {
        QFETCH(QString, operation);
        QFETCH(QStringList, files);
        QFETCH(int, side);
        QFETCH(bool, mayBeTooLarge);
        QStringList arguments{"run", operation};
        for (const QString& file : files) arguments << path(file);
        const QStringList command = memoryCapped(m_memoryCap, zintuBinary(), arguments);
        const ToolRun run = runTool(command.first(), command.mid(1), {}, 10 * kEventually);
        const QString err = QString::fromUtf8(run.err);
        const QStringList outputs = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
        if (run.exitCode != 0) {
            // Refused as too large, each file on its own line; nothing else may fail.
            QVERIFY2(mayBeTooLarge, qPrintable(err));
            for (const QString& line : err.split('\n', Qt::SkipEmptyParts))
                QVERIFY2(
                    line.contains(QRegularExpression(" is too large to process \\(\\d+ megapixels\\)\\.$")) ||
                        line.startsWith("Created "),
                    qPrintable(err));
        } else {
            QCOMPARE(outputs.size(), files.size());
        }
        for (const QString& output : outputs) {
            QCOMPARE(header(output, "width"), QString::number(side));
            QCOMPARE(header(output, "height"), QString::number(side));
            QFile::remove(output);
        }
    }

    // Icon sets are scaled from the picture as it is decoded: a picture far larger than the
    // largest icon is never held whole.
    void iconSetsFromHugePictures_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("largest");  // the largest icon, inside the set
        QTest::addColumn<int>("side");
        QTest::newRow("favicons of a 16384² 16-bit PNG") << "image.favicon"
                                                         << "deep.png"
                                                         << "favicon-512x512.png" << 512;
        QTest::newRow("app icons of a 16384² 16-bit PNG") << "image.appicon"
                                                          << "deep.png"
                                                          << "AppIcon-1024.png" << 1024;
        QTest::newRow("favicons of a 14000² JPEG") << "image.favicon"
                                                   << "photo-1.jpg"
                                                   << "favicon-512x512.png" << 512;
    }
    void iconSetsFromHugePictures() {
        QFETCH(QString, operation);
        QFETCH(QString, file);
        QFETCH(QString, largest);
        QFETCH(int, side);
        const QStringList command = memoryCapped(m_memoryCap, zintuBinary(), {"run", operation, path(file)});
        const ToolRun run = runTool(command.first(), command.mid(1), {}, 10 * kEventually);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString set = QString::fromUtf8(run.out).trimmed();
        QCOMPARE(header(set + "/" + largest, "width"), QString::number(side));
        QCOMPARE(header(set + "/" + largest, "height"), QString::number(side));
        QDir(set).removeRecursively();
    }
};

QTEST_MAIN(TestImageMemory)
#include "tst_image_memory.moc"
