// A day of audio in a file that takes no space: the program goes through it in bounded memory
// and in seconds, whatever the length. Sound brought up from a few hertz to AAC's rate is made in
// the memory of a block, whatever it becomes.
#include "AudioTestTools.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;

namespace {

constexpr qint64 kGrowthLimitKiB = 64 * 1024;

}  // namespace

class TestAudioMemory : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // 24 hours of 8 kHz mono silence: 1.4 GB as the header says, nothing on disk.
        sparseSilentWav(m_dir.filePath("day.wav"), 8000, qint64(8000) * 86400);
        lavfi(m_dir.filePath("ten.wav"), "sine=r=8000:d=10", {"-c:a", "pcm_s16le"});
    }

    void daylongInput_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("normalize") << "audio.normalize" << QStringList{"day.wav"} << 1
                                   << "Zintu can't run this on these files. day.wav is silent."
                                   << QStringList();
        // Without a panel every input is trimmed to the first one's length: 0-10 s of the day.
        QTest::newRow("trim") << "audio.trim" << QStringList{"ten.wav", "day.wav"} << 0 << ""
                              << QStringList{"ten (trimmed).wav", "day (trimmed).wav"};
    }
    void daylongInput() {
        QFETCH(QString, operation);
        QFETCH(QStringList, files);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QStringList, outputs);
        QStringList paths;
        for (const QString& f : files) paths << m_dir.filePath(f);
        const HeadlessRun run = runHeadless(operation, paths);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err.trimmed(), message);
        // The day may add only buffers to what the same operation holds for ten seconds.
        QTemporaryDir tenOnly;
        QVERIFY(QFile::copy(m_dir.filePath("ten.wav"), tenOnly.filePath("ten.wav")));
        const HeadlessRun baseline = runHeadless(operation, {tenOnly.filePath("ten.wav")});
        QVERIFY2(baseline.exitCode == 0 && baseline.peakKiB > 0, qPrintable(baseline.err));
        QVERIFY2(run.peakKiB > 0 && run.peakKiB - baseline.peakKiB < memoryGrowthAllowance(kGrowthLimitKiB),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(run.peakKiB).arg(baseline.peakKiB)));
        QStringList expected;
        for (const QString& o : outputs) expected << m_dir.filePath(o);
        QStringList printed = run.out.split('\n', Qt::SkipEmptyParts);
        printed.sort();
        expected.sort();
        QCOMPARE(printed, expected);
        for (const QString& o : expected) {
            QCOMPARE(decodedFrames(o), qint64(10 * 8000));
            QFile::remove(o);
        }
        QCOMPARE(leftovers(m_dir.path(), {"day.wav", "ten.wav"}), QStringList());
    }

    // AAC is made at 7350 Hz at least: a sensor log of 1,000 s at 10 Hz becomes 7.35 million
    // samples from 10,000, brought up a slice at a time, in the memory its ten seconds at 8 kHz
    // take. Before, a block's whole sound was resampled at once: 200 MB more for this log, 660 MB
    // for a day of it.
    void lowRateBroughtUpInFlatMemory() {
        QTemporaryDir dir;
        const QString log =
            lavfi(dir.filePath("log.wav"), "aevalsrc=0.5*sin(0.9*t):s=10:d=1000", {"-c:a", "pcm_s16le"});
        const HeadlessRun run = runHeadless("audio.convert", {log});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QString out = run.out.trimmed();
        QCOMPARE(out, dir.filePath("log (converted).m4a"));
        const QMap<QString, QString> info = streamInfo(out);
        QCOMPARE(info["sample_rate"], QString("7350"));
        QVERIFY2(std::abs(info["duration"].toDouble() - 1000) < 0.5, qPrintable(info["duration"]));
        QTemporaryDir tenOnly;
        QVERIFY(QFile::copy(m_dir.filePath("ten.wav"), tenOnly.filePath("ten.wav")));
        const HeadlessRun baseline = runHeadless("audio.convert", {tenOnly.filePath("ten.wav")});
        QVERIFY2(baseline.exitCode == 0 && baseline.peakKiB > 0, qPrintable(baseline.err));
        QVERIFY2(run.peakKiB > 0 && run.peakKiB - baseline.peakKiB < memoryGrowthAllowance(kGrowthLimitKiB),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(run.peakKiB).arg(baseline.peakKiB)));
    }
};

QTEST_MAIN(TestAudioMemory)
#include "tst_audio_memory.moc"
