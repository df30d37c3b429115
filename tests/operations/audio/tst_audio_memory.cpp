// A day of audio in a file that takes no space: the program goes through it in bounded memory
// and in seconds, whatever the length.
#include "AudioTestTools.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

constexpr qint64 kPeakLimitKiB = 256 * 1024;

}  // namespace

class TestAudioMemory : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_day;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // 24 hours of 8 kHz mono silence: 1.4 GB as the header says, nothing on disk.
        m_day = sparseSilentWav(m_dir.filePath("day.wav"), 8000, qint64(8000) * 86400);
    }

    void daylongInput_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("normalize") << "audio.normalize" << 1
                                   << "Zintu can't run this on these files. day.wav is silent.";
    }
    void daylongInput() {
        QFETCH(QString, operation);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const HeadlessRun run = runHeadless(operation, {m_day}, m_dir.path());
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err.trimmed(), message);
#ifndef __SANITIZE_ADDRESS__
        // The sanitizer's shadow memory and quarantine multiply what a run holds: the bound is
        // for the program as it ships.
        QVERIFY2(run.peakKiB > 0 && run.peakKiB < kPeakLimitKiB, qPrintable(QString::number(run.peakKiB)));
#endif
        QCOMPARE(leftovers(m_dir.path(), {"day.wav", "time.txt"}), QStringList());
    }
};

QTEST_MAIN(TestAudioMemory)
#include "tst_audio_memory.moc"
