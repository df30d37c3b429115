// Files that end inside a frame, through the program as a person runs it: every complete frame
// is kept, as ffmpeg decodes it.
#include "AudioTestTools.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

class TestAudioEndings : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A file that ends inside a frame (a WAV, a FLAC cut short) gives every complete frame, as
    // ffmpeg decodes it; only the partial last frame is left out.
    void endingInsideAFrame_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("ending");
        for (const char* operation : {"audio.reverse", "audio.channels"})
            for (const char* ending : {"stray byte", "cut", "claims more", "cut FLAC"})
                QTest::addRow("%s, %s", operation, ending) << QString(operation) << QString(ending);
    }
    void endingInsideAFrame() {
        QFETCH(QString, operation);
        QFETCH(QString, ending);
        const QString d = folder("partial-" + operation + "-" + QString(ending).replace(' ', '-'));
        QString input = d + "/tone.wav";
        qint64 complete = 32768;
        if (ending == "cut FLAC") {
            const QString whole = lavfi(d + "/whole.flac", "sine=d=3");
            QFile f(whole);
            QVERIFY(f.open(QIODevice::ReadOnly));
            input = d + "/tone.flac";
            writeFile(input, f.read(f.size() * 6 / 10));
            QVERIFY(QFile::remove(whole));
            complete = decodedFrames(input);
            QVERIFY(complete > 44100);
        } else {
            // 32768 stereo frames fill the reader's 64 KiB packets exactly, so that the partial
            // frame arrives as a packet of its own, as it does at the end of a longer file.
            const QByteArray frames = mustRun("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                                         "sine=r=32768:d=1", "-ac", "2", "-f", "s16le", "-"});
            QCOMPARE(frames.size(), 32768 * 4);
            const quint32 whole = quint32(frames.size());
            QByteArray file;
            if (ending == "stray byte")
                file = wavHeader(32768, 2, whole + 1) + frames + QByteArray(1, '\x01');
            else if (ending == "cut")
                file = wavHeader(32768, 2, whole + 4) + frames + QByteArray(2, '\x00');
            else
                file = wavHeader(32768, 2, whole * 2) + frames + QByteArray(3, '\x00');
            writeFile(input, file);
            QCOMPARE(decodedFrames(input), complete);
        }

        const HeadlessRun run = runHeadless(operation, {input});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QStringList outputs = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(decodedFrames(outputs[0]), complete);
    }
};

QTEST_MAIN(TestAudioEndings)
#include "tst_audio_endings.moc"
