// Trim, ringtone, merge and silence: where the cuts land, what the outputs are named, and that
// nothing of the person's is touched.
#include "AudioTestTools.h"
#include "framework/OperationError.h"
#include "operations/audio/AudioTrimOperation.h"
#include "operations/audio/RingtoneOperation.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Zintu_UiPlugin)
Q_IMPORT_QML_PLUGIN(Zintu_AudioPlugin)

using namespace zintu;
using namespace zintu::testing;

class TestAudioCuts : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_threeMinutes;  // 8 kHz mono sine, 16-bit WAV
    QString m_tenSeconds;    // 48 kHz mono, 16-bit WAV

    QString folder(const QString& name) const {
        const QString f = m_dir.filePath(name);
        QDir().mkpath(f);
        return f;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_threeMinutes = lavfi(m_dir.filePath("song.wav"), "sine=f=500:r=8000:d=180", {"-c:a", "pcm_s16le"});
        m_tenSeconds = lavfi(m_dir.filePath("ten.wav"), "sine=f=500:r=48000:d=10", {"-c:a", "pcm_s16le"});
    }

    void minutesAndSeconds() {
        const QList<std::pair<double, QString>> cases{{-3, "0:00"},    {0, "0:00"},     {0.4, "0:00"},
                                                      {59.4, "0:59"},  {59.5, "1:00"},  {65.2, "1:05"},
                                                      {3725, "62:05"}, {7200, "120:00"}};
        for (const auto& [seconds, text] : cases) QCOMPARE(formatMinutesSeconds(seconds), text);
    }

    void trimConfigFromHeader() {
        auto config = AudioTrimOperation::makeConfig(audioInputs({m_threeMinutes}));
        QCOMPARE(config->duration, 180.0);
        QCOMPARE(config->end, 180.0);
        config->start = 30;
        config->end = 120;
        QCOMPARE(config->caption(), QString("Keeps 1:30 of 3:00."));
        const QString d = folder("trim-config");
        writeFile(d + "/junk.mp3", "junk");
        auto unreadable = AudioTrimOperation::makeConfig(audioInputs({d + "/junk.mp3"}));
        QCOMPARE(unreadable->duration, 0.0);
        QCOMPARE(unreadable->end, 0.0);
        QCOMPARE(unreadable->caption(), QString("Keeps 0:00 of 0:00."));
    }

    void trim() {
        const QString d = folder("trim");
        AudioTrimConfig config;
        config.start = 30;
        config.end = 90;
        const AudioRun run = runAudio<AudioTrimOperation>({m_threeMinutes}, &config, d);
        QCOMPARE(run.outputs(), QStringList{d + "/song (trimmed).wav"});
        QCOMPARE(run.status, QString("Trimmed song.wav"));
        QCOMPARE(decodedFrames(run.outputs()[0]), qint64(60 * 8000));
        // The kept part is the input's own samples from 30 s on.
        const std::vector<float> in = decodeF32(m_threeMinutes), out = decodeF32(run.outputs()[0]);
        QVERIFY(std::equal(out.begin(), out.end(), in.begin() + 30 * 8000));

        // Start at or after end runs to the end; a negative start is 0; an input shorter than
        // the start fails while the others are cut.
        config.start = 170;
        config.end = 170;
        QCOMPARE(decodedFrames(runAudio<AudioTrimOperation>({m_threeMinutes}, &config, d).outputs().value(0)),
                 qint64(10 * 8000));
        config.start = -5;
        config.end = 2;
        QCOMPARE(decodedFrames(runAudio<AudioTrimOperation>({m_tenSeconds}, &config, d).outputs().value(0)),
                 qint64(2 * 48000));
        config.start = 20;
        config.end = 40;
        const AudioRun batch = runAudio<AudioTrimOperation>({m_tenSeconds, m_threeMinutes}, &config, d);
        QCOMPARE(batch.failures(), QStringList{"Zintu can't run this on these files. That range is empty."});
        QCOMPARE(batch.outputs().size(), 1);

        // MP3 becomes M4A; an AIF input keeps AIFF with its four-letter extension.
        const QString mp3 = lavfi(d + "/clip.mp3", "sine=d=2");
        const QString aif = lavfi(d + "/clip.aif", "sine=d=2");
        config.start = 0.5;
        config.end = 1.5;
        QStringList outs = runAudio<AudioTrimOperation>({mp3, aif}, &config).outputs();
        outs.sort();
        QCOMPARE(outs, (QStringList{d + "/clip (trimmed).aiff", d + "/clip (trimmed).m4a"}));
        QCOMPARE(probe(d + "/clip (trimmed).aiff", "codec_name"), QString("pcm_s16be"));
    }

    void ringtone() {
        const QString d = folder("ringtone");
        const QString song = lavfi(d + "/song.wav", "sine=f=500:r=44100:d=120", {"-c:a", "pcm_s16le"});
        // Somebody's own file where a working file might have gone: never touched.
        writeFile(d + "/song (ringtone).m4a", "the person's own file");
        const QByteArray theirs = sha256(d + "/song (ringtone).m4a");
        auto config = RingtoneOperation::makeConfig(audioInputs({song}));
        QCOMPARE(config->duration, 120.0);
        config->start = 100;
        const AudioRun run = runAudio<RingtoneOperation>({song}, config.get());
        QCOMPARE(run.outputs(), QStringList{d + "/song (ringtone).m4r"});
        QCOMPARE(run.status, QString("Made a ringtone from song.wav"));
        const QString out = run.outputs()[0];
        QCOMPARE(probe(out, "codec_name"), QString("aac"));
        // AAC's last frame is whole: the length is in the container's edit list.
        QVERIFY(std::abs(probe(out, "duration").toDouble() - 20.0) < 0.001);
        QCOMPARE(sha256(d + "/song (ringtone).m4a"), theirs);
        QCOMPARE(leftovers(d, {"song.wav", "song (ringtone).m4a", "song (ringtone).m4r"}), QStringList());

        // At most 30 s, never padded; the input's rate and channels; the same start for every
        // input, and one past the end fails with its name.
        config->start = 0;
        const QString ten = runAudio<RingtoneOperation>({m_tenSeconds}, config.get(), d).outputs().value(0);
        QVERIFY(std::abs(probe(ten, "duration").toDouble() - 10.0) < 0.001);
        QCOMPARE(probe(ten, "sample_rate"), QString("48000"));
        QCOMPARE(probe(ten, "channels"), QString("1"));
        config->start = 50;
        const QString thirty =
            runAudio<RingtoneOperation>({m_threeMinutes}, config.get(), d).outputs().value(0);
        QVERIFY(std::abs(probe(thirty, "duration").toDouble() - 30.0) < 0.001);
        const AudioRun batch = runAudio<RingtoneOperation>({m_tenSeconds, song}, config.get());
        QCOMPARE(
            batch.failures(),
            QStringList{"Zintu can't run this on these files. That start point is past the end of ten.wav."});
        // (1) went to the three-minute song.wav above.
        QCOMPARE(batch.outputs(), QStringList{d + "/song (ringtone) (2).m4r"});
    }
};

QTEST_MAIN(TestAudioCuts)
#include "tst_audio_cuts.moc"
